/*
 * Turns zelk-cli's argument list into a CliOptions record, or into a translated message in *error.
 * parseCliOptions declares every option with QCommandLineParser and builds the help text.
 * parseCommand then reads the command word and its positional arguments and sets o->command, which
 * every later check depends on; parseBackupAndLogOptions checks the options of backup, restore,
 * diff, log and ble-scan. The remaining checks run in a fixed order: connectionless commands
 * return early, then exactly one link is required, followed by hub credentials, CAN id, firmware,
 * streaming and setup options. The first failed check stops parsing with false.
 */
#include "tools/cli/clioptions.h"

#include "wire/passwordfile.h"
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace {

// The free functions here have no QObject tr, so their texts are translated under the "CliOptions"
// context.
QString tr(const char *text) { return QCoreApplication::translate("CliOptions", text); }

// Appended below the parser's option list in helpText and translated as one text. The exit codes
// it lists mirror those of CliExit.
const char kCommandsHelp[] =
    "Commands:\n"
    "  info                   Firmware version, hardware, UUID, limited mode and supported firmwares.\n"
    "  scan-can               CAN ids of the devices behind the connected one.\n"
    "  values [--setup|--imu] Realtime motor values (--setup: the vehicle's values over every controller;\n"
    "                         --imu: orientation and motion), once or with --rate HZ [--count N].\n"
    "  bms                    The values of the battery management system, once or with --rate HZ.\n"
    "  stats                  The ride statistics (averages and maxima), once or with --rate HZ.\n"
    "  mcconf get|set FILE    Read the motor configuration into FILE, or write FILE to the device.\n"
    "  appconf get|set FILE   The same for the application configuration.\n"
    "  custom N get|set FILE  The same for custom configuration N of the device.\n"
    "  terminal \"COMMAND\"     Run a terminal command on the device and print its answer.\n"
    "  backup [--all] [--name NAME]\n"
    "                         Back up the device's configurations (--all: every motor controller on the\n"
    "                         bus) into the app's backup store; prints the UUIDs.\n"
    "  restore [--all] [--entry ID]... [--clamp]\n"
    "                         Write the stored backups back to the device(s); --entry: a backup of the\n"
    "                         history instead, such as the one taken before a firmware update.\n"
    "  backups                UUID, name, time, firmware, id and kind of every stored backup (no device\n"
    "                         needed); \"auto\" marks one taken before a firmware update.\n"
    "  diff --backup [UUID] | diff FILE\n"
    "                         Parameters whose device values differ from a backup or a value file.\n"
    "  log --out DIR [--seconds N] [--rate HZ]\n"
    "                         Record the realtime log (CSV) of the device into DIR.\n"
    "  pair add|remove UUID | pair list\n"
    "                         Edit or show the app's paired UUIDs (no device needed).\n"
    "  detect-foc [--all-can] [--current-max A] [--erpm-min ERPM] [--power-loss W] [--hfi]\n"
    "                         Detect the motor (of every controller with --all-can) and print the report.\n"
    "  restore-defaults [--all-can] [--mc] [--app]\n"
    "                         Default motor and/or application configuration (both without --mc/--app).\n"
    "  battery-cut [--all-can] (--from-config [--cautious] | --start V --end V)\n"
    "                         Battery cut-off voltages, given or from the battery type and cell count.\n"
    "  direction get|set normal|set inverted|test [--duty D] [--time-ms MS]\n"
    "                         Motor direction of the device (--can ID for one behind the connected one).\n"
    "  serial-list            The serial ports of this machine (no connection needed).\n"
    "  ble-scan               BLE UART devices in range, for --seconds N (no connection needed).\n"
    "  lisp-upload FILE       Upload a LispBM script with its imports (--reduce shrinks it, --run starts it).\n"
    "  lisp-read OUT          Write the source of the stored script to OUT (\"-\" for standard output).\n"
    "  lisp-erase             Erase the stored script.\n"
    "  lisp-stream FILE       Send a script to the interpreter without storing it.\n"
    "  lisp-repl              Evaluate lines from standard input; the device's output goes to standard output.\n"
    "  pkg-info FILE          Name, description and contents of a package file (no device needed).\n"
    "  pkg-install FILE       Install a package: its QML interface and its script.\n"
    "  qml-upload FILE        Store FILE as the device's application QML interface (--app; --fullscreen).\n"
    "  qml-erase              Remove the device's application QML interface (--app).\n"
    "  fw-upload FILE         Upload a firmware (.bin, .hex or an entry of the downloaded archive), with\n"
    "                         [--bootloader] [--all-can] [--no-lzo] [--no-backup].\n"
    "  fw-list                The built-in and archived firmware images for the connected hardware.\n"
    "  log-summary FILE [--json]\n"
    "                         Duration, distance, speeds, energy, currents, temperatures and faults of a\n"
    "                         recorded log (no device needed).\n"
    "  log-plot FILE --columns A,B --out X.png [--distance] [--from S] [--to S] [--size WxH] [--light]\n"
    "                         Plot columns of a recorded log over time (or distance) into a picture.\n"
    "\n"
    "FILE is a value file as the app saves it; get writes to standard output with FILE \"-\".\n"
    "set and restore refuse values outside a parameter's limits; with --clamp they write the nearest\n"
    "allowed value.\n"
    "\n"
    "Exit codes: 0 success, 1 usage or file error, 2 no connection, 3 time-out, 4 refused in limited\n"
    "mode, 5 configuration signature mismatch, 6 write not acknowledged or not kept by the device\n"
    "(fw-upload: a chunk or an erase refused, or the upload stopped), 7 diff found differences,\n"
    "8 motor detection failed.\n";

// One entry of kScriptCommands: the word typed, the command it selects, and how many positional
// arguments must follow it.
struct FileCommand
{
    // The command word exactly as typed; it is matched case-sensitively.
    const char *name;
    CliOptions::Command command;
    int args; // 0 or 1 (the file)
};

// Searched by parseCommand only after every fixed command word has failed to match. Entries with
// one file go through the shared file-name checks at the end of parseCommand.
const FileCommand kScriptCommands[] = {
    {"lisp-upload", CliOptions::Command::LispUpload, 1}, {"lisp-read", CliOptions::Command::LispRead, 1},
    {"lisp-erase", CliOptions::Command::LispErase, 0},   {"lisp-stream", CliOptions::Command::LispStream, 1},
    {"lisp-repl", CliOptions::Command::LispRepl, 0},     {"pkg-info", CliOptions::Command::PkgInfo, 1},
    {"pkg-install", CliOptions::Command::PkgInstall, 1}, {"qml-upload", CliOptions::Command::QmlUpload, 1},
    {"qml-erase", CliOptions::Command::QmlErase, 0},
};

// Accepts only text that converts fully to an int within [lo, hi], both ends included. On failure
// *out keeps its value, so a default set beforehand survives; for example, "70000" with hi 65535
// fails.
bool parseInt(const QString &text, int lo, int hi, int *out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// A finite number within [lo, hi].
bool parseNumber(const QString &text, double lo, double hi, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // std::isfinite is needed because NaN compares false against both bounds and would otherwise
    // pass the range check.
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Reads the positional arguments: the command word first, then its own arguments. Commands with no
// file return from their branch. mcconf, appconf, custom and the one-file script commands leave
// the if-chain and meet the shared checks at the end, which refuse an empty file name and refuse
// "-" for a set.
bool parseCommand(const QStringList &pos, CliOptions *o, QString *error)
{
    using C = CliOptions::Command;
    // An empty list, with no positional arguments at all, is refused before pos.first() is read.
    if (pos.isEmpty()) {
        *error = tr("no command given");
        return false;
    }
    const QString name = pos.first();
    // True only when exactly n arguments follow the command word; otherwise the message says which
    // problem occurred. "mcconf get" with n 2 is missing one, and "info x" with n 0 names 'x', the
    // first surplus argument at index n + 1.
    const auto wantArgs = [&](int n) {
        if (pos.size() - 1 == n)
            return true;
        *error = pos.size() - 1 < n ? tr("%1: missing argument").arg(name)
                                    : tr("%1: unexpected argument '%2'").arg(name, pos.at(n + 1));
        return false;
    };
    // Only get and set are accepted, compared in lower case as written.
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

    // Fixed commands with no positional arguments set their command and return at once through
    // wantArgs.
    if (name == QLatin1String("info")) {
        o->command = C::Info;
        return wantArgs(0);
    }
    if (name == QLatin1String("scan-can")) {
        o->command = C::ScanCan;
        return wantArgs(0);
    }
    if (name == QLatin1String("serial-list")) {
        o->command = C::SerialList;
        return wantArgs(0);
    }
    if (name == QLatin1String("ble-scan")) {
        o->command = C::BleScan;
        return wantArgs(0);
    }
    if (name == QLatin1String("values")) {
        o->command = C::Values;
        return wantArgs(0);
    }
    if (name == QLatin1String("bms") || name == QLatin1String("stats")) {
        o->command = name == QLatin1String("bms") ? C::Bms : C::Stats;
        return wantArgs(0);
    }
    if (name == QLatin1String("mcconf") || name == QLatin1String("appconf")) {
        o->command = name == QLatin1String("mcconf") ? C::McConf : C::AppConf;
        // wantArgs runs first, so pos.at(1) and pos.at(2) exist when they are read.
        if (!wantArgs(2) || !configAction(pos.at(1)))
            return false;
        o->file = pos.at(2);
    } else if (name == QLatin1String("custom")) {
        o->command = C::Custom;
        // custom takes a number, get or set, and a file; "custom 2 get out.json" passes
        // wantArgs(3).
        if (!wantArgs(3))
            return false;
        // The configuration number must lie in 0 to 127, so "custom 200 get f" fails here before
        // get is looked at.
        if (!parseInt(pos.at(1), 0, 127, &o->customIndex)) {
            *error = tr("custom: '%1' is not a configuration number").arg(pos.at(1));
            return false;
        }
        if (!configAction(pos.at(2)))
            return false;
        o->file = pos.at(3);
    } else if (name == QLatin1String("backup") || name == QLatin1String("restore") || name == QLatin1String("backups")
               || name == QLatin1String("log")) {
        // The enclosing test allows only these four words, so the last alternative is log.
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
        // pos.value(1) is empty when no argument follows. This branch returns without the shared
        // file checks, because the argument's meaning is settled by parseBackupAndLogOptions once
        // --backup is known.
        o->file = pos.value(1);
        return true;
    } else if (name == QLatin1String("pair")) {
        o->command = C::Pair;
        // An absent action reads as empty and falls through to the error below.
        const QString action = pos.value(1);
        if (action == QLatin1String("list")) {
            o->pairAction = CliOptions::PairAction::List;
            // wantArgs counts the action itself, so "pair list" takes nothing more.
            return wantArgs(1);
        }
        if (action == QLatin1String("add") || action == QLatin1String("remove")) {
            o->pairAction = action == QLatin1String("add") ? CliOptions::PairAction::Add
                                                           : CliOptions::PairAction::Remove;
            if (!wantArgs(2))
                return false;
            // The UUID is stored as typed; it is not checked here.
            o->pairUuid = pos.at(2);
            return true;
        }
        *error = tr("pair: expected add, remove or list");
        return false;
    } else if (const FileCommand *script = [&]() -> const FileCommand * {
                   for (const FileCommand &c : kScriptCommands) {
                       if (name == QLatin1String(c.name))
                           return &c;
                   }
                   return nullptr;
               }()) {
        o->command = script->command;
        if (!wantArgs(script->args))
            return false;
        // Commands without a file are complete here; the others still pass the shared checks after
        // the if-chain.
        if (script->args == 0)
            return true;
        o->file = pos.at(1);
        // "-" means standard output only to lisp-read; for every other script command "-" is
        // refused.
        if (o->file == QLatin1String("-") && o->command != C::LispRead) {
            *error = tr("%1: needs a file, not standard input").arg(name);
            return false;
        }
    } else if (name == QLatin1String("fw-list")) {
        o->command = C::FwList;
        return wantArgs(0);
    } else if (name == QLatin1String("fw-upload")) {
        o->command = C::FwUpload;
        if (!wantArgs(1))
            return false;
        // The firmware path goes to firmwareFile, not file, and the branch returns before the
        // shared checks, so it refuses an empty name itself.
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
        // Joined and trimmed: arguments "a" and "b" give "a b", while no arguments or blank ones
        // leave nothing and are refused.
        if (o->terminalCommand.isEmpty()) {
            *error = tr("terminal: missing command");
            return false;
        }
        return true;
    } else if (name == QLatin1String("detect-foc")) {
        o->command = C::DetectFoc;
        // detect-foc, restore-defaults and battery-cut take only options, which parseCliOptions
        // checks in its setup section.
        return wantArgs(0);
    } else if (name == QLatin1String("restore-defaults")) {
        o->command = C::RestoreDefaults;
        return wantArgs(0);
    } else if (name == QLatin1String("battery-cut")) {
        o->command = C::BatteryCut;
        return wantArgs(0);
    } else if (name == QLatin1String("direction")) {
        o->command = C::Direction;
        using D = CliOptions::DirectionAction;
        // pos.value(1) is empty if direction stands alone, which leads to the "missing argument"
        // message below.
        const QString action = pos.value(1);
        if (action == QLatin1String("get") || action == QLatin1String("test")) {
            o->directionAction = action == QLatin1String("get") ? D::Get : D::Test;
            // get and test take nothing after the action; the duty and time for test come from
            // options.
            return wantArgs(1);
        }
        if (action == QLatin1String("set")) {
            o->directionAction = D::Set;
            if (!wantArgs(2))
                return false;
            // Only reached after wantArgs(2), so index 2 exists.
            const QString dir = pos.at(2);
            if (dir != QLatin1String("normal") && dir != QLatin1String("inverted")) {
                *error = tr("direction set: expected normal or inverted, not '%1'").arg(dir);
                return false;
            }
            // Only the two words are accepted, and directionInverted is true for inverted alone.
            o->directionInverted = dir == QLatin1String("inverted");
            return true;
        }
        *error = action.isEmpty() ? tr("direction: missing argument")
                                  : tr("direction: expected get, set or test, not '%1'").arg(action);
        return false;
    } else {
        *error = tr("unknown command '%1'").arg(name);
        // Any other word, including a misspelt one, ends parsing here.
        return false;
    }

    // Reached only by mcconf, appconf, custom and the one-file script commands; an empty argument
    // such as "" is refused.
    if (o->file.isEmpty()) {
        *error = tr("%1: empty file name").arg(name);
        return false;
    }
    // get may write to standard output through "-", but set has to read a file.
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
    // Lets the option pass when it is absent or when the command is among the listed ones.
    // Otherwise it reports, for example, "--name belongs to backup".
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
    // These ownership checks come first, so a misplaced option is reported before any value of it
    // is parsed.
    if (!only("all", {C::Backup, C::Restore}, "backup and restore") || !only("name", {C::Backup}, "backup")
        || !only("backup", {C::Diff}, "diff") || !only("out", {C::Log}, "log")
        || !only("seconds", {C::Log, C::BleScan}, "log and ble-scan"))
        return false;
    // Stored unconditionally, because the checks above allow these options only with their own
    // commands.
    o->all = parser.isSet(QStringLiteral("all"));
    o->backupName = parser.value(QStringLiteral("name"));
    if (o->command == C::Diff) {
        o->diffBackup = parser.isSet(QStringLiteral("backup"));
        // With --backup, the positional argument (possibly empty) becomes the backup UUID and file
        // is cleared: "diff --backup X" gives backupUuid "X". Without --backup, the argument must
        // be a value file.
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
        // An empty --out value is refused just like a missing one.
        if (o->outDir.isEmpty()) {
            *error = tr("log: needs --out DIR");
            return false;
        }
        // The upper bound, int max divided by 1000 (2147483), keeps the count times 1000 within
        // int range.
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

// False only for backups, pair and pkg-info, which parseCliOptions also lets through without a
// link.
bool cliCommandNeedsDevice(CliOptions::Command command)
{
    return command != CliOptions::Command::Backups && command != CliOptions::Command::Pair
           && command != CliOptions::Command::PkgInfo;
}

// Examples: "[::1]:8080" gives host "::1" and port 8080; "[::1]" and "box" keep defaultPort;
// "box:9000" splits at its single colon. Text with two or more colons and no brackets is taken
// whole as the host. It fails on an opening bracket without its closing one, text after "]" not
// starting with ":", or an empty host.
bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    // Surrounding whitespace is ignored before any splitting.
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
        // The brackets are dropped from the host.
        h = h.mid(1, close - 1);
    } else if (h.count(QLatin1Char(':')) == 1) {
        const int colon = h.indexOf(QLatin1Char(':'));
        portText = h.mid(colon + 1);
        h = h.left(colon);
    }
    if (h.isEmpty())
        return false;
    int p = defaultPort;
    // A null portText, meaning no port part, keeps defaultPort; any other text must be a port from
    // 1 to 65535.
    if (!portText.isNull() && !parseInt(portText, 1, 65535, &p))
        return false;
    *host = h;
    *port = p;
    return true;
}

// The baud rate follows the last colon: "/dev/ttyUSB0:921600" gives baud 921600, and "COM3" keeps
// defaultBaud. Any colon commits to a baud, so text after it that is not a whole number from 1 up
// fails, as does an empty path.
bool splitSerialPath(const QString &text, int defaultBaud, QString *path, int *baud)
{
    QString p = text.trimmed();
    int b = defaultBaud;
    const int colon = p.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (!parseInt(p.mid(colon + 1), 1, std::numeric_limits<int>::max(), &b))
            return false;
        p = p.left(colon);
    }
    if (p.isEmpty())
        return false;
    *path = p;
    *baud = b;
    return true;
}

// Fills *o from the argument list and returns false with *error set at the first problem. The
// order of checks matters: o->command must be known before any option's ownership is checked, and
// commands that need no link return before the link checks.
bool parseCliOptions(const QStringList &arguments, CliOptions *o, QString *error)
{
    QCommandLineParser parser;
    // Single-dash words are read as long options, so "-tcp host" means "--tcp host" rather than a
    // cluster of short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        tr("Command-line front end of ZELK Tool: reads and writes the configurations of a motor controller, "
           "shows its realtime values and runs terminal commands."));
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")}, tr("Show this help and exit."));
    const QCommandLineOption versionOpt(QStringLiteral("version"), tr("Show the version and exit."));
    // Value names such as HOST[:PORT] only label the help output; the values themselves are parsed
    // after parse succeeds.
    const QCommandLineOption tcpOpt(QStringLiteral("tcp"), tr("Connect over TCP (default port 65102)."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption udpOpt(QStringLiteral("udp"), tr("Connect over UDP (default port 65102)."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption hubOpt(QStringLiteral("hub"),
                                    tr("Connect through a TCP hub (default port 65101); needs --id and --pass-file."),
                                    QStringLiteral("HOST[:PORT]"));
    const QCommandLineOption serialOpt(QStringLiteral("serial"),
                                       tr("Connect over a serial port (default 115200 baud)."),
                                       QStringLiteral("PATH[:BAUD]"));
    const QCommandLineOption bleOpt(QStringLiteral("ble"), tr("Connect over BLE to the device with this address."),
                                    QStringLiteral("ADDRESS"));
    const QCommandLineOption secondsOpt(QStringLiteral("seconds"),
                                        tr("log: stop after N seconds; ble-scan: scan for N seconds (default 5)."),
                                        QStringLiteral("N"));
    const QCommandLineOption idOpt(QStringLiteral("id"), tr("Device id at the hub."), QStringLiteral("ID"));
    const QCommandLineOption passFileOpt(QStringLiteral("pass-file"), tr("File whose first line is the hub password."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption canOpt(QStringLiteral("can"),
                                    tr("Address the device with this CAN id behind the connected one."),
                                    QStringLiteral("ID"));
    const QCommandLineOption jsonOpt(QStringLiteral("json"), tr("Print results as JSON."));
    const QCommandLineOption rateOpt(QStringLiteral("rate"),
                                     tr("values, bms, stats: stream at HZ readings per second."), QStringLiteral("HZ"));
    const QCommandLineOption countOpt(
        QStringLiteral("count"), tr("values, bms, stats: stop after N readings (with --rate)."), QStringLiteral("N"));
    const QCommandLineOption setupOpt(QStringLiteral("setup"),
                                      tr("values: the setup values (speed, battery, trip) over every controller."));
    const QCommandLineOption imuOpt(QStringLiteral("imu"), tr("values: the IMU values (orientation, motion)."));
    const QCommandLineOption clampOpt(
        QStringLiteral("clamp"), tr("set, restore: write the nearest allowed value for values outside their limits."));
    const QCommandLineOption entryOpt(QStringLiteral("entry"),
                                      tr("restore: this backup of the history (an id that 'backups' lists)."),
                                      QStringLiteral("ID"));
    const QCommandLineOption verboseOpt({QStringLiteral("v"), QStringLiteral("verbose")},
                                        tr("Print the session's notices to standard error."));
    const QCommandLineOption allOpt(QStringLiteral("all"), tr("backup, restore: every motor controller on the bus."));
    const QCommandLineOption nameOpt(QStringLiteral("name"), tr("backup: name of the backup."), QStringLiteral("NAME"));
    const QCommandLineOption backupOpt(QStringLiteral("backup"), tr("diff: compare with a stored backup."));
    const QCommandLineOption outOpt(QStringLiteral("out"), tr("log: folder of the log file."), QStringLiteral("DIR"));
    const QCommandLineOption allCanOpt(QStringLiteral("all-can"),
                                       tr("detect-foc, restore-defaults, battery-cut: also every motor controller "
                                          "behind the connected one; fw-upload: every controller on the bus at once."));
    // The defaults shown in the help come from the CliOptions constants.
    const QCommandLineOption currentMaxOpt(
        QStringLiteral("current-max"),
        tr("detect-foc: battery current limit in A (default %1).").arg(CliOptions::kDefaultCurrentMaxA),
        QStringLiteral("A"));
    const QCommandLineOption erpmMinOpt(
        QStringLiteral("erpm-min"),
        tr("detect-foc: ERPM above which the motor runs sensorless (default %1).").arg(CliOptions::kDefaultErpmMin),
        QStringLiteral("ERPM"));
    const QCommandLineOption powerLossOpt(
        QStringLiteral("power-loss"),
        tr("detect-foc: motor power loss limit in W (default %1).").arg(CliOptions::kDefaultPowerLossW),
        QStringLiteral("W"));
    const QCommandLineOption hfiOpt(QStringLiteral("hfi"),
                                    tr("detect-foc: run the detected motors with high frequency injection."));
    const QCommandLineOption mcOpt(QStringLiteral("mc"), tr("restore-defaults: the motor configuration."));
    const QCommandLineOption appOpt(QStringLiteral("app"),
                                    tr("restore-defaults: the application configuration; qml-upload, qml-erase: the "
                                       "application interface area (the writable one)."));
    const QCommandLineOption fromConfigOpt(QStringLiteral("from-config"),
                                           tr("battery-cut: from the battery type and cell count of the device."));
    const QCommandLineOption cautiousOpt(QStringLiteral("cautious"),
                                         tr("battery-cut --from-config: cut off earlier, sparing the cells."));
    const QCommandLineOption startOpt(QStringLiteral("start"), tr("battery-cut: voltage where the cut-off begins."),
                                      QStringLiteral("V"));
    const QCommandLineOption endOpt(QStringLiteral("end"), tr("battery-cut: voltage where the cut-off is complete."),
                                    QStringLiteral("V"));
    const QCommandLineOption dutyOpt(
        QStringLiteral("duty"),
        tr("direction test: duty cycle from -1 to 1 (default %1).").arg(CliOptions::kDefaultTestDuty),
        QStringLiteral("D"));
    const QCommandLineOption timeOpt(
        QStringLiteral("time-ms"),
        tr("direction test: how long the motor spins (default %1).").arg(CliOptions::kDefaultTestMs),
        QStringLiteral("MS"));
    const QCommandLineOption reduceOpt(QStringLiteral("reduce"),
                                       tr("lisp-upload: drop comments, blank lines and indentation first."));
    const QCommandLineOption runOpt(QStringLiteral("run"), tr("lisp-upload: start the script after the upload."));
    const QCommandLineOption fullscreenOpt(QStringLiteral("fullscreen"),
                                           tr("qml-upload: show the interface as a full-screen page."));
    const QCommandLineOption bootloaderOpt(QStringLiteral("bootloader"), tr("fw-upload: the file is a boot loader."));
    const QCommandLineOption noLzoOpt(QStringLiteral("no-lzo"), tr("fw-upload: send every chunk uncompressed."));
    const QCommandLineOption noBackupOpt(QStringLiteral("no-backup"),
                                         tr("fw-upload: do not back up the configurations first."));
    // Only options added here are recognised; parse fails with an error text on any other.
    parser.addOptions({helpOpt,       versionOpt,    tcpOpt,       udpOpt,      hubOpt,    idOpt,     serialOpt,
                       bleOpt,        secondsOpt,    passFileOpt,  canOpt,      jsonOpt,   rateOpt,   countOpt,
                       verboseOpt,    clampOpt,      allOpt,       nameOpt,     backupOpt, outOpt,    allCanOpt,
                       currentMaxOpt, erpmMinOpt,    powerLossOpt, hfiOpt,      mcOpt,     appOpt,    fromConfigOpt,
                       cautiousOpt,   startOpt,      endOpt,       dutyOpt,     timeOpt,   reduceOpt, runOpt,
                       fullscreenOpt, bootloaderOpt, noLzoOpt,     noBackupOpt, entryOpt,  setupOpt,  imuOpt});
    parser.addPositionalArgument(QStringLiteral("command"), tr("The command and its arguments (see below)."),
                                 QStringLiteral("COMMAND [ARGS...]"));

    // Built before parse, so the caller has the full help even when the arguments fail to parse.
    o->helpText = parser.helpText() + QLatin1Char('\n') + tr(kCommandsHelp);
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    o->showHelp = parser.isSet(helpOpt);
    o->showVersion = parser.isSet(versionOpt);
    // Help and version skip every other check, even a missing command.
    if (o->showHelp || o->showVersion)
        return true;
    // json and verbose are stored for every command, before the command itself is parsed.
    o->json = parser.isSet(jsonOpt);
    o->verbose = parser.isSet(verboseOpt);

    // parseCommand has to run first, because every following check reads o->command and
    // parseBackupAndLogOptions also reads o->file.
    if (!parseCommand(parser.positionalArguments(), o, error))
        return false;
    if (!parseBackupAndLogOptions(parser, o, error))
        return false;
    // backups and pair work on stored settings. They return before the link, firmware, streaming
    // and setup checks, so those options are not examined for them.
    if (o->command == CliOptions::Command::Backups || o->command == CliOptions::Command::Pair) {
        if (parser.isSet(tcpOpt) || parser.isSet(udpOpt) || parser.isSet(hubOpt) || parser.isSet(canOpt)) {
            *error = tr("this command works on the stored settings and takes no connection");
            return false;
        }
        return true;
    }

    // Commands that need no connection.
    const int links = int(parser.isSet(tcpOpt)) + int(parser.isSet(udpOpt)) + int(parser.isSet(hubOpt))
                      + int(parser.isSet(serialOpt)) + int(parser.isSet(bleOpt));
    const bool standalone = o->command == CliOptions::Command::SerialList || o->command == CliOptions::Command::BleScan;
    // The --seconds value for ble-scan is parsed here, up to kMaxScanSeconds; for log it was
    // already parsed by parseBackupAndLogOptions.
    if (parser.isSet(secondsOpt) && o->command == CliOptions::Command::BleScan) {
        if (!parseInt(parser.value(secondsOpt), 1, CliOptions::kMaxScanSeconds, &o->scanSeconds)) {
            *error = tr("--seconds needs a whole number from 1 to %1").arg(CliOptions::kMaxScanSeconds);
            return false;
        }
    }
    // links counts the transport options given. serial-list and ble-scan refuse any link and
    // return here, before the option ownership checks below.
    if (standalone) {
        if (links > 0) {
            *error = tr("%1 needs no connection").arg(parser.positionalArguments().first());
            return false;
        }
        return true;
    }

    using C = CliOptions::Command;
    // Same rule as the helper in parseBackupAndLogOptions, applied to options declared in this
    // function.
    const auto only = [&](const QCommandLineOption &opt, std::initializer_list<C> commands, const QString &names) {
        if (!parser.isSet(opt))
            return true;
        for (C c : commands) {
            if (o->command == c)
                return true;
        }
        *error = tr("--%1 belongs to %2").arg(opt.names().constFirst(), names);
        return false;
    };
    // Ownership of the script and QML options, checked before their flags are stored.
    if (!only(reduceOpt, {C::LispUpload}, QStringLiteral("lisp-upload"))
        || !only(runOpt, {C::LispUpload}, QStringLiteral("lisp-upload"))
        || !only(fullscreenOpt, {C::QmlUpload}, QStringLiteral("qml-upload"))
        || !only(appOpt, {C::QmlUpload, C::QmlErase, C::RestoreDefaults},
                 QStringLiteral("qml-upload, qml-erase and restore-defaults")))
        return false;
    o->reduce = parser.isSet(reduceOpt);
    o->run = parser.isSet(runOpt);
    o->fullscreen = parser.isSet(fullscreenOpt);
    o->appArea = parser.isSet(appOpt);
    // pkg-info returns after its option checks but before a link is required.
    if (o->command == C::PkgInfo) {
        if (links > 0) {
            *error = tr("%1 works on the file alone and takes no connection").arg(parser.positionalArguments().first());
            return false;
        }
        return true;
    }

    // Connection.
    if (links == 0) {
        *error = tr("no connection given: use --tcp, --udp, --hub, --serial or --ble");
        return false;
    }
    // With serial-list, ble-scan, pkg-info, backups and pair gone, every remaining command needs
    // exactly one link.
    if (links > 1) {
        *error = tr("give only one of --tcp, --udp, --hub, --serial and --ble");
        return false;
    }
    QString address;
    // defaultPort stays 0 for serial and BLE, where no host is parsed.
    int defaultPort = 0;
    // Serial and BLE are parsed in their branches; TCP, UDP and hub only choose the address and
    // default port here and share the host parsing below.
    if (parser.isSet(serialOpt)) {
        o->link = CliOptions::Link::Serial;
        if (!splitSerialPath(parser.value(serialOpt), CliOptions::kDefaultSerialBaud, &o->serialPath, &o->serialBaud)) {
            *error = tr("'%1' is not PATH or PATH:BAUD").arg(parser.value(serialOpt));
            return false;
        }
    } else if (parser.isSet(bleOpt)) {
        o->link = CliOptions::Link::Ble;
        // Trimmed, so an address of only spaces counts as missing.
        o->bleAddress = parser.value(bleOpt).trimmed();
        if (o->bleAddress.isEmpty()) {
            *error = tr("--ble needs the device's address");
            return false;
        }
    } else if (parser.isSet(tcpOpt)) {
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
    const bool isNetwork = o->link == CliOptions::Link::Tcp || o->link == CliOptions::Link::Udp
                           || o->link == CliOptions::Link::Hub;
    if (isNetwork && !splitHostPort(address, defaultPort, &o->host, &o->port)) {
        *error = tr("'%1' is not HOST or HOST:PORT with a port from 1 to 65535").arg(address);
        return false;
    }

    const bool isHub = o->link == CliOptions::Link::Hub;
    // --id and --pass-file must both be present exactly when --hub is. A hub without one of them,
    // or either of them on another link, is refused.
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
        // The hub password is read from the file here, so a bad file fails before any connection
        // is made.
        if (!PasswordFile::read(parser.value(passFileOpt), &o->hubPassword, error))
            return false;
    }

    // Without --can, canId keeps its default; with it, the id must lie in 0 to kMaxCanId.
    if (parser.isSet(canOpt) && !parseInt(parser.value(canOpt), 0, CliOptions::kMaxCanId, &o->canId)) {
        *error = tr("--can needs a CAN id from 0 to %1").arg(CliOptions::kMaxCanId);
        return false;
    }

    o->clamp = parser.isSet(clampOpt);
    // --clamp is accepted only when parseCommand chose set for mcconf, appconf or custom, or when
    // the command is restore.
    if (o->clamp && o->configAction != CliOptions::ConfigAction::Set && o->command != CliOptions::Command::Restore) {
        *error = tr("--clamp belongs to mcconf, appconf and custom set, and to restore");
        return false;
    }
    // Every --entry is kept, in command-line order.
    o->restoreEntries = parser.values(entryOpt);
    if (!o->restoreEntries.isEmpty() && o->command != CliOptions::Command::Restore) {
        *error = tr("--entry belongs to restore");
        return false;
    }
    // Firmware upload options.
    const bool isUpload = o->command == CliOptions::Command::FwUpload;
    if (!isUpload && (parser.isSet(bootloaderOpt) || parser.isSet(noLzoOpt) || parser.isSet(noBackupOpt))) {
        *error = tr("--bootloader, --no-lzo and --no-backup belong to the fw-upload command");
        return false;
    }
    o->fwBootloader = parser.isSet(bootloaderOpt);
    // fwAllCan is set only for fw-upload; the generic allCan below records --all-can for every
    // command that owns it.
    o->fwAllCan = isUpload && parser.isSet(allCanOpt);
    o->fwNoLzo = parser.isSet(noLzoOpt);
    o->fwNoBackup = parser.isSet(noBackupOpt);

    // Streaming options.
    const bool isValues = o->command == CliOptions::Command::Values || o->command == CliOptions::Command::Bms
                          || o->command == CliOptions::Command::Stats;
    const bool isLog = o->command == CliOptions::Command::Log;
    // --rate belongs to values, bms, stats and log; --count belongs only to the first three.
    if ((parser.isSet(rateOpt) && !isValues && !isLog) || (parser.isSet(countOpt) && !isValues)) {
        *error = tr("--rate and --count belong to the values, bms and stats commands (--rate also to log)");
        return false;
    }
    if (parser.isSet(setupOpt) || parser.isSet(imuOpt)) {
        if (o->command != CliOptions::Command::Values) {
            *error = tr("--setup and --imu belong to the values command");
            return false;
        }
        if (parser.isSet(setupOpt) && parser.isSet(imuOpt)) {
            *error = tr("values: give --setup or --imu, not both");
            return false;
        }
        // Without --setup or --imu, valuesFamily keeps its default.
        o->valuesFamily = parser.isSet(setupOpt) ? CliOptions::ValuesFamily::Setup : CliOptions::ValuesFamily::Imu;
    }
    if (parser.isSet(rateOpt)) {
        bool ok = false;
        o->valuesRateHz = parser.value(rateOpt).toDouble(&ok);
        // !(rate > 0) also refuses NaN, and the upper bound is kMaxValuesRateHz, so "--rate 0" and
        // "--rate -2" both fail.
        if (!ok || !(o->valuesRateHz > 0.0) || o->valuesRateHz > CliOptions::kMaxValuesRateHz) {
            *error = tr("--rate needs a number above 0 and at most %1").arg(CliOptions::kMaxValuesRateHz);
            return false;
        }
    }
    // log without --rate records at kDefaultLogRateHz.
    if (isLog && !parser.isSet(rateOpt))
        o->valuesRateHz = CliOptions::kDefaultLogRateHz;
    if (parser.isSet(countOpt)) {
        // A count only has meaning while streaming, so it requires --rate.
        if (!parser.isSet(rateOpt)) {
            *error = tr("--count needs --rate");
            return false;
        }
        // The count starts at 1; zero or a negative count is refused rather than meaning an
        // endless stream.
        if (!parseInt(parser.value(countOpt), 1, std::numeric_limits<int>::max(), &o->valuesCount)) {
            *error = tr("--count needs a whole number above 0");
            return false;
        }
    }

    // Setup workflow options: each belongs to its commands, and unsafe values are refused before
    // anything is sent.
    using C = CliOptions::Command;
    const C cmd = o->command;
    // Same ownership rule again, for the setup workflow options; cmd is fixed by this point.
    const auto belongs = [&](const QCommandLineOption &opt, std::initializer_list<C> commands, const QString &to) {
        if (!parser.isSet(opt))
            return true;
        for (C c : commands) {
            if (c == cmd)
                return true;
        }
        *error = tr("--%1 belongs to %2").arg(opt.names().constFirst(), to);
        return false;
    };
    if (!belongs(allCanOpt, {C::DetectFoc, C::RestoreDefaults, C::BatteryCut, C::FwUpload},
                 tr("detect-foc, restore-defaults, battery-cut and fw-upload"))
        || !belongs(currentMaxOpt, {C::DetectFoc}, tr("detect-foc"))
        || !belongs(erpmMinOpt, {C::DetectFoc}, tr("detect-foc"))
        || !belongs(powerLossOpt, {C::DetectFoc}, tr("detect-foc"))
        || !belongs(hfiOpt, {C::DetectFoc}, tr("detect-foc"))
        || !belongs(mcOpt, {C::RestoreDefaults}, tr("restore-defaults"))
        || !belongs(appOpt, {C::RestoreDefaults, C::QmlUpload, C::QmlErase},
                    tr("restore-defaults, qml-upload and qml-erase"))
        || !belongs(fromConfigOpt, {C::BatteryCut}, tr("battery-cut"))
        || !belongs(cautiousOpt, {C::BatteryCut}, tr("battery-cut"))
        || !belongs(startOpt, {C::BatteryCut}, tr("battery-cut"))
        || !belongs(endOpt, {C::BatteryCut}, tr("battery-cut"))
        || !belongs(dutyOpt, {C::Direction}, tr("direction test"))
        || !belongs(timeOpt, {C::Direction}, tr("direction test")))
        return false;
    // Stored for every command that owns --all-can, fw-upload included.
    o->allCan = parser.isSet(allCanOpt);

    if (cmd == C::DetectFoc) {
        // 1e6 is the upper bound for all three numbers. parseNumber accepts 0, and the check below
        // then refuses 0 for current and power but allows an ERPM of 0.
        constexpr double kMax = 1e6;
        if (parser.isSet(currentMaxOpt) && !parseNumber(parser.value(currentMaxOpt), 0.0, kMax, &o->currentMax)) {
            *error = tr("--current-max needs a current in A above 0");
            return false;
        }
        if (parser.isSet(powerLossOpt) && !parseNumber(parser.value(powerLossOpt), 0.0, kMax, &o->powerLoss)) {
            *error = tr("--power-loss needs a power in W above 0");
            return false;
        }
        if (parser.isSet(erpmMinOpt) && !parseNumber(parser.value(erpmMinOpt), 0.0, kMax, &o->erpmMin)) {
            *error = tr("--erpm-min needs an ERPM of 0 or more");
            return false;
        }
        // Runs even when neither option is given, so the CliOptions defaults pass through the same
        // test.
        if (!(o->currentMax > 0.0) || !(o->powerLoss > 0.0)) {
            *error = tr("--current-max and --power-loss must be above 0");
            return false;
        }
        o->hfi = parser.isSet(hfiOpt);
    } else if (cmd == C::RestoreDefaults) {
        // Without --mc and --app, both flags keep their CliOptions defaults; with either one, the
        // flag not given becomes false.
        if (parser.isSet(mcOpt) || parser.isSet(appOpt)) {
            o->restoreMc = parser.isSet(mcOpt);
            o->restoreApp = parser.isSet(appOpt);
        }
    } else if (cmd == C::BatteryCut) {
        // cutFromConfig and cutCautious are stored before validation; a failure below returns
        // false anyway.
        o->cutFromConfig = parser.isSet(fromConfigOpt);
        o->cutCautious = parser.isSet(cautiousOpt);
        const bool voltages = parser.isSet(startOpt) || parser.isSet(endOpt);
        // Exactly one source is allowed: --from-config together with a voltage, or neither of
        // them, is refused.
        if (o->cutFromConfig == voltages) {
            *error = tr("battery-cut needs either --from-config or --start and --end");
            return false;
        }
        if (o->cutCautious && !o->cutFromConfig) {
            *error = tr("--cautious belongs to --from-config");
            return false;
        }
        if (voltages) {
            constexpr double kMaxVolts = 1000.0;
            // Both voltages are needed, each from 0 to 1000 V, and the end must be above 0, so
            // --start alone or --end 0 fails.
            if (!parser.isSet(startOpt) || !parser.isSet(endOpt)
                || !parseNumber(parser.value(startOpt), 0.0, kMaxVolts, &o->cutStart)
                || !parseNumber(parser.value(endOpt), 0.0, kMaxVolts, &o->cutEnd) || !(o->cutEnd > 0.0)) {
                *error = tr("battery-cut needs --start V and --end V, voltages above 0");
                return false;
            }
            // Equal voltages pass: --start 42 --end 36 is accepted, while --start 36 --end 42 is
            // refused.
            if (o->cutStart < o->cutEnd) {
                *error = tr("battery-cut: --start must not be below --end (the cut-off begins at --start)");
                return false;
            }
        }
    } else if (cmd == C::Direction) {
        // Duty and time are accepted only with the test action; get and set refuse them.
        if ((parser.isSet(dutyOpt) || parser.isSet(timeOpt))
            && o->directionAction != CliOptions::DirectionAction::Test) {
            *error = tr("--duty and --time-ms belong to direction test");
            return false;
        }
        // Duty may be negative, down to -1, and time runs from 1 to kMaxTestMs ms; either keeps
        // its default when absent.
        if (parser.isSet(dutyOpt) && !parseNumber(parser.value(dutyOpt), -1.0, 1.0, &o->testDuty)) {
            *error = tr("--duty needs a duty cycle from -1 to 1");
            return false;
        }
        if (parser.isSet(timeOpt) && !parseInt(parser.value(timeOpt), 1, CliOptions::kMaxTestMs, &o->testMs)) {
            *error = tr("--time-ms needs a time from 1 to %1 ms").arg(CliOptions::kMaxTestMs);
            return false;
        }
    }
    return true;
}
