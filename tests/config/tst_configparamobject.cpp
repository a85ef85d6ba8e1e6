/*
 * Tests ConfigParamObject, the QObject that ConfigParams::paramObject hands out for one parameter
 * name. Its properties mirror the definition and the current value, and it follows updates made
 * through the set. Writes through it go back through the set's update rules, and it keeps the
 * defaults taken from parsing the definitions. It also survives reloads that drop its parameter or
 * bring it back. The load and dbl helpers build the definitions as XML text, and scoped LogCapture
 * objects check the exact warning lines.
 */
#include <QtTest>

#include "config/configparamobject.h"
#include "config/configparams.h"
#include "logcapture.h"

#include <QXmlStreamReader>

// The per-parameter objects of a set: metadata and value as properties, the defaults of the one parse of
// the definitions, definitions that leave out limits or units, and parameters that new definitions drop.
class TestConfigParamObject : public QObject
{
    Q_OBJECT
private slots:
    void onePerNameOwnedBySet();
    void properties_data();
    void properties();
    void missingLimitsAndUnits_data();
    void missingLimitsAndUnits();
    void followsValuesWithSource();
    void writeGoesThroughUpdateRule();
    void defaultsFromTheOneParse();
    void removedByNewDefinitions();

private:
    // Wraps the given parameter elements in a Params section only, with no SerOrder.
    static bool load(ConfigParams &set, const QString &params)
    {
        QXmlStreamReader reader(QStringLiteral("<ConfigParams><Params>%1</Params></ConfigParams>").arg(params));
        return set.loadParamDefinitions(reader);
    }
    // Builds a real parameter with the given name, limits -10 to 50 and suffix " A" with a leading
    // space, plus any extra tags such as a valDouble.
    static QString dbl(const QString &name, const QString &tags)
    {
        return QStringLiteral("<%1><longName>%1 long</longName><type>1</type><minDouble>-10</minDouble>"
                              "<maxDouble>50</maxDouble><suffix> A</suffix>%2</%1>")
            .arg(name, tags);
    }
};

void TestConfigParamObject::onePerNameOwnedBySet()
{
    ConfigParams set;
    QVERIFY(load(set, dbl(QStringLiteral("a"), QString())));
    ConfigParamObject *a = set.paramObject(QStringLiteral("a"));
    QVERIFY(a);
    // Repeated lookups return the same object, parented to the set, so Qt's parent-child ownership
    // deletes it with the set.
    QCOMPARE(set.paramObject(QStringLiteral("a")), a);
    QCOMPARE(a->parent(), &set);
    LogCapture log;
    // An unknown name gives null plus a warning that quotes the name.
    QCOMPARE(set.paramObject(QStringLiteral("absent")), nullptr);
    QVERIFY(log.logged(QStringLiteral("\"absent\" not found")));
}

void TestConfigParamObject::properties_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QVariantMap>("expected");
    // valueText puts the value at the editor's decimals next to the suffix as given, hence 60.00A
    // with no space.
    QTest::newRow("real") << QStringLiteral(
        "<p><longName>Motor Current Max</longName><type>1</type><transmittable>1</transmittable>"
        "<editorDecimalsDouble>2</editorDecimalsDouble><editorScale>1</editorScale><maxDouble>5000</maxDouble>"
        "<minDouble>0</minDouble><stepDouble>1</stepDouble><valDouble>60</valDouble><suffix>A</suffix><vTx>9</vTx></p>")
                          << QVariantMap{{"longName", "Motor Current Max"},
                                         {"type", 1},
                                         {"min", 0.0},
                                         {"max", 5000.0},
                                         {"step", 1.0},
                                         {"decimals", 2},
                                         {"suffix", "A"},
                                         {"scale", 1.0},
                                         {"percent", false},
                                         {"transmittable", true},
                                         {"value", 60.0},
                                         {"valueText", "60.00A"}};
    // min, max and step come back as doubles at their defined values, while valueText applies
    // editorScale: 7 x 2 = 14, with decimals 0.
    QTest::newRow("integer with scale and percentage")
        << QStringLiteral("<p><type>2</type><minInt>-60</minInt><maxInt>50</maxInt><stepInt>5</stepInt>"
                          "<editorScale>2</editorScale><editAsPercentage>1</editAsPercentage><valInt>7</valInt>"
                          "<suffix> rpm</suffix><transmittable>0</transmittable></p>")
        << QVariantMap{{"min", -60.0},    {"max", 50.0}, {"step", 5.0},           {"decimals", 0},
                       {"percent", true}, {"value", 7},  {"valueText", "14 rpm"}, {"transmittable", false}};
    // An enum's text is the name at its index, text values are quoted, and a bool of 1 shows On.
    QTest::newRow("enumeration") << QStringLiteral(
        "<p><type>4</type><enumNames>A</enumNames><enumNames>B</enumNames><valInt>1</valInt></p>")
                                 << QVariantMap{{"enumNames", QStringList{"A", "B"}}, {"value", 1}, {"valueText", "B"}};
    QTest::newRow("text") << QStringLiteral("<p><type>3</type><maxLen>5</maxLen><valString>ab</valString></p>")
                          << QVariantMap{{"maxLen", 5}, {"value", "ab"}, {"valueText", "\"ab\""}};
    QTest::newRow("bool") << QStringLiteral("<p><type>5</type><valInt>1</valInt></p>")
                          << QVariantMap{{"value", true}, {"valueText", "On"}};
}

void TestConfigParamObject::properties()
{
    QFETCH(QString, xml);
    QFETCH(QVariantMap, expected);
    ConfigParams set;
    load(set, xml);
    ConfigParamObject *p = set.paramObject(QStringLiteral("p"));
    QVERIFY(p);
    QVERIFY(p->exists());
    // Only the keys a row lists are checked, each read by name through the Qt property system.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(p->property(qPrintable(it.key())), it.value());
}

// Absent limits and units: one clear line at load, the getters keep the defaults of a record, and the
// object offers a range that holds every value the device can have.
void TestConfigParamObject::missingLimitsAndUnits_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("percent");
    // vTx 7 holds -32768 to 32767, which scale 1000 turns into -32.768 to 32.767; percent is
    // expected false even though editAsPercentage is set.
    QTest::newRow("scaled real without limits")
        << QStringLiteral("<p><type>1</type><vTx>7</vTx><vTxDoubleScale>1000</vTxDoubleScale><valDouble>15</valDouble>"
                          "<suffix>A</suffix><editAsPercentage>1</editAsPercentage></p>")
        << QStringLiteral("Parameter p: the definitions give no minDouble, maxDouble; its editor offers what the "
                          "device's encoding carries, not as a percentage")
        << -32.768 << 32.767 << false;
    // The given minimum -5 stays, and only the missing maximum comes from the encoding.
    QTest::newRow("float real without maximum or unit")
        << QStringLiteral("<p><type>1</type><vTx>9</vTx><minDouble>-5</minDouble><editorDecimalsDouble>3</"
                          "editorDecimalsDouble></p>")
        << QStringLiteral("Parameter p: the definitions give no maxDouble, suffix; its editor offers what the "
                          "device's encoding carries, its value is shown without a unit")
        << -5.0 << 2147483.647 << false;
    // A u8 without limits offers 0 to 255.
    QTest::newRow("byte without limits") << QStringLiteral("<p><type>2</type><vTx>1</vTx><suffix> s</suffix></p>")
                                         << QStringLiteral("Parameter p: the definitions give no minInt, maxInt; its "
                                                           "editor offers what the device's encoding carries")
                                         << 0.0 << 255.0 << false;
    // The given limits 1 to 9 stay, and only the missing suffix is reported.
    QTest::newRow("unit only") << QStringLiteral(
        "<p><type>2</type><minInt>1</minInt><maxInt>9</maxInt><valInt>3</valInt></p>")
                               << QStringLiteral("Parameter p: the definitions give no suffix; its value is shown "
                                                 "without a unit")
                               << 1.0 << 9.0 << false;
}

void TestConfigParamObject::missingLimitsAndUnits()
{
    QFETCH(QString, xml);
    QFETCH(QString, logLine);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, percent);
    ConfigParams set;
    {
        LogCapture log;
        QVERIFY(load(set, xml));
        // Exactly one line about p, equal to the row's text, is logged during the load.
        QCOMPARE(log.messages.filter(QStringLiteral("Parameter p:")), QStringList{logLine});
    }
    // The record as the definitions left it.
    QCOMPARE(set.getParamCopy(QStringLiteral("p")).maxDouble, 99.0);
    ConfigParamObject *p = set.paramObject(QStringLiteral("p"));
    QCOMPARE(p->min(), min);
    QCOMPARE(p->max(), max);
    QCOMPARE(p->percent(), percent);
    // The current value, whether default or given, lies inside the offered range.
    QVERIFY(p->min() <= p->value().toDouble() && p->value().toDouble() <= p->max());
}

void TestConfigParamObject::followsValuesWithSource()
{
    ConfigParams set;
    load(set, dbl(QStringLiteral("a"), QStringLiteral("<valDouble>1</valDouble>")));
    ConfigParamObject *a = set.paramObject(QStringLiteral("a"));
    QSignalSpy values(a, &ConfigParamObject::valueChanged);
    QSignalSpy defaults(a, &ConfigParamObject::isDefaultChanged);
    QVERIFY(a->isDefault());
    QObject editor;
    // A change with an editor as source emits valueChanged once and records that source.
    set.updateParamDouble(QStringLiteral("a"), 2.5, &editor);
    QCOMPARE(values.count(), 1);
    QCOMPARE(a->value(), QVariant(2.5));
    QCOMPARE(a->source(), &editor);
    // Here the suffix " A" keeps its leading space in the text.
    QCOMPARE(a->valueText(), QStringLiteral("2.50 A"));
    QVERIFY(!a->isDefault());
    // isDefault compares the value with the defined 1, so moving to 2.5 flips it and emits
    // isDefaultChanged once.
    QCOMPARE(defaults.count(), 1);
    // The same value again is no change; one from the device has no source.
    set.updateParamDouble(QStringLiteral("a"), 2.5, &editor);
    QCOMPARE(values.count(), 1);
    set.updateParamDouble(QStringLiteral("a"), 1.0);
    QCOMPARE(values.count(), 2);
    QCOMPARE(a->source(), nullptr);
    QVERIFY(a->isDefault());
    // A value file reaches it too.
    QTemporaryDir dir;
    // Saving 4.0, resetting to 1.0 and loading the file back makes the object report one change,
    // to 4.0.
    const QString file = dir.filePath(QStringLiteral("v.xml"));
    set.updateParamDouble(QStringLiteral("a"), 4.0);
    QVERIFY(set.saveXml(file, QStringLiteral("MCConfiguration")));
    set.updateParamDouble(QStringLiteral("a"), 1.0);
    values.clear();
    QVERIFY(set.loadXml(file, QStringLiteral("MCConfiguration")));
    QCOMPARE(values.count(), 1);
    QCOMPARE(a->value(), QVariant(4.0));
}

void TestConfigParamObject::writeGoesThroughUpdateRule()
{
    ConfigParams set;
    // Two reals plus an integer i limited to 0 to 9, with an empty suffix.
    load(set, dbl(QStringLiteral("a"), QString()) + dbl(QStringLiteral("b"), QString())
                  + QStringLiteral("<i><type>2</type><minInt>0</minInt><maxInt>9</maxInt><suffix/></i>"));
    QSignalSpy doubles(&set, &ConfigParams::paramChangedDouble);
    QObject editor;
    // A pending read-back of another parameter is cleared first, as an editor does.
    set.setUpdateOnly(QStringLiteral("b"));
    // write clears the pending read-back restriction before updating, so getUpdateOnly is empty
    // afterwards.
    QVERIFY(set.paramObject(QStringLiteral("a"))->write(3.0, &editor));
    QCOMPARE(set.getUpdateOnly(), QString());
    QCOMPARE(doubles.count(), 1);
    // The editor passed to write becomes the source in the set's signal.
    QCOMPARE(doubles.first().at(0).value<QObject *>(), &editor);
    // Integers are rounded; what is not a number is refused with a line and changes nothing.
    QVERIFY(set.paramObject(QStringLiteral("i"))->write(6.6));
    // 6.6 is rounded to 7 for the integer parameter.
    QCOMPARE(set.getParamInt(QStringLiteral("i")), 7);
    LogCapture log;
    QVERIFY(!set.paramObject(QStringLiteral("a"))->write(QStringLiteral("abc")));
    QVERIFY(log.logged(QStringLiteral("Parameter a: abc is not a number; the edit is dropped")));
    QCOMPARE(set.getParamDouble(QStringLiteral("a")), 3.0);
    // Updates switched off still hold.
    set.setUpdatesEnabled(false);
    set.paramObject(QStringLiteral("a"))->write(5.0);
    // With updates disabled, the write leaves the value at 3.0.
    QCOMPARE(set.getParamDouble(QStringLiteral("a")), 3.0);
}

void TestConfigParamObject::defaultsFromTheOneParse()
{
    ConfigParams built;
    ConfigParam d;
    d.type = int(ConfigParam::ParamType::Double);
    built.addParam(QStringLiteral("a"), d);
    // A parameter added with addParam, not parsed from definitions, has no default.
    QVERIFY(!built.hasDefaults());
    QVERIFY(!built.paramObject(QStringLiteral("a"))->hasDefault());

    ConfigParams set;
    load(set,
         dbl(QStringLiteral("a"), QStringLiteral("<valDouble>7</valDouble>"))
             + QStringLiteral("<e><type>4</type><enumNames>X</enumNames><enumNames>Y</enumNames><valInt>1</valInt></e>"
                              "<h><type>0</type></h>"));
    // Defaults come from the values in the definitions: 7.0 for the real, index 1 for the enum,
    // and none for h of type 0.
    QCOMPARE(set.defaultValue(QStringLiteral("a")), QVariant(7.0));
    QCOMPARE(set.defaultValue(QStringLiteral("e")), QVariant(1));
    QVERIFY(!set.defaultValue(QStringLiteral("h")).isValid());
    set.updateParamDouble(QStringLiteral("a"), 8.0);
    // A later update leaves the default unchanged.
    QCOMPARE(set.defaultValue(QStringLiteral("a")), QVariant(7.0));
    ConfigParamObject *a = set.paramObject(QStringLiteral("a"));
    QCOMPARE(a->defaultValue(), QVariant(7.0));
    QVERIFY(a->hasDefault() && !a->isDefault());
    // The copy the command layer keeps has them too.
    ConfigParams copy;
    // Copy assignment carries the defaults along.
    copy = set;
    QCOMPARE(copy.defaultValue(QStringLiteral("a")), QVariant(7.0));
}

// New definitions without a parameter whose object an editor holds: a line in the log, the object
// says it is gone, and a write through it changes nothing. Definitions that bring it back revive it.
void TestConfigParamObject::removedByNewDefinitions()
{
    ConfigParams set;
    load(set,
         dbl(QStringLiteral("a"), QStringLiteral("<valDouble>3</valDouble>")) + dbl(QStringLiteral("b"), QString()));
    ConfigParamObject *a = set.paramObject(QStringLiteral("a"));
    // The QPointer shows whether the reload deletes the object.
    QPointer<ConfigParamObject> guard(a);
    QSignalSpy definition(a, &ConfigParamObject::definitionChanged);
    {
        LogCapture log;
        // Reloading with only b drops a: the object stays alive, emits definitionChanged once, and
        // one line about a is logged.
        load(set, dbl(QStringLiteral("b"), QString()));
        QCOMPARE(log.messages.filter(QStringLiteral("Parameter a")),
                 QStringList{
                     QStringLiteral("Parameter a is gone with the new definitions; its editor takes no more input")});
    }
    QVERIFY(guard);
    QCOMPARE(definition.count(), 1);
    QVERIFY(!a->exists());
    // A dropped parameter reports an invalid value and is not transmittable.
    QVERIFY(!a->value().isValid());
    QVERIFY(!a->transmittable());
    QSignalSpy doubles(&set, &ConfigParams::paramChangedDouble);
    {
        LogCapture log;
        // write refuses, logs a line and emits no change signal.
        QVERIFY(!a->write(5.0));
        QVERIFY(log.logged(QStringLiteral("Parameter a is not in the definitions any more; the edit is dropped")));
    }
    QCOMPARE(doubles.count(), 0);
    QVERIFY(!set.hasParam(QStringLiteral("a")));

    // Definitions that bring a back revive the same object, which then holds the new value 4.
    load(set, dbl(QStringLiteral("a"), QStringLiteral("<valDouble>4</valDouble>")));
    QVERIFY(a->exists());
    QCOMPARE(a->value(), QVariant(4.0));
    QCOMPARE(set.paramObject(QStringLiteral("a")), a);
}

QTEST_GUILESS_MAIN(TestConfigParamObject)

#include "tst_configparamobject.moc"
