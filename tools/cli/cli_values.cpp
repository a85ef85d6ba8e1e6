// values, bms and stats: the telemetry records the realtime, setup, IMU, statistics and BMS pages show,
// decoded by the same records, read once or streamed at a rate.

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

namespace {
// Every field of the IMU record, and every statistic.
constexpr unsigned int kAllImuFields = 0xFFFF;
constexpr unsigned int kAllStats = 0xFFFFFFFF;
} // namespace

// Picks the record type, label, packet code, reply signal and request for runRecords. bms and
// stats are chosen by command, and values by family. The Motor family, and any other, falls
// through to the realtime record.
int ZelkCli::runValues()
{
    Commands *c = m_session->zelk()->commands();
    switch (m_options.command) {
    case CliOptions::Command::Bms:
        return runRecords<BMS_VALUES>(tr("BMS values"), COMM_BMS_GET_VALUES, &Commands::bmsValuesRx,
                                      [c]() { c->bmsGetValues(); });
    case CliOptions::Command::Stats:
        return runRecords<STAT_VALUES>(tr("statistics"), COMM_GET_STATS, &Commands::statsRx,
                                       [c]() { c->getStats(kAllStats); });
    default:
        break;
    }
    switch (m_options.valuesFamily) {
    case CliOptions::ValuesFamily::Setup:
        return runRecords<SETUP_VALUES>(tr("setup values"), COMM_GET_VALUES_SETUP, &Commands::valuesSetupReceived,
                                        [c]() { c->getValuesSetup(); });
    case CliOptions::ValuesFamily::Imu:
        return runRecords<IMU_VALUES>(tr("IMU values"), COMM_GET_IMU_DATA, &Commands::valuesImuReceived,
                                      [c]() { c->getImuData(kAllImuFields); });
    case CliOptions::ValuesFamily::Motor:
        break;
    }
    return runRecords<MC_VALUES>(tr("realtime values"), COMM_GET_VALUES, &Commands::valuesReceived,
                                 [c]() { c->getValues(); });
}

// Shared by every telemetry command. It checks that the packet is allowed in limited mode, then
// either reads one record or streams them. It returns an exit code from CliExit.
template <typename Record, typename Signal>
int ZelkCli::runRecords(const QString &what, int code, Signal signal, const std::function<void()> &request)
{
    if (!m_session->commandAllowed(COMM_PACKET_ID(code)))
        return refuseLimited(m_options.command == CliOptions::Command::Values ? tr("values") : what);
    Commands *commands = m_session->zelk()->commands();
    const QStringList keys = cliGadgetKeys(Record::staticMetaObject);
    // Any positive rate streams; zero reads once.
    const bool stream = m_options.valuesRateHz > 0.0;

    const auto print = [&](const Record &record) {
        const QJsonObject obj = cliRecordToJson(record);
        if (m_options.json) {
            printJson(QJsonDocument(obj), stream);
            return;
        }
        // Streamed text is one tab-separated line per record in key order, under the header
        // printed before the loop.
        if (stream) {
            QStringList fields;
            for (const QString &k : keys)
                fields << cliValueText(obj.value(k));
            m_out << fields.join(QLatin1Char('\t')) << Qt::endl;
            return;
        }
        // A single read prints one "key:" line per field, with labels padded to the longest key
        // plus two. For example, keys "rpm" and "current" give width 7, so each label takes 9
        // characters.
        int width = 0;
        for (const QString &k : keys)
            width = qMax(width, k.size());
        for (const QString &k : keys)
            m_out << (k + QLatin1Char(':')).leftJustified(width + 2) << cliValueText(obj.value(k)) << '\n';
        m_out.flush();
    };

    if (!stream) {
        CliWait wait(kValuesTimeoutMs);
        Record record;
        // The trailing auto... accepts any further arguments the signal carries beside the record.
        connect(commands, signal, wait.context(), [&](const Record &r, auto...) {
            record = r;
            wait.finish();
        });
        request();
        if (!wait.exec())
            return fail(CliTimeout, tr("no %1 from %2").arg(what, m_session->describeTarget()));
        print(record);
        return CliOk;
    }

    // Streaming: a request per period (the command set keeps one outstanding), a line per reply, until
    // the count is reached, a stop is requested or the device falls silent.
    if (!m_options.json)
        m_out << keys.join(QLatin1Char('\t')) << Qt::endl;
    int received = 0;
    int result = CliOk;
    QTimer requests;
    // Period in milliseconds, rounded and at least 1: 4 Hz gives 250 ms, and 3 Hz gives 333 ms.
    requests.setInterval(qMax(1, int(std::lround(1000.0 / m_options.valuesRateHz))));
    connect(&requests, &QTimer::timeout, commands, request);
    while (!m_stopRequested) {
        CliWait wait(kValuesTimeoutMs);
        // m_streamWait points at the live wait only while exec runs, and is cleared before the
        // wait leaves scope.
        m_streamWait = &wait;
        connect(commands, signal, wait.context(), [&](const Record &r, auto...) {
            print(r);
            ++received;
            wait.finish();
        });
        // The first round requests at once and starts the timer; later rounds only wait, because
        // timer ticks send the requests.
        if (!requests.isActive()) {
            request();
            requests.start();
        }
        const bool got = wait.exec();
        m_streamWait = nullptr;
        // The stop is checked before the time-out, so a stopped stream returns CliOk even if its
        // last wait ran out.
        if (m_stopRequested)
            break;
        if (!got) {
            result = fail(
                CliTimeout,
                tr("no %1 from %2 for %3 s").arg(what, m_session->describeTarget()).arg(kValuesTimeoutMs / 1000));
            break;
        }
        // A count of zero or less streams until a stop or a time-out.
        if (m_options.valuesCount > 0 && received >= m_options.valuesCount)
            break;
    }
    // Stopped so that no tick sends a request after the loop has ended.
    requests.stop();
    return result;
}
