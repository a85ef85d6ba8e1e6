// The firmware handshake, run once per connection on the first accepted version reply: device identity,
// CAN reconnect, pairing, definitions selection, limited mode, notices, and the device-supplied custom
// configurations and QML, with a cache per hardware configuration.

#include "app/zelkinterface.h"

#include "app/devicecache.h"

#include "app/userpreferences.h"

#include "app/applogging.h"
#include "app/chunkcollector.h"
#include "app/definitions.h"
#include "app/sessionrequests.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "transport/link.h"
#include "wire/firmwareversion.h"
#include "wire/uuidtext.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace {

using Version = FirmwareVersion;

// Allowed in limited mode from 3.62 on; no request of this tool uses it.
constexpr int kUnnamedCode79 = 79;

// Compares a (major, minor) pair against the version, so atLeast({3, 47}, 3, 47) is true and
// atLeast({3, 46}, 3, 47) is false.
bool atLeast(const Version &v, int major, int minor) { return qMakePair(major, minor) <= v; }

void appendRange(QVector<int> &list, int first, int last)
{
    // Inclusive at both ends; it relies on the command codes between first and last being
    // contiguous enum values.
    for (int c = first; c <= last; ++c)
        list.append(c);
}

// Both bounds are inclusive.
bool inRange(const Version &v, const Version &lo, const Version &hi) { return lo <= v && v <= hi; }

} // namespace

QVector<QPair<int, int>> ZelkInterface::supportedFirmwarePairs() const
{
    QVector<QPair<int, int>> res;
    // With no fw_version parameter the definitions list no firmware, and the caller treats the
    // empty result as nothing supported.
    if (!m_infoConfig->hasParam(QStringLiteral("fw_version")))
        return res;
    const QStringList names = m_infoConfig->getParamEnumNames(QStringLiteral("fw_version"));
    for (const QString &n : names) {
        // Each enum name is expected as "major.minor"; names that do not split into exactly two
        // fields are skipped, and a non-numeric field reads as 0.
        const QStringList f = n.split(QLatin1Char('.'));
        if (f.size() == 2)
            res.append(qMakePair(f.at(0).toInt(), f.at(1).toInt()));
    }
    return res;
}

QStringList ZelkInterface::getSupportedFirmwares() const
{
    QStringList res;
    const auto pairs = supportedFirmwarePairs();
    for (const auto &p : pairs)
        res.append(firmwareVersionText(p.first, p.second));
    return res;
}

QString ZelkInterface::hwCacheDir(const QString &uuidHex, quint32 hwConfCrc)
{
    return DeviceCache::dirFor(uuidHex, hwConfCrc);
}

bool ZelkInterface::ensureNewestDefinitionsListed()
{
    const Version newest = Definitions::newestVersion();
    // Loads the newest definitions only when their version is absent from the current list, and
    // passes on the load's result.
    if (!supportedFirmwarePairs().contains(newest))
        return Definitions::loadNewest(this);
    return true;
}

bool ZelkInterface::readFwVersionOfCan(int canId, FW_RX_PARAMS &out)
{
    bool got = false;
    // got reports whether the CAN device answered within kCanReconnectTimeoutMs; out is assigned
    // either way.
    out = SessionRequests::fwVersionCan(this, canId, kCanReconnectTimeoutMs, &got);
    return got;
}

QVector<int> ZelkInterface::limitedCompatibilityCommands(int major, int minor, bool addConfigCommands) const
{
    const Version v(major, minor);
    QVector<int> list;
    // The thresholds add up: a 3.60 firmware gets the blocks of 3.47, 3.52, 3.54, 3.59 and 3.60.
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
    // Configuration commands are added only when the caller found definitions that decode this
    // firmware's configuration.
    if (addConfigCommands)
        appendRange(list, COMM_SET_MCCONF, COMM_GET_APPCONF_DEFAULT);

    // These versions are known to misreport; nothing but the version request is trusted.
    if (inRange(v, {3, 100}, {3, 103}) || inRange(v, {23, 34}, {23, 46}))
        list.clear();
    return list;
}

void ZelkInterface::showTooOldDialog()
{
    emitMessageDialog(tr("Error"),
                      tr("The firmware on the connected device is too old. Please update it using a programmer."),
                      false, false);
}

void ZelkInterface::fwVersionReceived(FW_RX_PARAMS params)
{
    // 1. Once per connection; a reply that arrives while the handshake waits for chunks is a retry of the
    // poll timer and is answered by the next round.
    if (m_fwRx || m_handshakeRunning)
        return;
    m_handshakeRunning = true;
    // Clears m_handshakeRunning on every return path, including the early returns of steps 4, 6
    // and 7.
    struct Guard
    {
        bool &flag;
        ~Guard() { flag = false; }
    } guard{m_handshakeRunning};

    // 2.-3. Identity.
    m_lastFwParams = params;
    // The spaced form is for display; the compact form serves as a key in m_lastFwUuids and for
    // pairing.
    const QString uuidSpaced = uuidText(params.uuid, true);
    m_uuidStr = uuidText(params.uuid, false);
    m_fwSupportsConfiguration = false;
    // Updated only while talking to the directly connected device, so while forwarding over CAN it
    // keeps that device's UUID.
    if (!m_commands->getSendCan())
        m_uuidStrLocal = m_uuidStr;

    // 4. Switch to the CAN device used last time behind this device.
    if (reconnectLastCan() && !m_uuidStrLocal.isEmpty() && m_lastFwUuids.contains(m_uuidStrLocal)) {
        const auto last = m_lastFwUuids.value(m_uuidStrLocal);
        if (last.second >= 0 && last.first != m_uuidStr && !m_canReconnectDone && !m_blockFwSwap) {
            FW_RX_PARAMS canParams;
            // The CAN device must still answer with the remembered UUID before the session
            // switches to it.
            if (readFwVersionOfCan(last.second, canParams) && uuidText(canParams.uuid, false) == last.first) {
                // The poll timer sees the new target and asks again; that reply comes from the CAN device.
                m_commands->setSendCan(true, last.second);
                // Returns without accepting this firmware; the guard clears the running flag so
                // the CAN device's reply is handled.
                return;
            }
        }
    }

    // 5. Remember which device this one leads to.
    if (!m_uuidStrLocal.isEmpty()) {
        m_lastFwUuids.insert(m_uuidStrLocal,
                             qMakePair(m_uuidStr, m_commands->getSendCan() ? m_commands->getCanSendId() : -1));
        // Marks the CAN switch as done for this connection only when a local UUID is known.
        m_canReconnectDone = true;
    }

    // 6. Pairing.
    if (isPortConnected() && m_connections->link()->kind() == Link::Kind::Ble && params.isPaired
        && !hasPairedUuid(m_uuidStr)) {
        disconnectPort();
        emitMessageDialog(
            tr("Pairing"),
            tr("This device is not paired to your local version of ZELK Tool. You can either add the UUID to the "
               "pairing list manually, or connect over USB and set the app pairing flag to false for this ZELK. "
               "Then you can pair to this version of ZELK tool, or leave the device unpaired."),
            false, false);
        return;
    }

    // 7. Definitions check.
    ensureNewestDefinitionsListed();
    const QVector<Version> list = supportedFirmwarePairs();
    // No supported version at all: the session resets and drops the link instead of guessing a
    // mode.
    if (list.isEmpty()) {
        emitMessageDialog(tr("No Supported Firmwares"),
                          tr("This version of ZELK Tool does not seem to have any supported firmwares. Something is "
                             "probably wrong with the motor configuration file."),
                          false, false);
        setFirmwareReceived(false);
        m_fwRetries = 0;
        disconnectPort();
        return;
    }

    // 8. Highest supported version.
    Version highest = list.first();
    // Picks the largest version, whatever the list's order.
    for (const Version &s : list) {
        if (s > highest)
            highest = s;
    }

    // 9. Capability flags.
    const int major = params.major;
    const int minor = params.minor;
    const Version v(major, minor);
    // Equals v >= 3.45: 4.0 gives true, 3.44 false, any 2.x false.
    m_commands->setLimitedSupportsFwdAllCan(major >= 3 && (major != 3 || minor >= 45));
    m_commands->setLimitedSupportsEraseBootloader(major >= 3 && (major != 3 || minor >= 59));
    bool powerLossBug = false;
    // Below 5.3 the bug always applies; at 5.3 only test builds numbered 1 to 52 have it, release
    // 5.3 (isTestFw 0) does not.
    if (qMakePair(5, 3) > v)
        powerLossBug = true;
    else if (v == qMakePair(5, 3))
        powerLossBug = params.isTestFw != 0 && params.isTestFw < 53;
    m_commands->setMaxPowerLossBug(powerLossBug);

    // 10.-11. Limited-mode list, and the definitions of exactly this firmware for a motor controller.
    const bool vListed = list.contains(v);
    bool addConfigCommands = false;
    // vListed keeps its value from before loadForVersion, so a firmware that only has available
    // definitions still takes the limited branch of step 14, now with m_fwSupportsConfiguration
    // set.
    if (params.hwType == HW_TYPE_ZELK && (vListed || Definitions::availableVersions().contains(v))) {
        addConfigCommands = true;
        if (!vListed)
            Definitions::loadForVersion(this, major, minor);
        m_fwSupportsConfiguration = true;
    }

    // 12. Only the newest definitions store the configuration version.
    m_mcConfig->setStoreConfigVersion(v == Definitions::newestVersion());

    // 13.
    m_commands->setLimitedCompatibilityCommands(limitedCompatibilityCommands(major, minor, addConfigCommands));

    // 15. Texts. They are set before the decision so that a page reading getFirmwareNow() on
    // fwRxChanged sees this device's firmware, not the previous text.
    if (major >= 0) {
        m_fwTxt = QStringLiteral("Fw: %1.%2").arg(major).arg(minor);
        if (!params.hw.isEmpty())
            m_fwTxt += QStringLiteral(", Hw: ") + params.hw;
        if (!uuidSpaced.isEmpty())
            m_fwTxt += QStringLiteral("\n") + uuidSpaced;
        m_fwMajor = major;
        m_fwMinor = minor;
        m_hwTxt = params.hw;
    }

    // 14. Decision.
    m_commands->setLimitedMode(false);
    // A negative major marks firmware too old to talk to.
    if (major < 0) {
        setFirmwareReceived(false);
        m_fwRetries = 0;
        disconnectPort();
        showTooOldDialog();
    } else if (v <= highest && vListed) {
        setFirmwareReceived(true);
        if (highest > v) {
            emitMessageDialog(tr("Warning"),
                              tr("The connected device has compatible, but old firmware. It is recommended that you "
                                 "update it."),
                              false, false);
        }
        QString text = tr("ZELK Firmware Version %1.%2").arg(major).arg(minor);
        if (!params.hw.isEmpty())
            text += tr(", Hardware: ") + params.hw;
        if (!uuidSpaced.isEmpty())
            text += tr(", UUID: ") + uuidSpaced;
        emitStatusMessage(text, true);
    } else if (v <= highest) {
        // Unlisted 0.x and 1.0 are refused as too old; any other unlisted version up to the
        // highest gets limited mode.
        if (major == 0 || v == qMakePair(1, 0)) {
            setFirmwareReceived(false);
            m_fwRetries = 0;
            disconnectPort();
            showTooOldDialog();
        } else {
            m_commands->setLimitedMode(true);
            setFirmwareReceived(true);
            if (params.hwType == HW_TYPE_ZELK) {
                if (m_fwSupportsConfiguration) {
                    if (showFwUpdateAvailable()) {
                        emitMessageDialog(
                            tr("Firmware Update Available"),
                            tr("The connected ZELK-based ESC has old, but mostly compatible firmware. This is fine "
                               "if your setup works properly.<br><br>Check out the firmware changelog (from the "
                               "help menu or firmware page) to decide if you want to use some of the new features "
                               "that have been added after your firmware version was released. Keep in mind that "
                               "you only should upgrade firmware if you have time to test it after the upgrade and "
                               "carefully make sure that everything works as expected.<br><br>This message can be "
                               "disabled from the settings."),
                            false, false);
                    }
                } else {
                    emitMessageDialog(
                        tr("Warning"),
                        tr("The connected ZELK-based ESC has too old firmware. Since the connected ZELK has firmware "
                           "with bootloader support, it can be updated from the Firmware page. Until then, limited "
                           "communication mode will be used."),
                        false, false);
                }
            }
        }
    } else {
        m_commands->setLimitedMode(true);
        setFirmwareReceived(true);
        emitMessageDialog(tr("Warning"),
                          tr("The connected device has newer firmware than this version of ZELK Tool supports. It "
                             "is recommended that you update ZELK Tool to the latest version. Alternatively, the "
                             "firmware on the connected device can be downgraded in the firmware page. Until then, "
                             "limited communication mode will be used."),
                          false, false);
    }

    // 16. Known issues of this firmware.
    const QString noteName = QStringLiteral("fw_") + firmwareVersionText(major, minor);
    if (m_fwConfig->hasParam(noteName))
        emitMessageDialog(tr("Firmware Known Issues"), m_fwConfig->getDescription(noteName), false, true);

    // 17.
    if (params.isTestFw > 0) {
        emitMessageDialog(tr("Test Firmware"),
                          tr("The connected ZELK-based device has test firmware and this is not a test build of ZELK "
                             "Tool. You should update the firmware urgently, this may not be a safe situation."),
                          false, false);
    }

    // 18. Device cache: this device's entry for the configuration it reports.
    const DeviceCache cache(QString::fromLatin1(params.uuid.toHex()), params.hwConfCrc);

    // 19. Custom configuration sets.
    loadCustomConfigs(params, cache);

    // 20.-21. Device QML.
    if (m_prefs->loadQmlUiOnConnect()) {
        if (params.hasQmlHw)
            loadDeviceQml(true, cache);
        if (params.hasQmlApp)
            loadDeviceQml(false, cache);
    }
    // Emitted whenever the device announces QML, even when the preference kept it from being
    // loaded.
    if (params.hasQmlHw || params.hasQmlApp)
        emit qmlLoadDone();

    // 22.-23. Values of the custom sets.
    for (int i = 0; i < m_customConfigs.size(); ++i)
        m_commands->customConfigGet(i, false);
    m_customConfigRxDone = true;
    emit customConfigLoadDone();
}

void ZelkInterface::clearCustomConfigs()
{
    // QML may still hold a set; it goes once control returns to the event loop.
    for (ConfigParams *set : qAsConst(m_customConfigs))
        set->deleteLater();
    m_customConfigs.clear();
}

ConfigParams *ZelkInterface::addCustomConfigSet()
{
    auto *set = new ConfigParams(this);
    const int index = m_customConfigs.size();
    m_customConfigs.append(set);
    // The captured index equals the slot position because sets are only appended, and a removed
    // set is always the last one.
    connect(set, &ConfigParams::updateRequested, this, [this, index]() { m_commands->customConfigGet(index, false); });
    connect(set, &ConfigParams::updateRequestDefault, this,
            [this, index]() { m_commands->customConfigGet(index, true); });
    return set;
}

template <typename Signal, typename Unpack>
bool ZelkInterface::fetchChunked(const ChunkRequest &request, Signal signal, Unpack unpack, QByteArray &out)
{
    // The collector refuses data beyond kMaxChunkedFetchBytes; a refusal ends the retries.
    ChunkCollector chunks(kMaxChunkedFetchBytes);
    const auto exchange = [&](int len, int offset) {
        // Up to kChunkAttempts requests per chunk; a timeout or an ignored reply uses up one
        // attempt.
        for (int attempt = 0; attempt < kChunkAttempts && !chunks.refused(); ++attempt) {
            // waitFor sends the request, then waits up to kChunkReplyTimeoutMs for a reply that
            // unpack accepts.
            const bool moved = EventWait::waitFor(
                m_commands, signal, [&]() { request(len, offset); },
                [&](auto... args) { return unpack(chunks, args...); }, kChunkReplyTimeoutMs);
            if (moved)
                return true;
        }
        return false;
    };

    // The first request, at offset 0 with a fixed length, also tells the collector the total size.
    bool ok = exchange(kChunkFirstLen, 0);
    while (ok && chunks.data().size() < chunks.total())
        ok = exchange(qMin(chunks.total() - chunks.data().size(), kChunkMaxLen), chunks.data().size());
    // out is emptied on failure, never left with partial data.
    out = chunks.complete() ? chunks.data() : QByteArray();
    return chunks.complete();
}

void ZelkInterface::loadCustomConfigs(const FW_RX_PARAMS &params, const DeviceCache &cache)
{
    clearCustomConfigs();
    bool success = true;
    // Stops at the first failed fetch, so the later sets are absent and m_customConfigsLoaded ends
    // false.
    for (int i = 0; i < params.customConfigNum; ++i) {
        const QString cacheName = QStringLiteral("conf_custom_%1").arg(i);

        QByteArray data;
        // A cached copy is tried first, so a cache hit costs no device traffic.
        if (cache.read(cacheName, &data)) {
            ConfigParams *set = addCustomConfigSet();
            if (set->loadParamDefinitionsCompressed(data)) {
                emitStatusMessage(tr("Got cached %1").arg(set->getLongName(QStringLiteral("hw_name"))), true);
                continue;
            }
            // A cache file that does not load is fetched again, in the same slot so that later indexes
            // keep the device's numbering.
            qCWarning(lcSession) << "Cached custom configuration does not load, fetching it again:"
                                 << cache.pathFor(cacheName, data);
            // Removing the set just appended lets the fetched set below take the same index i.
            m_customConfigs.removeLast();
            set->deleteLater();
        }

        const bool fetched = fetchChunked(
            [this, i](int len, int offset) { m_commands->customConfigGetChunk(i, len, offset); },
            &Commands::customConfigChunkRx,
            [i](ChunkCollector &chunks, int confId, int lenConf, int ofsConf, QByteArray chunk) {
                // Replies for another configuration id are ignored and do not count as a chunk.
                return confId == i ? chunks.take(lenConf, ofsConf, chunk) : EventWait::Verdict::Ignore;
            },
            data);
        if (!fetched) {
            emitMessageDialog(tr("Get Custom Config"), tr("Could not read custom config from hardware"), false, false);
            success = false;
            break;
        }

        ConfigParams *set = addCustomConfigSet();
        if (set->loadParamDefinitionsCompressed(data)) {
            emitStatusMessage(tr("Got %1").arg(set->getLongName(QStringLiteral("hw_name"))), true);
            const QString cached = cache.write(cacheName, data);
            if (!cached.isEmpty())
                emitStatusMessage(tr("Cached %1").arg(cached), true);
        } else {
            // The set stays in its slot (empty) so that later indexes keep the device's numbering; the user
            // learns why its page stays empty.
            qCWarning(lcSession) << "Custom configuration" << i << "from the device does not load";
            emitStatusMessage(
                tr("Custom configuration %1 from the device was not loaded: %2").arg(i).arg(set->xmlStatus()), false);
        }
    }
    // Only a failed fetch clears this; a fetched set that does not load leaves it true.
    m_customConfigsLoaded = success;
}

bool ZelkInterface::decodeQml(const QByteArray &compressed, QString &out)
{
    // The bytes come from the device: inflated with a bound, whatever their length field claims.
    QByteArray raw;
    // An empty result also counts as damaged.
    if (!CompressedData::uncompress(compressed, &raw, kMaxQmlBytes) || raw.isEmpty()) {
        qCWarning(lcSession) << "Device QML damaged or larger than" << kMaxQmlBytes << "bytes";
        return false;
    }
    // The text ends at the first NUL byte if one is present.
    const int zero = raw.indexOf('\0');
    out = QString::fromUtf8(zero >= 0 ? raw.left(zero) : raw);
    return true;
}

void ZelkInterface::loadDeviceQml(bool isHw, const DeviceCache &cache)
{
    const QString cacheName = isHw ? QStringLiteral("qml_hw") : QStringLiteral("qml_app");
    // The references pick the member pair for HW or App, so the rest of the method serves both.
    QString &text = isHw ? m_qmlHw : m_qmlApp;
    bool &loaded = isHw ? m_qmlHwLoaded : m_qmlAppLoaded;

    QByteArray data;
    // A cache entry that reads but does not decode falls through to a fetch from the device.
    if (cache.read(cacheName, &data) && decodeQml(data, text)) {
        loaded = true;
        emitStatusMessage(isHw ? tr("Got cached qmlui HW") : tr("Got cached qmlui App"), true);
        return;
    }

    const auto unpack = [](ChunkCollector &chunks, int lenQml, int ofsQml, QByteArray chunk) {
        return chunks.take(lenQml, ofsQml, chunk);
    };
    const bool fetched = isHw ? fetchChunked([this](int len, int offset) { m_commands->qmlUiHwGet(len, offset); },
                                             &Commands::qmluiHwRx, unpack, data)
                              : fetchChunked([this](int len, int offset) { m_commands->qmlUiAppGet(len, offset); },
                                             &Commands::qmluiAppRx, unpack, data);
    if (fetched && decodeQml(data, text)) {
        loaded = true;
        emitStatusMessage(isHw ? tr("Got qmlui HW") : tr("Got qmlui App"), true);
        // The compressed bytes are cached as received, the same form decodeQml reads back.
        const QString cached = cache.write(cacheName, data);
        if (!cached.isEmpty())
            emitStatusMessage(tr("Cached %1").arg(cached), true);
    } else {
        // Cleared so that an old text in the member stays hidden by qmlHw() and qmlApp().
        loaded = false;
        if (isHw)
            emitMessageDialog(tr("Get qmlui HW"), tr("Could not read qmlui HW from hardware"), false, false);
        else
            emitMessageDialog(tr("Get qmlui App"), tr("Could not read qmlui App from hardware"), false, false);
    }
}
