#pragma once

#include <QString>
#include <QStringList>

// What the command line of zelk-cli asks for, after parsing and checking. The hub password is read
// from the file named by --pass-file; it never appears on the command line.
struct CliOptions
{
    enum class Link { None, Tcp, Udp, Hub, Serial, Ble };
    enum class Command {
        None,
        Info,
        ScanCan,
        Values,
        Bms,
        Stats,
        McConf,
        AppConf,
        Custom,
        Terminal,
        Backup,
        Restore,
        Backups,
        Diff,
        Log,
        Pair,
        DetectFoc,
        RestoreDefaults,
        BatteryCut,
        Direction,
        SerialList,
        BleScan,
        FwUpload,
        FwList,
        // Script, package and QML commands, from here to the end (cli_script.cpp).
        LispUpload,
        LispRead,
        LispErase,
        LispStream,
        LispRepl,
        PkgInfo,
        PkgInstall,
        QmlUpload,
        QmlErase
    };
    enum class PairAction { None, Add, Remove, List };
    enum class ConfigAction { None, Get, Set };
    enum class DirectionAction { None, Get, Set, Test };

    static constexpr int kDefaultTcpPort = 65102;
    static constexpr int kDefaultUdpPort = 65102;
    static constexpr int kDefaultHubPort = 65101;
    static constexpr int kMaxCanId = 255;
    static constexpr int kDefaultSerialBaud = 115200;
    static constexpr int kDefaultScanSeconds = 5;
    static constexpr int kMaxScanSeconds = 120;
    // Streaming faster than this only queues requests behind the command set's rate limit.
    static constexpr double kMaxValuesRateHz = 100.0;
    // Detection defaults: a medium motor on a modest supply.
    static constexpr double kDefaultPowerLossW = 50.0;
    static constexpr double kDefaultCurrentMaxA = 30.0;
    static constexpr double kDefaultErpmMin = 4000.0;
    static constexpr double kDefaultOpenloopErpm = 1400.0;
    // Direction test defaults: a gentle spin of two seconds.
    static constexpr double kDefaultTestDuty = 0.1;
    static constexpr int kDefaultTestMs = 2000;
    static constexpr int kMaxTestMs = 60000;

    Link link = Link::None;
    QString host;
    int port = 0;
    QString hubId;
    QString hubPassword; // first line of --pass-file; never printed or logged
    QString serialPath;
    int serialBaud = kDefaultSerialBaud;
    QString bleAddress;
    int scanSeconds = kDefaultScanSeconds;
    int canId = -1; // -1: the connected device itself

    Command command = Command::None;
    ConfigAction configAction = ConfigAction::None;
    int customIndex = -1;
    QString file; // value file of get/set; "-" is standard output for get
    QString terminalCommand;
    double valuesRateHz = 0.0; // 0: read once
    int valuesCount = 0; // 0: until interrupted (with a rate)
    // values: which record; the motor values unless --setup or --imu.
    enum class ValuesFamily { Motor, Setup, Imu };
    ValuesFamily valuesFamily = ValuesFamily::Motor;
    // fw-upload: FILE is a .bin or .hex file, or an entry of the downloaded firmware archive.
    QString firmwareFile;
    bool fwBootloader = false;
    bool fwAllCan = false;
    bool fwNoLzo = false;
    bool fwNoBackup = false;

    // backup, restore: every motor controller on the bus; the name given to a backup.
    bool all = false;
    QString backupName;
    // diff: against the stored backup (of backupUuid, or of the device itself when empty), else `file`.
    bool diffBackup = false;
    QString backupUuid;
    // log
    QString outDir;
    int logSeconds = 0; // 0: until interrupted
    static constexpr double kDefaultLogRateHz = 10.0;
    // pair
    PairAction pairAction = PairAction::None;
    QString pairUuid;
    // Setup workflows.
    bool allCan = false; // also every motor controller behind the connected one
    double powerLoss = kDefaultPowerLossW;
    double currentMax = kDefaultCurrentMaxA; // input current; regeneration is limited to the same
    double erpmMin = kDefaultErpmMin;
    bool hfi = false;
    bool restoreMc = true;
    bool restoreApp = true;
    bool cutFromConfig = false;
    bool cutCautious = false;
    double cutStart = 0.0;
    double cutEnd = 0.0;
    DirectionAction directionAction = DirectionAction::None;
    bool directionInverted = false;
    double testDuty = kDefaultTestDuty;
    int testMs = kDefaultTestMs;

    // set, restore: values outside a parameter's limits are written as the nearest allowed value instead
    // of refusing the file (the device's restore).
    bool clamp = false;
    // restore: these backups of the history (ids as "backups" lists them) instead of each device's own.
    QStringList restoreEntries;
    // lisp-upload: reduce the source, start the script afterwards; qml-upload: full-screen page.
    bool reduce = false;
    bool run = false;
    bool fullscreen = false;
    bool appArea = false;

    bool json = false;
    bool verbose = false;
    bool showHelp = false;
    bool showVersion = false;
    QString helpText;
};

// Commands that work on a file alone and open no connection.
bool cliCommandNeedsDevice(CliOptions::Command command);

// Parses arguments (program name first). On failure returns false with a one-line reason in *error;
// every failure is a usage error (exit code 1). Reads the password file.
bool parseCliOptions(const QStringList &arguments, CliOptions *options, QString *error);

// Commands that work on the application's stored backups or pairings alone, without a device.
bool cliCommandNeedsDevice(CliOptions::Command command);

// Splits "HOST[:PORT]" ("[v6 address]:PORT" for IPv6). False when the port is not 1..65535 or the host is
// empty.
bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port);

// Splits "PATH[:BAUD]". False when the path is empty or the baud rate is not a whole number above 0.
bool splitSerialPath(const QString &text, int defaultBaud, QString *path, int *baud);
