// The firmware handshake's decision: identity, CAN reconnect, pairing, definitions, limited mode, notices and
// what device-supplied descriptions to load, from the firmware reply and the local facts alone.

#include "app/handshakedecision.h"

#include "wire/commandcodes.h"
#include "wire/uuidtext.h"

namespace {

using Version = FirmwareVersion;

// Allowed in limited mode from 3.62 on; no request of this tool uses it.
constexpr int kUnnamedCode79 = 79;

// True when v is major.minor or any later version, so each threshold below adds its codes to every
// newer firmware as well.
bool atLeast(const Version &v, int major, int minor) { return qMakePair(major, minor) <= v; }

// Appends every code from first to last inclusive, in ascending order; when last is below first
// nothing is appended.
void appendRange(QVector<int> &list, int first, int last)
{
    for (int c = first; c <= last; ++c)
        list.append(c);
}

// Both bounds are inclusive: 3.100 and 3.103 are both inside {3, 100} to {3, 103}.
bool inRange(const Version &v, const Version &lo, const Version &hi) { return lo <= v && v <= hi; }

// Dialog text is plain unless richText is set; only the known-issue note passes true.
HandshakeNotice dialog(const QString &title, const QString &text, bool richText = false)
{
    return {HandshakeNotice::Kind::Dialog, title, text, richText};
}

} // namespace

QString HandshakeLoad::cacheName() const
{
    // The QML kinds ignore index; each has a single cache name.
    switch (kind) {
    case Kind::QmlHw:
        return QStringLiteral("qml_hw");
    case Kind::QmlApp:
        return QStringLiteral("qml_app");
    case Kind::CustomConfig:
        break;
    }
    // Custom configurations carry their index, so index 2 gives "conf_custom_2".
    return QStringLiteral("conf_custom_%1").arg(index);
}

int HandshakeDecision::canProbeId(const FW_RX_PARAMS &params, const HandshakeFacts &facts)
{
    // No probe when the setting is off, when forwarding hides the local UUID, or when no CAN
    // device is remembered.
    if (!facts.reconnectLastCan || facts.localUuid.isEmpty() || facts.lastCanUuid.isEmpty())
        return -1;
    // No probe when no id is remembered, when the reply already comes from the remembered device
    // (same UUID without spaces), after a reconnect was done, or while firmware swapping is
    // blocked. Example: lastCanId 5 with a different remembered UUID gives 5.
    if (facts.lastCanId < 0 || facts.lastCanUuid == uuidText(params.uuid, false) || facts.canReconnectDone
        || facts.blockFwSwap)
        return -1;
    return facts.lastCanId;
}

QVector<int> HandshakeDecision::limitedCommands(int major, int minor, bool addConfigCommands)
{
    const Version v(major, minor);
    QVector<int> list;
    // The sets are cumulative: firmware 3.52 gets the 3.47 ranges plus the terminal and IMU
    // commands.
    if (atLeast(v, 3, 47)) {
        appendRange(list, COMM_GET_VALUES, COMM_SET_SERVO_POS);
        appendRange(list, COMM_SAMPLE_PRINT, COMM_GET_VALUES_SETUP_SELECTIVE);
        list << COMM_MEASURE_LINKAGE_OPENLOOP << COMM_DETECT_ALL_FOC << COMM_PING_CAN << COMM_DISABLE_APP_OUTPUT;
    }
    if (atLeast(v, 3, 52))
        list << COMM_TERMINAL_CMD_SYNC << COMM_GET_IMU_DATA;
    if (atLeast(v, 3, 54))
        appendRange(list, COMM_BM_CONNECT, COMM_BM_DISCONNECT);
    if (atLeast(v, 3, 59))
        list << COMM_BM_MAP_PINS_DEFAULT << COMM_BM_MAP_PINS_NRF5X;
    if (atLeast(v, 3, 60))
        appendRange(list, COMM_PLOT_INIT, COMM_PLOT_SET_GRAPH);
    // 79 has no command of its own in this tool but stays allowed for what a device may expect.
    if (atLeast(v, 3, 62))
        list << kUnnamedCode79 << COMM_BM_MEM_READ;
    if (atLeast(v, 3, 63))
        appendRange(list, COMM_WRITE_NEW_APP_DATA_LZO, COMM_BM_WRITE_FLASH_LZO);
    if (atLeast(v, 3, 64))
        list << COMM_SET_CURRENT_REL << COMM_SET_BATTERY_CUT;
    if (major >= 5)
        list << COMM_SET_CURRENT_REL;
    if (atLeast(v, 5, 2))
        appendRange(list, COMM_CAN_FWD_FRAME, COMM_SET_ODOMETER);
    if (atLeast(v, 5, 3))
        appendRange(list, COMM_PSW_GET_STATUS, COMM_GET_STATS);
    if (major >= 6)
        appendRange(list, COMM_RESET_STATS, COMM_LOG_SAMPLES_F64);
    // The configuration commands are appended last, and only when the caller found the firmware
    // configurable.
    if (addConfigCommands)
        appendRange(list, COMM_SET_MCCONF, COMM_GET_APPCONF_DEFAULT);

    // These versions are known to misreport; nothing but the version request is trusted.
    if (inRange(v, {3, 100}, {3, 103}) || inRange(v, {23, 34}, {23, 46}))
        list.clear();
    return list;
}

HandshakePlan HandshakeDecision::decide(const FW_RX_PARAMS &params, const HandshakeFacts &facts)
{
    HandshakePlan plan;
    // The plain UUID decides whether the cache may be used; the spaced form is only shown to the
    // user.
    const QString uuid = uuidText(params.uuid, false);
    const QString uuidSpaced = uuidText(params.uuid, true);

    // Pairing.
    if (facts.ble && params.isPaired && !facts.uuidPaired) {
        plan.outcome = HandshakePlan::Outcome::NotPaired;
        plan.disconnect = true;
        plan.notices << dialog(
            tr("Pairing"),
            tr("This device is not paired to your local version of ZELK Tool. You can either add the UUID to the "
               "pairing list manually, or connect over USB and set the app pairing flag to false for this ZELK. "
               "Then you can pair to this version of ZELK tool, or leave the device unpaired."));
        return plan;
    }

    // Definitions.
    const QVector<Version> &list = facts.supported;
    if (list.isEmpty()) {
        plan.outcome = HandshakePlan::Outcome::NoDefinitions;
        plan.disconnect = true;
        plan.notices << dialog(tr("No Supported Firmwares"),
                               tr("This version of ZELK Tool does not seem to have any supported firmwares. Something "
                                  "is probably wrong with the motor configuration file."));
        return plan;
    }
    // The newest listed version, used to tell old, listed and too-new firmware apart.
    Version highest = list.first();
    for (const Version &s : list)
        highest = qMax(highest, s);

    // Capabilities.
    const int major = params.major;
    const int minor = params.minor;
    const Version v(major, minor);
    // True from 3.45 on, and for any major above 3: 3.44 gives false, 4.0 gives true. A negative
    // major gives false.
    plan.fwdAllCanInLimited = major >= 3 && (major != 3 || minor >= 45);
    plan.eraseBootloaderInLimited = major >= 3 && (major != 3 || minor >= 59);
    // Always set before 5.3; at exactly 5.3 only for test builds numbered 1 to 52, so release 5.3
    // (isTestFw 0) and later leave it false.
    if (qMakePair(5, 3) > v)
        plan.maxPowerLossBug = true;
    else if (v == qMakePair(5, 3))
        plan.maxPowerLossBug = params.isTestFw != 0 && params.isTestFw < 53;

    // A motor controller whose version some definitions serve is configured with exactly those.
    const bool listed = list.contains(v);
    // Needs the ZELK hardware type, and the version either in the loaded definitions or served by
    // some directory.
    const bool configurable = params.hwType == HW_TYPE_ZELK && (listed || facts.available.contains(v));
    // Served but not loaded: the session must load that version's definitions exactly.
    plan.loadExactDefinitions = configurable && !listed;
    plan.supportsConfiguration = configurable;
    plan.storeConfigVersion = v == facts.newest;
    plan.limitedCommands = limitedCommands(major, minor, configurable);

    // A negative major sets no texts. Example: 5.3 with hw "X" gives "Fw: 5.3, Hw: X", then the
    // spaced UUID on a second line.
    if (major >= 0) {
        plan.setTexts = true;
        plan.firmwareText = QStringLiteral("Fw: %1.%2").arg(major).arg(minor);
        if (!params.hw.isEmpty())
            plan.firmwareText += QStringLiteral(", Hw: ") + params.hw;
        if (!uuidSpaced.isEmpty())
            plan.firmwareText += QStringLiteral("\n") + uuidSpaced;
    }

    const HandshakeNotice tooOld = dialog(
        tr("Error"), tr("The firmware on the connected device is too old. Please update it using a programmer."));
    // Refused when the major is negative, or when an unlisted version not above the newest has
    // major 0 or is exactly 1.0. Example: 0.9 unlisted with highest 6.0 is TooOld; 2.18 unlisted
    // falls through to the limited branch.
    if (major < 0 || (v <= highest && !listed && (major == 0 || v == qMakePair(1, 0)))) {
        plan.outcome = HandshakePlan::Outcome::TooOld;
        plan.disconnect = true;
        plan.notices << tooOld;
    } else if (v <= highest && listed) {
        plan.outcome = HandshakePlan::Outcome::Full;
        plan.accepted = true;
        // Listed, but newer definitions exist: a warning comes before the status line.
        if (highest > v) {
            plan.notices << dialog(
                tr("Warning"),
                tr("The connected device has compatible, but old firmware. It is recommended that you update it."));
        }
        QString text = tr("ZELK Firmware Version %1.%2").arg(major).arg(minor);
        if (!params.hw.isEmpty())
            text += tr(", Hardware: ") + params.hw;
        if (!uuidSpaced.isEmpty())
            text += tr(", UUID: ") + uuidSpaced;
        plan.notices << HandshakeNotice{HandshakeNotice::Kind::Status, QString(), text, false};
    } else if (v <= highest) {
        plan.outcome = HandshakePlan::Outcome::Limited;
        plan.accepted = true;
        plan.limited = true;
        if (params.hwType == HW_TYPE_ZELK && configurable && facts.showFwUpdateAvailable) {
            plan.notices << dialog(
                tr("Firmware Update Available"),
                tr("The connected ZELK-based ESC has old, but mostly compatible firmware. This is fine if your setup "
                   "works properly.<br><br>Check out the firmware changelog (from the help menu or firmware page) to "
                   "decide if you want to use some of the new features that have been added after your firmware "
                   "version was released. Keep in mind that you only should upgrade firmware if you have time to "
                   "test it after the upgrade and carefully make sure that everything works as expected.<br><br>This "
                   "message can be disabled from the settings."));
        } else if (params.hwType == HW_TYPE_ZELK && !configurable) {
            plan.notices << dialog(
                tr("Warning"),
                tr("The connected ZELK-based ESC has too old firmware. Since the connected ZELK has firmware with "
                   "bootloader support, it can be updated from the Firmware page. Until then, limited communication "
                   "mode will be used."));
        }
    } else {
        plan.outcome = HandshakePlan::Outcome::Limited;
        plan.accepted = true;
        plan.limited = true;
        plan.notices << dialog(
            tr("Warning"),
            tr("The connected device has newer firmware than this version of ZELK Tool supports. It is recommended "
               "that you update ZELK Tool to the latest version. Alternatively, the firmware on the connected device "
               "can be downgraded in the firmware page. Until then, limited communication mode will be used."));
    }

    // Appended after the outcome's notices, so a refused firmware still shows its known issues.
    if (!facts.knownIssue.isEmpty())
        plan.notices << dialog(tr("Firmware Known Issues"), facts.knownIssue, true);
    // Any positive test-build number warns, independent of the outcome.
    if (params.isTestFw > 0) {
        plan.notices << dialog(
            tr("Test Firmware"),
            tr("The connected ZELK-based device has test firmware and this is not a test build of ZELK Tool. You "
               "should update the firmware urgently, this may not be a safe situation."));
    }

    // Device-supplied descriptions: custom configuration sets, then the QML interfaces when they are wanted.
    const bool useCache = params.hwConfCrc != 0 && !uuid.isEmpty();
    const auto load = [&](HandshakeLoad::Kind kind, int index) {
        HandshakeLoad l{kind, index, false};
        // Cached only when the device cache reports this name with intact content.
        l.fromCache = useCache && facts.cached.contains(l.cacheName());
        plan.loads << l;
    };
    // Custom configurations come first in index order, then the hardware QML, then the app QML.
    for (int i = 0; i < params.customConfigNum; ++i)
        load(HandshakeLoad::Kind::CustomConfig, i);
    if (facts.loadQmlUiOnConnect) {
        if (params.hasQmlHw)
            load(HandshakeLoad::Kind::QmlHw, 0);
        if (params.hasQmlApp)
            load(HandshakeLoad::Kind::QmlApp, 0);
    }
    // Reflects what the device offers, even when the setting kept the QML pieces out of the loads.
    plan.emitQmlLoadDone = params.hasQmlHw || params.hasQmlApp;
    return plan;
}
