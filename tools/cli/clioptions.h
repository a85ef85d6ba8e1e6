#pragma once

#include <QString>
#include <QStringList>

// What the command line of zelk-cli asks for, after parsing and checking. The hub password is read
// from the file named by --pass-file; it never appears on the command line.
struct CliOptions
{
    enum class Link { None, Tcp, Udp, Hub };
    enum class Command { None, Info, ScanCan, Values, McConf, AppConf, Custom, Terminal, FwUpload, FwList };
    enum class ConfigAction { None, Get, Set };

    static constexpr int kDefaultTcpPort = 65102;
    static constexpr int kDefaultUdpPort = 65102;
    static constexpr int kDefaultHubPort = 65101;
    static constexpr int kMaxCanId = 255;
    // Streaming faster than this only queues requests behind the command set's rate limit.
    static constexpr double kMaxValuesRateHz = 100.0;

    Link link = Link::None;
    QString host;
    int port = 0;
    QString hubId;
    QString hubPassword; // first line of --pass-file; never printed or logged
    int canId = -1; // -1: the connected device itself

    Command command = Command::None;
    ConfigAction configAction = ConfigAction::None;
    int customIndex = -1;
    QString file; // value file of get/set; "-" is standard output for get
    QString terminalCommand;
    double valuesRateHz = 0.0; // 0: read once
    int valuesCount = 0; // 0: until interrupted (with a rate)
    // fw-upload: FILE is a .bin or .hex file, or an entry of the downloaded firmware archive.
    QString firmwareFile;
    bool fwBootloader = false;
    bool fwAllCan = false;
    bool fwNoLzo = false;
    bool fwNoBackup = false;

    bool json = false;
    bool verbose = false;
    bool showHelp = false;
    bool showVersion = false;
    QString helpText;
};

// Parses arguments (program name first). On failure returns false with a one-line reason in *error;
// every failure is a usage error (exit code 1). Reads the password file.
bool parseCliOptions(const QStringList &arguments, CliOptions *options, QString *error);

// Splits "HOST[:PORT]" ("[v6 address]:PORT" for IPv6). False when the port is not 1..65535 or the host is
// empty.
bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port);
