// mcconf, appconf and custom N: reading a configuration into a value file, and writing a value file to
// the device. A write starts from the device's current values, so that a file naming only some
// parameters leaves the others as they are, and ends with a read-back that shows what the device kept.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clisession.h"
#include "tools/cli/clivaluefile.h"
#include "tools/cli/cliwait.h"
#include "wire/vbytearray.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {
// Acknowledgements of the command set for the two fixed configurations.
const QString kMcconfAck = QStringLiteral("Motor config write OK");
// ackReceived texts are compared with these strings. kAppconfAck is only matched during an
// application configuration write, and kMcconfAck only during a motor configuration write.
const QString kAppconfAck = QStringLiteral("App config write OK");
} // namespace

ConfigParams *ZelkCli::configSet(ConfigKind kind) const
{
    ZelkInterface *zelk = m_session->zelk();
    switch (kind) {
    case ConfigKind::Motor:
        return zelk->mcConfig();
    case ConfigKind::App:
        return zelk->appConfig();
    case ConfigKind::Custom:
        return zelk->customConfig(m_options.customIndex);
    }
    return nullptr;
}

// Returns the root element name that is passed to writeValues, saveXml and readValues for value
// files of this kind.
QString ZelkCli::configName(ConfigKind kind) const
{
    switch (kind) {
    case ConfigKind::Motor:
        return QStringLiteral("MCConfiguration");
    case ConfigKind::App:
        return QStringLiteral("APPConfiguration");
    case ConfigKind::Custom:
        return QStringLiteral("CustomConfiguration");
    }
    return QString();
}

// Returns the readable name used in messages. The custom title includes the current
// m_options.customIndex.
QString ZelkCli::configTitle(ConfigKind kind) const
{
    switch (kind) {
    case ConfigKind::Motor:
        return tr("motor configuration");
    case ConfigKind::App:
        return tr("application configuration");
    case ConfigKind::Custom:
        return tr("custom configuration %1").arg(m_options.customIndex);
    }
    return QString();
}

// Picks the kind, then checks in order that the commands are allowed, that the firmware supports
// the configuration and that the custom index exists. It then always reads the current
// configuration, which is what saveConfig saves and what writeConfig builds on.
int ZelkCli::runConfig(const CliValueFile *file)
{
    // Every command other than McConf and AppConf is taken to be a custom configuration.
    const ConfigKind kind = m_options.command == CliOptions::Command::McConf
                                ? ConfigKind::Motor
                                : (m_options.command == CliOptions::Command::AppConf ? ConfigKind::App
                                                                                     : ConfigKind::Custom);
    const bool isSet = m_options.configAction == CliOptions::ConfigAction::Set;
    ZelkInterface *zelk = m_session->zelk();

    // Configurations need firmware that is fully supported, or whose definitions this build carries.
    COMM_PACKET_ID readCode = COMM_GET_MCCONF;
    COMM_PACKET_ID writeCode = COMM_SET_MCCONF;
    if (kind == ConfigKind::App) {
        readCode = COMM_GET_APPCONF;
        writeCode = COMM_SET_APPCONF;
    } else if (kind == ConfigKind::Custom) {
        readCode = COMM_CUSTOM_CONFIG_GET;
        writeCode = COMM_CUSTOM_CONFIG_SET;
    }
    // A get only needs the read command to be allowed; a set also needs the write command.
    if (!m_session->commandAllowed(readCode) || (isSet && !m_session->commandAllowed(writeCode)))
        return refuseLimited(tr("Reading or writing the %1").arg(configTitle(kind)));
    // Custom configurations skip this firmware check. Whether they exist is checked through
    // configSet instead.
    if (kind != ConfigKind::Custom && !zelk->getFwSupportsConfiguration()) {
        return fail(CliLimited, tr("%1 (%2, firmware %3) has no %4 that this build can read")
                                    .arg(m_session->describeTarget(), zelk->getLastFwRxParams().hwTypeStr(),
                                         m_session->firmwareText(), configTitle(kind)));
    }
    if (kind == ConfigKind::Custom && !configSet(kind)) {
        return fail(CliUsage, tr("%1 has %2 custom configuration(s); there is no number %3")
                                  .arg(m_session->describeTarget())
                                  .arg(zelk->customConfigNum())
                                  .arg(m_options.customIndex));
    }

    QString error;
    const int read = readConfig(kind, &error);
    // A layout signature mismatch during the read gets "; nothing was written" added, since
    // neither a save nor a write has started yet.
    if (read == CliSignature)
        return fail(read, error + tr("; nothing was written"));
    if (read != CliOk)
        return fail(read, error);
    // file is dereferenced only for a set, so a non-null file is required only then.
    return isSet ? writeConfig(kind, *file) : saveConfig(kind);
}

// Sends the request for kind and blocks in wait until the set reports updated, a decode failure
// for this kind arrives, or kConfigReplyTimeoutMs passes. It returns CliOk, CliTimeout or
// CliSignature, and fills *error for the last two. The lambdas capture locals by reference.
int ZelkCli::readConfig(ConfigKind kind, QString *error)
{
    ZelkInterface *zelk = m_session->zelk();
    Commands *commands = zelk->commands();
    ConfigParams *set = configSet(kind);
    CliWait wait(kConfigReplyTimeoutMs);
    bool mismatch = false;
    connect(set, &ConfigParams::updated, wait.context(), [&]() { wait.finish(); });
    // deserializeConfigFailed only has flags for motor and application configurations, so custom
    // decode failures are caught by the separate handler below.
    connect(commands, &Commands::deserializeConfigFailed, wait.context(), [&](bool isMc, bool isApp) {
        if ((kind == ConfigKind::Motor && isMc) || (kind == ConfigKind::App && isApp)) {
            mismatch = true;
            wait.finish();
        }
    });
    if (kind == ConfigKind::Custom) {
        // The session decodes custom replies itself and only says so when it worked: a reply for this
        // index that did not update the set did not match the definitions.
        const int index = m_options.customIndex;
        connect(commands, &Commands::customConfigRx, wait.context(), [&, index](int confId, const QByteArray &) {
            // Filtering on confId keeps replies for other custom indexes from ending the wait.
            if (confId == index && !wait.finished()) {
                mismatch = true;
                wait.finish();
            }
        });
    }

    switch (kind) {
    case ConfigKind::Motor:
        commands->getMcconf();
        break;
    case ConfigKind::App:
        commands->getAppConf();
        break;
    case ConfigKind::Custom:
        commands->customConfigGet(m_options.customIndex, false);
        break;
    }
    // A false result from exec is reported as no reply within the timeout. Both the updated and
    // the mismatch paths end the wait through finish().
    if (!wait.exec()) {
        *error = tr("no %1 from %2").arg(configTitle(kind), m_session->describeTarget());
        return CliTimeout;
    }
    if (mismatch) {
        *error = tr("the %1 of %2 (firmware %3) does not match the definitions of this build (layout signature "
                    "mismatch)")
                     .arg(configTitle(kind), m_session->describeTarget(), m_session->firmwareText());
        return CliSignature;
    }
    return CliOk;
}

// With the file "-", the XML goes to standard output and nothing else is printed, even with
// --json, so the output stays a single document. Otherwise it saves to the file and prints either
// a JSON summary or one sentence.
int ZelkCli::saveConfig(ConfigKind kind)
{
    ConfigParams *set = configSet(kind);
    // count is the number of parameters in the set's order. The JSON summary reports it as
    // "parameters".
    const int count = set->getParamOrder().size();
    if (m_options.file == QLatin1String("-")) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        set->writeValues(writer, configName(kind));
        writer.writeEndDocument();
        // The buffer is decoded as UTF-8, which is QXmlStreamWriter's default encoding.
        m_out << QString::fromUtf8(buffer.data());
        m_out.flush();
        return CliOk;
    }
    if (!set->saveXml(m_options.file, configName(kind)))
        return fail(CliUsage, tr("cannot write %1: %2").arg(m_options.file, set->xmlStatus()));
    if (m_options.json) {
        QJsonObject obj;
        obj.insert(QStringLiteral("file"), m_options.file);
        obj.insert(QStringLiteral("configuration"), configName(kind));
        obj.insert(QStringLiteral("parameters"), count);
        printJson(QJsonDocument(obj));
    } else {
        m_out << tr("Saved the %1 of %2 to %3.").arg(configTitle(kind), m_session->describeTarget(), m_options.file)
              << Qt::endl;
    }
    return CliOk;
}

// Checks the file, applies it, sends it and compares the read-back. It returns CliUsage for an
// unusable file, CliWriteFailed when there is no acknowledgement or a value was not kept, and
// CliTimeout when the read-back failed.
int ZelkCli::writeConfig(ConfigKind kind, const CliValueFile &file)
{
    ZelkInterface *zelk = m_session->zelk();
    Commands *commands = zelk->commands();
    ConfigParams *set = configSet(kind);

    // 1. The whole file against the definitions of the connected firmware; nothing is sent before
    // every entry is known to be usable.
    QStringList problems;
    if (!file.check(*set, &problems)) {
        m_err << kProgramName << ": "
              << tr("%1 cannot be written to the %2; nothing was written:").arg(m_options.file, configTitle(kind))
              << Qt::endl;
        for (const QString &p : qAsConst(problems))
            m_err << "  " << p << Qt::endl;
        return CliUsage;
    }

    // 2. Apply it over the device's current values, then let the values take the form they have on
    // the wire, so that the read-back compares like with like.
    QXmlStreamReader reader(file.bytes());
    // set still holds the values runConfig just read from the device, so parameters the file
    // leaves out keep the device's values.
    if (!set->readValues(reader, configName(kind)))
        return fail(CliUsage, tr("cannot apply %1: %2").arg(m_options.file, set->xmlStatus()));
    {
        // The serialize and deSerialize round trip gives each value the precision of its wire
        // encoding. Without it, a value the encoding cannot hold exactly would be reported as not
        // kept after the read-back.
        VByteArray wire;
        set->serialize(wire);
        set->deSerialize(wire);
    }

    // 3. Write and wait for the acknowledgement, then read back.
    QStringList notKept;
    bool acked = false;
    bool readBack = false;
    if (kind == ConfigKind::Motor) {
        // The command set reads the configuration back itself and reports what differs.
        CliWait wait(kWriteAckTimeoutMs + kConfigReplyTimeoutMs);
        connect(commands, &Commands::ackReceived, wait.context(), [&](const QString &ack) {
            if (ack == kMcconfAck)
                acked = true;
        });
        connect(commands, &Commands::mcConfigCheckResult, wait.context(), [&](const QStringList &differing) {
            readBack = true;
            notKept = differing;
            wait.finish();
        });
        commands->setMcconf(true);
        wait.exec();
    } else {
        CliWait wait(kWriteAckTimeoutMs);
        const int index = m_options.customIndex;
        connect(commands, &Commands::ackReceived, wait.context(), [&](const QString &ack) {
            if (kind == ConfigKind::App && ack == kAppconfAck) {
                acked = true;
                wait.finish();
            }
        });
        connect(commands, &Commands::customConfigAckReceived, wait.context(), [&, index](int confId) {
            if (kind == ConfigKind::Custom && confId == index) {
                acked = true;
                wait.finish();
            }
        });
        // expected is copied before sending because readConfig below overwrites set with what the
        // device returns. getDifferingParams then compares the two.
        ConfigParams expected;
        expected = *set;
        if (kind == ConfigKind::App)
            commands->setAppConf();
        else
            commands->customConfigSet(index, set);
        wait.exec();
        // The read-back runs only after an acknowledgement. Its error text is dropped because the
        // timeout message below replaces it.
        if (acked) {
            // A failing read-back leaves the values unknown; it is reported below as such.
            QString ignored;
            readBack = readConfig(kind, &ignored) == CliOk;
            if (readBack)
                notKept = set->getDifferingParams(expected);
        }
    }

    // A missing acknowledgement is reported before a failed read-back, because then the device's
    // state is not known at all.
    if (!acked) {
        return fail(CliWriteFailed,
                    tr("%1 did not acknowledge the write of the %2. The device may hold the new values, part of "
                       "them or the old ones: read the configuration back before relying on it.")
                        .arg(m_session->describeTarget(), configTitle(kind)));
    }
    if (!readBack) {
        return fail(CliTimeout, tr("%1 acknowledged the write of the %2, but reading it back failed; the values "
                                   "it kept are not known")
                                    .arg(m_session->describeTarget(), configTitle(kind)));
    }

    // The JSON result is printed even when some values were not kept, and the failure below still
    // sets the exit code. The plain sentence appears only on full success without --json.
    if (m_options.json) {
        QJsonObject obj;
        obj.insert(QStringLiteral("file"), m_options.file);
        obj.insert(QStringLiteral("configuration"), configName(kind));
        obj.insert(QStringLiteral("written"), true);
        obj.insert(QStringLiteral("notKept"), QJsonArray::fromStringList(notKept));
        printJson(QJsonDocument(obj));
    }
    if (!notKept.isEmpty()) {
        return fail(CliWriteFailed,
                    tr("%1 acknowledged the write of the %2 but did not keep these values: %3")
                        .arg(m_session->describeTarget(), configTitle(kind), notKept.join(QStringLiteral(", "))));
    }
    if (!m_options.json) {
        m_out << tr("Wrote %1 to the %2 of %3.").arg(m_options.file, configTitle(kind), m_session->describeTarget())
              << Qt::endl;
    }
    return CliOk;
}
