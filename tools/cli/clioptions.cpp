#include "tools/cli/clioptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <limits>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("CliOptions", text); }

const char kCommandsHelp[] =
    "Commands:\n"
    "  info                   Firmware version, hardware, UUID, limited mode and supported firmwares.\n"
    "  scan-can               CAN ids of the devices behind the connected one.\n"
    "  values                 Realtime motor values, once or with --rate HZ [--count N].\n"
    "  mcconf get|set FILE    Read the motor configuration into FILE, or write FILE to the device.\n"
    "  appconf get|set FILE   The same for the application configuration.\n"
    "  custom N get|set FILE  The same for custom configuration N of the device.\n"
    "  terminal \"COMMAND\"     Run a terminal command on the device and print its answer.\n"
    "  fw-upload FILE         Upload a firmware (.bin, .hex or an entry of the downloaded archive), with\n"
    "                         [--bootloader] [--all-can] [--no-lzo] [--no-backup].\n"
    "  fw-list                The built-in and archived firmware images for the connected hardware.\n"
    "\n"
    "FILE is a value file as the app saves it; get writes to standard output with FILE \"-\".\n"
    "\n"
    "Exit codes: 0 success, 1 usage or file error, 2 no connection, 3 time-out, 4 refused in limited\n"
    "mode, 5 configuration signature mismatch, 6 write not acknowledged or not kept by the device\n"
    "(fw-upload: a chunk or an erase refused, or the upload stopped).\n";

bool parseInt(const QString &text, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

bool readPasswordFile(const QString &path, QString *password, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("cannot read the password file %1: %2").arg(path, f.errorString());
        return false;
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}

bool parseCommand(const QStringList &pos, CliOptions *o, QString *error)
{
    using C = CliOptions::Command;
    if (pos.isEmpty()) {
        *error = tr("no command given");
        return false;
    }
    const QString name = pos.first();
    const auto wantArgs = [&](int n) {
        if (pos.size() - 1 == n)
            return true;
        *error = pos.size() - 1 < n ? tr("%1: missing argument").arg(name)
                                    : tr("%1: unexpected argument '%2'").arg(name, pos.at(n + 1));
        return false;
    };
    const auto configAction = [&](const QString &action) {
        if (action == QLatin1String("get"))
            o->configAction = CliOptions::ConfigAction::Get;
        else if (action == QLatin1String("set"))
            o->configAction = CliOptions::ConfigAction::Set;
        else {
            *error = tr("%1: expected get or set, not '%2'").arg(name, action);
            return false;
        }
        return true;
    };

    if (name == QLatin1String("info")) {
        o->command = C::Info;
        return wantArgs(0);
    }
    if (name == QLatin1String("scan-can")) {
        o->command = C::ScanCan;
        return wantArgs(0);
    }
    if (name == QLatin1String("values")) {
        o->command = C::Values;
        return wantArgs(0);
    }
    if (name == QLatin1String("mcconf") || name == QLatin1String("appconf")) {
        o->command = name == QLatin1String("mcconf") ? C::McConf : C::AppConf;
        if (!wantArgs(2) || !configAction(pos.at(1)))
            return false;
        o->file = pos.at(2);
    } else if (name == QLatin1String("custom")) {
        o->command = C::Custom;
        if (!wantArgs(3))
            return false;
        if (!parseInt(pos.at(1), 0, 127, &o->customIndex)) {
            *error = tr("custom: '%1' is not a configuration number").arg(pos.at(1));
            return false;
        }
        if (!configAction(pos.at(2)))
            return false;
        o->file = pos.at(3);
    } else if (name == QLatin1String("fw-list")) {
        o->command = C::FwList;
        return wantArgs(0);
    } else if (name == QLatin1String("fw-upload")) {
        o->command = C::FwUpload;
        if (!wantArgs(1))
            return false;
        o->firmwareFile = pos.at(1);
        if (o->firmwareFile.isEmpty()) {
            *error = tr("fw-upload: empty file name");
            return false;
        }
        return true;
    } else if (name == QLatin1String("terminal")) {
        o->command = C::Terminal;
        // Several words are one command, as the device's terminal reads one line.
        o->terminalCommand = pos.mid(1).join(QLatin1Char(' ')).trimmed();
        if (o->terminalCommand.isEmpty()) {
            *error = tr("terminal: missing command");
            return false;
        }
        return true;
    } else {
        *error = tr("unknown command '%1'").arg(name);
        return false;
    }

    if (o->file.isEmpty()) {
        *error = tr("%1: empty file name").arg(name);
        return false;
    }
    if (o->file == QLatin1String("-") && o->configAction == CliOptions::ConfigAction::Set) {
        *error = tr("%1 set: needs a file, not standard input").arg(name);
        return false;
    }
    return true;
}

} // namespace

bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    QString h = text.trimmed();
    QString portText;
    if (h.startsWith(QLatin1Char('['))) {
        const int close = h.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = h.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            portText = rest.mid(1);
        }
        h = h.mid(1, close - 1);
    } else if (h.count(QLatin1Char(':')) == 1) {
        const int colon = h.indexOf(QLatin1Char(':'));
        portText = h.mid(colon + 1);
        h = h.left(colon);
    }
    if (h.isEmpty())
        return false;
    int p = defaultPort;
    if (!portText.isNull() && !parseInt(portText, 1, 65535, &p))
        return false;
    *host = h;
    *port = p;
    return true;
}

bool parseCliOptions(const QStringList &arguments, CliOptions *o, QString *error)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        tr("Command-line front end of ZELK Tool: reads and writes the configurations of a motor controller, "
           "shows its realtime values and runs terminal commands."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, tr("Show this help and exit."));
    const QCommandLineOption versionOpt(QStringLiteral("version"), tr("Show the version and exit."));
    const QCommandLineOption tcpOpt(QStringLiteral("tcp"), tr("Connect over TCP (default port 65102)."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption udpOpt(QStringLiteral("udp"), tr("Connect over UDP (default port 65102)."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption hubOpt(QStringLiteral("hub"),
                                    tr("Connect through a TCP hub (default port 65101); needs --id and --pass-file."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption idOpt(QStringLiteral("id"), tr("Device id at the hub."), QStringLiteral("ID"));
    const QCommandLineOption passFileOpt(QStringLiteral("pass-file"), tr("File whose first line is the hub password."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption canOpt(QStringLiteral("can"),
                                    tr("Address the device with this CAN id behind the connected one."),
                                    QStringLiteral("ID"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"), tr("Print results as JSON."));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), tr("values: stream at HZ readings per second."),
                                     QStringLiteral("HZ"));
    const QCommandLineOption countOpt(QStringLiteral("count"), tr("values: stop after N readings (with --rate)."),
                                      QStringLiteral("N"));
    const QCommandLineOption bootloaderOpt(QStringLiteral("bootloader"), tr("fw-upload: the file is a boot loader."));
    const QCommandLineOption allCanOpt(QStringLiteral("all-can"),
                                       tr("fw-upload: upload to every controller on the CAN bus at once."));
    const QCommandLineOption noLzoOpt(QStringLiteral("no-lzo"), tr("fw-upload: send every chunk uncompressed."));
    const QCommandLineOption noBackupOpt(QStringLiteral("no-backup"),
                                         tr("fw-upload: do not back up the configurations first."));
    const QCommandLineOption verboseOpt({QStringLiteral("v"), QStringLiteral("verbose")},
                                        tr("Print the session's notices to standard error."));
    parser.addOptions({helpOpt, versionOpt, tcpOpt, udpOpt, hubOpt, idOpt, passFileOpt, canOpt, jsonOpt, rateOpt,
                       countOpt, bootloaderOpt, allCanOpt, noLzoOpt, noBackupOpt, verboseOpt});
    parser.addPositionalArgument(QStringLiteral("command"), tr("The command and its arguments (see below)."),
                                 QStringLiteral("COMMAND [ARGS...]"));

    o->helpText = parser.helpText() + QLatin1Char('\n') + tr(kCommandsHelp);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    o->showHelp = parser.isSet(helpOpt);
    o->showVersion = parser.isSet(versionOpt);
    if (o->showHelp || o->showVersion)
        return true;
    o->json = parser.isSet(jsonOpt);
    o->verbose = parser.isSet(verboseOpt);

    if (!parseCommand(parser.positionalArguments(), o, error))
        return false;

    // Connection.
    const int links = int(parser.isSet(tcpOpt)) + int(parser.isSet(udpOpt)) + int(parser.isSet(hubOpt));
    if (links == 0) {
        *error = tr("no connection given: use --tcp, --udp or --hub");
        return false;
    }
    if (links > 1) {
        *error = tr("give only one of --tcp, --udp and --hub");
        return false;
    }
    QString address;
    int defaultPort = 0;
    if (parser.isSet(tcpOpt)) {
        o->link = CliOptions::Link::Tcp;
        address = parser.value(tcpOpt);
        defaultPort = CliOptions::kDefaultTcpPort;
    } else if (parser.isSet(udpOpt)) {
        o->link = CliOptions::Link::Udp;
        address = parser.value(udpOpt);
        defaultPort = CliOptions::kDefaultUdpPort;
    } else {
        o->link = CliOptions::Link::Hub;
        address = parser.value(hubOpt);
        defaultPort = CliOptions::kDefaultHubPort;
    }
    if (!splitHostPort(address, defaultPort, &o->host, &o->port)) {
        *error = tr("'%1' is not HOST or HOST:PORT with a port from 1 to 65535").arg(address);
        return false;
    }

    const bool isHub = o->link == CliOptions::Link::Hub;
    if (isHub != parser.isSet(idOpt) || isHub != parser.isSet(passFileOpt)) {
        *error = isHub ? tr("--hub needs --id and --pass-file") : tr("--id and --pass-file belong to --hub");
        return false;
    }
    if (isHub) {
        o->hubId = parser.value(idOpt);
        if (o->hubId.isEmpty() || o->hubId.contains(QLatin1Char(':'))) {
            *error = tr("--id must be a non-empty id without ':'");
            return false;
        }
        if (!readPasswordFile(parser.value(passFileOpt), &o->hubPassword, error))
            return false;
        if (o->hubPassword.contains(QLatin1Char(':'))) {
            // The hub's login line separates its fields with ':'.
            *error = tr("the hub password must not contain ':'");
            return false;
        }
    }

    if (parser.isSet(canOpt) && !parseInt(parser.value(canOpt), 0, CliOptions::kMaxCanId, &o->canId)) {
        *error = tr("--can needs a CAN id from 0 to %1").arg(CliOptions::kMaxCanId);
        return false;
    }

    // Firmware upload options.
    const bool isUpload = o->command == CliOptions::Command::FwUpload;
    if (!isUpload
        && (parser.isSet(bootloaderOpt) || parser.isSet(allCanOpt) || parser.isSet(noLzoOpt)
            || parser.isSet(noBackupOpt))) {
        *error = tr("--bootloader, --all-can, --no-lzo and --no-backup belong to the fw-upload command");
        return false;
    }
    o->fwBootloader = parser.isSet(bootloaderOpt);
    o->fwAllCan = parser.isSet(allCanOpt);
    o->fwNoLzo = parser.isSet(noLzoOpt);
    o->fwNoBackup = parser.isSet(noBackupOpt);

    // Streaming options.
    const bool isValues = o->command == CliOptions::Command::Values;
    if ((parser.isSet(rateOpt) || parser.isSet(countOpt)) && !isValues) {
        *error = tr("--rate and --count belong to the values command");
        return false;
    }
    if (parser.isSet(rateOpt)) {
        bool ok = false;
        o->valuesRateHz = parser.value(rateOpt).toDouble(&ok);
        if (!ok || !(o->valuesRateHz > 0.0) || o->valuesRateHz > CliOptions::kMaxValuesRateHz) {
            *error = tr("--rate needs a number above 0 and at most %1").arg(CliOptions::kMaxValuesRateHz);
            return false;
        }
    }
    if (parser.isSet(countOpt)) {
        if (!parser.isSet(rateOpt)) {
            *error = tr("--count needs --rate");
            return false;
        }
        if (!parseInt(parser.value(countOpt), 1, std::numeric_limits<int>::max(), &o->valuesCount)) {
            *error = tr("--count needs a whole number above 0");
            return false;
        }
    }
    return true;
}
