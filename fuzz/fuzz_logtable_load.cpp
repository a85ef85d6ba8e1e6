// Feeds arbitrary bytes to the log reader of the review: ragged rows, any separator, text in number
// columns, huge or negative times and positions must neither read outside the buffer nor give more rows
// than lines; the summary, the plot geometry and the replay records of what was read must hold.
#include <QByteArray>
#include <QtGlobal>

#include <cmath>
#include <cstdlib>

#include "app/logplotsource.h"
#include "app/logsummary.h"
#include "app/logtable.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const auto table = LogTable::fromData(bytes);
    const int rows = table->rowCount();
    if (rows > bytes.count('\n') + 1)
        std::abort();
    const LogSummary s = LogSummary::of(*table);
    s.toJson();
    s.toText();
    // Time runs forward, and distance never shrinks.
    for (int r = 1; r < rows; ++r) {
        if (table->timeS(r) < table->timeS(r - 1) || table->distanceM(r) < table->distanceM(r - 1))
            std::abort();
    }
    for (int c = 0; c < table->columnCount(); ++c)
        table->value(c, rows / 2);
    if (rows > 0)
        table->logData(rows - 1);

    LogPlotSource source;
    source.setTable(table);
    source.setColumns({LogTable::CurrentIn, LogTable::SpeedKmh, LogTable::FirstExtraColumn});
    PlotView view;
    view.x0 = source.firstX();
    view.x1 = source.lastX() + 1;
    view.width = 200;
    view.height = 100;
    for (int series = 0; series < 3; ++series) {
        for (const QPointF &p : plotSegments(source, series, view)) {
            if (!(p.y() >= -100 && p.y() <= 200))
                std::abort();
        }
    }
    source.csv(view.x0, view.x1, {0, 1});
    return 0;
}
