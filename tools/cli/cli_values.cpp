// values: the realtime motor values, read once or streamed at a rate.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clijson.h"
#include "tools/cli/clisession.h"
#include "tools/cli/cliwait.h"

#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

#include <cmath>

int ZelkCli::runValues()
{
    if (!m_session->commandAllowed(COMM_GET_VALUES))
        return refuseLimited(tr("values"));
    Commands *commands = m_session->zelk()->commands();
    const QStringList keys = cliGadgetKeys(MC_VALUES::staticMetaObject);
    const bool stream = m_options.valuesRateHz > 0.0;

    const auto print = [&](const MC_VALUES &values) {
        const QJsonObject obj = cliRecordToJson(values);
        if (m_options.json) {
            printJson(QJsonDocument(obj), stream);
            return;
        }
        if (stream) {
            QStringList fields;
            for (const QString &k : keys)
                fields << cliValueText(obj.value(k));
            m_out << fields.join(QLatin1Char('\t')) << Qt::endl;
            return;
        }
        int width = 0;
        for (const QString &k : keys)
            width = qMax(width, k.size());
        for (const QString &k : keys)
            m_out << (k + QLatin1Char(':')).leftJustified(width + 2) << cliValueText(obj.value(k)) << '\n';
        m_out.flush();
    };

    if (!stream) {
        CliWait wait(kValuesTimeoutMs);
        MC_VALUES values;
        connect(commands, &Commands::valuesReceived, wait.context(), [&](const MC_VALUES &v, unsigned int) {
            values = v;
            wait.finish();
        });
        commands->getValues();
        if (!wait.exec())
            return fail(CliTimeout, tr("no realtime values from %1").arg(m_session->describeTarget()));
        print(values);
        return CliOk;
    }

    // Streaming: a request per period (the command set keeps one outstanding), a line per reply, until
    // the count is reached, a stop is requested or the device falls silent.
    if (!m_options.json)
        m_out << keys.join(QLatin1Char('\t')) << Qt::endl;
    int received = 0;
    int result = CliOk;
    QTimer requests;
    requests.setInterval(qMax(1, int(std::lround(1000.0 / m_options.valuesRateHz))));
    connect(&requests, &QTimer::timeout, commands, &Commands::getValues);
    while (!m_stopRequested) {
        CliWait wait(kValuesTimeoutMs);
        m_streamWait = &wait;
        connect(commands, &Commands::valuesReceived, wait.context(), [&](const MC_VALUES &v, unsigned int) {
            print(v);
            ++received;
            wait.finish();
        });
        if (!requests.isActive()) {
            commands->getValues();
            requests.start();
        }
        const bool got = wait.exec();
        m_streamWait = nullptr;
        if (m_stopRequested)
            break;
        if (!got) {
            result = fail(CliTimeout, tr("no realtime values from %1 for %2 s")
                                          .arg(m_session->describeTarget())
                                          .arg(kValuesTimeoutMs / 1000));
            break;
        }
        if (m_options.valuesCount > 0 && received >= m_options.valuesCount)
            break;
    }
    requests.stop();
    return result;
}
