// info and scan-can: what the handshake learned about the device, and the devices on its CAN bus.

#include "tools/cli/cli.h"

#include "app/definitions.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clijson.h"
#include "tools/cli/clisession.h"
#include "wire/firmwareversion.h"
#include "workflows/utility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

// Reports what is already known about the connected device. It starts from the stored
// firmware-parameters record, adds the UUID, mode and support flags, plus every definition source.
// It then prints either that JSON object or an aligned "key: value" list, and returns CliOk in
// both cases.
int ZelkCli::runInfo()
{
    ZelkInterface *zelk = m_session->zelk();
    const FW_RX_PARAMS params = zelk->getLastFwRxParams();
    QJsonObject obj = cliRecordToJson(params);
    // The UUID in the form that keys pairing and backups.
    obj.insert(QStringLiteral("uuid"), Utility::uuid2Str(params.uuid, false));
    obj.insert(QStringLiteral("limited"), zelk->commands()->isLimitedMode());
    obj.insert(QStringLiteral("configSupported"), zelk->getFwSupportsConfiguration());
    obj.insert(QStringLiteral("supportedFirmwares"), QJsonArray::fromStringList(zelk->getSupportedFirmwares()));
    // Which firmware versions this tool has definitions for, and where they come from.
    QJsonArray definitions;
    QStringList definitionTexts;
    const auto sources = Definitions::sources();
    for (const Definitions::Source &s : sources) {
        QStringList versions;
        for (const auto &v : s.versions)
            versions << firmwareVersionText(v);
        QJsonObject entry;
        entry.insert(QStringLiteral("versions"), QJsonArray::fromStringList(versions));
        entry.insert(QStringLiteral("builtIn"), s.builtIn);
        entry.insert(QStringLiteral("path"), s.path);
        definitions.append(entry);
        // This builds the text-mode line for the source in step with the JSON entry. For example,
        // versions A and B of a built-in source give "A/B (built in)". A source read from a file
        // gives "A/B (path)".
        definitionTexts << versions.join(QLatin1Char('/')) + (s.builtIn ? tr(" (built in)") : tr(" (%1)").arg(s.path));
    }
    obj.insert(QStringLiteral("definitions"), definitions);

    if (m_options.json) {
        printJson(QJsonDocument(obj));
        return CliOk;
    }
    // Text mode prints only these keys: the gadget's properties in meta-object order, then the
    // four added ones. A key that is in obj but not in this list shows up in the JSON only.
    QStringList keys = cliGadgetKeys(FW_RX_PARAMS::staticMetaObject);
    keys << QStringLiteral("limited") << QStringLiteral("configSupported") << QStringLiteral("supportedFirmwares")
         << QStringLiteral("definitions");
    // The value column starts two characters past the longest key. The key and its colon are
    // padded to that width, so with "supportedFirmwares" (18 characters) every value starts at
    // column 20.
    int width = 0;
    for (const QString &k : qAsConst(keys))
        width = qMax(width, k.size());
    for (const QString &k : qAsConst(keys)) {
        // The definitions value is an array of objects, so its text comes from definitionTexts and
        // not from the generic value formatter.
        const QString value = k == QLatin1String("definitions") ? definitionTexts.join(QStringLiteral(", "))
                                                                : cliValueText(obj.value(k));
        m_out << (k + QLatin1Char(':')).leftJustified(width + 2) << value << '\n';
    }
    m_out.flush();
    return CliOk;
}

// Pings the CAN bus and prints the IDs that answered, one per line or as a JSON array. It is
// refused in limited mode, and a missing or timed-out reply returns CliTimeout.
int ZelkCli::runScanCan()
{
    if (!m_session->commandAllowed(COMM_PING_CAN))
        return refuseLimited(tr("scan-can"));
    ZelkInterface *zelk = m_session->zelk();
    // The session reports a time-out and an empty bus alike; the command set tells them apart.
    bool replied = false;
    bool timedOut = false;
    // scanCan returns the IDs itself. This handler only records whether the command set replied
    // during the scan, and whether that reply was a time-out.
    const auto conn = connect(zelk->commands(), &Commands::pingCanRx, this, [&](const QVector<int> &, bool isTimeout) {
        replied = true;
        timedOut = isTimeout;
    });
    const QVector<int> ids = zelk->scanCan();
    // The lambda captures stack locals by reference, so it is disconnected before they go out of
    // scope.
    disconnect(conn);
    if (!replied || timedOut)
        return fail(CliTimeout, tr("no answer to the CAN scan from %1").arg(m_session->describeTarget()));

    if (m_options.json) {
        QJsonArray array;
        for (int id : ids)
            array.append(id);
        printJson(QJsonDocument(array));
        return CliOk;
    }
    for (int id : ids)
        m_out << id << '\n';
    m_out.flush();
    // An answered scan with no IDs still succeeds. The notice goes to standard error so standard
    // output stays an empty list.
    if (ids.isEmpty())
        m_err << tr("No CAN devices found.") << Qt::endl;
    return CliOk;
}
