// Configuration messages against the built-in parameter definitions: writes, reads into the sets,
// the read-back check of a motor configuration write and decoding failures.
#include <QSignalSpy>
#include <QtTest>

#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/vbytearray.h"

namespace {
// Parameter definitions in the resources; each test's motor and application sets are loaded from
// them.
const char *const kMcDefinitions = "://res/config/6.06/parameters_mcconf.xml";
const char *const kAppDefinitions = "://res/config/6.06/parameters_appconf.xml";

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Frames a message as it travels in either direction: one code byte, then the set's serialized
// form.
QByteArray blobOf(quint8 code, const ConfigParams &set)
{
    VByteArray vb;
    vb.appendUint8(code);
    set.serialize(vb);
    return vb;
}

// One change the simulated controller makes to the configuration it stores.
struct Change
{
    QString name;
    double value;
};
}
// Lets QList<Change> be a data column; initTestCase registers it at run time as well.
Q_DECLARE_METATYPE(QList<Change>)

class TestConfigMessages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesCarryTheBlob();
    void writesNeedASet();
    void checkedWriteSendsReadBack();
    void writeCheck_data();
    void writeCheck();
    void writeCheckCancelled();
    void readsFillTheSets();
    void undecodableReplies();
    void repliesWithoutSets();
    void setRequestsReachTheController();

private:
    ConfigParams *m_mc = nullptr;
    ConfigParams *m_app = nullptr;
    Commands *m_commands = nullptr;
    QList<QByteArray> m_sent;
};

void TestConfigMessages::initTestCase() { qRegisterMetaType<QList<Change>>(); }

// Runs before each test function and each data row: fresh sets and a fresh Commands, so updates
// from one row never reach the next. Commands is given pointers only, so the sets must outlive it.
void TestConfigMessages::init()
{
    m_mc = new ConfigParams;
    m_app = new ConfigParams;
    QVERIFY(m_mc->loadParamDefinitionsFile(kMcDefinitions));
    QVERIFY(m_app->loadParamDefinitionsFile(kAppDefinitions));
    m_commands = new Commands;
    m_commands->setMcConfig(m_mc);
    m_commands->setAppConfig(m_app);
    m_sent.clear();
    connect(m_commands, &Commands::dataToSend, this, [this](QByteArray &d) { m_sent.append(d); });
}

void TestConfigMessages::cleanup()
{
    // Commands is deleted first, before the sets it points to.
    delete m_commands;
    delete m_mc;
    delete m_app;
}

void TestConfigMessages::writesCarryTheBlob()
{
    // setMcconf(false) sends only the write; the codes checked below are 13 for the motor write,
    // and 16 and 149 for the two application writes.
    m_commands->setMcconf(false);
    m_commands->setAppConf();
    m_commands->setAppConfNoStore();
    m_commands->customConfigSet(1, m_app);
    VByteArray custom;
    // The custom write is code 95, then the index as a signed byte, then the set.
    custom.appendUint8(95);
    custom.appendInt8(1);
    m_app->serialize(custom);

    QCOMPARE(m_sent.size(), 4);
    QCOMPARE(m_sent[0], blobOf(13, *m_mc));
    QCOMPARE(m_sent[1], blobOf(16, *m_app));
    QCOMPARE(m_sent[2], blobOf(149, *m_app));
    QCOMPARE(m_sent[3], QByteArray(custom));
    // Signature first, then values: a blob is far longer than its four signature bytes.
    QVERIFY(m_sent[0].size() > 100);
}

void TestConfigMessages::writesNeedASet()
{
    // This Commands has no sets, so every write is dropped and no signal is emitted.
    Commands c;
    QList<QByteArray> sent;
    connect(&c, &Commands::dataToSend, [&](QByteArray &d) { sent.append(d); });
    QSignalSpy writeSent(&c, &Commands::mcConfigWriteSent);
    c.setMcconf(true);
    c.setAppConf();
    c.setAppConfNoStore();
    c.customConfigSet(0, nullptr);
    QVERIFY(sent.isEmpty());
    QCOMPARE(writeSent.count(), 0);
}

void TestConfigMessages::checkedWriteSendsReadBack()
{
    QStringList events;
    connect(m_commands, &Commands::dataToSend, this,
            [&](QByteArray &d) { events << QString("sent %1").arg(quint8(d.at(0))); });
    connect(m_commands, &Commands::mcConfigWriteSent, this,
            [&](bool check) { events << QString("writeSent %1").arg(check); });
    // An outstanding read does not hold back the read-back.
    m_commands->getMcconf();
    events.clear();
    m_commands->setMcconf();
    // A checked write sends the blob (13), then the read-back request (14), then emits
    // mcConfigWriteSent with true.
    QCOMPARE(events, (QStringList{"sent 13", "sent 14", "writeSent 1"}));
    QCOMPARE(m_sent.last(), hex("0e"));
}

void TestConfigMessages::writeCheck_data()
{
    QTest::addColumn<int>("calMode");
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<QStringList>("notSet");

    // Changed parameters are reported, except measured offsets: rows with calMode 0 or 1 ignore
    // changed offsets, while 2 and 7, which both have the 2 bit set, report them. A changed limit
    // is reported in both cases.
    QTest::newRow("all kept") << 1 << QList<Change>{} << QStringList{};
    QTest::newRow("limit truncated") << 1 << QList<Change>{{"l_current_max", 40.0}} << QStringList{"l_current_max"};
    QTest::newRow("measured offsets ignored")
        << 0 << QList<Change>{{"foc_offsets_current__0", 2100}, {"foc_offsets_voltage_undriven__2", 0.5}}
        << QStringList{};
    QTest::newRow("measured offsets ignored, limit reported")
        << 1 << QList<Change>{{"foc_offsets_voltage__1", 0.25}, {"l_current_max", 40.0}}
        << QStringList{"l_current_max"};
    QTest::newRow("written offsets reported")
        << 2 << QList<Change>{{"foc_offsets_current__0", 2100}} << QStringList{"foc_offsets_current__0"};
    QTest::newRow("written offsets reported, other bits set")
        << 7 << QList<Change>{{"foc_offsets_voltage__2", 0.5}} << QStringList{"foc_offsets_voltage__2"};
}

void TestConfigMessages::writeCheck()
{
    QFETCH(int, calMode);
    QFETCH(QList<Change>, changes);
    QFETCH(QStringList, notSet);

    // The calibration mode travels in the written blob, so the check sees the mode that was
    // written.
    m_mc->updateParamInt("foc_offsets_cal_mode", calMode);
    QCOMPARE(m_mc->getParamInt("foc_offsets_cal_mode"), calMode);
    QSignalSpy result(m_commands, &Commands::mcConfigCheckResult);
    m_commands->setMcconf(true);

    // The controller stores the configuration with its own corrections and sends it back.
    ConfigParams stored;
    // The stored copy starts as the written set, so only the listed changes differ.
    stored = *m_mc;
    for (const Change &change : changes) {
        QVERIFY2(stored.hasParam(change.name), qPrintable(change.name));
        stored.updateParamDouble(change.name, change.value);
    }
    m_commands->processPacket(blobOf(14, stored));

    QCOMPARE(result.count(), 1);
    QCOMPARE(result.at(0).at(0).toStringList(), notSet);
    // The read-back is loaded into m_mc even when the check reports differences.
    for (const Change &change : changes) {
        QCOMPARE(m_mc->getParamDouble(change.name), change.value);
    }
    // Only the first read-back is checked.
    m_commands->processPacket(blobOf(14, stored));
    QCOMPARE(result.count(), 1);
}

void TestConfigMessages::writeCheckCancelled()
{
    QSignalSpy result(m_commands, &Commands::mcConfigCheckResult);
    const QByteArray reply = blobOf(14, *m_mc);

    // A plain read in between cancels the check.
    m_commands->setMcconf(true);
    m_commands->getMcconf();
    QCOMPARE(m_sent.last(), hex("0e"));
    m_commands->processPacket(reply);
    QCOMPARE(result.count(), 0);

    // So does the read counter running out.
    m_commands->getMcconf();
    // Here the counter is armed by the plain read and never freed; kPollTimeoutTicks ticks run it
    // out before the reply arrives.
    m_commands->setMcconf(true);
    for (int i = 0; i < Commands::kPollTimeoutTicks; ++i) {
        QMetaObject::invokeMethod(m_commands, "timerSlot", Qt::DirectConnection);
    }
    m_commands->processPacket(reply);
    QCOMPARE(result.count(), 0);

    // An unchecked write asks for no read-back and reports nothing.
    m_sent.clear();
    m_commands->setMcconf(false);
    // Only the write goes out, with no 14 after it.
    QCOMPARE(m_sent.size(), 1);
    m_commands->processPacket(reply);
    QCOMPARE(result.count(), 0);
}

void TestConfigMessages::readsFillTheSets()
{
    ConfigParams device;
    device = *m_mc;
    device.updateParamDouble("l_current_max", 75.0);
    ConfigParams deviceApp;
    deviceApp = *m_app;
    const QString appParam = "app_to_use";
    QVERIFY(deviceApp.hasParam(appParam));
    deviceApp.updateParamEnum(appParam, 3);

    QSignalSpy mcUpdated(m_mc, &ConfigParams::updated);
    QSignalSpy appUpdated(m_app, &ConfigParams::updated);
    QSignalSpy failed(m_commands, &Commands::deserializeConfigFailed);

    m_commands->getMcconf();
    // A 15 reply to a plain read is still loaded into m_mc and emits updated once.
    m_commands->processPacket(blobOf(15, device));
    QCOMPARE(m_mc->getParamDouble("l_current_max"), 75.0);
    QCOMPARE(mcUpdated.count(), 1);
    // The reply freed the read counter at once.
    m_sent.clear();
    m_commands->getMcconf();
    QCOMPARE(m_sent, QList<QByteArray>{hex("0e")});

    m_commands->getAppConf();
    m_commands->processPacket(blobOf(17, deviceApp));
    QCOMPARE(m_app->getParamEnum(appParam), 3);
    QCOMPARE(appUpdated.count(), 1);
    m_sent.clear();
    // The 17 reply freed the application read counter, so the default read, 12, goes out at once.
    m_commands->getAppConfDefault();
    QCOMPARE(m_sent, QList<QByteArray>{hex("12")});
    QCOMPARE(failed.count(), 0);
}

void TestConfigMessages::undecodableReplies()
{
    QSignalSpy mcUpdated(m_mc, &ConfigParams::updated);
    QSignalSpy appUpdated(m_app, &ConfigParams::updated);
    QSignalSpy failed(m_commands, &Commands::deserializeConfigFailed);
    QSignalSpy result(m_commands, &Commands::mcConfigCheckResult);
    const double before = m_mc->getParamDouble("l_current_max");

    m_commands->setMcconf(true);
    // An application blob where the motor configuration is expected: the signature does not match.
    m_commands->processPacket(blobOf(14, *m_app));
    m_commands->processPacket(hex("12 01"));
    m_commands->processPacket(hex("0f"));

    // The two flags tell which set failed: true, false for the motor replies 14 and 0f, and false,
    // true for the application reply 12. A failed read-back gives no check result and changes no
    // value.
    QCOMPARE(failed.count(), 3);
    QCOMPARE(failed.at(0), (QList<QVariant>{true, false}));
    QCOMPARE(failed.at(1), (QList<QVariant>{false, true}));
    QCOMPARE(failed.at(2), (QList<QVariant>{true, false}));
    QCOMPARE(mcUpdated.count(), 0);
    QCOMPARE(appUpdated.count(), 0);
    QCOMPARE(result.count(), 0);
    QCOMPARE(m_mc->getParamDouble("l_current_max"), before);
}

void TestConfigMessages::repliesWithoutSets()
{
    Commands c;
    QList<QByteArray> sent;
    connect(&c, &Commands::dataToSend, [&](QByteArray &d) { sent.append(d); });
    QSignalSpy failed(&c, &Commands::deserializeConfigFailed);
    c.getMcconf();
    c.getAppConf();
    c.processPacket(blobOf(14, *m_mc));
    c.processPacket(blobOf(18, *m_app));
    // Without sets the replies are not decoded, so no failure is reported.
    QCOMPARE(failed.count(), 0);
    // The replies still free the read counters.
    c.getMcconfDefault();
    c.getAppConf();
    // Trace: 0e and 11 go out; after the replies, 0f and 11 go out as well because both counters
    // were freed.
    QCOMPARE(sent, (QList<QByteArray>{hex("0e"), hex("11"), hex("0f"), hex("11")}));
}

void TestConfigMessages::setRequestsReachTheController()
{
    // requestUpdate and requestUpdateDefault on a set make Commands send the matching read: 0e for
    // the motor set, 12 for the application defaults. The replies free both counters, so the
    // second pair, 0f and 11, goes out too.
    m_mc->requestUpdate();
    m_app->requestUpdateDefault();
    m_commands->processPacket(blobOf(14, *m_mc));
    m_commands->processPacket(blobOf(18, *m_app));
    m_mc->requestUpdateDefault();
    m_app->requestUpdate();
    QCOMPARE(m_sent, (QList<QByteArray>{hex("0e"), hex("12"), hex("0f"), hex("11")}));
}

QTEST_GUILESS_MAIN(TestConfigMessages)
#include "tst_configmessages.moc"
