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
    "  backup [--all] [--name NAME]\n"
    "                         Back up the device's configurations (--all: every motor controller on the\n"
    "                         bus) into the app's backup store; prints the UUIDs.\n"
    "  restore [--all]        Write the stored backups back to the device(s).\n"
    "  backups                UUID, name, time and firmware of every stored backup (no device needed).\n"
    "  diff --backup [UUID] | diff FILE\n"
    "                         Parameters whose device values differ from a backup or a value file.\n"
    "  log --out DIR [--seconds N] [--rate HZ]\n"
    "                         Record the realtime log (CSV) of the device into DIR.\n"
    "  pair add|remove UUID | pair list\n"
    "                         Edit or show the app's paired UUIDs (no device needed).\n"
    "\n"
    "FILE is a value file as the app saves it; get writes to standard output with FILE \"-\".\n"
    "\n"
    "Exit codes: 0 success, 1 usage or file error, 2 no connection, 3 time-out, 4 refused in limited\n"
    "mode, 5 configuration signature mismatch, 6 write not acknowledged or not kept by the device,\n"
    "7 diff found differences.\n";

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
    } else if (name == QLatin1String("backup") || name == QLatin1String("restore") || name == QLatin1String("backups")
               || name == QLatin1String("log")) {
        o->command = name == QLatin1String("backup") ? C::Backup
                                                     : (name == QLatin1String("restore")
                                                            ? C::Restore
                                                            : (name == QLatin1String("backups") ? C::Backups : C::Log));
        return wantArgs(0);
    } else if (name == QLatin1String("diff")) {
        o->command = C::Diff;
        // "diff --backup [UUID]" or "diff FILE"; which one is known once the options are parsed.
        if (pos.size() > 2) {
            *error = tr("diff: unexpected argument '%1'").arg(pos.at(2));
            return false;
        }
        o->file = pos.value(1);
        return true;
    } else if (name == QLatin1String("pair")) {
        o->command = C::Pair;
        const QString action = pos.value(1);
        if (action == QLatin1String("list")) {
            o->pairAction = CliOptions::PairAction::List;
            return wantArgs(1);
        }
        if (action == QLatin1String("add") || action == QLatin1String("remove")) {
            o->pairAction = action == QLatin1String("add") ? CliOptions::PairAction::Add
                                                           : CliOptions::PairAction::Remove;
            if (!wantArgs(2))
                return false;
            o->pairUuid = pos.at(2);
            return true;
        }
        *error = tr("pair: expected add, remove or list");
        return false;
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

// --all, --name, --backup, --out and --seconds, each only with its commands.
bool parseBackupAndLogOptions(const QCommandLineParser &parser, CliOptions *o, QString *error)
{
    using C = CliOptions::Command;
    const auto only = [&](const char *opt, std::initializer_list<C> commands, const char *names) {
        if (!parser.isSet(QLatin1String(opt)))
            return true;
        for (C c : commands) {
            if (c == o->command)
                return true;
        }
        *error = tr("--%1 belongs to %2").arg(QLatin1String(opt), QLatin1String(names));
        return false;
    };
    if (!only("all", {C::Backup, C::Restore}, "backup and restore") || !only("name", {C::Backup}, "backup")
        || !only("backup", {C::Diff}, "diff") || !only("out", {C::Log}, "log") || !only("seconds", {C::Log}, "log"))
        return false;
    o->all = parser.isSet(QStringLiteral("all"));
    o->backupName = parser.value(QStringLiteral("name"));
    if (o->command == C::Diff) {
        o->diffBackup = parser.isSet(QStringLiteral("backup"));
        if (o->diffBackup) {
            o->backupUuid = o->file;
            o->file.clear();
        } else if (o->file.isEmpty()) {
            *error = tr("diff: give --backup [UUID] or a value file");
            return false;
        }
    }
    if (o->command == C::Log) {
        o->outDir = parser.value(QStringLiteral("out"));
        if (o->outDir.isEmpty()) {
            *error = tr("log: needs --out DIR");
            return false;
        }
        if (parser.isSet(QStringLiteral("seconds"))
            && !parseInt(parser.value(QStringLiteral("seconds")), 1, std::numeric_limits<int>::max() / 1000,
                         &o->logSeconds)) {
            *error = tr("--seconds needs a whole number above 0");
            return false;
        }
    }
    return true;
}

} // namespace

bool cliCommandNeedsDevice(CliOptions::Command command)
{
    return command != CliOptions::Command::Backups && command != CliOptions::Command::Pair;
}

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
    const QCommandLineOption verboseOpt({QStringLiteral("v"), QStringLiteral("verbose")},
                                        tr("Print the session's notices to standard error."));
    const QCommandLineOption allOpt(QStringLiteral("all"), tr("backup, restore: every motor controller on the bus."));
    const QCommandLineOption nameOpt(QStringLiteral("name"), tr("backup: name of the backup."), QStringLiteral("NAME"));
    const QCommandLineOption backupOpt(QStringLiteral("backup"), tr("diff: compare with a stored backup."));
    const QCommandLineOption outOpt(QStringLiteral("out"), tr("log: folder of the log file."), QStringLiteral("DIR"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"), tr("log: stop after N seconds."),
                                        QStringLiteral("N"));
    parser.addOptions({helpOpt, versionOpt, tcpOpt, udpOpt, hubOpt, idOpt, passFileOpt, canOpt, jsonOpt, rateOpt,
                       countOpt, verboseOpt, allOpt, nameOpt, backupOpt, outOpt, secondsOpt});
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
    if (!parseBackupAndLogOptions(parser, o, error))
        return false;
    if (!cliCommandNeedsDevice(o->command)) {
        if (parser.isSet(tcpOpt) || parser.isSet(udpOpt) || parser.isSet(hubOpt) || parser.isSet(canOpt)) {
            *error = tr("this command works on the stored settings and takes no connection");
            return false;
        }
        return true;
    }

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

    // Streaming options.
    const bool isValues = o->command == CliOptions::Command::Values;
    const bool isLog = o->command == CliOptions::Command::Log;
    if ((parser.isSet(rateOpt) && !isValues && !isLog) || (parser.isSet(countOpt) && !isValues)) {
        *error = tr("--rate and --count belong to the values command (--rate also to log)");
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
    if (isLog && !parser.isSet(rateOpt))
        o->valuesRateHz = CliOptions::kDefaultLogRateHz;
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
