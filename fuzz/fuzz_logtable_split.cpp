// Loads arbitrary bytes as a log in pieces on several threads and in one piece: the two tables must be
// the same in every value, flag and issue, whatever falls at the pieces' ends. The first two bytes choose
// the piece size and the threads.
#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>

#include "app/logtable.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

bool same(const LogTable &a, const LogTable &b)
{
    if (a.error() != b.error() || a.rowCount() != b.rowCount() || a.columnNames() != b.columnNames()
        || a.issueCount() != b.issueCount() || a.issues().size() != b.issues().size())
        return false;
    for (int i = 0; i < a.issues().size(); ++i) {
        const LogIssue x = a.issues().at(i);
        const LogIssue y = b.issues().at(i);
        if (x.kind != y.kind || x.row != y.row || x.line != y.line || x.text != y.text)
            return false;
    }
    for (int c = 0; c < a.columnCount(); ++c) {
        if (a.hasValues(c) != b.hasValues(c))
            return false;
    }
    for (int r = 0; r < a.rowCount(); ++r) {
        if (a.gapBefore(r) != b.gapBefore(r) || a.positionJumpBefore(r) != b.positionJumpBefore(r))
            return false;
        for (int c = 0; c < a.columnCount(); ++c) {
            const double x = a.value(c, r);
            const double y = b.value(c, r);
            if (std::memcmp(&x, &y, sizeof x) != 0)
                return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    if (size < 2)
        return 0;
    LogTable::Split split;
    split.pieceBytes = 1 + data[0] % 200;
    split.threads = 1 + data[1] % 3;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 2, int(size - 2));
    LogTable::Split whole;
    whole.pieceBytes = bytes.size() + 1;
    whole.threads = 1;
    if (!same(*LogTable::fromData(bytes, whole), *LogTable::fromData(bytes, split)))
        std::abort();
    return 0;
}
