#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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
// cli_terminal.cpp, cli_firmware.cpp.
class ZelkCli : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kProgramName = "zelk-cli";
    // Reads and read-backs of a configuration.
    static constexpr int kConfigReplyTimeoutMs = 4000;
    // Acknowledgement of a configuration write.
    static constexpr int kWriteAckTimeoutMs = 4000;
    // One realtime values reply.
    static constexpr int kValuesTimeoutMs = 4000;
    // The first line of a terminal answer, then the quiet time that ends it, and a bound for chatty
    // devices.
    static constexpr int kTerminalReplyTimeoutMs = 3000;
    static constexpr int kTerminalQuietMs = 300;
    static constexpr int kTerminalMaxMs = 10000;

    ZelkCli(QTextStream &out, QTextStream &err, QObject *parent = nullptr);
    ~ZelkCli() override;

    // Runs the command line (program name first) and returns the exit code (CliExit).
    int run(const QStringList &arguments);
    // fw-upload draws a progress bar in place when standard error is a terminal, else prints lines.
    void setProgressOnTerminal(bool terminal) { m_progressOnTerminal = terminal; }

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

    int runInfo();
    int runScanCan();
    int runValues();
    int runTerminal();
    int runConfig(const CliValueFile *file);
    // Firmware (cli_firmware.cpp).
    QString resolveFirmwareFile(const QString &name) const;
    int readFirmwareFile(QByteArray *image);
    int runFwUpload(const QByteArray &image);
    int runFwList();

    // Configuration helpers (cli_config.cpp).
    ConfigParams *configSet(ConfigKind kind) const;
    QString configName(ConfigKind kind) const;
    QString configTitle(ConfigKind kind) const;
    // Reads the configuration from the device into its set: CliOk, CliTimeout or CliSignature.
    int readConfig(ConfigKind kind, QString *error);
    int writeConfig(ConfigKind kind, const CliValueFile &file);
    int saveConfig(ConfigKind kind);

    QTextStream &m_out;
    QTextStream &m_err;
    CliOptions m_options;
    CliSession *m_session = nullptr;
    bool m_stopRequested = false;
    bool m_progressOnTerminal = false;
    CliWait *m_streamWait = nullptr;
};
