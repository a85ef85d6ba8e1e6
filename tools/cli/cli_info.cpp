// info and scan-can: what the handshake learned about the device, and the devices on its CAN bus.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clijson.h"
#include "tools/cli/clisession.h"
#include "workflows/utility.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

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

    if (m_options.json) {
        printJson(QJsonDocument(obj));
        return CliOk;
    }
    QStringList keys = cliGadgetKeys(FW_RX_PARAMS::staticMetaObject);
    keys << QStringLiteral("limited") << QStringLiteral("configSupported") << QStringLiteral("supportedFirmwares");
    int width = 0;
    for (const QString &k : qAsConst(keys))
        width = qMax(width, k.size());
    for (const QString &k : qAsConst(keys))
        m_out << (k + QLatin1Char(':')).leftJustified(width + 2) << cliValueText(obj.value(k)) << '\n';
    m_out.flush();
    return CliOk;
}

int ZelkCli::runScanCan()
{
    if (!m_session->commandAllowed(COMM_PING_CAN))
        return refuseLimited(tr("scan-can"));
    ZelkInterface *zelk = m_session->zelk();
    // The session reports a time-out and an empty bus alike; the command set tells them apart.
    bool replied = false;
    bool timedOut = false;
    const auto conn = connect(zelk->commands(), &Commands::pingCanRx, this, [&](const QVector<int> &, bool isTimeout) {
        replied = true;
        timedOut = isTimeout;
    });
    const QVector<int> ids = zelk->scanCan();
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
    if (ids.isEmpty())
        m_err << tr("No CAN devices found.") << Qt::endl;
    return CliOk;
}
