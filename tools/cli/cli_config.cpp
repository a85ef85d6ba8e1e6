// mcconf, appconf and custom N: reading a configuration into a value file, and writing a value file to
// the device. A write starts from the device's current values, so that a file naming only some
// parameters leaves the others as they are, and ends with a read-back that shows what the device kept.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clilogging.h"
#include "tools/cli/clisession.h"
#include "tools/cli/clivaluefile.h"
#include "tools/cli/cliwait.h"
#include "wire/vbytearray.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {
// Acknowledgements of the command set for the two fixed configurations.
const QString kMcconfAck = QStringLiteral("Motor config write OK");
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

int ZelkCli::runConfig(const CliValueFile *file)
{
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
    if (!m_session->commandAllowed(readCode) || (isSet && !m_session->commandAllowed(writeCode)))
        return refuseLimited(tr("Reading or writing the %1").arg(configTitle(kind)));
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
    if (read == CliSignature)
        return fail(read, error + tr("; nothing was written"));
    if (read != CliOk)
        return fail(read, error);
    return isSet ? writeConfig(kind, *file) : saveConfig(kind);
}

int ZelkCli::readConfig(ConfigKind kind, QString *error)
{
    for (int attempt = 1; attempt <= kConfigReadAttempts; ++attempt) {
        bool mismatch = false;
        if (readConfigOnce(kind, &mismatch) == CliOk)
            return CliOk;
        if (mismatch) {
            *error = tr("the %1 of %2 (firmware %3) does not match the definitions of this build (layout signature "
                        "mismatch)")
                         .arg(configTitle(kind), m_session->describeTarget(), m_session->firmwareText());
            return CliSignature;
        }
        qCDebug(lcCli) << "No" << configName(kind) << "reply, attempt" << attempt << "of" << kConfigReadAttempts;
        // A damaged frame may have left a false frame start that holds up the replies behind it.
        m_session->zelk()->resyncReceiver();
    }
    *error =
        tr("no %1 from %2 (%3 attempts)").arg(configTitle(kind), m_session->describeTarget()).arg(kConfigReadAttempts);
    return CliTimeout;
}

int ZelkCli::readConfigOnce(ConfigKind kind, bool *mismatch)
{
    ZelkInterface *zelk = m_session->zelk();
    Commands *commands = zelk->commands();
    ConfigParams *set = configSet(kind);
    CliWait wait(kConfigReplyTimeoutMs);
    connect(set, &ConfigParams::updated, wait.context(), [&]() { wait.finish(); });
    connect(commands, &Commands::deserializeConfigFailed, wait.context(), [&](bool isMc, bool isApp) {
        if ((kind == ConfigKind::Motor && isMc) || (kind == ConfigKind::App && isApp)) {
            *mismatch = true;
            wait.finish();
        }
    });
    if (kind == ConfigKind::Custom) {
        // The session decodes custom replies itself and only says so when it worked: a reply for this
        // index that did not update the set did not match the definitions.
        const int index = m_options.customIndex;
        connect(commands, &Commands::customConfigRx, wait.context(), [&, index](int confId, const QByteArray &) {
            if (confId == index && !wait.finished()) {
                *mismatch = true;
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
    if (!wait.exec())
        return CliTimeout;
    return *mismatch ? CliSignature : CliOk;
}

int ZelkCli::saveConfig(ConfigKind kind)
{
    ConfigParams *set = configSet(kind);
    const int count = set->getParamOrder().size();
    if (m_options.file == QLatin1String("-")) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CliValueFile::write(*set, configName(kind), &buffer);
        m_out << QString::fromUtf8(buffer.data());
        m_out.flush();
        return CliOk;
    }
    QSaveFile file(m_options.file);
    if (!file.open(QIODevice::WriteOnly) || !CliValueFile::write(*set, configName(kind), &file) || !file.commit())
        return fail(CliUsage, tr("cannot write %1: %2").arg(m_options.file, file.errorString()));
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

bool ZelkCli::sendConfig(ConfigKind kind)
{
    Commands *commands = m_session->zelk()->commands();
    CliWait wait(kWriteAckTimeoutMs);
    const int index = m_options.customIndex;
    connect(commands, &Commands::ackReceived, wait.context(), [&](const QString &ack) {
        if ((kind == ConfigKind::Motor && ack == kMcconfAck) || (kind == ConfigKind::App && ack == kAppconfAck))
            wait.finish();
    });
    connect(commands, &Commands::customConfigAckReceived, wait.context(), [&, index](int confId) {
        if (kind == ConfigKind::Custom && confId == index)
            wait.finish();
    });
    switch (kind) {
    case ConfigKind::Motor:
        // The tool reads back itself, with retries, instead of the command set's one-shot check.
        commands->setMcconf(false);
        break;
    case ConfigKind::App:
        commands->setAppConf();
        break;
    case ConfigKind::Custom:
        commands->customConfigSet(index, configSet(kind));
        break;
    }
    return wait.exec();
}

QStringList ZelkCli::notKeptParams(ConfigKind kind, const ConfigParams &written) const
{
    const ConfigParams *set = configSet(kind);
    return kind == ConfigKind::Motor ? Commands::mcconfNotKept(*set, written) : set->getDifferingParams(written);
}

int ZelkCli::writeConfig(ConfigKind kind, const CliValueFile &file)
{
    ConfigParams *set = configSet(kind);
    const QString target = m_session->describeTarget();
    const QString title = configTitle(kind);

    // 1. The whole file against the definitions of the connected firmware and the values the device
    // holds now; nothing is sent before every entry is known to be usable.
    QStringList problems;
    QList<CliValueFile::Clamp> clamps;
    if (!file.check(*set, m_options.clamp, &problems, &clamps)) {
        m_err << kProgramName << ": "
              << tr("%1 cannot be written to the %2; nothing was written:").arg(m_options.file, title) << Qt::endl;
        for (const QString &p : qAsConst(problems))
            m_err << "  " << p << Qt::endl;
        if (!m_options.clamp && !clamps.isEmpty())
            m_err << "  " << tr("(--clamp writes the nearest allowed value instead)") << Qt::endl;
        return CliUsage;
    }

    // 2. Apply it over the device's current values, then let the values take the form they have on
    // the wire, so that the read-back compares like with like.
    ConfigParams previous;
    previous = *set;
    QXmlStreamReader reader(file.bytes());
    if (!set->readValues(reader, configName(kind)))
        return fail(CliUsage, tr("cannot apply %1: %2").arg(m_options.file, set->xmlStatus()));
    for (const CliValueFile::Clamp &c : qAsConst(clamps)) {
        if (set->isParamDouble(c.name))
            set->updateParamDouble(c.name, c.value);
        else
            set->updateParamInt(c.name, int(c.value));
        m_err << kProgramName << ": "
              << tr("%1: %2 is outside the allowed range %3; writing %4 instead")
                     .arg(c.name, c.given, c.range, QString::number(c.value, 'g', QLocale::FloatingPointShortest))
              << Qt::endl;
    }
    {
        VByteArray wire;
        set->serialize(wire);
        set->deSerialize(wire);
    }
    ConfigParams expected;
    expected = *set;

    // 3. Write, then read back. A lost acknowledgement proves nothing either way: the read-back tells
    // whether the device took the values, and a device that still holds the old ones gets the write
    // once more.
    bool acked = false;
    int attempt = 1;
    QStringList notKept;
    for (;; ++attempt) {
        acked = sendConfig(kind);
        QString error;
        const int read = readConfig(kind, &error);
        if (read != CliOk) {
            return fail(read == CliSignature ? CliSignature : CliTimeout,
                        acked ? tr("%1 acknowledged the write of the %2, but reading it back failed (%3); the values "
                                   "it kept are not known")
                                    .arg(target, title, error)
                              : tr("%1 did not acknowledge the write of the %2 and reading it back failed (%3). The "
                                   "device may hold the new values, part of them or the old ones.")
                                    .arg(target, title, error));
        }
        notKept = notKeptParams(kind, expected);
        if (notKept.isEmpty() || acked)
            break;
        const bool holdsOld = notKeptParams(kind, previous).isEmpty();
        if (!holdsOld || attempt >= kConfigWriteAttempts) {
            return fail(CliWriteFailed,
                        tr("%1 did not acknowledge the write of the %2, and it %3. These parameters differ from "
                           "%4: %5")
                            .arg(target, title,
                                 holdsOld ? tr("still holds the old values after %1 writes").arg(attempt)
                                          : tr("holds neither the written values nor the ones it had before"),
                                 m_options.file, notKept.join(QStringLiteral(", "))));
        }
        if (m_options.verbose)
            m_err << tr("No acknowledgement, and the device still holds the old values: writing once more.")
                  << Qt::endl;
        *set = expected;
    }
    if (!acked) {
        m_err << kProgramName << ": "
              << tr("the acknowledgement of the write was lost, but reading back shows that %1 holds the written "
                    "values")
                     .arg(target)
              << Qt::endl;
    }

    if (m_options.json) {
        QJsonArray clamped;
        for (const CliValueFile::Clamp &c : qAsConst(clamps)) {
            clamped.append(QJsonObject{{QStringLiteral("name"), c.name},
                                       {QStringLiteral("given"), c.given},
                                       {QStringLiteral("written"), c.value}});
        }
        QJsonObject obj;
        obj.insert(QStringLiteral("file"), m_options.file);
        obj.insert(QStringLiteral("configuration"), configName(kind));
        obj.insert(QStringLiteral("written"), true);
        obj.insert(QStringLiteral("acknowledged"), acked);
        obj.insert(QStringLiteral("attempts"), attempt);
        obj.insert(QStringLiteral("clamped"), clamped);
        obj.insert(QStringLiteral("notKept"), QJsonArray::fromStringList(notKept));
        printJson(QJsonDocument(obj));
    }
    if (!notKept.isEmpty()) {
        return fail(CliWriteFailed, tr("%1 acknowledged the write of the %2 but did not keep these values: %3")
                                        .arg(target, title, notKept.join(QStringLiteral(", "))));
    }
    if (!m_options.json)
        m_out << tr("Wrote %1 to the %2 of %3.").arg(m_options.file, title, target) << Qt::endl;
    return CliOk;
}
