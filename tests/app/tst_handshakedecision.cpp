// The handshake's decision as a table of firmware replies and local facts, without a device or a socket:
// accepted or refused, limited mode, the notices in order, the definitions, the command list, what is
// loaded from the cache or the device, and whether a remembered CAN device is probed first.

#include "app/handshakedecision.h"

#include <QtTest>

// Checks HandshakeDecision's pure functions against tables of firmware replies and local facts.
// decide turns an FW_RX_PARAMS reply and HandshakeFacts into a HandshakePlan, and each row
// compares the plan's outcome, flags, notice titles, texts and loads with what it expects. Every
// row starts from a baseline reply (6.06, ZELK hardware) and baseline facts that list only 6.06,
// then changes one or two fields. titles and loads flatten a plan into strings so a row can state
// its expectation as one value. canProbeId and limitedCommands are also tested on their own, and
// decide is checked to embed limitedCommands' result for the reply's version.
Q_DECLARE_METATYPE(HandshakeFacts)
Q_DECLARE_METATYPE(HandshakePlan::Outcome)

namespace {

// Fixed UUID bytes shared by every reply; texts() expects them as upper-case hex pairs separated
// by spaces, and canProbe_data turns them into an unspaced upper-case string.
const QByteArray kUuid = QByteArray::fromHex("001a2b3c4d5e6f708192a3b4");

// Builds a reply with the given version and a fixed hardware string, UUID and ZELK type; other
// fields keep their defaults, so rows set pairing, test firmware, hardware type, CRC and counts
// themselves. reply(-1, -1) is the row without a version.
FW_RX_PARAMS reply(int major, int minor)
{
    FW_RX_PARAMS p;
    p.major = major;
    p.minor = minor;
    p.hw = QStringLiteral("60");
    p.uuid = kUuid;
    p.hwType = HW_TYPE_ZELK;
    return p;
}

// Definitions that list only the newest version, 6.06, with older directories available.
HandshakeFacts newestOnly()
{
    HandshakeFacts f;
    f.supported = {{6, 6}};
    // newest is what decide() compares the reply against for storeConfigVersion, so only an exact
    // 6.06 reply stores the configuration version.
    f.newest = {6, 6};
    // Directories on hand: 5.03 and 3.63 are here but 3.47 is not, which is what separates the
    // rows expecting loadExact true from the "no definitions for it" row.
    f.available = {{3, 63}, {5, 2}, {5, 3}, {6, 5}, {6, 6}};
    return f;
}

QStringList titles(const HandshakePlan &plan)
{
    QStringList t;
    // Status notices become the word "status" because their text carries the version; other
    // notices are compared by title only, in order.
    for (const HandshakeNotice &n : plan.notices)
        t << (n.kind == HandshakeNotice::Kind::Status ? QStringLiteral("status") : n.title);
    return t;
}

// "c0 cache, c1 device, hw device" style summary of the loads.
QString loads(const HandshakePlan &plan)
{
    QStringList l;
    for (const HandshakeLoad &load : plan.loads) {
        // Any kind other than CustomConfig and QmlHw is named "app"; custom configs carry their
        // index, so two configs read "c0 ..., c1 ...".
        QString name = load.kind == HandshakeLoad::Kind::CustomConfig ? QStringLiteral("c%1").arg(load.index)
                       : load.kind == HandshakeLoad::Kind::QmlHw      ? QStringLiteral("hw")
                                                                      : QStringLiteral("app");
        l << name + (load.fromCache ? QStringLiteral(" cache") : QStringLiteral(" device"));
    }
    return l.join(QStringLiteral(", "));
}

} // namespace

// Data-driven slots: each *_data slot fills a table, and the slot of the same name runs once per
// row.
class TestHandshakeDecision : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void texts();
    void loads_data();
    void loads();
    void canProbe_data();
    void canProbe();
    void limitedCommands_data();
    void limitedCommands();
};

void TestHandshakeDecision::decide_data()
{
    // The first two columns are the input; the rest are the expected plan. notices holds titles()
    // output.
    QTest::addColumn<FW_RX_PARAMS>("params");
    QTest::addColumn<HandshakeFacts>("facts");
    QTest::addColumn<HandshakePlan::Outcome>("outcome");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("loadExact");
    QTest::addColumn<bool>("configurable");

    using O = HandshakePlan::Outcome;
    // Rows that need other facts copy f and change one field, so f stays as newestOnly() gives it.
    const HandshakeFacts f = newestOnly();

    // A reply matching the only supported version is fully accepted with one status notice. The
    // BMS row below has the same version but expects configurable false, so configurability also
    // depends on the hardware type.
    QTest::newRow("supported") << reply(6, 6) << f << O::Full << true << false << false << QStringList{"status"}
                               << false << true;
    HandshakeFacts twoListed = f;
    twoListed.supported = {{6, 5}, {6, 6}};
    // 6.05 is supported but not newest: a Warning comes before the status notice while the mode
    // stays full.
    QTest::newRow("listed but older") << reply(6, 5) << twoListed << O::Full << true << false << false
                                      << QStringList{"Warning", "status"} << false << true;
    // 5.03 is not supported, but its directory is available. The result is limited mode, an update
    // notice, and loadExactDefinitions set so that this version's own definitions are used.
    QTest::newRow("older, own definitions") << reply(5, 3) << f << O::Limited << true << true << false
                                            << QStringList{"Firmware Update Available"} << true << true;
    HandshakeFacts quiet = f;
    quiet.showFwUpdateAvailable = false;
    // Same as the row above with showFwUpdateAvailable off: the notice list is empty, and
    // everything else is unchanged.
    QTest::newRow("older, update notice off")
        << reply(5, 3) << quiet << O::Limited << true << true << false << QStringList() << true << true;
    // 3.47 has no directory, so the plan is limited with a Warning, with no exact load and no
    // configuration.
    QTest::newRow("older, no definitions for it")
        << reply(3, 47) << f << O::Limited << true << true << false << QStringList{"Warning"} << false << false;
    // 0.x and 1.00 are refused with an Error and a disconnect; 1.01 is the first accepted version,
    // in limited mode.
    QTest::newRow("too old: 0.x") << reply(0, 9) << f << O::TooOld << false << false << true << QStringList{"Error"}
                                  << false << false;
    QTest::newRow("too old: 1.00") << reply(1, 0) << f << O::TooOld << false << false << true << QStringList{"Error"}
                                   << false << false;
    QTest::newRow("1.01 is limited") << reply(1, 1) << f << O::Limited << true << true << false
                                     << QStringList{"Warning"} << false << false;
    // A reply without a version is handled like one that is too old.
    QTest::newRow("no version") << reply(-1, -1) << f << O::TooOld << false << false << true << QStringList{"Error"}
                                << false << false;
    // A version newer than any listed one is still accepted, but limited with a Warning.
    QTest::newRow("too new") << reply(7, 0) << f << O::Limited << true << true << false << QStringList{"Warning"}
                             << false << false;
    FW_RX_PARAMS custom = reply(5, 3);
    custom.hwType = HW_TYPE_CUSTOM_MODULE;
    // For non-ZELK hardware an older version is limited yet shows no notice at all.
    QTest::newRow("other hardware, older")
        << custom << f << O::Limited << true << true << false << QStringList() << false << false;
    FW_RX_PARAMS bms = reply(6, 6);
    bms.hwType = HW_TYPE_ZELK_BMS;
    QTest::newRow("other hardware, supported")
        << bms << f << O::Full << true << false << false << QStringList{"status"} << false << false;

    // Pairing rows: the isPaired flag refuses the device only over BLE and only when its UUID is
    // not known as paired; over TCP (ble false) the flag changes nothing.
    FW_RX_PARAMS paired = reply(6, 6);
    paired.isPaired = true;
    HandshakeFacts ble = f;
    ble.ble = true;
    QTest::newRow("paired device not in the list")
        << paired << ble << O::NotPaired << false << false << true << QStringList{"Pairing"} << false << false;
    HandshakeFacts bleKnown = ble;
    bleKnown.uuidPaired = true;
    QTest::newRow("paired device in the list")
        << paired << bleKnown << O::Full << true << false << false << QStringList{"status"} << false << true;
    QTest::newRow("paired flag over TCP")
        << paired << f << O::Full << true << false << false << QStringList{"status"} << false << true;
    QTest::newRow("unpaired over BLE") << reply(6, 6) << ble << O::Full << true << false << false
                                       << QStringList{"status"} << false << true;

    // With no supported versions at all, the plan ends with its own notice whatever the reply
    // says.
    HandshakeFacts none = f;
    none.supported.clear();
    QTest::newRow("no definitions") << reply(6, 6) << none << O::NoDefinitions << false << false << true
                                    << QStringList{"No Supported Firmwares"} << false << false;

    // knownIssue adds a notice after the update notice, and decide() checks that this title alone
    // is rich text.
    HandshakeFacts note = f;
    note.knownIssue = QStringLiteral("<b>Known</b>");
    QTest::newRow("known issue") << reply(3, 63) << note << O::Limited << true << true << false
                                 << QStringList{"Firmware Update Available", "Firmware Known Issues"} << true << true;
    FW_RX_PARAMS test = reply(6, 6);
    // A nonzero isTestFw adds a Test Firmware notice after the status notice without changing the
    // outcome.
    test.isTestFw = 2;
    QTest::newRow("test firmware") << test << f << O::Full << true << false << false
                                   << QStringList{"status", "Test Firmware"} << false << true;
}

void TestHandshakeDecision::decide()
{
    QFETCH(FW_RX_PARAMS, params);
    QFETCH(HandshakeFacts, facts);
    QFETCH(HandshakePlan::Outcome, outcome);
    QFETCH(bool, accepted);
    QFETCH(bool, limited);
    QFETCH(bool, disconnect);
    QFETCH(QStringList, notices);
    QFETCH(bool, loadExact);
    QFETCH(bool, configurable);

    // decide needs only the two values, so no device, socket or event loop is involved.
    const HandshakePlan plan = HandshakeDecision::decide(params, facts);
    QCOMPARE(plan.outcome, outcome);
    QCOMPARE(plan.accepted, accepted);
    QCOMPARE(plan.limited, limited);
    QCOMPARE(plan.disconnect, disconnect);
    QCOMPARE(titles(plan), notices);
    QCOMPARE(plan.loadExactDefinitions, loadExact);
    QCOMPARE(plan.supportsConfiguration, configurable);
    // When ends() is true, the plan must carry no commands and no loads, and the remaining checks
    // are skipped.
    if (plan.ends()) {
        QVERIFY(plan.limitedCommands.isEmpty());
        QVERIFY(plan.loads.isEmpty());
        return;
    }
    // An accepted plan carries exactly the list that limitedCommands gives for the reply's version
    // and configurability.
    QCOMPARE(plan.limitedCommands, HandshakeDecision::limitedCommands(params.major, params.minor, configurable));
    // With the baseline facts this is true only for a 6.06 reply.
    QCOMPARE(plan.storeConfigVersion, qMakePair(params.major, params.minor) == facts.newest);
    for (const HandshakeNotice &n : plan.notices)
        QCOMPARE(n.richText, n.title == QStringLiteral("Firmware Known Issues"));
}

void TestHandshakeDecision::texts()
{
    // Minor without padding in the texts; the spaced UUID on a second line of the firmware text.
    const HandshakePlan plan = HandshakeDecision::decide(reply(6, 6), newestOnly());
    // The hardware string follows the version, and the UUID, spaced, goes on the next line.
    QCOMPARE(plan.firmwareText, QStringLiteral("Fw: 6.6, Hw: 60\n00 1A 2B 3C 4D 5E 6F 70 81 92 A3 B4"));
    QCOMPARE(plan.notices.last().text,
             QStringLiteral("ZELK Firmware Version 6.6, Hardware: 60, UUID: 00 1A 2B 3C 4D 5E 6F 70 81 92 A3 B4"));

    FW_RX_PARAMS bare = reply(6, 6);
    // With empty hw and uuid, both texts drop those parts entirely instead of showing empty
    // fields.
    bare.hw.clear();
    bare.uuid.clear();
    const HandshakePlan barePlan = HandshakeDecision::decide(bare, newestOnly());
    QCOMPARE(barePlan.firmwareText, QStringLiteral("Fw: 6.6"));
    QCOMPARE(barePlan.notices.last().text, QStringLiteral("ZELK Firmware Version 6.6"));

    // A reply without a version leaves the texts unset.
    QVERIFY(!HandshakeDecision::decide(reply(-1, -1), newestOnly()).setTexts);
}

void TestHandshakeDecision::loads_data()
{
    // crc and customNum go into the reply, and qml sets both QML flags. loadQml and cached go into
    // the facts; cached lists the names the cache offers.
    QTest::addColumn<quint32>("crc");
    QTest::addColumn<int>("customNum");
    QTest::addColumn<bool>("qml");
    QTest::addColumn<bool>("loadQml");
    QTest::addColumn<QStringList>("cached");
    QTest::addColumn<QString>("loads");
    QTest::addColumn<bool>("qmlLoadDone");

    // No custom configs and no QML: nothing loads, and no QML-load-done signal is requested.
    QTest::newRow("nothing to load") << 1234u << 0 << false << true << QStringList() << "" << false;
    // Loads come in this order: custom configs by index, then hw, then app. With nothing cached,
    // each one comes from the device.
    QTest::newRow("not cached") << 1234u << 2 << true << true << QStringList()
                                << "c0 device, c1 device, hw device, app device" << true;
    QTest::newRow("cached") << 1234u << 2 << true << true
                            << QStringList{"conf_custom_0", "conf_custom_1", "qml_hw", "qml_app"}
                            << "c0 cache, c1 cache, hw cache, app cache" << true;
    // A file whose content no longer matches its hash is not offered by the cache: fetched again.
    QTest::newRow("partly cached") << 1234u << 2 << true << true << QStringList{"conf_custom_1", "qml_app"}
                                   << "c0 device, c1 cache, hw device, app cache" << true;
    // A CRC of 0 disables the cache: entries listed in cached are ignored and everything comes
    // from the device; customNum 1 gives only c0.
    QTest::newRow("no CRC: no cache") << 0u << 1 << true << true << QStringList{"conf_custom_0", "qml_hw"}
                                      << "c0 device, hw device, app device" << true;
    // With QML loading off, only the custom configs load, yet emitQmlLoadDone is still expected.
    QTest::newRow("QML not wanted") << 1234u << 1 << true << false << QStringList() << "c0 device" << true;
}

void TestHandshakeDecision::loads()
{
    QFETCH(quint32, crc);
    QFETCH(int, customNum);
    QFETCH(bool, qml);
    QFETCH(bool, loadQml);
    QFETCH(QStringList, cached);
    QFETCH(QString, loads);
    QFETCH(bool, qmlLoadDone);

    FW_RX_PARAMS p = reply(6, 6);
    p.hwConfCrc = crc;
    p.customConfigNum = customNum;
    p.hasQmlHw = qml;
    // One column sets both QML flags, so hw and app always load together in these rows.
    p.hasQmlApp = qml;
    HandshakeFacts f = newestOnly();
    f.loadQmlUiOnConnect = loadQml;
    f.cached = cached;
    const HandshakePlan plan = HandshakeDecision::decide(p, f);
    QCOMPARE(::loads(plan), loads);
    QCOMPARE(plan.emitQmlLoadDone, qmlLoadDone);

    // A refused device's descriptions are read the same: that follows every decision.
    FW_RX_PARAMS old = p;
    // Major 0 forces the TooOld outcome; the loads string must still equal the accepted case.
    old.major = 0;
    const HandshakePlan refused = HandshakeDecision::decide(old, f);
    QCOMPARE(refused.outcome, HandshakePlan::Outcome::TooOld);
    QCOMPARE(::loads(refused), loads);
}

void TestHandshakeDecision::canProbe_data()
{
    QTest::addColumn<bool>("setting");
    QTest::addColumn<QString>("localUuid");
    QTest::addColumn<QString>("lastUuid");
    QTest::addColumn<int>("lastId");
    QTest::addColumn<bool>("done");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<int>("probe");

    // The local UUID in the form the facts carry it: upper-case hex with no spaces.
    const QString local = QString::fromLatin1(kUuid.toHex().toUpper());
    const QString other = QStringLiteral("AABBCCDDEEFF001122334455");
    // Only this row returns the remembered id (5). Every other row changes one condition from it
    // and expects -1.
    QTest::newRow("remembered device") << true << local << other << 5 << false << false << 5;
    QTest::newRow("setting off") << false << local << other << 5 << false << false << -1;
    QTest::newRow("nothing remembered") << true << local << QString() << -1 << false << false << -1;
    QTest::newRow("remembered the device itself") << true << local << local << -1 << false << false << -1;
    QTest::newRow("already tried") << true << local << other << 5 << true << false << -1;
    QTest::newRow("swap blocked") << true << local << other << 5 << false << true << -1;
    QTest::newRow("no local device") << true << QString() << other << 5 << false << false << -1;
}

void TestHandshakeDecision::canProbe()
{
    QFETCH(bool, setting);
    QFETCH(QString, localUuid);
    QFETCH(QString, lastUuid);
    QFETCH(int, lastId);
    QFETCH(bool, done);
    QFETCH(bool, blocked);
    QFETCH(int, probe);

    // Only the CAN-related facts are set; the reply is the baseline 6.06 one.
    HandshakeFacts f;
    f.reconnectLastCan = setting;
    f.localUuid = localUuid;
    f.lastCanUuid = lastUuid;
    f.lastCanId = lastId;
    f.canReconnectDone = done;
    f.blockFwSwap = blocked;
    QCOMPARE(HandshakeDecision::canProbeId(reply(6, 6), f), probe);
}

void TestHandshakeDecision::limitedCommands_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("config");
    // first and last are the expected ends of the list, with -1 meaning the list must be empty.
    // present and absent are ids checked one by one.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<QVector<int>>("present");
    QTest::addColumn<QVector<int>>("absent");

    // 3.40 gets no list; 3.47 gets one that starts at 4 and ends at 63.
    QTest::newRow("3.40: none") << 3 << 40 << false << -1 << -1 << QVector<int>() << QVector<int>{4};
    QTest::newRow("3.47") << 3 << 47 << false << 4 << 63 << QVector<int>{4, 12, 19, 51, 57, 58} << QVector<int>{13, 64};
    QTest::newRow("3.62 keeps 79") << 3 << 62 << false << 4 << 80 << QVector<int>{79, 80} << QVector<int>{81};
    // Both "misreports" rows expect an empty list even though their numbers are higher than
    // versions that get one.
    QTest::newRow("3.101 misreports") << 3 << 101 << true << -1 << -1 << QVector<int>() << QVector<int>{4, 13};
    QTest::newRow("23.40 misreports") << 23 << 40 << false << -1 << -1 << QVector<int>() << QVector<int>{4};
    // With configuration, 5.03's list ends at 18 but contains 85 and 128, so the list is not in
    // ascending order. 13 appears only in this row.
    QTest::newRow("5.03 with configuration")
        << 5 << 3 << true << 4 << 18 << QVector<int>{13, 18, 85, 128} << QVector<int>{129};
    // 7.00 ends at 151 and includes 129, which 5.03 lacks.
    QTest::newRow("7.00") << 7 << 0 << false << 4 << 151 << QVector<int>{129, 151} << QVector<int>{13};
}

void TestHandshakeDecision::limitedCommands()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, config);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(QVector<int>, present);
    QFETCH(QVector<int>, absent);

    const QVector<int> list = HandshakeDecision::limitedCommands(major, minor, config);
    // A negative first stands for an empty list.
    if (first < 0) {
        QVERIFY(list.isEmpty());
        return;
    }
    QCOMPARE(list.first(), first);
    QCOMPARE(list.last(), last);
    for (int c : present)
        QVERIFY2(list.contains(c), qPrintable(QString::number(c)));
    for (int c : absent)
        QVERIFY2(!list.contains(c), qPrintable(QString::number(c)));
}

// No QApplication is created: decide and the helpers need no event loop.
QTEST_APPLESS_MAIN(TestHandshakeDecision)
#include "tst_handshakedecision.moc"
