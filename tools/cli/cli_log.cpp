// log: records the realtime data log of the device into a folder, at a rate, for a time or until
// interrupted. The tool has no location service: the position columns stay empty.

#include "tools/cli/cli.h"

#include "app/rtlog.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clisession.h"
#include "tools/cli/cliwait.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

#include <cmath>

int ZelkCli::runLog()
{
    if (!m_session->commandAllowed(COMM_GET_VALUES))
        return refuseLimited(tr("log"));
    ZelkInterface *zelk = m_session->zelk();
    Commands *commands = zelk->commands();
    zelk->rtLog()->setPositionSourceFactory([](QObject *) { return nullptr; });
    if (!zelk->openRtLogFile(m_options.outDir))
        return fail(CliUsage, tr("cannot write a log in %1").arg(m_options.outDir));

    // Setup values ride along with every other request, as the realtime pages ask for both.
    QTimer requests;
    requests.setInterval(qMax(1, int(std::lround(1000.0 / m_options.valuesRateHz))));
    int tick = 0;
    connect(&requests, &QTimer::timeout, commands, [commands, &tick]() {
        commands->getValues();
        if (tick++ % 2 == 0)
            commands->getValuesSetup();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 endMs = m_options.logSeconds > 0 ? qint64(m_options.logSeconds) * 1000 : -1;
    int result = CliOk;
    requests.start();
    commands->getValues();
    while (!m_stopRequested && (endMs < 0 || elapsed.elapsed() < endMs)) {
        const int waitMs = endMs < 0 ? kValuesTimeoutMs
                                     : int(qBound<qint64>(1, endMs - elapsed.elapsed(), kValuesTimeoutMs));
        CliWait wait(waitMs);
        m_streamWait = &wait;
        connect(commands, &Commands::valuesReceived, wait.context(),
                [&](const MC_VALUES &, unsigned int) { wait.finish(); });
        const bool got = wait.exec();
        m_streamWait = nullptr;
        // Only a whole time-out without values means a silent device. A shorter wait is the rest of the
        // logging period: its timer may end it a little early, which is no fault of the device.
        if (!got && !m_stopRequested && waitMs == kValuesTimeoutMs && (endMs < 0 || elapsed.elapsed() < endMs)) {
            result = fail(CliTimeout, tr("no realtime values from %1 for %2 s")
                                          .arg(m_session->describeTarget())
                                          .arg(kValuesTimeoutMs / 1000));
            break;
        }
    }
    requests.stop();
    zelk->closeRtLogFile();
    m_out << zelk->rtLogFilePath() << '\n';
    m_err << tr("%1 rows").arg(zelk->getRtLogData().size()) << Qt::endl;
    return result;
}
