/*
 * Exercises the configuration side of a simulated motor controller: reading, writing, storing,
 * resetting and clamping its motor and application settings, temporary limits, a custom
 * configuration and device QML. Each test runs on a new bus loaded with the default scenario in
 * init(), sends raw requests with ask() and reads replies into ConfigParams built from definition
 * files, the serializer the application itself uses. withCode builds write requests, readInto
 * parses replies after their leading bytes, and chunkedRead repeats the handshake's piecewise read
 * until the announced length is collected.
 */
#include <QSignalSpy>
#include <QtTest>

#include "config/configparams.h"
#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Definitions the default scenario's controller uses; a blob serialized from other definitions
// carries another signature.
const QString kMcconf = QStringLiteral(":/res/config/6.06/parameters_mcconf.xml");
const QString kAppconf = QStringLiteral(":/res/config/6.06/parameters_appconf.xml");

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Sends one request and returns the reply that came back at once (empty when none did).
QByteArray ask(SimBus &bus, const QByteArray &request)
{
    QByteArray reply;
    // Connected only while processPacket runs, so only replies emitted synchronously are caught;
    // if several come, the last one is kept.
    auto c = QObject::connect(&bus, &SimBus::replyReady, [&reply](int, const QByteArray &p, bool) { reply = p; });
    bus.processPacket(request);
    QObject::disconnect(c);
    return reply;
}

// Code byte followed by the serialized configuration, the form of a write request.
QByteArray withCode(quint8 code, const ConfigParams &conf)
{
    VByteArray vb;
    vb.appendUint8(code);
    conf.serialize(vb);
    return std::move(vb);
}

// Reads a configuration reply (code first) into `conf` the way the command set does.
bool readInto(ConfigParams &conf, const QByteArray &reply, int skip = 1)
{
    // A reply holding only its leading bytes carries no configuration, so it fails before
    // deserializing.
    if (reply.size() <= skip) {
        return false;
    }
    // skip is 1 for the code alone and 2 where a configuration index follows it, as in custom
    // configuration replies.
    VByteArray vb(reply.mid(skip));
    return conf.deSerialize(vb);
}

// The chunked read the handshake runs: 10 bytes first to learn the total, then pieces of 400.
QByteArray chunkedRead(SimBus &bus, quint8 code, int confInd)
{
    QByteArray collected;
    int total = -1;
    do {
        // The first pass asks 10 bytes at offset 0; once a reply announces a total of, say, 1000,
        // requests take min(990, 400) = 400 at offset 10, then 400 at 410, then the last 190 at
        // 810.
        const int len = total < 0 ? 10 : qMin(total - collected.size(), 400);
        VByteArray req;
        req.appendUint8(code);
        // A negative confInd sends no index byte, as for the device QML.
        if (confInd >= 0) {
            req.appendInt8(qint8(confInd));
        }
        req.appendInt32(len);
        req.appendInt32(total < 0 ? 0 : collected.size());
        VByteArray reply(ask(bus, req));
        // A missing reply or one for another code or index ends the read with an empty result.
        if (reply.isEmpty() || reply.popUint8() != code) {
            return QByteArray();
        }
        if (confInd >= 0 && reply.popInt8() != confInd) {
            return QByteArray();
        }
        // With a total of 0 the loop ends after this pass and the result is empty.
        total = reply.popInt32();
        const int offset = reply.popInt32();
        // A piece at an unexpected offset is dropped and the same offset is asked again on the
        // next pass.
        if (offset == collected.size()) {
            collected.append(reply);
        }
    } while (collected.size() < total);
    return collected;
}
} // namespace

class TstSimConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void motorConfigRoundTrip();
    void applicationConfigAndDefaults();
    void writeOutsideLimitsIsClamped();
    void refusedAndForeignWrites();
    void temporaryLimitsAndBatteryCut();
    void customConfiguration();
    void deviceQml();
    void startValuesFromScenario();

private:
    // Owned by the test object and replaced before each test, so every test starts from the
    // default scenario's stored values.
    SimBus *m_bus = nullptr;
    SimMotorController *m_mc = nullptr;
};

void TstSimConfig::init()
{
    // Deleting the previous bus drops whatever an earlier test wrote or loaded.
    delete m_bus;
    m_bus = new SimBus(this);
    QVERIFY(SimScenario::load(SimScenario::defaultScenarioJson(), m_bus));
    m_mc = static_cast<SimMotorController *>(m_bus->localDevice());
    // The reads below depend on the controller having a loaded motor configuration from the
    // scenario.
    QVERIFY(m_mc->mcConfig()->isLoaded());
}

void TstSimConfig::motorConfigRoundTrip()
{
    ConfigParams app;
    QVERIFY(app.loadParamDefinitionsFile(kMcconf));
    QVERIFY(readInto(app, ask(*m_bus, hex("0e"))));
    // The demo scooter's controllers allow 30 A each.
    QCOMPARE(app.getParamDouble("l_current_max"), 30.0);

    app.updateParamDouble("l_current_max", 75.5);
    // The write is acknowledged with the single byte 0d.
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_MCCONF, app)), hex("0d"));
    ConfigParams back;
    QVERIFY(back.loadParamDefinitionsFile(kMcconf));
    const QByteArray reply = ask(*m_bus, hex("0e"));
    QVERIFY(readInto(back, reply));
    QCOMPARE(back.getParamDouble("l_current_max"), 75.5);
    QVERIFY(back.getDifferingParams(app).isEmpty());
    // The blob the device sends is byte for byte the one the application would write.
    QCOMPARE(reply.mid(1), withCode(COMM_SET_MCCONF, app).mid(1));

    // A reboot forgets what was written.
    ask(*m_bus, hex("1d"));
    QVERIFY(readInto(back, ask(*m_bus, hex("0e"))));
    QCOMPARE(back.getParamDouble("l_current_max"), 30.0);

    // Entry 0 is the first 0e read, so entry 1 is this write; its signature is logged as hex text.
    const SimRequest set = m_bus->requests().at(1);
    QCOMPARE(set.code, int(COMM_SET_MCCONF));
    QCOMPARE(set.fields.value("stored").toBool(), true);
    QCOMPARE(set.fields.value("signature").toString(), QString::number(app.getSignature(), 16));
}

void TstSimConfig::applicationConfigAndDefaults()
{
    ConfigParams app;
    QVERIFY(app.loadParamDefinitionsFile(kAppconf));
    QVERIFY(readInto(app, ask(*m_bus, hex("11"))));
    const int timeout = app.getParamInt("timeout_msec");
    app.updateParamInt("timeout_msec", timeout + 250);
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_APPCONF, app)), hex("10"));
    // The not-stored write answers 95; it carries the same value, so the read below sees timeout +
    // 250 either way.
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_APPCONF_NO_STORE, app)), hex("95"));

    ConfigParams back;
    QVERIFY(back.loadParamDefinitionsFile(kAppconf));
    QVERIFY(readInto(back, ask(*m_bus, hex("11"))));
    QCOMPARE(back.getParamInt("timeout_msec"), timeout + 250);
    // 12 returns the value read before the writes, not the one just written.
    QVERIFY(readInto(back, ask(*m_bus, hex("12"))));
    QCOMPARE(back.getParamInt("timeout_msec"), timeout);
}

void TstSimConfig::writeOutsideLimitsIsClamped()
{
    // Clamping happens only with this switch on.
    m_mc->setClampToLimits(true);
    ConfigParams app;
    QVERIFY(app.loadParamDefinitionsFile(kMcconf));
    QVERIFY(readInto(app, ask(*m_bus, hex("0e"))));
    const double max = app.getParamMaxDouble("l_current_max");
    app.updateParamDouble("l_current_max", max + 100.0);
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_MCCONF, app)), hex("0d"));
    ConfigParams back;
    QVERIFY(back.loadParamDefinitionsFile(kMcconf));
    QVERIFY(readInto(back, ask(*m_bus, hex("0e"))));
    QCOMPARE(back.getParamDouble("l_current_max"), max);
    // The stored value is cut to the maximum, so it is the only parameter that differs from what
    // was sent.
    QCOMPARE(back.getDifferingParams(app), QStringList{"l_current_max"});
}

void TstSimConfig::refusedAndForeignWrites()
{
    ConfigParams app;
    QVERIFY(app.loadParamDefinitionsFile(kMcconf));
    QVERIFY(readInto(app, ask(*m_bus, hex("0e"))));
    app.updateParamDouble("l_current_max", 42.0);

    SimFaults refuse;
    refuse.refuseWrites = true;
    m_mc->setFaults(refuse);
    // With writes refused, no acknowledgement is sent.
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_MCCONF, app)), QByteArray());
    m_mc->setFaults(SimFaults());

    // A blob of other definitions has another signature: not stored, not acknowledged.
    ConfigParams old;
    QVERIFY(old.loadParamDefinitionsFile(QStringLiteral(":/res/config/5.03/parameters_mcconf.xml")));
    QCOMPARE(ask(*m_bus, withCode(COMM_SET_MCCONF, old)), QByteArray());
    // The foreign blob is still logged, with stored false.
    QCOMPARE(m_bus->requests().last().fields.value("stored").toBool(), false);

    ConfigParams back;
    QVERIFY(back.loadParamDefinitionsFile(kMcconf));
    QVERIFY(readInto(back, ask(*m_bus, hex("0e"))));
    // Neither the refused write of 42 A nor the foreign blob changed the stored 30 A.
    QCOMPARE(back.getParamDouble("l_current_max"), 30.0);
}

void TstSimConfig::temporaryLimitsAndBatteryCut()
{
    // setMcconfTemp(store, no forward, ack, no divide) with half the current.
    VByteArray temp;
    temp.appendUint8(COMM_SET_MCCONF_TEMP);
    // Four flag bytes precede eight 32-bit floats; the last, 1500, is logged as watt_max.
    temp.append(hex("01 00 01 00"));
    for (double v : {0.5, 0.5, -50000.0, 50000.0, -0.95, 0.95, -1500.0, 1500.0}) {
        temp.appendFloat32Auto(v);
    }
    QCOMPARE(ask(*m_bus, temp), hex("30"));
    const SimRequest req = m_bus->requests().last();
    QCOMPARE(req.fields.value("ack").toBool(), true);
    QCOMPARE(req.fields.value("divide_by_controllers").toBool(), false);
    QCOMPARE(req.fields.value("watt_max").toDouble(), 1500.0);

    // The limit is now half of 30 A: 100 A asked gives 15 A.
    ask(*m_bus, hex("06 000186a0"));
    m_bus->advance(0.5);
    QVERIFY(qAbs(m_mc->motorCurrent() - 15.0) < 0.5);

    // Battery cut-off far above the battery voltage: no drive current at all.
    QCOMPARE(ask(*m_bus, hex("56 0000ea60 0000c350 00 00")), hex("56"));
    ask(*m_bus, hex("06 000186a0"));
    m_bus->advance(0.5);
    QVERIFY(qAbs(m_mc->motorCurrent()) < 0.5);
}

void TstSimConfig::customConfiguration()
{
    const QByteArray compressed = chunkedRead(*m_bus, COMM_CUSTOM_CONFIG_GET_CHUNK, 0);
    QVERIFY(compressed.size() > 400); // more than one piece
    ConfigParams custom;
    QVERIFY(custom.loadParamDefinitionsCompressed(compressed));
    QCOMPARE(custom.getLongName("hw_name"), QStringLiteral("Demo Lights"));

    // 5d with index 0 reads custom configuration 0; the reply repeats the index, so two bytes are
    // skipped.
    QVERIFY(readInto(custom, ask(*m_bus, hex("5d 00")), 2));
    QCOMPARE(custom.getParamInt("led_count"), 60);
    custom.updateParamInt("led_count", 144);
    VByteArray set;
    set.appendUint8(COMM_CUSTOM_CONFIG_SET);
    set.appendInt8(0);
    custom.serialize(set);
    // 5f with the index acknowledges the write.
    QCOMPARE(ask(*m_bus, set), hex("5f 00"));

    ConfigParams back;
    QVERIFY(back.loadParamDefinitionsCompressed(compressed));
    QVERIFY(readInto(back, ask(*m_bus, hex("5d 00")), 2));
    QCOMPARE(back.getParamInt("led_count"), 144);
    // 5e returns the defaults, still 60 LEDs.
    QVERIFY(readInto(back, ask(*m_bus, hex("5e 00")), 2));
    QCOMPARE(back.getParamInt("led_count"), 60);

    // Index 1 does not exist: no answer.
    QCOMPARE(ask(*m_bus, hex("5d 01")), QByteArray());
}

void TstSimConfig::deviceQml()
{
    // The QML read carries no index byte.
    const QByteArray compressed = chunkedRead(*m_bus, COMM_QMLUI_HW_GET, -1);
    QVERIFY(!compressed.isEmpty());
    QCOMPARE(qUncompress(compressed), SimScenario::builtinText("demo_hw.qml"));
    // No application page in the default scenario: total length 0.
    QCOMPARE(ask(*m_bus, hex("76 0000000a 00000000")), hex("76 00000000 00000000"));
}

void TstSimConfig::startValuesFromScenario()
{
    const QByteArray json = R"({"devices":[{"type":"motor","can_id":3,"firmware":{"version":"5.03"},
        "mcconf":{"l_current_max":33.5,"motor_type":"DC"},"appconf":{"controller_id":3}}]})";
    // Loading onto the existing bus replaces its devices, so the local device is now the id 3
    // controller.
    QVERIFY(SimScenario::load(json, m_bus));
    auto *mc = static_cast<SimMotorController *>(m_bus->localDevice());
    QCOMPARE(mc->definitionsVersion(), QStringLiteral("5.03"));
    ConfigParams app;
    QVERIFY(app.loadParamDefinitionsFile(QStringLiteral(":/res/config/5.03/parameters_mcconf.xml")));
    QVERIFY(readInto(app, ask(*m_bus, hex("0e"))));
    QCOMPARE(app.getParamDouble("l_current_max"), 33.5);
    // motor_type DC reads back as enum index 1.
    QCOMPARE(app.getParamEnum("motor_type"), 1);
    // 0f returns the defaults, which do not carry the scenario's 33.5 A override.
    QVERIFY(readInto(app, ask(*m_bus, hex("0f"))));
    QCOMPARE(app.getParamDouble("l_current_max"), mc->mcConfig()->defaults()->getParamDouble("l_current_max"));
}

QTEST_MAIN(TstSimConfig)
#include "tst_simconfig.moc"
