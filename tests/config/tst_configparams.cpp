/*
 * Exercises ConfigParams, a QObject keyed store of ConfigParam records, through Qt Test slots,
 * each building a fresh set so no state leaks between cases. Records are built with make and
 * registered by name with addParam. Typed getters, update slots and signals, group bookkeeping,
 * comparison of two sets and assignment are then checked against the values and warnings they
 * should produce. Warnings are asserted through LogCapture objects, whose logged checks look for
 * fragments such as the parameter name, "not found" or "wrong type". Data-driven cases pair a
 * _data table with a slot of the same name that fetches each column with QFETCH.
 */
#include <QtTest>

#include "config/configparams.h"
#include "logcapture.h"

// QTEST_MAIN runs each private slot as one test case; a slot with a _data partner runs once per
// table row.
class TestConfigParams : public QObject
{
    Q_OBJECT
private slots:
    void defaultRecord();
    void addAndDelete();
    void typeTests();
    void gettersConvert();
    void gettersRefuse_data();
    void gettersRefuse();
    void metadataGetters();
    void updateSlots_data();
    void updateSlots();
    void updateSameValueEmitsOnce();
    void updateRule();
    void updateFromOther();
    void updateDoneClearsUpdateOnly();
    void requestSignals();
    void groups();
    void groupLookupWarnings();
    void differingParams_data();
    void differingParams();
    void differingParamsSkipsMismatches();
    void assignment();
    void registrableForQml();

private:
    // Builds a record that differs from the default only in type and vTx, so each test sets just
    // the fields it cares about.
    static ConfigParam make(ConfigParam::ParamType type, int vTx = 0);
};

ConfigParam TestConfigParams::make(ConfigParam::ParamType type, int vTx)
{
    ConfigParam p;
    // The record keeps its type as a plain int, so the enum is cast here.
    p.type = int(type);
    p.vTx = vTx;
    return p;
}

void TestConfigParams::defaultRecord()
{
    // Pins every default of a fresh ConfigParam; later tests lean on these, e.g. metadataGetters
    // expects editorScale 1.0 on a string record that never set it.
    const ConfigParam p;
    QCOMPARE(p.type, 0);
    QCOMPARE(p.longName, QStringLiteral("none"));
    QCOMPARE(p.description, QStringLiteral("TODO"));
    QVERIFY(p.cDefine.isEmpty());
    QCOMPARE(p.valDouble, 0.0);
    QCOMPARE(p.valInt, 0);
    QVERIFY(p.valString.isEmpty());
    QVERIFY(p.enumNames.isEmpty());
    QCOMPARE(p.maxDouble, 99.0);
    QCOMPARE(p.minDouble, 0.0);
    QCOMPARE(p.stepDouble, 1.0);
    QCOMPARE(p.editorDecimalsDouble, 2);
    QCOMPARE(p.maxInt, 99);
    QCOMPARE(p.minInt, 0);
    QCOMPARE(p.stepInt, 1);
    QCOMPARE(p.maxLen, 0);
    QCOMPARE(p.vTx, 0);
    QCOMPARE(p.vTxDoubleScale, 1.0);
    QVERIFY(p.suffix.isEmpty());
    QCOMPARE(p.editorScale, 1.0);
    QVERIFY(!p.editAsPercentage);
    QVERIFY(!p.showDisplay);
    QVERIFY(p.transmittable);

    // A fresh set reports an OK XML status, stored config version -1, zero completed updates and
    // updates enabled.
    ConfigParams set;
    QCOMPARE(set.xmlStatus(), QStringLiteral("OK"));
    QCOMPARE(set.getStoredConfigVersion(), -1);
    QCOMPARE(set.getUpdateDoneCount(), 0);
    QVERIFY(set.getUpdatesEnabled());
    LogCapture log;
    // A lookup of an unknown name still returns a usable record, the default one with longName
    // "none", plus a warning naming the key.
    const ConfigParam missing = set.getParamCopy(QStringLiteral("nope"));
    QCOMPARE(missing.longName, QStringLiteral("none"));
    QVERIFY(log.logged(QStringLiteral("nope")) && log.logged(QStringLiteral("not found")));
    // The pointer form signals absence with nullptr instead; no warning is asserted for it.
    QVERIFY(set.getParam(QStringLiteral("nope")) == nullptr);
}

void TestConfigParams::addAndDelete()
{
    ConfigParams set;
    // a holds 1 so the rejected duplicate below, carrying 2, can be told apart from it.
    ConfigParam a = make(ConfigParam::ParamType::Int, 1);
    a.valInt = 1;
    set.addParam(QStringLiteral("a"), a);
    set.addParam(QStringLiteral("b"), make(ConfigParam::ParamType::Double, 8));
    {
        LogCapture log;
        ConfigParam again = a;
        again.valInt = 2;
        // Adding under an existing name is refused with a warning rather than overwriting; the
        // block keeps this LogCapture to the duplicate add alone.
        set.addParam(QStringLiteral("a"), again);
        QVERIFY(log.logged(QStringLiteral("already present.")));
    }
    // Value 1 shows the first record was kept, and the order lists each name once, in insertion
    // order.
    QCOMPARE(set.getParamInt(QStringLiteral("a")), 1);
    QCOMPARE(set.getParamOrder(), QStringList({"a", "b"}));

    // Deleting removes the name from both the lookup and the order list.
    set.deleteParam(QStringLiteral("a"));
    QVERIFY(!set.hasParam(QStringLiteral("a")));
    QCOMPARE(set.getParamOrder(), QStringList({"b"}));

    // clearParams empties both as well; groupings survive, as the end of groups shows.
    set.clearParams();
    QVERIFY(set.getParamOrder().isEmpty());
    QVERIFY(!set.hasParam(QStringLiteral("b")));
}

void TestConfigParams::typeTests()
{
    ConfigParams set;
    set.addParam(QStringLiteral("d"), make(ConfigParam::ParamType::Double));
    set.addParam(QStringLiteral("i"), make(ConfigParam::ParamType::Int));
    set.addParam(QStringLiteral("e"), make(ConfigParam::ParamType::Enum));
    set.addParam(QStringLiteral("s"), make(ConfigParam::ParamType::QString));
    set.addParam(QStringLiteral("b"), make(ConfigParam::ParamType::Bool));
    set.addParam(QStringLiteral("f"), make(ConfigParam::ParamType::Bitfield));
    // The type predicates are silent: no warning is logged, even for an absent name, which simply
    // answers false.
    LogCapture log;
    QVERIFY(set.isParamDouble(QStringLiteral("d")) && !set.isParamDouble(QStringLiteral("i")));
    // Bitfield counts as neither Int nor Enum for the predicates, even though getParamInt and the
    // int update slot accept it.
    QVERIFY(set.isParamInt(QStringLiteral("i")) && !set.isParamInt(QStringLiteral("f")));
    QVERIFY(set.isParamEnum(QStringLiteral("e")) && !set.isParamEnum(QStringLiteral("f")));
    QVERIFY(set.isParamQString(QStringLiteral("s")));
    QVERIFY(set.isParamBool(QStringLiteral("b")));
    QVERIFY(set.isParamBitfield(QStringLiteral("f")));
    QVERIFY(!set.isParamDouble(QStringLiteral("absent")));
    QVERIFY(log.messages.isEmpty());
}

void TestConfigParams::gettersConvert()
{
    // Value getters convert between numeric kinds instead of refusing them.
    ConfigParams set;
    ConfigParam d = make(ConfigParam::ParamType::Double);
    d.valDouble = -2.7;
    set.addParam(QStringLiteral("d"), d);
    ConfigParam i = make(ConfigParam::ParamType::Int);
    i.valInt = 5;
    set.addParam(QStringLiteral("i"), i);
    ConfigParam f = make(ConfigParam::ParamType::Bitfield);
    f.valInt = 200;
    set.addParam(QStringLiteral("f"), f);
    ConfigParam b = make(ConfigParam::ParamType::Bool);
    b.valInt = 3;
    set.addParam(QStringLiteral("b"), b);
    ConfigParam huge = make(ConfigParam::ParamType::Double);
    huge.valDouble = 1e300;
    set.addParam(QStringLiteral("huge"), huge);

    // Double to int truncates toward zero: -2.7 gives -2, not -3.
    QCOMPARE(set.getParamInt(QStringLiteral("d")), -2);
    QCOMPARE(set.getParamDouble(QStringLiteral("i")), 5.0);
    // Bitfield values come back through getParamInt unchanged.
    QCOMPARE(set.getParamInt(QStringLiteral("f")), 200);
    // A Bool record whose valInt is 3 reads as true.
    QCOMPARE(set.getParamBool(QStringLiteral("b")), true);
    // Out of the int range: saturates rather than invoking an undefined conversion.
    QCOMPARE(set.getParamInt(QStringLiteral("huge")), std::numeric_limits<int>::max());
}

void TestConfigParams::gettersRefuse_data()
{
    // Each row names a record, a getter to call on it and the warning fragment expected; rows
    // cover type mismatches on existing records and a name, zz, that is never added.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("getter");
    QTest::addColumn<QString>("warning");
    QTest::newRow("double on enum") << "e"
                                    << "getParamDouble"
                                    << "wrong type";
    QTest::newRow("int on enum") << "e"
                                 << "getParamInt"
                                 << "wrong type";
    QTest::newRow("enum on int") << "i"
                                 << "getParamEnum"
                                 << "wrong type";
    QTest::newRow("string on int") << "i"
                                   << "getParamQString"
                                   << "wrong type";
    QTest::newRow("bool on int") << "i"
                                 << "getParamBool"
                                 << "wrong type";
    QTest::newRow("maxDouble on int") << "i"
                                      << "getParamMaxDouble"
                                      << "wrong type";
    QTest::newRow("maxInt on double") << "d"
                                      << "getParamMaxInt"
                                      << "wrong type";
    QTest::newRow("maxLen on int") << "i"
                                   << "getParamMaxLen"
                                   << "wrong type";
    QTest::newRow("enumNames on int") << "i"
                                      << "getParamEnumNames"
                                      << "wrong type";
    // The absent rows include metadata getters, which accept any type but still warn when the name
    // is missing.
    QTest::newRow("double absent") << "zz"
                                   << "getParamDouble"
                                   << "not found";
    QTest::newRow("editorScale absent") << "zz"
                                        << "getParamEditorScale"
                                        << "not found";
    QTest::newRow("longName absent") << "zz"
                                     << "getLongName"
                                     << "not found";
    QTest::newRow("transmittable absent") << "zz"
                                          << "getParamTransmittable"
                                          << "not found";
}

void TestConfigParams::gettersRefuse()
{
    QFETCH(QString, name);
    QFETCH(QString, getter);
    QFETCH(QString, warning);
    // Three targets for the table: a double, an int and an enum with three names.
    ConfigParams set;
    ConfigParam d = make(ConfigParam::ParamType::Double);
    d.valDouble = 3.0;
    set.addParam(QStringLiteral("d"), d);
    ConfigParam i = make(ConfigParam::ParamType::Int);
    i.valInt = 7;
    set.addParam(QStringLiteral("i"), i);
    ConfigParam e = make(ConfigParam::ParamType::Enum);
    e.valInt = 2;
    e.enumNames = QStringList({"x", "y", "z"});
    set.addParam(QStringLiteral("e"), e);

    LogCapture log;
    // Invoke through the meta-object so the table can name any getter; the result must be neutral.
    const QMetaObject *mo = set.metaObject();
    // The scan keeps the last method with a matching name; invoke below fails unless that method
    // takes exactly one QString.
    int index = -1;
    for (int m = 0; m < mo->methodCount(); ++m) {
        if (mo->method(m).name() == getter.toLatin1()) {
            index = m;
        }
    }
    QVERIFY(index >= 0);
    const QMetaMethod method = mo->method(index);
    // A QVariant built from the return type id and nullptr holds that type's default value, such
    // as 0, 0.0, false or an empty string, and gives the call storage to write its result into.
    QVariant result(QMetaType::type(method.typeName()), nullptr);
    QGenericReturnArgument ret(method.typeName(), result.data());
    QVERIFY(method.invoke(&set, Qt::DirectConnection, ret, Q_ARG(QString, name)));
    // On failure the captured messages are printed, showing which warning did appear.
    QVERIFY2(log.logged(warning), qPrintable(log.joined()));
    // The warning must also name the key that was asked for.
    QVERIFY(log.logged(name));
    // A refused call must return the type's default value, so callers get 0, false or empty rather
    // than a converted value.
    QCOMPARE(result, QVariant(result.userType(), nullptr));
}

void TestConfigParams::metadataGetters()
{
    // Each metadata getter hands back the field as stored, with no conversion or scaling.
    ConfigParams set;
    ConfigParam d = make(ConfigParam::ParamType::Double, 8);
    d.maxDouble = 10.0;
    d.minDouble = -1.0;
    d.stepDouble = 0.5;
    d.editorDecimalsDouble = 3;
    d.suffix = QStringLiteral(" V");
    d.editorScale = 1000.0;
    d.editAsPercentage = true;
    d.showDisplay = true;
    d.transmittable = false;
    d.longName = QStringLiteral("Volts");
    d.description = QStringLiteral("<p>help</p>");
    set.addParam(QStringLiteral("d"), d);
    ConfigParam s = make(ConfigParam::ParamType::QString);
    s.maxLen = 12;
    set.addParam(QStringLiteral("s"), s);
    ConfigParam i = make(ConfigParam::ParamType::Int, 6);
    i.maxInt = 500;
    i.minInt = -5;
    i.stepInt = 5;
    set.addParam(QStringLiteral("i"), i);

    QCOMPARE(set.getParamMaxDouble(QStringLiteral("d")), 10.0);
    QCOMPARE(set.getParamMinDouble(QStringLiteral("d")), -1.0);
    QCOMPARE(set.getParamStepDouble(QStringLiteral("d")), 0.5);
    QCOMPARE(set.getParamDecimalsDouble(QStringLiteral("d")), 3);
    QCOMPARE(set.getParamSuffix(QStringLiteral("d")), QStringLiteral(" V"));
    QCOMPARE(set.getParamEditorScale(QStringLiteral("d")), 1000.0);
    QVERIFY(set.getParamEditAsPercentage(QStringLiteral("d")));
    QVERIFY(set.getParamShowDisplay(QStringLiteral("d")));
    QVERIFY(!set.getParamTransmittable(QStringLiteral("d")));
    QCOMPARE(set.getLongName(QStringLiteral("d")), QStringLiteral("Volts"));
    QCOMPARE(set.getDescription(QStringLiteral("d")), QStringLiteral("<p>help</p>"));
    QCOMPARE(set.getParamMaxLen(QStringLiteral("s")), 12);
    QCOMPARE(set.getParamMaxInt(QStringLiteral("i")), 500);
    QCOMPARE(set.getParamMinInt(QStringLiteral("i")), -5);
    QCOMPARE(set.getParamStepInt(QStringLiteral("i")), 5);
    // Metadata getters accept any type.
    QCOMPARE(set.getParamEditorScale(QStringLiteral("s")), 1.0);
    LogCapture log;
    // An absent name yields 0.0, not the 1.0 a default record holds, so a missing record is
    // distinguishable from an unset scale.
    QCOMPARE(set.getParamEditorScale(QStringLiteral("absent")), 0.0);
}

void TestConfigParams::updateSlots_data()
{
    // Types are given by number, and the row names say which: 1 double, 2 int, 3 string, 4 enum, 5
    // bool, 6 bitfield. Refused rows carry an empty signal name, so no spy may fire.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("double") << 1 << "double"
                            << "paramChangedDouble" << true;
    QTest::newRow("int on int") << 2 << "int"
                                << "paramChangedInt" << true;
    // Bitfield takes the int slot but refuses the enum slot, which only Enum records accept among
    // these rows.
    QTest::newRow("int on bitfield") << 6 << "int"
                                     << "paramChangedInt" << true;
    QTest::newRow("enum on enum") << 4 << "enum"
                                  << "paramChangedEnum" << true;
    QTest::newRow("enum on bitfield") << 6 << "enum"
                                      << "" << false;
    QTest::newRow("string") << 3 << "string"
                            << "paramChangedQString" << true;
    QTest::newRow("bool") << 5 << "bool"
                          << "paramChangedBool" << true;
    QTest::newRow("int on double") << 1 << "int"
                                   << "" << false;
    QTest::newRow("double on int") << 2 << "double"
                                   << "" << false;
    QTest::newRow("bool on enum") << 4 << "bool"
                                  << "" << false;
}

void TestConfigParams::updateSlots()
{
    QFETCH(int, type);
    QFETCH(QString, slot);
    QFETCH(QString, signal);
    QFETCH(bool, accepted);
    ConfigParams set;
    // ParamType(type) turns the table number back into the enum that make expects.
    set.addParam(QStringLiteral("p"), make(ConfigParam::ParamType(type)));
    // One spy per change signal lets every row check that the right signal fired once and all the
    // others stayed silent.
    QSignalSpy dbl(&set, &ConfigParams::paramChangedDouble);
    QSignalSpy in(&set, &ConfigParams::paramChangedInt);
    QSignalSpy en(&set, &ConfigParams::paramChangedEnum);
    QSignalSpy st(&set, &ConfigParams::paramChangedQString);
    QSignalSpy bo(&set, &ConfigParams::paramChangedBool);
    LogCapture log;
    // src is passed as the change source and must come back as the signal's first argument.
    QObject src;
    const QString name = QStringLiteral("p");
    if (slot == "double") {
        set.updateParamDouble(name, 2.5, &src);
    } else if (slot == "int") {
        set.updateParamInt(name, 3, &src);
    } else if (slot == "enum") {
        set.updateParamEnum(name, 3, &src);
    } else if (slot == "string") {
        set.updateParamString(name, QStringLiteral("x"), &src);
    } else {
        set.updateParamBool(name, true, &src);
    }
    const QHash<QString, QSignalSpy *> spies = {{"paramChangedDouble", &dbl},
                                                {"paramChangedInt", &in},
                                                {"paramChangedEnum", &en},
                                                {"paramChangedQString", &st},
                                                {"paramChangedBool", &bo}};
    // With an empty signal name in refused rows, every count there must be 0.
    for (auto it = spies.begin(); it != spies.end(); ++it) {
        QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
    }
    if (accepted) {
        QVERIFY(log.messages.isEmpty());
        // Arguments arrive as source, then name, then for bool the new value at index 2.
        const QList<QVariant> args = spies.value(signal)->first();
        QCOMPARE(args.at(0).value<QObject *>(), &src);
        QCOMPARE(args.at(1).toString(), name);
        const ConfigParam p = set.getParamCopy(name);
        if (type == 1) {
            QCOMPARE(p.valDouble, 2.5);
        } else if (type == 3) {
            QCOMPARE(p.valString, QStringLiteral("x"));
        } else if (type == 5) {
            // A Bool record stores true as valInt 1.
            QCOMPARE(p.valInt, 1);
            QCOMPARE(args.at(2).toBool(), true);
        } else {
            // Int, Enum and Bitfield rows all store the sent 3 in valInt.
            QCOMPARE(p.valInt, 3);
        }
    } else {
        // Refusal is reported as a wrong-type warning, and by the counts above it emits nothing.
        QVERIFY(log.logged(QStringLiteral("wrong type")));
    }
}

void TestConfigParams::updateSameValueEmitsOnce()
{
    // Updating 0.0 to 4.0 emits; updating 4.0 to 4.0 again must not, so the spy sees one emission.
    ConfigParams set;
    set.addParam(QStringLiteral("d"), make(ConfigParam::ParamType::Double));
    QSignalSpy spy(&set, &ConfigParams::paramChangedDouble);
    set.updateParamDouble(QStringLiteral("d"), 4.0);
    set.updateParamDouble(QStringLiteral("d"), 4.0);
    QCOMPARE(spy.count(), 1);
    // The overload without a source sends a null QObject pointer.
    QCOMPARE(spy.first().at(0).value<QObject *>(), nullptr);
}

void TestConfigParams::updateRule()
{
    ConfigParams set;
    set.addParam(QStringLiteral("a"), make(ConfigParam::ParamType::Int));
    set.addParam(QStringLiteral("b"), make(ConfigParam::ParamType::Int));
    QSignalSpy spy(&set, &ConfigParams::paramChangedInt);
    LogCapture log;

    // While an update-only name is set, updates to any other name are dropped silently: b stays 0,
    // no signal fires and nothing is logged, even for a wrong-type call or an unknown name.
    set.setUpdateOnly(QStringLiteral("a"));
    QCOMPARE(set.getUpdateOnly(), QStringLiteral("a"));
    set.updateParamInt(QStringLiteral("b"), 5);
    set.updateParamDouble(QStringLiteral("b"), 5.0); // refused before the type check: no warning
    set.updateParamInt(QStringLiteral("zz"), 5);
    QCOMPARE(set.getParamInt(QStringLiteral("b")), 0);
    QCOMPARE(spy.count(), 0);
    QVERIFY2(log.messages.isEmpty(), qPrintable(log.joined()));
    // The named parameter itself still updates and signals.
    set.updateParamInt(QStringLiteral("a"), 5);
    QCOMPARE(spy.count(), 1);

    set.setUpdateOnly(QString());
    // With updates disabled every update is dropped without a warning, unknown names included, so
    // b keeps 0.
    set.setUpdatesEnabled(false);
    QVERIFY(!set.getUpdatesEnabled());
    set.updateParamInt(QStringLiteral("b"), 6);
    set.updateParamInt(QStringLiteral("zz"), 6);
    QCOMPARE(set.getParamInt(QStringLiteral("b")), 0);
    QVERIFY(log.messages.isEmpty());

    set.setUpdatesEnabled(true);
    // Only once updates are enabled again does an unknown name reach the lookup and warn.
    set.updateParamInt(QStringLiteral("zz"), 6);
    QVERIFY(log.logged(QStringLiteral("not found")));
}

void TestConfigParams::updateFromOther()
{
    ConfigParams set;
    set.addParam(QStringLiteral("d"), make(ConfigParam::ParamType::Double));
    set.addParam(QStringLiteral("f"), make(ConfigParam::ParamType::Bitfield));
    set.addParam(QStringLiteral("b"), make(ConfigParam::ParamType::Bool));
    set.addParam(QStringLiteral("s"), make(ConfigParam::ParamType::QString));
    set.addParam(QStringLiteral("e"), make(ConfigParam::ParamType::Enum));

    // updateParamFromOther reads the field matching the target's type from the given record:
    // valDouble for Double, valInt for Bitfield, Bool and Enum, and valString for QString.
    ConfigParam d = make(ConfigParam::ParamType::Double);
    d.valDouble = 1.5;
    set.updateParamFromOther(QStringLiteral("d"), d);
    QCOMPARE(set.getParamDouble(QStringLiteral("d")), 1.5);

    ConfigParam f = make(ConfigParam::ParamType::Bitfield);
    f.valInt = 9;
    set.updateParamFromOther(QStringLiteral("f"), f);
    QCOMPARE(set.getParamInt(QStringLiteral("f")), 9);

    ConfigParam b = make(ConfigParam::ParamType::Bool);
    b.valInt = 7;
    // A Bool source holding 7 is stored as 1, as the bool update slot does.
    set.updateParamFromOther(QStringLiteral("b"), b);
    QCOMPARE(set.getParamCopy(QStringLiteral("b")).valInt, 1);

    ConfigParam s = make(ConfigParam::ParamType::QString);
    s.valString = QStringLiteral("t");
    set.updateParamFromOther(QStringLiteral("s"), s);
    QCOMPARE(set.getParamQString(QStringLiteral("s")), QStringLiteral("t"));

    ConfigParam e = make(ConfigParam::ParamType::Enum);
    e.valInt = 2;
    set.updateParamFromOther(QStringLiteral("e"), e);
    QCOMPARE(set.getParamEnum(QStringLiteral("e")), 2);

    // The target's own type check still applies; a None source does nothing.
    LogCapture log;
    // Feeding the Double record d into the Enum target warns and leaves 2 in place.
    set.updateParamFromOther(QStringLiteral("e"), d);
    QVERIFY(log.logged(QStringLiteral("wrong type")));
    QCOMPARE(set.getParamEnum(QStringLiteral("e")), 2);
    log.messages.clear();
    // A default record, type 0, is ignored without any warning.
    set.updateParamFromOther(QStringLiteral("d"), ConfigParam());
    QVERIFY(log.messages.isEmpty());
}

void TestConfigParams::updateDoneClearsUpdateOnly()
{
    // Each updateDone clears the update-only rule, raises the done counter by one and emits
    // updated, so two calls give count 2 and two signals.
    ConfigParams set;
    QSignalSpy spy(&set, &ConfigParams::updated);
    set.setUpdateOnly(QStringLiteral("x"));
    set.updateDone();
    QVERIFY(set.getUpdateOnly().isEmpty());
    QCOMPARE(set.getUpdateDoneCount(), 1);
    set.updateDone();
    QCOMPARE(set.getUpdateDoneCount(), 2);
    QCOMPARE(spy.count(), 2);
}

void TestConfigParams::requestSignals()
{
    // Each request method emits its own signal once per call and never the other one: one
    // requestUpdate and two requestUpdateDefault give counts 1 and 2.
    ConfigParams set;
    QSignalSpy cur(&set, &ConfigParams::updateRequested);
    QSignalSpy def(&set, &ConfigParams::updateRequestDefault);
    set.requestUpdate();
    set.requestUpdateDefault();
    set.requestUpdateDefault();
    QCOMPARE(cur.count(), 1);
    QCOMPARE(def.count(), 2);
}

void TestConfigParams::groups()
{
    ConfigParams set;
    set.addGroup(QStringLiteral("General"));
    set.addGroup(QStringLiteral("FOC"));
    // Group names are stored as given, so General and general become two groups, yet the lookups
    // below ignore case, as GENERAL and sensors show.
    set.addGroup(QStringLiteral("general"));
    QVERIFY(set.addSubgroup(QStringLiteral("GENERAL"), QStringLiteral("Sensors")));
    // Adding a subgroup to an unknown group returns false.
    QVERIFY(!set.addSubgroup(QStringLiteral("Nope"), QStringLiteral("X")));
    QVERIFY(set.addSubgroup(QStringLiteral("FOC"), QStringLiteral("HFI")));
    QVERIFY(set.addParamToSubgroup(QStringLiteral("general"), QStringLiteral("sensors"), QStringLiteral("a")));
    QVERIFY(set.addParamToSubgroup(QStringLiteral("General"), QStringLiteral("Sensors"), QStringLiteral("::sep::Cap")));
    // A subgroup is reached only through its own group: HFI lives under FOC, so General/HFI fails.
    QVERIFY(!set.addParamToSubgroup(QStringLiteral("General"), QStringLiteral("HFI"), QStringLiteral("b")));

    // Groups keep insertion order, case variants included.
    QCOMPARE(set.getParamGroups(), QStringList({"General", "FOC", "general"}));
    QCOMPARE(set.getParamSubgroups(QStringLiteral("general")), QStringList({"Sensors"}));
    QVERIFY(set.getParamSubgroups(QStringLiteral("none")).isEmpty());
    // Parameter names are kept verbatim, the ::sep:: entry included, in the order added.
    QCOMPARE(set.getParamsFromSubgroup(QStringLiteral("general"), QStringLiteral("SENSORS")),
             QStringList({"a", "::sep::Cap"}));
    // An existing subgroup with no parameters gives an empty list.
    QCOMPARE(set.getParamsFromSubgroup(QStringLiteral("foc"), QStringLiteral("hfi")), QStringList());

    // Later groups of the same name are searched too.
    ConfigParams two;
    two.addGroup(QStringLiteral("G"));
    two.addGroup(QStringLiteral("G"));
    two.addSubgroup(QStringLiteral("G"), QStringLiteral("A"));
    QCOMPARE(two.getParamsFromSubgroup(QStringLiteral("g"), QStringLiteral("a")), QStringList());
    // clearParams and clearAll leave the groupings alone
    set.clearAll();
    // Three groups remain after clearAll, the same three listed above.
    QCOMPARE(set.getParamGroups().size(), 3);
}

void TestConfigParams::groupLookupWarnings()
{
    ConfigParams set;
    set.addGroup(QStringLiteral("General"));
    set.addSubgroup(QStringLiteral("General"), QStringLiteral("Sensors"));
    // A missing group and a missing subgroup give different warnings, each naming the key that
    // failed, and both return an empty list.
    LogCapture log;
    QVERIFY(set.getParamsFromSubgroup(QStringLiteral("Motor"), QStringLiteral("Sensors")).isEmpty());
    QVERIFY(log.logged(QStringLiteral("Param group")) && log.logged(QStringLiteral("Motor"))
            && log.logged(QStringLiteral("not found.")));
    // Clearing the messages keeps the second check from passing on the first warning's text.
    log.messages.clear();
    QVERIFY(set.getParamsFromSubgroup(QStringLiteral("General"), QStringLiteral("Current")).isEmpty());
    QVERIFY(log.logged(QStringLiteral("Param subgroup")) && log.logged(QStringLiteral("Current")));
}

void TestConfigParams::differingParams_data()
{
    // Rows set the vTx of the left set's record and two values; differ says whether the name
    // should be reported. The tolerance follows vTx: a 0.5 gap counts under vTx 8 but not under 7,
    // where a 2.0 gap is needed, and under 9 a 0.00005 gap is ignored while 0.0002 is reported.
    QTest::addColumn<int>("vTx");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("differ");
    QTest::newRow("scaled32 100 vs 100.5") << 8 << 100.0 << 100.5 << true;
    QTest::newRow("scaled16 100 vs 100.5") << 7 << 100.0 << 100.5 << false;
    QTest::newRow("scaled16 100 vs 102") << 7 << 100.0 << 102.0 << true;
    QTest::newRow("small values use 1") << 9 << 0.0 << 0.00005 << false;
    QTest::newRow("small values differ") << 9 << 0.0 << 0.0002 << true;
    QTest::newRow("equal") << 8 << 3.0 << 3.0 << false;
}

void TestConfigParams::differingParams()
{
    QFETCH(int, vTx);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, differ);
    ConfigParams x;
    ConfigParams y;
    ConfigParam p = make(ConfigParam::ParamType::Double, vTx);
    p.valDouble = a;
    x.addParam(QStringLiteral("d"), p);
    p.valDouble = b;
    p.vTx = 8; // the other set's transmit type does not matter
    y.addParam(QStringLiteral("d"), p);
    // The result lists differing names, and is empty when the values count as equal.
    QCOMPARE(x.getDifferingParams(y), differ ? QStringList({"d"}) : QStringList());
}

void TestConfigParams::differingParamsSkipsMismatches()
{
    // Only names in both sets with the same type and a changed value are reported: onlyx has no
    // partner, typed is Int in x but Enum in y, and e holds 1 on both sides.
    ConfigParams x;
    ConfigParams y;
    ConfigParam i = make(ConfigParam::ParamType::Int, 6);
    ConfigParam s = make(ConfigParam::ParamType::QString);
    ConfigParam e = make(ConfigParam::ParamType::Enum);
    i.valInt = 1;
    s.valString = QStringLiteral("a");
    e.valInt = 1;
    x.addParam(QStringLiteral("s"), s);
    x.addParam(QStringLiteral("i"), i);
    x.addParam(QStringLiteral("onlyx"), i);
    x.addParam(QStringLiteral("typed"), i);
    x.addParam(QStringLiteral("e"), e);
    i.valInt = 2;
    s.valString = QStringLiteral("b");
    y.addParam(QStringLiteral("i"), i);
    y.addParam(QStringLiteral("s"), s);
    y.addParam(QStringLiteral("typed"), e);
    y.addParam(QStringLiteral("e"), e);
    // s comes before i because x added s first, though y added them the other way round.
    QCOMPARE(x.getDifferingParams(y), QStringList({"s", "i"}));
}

void TestConfigParams::assignment()
{
    ConfigParams src;
    ConfigParam p = make(ConfigParam::ParamType::Int, 6);
    p.valInt = 3;
    src.addParam(QStringLiteral("a"), p);
    src.setUpdateOnly(QStringLiteral("a"));
    src.setUpdatesEnabled(false);
    src.addGroup(QStringLiteral("G"));
    src.updateDone();
    // Whatever XML status loading from this path leaves on src, assignment must carry it over.
    src.loadParamDefinitionsFile(QStringLiteral("/nonexistent/defs.xml"));

    ConfigParams dst;
    dst.addGroup(QStringLiteral("Mine"));
    // Assignment takes the records, their order, the update-only rule, the enabled flag and the
    // XML status from src, but not the groups or the done counter: dst keeps its own group Mine
    // and reports 0 completed updates.
    dst = src;
    QCOMPARE(dst.getParamOrder(), QStringList({"a"}));
    QCOMPARE(dst.getParamInt(QStringLiteral("a")), 3);
    QCOMPARE(dst.getUpdateOnly(), QString()); // updateDone cleared it on src
    QVERIFY(!dst.getUpdatesEnabled());
    QCOMPARE(dst.xmlStatus(), src.xmlStatus());
    QCOMPARE(dst.getParamGroups(), QStringList({"Mine"}));
    QCOMPARE(dst.getUpdateDoneCount(), 0);

    // The copy is independent of the original.
    dst.setUpdatesEnabled(true);
    dst.updateParamInt(QStringLiteral("a"), 9);
    QCOMPARE(src.getParamInt(QStringLiteral("a")), 3);
    QCOMPARE(dst.getParamInt(QStringLiteral("a")), 9);
    // Writing through the raw pointer must also leave src alone, so the two sets share no records.
    ConfigParam *raw = dst.getParam(QStringLiteral("a"));
    QVERIFY(raw);
    raw->valInt = 11;
    QCOMPARE(src.getParamInt(QStringLiteral("a")), 3);
}

void TestConfigParams::registrableForQml()
{
    // Checks what QML use relies on: ConfigParam registers as a meta type, the getters and both
    // update overloads are in the meta-object while serialize is not, ConfigParams can be built
    // from its meta-object, and ConfigParam fields are writable as gadget properties.
    QVERIFY(qRegisterMetaType<ConfigParam>("ConfigParam") > 0);
    const QMetaObject &mo = ConfigParams::staticMetaObject;
    QVERIFY(mo.indexOfMethod("getParamDouble(QString)") >= 0);
    QVERIFY(mo.indexOfMethod("updateParamDouble(QString,double)") >= 0);
    QVERIFY(mo.indexOfMethod("updateParamDouble(QString,double,QObject*)") >= 0);
    QVERIFY(mo.indexOfMethod("saveXml(QString,QString)") >= 0);
    QVERIFY(mo.indexOfMethod("getParamCopy(QString)") >= 0);
    // serialize takes a VByteArray reference and must stay out of the meta-object.
    QCOMPARE(mo.indexOfMethod("serialize(VByteArray&)"), -1);
    // newInstance returns null unless a constructor is marked invokable, so this also checks that
    // ConfigParams declares one.
    QScopedPointer<QObject> created(mo.newInstance());
    QVERIFY(qobject_cast<ConfigParams *>(created.data()));
    // A gadget property round trip, as QML does it.
    ConfigParam p;
    const QMetaObject &gmo = ConfigParam::staticMetaObject;
    const QMetaProperty prop = gmo.property(gmo.indexOfProperty("valDouble"));
    QVERIFY(prop.writeOnGadget(&p, 2.5));
    QCOMPARE(p.valDouble, 2.5);
}

// QTEST_MAIN supplies main; the moc include is needed because the test class is declared in this
// .cpp file.
QTEST_MAIN(TestConfigParams)
#include "tst_configparams.moc"
