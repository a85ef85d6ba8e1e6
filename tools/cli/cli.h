#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "firmware/fwbackup.h"
#include "tools/cli/clioptions.h"

class CliSession;
class CliValueFile;
class CliWait;
class ConfigParams;
class QJsonDocument;
class QTextStream;

// zelk-cli as a library: runs one command line against a device and writes results to `out` and
// messages to `err`. The program's main only adds the application object and signal handling, so
// tests run the same code in-process. The implementation is split by command family:
// cli.cpp (options, dispatch), cli_info.cpp (info, scan-can), cli_values.cpp, cli_config.cpp,
// cli_terminal.cpp, cli_backup.cpp (backup, restore, backups, diff, pair), cli_log.cpp,
// cli_setup.cpp (detect-foc, restore-defaults, battery-cut, direction), cli_firmware.cpp, cli_script.cpp
// (scripts, packages, device QML).
class ZelkCli : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kProgramName = "zelk-cli";
    // Reads and read-backs of a configuration, each attempt.
    static constexpr int kConfigReplyTimeoutMs = 4000;
    // A read is harmless to repeat, so a lost or damaged reply costs one more attempt, up to this many.
    static constexpr int kConfigReadAttempts = 3;
    // Acknowledgement of a configuration write.
    static constexpr int kWriteAckTimeoutMs = 4000;
    // A write whose acknowledgement was lost and whose read-back shows the old values is sent once more.
    static constexpr int kConfigWriteAttempts = 2;
    // One realtime values reply.
    static constexpr int kValuesTimeoutMs = 4000;
    // The first line of a terminal answer, then the quiet time that ends it, and a bound for chatty
    // devices.
    static constexpr int kTerminalReplyTimeoutMs = 3000;
    static constexpr int kTerminalQuietMs = 300;
    static constexpr int kTerminalMaxMs = 10000;

    ZelkCli(QTextStream &out, QTextStream &err, QObject *parent = nullptr);
    ~ZelkCli() override;

    // Gives the process the application's organization and application names, so that the tool's data
    // folder is the application's: the downloaded firmware archive, the user definitions and the device
    // interface cache are found where the application keeps them. Messages still name the tool.
    static void adoptAppIdentity();

    // Runs the command line (program name first) and returns the exit code (CliExit).
    int run(const QStringList &arguments);
    // fw-upload draws a progress bar in place when standard error is a terminal, else prints lines.
    void setProgressOnTerminal(bool terminal) { m_progressOnTerminal = terminal; }
    // How long fw-upload waits for the device to come back after an update before it gives up.
    void setDeviceReturnTimeoutMs(int timeoutMs) { m_deviceReturnTimeoutMs = timeoutMs; }

    // The application's settings file, where backups and pairings live. The session of the tool runs on
    // a store of its own; backup, restore, backups and pair read or change only the backup and pairing
    // entries of this file. By default the file the application itself uses under the current
    // settings path.
    void setAppSettingsFile(const QString &path) { m_appSettingsFile = path; }
    QString appSettingsFile() const;

public slots:
    // Ends a running values stream as a success (the program calls this on SIGINT and SIGTERM). False
    // when no stream runs, so that the caller can end the process instead.
    bool requestStop();

private:
    enum class ConfigKind { Motor, App, Custom };

    int fail(int code, const QString &message);
    int usageError(const QString &message);
    void printJson(const QJsonDocument &doc, bool compact = false);
    int refuseLimited(const QString &what);

    // log-summary and log-plot work on a log file alone (cli_logreview.cpp); -1 when the arguments name
    // neither.
    int runLogReview(const QStringList &arguments);
    int runInfo();
    int runScanCan();
    // values (each family), bms and stats: one reading of a record, or a stream of them.
    int runValues();
    template <typename Record, typename Signal>
    int runRecords(const QString &what, int code, Signal signal, const std::function<void()> &request);
    int runTerminal();
    int runConfig(const CliValueFile *file);
    // cli_backup.cpp, cli_log.cpp
    int runBackup();
    // Adds the session's backups of these devices to the application's backup store.
    // Adds the session's backups with these ids (ConfigBackup::id()) to the application's store: a user's
    // backup as the device's backup, an automatic one to the history only.
    int storeBackupsInApp(const QStringList &ids);
    int runRestore();
    int runBackups();
    int runDiff();
    int runLog();
    int runPair();
    // Reads the motor, application and first custom configuration from the device.
    int readAllConfigs();
    // Setup workflows (cli_setup.cpp).
    int runSetup();
    int runDetectFoc();
    int runRestoreDefaults();
    int runBatteryCut();
    int runDirection();
    // Prints the session's dialogs to standard error while on.
    void showDialogs(bool on);
    // The motor controllers behind the connected one with --all-can, else none.
    QVector<int> canControllers();
    // Commands without a connection (cli_ports.cpp).
    int runSerialList();
    int runBleScan();

    // Scripts, packages and device QML (cli_script.cpp). Files are read and checked before connecting.
    int prepareScriptCommand();
    int runPkgInfo();
    int runScriptCommand();
    int runRepl();
    // Firmware (cli_firmware.cpp).
    QString resolveFirmwareFile(const QString &name) const;
    int readFirmwareFile(QByteArray *image);
    int runFwUpload(const QByteArray &image);
    int runFwList();

    // Configuration helpers (cli_config.cpp).
    ConfigParams *configSet(ConfigKind kind) const;
    QString configName(ConfigKind kind) const;
    QString configTitle(ConfigKind kind) const;
    // Reads the configuration from the device into its set, with up to kConfigReadAttempts attempts:
    // CliOk, CliTimeout or CliSignature.
    int readConfig(ConfigKind kind, QString *error);
    int readConfigOnce(ConfigKind kind, bool *mismatch);
    // Sends the set's values and waits for the acknowledgement; true when it came.
    bool sendConfig(ConfigKind kind);
    // What the device's set (just read back) does not hold of `written`.
    QStringList notKeptParams(ConfigKind kind, const ConfigParams &written) const;
    int writeConfig(ConfigKind kind, const CliValueFile &file);
    int saveConfig(ConfigKind kind);

    QTextStream &m_out;
    QTextStream &m_err;
    CliOptions m_options;
    CliSession *m_session = nullptr;
    bool m_stopRequested = false;
    bool m_progressOnTerminal = false;
    int m_deviceReturnTimeoutMs = FwBackup::kDeviceReturnTimeoutMs;
    CliWait *m_streamWait = nullptr;
    QString m_appSettingsFile;
    QMetaObject::Connection m_dialogConn;
    // What a script command works on: the built script image (lisp-upload) or the file it names.
    QByteArray m_commandData;
};
