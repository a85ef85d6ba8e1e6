/*
 * Runs one command line of the tool: run() first tries the log-review commands, then parses
 * options and handles help, version and the commands that need no device. Value files are checked,
 * and script and firmware inputs loaded, before any connection is opened; only then is a
 * CliSession opened, exposed to the handlers through m_session, and the command dispatched.
 * m_session is cleared before the session goes out of scope, and both streams are flushed on the
 * paths that reach a device.
 */
#include "tools/cli/cli.h"

#include "app/appidentity.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clisession.h"
#include "tools/cli/clivaluefile.h"
#include "tools/cli/cliwait.h"
#include "workflows/utility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTextStream>

ZelkCli::ZelkCli(QTextStream &out, QTextStream &err, QObject *parent) : QObject(parent), m_out(out), m_err(err) { }

ZelkCli::~ZelkCli() = default;

// The names come from the shared identity constants, so QSettings and standard paths resolve to
// the application's folders.
void ZelkCli::adoptAppIdentity()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(AppIdentity::kOrganization));
    QCoreApplication::setApplicationName(QString::fromLatin1(AppIdentity::kApplication));
}

bool ZelkCli::requestStop()
{
    // m_streamWait is set only while a values stream waits; otherwise the caller is told to end
    // the process itself.
    if (!m_streamWait)
        return false;
    m_stopRequested = true;
    m_streamWait->finish();
    return true;
}

int ZelkCli::fail(int code, const QString &message)
{
    // Writes "zelk-cli: message" to standard error and hands the code back, so a handler can end
    // with return fail(code, text).
    m_err << kProgramName << ": " << message << Qt::endl;
    return code;
}

int ZelkCli::usageError(const QString &message)
{
    // Same prefix as fail(), plus a hint naming --help; the exit code is always CliUsage.
    m_err << kProgramName << ": " << message << Qt::endl
          << tr("Try '%1 --help' for the options and commands.").arg(QLatin1String(kProgramName)) << Qt::endl;
    return CliUsage;
}

void ZelkCli::printJson(const QJsonDocument &doc, bool compact)
{
    const QByteArray text = doc.toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
    m_out << QString::fromUtf8(text);
    // Compact JSON carries no line end of its own, so one is added; the indented form already ends
    // with one.
    if (compact)
        m_out << '\n';
    m_out.flush();
}

int ZelkCli::refuseLimited(const QString &what)
{
    // Reads m_session, so it may only be called while run() has a session open.
    return fail(CliLimited, tr("%1 is refused: firmware %2 on %3 is only partly supported (limited mode)")
                                .arg(what, m_session->firmwareText(), m_session->describeTarget()));
}

int ZelkCli::run(const QStringList &arguments)
{
    // Log review needs only a file and returns -1 when the arguments name neither of its commands,
    // so it is tried before regular option parsing.
    const int review = runLogReview(arguments);
    if (review >= 0)
        return review;
    QString error;
    if (!parseCliOptions(arguments, &m_options, &error))
        return usageError(error);
    if (m_options.showHelp) {
        m_out << m_options.helpText;
        m_out.flush();
        return CliOk;
    }
    if (m_options.showVersion) {
        m_out << kProgramName << ' ' << Utility::versionText() << Qt::endl;
        return CliOk;
    }

    // These only list ports or devices and return without opening a session.
    if (m_options.command == CliOptions::Command::SerialList)
        return runSerialList();
    if (m_options.command == CliOptions::Command::BleScan)
        return runBleScan();

    // Files are checked before connecting, so that a typo costs no connection and writes nothing.
    CliValueFile valueFile;
    const bool isConfig = m_options.command == CliOptions::Command::McConf
                          || m_options.command == CliOptions::Command::AppConf
                          || m_options.command == CliOptions::Command::Custom;
    if (isConfig) {
        const ConfigKind kind = m_options.command == CliOptions::Command::McConf
                                    ? ConfigKind::Motor
                                    : (m_options.command == CliOptions::Command::AppConf ? ConfigKind::App
                                                                                         : ConfigKind::Custom);
        if (m_options.configAction == CliOptions::ConfigAction::Set) {
            // For set, the value file is read and checked against the configuration's name now;
            // for a read into a file other than "-", the target folder must exist and the path
            // must not itself be a folder.
            if (!valueFile.read(m_options.file, configName(kind), &error))
                return fail(CliUsage, error);
        } else if (m_options.file != QLatin1String("-")) {
            const QFileInfo info(m_options.file);
            if (!info.absoluteDir().exists())
                return fail(CliUsage, tr("cannot write %1: the folder does not exist").arg(m_options.file));
            if (info.isDir())
                return fail(CliUsage, tr("cannot write %1: it is a folder").arg(m_options.file));
        }
    }

    // Every command at or after LispUpload in the command enumeration counts as a script command,
    // so script commands must be declared from there on.
    const bool isScript = m_options.command >= CliOptions::Command::LispUpload;
    if (isScript) {
        const int prepared = prepareScriptCommand();
        if (prepared != CliOk)
            return prepared;
        // pkg-info needs only the prepared file, so it returns before connecting.
        if (m_options.command == CliOptions::Command::PkgInfo)
            return runPkgInfo();
    }
    // Pair and backups work on the application's settings file and return without a device
    // session.
    if (m_options.command == CliOptions::Command::Pair || m_options.command == CliOptions::Command::Backups) {
        const int result = m_options.command == CliOptions::Command::Pair ? runPair() : runBackups();
        m_out.flush();
        m_err.flush();
        return result;
    }
    QByteArray firmware;
    // The firmware image is read up front, so a bad file fails before any connection.
    if (m_options.command == CliOptions::Command::FwUpload) {
        const int read = readFirmwareFile(&firmware);
        if (read != CliOk)
            return read;
    }

    // The session lives only in this scope; m_session points at it for the handlers and is reset
    // below.
    CliSession session(m_err, m_options.verbose);
    m_session = &session;
    const int opened = session.open(m_options, &error);
    int result = opened;
    if (opened != CliOk) {
        // A failed open reports the open's own exit code with its message.
        result = fail(opened, error);
    } else {
        switch (m_options.command) {
        case CliOptions::Command::Info:
            result = runInfo();
            break;
        case CliOptions::Command::ScanCan:
            result = runScanCan();
            break;
        case CliOptions::Command::Values:
        case CliOptions::Command::Bms:
        case CliOptions::Command::Stats:
            result = runValues();
            break;
        case CliOptions::Command::Terminal:
            result = runTerminal();
            break;
        case CliOptions::Command::McConf:
        case CliOptions::Command::AppConf:
        case CliOptions::Command::Custom:
            result = runConfig(&valueFile);
            break;
        case CliOptions::Command::FwUpload:
            result = runFwUpload(firmware);
            break;
        case CliOptions::Command::FwList:
            result = runFwList();
            break;
        case CliOptions::Command::DetectFoc:
        case CliOptions::Command::RestoreDefaults:
        case CliOptions::Command::BatteryCut:
        case CliOptions::Command::Direction:
            result = runSetup();
            break;
        case CliOptions::Command::Backup:
            result = runBackup();
            break;
        case CliOptions::Command::Restore:
            result = runRestore();
            break;
        case CliOptions::Command::Diff:
            result = runDiff();
            break;
        case CliOptions::Command::Log:
            result = runLog();
            break;
        // Pair, Backups, SerialList and BleScan have already returned above, so only None reaches
        // this branch, reported as a usage error.
        case CliOptions::Command::Backups:
        case CliOptions::Command::Pair:
        case CliOptions::Command::None:
        case CliOptions::Command::SerialList:
        case CliOptions::Command::BleScan:
            result = usageError(tr("no command given"));
            break;
        default:
            // The remaining commands are the script commands prepared before connecting.
            result = runScriptCommand();
            break;
        }
    }
    m_session = nullptr;
    m_out.flush();
    m_err.flush();
    return result;
}
