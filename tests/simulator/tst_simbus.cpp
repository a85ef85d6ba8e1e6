/*
 * Drives the simulated bus with raw request packets and checks what comes back, the way the
 * application would see it. Each test builds a fresh SimBus and feeds bytes through processPacket.
 * A Replies recorder collects the replyReady emissions, and where decoding matters the last reply
 * goes to a Commands instance whose signals are then read. Beyond replies, the tests inspect the
 * bus's request log, device state changed by requests (firmware buffers, balancing, motor speed),
 * link and device fault settings, and scenario loading from JSON. Replies that depend on time
 * arrive only once the event loop runs, so those tests wait with QTRY macros.
 */
#include <QSignalSpy>
#include <QtTest>

#include "protocol/commands.h"
#include "simulator/simbms.h"
#include "simulator/simbus.h"
#include "simulator/simioboard.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simpowerswitch.h"
#include "simulator/simscenario.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Replies of one bus, in the order they left.
struct Replies
{
    // Records every replyReady emission; the three lists grow together, so index i in each
    // describes the same reply.
    explicit Replies(SimBus *bus)
    {
        QObject::connect(bus, &SimBus::replyReady, [this](int link, const QByteArray &p, bool corrupt) {
            links.append(link);
            payloads.append(p);
            corrupted.append(corrupt);
        });
    }
    // Empty when nothing arrived, so a comparison against an expected reply fails instead of
    // reading from an empty list.
    QByteArray last() const { return payloads.isEmpty() ? QByteArray() : payloads.last(); }
    QList<int> links;
    QList<QByteArray> payloads;
    QList<bool> corrupted;
};

// Spaces only group bytes for reading; they are stripped before decoding, so "00 06" and "0006"
// give the same two bytes.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// A bus with a motor controller (id 1, directly connected), a second one (id 5), a BMS (id 10),
// an IO board (id 20) and a power switch (id 30). Detection answers at once.
void buildBus(SimBus &bus)
{
    // Added first, this controller is the one tests reach through localDevice(). Even with the
    // zero time scale, its detection reply is not emitted inside processPacket, as
    // detectionRepliesLater checks.
    auto *mc = new SimMotorController(1);
    mc->setDetectTimeScale(0.0);
    bus.addDevice(mc);
    bus.addDevice(new SimMotorController(5));
    // Built with 12 cells, the count bmsValuesAndCanStatus expects in the decoded values.
    bus.addDevice(new SimBms(10, 12));
    bus.addDevice(new SimIoBoard(20));
    bus.addDevice(new SimPowerSwitch(30));
}
} // namespace

class TstSimBus : public QObject
{
    Q_OBJECT

private slots:
    void fwVersionReply_data();
    void fwVersionReply();
    void fwVersionDecodedByCommands();
    void forwardingReachesCanDevice();
    void forwardingToAbsentIdIsLost();
    void pingCanListsOtherDevices();
    void allCanAndHardwareAddressedForms();
    void requestLogDecodesFields();
    void motorSpinsUpAndBatterySags();
    void selectiveValuesCarryOnlyMaskedFields();
    void bmsValuesAndCanStatus();
    void addressedIoBoardAndPowerSwitch();
    void terminalPrintsOutput();
    void detectionRepliesLater();
    void faults();
    void disconnectAfterPackets();
    void defaultScenario();
};

void TstSimBus::fwVersionReply_data()
{
    // Each row sets how many reply rows the firmware info writes and the bytes that must result;
    // every row extends the previous one, so neighbouring rows show what the added rows
    // contribute.
    QTest::addColumn<int>("rows");
    QTest::addColumn<QByteArray>("expected");
    const char *uuid = "000102030405060708090a0b";
    QTest::newRow("code only") << 0 << hex("00");
    QTest::newRow("version") << 3 << hex("00 06 06 3630 00");
    QTest::newRow("uuid") << 4 << hex("00 06 06 3630 00") + hex(uuid);
    QTest::newRow("paired") << 5 << hex("00 06 06 3630 00") + hex(uuid) + hex("00");
    // Going from 5 to 9 rows appends four single bytes; 10 adds two more and 11 one; 13 adds the
    // name set in fwName with its terminating zero, then hwConfCrc 0x01020304 as four bytes, high
    // byte first.
    QTest::newRow("capability") << 9 << hex("00 06 06 3630 00") + hex(uuid) + hex("00 00 00 01 01");
    QTest::newRow("qml") << 10 << hex("00 06 06 3630 00") + hex(uuid) + hex("00 00 00 01 01 01 00");
    QTest::newRow("wireless") << 11 << hex("00 06 06 3630 00") + hex(uuid) + hex("00 00 00 01 01 01 00 03");
    QTest::newRow("all") << 13
                         << hex("00 06 06 3630 00") + hex(uuid) + hex("00 00 00 01 01 01 00 03 64656d6f00 01020304");
}

void TstSimBus::fwVersionReply()
{
    QFETCH(int, rows);
    QFETCH(QByteArray, expected);
    // These values match the ones the expected bytes are built from; only replyRows changes
    // between rows.
    SimFirmwareInfo fw;
    fw.uuid = hex("000102030405060708090a0b");
    fw.customConfigNum = 1;
    fw.qmlHw = 1;
    fw.fwName = QStringLiteral("demo");
    fw.hwConfCrc = 0x01020304;
    fw.replyRows = rows;
    // Compared as spaced hex so a failure prints readable byte lists.
    QCOMPARE(fw.reply().toHex(' '), expected.toHex(' '));
}

void TstSimBus::fwVersionDecodedByCommands()
{
    SimBus bus;
    buildBus(bus);
    // The firmware info is edited in place through a reference, so the next 00 request already
    // answers with the changed fields.
    SimDevice *local = bus.localDevice();
    local->firmware().fwName = QStringLiteral("demo");
    local->firmware().hwConfCrc = 77;
    local->firmware().isTestFw = 2;
    Replies replies(&bus);
    Commands commands;
    QSignalSpy spy(&commands, &Commands::fwVersionReceived);

    bus.processPacket(hex("00"));
    // The bus answers synchronously, so the reply is already recorded when Commands decodes it.
    commands.processPacket(replies.last());
    QCOMPARE(spy.count(), 1);
    FW_RX_PARAMS p = spy.takeFirst().at(0).value<FW_RX_PARAMS>();
    QCOMPARE(p.major, 6);
    QCOMPARE(p.minor, 6);
    QCOMPARE(p.hw, QStringLiteral("60"));
    QCOMPARE(p.uuid, local->firmware().uuid);
    QCOMPARE(p.isTestFw, 2);
    QCOMPARE(p.fwName, QStringLiteral("demo"));
    QCOMPARE(p.hwConfCrc, 77u);

    // An old firmware that stops after the hardware type: the rest keep their defaults.
    local->firmware().replyRows = SimFirmwareInfo::RowHwType;
    bus.processPacket(hex("00"));
    commands.processPacket(replies.last());
    p = spy.takeFirst().at(0).value<FW_RX_PARAMS>();
    QCOMPARE(p.isTestFw, 2);
    QCOMPARE(p.customConfigNum, 0);
    QCOMPARE(p.fwName, QString());
    QCOMPARE(p.hwConfCrc, 0u);

    // Only the code: major and minor stay -1.
    local->firmware().replyRows = SimFirmwareInfo::RowNone;
    bus.processPacket(hex("00"));
    commands.processPacket(replies.last());
    p = spy.takeFirst().at(0).value<FW_RX_PARAMS>();
    QCOMPARE(p.major, -1);
    QCOMPARE(p.minor, -1);
}

void TstSimBus::forwardingReachesCanDevice()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    // 22 wraps a request for another device: the next byte is its CAN id (5) and the rest, 00, is
    // the request that device answers.
    bus.processPacket(hex("22 05 00"));
    QCOMPARE(replies.payloads.size(), 1);
    // The reply comes back unwrapped, with the firmware of the CAN device.
    QCOMPARE(replies.last(), bus.device(5)->firmware().reply());
    // Guards against the local device answering in place of device 5, since their firmware replies
    // differ.
    QVERIFY(replies.last() != bus.localDevice()->firmware().reply());

    // getValues() forwarded to id 5 leaves as 22 05 04; the values name controller 5.
    bus.processPacket(hex("22 05 04"));
    Commands commands;
    QSignalSpy spy(&commands, &Commands::valuesReceived);
    QCOMPARE(quint8(replies.last().at(0)), quint8(COMM_GET_VALUES));
    commands.processPacket(replies.last());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<MC_VALUES>().zelk_id, 5);

    // The log keeps the wrapped packet as received, while code and name describe the inner
    // request.
    const SimRequest req = bus.requests().last();
    QCOMPARE(req.canId, 5);
    QVERIFY(req.forwarded);
    QCOMPARE(req.code, int(COMM_GET_VALUES));
    QCOMPARE(req.name, QStringLiteral("COMM_GET_VALUES"));
    QCOMPARE(req.payload, hex("22 05 04"));
}

void TstSimBus::forwardingToAbsentIdIsLost()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    // Id 0x63 (99) has no device, and a bare 22 carries no id at all; neither is answered, yet
    // both are logged.
    bus.processPacket(hex("22 63 00"));
    bus.processPacket(hex("22"));
    QVERIFY(replies.payloads.isEmpty());
    QCOMPARE(bus.requests().size(), 2);
    QCOMPARE(bus.requests().at(0).canId, 0x63);
    QVERIFY(bus.requests().at(0).forwarded);
}

void TstSimBus::pingCanListsOtherDevices()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    Commands commands;
    QSignalSpy spy(&commands, &Commands::pingCanRx);
    // 3e lists every CAN id but the asking device's: 05 0a 14 1e are 5, 10, 20 and 30.
    bus.processPacket(hex("3e"));
    QCOMPARE(replies.last(), hex("3e 05 0a 14 1e"));
    commands.processPacket(replies.last());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<QVector<int>>(), (QVector<int>{5, 10, 20, 30}));
    // The second value Commands emits with the list is false for this reply.
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    // Asked through a CAN device, the list names the others, the connected device included.
    bus.processPacket(hex("22 05 3e"));
    // Now device 5 is the one asked, so 5 drops out and the local id 1 takes its place.
    QCOMPARE(replies.last(), hex("3e 01 0a 14 1e"));
}

void TstSimBus::allCanAndHardwareAddressedForms()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    // Erase on all motor controllers, then write 4 bytes at offset 2 on all of them: one answer each, plain
    // codes. Devices of other kinds (BMS, IO board, power switch) do not take a motor controller's image.
    bus.processPacket(hex("3c 00001000"));
    QCOMPARE(replies.payloads, (QList<QByteArray>{hex("02 01")}));
    // Write at offset 2: the reply echoes the offset, and the two bytes before it read back as ff
    // in each controller's buffer.
    bus.processPacket(hex("3d 00000002 a1a2a3a4"));
    QCOMPARE(replies.last(), hex("03 01 00000002"));
    for (SimDevice *d : bus.devices()) {
        const bool controller = d->kind() == SimDevice::Kind::MotorController;
        QCOMPARE(d->firmwareBuffer(), controller ? hex("ffff a1a2a3a4") : QByteArray());
    }

    // Hardware-addressed write (108) for type 1, "BMS": only the BMS takes it, the connected device answers.
    bus.processPacket(hex("6c 01 424d5300 00000000 b1b2"));
    QCOMPARE(replies.last(), hex("03 01 00000000"));
    QCOMPARE(bus.device(10)->firmwareBuffer(), hex("b1b2"));
    // Device 5 still holds the earlier all-controller write, so the addressed form reached the BMS
    // alone.
    QCOMPARE(bus.device(5)->firmwareBuffer(), hex("ffff a1a2a3a4"));
    QCOMPARE(bus.requests().last().fields.value("hw_name").toString(), QStringLiteral("BMS"));
}

void TstSimBus::requestLogDecodesFields()
{
    SimBus bus;
    buildBus(bus);
    QSignalSpy logged(&bus, &SimBus::requestLogged);
    // setCurrent(-12.3456) and setDutyCycle(0.5) as the command set sends them.
    bus.processPacket(hex("06 ffffcfc6"));
    // Duty is scaled by 100000: 0000c350 is 50000, logged as 0.5.
    bus.processPacket(hex("05 0000c350"));
    bus.processPacket(hex("32 00000101"));
    // requestLogged fires once per processed packet, matching the three entries in requests().
    QCOMPARE(logged.count(), 3);
    const QList<SimRequest> log = bus.requests();
    QCOMPARE(log.at(0).name, QStringLiteral("COMM_SET_CURRENT"));
    QCOMPARE(log.at(0).fields.value("current").toDouble(), -12.346);
    QCOMPARE(log.at(0).canId, 1);
    QVERIFY(!log.at(0).forwarded);
    QCOMPARE(log.at(1).fields.value("duty").toDouble(), 0.5);
    QCOMPARE(log.at(2).fields.value("mask").toUInt(), 0x101u);
    // The JSON form holds the code as a number and the whole packet as lowercase hex without
    // spaces.
    const QJsonObject json = log.at(0).toJson();
    QCOMPARE(json.value("code").toInt(), 6);
    QCOMPARE(json.value("payload").toString(), QStringLiteral("06ffffcfc6"));
    QCOMPARE(json.value("fields").toObject().value("current").toDouble(), -12.346);
    bus.clearRequests();
    QVERIFY(bus.requests().isEmpty());
}

void TstSimBus::motorSpinsUpAndBatterySags()
{
    SimBus bus;
    buildBus(bus);
    // localDevice() is the id 1 controller added first in buildBus, so the cast matches its type.
    auto *mc = static_cast<SimMotorController *>(bus.localDevice());
    const double restVoltage = mc->inputVoltage();
    bus.processPacket(hex("06 00002710")); // 10 A
    // advance() steps the simulation by simulated seconds; half a second at 10 A is enough to pass
    // 1000 ERPM and pull the pack voltage down.
    bus.advance(0.5);
    QVERIFY(mc->erpm() > 1000.0);
    QVERIFY(mc->inputVoltage() < restVoltage);
    QCOMPARE(mc->controlMode(), SimMotorController::ControlMode::Current);

    Replies replies(&bus);
    Commands commands;
    QSignalSpy spy(&commands, &Commands::valuesReceived);
    bus.processPacket(hex("04"));
    commands.processPacket(replies.last());
    const MC_VALUES v = spy.at(0).at(0).value<MC_VALUES>();
    QVERIFY(v.rpm > 1000.0);
    QVERIFY(v.current_motor > 5.0);
    QVERIFY(v.current_in > 0.0);
    QCOMPARE(v.zelk_id, 1);

    // Without a repeated command the motor is released after the time-out and coasts down.
    bus.advance(SimMotorController::kCommandTimeoutS + 0.1);
    QCOMPARE(mc->controlMode(), SimMotorController::ControlMode::Release);
    const double coasting = mc->erpm();
    bus.advance(1.0);
    QVERIFY(mc->erpm() < coasting);

    // Duty control settles near the commanded share of the battery voltage.
    bus.processPacket(hex("05 00004e20")); // 0.2
    for (int i = 0; i < 10; ++i) {
        // Sent before each 0.3 s step so duty control is not released by the command time-out over
        // the 3 s.
        bus.processPacket(hex("1e")); // keep alive
        bus.advance(0.3);
    }
    QVERIFY(qAbs(mc->dutyCycle() - 0.2) < 0.03);

    // Setup values add up both controllers.
    QSignalSpy setup(&commands, &Commands::valuesSetupReceived);
    bus.processPacket(hex("2f"));
    commands.processPacket(replies.last());
    // Two of the five devices are motor controllers, ids 1 and 5, and the count matches them.
    QCOMPARE(setup.at(0).at(0).value<SETUP_VALUES>().num_zelks, 2);
}

void TstSimBus::selectiveValuesCarryOnlyMaskedFields()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    // Mask 0x101 sets bits 0 and 8, so two 2-byte fields follow the echoed code and mask.
    bus.processPacket(hex("32 00000101"));
    // Code, mask, temp_mos (2) and v_in (2).
    QCOMPARE(replies.last().size(), 1 + 4 + 4);
    QCOMPARE(replies.last().left(5), hex("32 00000101"));
    // Mask 0007 has three bits set: 1 code byte, the 2-byte mask, three 4-byte values and one more
    // byte.
    bus.processPacket(hex("41 0007"));
    QCOMPARE(replies.last().size(), 1 + 2 + 3 * 4 + 1);
    // Two mask bits here give two 4-byte values after four further bytes.
    bus.processPacket(hex("80 0003"));
    QCOMPARE(replies.last().size(), 1 + 4 + 2 * 4);
    // Again two bits, but each value takes eight bytes.
    bus.processPacket(hex("96 0003"));
    QCOMPARE(replies.last().size(), 1 + 4 + 2 * 8);
}

void TstSimBus::bmsValuesAndCanStatus()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    Commands commands;
    QSignalSpy spy(&commands, &Commands::bmsValuesRx);
    // BMS values (60) sent to id 0a (10) through the forward wrapper; the reply decodes as if the
    // connected device had answered.
    bus.processPacket(hex("22 0a 60"));
    commands.processPacket(replies.last());
    QCOMPARE(spy.count(), 1);
    BMS_VALUES v = spy.at(0).at(0).value<BMS_VALUES>();
    QCOMPARE(v.v_cells.size(), 12);
    QCOMPARE(v.can_id, 10);
    QVERIFY(v.v_tot > 40.0);
    QVERIFY(v.is_balancing.contains(true)); // the high cell balances while charging is allowed

    // Status frames on the bus reach the application as message 113 and fill its map.
    auto *bms = static_cast<SimBms *>(bus.device(10));
    // Each status frame is handed to Commands as a whole packet; together they fill the entry for
    // id 10.
    for (const QByteArray &m : bms->canStatusMessages()) {
        QCOMPARE(quint8(m.at(0)), quint8(COMM_BMS_CAN_STATUS));
        commands.processPacket(m);
    }
    // All frames come from one BMS, so the map holds a single device.
    QCOMPARE(commands.bmsGetCanDevNum(), 1);
    const BMS_VALUES c = commands.bmsGetCanValues(10);
    QCOMPARE(c.v_cells.size(), 12);
    QCOMPARE(c.is_balancing, bms->balancing());
    QVERIFY(qAbs(c.v_cells.at(3) - bms->cellVoltages().at(3)) < 0.001);

    // Forced balancing off with charging disallowed: nothing balances.
    bus.processPacket(hex("22 0a 61 00"));
    // Checked on the device itself, since the test reads no reply to this request.
    QVERIFY(!bms->balancing().contains(true));
}

void TstSimBus::addressedIoBoardAndPowerSwitch()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    Commands commands;
    QSignalSpy io(&commands, &Commands::ioBoardValRx);
    QSignalSpy psw(&commands, &Commands::pswStatusRx);
    // Ids are two bytes: 0014 is board 20, 0003 the output and 01 its on state.
    bus.processPacket(hex("7c 0014 0003 01")); // digital output 3 of board 20 on
    bus.processPacket(hex("7a 0014"));
    commands.processPacket(replies.last());
    QCOMPARE(io.count(), 1);
    const IO_BOARD_VALUES v = io.at(0).at(0).value<IO_BOARD_VALUES>();
    QCOMPARE(v.id, 20);
    QCOMPARE(v.adc_1_4.size(), 4);
    // Sixty-four digital bits come back, of which only output 3 was switched on.
    QCOMPARE(v.digital.size(), 64);
    QVERIFY(v.digital.at(3));
    QVERIFY(!v.digital.at(2));

    // 001e is switch 30; the second of simulated time that follows passes before the status is
    // read and v_out checked above 45 V.
    bus.processPacket(hex("70 001e 01 00")); // switch 30 on
    bus.advance(1.0);
    bus.processPacket(hex("6f 01 001e"));
    commands.processPacket(replies.last());
    QCOMPARE(psw.count(), 1);
    QVERIFY(psw.at(0).at(0).value<PSW_STATUS>().is_out_on);
    QVERIFY(psw.at(0).at(0).value<PSW_STATUS>().v_out > 45.0);

    // An id with no such device: logged, not answered.
    const int before = replies.payloads.size();
    // 0x63 is 99, where no IO board sits: the request is logged with no_target set and no reply is
    // added.
    bus.processPacket(hex("7a 0063"));
    QCOMPARE(replies.payloads.size(), before);
    QVERIFY(bus.requests().last().fields.value("no_target").toBool());
}

void TstSimBus::terminalPrintsOutput()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    Commands commands;
    QSignalSpy spy(&commands, &Commands::printReceived);
    // The command text follows the code byte without a terminator.
    bus.processPacket(QByteArray(1, char(COMM_TERMINAL_CMD)) + "hw_status");
    // The terminal answer comes as several print packets, all emitted before processPacket
    // returns, so each is decoded in order.
    for (const QByteArray &p : replies.payloads) {
        commands.processPacket(p);
    }
    QVERIFY(spy.count() >= 3);
    // The first printed line reports the firmware version.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Firmware: 6.06"));
    QCOMPARE(bus.requests().last().fields.value("cmd").toString(), QStringLiteral("hw_status"));
}

void TstSimBus::detectionRepliesLater()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);
    bus.processPacket(hex("19")); // measure R and L
    // Nothing is sent while the measurement runs; the reply comes later from the event loop, which
    // QTRY spins for up to five seconds.
    QVERIFY(replies.payloads.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(replies.payloads.size(), 1, 5000);
    // r = 0.012 Ohm (i32/1e6), l = 12.5 uH (i32/1e3), ld-lq difference 1.2 uH.
    QCOMPARE(replies.last(), hex("19 00002ee0 000030d4 000004b0"));
}

void TstSimBus::faults()
{
    SimBus bus;
    buildBus(bus);
    Replies replies(&bus);

    SimFaults silentFw;
    // Silences only the local device's firmware reply: the plain 00 goes unanswered, the forwarded
    // one to id 5 is answered, leaving one reply.
    silentFw.ignoreFwVersion = true;
    bus.localDevice()->setFaults(silentFw);
    bus.processPacket(hex("00"));
    bus.processPacket(hex("22 05 00")); // the CAN device still answers
    QCOMPARE(replies.payloads.size(), 1);
    QCOMPARE(replies.last(), bus.device(5)->firmware().reply());
    // A default SimFaults restores normal answers for the later steps.
    bus.localDevice()->setFaults(SimFaults());

    SimFaults drop;
    drop.dropFraction = 1.0;
    // Link faults act on every reply of the link; each setLinkFaults call replaces the previous
    // set, which is why the corrupted and delayed replies below still arrive.
    bus.setLinkFaults(drop);
    bus.processPacket(hex("04"));
    QCOMPARE(replies.payloads.size(), 1);

    SimFaults corrupt;
    corrupt.corruptFraction = 1.0;
    bus.setLinkFaults(corrupt);
    // The reply is still delivered, flagged through replyReady's third argument.
    bus.processPacket(hex("04"));
    QCOMPARE(replies.corrupted.last(), true);

    SimFaults delay;
    delay.delayMs = 300;
    bus.setLinkFaults(delay);
    QElapsedTimer t;
    t.start();
    bus.processPacket(hex("04"));
    // Still 2 right after the call: the delayed reply is not emitted synchronously; the elapsed
    // check leaves 50 ms of timer slack.
    QCOMPARE(replies.payloads.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(replies.payloads.size(), 3, 5000);
    QVERIFY(t.elapsed() >= 250);
    QCOMPARE(replies.corrupted.last(), false);

    // Half of the replies dropped, repeatably for the same seed.
    SimFaults half;
    half.dropFraction = 0.5;
    bus.setLinkFaults(half);
    // Seeding fixes the sequence of drop decisions; over 200 requests the range 60 to 140 leaves
    // wide room around the expected 100.
    bus.setSeed(42);
    const int before = replies.payloads.size();
    for (int i = 0; i < 200; ++i) {
        bus.processPacket(hex("04"));
    }
    const int answered = replies.payloads.size() - before;
    QVERIFY(answered > 60 && answered < 140);
}

void TstSimBus::disconnectAfterPackets()
{
    SimBus bus;
    buildBus(bus);
    QSignalSpy spy(&bus, &SimBus::disconnectRequested);
    SimFaults f;
    // Counts packets on the link: the third one triggers disconnectRequested carrying that link's
    // id.
    f.disconnectAfter = 3;
    bus.setLinkFaults(f);
    bus.linkOpened(7);
    bus.processPacket(hex("04"), 7);
    bus.processPacket(hex("04"), 7);
    QCOMPARE(spy.count(), 0);
    bus.processPacket(hex("04"), 7);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 7);

    // Per device: the CAN device goes away after two requests to it.
    bus.setLinkFaults(SimFaults());
    SimFaults dev;
    dev.disconnectAfter = 2;
    bus.device(5)->setFaults(dev);
    bus.linkOpened(8);
    bus.processPacket(hex("22 05 04"), 8);
    // A request to the local device does not count toward device 5's limit; only the second
    // forwarded request triggers the disconnect.
    bus.processPacket(hex("04"), 8);
    QCOMPARE(spy.count(), 1);
    bus.processPacket(hex("22 05 04"), 8);
    QCOMPARE(spy.count(), 2);
}

void TstSimBus::defaultScenario()
{
    SimBus bus;
    QString error;
    // The error text is printed only if the load fails.
    QVERIFY2(SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error), qPrintable(error));
    // The built-in scenario has two motor controllers and a BMS, the local controller first.
    QCOMPARE(bus.devices().size(), 3);
    SimDevice *local = bus.localDevice();
    QCOMPARE(local->kind(), SimDevice::Kind::MotorController);
    QCOMPARE(local->firmware().major, 6);
    QCOMPARE(local->firmware().minor, 6);
    QCOMPARE(local->firmware().customConfigNum, 1);
    QCOMPARE(local->firmware().qmlHw, 1);
    QCOMPARE(bus.devices().at(1)->kind(), SimDevice::Kind::MotorController);
    QCOMPARE(bus.devices().at(2)->kind(), SimDevice::Kind::Bms);

    // An empty object is rejected with a message.
    QVERIFY(!SimScenario::load("{}", &bus, &error));
    QVERIFY(!error.isEmpty());
    // Two devices on CAN id 1 are refused with an error naming the reuse.
    QVERIFY(!SimScenario::load(R"({"devices":[{"type":"motor","can_id":1},{"type":"bms","can_id":1}]})", &bus, &error));
    QVERIFY(error.contains("used twice"));
    QCOMPARE(bus.devices().size(), 3); // a failed load leaves the bus as it was
    // A successful load replaces the devices, taking top-level faults as link faults and a
    // device's own faults for that device.
    QVERIFY(SimScenario::load(R"({"seed":3,"faults":{"delay_ms":5},
        "devices":[{"type":"io","can_id":4},{"type":"psw","can_id":6,"faults":{"refuse_writes":true}}]})",
                              &bus, &error));
    QCOMPARE(bus.linkFaults().delayMs, 5);
    QVERIFY(bus.device(6)->faults().refuseWrites);
}

QTEST_MAIN(TstSimBus)
#include "tst_simbus.moc"
