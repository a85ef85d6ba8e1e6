#include <QtTest>

#include "config/configparamobject.h"
#include "config/configparams.h"
#include "mobile/paramtracker.h"

// What counts as the device's values: decoded configurations move them, value files do not, and a
// single-parameter read-back moves only its parameter.
class TestParamTracker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void editMarksAndRevertRestores();
    void valueFileIsNotTheDevice();
    void deviceReportMovesValues_data();
    void deviceReportMovesValues();
    void revertPassesPendingReadBack();
    void defaultsFromDefinitions();
    void objectsCarryMarks();

private:
    std::unique_ptr<ConfigParams> m_set;
    ParamTracker *m_tracker = nullptr;
};

void TestParamTracker::init()
{
    m_set = std::make_unique<ConfigParams>();
    ConfigParam d;
    d.type = int(ConfigParam::ParamType::Double);
    d.valDouble = 1.0;
    m_set->addParam(QStringLiteral("a"), d);
    d.valDouble = 2.0;
    m_set->addParam(QStringLiteral("b"), d);
    ConfigParam e;
    e.type = int(ConfigParam::ParamType::Enum);
    e.enumNames = QStringList{QStringLiteral("X"), QStringLiteral("Y")};
    m_set->addParam(QStringLiteral("e"), e);
    m_tracker = ParamTracker::of(m_set.get());
    QCOMPARE(ParamTracker::of(m_set.get()), m_tracker);
}

void TestParamTracker::editMarksAndRevertRestores()
{
    QSignalSpy spy(m_tracker, &ParamTracker::changedNamesChanged);
    m_set->updateParamEnum(QStringLiteral("e"), 1);
    m_set->updateParamDouble(QStringLiteral("a"), 5.0);
    QCOMPARE(m_tracker->changedNames(), (QStringList{QStringLiteral("a"), QStringLiteral("e")}));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_tracker->displayValue(QStringLiteral("e"), m_tracker->deviceValue(QStringLiteral("e"))),
             QStringLiteral("X"));
    m_tracker->revert(QStringLiteral("a"));
    QCOMPARE(m_set->getParamDouble(QStringLiteral("a")), 1.0);
    m_tracker->revertAll();
    QCOMPARE(m_set->getParamEnum(QStringLiteral("e")), 0);
    QVERIFY(m_tracker->changedNames().isEmpty());
}

void TestParamTracker::valueFileIsNotTheDevice()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.xml"));
    m_set->updateParamDouble(QStringLiteral("b"), 9.0);
    QVERIFY(m_set->saveXml(file, QStringLiteral("MCConfiguration")));
    m_tracker->revertAll();
    QVERIFY(m_set->loadXml(file, QStringLiteral("MCConfiguration")));
    QCOMPARE(m_set->getParamDouble(QStringLiteral("b")), 9.0);
    QCOMPARE(m_tracker->changedNames(), QStringList{QStringLiteral("b")});
}

void TestParamTracker::deviceReportMovesValues_data()
{
    QTest::addColumn<QString>("readBack"); // "", "current" or "default"
    QTest::addColumn<bool>("expectDefaults");
    QTest::addColumn<QStringList>("changedAfter");
    QTest::newRow("whole configuration") << QString() << false << QStringList();
    QTest::newRow("current of a") << QStringLiteral("current") << false << QStringList{QStringLiteral("b")};
    QTest::newRow("default of a") << QStringLiteral("default") << false
                                  << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("default configuration")
        << QString() << true << QStringList{QStringLiteral("a"), QStringLiteral("b")};
}

void TestParamTracker::deviceReportMovesValues()
{
    QFETCH(QString, readBack);
    QFETCH(bool, expectDefaults);
    QFETCH(QStringList, changedAfter);
    // The user edited b; the device's reply brings a new value of a.
    m_set->updateParamDouble(QStringLiteral("b"), 7.0);
    if (!readBack.isEmpty()) {
        m_set->setUpdateOnly(QStringLiteral("a"));
        if (readBack == QLatin1String("current"))
            m_set->requestUpdate();
        else
            m_set->requestUpdateDefault();
    }
    if (expectDefaults)
        m_tracker->expectDefaults();
    // As the command layer decodes: the update rule drops b while a is singled out.
    m_set->updateParamDouble(QStringLiteral("a"), 3.0);
    if (readBack.isEmpty())
        m_set->updateParamDouble(QStringLiteral("b"), 7.0);
    m_set->updateDone();
    QCOMPARE(m_tracker->changedNames(), changedAfter);
}

void TestParamTracker::revertPassesPendingReadBack()
{
    m_set->updateParamDouble(QStringLiteral("b"), 7.0);
    m_set->setUpdateOnly(QStringLiteral("a"));
    m_tracker->revert(QStringLiteral("b"));
    QCOMPARE(m_set->getParamDouble(QStringLiteral("b")), 2.0);
    QCOMPARE(m_set->getUpdateOnly(), QString());
}

// The defaults are those of the definitions the set was read from, parsed once with the set.
void TestParamTracker::defaultsFromDefinitions()
{
    QVERIFY(!m_tracker->hasDefaults());
    QVERIFY(!m_tracker->differsFromDefault(QStringLiteral("a")));
    QTemporaryDir dir;
    QFile defs(dir.filePath(QStringLiteral("d.xml")));
    QVERIFY(defs.open(QIODevice::WriteOnly));
    defs.write("<ConfigParams><Params><a><type>1</type><valDouble>1</valDouble></a>"
               "<b><type>1</type><valDouble>4</valDouble></b></Params></ConfigParams>");
    defs.close();
    QSignalSpy defaults(m_tracker, &ParamTracker::defaultsChanged);
    QVERIFY(m_set->loadParamDefinitionsFile(defs.fileName()));
    QVERIFY(m_tracker->hasDefaults());
    QCOMPARE(defaults.count(), 1);
    m_set->updateParamDouble(QStringLiteral("b"), 2.0);
    QVERIFY(!m_tracker->differsFromDefault(QStringLiteral("a")));
    QVERIFY(m_tracker->differsFromDefault(QStringLiteral("b")));
    // No default known for e.
    QVERIFY(!m_tracker->differsFromDefault(QStringLiteral("e")));
    QVERIFY(!m_set->loadParamDefinitionsFile(dir.filePath(QStringLiteral("missing.xml"))));
}

// The objects of the set carry the marks: `changed` and the device's value follow edits, reports and reverts.
void TestParamTracker::objectsCarryMarks()
{
    ConfigParamObject *a = m_set->paramObject(QStringLiteral("a"));
    QSignalSpy marks(a, &ConfigParamObject::changedChanged);
    m_set->updateParamDouble(QStringLiteral("a"), 5.0);
    QVERIFY(a->changed());
    QCOMPARE(a->deviceValue(), QVariant(1.0));
    QCOMPARE(marks.count(), 1);
    // The device reports another value that still differs: the mark stays, the device's value moves.
    m_set->updateParamDouble(QStringLiteral("a"), 3.0);
    m_set->updateDone();
    QVERIFY(!a->changed());
    QCOMPARE(a->deviceValue(), QVariant(3.0));
    // An object made after the tracker gets its state at once.
    m_set->updateParamDouble(QStringLiteral("b"), 9.0);
    ConfigParamObject *b = m_set->paramObject(QStringLiteral("b"));
    QVERIFY(b->changed());
    m_tracker->revert(QStringLiteral("b"));
    QVERIFY(!b->changed());
}

QTEST_GUILESS_MAIN(TestParamTracker)
#include "tst_paramtracker.moc"
