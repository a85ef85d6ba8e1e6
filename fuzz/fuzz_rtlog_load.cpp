// Feeds arbitrary bytes to the realtime log loader as a whole log, and as single lines to the line
// parser: ragged, empty, enormous lines and any separator must neither read outside the buffer nor
// make the loader keep more rows than the input has lines.
#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

#include "app/rtlog.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    RtLog log;
    log.loadData(bytes);
    if (log.rowsRef().size() > bytes.count('\n') + 1)
        std::abort();
    log.sample(0.5);
    log.sampleAtValTimeFromStart(1000);

    LOG_DATA row;
    const char *b = reinterpret_cast<const char *>(data);
    RtLog::parseLine(b, b + size, &row);
    // What was read writes back as one line of at most the row size.
    char line[RtLog::kMaxRowBytes];
    const int n = RtLog::formatRow(row, line);
    if (n <= 0 || n > RtLog::kMaxRowBytes || line[n - 1] != '\n')
        std::abort();
    return 0;
}
