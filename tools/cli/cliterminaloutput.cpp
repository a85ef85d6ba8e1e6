/*
 * A write-only QIODevice over a file descriptor that passes every write through PrintableText
 * before writing it out. A UTF-8 sequence cut short at the end of a write is held back until the
 * next write, and whatever is still held is written, escaped, on destruction. writeAll loops on
 * ::write until every byte is out.
 */
#include "tools/cli/cliterminaloutput.h"

#include "wire/printabletext.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Bytes at the end of `bytes` that start a UTF-8 sequence the end cuts short.
int unfinishedTail(const QByteArray &bytes)
{
    const int n = bytes.size();
    // Looks back at most 3 bytes. For a write ending in E2 82, byte 1 back is a continuation and
    // byte 2 back is a 3-byte lead, so 3 > 2 and the result is 2. For a write ending in E2 82 AC,
    // the length 3 is not greater than 3, so the result is 0.
    for (int back = 1; back <= 3 && back <= n; ++back) {
        const uchar c = uchar(bytes.at(n - back));
        if ((c & 0xc0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const int length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

CliTerminalOutput::CliTerminalOutput(int fd, QObject *parent) : QIODevice(parent), m_fd(fd)
{
    // Unbuffered, so each write reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

CliTerminalOutput::~CliTerminalOutput()
{
    if (!m_pending.isEmpty())
        writeAll(PrintableText::fromBytes(m_pending, PrintableText::Breaks::Keep).toUtf8());
}

QByteArray CliTerminalOutput::escape(QByteArray *pending, const QByteArray &bytes)
{
    QByteArray all = *pending + bytes;
    const int tail = unfinishedTail(all);
    *pending = all.right(tail);
    all.chop(tail);
    return PrintableText::fromBytes(all, PrintableText::Breaks::Keep).toUtf8();
}

qint64 CliTerminalOutput::readData(char *, qint64) { return -1; }

qint64 CliTerminalOutput::writeData(const char *data, qint64 size)
{
    // Reports the caller's size as written even though the escaped bytes differ in length; a
    // failed write returns -1.
    if (!writeAll(escape(&m_pending, QByteArray(data, int(size)))))
        return -1;
    return size;
}

bool CliTerminalOutput::writeAll(const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        // An interrupted write is retried; any other error, or zero bytes written, gives up.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}
