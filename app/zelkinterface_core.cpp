// Construction, destruction, accessors and user notices of the session.

#include "app/zelkinterface.h"

#include "app/definitions.h"

#include "app/applogging.h"
#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "app/credentialstore.h"
#include "app/fwarchive.h"
#include "app/fwupload.h"
#include "app/profilelist.h"
#include "app/rtlog.h"
#include "app/settingslock.h"
#include "app/userpreferences.h"
#include "config/configparams.h"
#include "protocol/canscanjob.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"
#include "transport/bleuart.h"
#include "wire/packet.h"

#include <QCoreApplication>
#include <QTimer>

// Builds the session object that owns the parameter sets, packet framer, command set, firmware
// upload and archive helpers, BLE transport, preferences, profiles, backups and realtime log, and
// forwards their signals as its own. The constructor's order matters: DeviceRequests needs the
// command set, the BLE address and persisted lists come from settings opened in the initializer
// list, and the command set receives its motor and application sets before connectCommandSet hooks
// its signals. create() builds a session, reports unusable definitions, then loads the firmware
// notes and the newest definitions. The firmware-version handler is guarded by a counter, so
// nested detach and attach pairs reconnect it only when the outermost attach runs.
Q_LOGGING_CATEGORY(lcSession, "zelk.session")

ZelkInterface::ZelkInterface(QObject *parent, std::shared_ptr<CredentialStore> credentials)
    : QObject(parent),
      m_settings(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
      m_credentials(credentials ? std::move(credentials)
                                : std::make_shared<KeychainCredentialStore>(QStringLiteral("ZELK Tool")))
{
    // Settings are written to a temporary file that replaces the old one, never over it in place.
    m_settings.setAtomicSyncRequired(true);
    // Runs before any value is read, with the file name the settings object resolved from the
    // organization and application names.
    SettingsLock::clearAbandoned(m_settings.fileName());

    // 1. Parameter sets, framer, command set and the poll timer.
    m_mcConfig = new ConfigParams(this);
    m_appConfig = new ConfigParams(this);
    m_infoConfig = new ConfigParams(this);
    m_fwConfig = new ConfigParams(this);
    m_packet = new Packet(this);
    m_commands = new Commands(this);
    // Takes m_commands, so the command set must be created first.
    m_requests = new DeviceRequests(m_commands, this);
    // startCanScan() hands its job to QML.
    qRegisterMetaType<CanScanJob *>();
    m_fwUpload = new FwUpload(this, m_commands);
    connect(m_fwUpload, &FwUpload::statusChanged, this, &ZelkInterface::fwUploadStatus);
    m_fwArchive = new FwArchive(this);
    connect(m_fwArchive, &FwArchive::progress, this, &ZelkInterface::fwArchiveDlProgress);
    m_pollTimer = new QTimer(this);
    // The timer is started here but joined to timerSlot only in step 8; the constructor never
    // returns to the event loop in between, so no timeout is lost.
    m_pollTimer->start(kPollTimerMs);
    m_prefs = new UserPreferences(this);
    m_profiles = new ProfileList(this);
    m_backups = std::make_unique<ConfigBackupStore>();
    // The runner gets a plain pointer to the store, which m_backups keeps owning.
    m_backupRunner = std::make_unique<ConfigBackupRunner>(this, m_backups.get());
    m_rtLog = new RtLog(this);
    connect(m_prefs, &UserPreferences::useImperialUnitsChanged, this, &ZelkInterface::useImperialUnitsChanged);
    connect(m_profiles, &ProfileList::changed, this, &ZelkInterface::profilesUpdated);
    // A lambda is used because emitMessageDialog is overloaded, which makes a bare member pointer
    // ambiguous here.
    connect(m_rtLog, &RtLog::messageDialog, this,
            [this](const QString &title, const QString &msg, bool isGood) { emitMessageDialog(title, msg, isGood); });
    connect(m_rtLog, &RtLog::statusMessage, this, &ZelkInterface::emitStatusMessage);

    // 2. Connection settings.
    readConnectionSettings();

    // 3. TCP, UDP and hub connections are links made by the connect calls (zelkinterface_connections.cpp).

    // 4. BLE transport: it lives as long as the session, since the interface scans through it; a BLE
    // link carries its bytes while connected.
    m_bleUart = new BleUart(this);
    // Stays empty when no BLE address was ever stored.
    m_lastBleAddr = m_settings.value(QStringLiteral("ble_addr"), QString()).toString();
    connect(m_bleUart, &BleUart::unintentionalDisconnect, this, &ZelkInterface::bleUnintentionalDisconnect);

    // 5. Bridges and the two one-second timers.
    setupBridges();

    // 6. Persisted lists and preference flags.
    readPersistedSettings();

    // 7. The command set decodes configurations into the motor and application sets.
    m_commands->setAppConfig(m_appConfig);
    // Both sets are given to the command set before connectCommandSet, so decoded configurations
    // have a target from the first reply on.
    m_commands->setMcConfig(m_mcConfig);

    // 8. Signal wiring.
    connect(m_pollTimer, &QTimer::timeout, this, &ZelkInterface::timerSlot);
    connect(m_packet, &Packet::dataToSend, this, &ZelkInterface::packetDataToSend);
    connect(m_packet, &Packet::packetReceived, this, &ZelkInterface::packetReceived);
    connectCommandSet();
}

// Settings are stored once more as the session ends.
ZelkInterface::~ZelkInterface() { storeSettings(); }

void ZelkInterface::resyncReceiver() { m_packet->resync(); }

Commands *ZelkInterface::commands() const { return m_commands; }
ConfigParams *ZelkInterface::mcConfig() const { return m_mcConfig; }
ConfigParams *ZelkInterface::appConfig() const { return m_appConfig; }
ConfigParams *ZelkInterface::infoConfig() const { return m_infoConfig; }
ConfigParams *ZelkInterface::fwConfig() const { return m_fwConfig; }
BleUart *ZelkInterface::bleDevice() const { return m_bleUart; }

// Reports 0 until the sets are loaded, even while m_customConfigs already holds sets.
int ZelkInterface::customConfigNum() const { return m_customConfigsLoaded ? m_customConfigs.size() : 0; }

ConfigParams *ZelkInterface::customConfig(int configNum) const
{
    // Returns nullptr before loading finishes and for any index outside 0 to size minus one.
    if (!m_customConfigsLoaded || configNum < 0 || configNum >= m_customConfigs.size())
        return nullptr;
    return m_customConfigs.at(configNum);
}

bool ZelkInterface::customConfigsLoaded() const { return m_customConfigsLoaded; }
bool ZelkInterface::customConfigRxDone() const { return m_customConfigRxDone; }
bool ZelkInterface::qmlHwLoaded() const { return m_qmlHwLoaded; }
bool ZelkInterface::qmlAppLoaded() const { return m_qmlAppLoaded; }
// An old text left in m_qmlHw is hidden once the loaded flag is cleared.
QString ZelkInterface::qmlHw() const { return m_qmlHwLoaded ? m_qmlHw : QString(); }
QString ZelkInterface::qmlApp() const { return m_qmlAppLoaded ? m_qmlApp : QString(); }
bool ZelkInterface::fwRx() const { return m_fwRx; }
// Returns whether the deserialize-failure message was already shown.
bool ZelkInterface::deserializeFailedSinceConnected() const { return m_deserialFailedMessageShown; }
FW_RX_PARAMS ZelkInterface::getLastFwRxParams() const { return m_lastFwParams; }
bool ZelkInterface::getFwSupportsConfiguration() const { return m_fwSupportsConfiguration; }
QString ZelkInterface::getFirmwareNow() const { return m_fwTxt; }

// Clearing the flag lets fwVersionReceived accept the next version reply, since it returns early
// while m_fwRx is set.
void ZelkInterface::reloadFirmware() { setFirmwareReceived(false); }

void ZelkInterface::emitStatusMessage(const QString &msg, bool isGood) { emit statusMessage(msg, isGood); }

void ZelkInterface::emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText)
{
    emit messageDialog(title, msg, isGood, richText);
}

// This overload always shows plain text.
void ZelkInterface::emitMessageDialog(const QString &title, const QString &msg, bool isGood)
{
    emit messageDialog(title, msg, isGood, false);
}

void ZelkInterface::emitConfigurationChanged() { emit configurationChanged(); }

void ZelkInterface::setFirmwareReceived(bool rx)
{
    const bool old = m_fwRx;
    m_fwRx = rx;
    // Losing the firmware invalidates everything learned in the handshake; setting it to true
    // leaves these flags untouched.
    if (!m_fwRx) {
        m_customConfigsLoaded = false;
        m_customConfigRxDone = false;
        m_qmlHwLoaded = false;
        m_qmlAppLoaded = false;
    }
    // refreshState runs on every call, while fwRxChanged is emitted only when the value actually
    // changes.
    refreshState();
    if (old != rx)
        emit fwRxChanged(rx, m_commands->isLimitedMode());
}

std::unique_ptr<ZelkInterface> ZelkInterface::create(std::shared_ptr<CredentialStore> credentials)
{
    // No Qt parent: the returned unique_ptr is the only owner.
    auto zelk = std::make_unique<ZelkInterface>(nullptr, std::move(credentials));
    // Definitions a user placed that cannot serve are reported once, as the session starts.
    QStringList problems;
    Definitions::sources(&problems);
    for (const QString &p : qAsConst(problems))
        qCWarning(lcSession).noquote() << p;
    // The firmware notes are loaded before the definitions, so the known-issues lookup in the
    // handshake finds them.
    zelk->fwConfig()->loadParamDefinitionsFile(QStringLiteral("://res/config/fw.xml"));
    Definitions::loadNewest(zelk.get());
    return zelk;
}

void ZelkInterface::storeConnectionType(int type)
{
    m_connType = type;
    // The type is written to settings at once, not only when the session ends.
    m_settings.setValue(QStringLiteral("connection_type"), type);
}

void ZelkInterface::connectCommandSet()
{
    connect(m_commands, &Commands::dataToSend, this, &ZelkInterface::cmdDataToSend);
    attachFwVersionHandler();
    connect(m_commands, &Commands::ackReceived, this, &ZelkInterface::ackReceived);
    connect(m_mcConfig, &ConfigParams::updated, this, &ZelkInterface::mcconfUpdated);
    connect(m_appConfig, &ConfigParams::updated, this, &ZelkInterface::appconfUpdated);
    connect(m_commands, &Commands::mcConfigWriteSent, this, &ZelkInterface::mcConfigWriteSent);
    connect(m_commands, &Commands::valuesReceived, m_rtLog, &RtLog::valuesReceived);
    connect(m_commands, &Commands::valuesSetupReceived, m_rtLog, &RtLog::setupValuesReceived);
    connect(m_commands, &Commands::valuesImuReceived, m_rtLog, &RtLog::imuValuesReceived);
    // valuesReceived feeds the realtime log once that exists.
    connect(m_commands, &Commands::deserializeConfigFailed, this, &ZelkInterface::deserializeConfigFailed);
    connect(m_commands, &Commands::customConfigRx, this, &ZelkInterface::customConfigRx);
    connect(m_commands, &Commands::customConfigAckReceived, this, &ZelkInterface::customConfigAckReceived);
}

void ZelkInterface::detachFwVersionHandler()
{
    // Only the first of nested detaches disconnects; each one raises the counter.
    if (m_fwHandlerDetach++ == 0)
        disconnect(m_commands, &Commands::fwVersionReceived, this, &ZelkInterface::fwVersionReceived);
}

void ZelkInterface::attachFwVersionHandler()
{
    // Example: two detaches leave the counter at 2, the first attach brings it to 1 and keeps the
    // slot detached, the second brings it to 0 and reconnects. An attach at 0, as from
    // connectCommandSet, stays at 0, and UniqueConnection stops a second connection.
    if (m_fwHandlerDetach > 0)
        --m_fwHandlerDetach;
    if (m_fwHandlerDetach == 0)
        connect(m_commands, &Commands::fwVersionReceived, this, &ZelkInterface::fwVersionReceived,
                Qt::UniqueConnection);
}
