#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <functional>
#include <memory>

// The services are complete types here: QML reaches them through the properties below.
#include "app/configbackups.h"
#include "app/connections.h"
#include "app/fwupload.h"
#include "app/logdata.h"
#include "app/pairing.h"
#include "app/profilelist.h"
#include "app/rtlog.h"
#include "app/sessionstate.h"
#include "app/userpreferences.h"
#include "config/compresseddata.h"
#include "wire/datatypes.h"

class BleUart;
class CanScanJob;
class Commands;
class DeviceRequests;
class ConfigBackupRunner;
class ConfigBackupStore;
class CredentialStore;
class ConfigParams;
class Link;
class FwArchive;
class FwUpload;
class Handshake;
class Packet;
class QTimer;
class QUdpSocket;
class TcpServerSimple;
class UdpServerSimple;

// The session object, one per process, reachable from QML as the singleton "ZelkIf". It owns the
// framer, the command set, the parameter sets, the transports and the bridges, and it is the one place
// that knows whether a controller is connected and whether its firmware has been accepted.
// The implementation is split by concern into zelkinterface_*.cpp:
//   _core (construction, accessors, messages), _connections (transports, receive and send paths),
//   _timers (poll, custom-configuration and announcement timers), _handshake (firmware handshake,
//   definitions, custom configurations, device QML), _reactions (command-set reactions), _can (CAN
//   scan and overrides), _bridges (network bridge), _settings (persisted keys, profiles, pairing,
//   preferences), _backup (configuration backups), _rtlog (realtime data log).
// Its services are objects of their own, reachable as constant properties (ZelkIf.connections,
// .preferences, .profiles, .pairing, .backups, .rtlog, .upload), each with its own properties and signals.
// The session's invokables of the same names are thin forwards to them, kept for device-supplied QML.
class ZelkInterface : public QObject
{
    Q_OBJECT
    // State for bindings; each value is set before its change signal fires.
    Q_PROPERTY(bool connected READ isPortConnected NOTIFY portConnectedChanged)
    Q_PROPERTY(QString portName READ getConnectedPortName NOTIFY portNameChanged)
    Q_PROPERTY(bool firmwareReceived READ fwRx NOTIFY firmwareReceivedChanged)
    Q_PROPERTY(bool limitedMode READ isLimitedMode NOTIFY limitedModeChanged)
    Q_PROPERTY(QString firmwareText READ getFirmwareNow NOTIFY firmwareTextChanged)
    Q_PROPERTY(QString hardwareText READ hardwareText NOTIFY hardwareTextChanged)
    Q_PROPERTY(QString uuid READ getConnectedUuid NOTIFY uuidChanged)
    Q_PROPERTY(int canTarget READ canTarget NOTIFY canTargetChanged)
    Q_PROPERTY(double uploadProgress READ getFwUploadProgress NOTIFY uploadProgressChanged)
    Q_PROPERTY(QString uploadStatus READ getFwUploadStatus NOTIFY uploadProgressChanged)
    Q_PROPERTY(double uploadBytesDone READ fwUploadBytesDone NOTIFY uploadProgressChanged)
    Q_PROPERTY(double uploadBytesTotal READ fwUploadBytesTotal NOTIFY uploadProgressChanged)
    // Services.
    Q_PROPERTY(Connections *connections READ connections CONSTANT)
    Q_PROPERTY(UserPreferences *preferences READ preferences CONSTANT)
    Q_PROPERTY(ProfileList *profiles READ profiles CONSTANT)
    Q_PROPERTY(Pairing *pairing READ pairing CONSTANT)
    Q_PROPERTY(ConfigBackups *backups READ backups CONSTANT)
    Q_PROPERTY(RtLog *rtlog READ rtLog CONSTANT)
    Q_PROPERTY(FwUpload *upload READ fwUploader CONSTANT)

public:
    // Connection types as stored under "connection_type".
    using ConnType = Connections::ConnType;
    static constexpr ConnType ConnNone = Connections::ConnNone;
    static constexpr ConnType ConnTcp = Connections::ConnTcp;
    static constexpr ConnType ConnBle = Connections::ConnBle;
    static constexpr ConnType ConnUdp = Connections::ConnUdp;
    static constexpr ConnType ConnTcpHub = Connections::ConnTcpHub;

    static constexpr int kPollTimerMs = 20;
    // Version requests go out on every fourth poll tick (80 ms).
    static constexpr int kFwRequestEveryTicks = 4;
    // Unanswered version requests after which the session gives up (the 25th request).
    static constexpr int kFwRequestMaxRetries = 24;
    static constexpr int kCustomConfigTimerMs = 1000;
    static constexpr int kAnnounceTimerMs = 1000;
    static constexpr quint16 kAnnouncePort = 65109;
    static constexpr int kDefaultHubPort = Connections::kDefaultHubPort;
    // Upper bound of decompressed device QML.
    static constexpr int kMaxQmlBytes = CompressedData::kMaxDeviceQmlSize;
    // Version of the introduction that isIntroDone asks about.
    static constexpr int kIntroVersion = 1;

    // credentials: where the hub passwords live; by default the platform's secure storage. Tests pass
    // an in-memory store (shared, so that a second session sees what the first one kept).
    explicit ZelkInterface(QObject *parent = nullptr, std::shared_ptr<CredentialStore> credentials = nullptr);
    // A session ready for use: the firmware notes and the newest definitions loaded, so that pages have
    // parameters before any device is connected.
    static std::unique_ptr<ZelkInterface> create(std::shared_ptr<CredentialStore> credentials = nullptr);
    ~ZelkInterface() override;

    // ---- Owned objects and handshake results (zelkinterface_core.cpp)
    Q_INVOKABLE Commands *commands() const;
    Q_INVOKABLE ConfigParams *mcConfig() const;
    Q_INVOKABLE ConfigParams *appConfig() const;
    Q_INVOKABLE ConfigParams *infoConfig() const;
    Q_INVOKABLE ConfigParams *fwConfig() const;
    Q_INVOKABLE BleUart *bleDevice() const;
    Connections *connections() const { return m_connections; }
    UserPreferences *preferences() const { return m_prefs; }
    ProfileList *profiles() const { return m_profiles; }
    Pairing *pairing() const { return m_pairing; }
    ConfigBackups *backups() const { return m_backupService; }
    /// Number of custom configuration sets once loaded, else 0.
    Q_INVOKABLE int customConfigNum() const;
    /// Custom configuration set configNum, or null.
    Q_INVOKABLE ConfigParams *customConfig(int configNum) const;
    Q_INVOKABLE bool customConfigsLoaded() const;
    Q_INVOKABLE bool customConfigRxDone() const;
    Q_INVOKABLE bool qmlHwLoaded() const;
    Q_INVOKABLE bool qmlAppLoaded() const;
    /// Device-supplied hardware QML when loaded, else empty.
    Q_INVOKABLE QString qmlHw() const;
    /// Device-supplied application QML when loaded, else empty.
    Q_INVOKABLE QString qmlApp() const;
    /// True once the firmware handshake accepted the connected device.
    Q_INVOKABLE bool fwRx() const;
    Q_INVOKABLE bool deserializeFailedSinceConnected() const;
    Q_INVOKABLE FW_RX_PARAMS getLastFwRxParams() const;
    Q_INVOKABLE bool getFwSupportsConfiguration() const;
    /// Firmware text of the last handshake ("x.x" before the first one).
    Q_INVOKABLE QString getFirmwareNow() const;
    /// Versions listed by the loaded information definitions, as "major.minor" (two-digit minor).
    Q_INVOKABLE QStringList getSupportedFirmwares() const;
    /// True while the connected device is served in limited mode.
    Q_INVOKABLE bool isLimitedMode() const;
    /// Hardware name of the last handshake, empty before one.
    Q_INVOKABLE QString hardwareText() const;
    /// CAN id the commands are forwarded to, -1 when they go to the connected device.
    Q_INVOKABLE int canTarget() const;
    /// Clears the firmware-received flag so that the handshake runs again.
    Q_INVOKABLE void reloadFirmware();

    // ---- Messages
    Q_INVOKABLE void emitStatusMessage(const QString &msg, bool isGood);
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood);
    Q_INVOKABLE void emitConfigurationChanged();

    // ---- Connections (zelkinterface_connections.cpp)
    /// True while the link to a device is open.
    Q_INVOKABLE bool isPortConnected() const;
    Q_INVOKABLE void disconnectPort();
    /// For a caller whose reply is overdue: lets the receive framer give up a frame that a damaged
    /// one may have faked, so that replies received behind it are delivered (Packet::resync).
    void resyncReceiver();
    Q_INVOKABLE bool reconnectLastPort();
    Q_INVOKABLE bool lastPortAvailable() const;
    Q_INVOKABLE bool autoconnect();
    Q_INVOKABLE bool isAutoconnectOngoing() const;
    Q_INVOKABLE double getAutoconnectProgress() const;
    /// Short description of the current connection ("Not connected" without one).
    Q_INVOKABLE QString getConnectedPortName() const;
    Q_INVOKABLE void connectTcp(const QString &server, int port);
    Q_INVOKABLE void connectTcpHub(const QString &server, int port, const QString &id, const QString &pass);
    /// Connects to the stored hub device whose uuid() matches; false when none does.
    Q_INVOKABLE bool connectTcpHubUuid(const QString &uuid);
    Q_INVOKABLE void connectUdp(const QString &server, int port);
    Q_INVOKABLE void connectBle(const QString &address);
    Q_INVOKABLE bool hasBluetooth() const;
    Q_INVOKABLE QString getLastTcpServer() const;
    Q_INVOKABLE int getLastTcpPort() const;
    Q_INVOKABLE QString getLastUdpServer() const;
    Q_INVOKABLE int getLastUdpPort() const;
    Q_INVOKABLE QString getLastTcpHubServer() const;
    Q_INVOKABLE int getLastTcpHubPort() const;
    Q_INVOKABLE QString getLastTcpHubZelkID() const;
    Q_INVOKABLE QString getLastTcpHubZelkPass() const;
    /// Device UUID text while connected, else empty.
    Q_INVOKABLE QString getConnectedUuid() const;
    // Connects over a link made elsewhere (the demo device's in-process link, a test's stand-in),
    // replacing the current one; the session owns it from here on. Only the kinds that a user picks
    // (TCP, UDP, hub, BLE) are remembered as the last connection.
    void connectLink(Link *link);
    // The same; with `remember` false nothing of this connection is stored (a connection given on the
    // command line is not the user's choice for the next start).
    void connectLink(Link *link, bool remember);

    // Transports this system does not offer; kept so that shared QML keeps working.
    Q_INVOKABLE bool connectSerial(const QString &port, int baudrate);
    Q_INVOKABLE bool connectCANbus(const QString &backend, const QString &ifName, int bitrate);
    Q_INVOKABLE QVariantList listSerialPorts();
    Q_INVOKABLE bool isCANbusConnected() const;
    Q_INVOKABLE void setCANbusReceiverID(int node_ID);
    Q_INVOKABLE void scanCANbus();

    // ---- CAN forwarding (zelkinterface_can.cpp)
    /// Pings the bus from the directly connected device; empty when not connected or on time-out. A thin
    /// wait on the scan job.
    Q_INVOKABLE QVector<int> scanCan();
    /// The bus scan as a job, started; it deletes itself after finished. A scan that ends Ok becomes
    /// getCanDevsLast().
    Q_INVOKABLE CanScanJob *startCanScan();
    /// Requests addressed to one device each, with their replies matched to them.
    DeviceRequests *requests() const { return m_requests; }
    Q_INVOKABLE QVector<int> getCanDevsLast() const;
    Q_INVOKABLE void ignoreCanChange(bool ignore);
    Q_INVOKABLE bool isIgnoringCanChanges() const;
    /// Temporarily redirects the command set without restarting the handshake.
    Q_INVOKABLE void canTmpOverride(bool fwdCan, int canId);
    Q_INVOKABLE void canTmpOverrideEnd();
    /// The addressing outside any temporary override, as "sendCan" and "canId": the device the user chose.
    Q_INVOKABLE QVariantMap canAddressing() const;

    // ---- Network bridge (zelkinterface_bridges.cpp)
    Q_INVOKABLE bool tcpServerStart(int port);
    Q_INVOKABLE void tcpServerStop();
    Q_INVOKABLE bool tcpServerIsRunning() const;
    Q_INVOKABLE bool tcpServerIsClientConnected() const;
    Q_INVOKABLE QString tcpServerClientIp() const;
    Q_INVOKABLE bool tcpServerConnectToHub(const QString &server, int port, const QString &id, const QString &pass);
    Q_INVOKABLE bool udpServerStart(int port);
    Q_INVOKABLE void udpServerStop();
    Q_INVOKABLE bool udpServerIsRunning() const;
    Q_INVOKABLE bool udpServerIsClientConnected() const;
    Q_INVOKABLE QString udpServerClientIp() const;
    TcpServerSimple *tcpServer() const;
    UdpServerSimple *udpServer() const;

    // ---- Firmware upload and archive (zelkinterface_firmware.cpp; the work is done by FwUpload and FwArchive)
    /// Uploads a firmware or boot loader image, blocking in nested event loops until it has returned.
    Q_INVOKABLE bool uploadFirmwareImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo,
                                         bool autoDisconnect);
    /// Uploads a firmware image to the connected device only, with LZO allowed and without disconnecting.
    Q_INVOKABLE bool fwUpdate(QByteArray newFirmware);
    /// Cancels the running upload before its next chunk.
    Q_INVOKABLE void fwUploadCancel();
    /// Fraction of the image sent, -1 when no upload runs.
    Q_INVOKABLE double getFwUploadProgress() const;
    Q_INVOKABLE QString getFwUploadStatus() const;
    Q_INVOKABLE bool isCurrentFwBootloader() const;
    /// Bytes of the running (or last) upload sent so far and in all, header included; 0 before the first
    /// chunk.
    Q_INVOKABLE double fwUploadBytesDone() const;
    Q_INVOKABLE double fwUploadBytesTotal() const;
    /// Downloads the firmware archive; false only when the local file cannot be opened.
    Q_INVOKABLE bool downloadFwArchive();
    FwUpload *fwUploader() const;

    // ---- Settings read by the session (zelkinterface_settings.cpp)
    Q_INVOKABLE void storeSettings();
    Q_INVOKABLE QVariantList getProfiles() const;
    Q_INVOKABLE void addProfile(const QVariant &profile);
    Q_INVOKABLE void clearProfiles();
    Q_INVOKABLE void deleteProfile(int index);
    Q_INVOKABLE void moveProfileUp(int index);
    Q_INVOKABLE void moveProfileDown(int index);
    /// Profile index, or the default profile outside the list.
    Q_INVOKABLE MCCONF_TEMP getProfile(int index) const;
    Q_INVOKABLE void updateProfile(int index, const QVariant &profile);
    /// True when the local motor configuration holds the profile's limits.
    Q_INVOKABLE bool isProfileInUse(int index) const;
    Q_INVOKABLE MCCONF_TEMP createMcconfTemp() const;
    /// Sets the profile's limits in the local motor configuration only.
    Q_INVOKABLE void updateMcconfFromProfile(const MCCONF_TEMP &profile);
    Q_INVOKABLE QStringList getPairedUuids() const;
    Q_INVOKABLE bool addPairedUuid(const QString &uuid);
    Q_INVOKABLE bool deletePairedUuid(const QString &uuid);
    Q_INVOKABLE void clearPairedUuids();
    Q_INVOKABLE void storeBleName(const QString &address, const QString &name);
    Q_INVOKABLE QString getBleName(const QString &address) const;
    Q_INVOKABLE void storeBlePreferred(const QString &address, bool preferred);
    Q_INVOKABLE bool getBlePreferred(const QString &address) const;
    Q_INVOKABLE void clearTcpHubDevs();
    Q_INVOKABLE bool isIntroDone();
    Q_INVOKABLE void setIntroDone(bool done);
    Q_INVOKABLE bool useImperialUnits() const;
    Q_INVOKABLE void setUseImperialUnits(bool useImperialUnits);
    Q_INVOKABLE bool keepScreenOn() const;
    Q_INVOKABLE void setKeepScreenOn(bool on);
    Q_INVOKABLE bool useWakeLock() const;
    Q_INVOKABLE void setUseWakeLock(bool on);
    /// Kept for the pages; the platform keeps the screen on by itself.
    Q_INVOKABLE bool setWakeLock(bool lock);
    Q_INVOKABLE bool getAllowScreenRotation() const;
    Q_INVOKABLE void setAllowScreenRotation(bool allow);
    Q_INVOKABLE bool speedGaugeUseNegativeValues() const;
    Q_INVOKABLE void setSpeedGaugeUseNegativeValues(bool use);
    Q_INVOKABLE bool askQmlLoad() const;
    Q_INVOKABLE void setAskQmlLoad(bool ask);
    // Where storeSettings takes the dark-mode flag from (the theme service); by default the stored value.
    void setDarkModeSource(std::function<bool()> source);

    // ---- Configuration backups (zelkinterface_backup.cpp)
    Q_INVOKABLE bool confStoreBackup(bool can, const QString &name);
    Q_INVOKABLE bool confStoreBackup(bool can);
    Q_INVOKABLE bool confRestoreBackup(bool can);
    /// The same; with `clamp` a backup value outside its parameter's limits is written as the nearest
    /// allowed one instead of refusing that device's restore.
    Q_INVOKABLE bool confRestoreBackup(bool can, bool clamp);
    /// Writes one backup of confBackupHistory() (by its id) back to its device: the connected one or,
    /// with `can`, one on its CAN bus. The automatic backups before firmware updates live only there.
    Q_INVOKABLE bool confRestoreHistoryEntry(const QString &id, bool can, bool clamp = false);
    /// Loads a backup into the local motor and application sets; nothing is written to a device.
    Q_INVOKABLE bool confLoadBackup(const QString &uuid);
    Q_INVOKABLE QStringList confListBackups() const;
    Q_INVOKABLE void confClearBackups();
    Q_INVOKABLE QString confBackupName(const QString &uuid) const;
    /// Every stored backup, history included, oldest first: maps {index, id, uuid, name, time, firmware,
    /// automatic}; automatic ones were taken before a firmware update.
    Q_INVOKABLE QVariantList confBackupHistory() const;
    /// Parameters whose current local values differ from the device's backup: maps {name, longName,
    /// device, other, unit}. Read the configurations from the device first.
    Q_INVOKABLE QVariantList confDiffBackup(const QString &uuid) const;
    /// The same against a value file.
    Q_INVOKABLE QVariantList confDiffFile(const QString &file) const;
    /// The same for any backup of confBackupHistory() (by its id): {ok, error, diffs}; ok false with the
    /// reason when there is no such backup or its texts no longer decode.
    Q_INVOKABLE QVariantMap confDiffEntry(const QString &id) const;
    /// Reads the connected device's motor, application and first custom configuration into the local
    /// sets, blocking; false (with a dialog) when the device does not answer.
    Q_INVOKABLE bool confReadCurrent();
    ConfigBackupStore *backupStore() const;
    ConfigBackupRunner *backupRunner() const;

    // ---- Realtime data log (zelkinterface_rtlog.cpp)
    Q_INVOKABLE bool openRtLogFile(const QString &outDirectory);
    Q_INVOKABLE void closeRtLogFile();
    Q_INVOKABLE bool isRtLogOpen() const;
    Q_INVOKABLE QString rtLogFilePath() const;
    Q_INVOKABLE QVector<LOG_DATA> getRtLogData() const;
    Q_INVOKABLE bool loadRtLogFile(const QString &file);
    Q_INVOKABLE bool loadRtLogFile(const QByteArray &data);
    Q_INVOKABLE LOG_DATA getRtLogSample(double progress) const;
    Q_INVOKABLE LOG_DATA getRtLogSampleAtValTimeFromStart(int time) const;
    RtLog *rtLog() const;

    Q_INVOKABLE bool hasPairedUuid(const QString &uuid) const;
    Q_INVOKABLE QVariantList getTcpHubDevs() const;
    Q_INVOKABLE bool updateTcpHubPassword(const QString &uuid, const QString &newPass);
    /// Address of the privacy policy page: the setting "privacyPolicyUrl", else the build's.
    Q_INVOKABLE QString privacyPolicyUrl() const;
    Q_INVOKABLE bool getLoadQmlUiOnConnect() const;
    Q_INVOKABLE void setLoadQmlUiOnConnect(bool loadQmlUiOnConnect);
    Q_INVOKABLE bool isBlockFwSwap() const;
    Q_INVOKABLE void setBlockFwSwap(bool block);
    Q_INVOKABLE bool reconnectLastCan();
    Q_INVOKABLE void setReconnectLastCan(bool set);
    Q_INVOKABLE bool scanCanOnConnect();
    Q_INVOKABLE void setScanCanOnConnect(bool set);
    Q_INVOKABLE bool showFwUpdateAvailable();
    Q_INVOKABLE void setShowFwUpdateAvailable(bool set);
    Q_INVOKABLE QString getLastBleAddr() const;

    // ---- Internal operations shared with other parts (not for QML)
    void setFirmwareReceived(bool rx);
    // The firmware handshake of the current connection (app/handshake.h).
    Handshake *handshake() const;
    // Supported versions of the loaded information definitions as (major, minor).
    QVector<QPair<int, int>> supportedFirmwarePairs() const;
    // Device cache directory of a device (UUID as hexadecimal text) and the hardware configuration CRC it
    // reports (empty without UUID or for CRC 0).
    static QString hwCacheDir(const QString &uuidHex, quint32 hwConfCrc);

signals:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    void fwUploadStatus(const QString &status, double progress, bool isOngoing);
    void fwRxChanged(bool rx, bool limited);
    void portConnectedChanged();
    void portNameChanged();
    void firmwareReceivedChanged();
    void limitedModeChanged();
    void firmwareTextChanged();
    void hardwareTextChanged();
    void uuidChanged();
    void canTargetChanged();
    void uploadProgressChanged();
    void autoConnectProgressUpdated(double progress, bool isOngoing);
    void autoConnectFinished();
    void unintentionalBleDisconnect();
    void profilesUpdated();
    void pairingListUpdated();
    void useImperialUnitsChanged(bool useImperialUnits);
    void configurationChanged();
    void configurationBackupsChanged();
    void customConfigLoadDone();
    void qmlLoadDone();
    void fwArchiveDlProgress(const QString &msg, double prog);
    void serialPortNotWritable(const QString &port);
    void CANbusNewNode(int node);
    void CANbusInterfaceListUpdated();

private slots:
    void timerSlot();
    void customConfigTimerSlot();
    void announceTimerSlot();
    void fwVersionReceived(FW_RX_PARAMS params);
    void appconfUpdated();
    void mcconfUpdated();
    void ackReceived(const QString &ackType);
    void customConfigRx(int confId, QByteArray data);
    void customConfigAckReceived(int confId);
    void mcConfigWriteSent(bool checkSet);
    void deserializeConfigFailed(bool isMc, bool isApp);

private:
    // The handshake carries out its decisions on the session's state.
    friend class Handshake;

    // Construction steps (zelkinterface_core.cpp, _bridges, _settings)
    void readPersistedSettings();
    // Hub passwords in the credential store (zelkinterface_settings.cpp).
    QString readSecret(const QString &storeKey, const QString &plainKey);
    void storeSecret(const QString &storeKey, const QString &value);
    bool keepsLegacyPlainSecret(const QString &storeKey, const QString &value) const;
    void storeLastHubPassword();
    void setupBridges();
    void connectCommandSet();

    // Handshake helpers (zelkinterface_handshake.cpp); the handshake itself is the Handshake object.
    bool ensureNewestDefinitionsListed();
    ConfigParams *addCustomConfigSet();
    static bool decodeQml(const QByteArray &compressed, QString &out);
    void clearCustomConfigs();

    // The connection's notifications (those of the current link only).
    void linkOpened();
    void linkClosed();
    void linkFailed(Link::Kind kind, const QString &message);
    void rememberHubDevice();
    // Compares the shown state with the current one and announces what changed (zelkinterface_state.cpp).
    void refreshState();

    // First version request of a new connection (zelkinterface_timers.cpp).
    void requestFwVersionNow();

    // ---- Settings store and persisted lists; profiles, preferences and backups in their own classes.
    QSettings m_settings;
    std::shared_ptr<CredentialStore> m_credentials;
    // What this session last read from or wrote to the credential store, by key: avoids rewriting
    // unchanged passwords and tells storeSettings which device passwords became stale.
    QHash<QString, QString> m_storedSecrets;
    // Clear-text passwords read from an earlier version's settings that no persistent store took over.
    QHash<QString, QString> m_legacyPlainSecrets;
    QVariantList m_tcpHubDevices;
    // Local device UUID -> (CAN device UUID, CAN id).
    QMap<QString, QPair<QString, int>> m_lastFwUuids;
    bool m_blockFwSwap = false;
    UserPreferences *m_prefs = nullptr;
    ProfileList *m_profiles = nullptr;
    Pairing *m_pairing = nullptr;
    ConfigBackups *m_backupService = nullptr;
    std::function<bool()> m_darkModeSource;

    // ---- Bridges and their timers
    TcpServerSimple *m_tcpServer = nullptr;
    UdpServerSimple *m_udpServer = nullptr;
    QTimer *m_announceTimer = nullptr;
    QTimer *m_customConfigTimer = nullptr;
    QUdpSocket *m_announceSocket = nullptr;

    // ---- Parameter sets and device-supplied descriptions
    ConfigParams *m_mcConfig = nullptr;
    ConfigParams *m_appConfig = nullptr;
    ConfigParams *m_infoConfig = nullptr;
    ConfigParams *m_fwConfig = nullptr;
    QVector<ConfigParams *> m_customConfigs;
    bool m_customConfigsLoaded = false;
    bool m_customConfigRxDone = false;
    bool m_qmlHwLoaded = false;
    bool m_qmlAppLoaded = false;
    QString m_qmlHw;
    QString m_qmlApp;

    // ---- Framing and commands
    QTimer *m_pollTimer = nullptr;
    Packet *m_packet = nullptr;
    Commands *m_commands = nullptr;
    DeviceRequests *m_requests = nullptr;
    // A bus scan that stores what it found in m_canDevsLast; it is not started.
    CanScanJob *makeCanScan(QObject *parent);

    // ---- Handshake state
    bool m_fwRx = false;
    bool m_deserialFailedMessageShown = false;
    int m_fwRetries = 0;
    int m_fwPollCnt = 0;
    QString m_fwTxt = QStringLiteral("x.x");
    int m_fwMajor = -1;
    int m_fwMinor = -1;
    QString m_hwTxt;
    QString m_uuidStr;
    QString m_uuidStrLocal;
    Handshake *m_handshake = nullptr;

    // ---- Firmware upload state
    FwUpload *m_fwUpload = nullptr;
    FwArchive *m_fwArchive = nullptr;
    bool m_fwUploadWasActive = false;
    bool m_fwSupportsConfiguration = false;

    // ---- The connection: the one link, the remembered connections, BLE discovery.
    Connections *m_connections = nullptr;

    // ---- Realtime log: the file, its rows and its inputs.
    RtLog *m_rtLog = nullptr;

    // ---- State as last announced to bindings
    SessionState m_shown;

    // ---- Poll-timer change detection and CAN state
    bool m_sendCanBefore = false;
    int m_canIdBefore = 0;
    bool m_wasConnected = false;
    bool m_autoconnectOngoing = false;
    double m_autoconnectProgress = 0.0;
    bool m_ignoreCanChange = false;
    bool m_canTmpOverride = false;
    bool m_canTmpFwdActive = false;
    int m_canTmpId = -1;
    QVector<int> m_canDevsLast;
    FW_RX_PARAMS m_lastFwParams;
    bool m_canReconnectDone = false;
};
