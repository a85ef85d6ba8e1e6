// Device file system: requests, replies and the synchronous transfers built on them.
#include "protocol/commands.h"

#include <QElapsedTimer>
#include <algorithm>

#include "protocol/commands_wait.h"
#include "protocol/protocollogging.h"
#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

namespace {
constexpr double kPercent = 100.0;
constexpr double kMsPerSecond = 1000.0;

// Bytes per second since the clock started; a transfer faster than a millisecond counts as one.
double bytesPerSecond(qint64 bytes, const QElapsedTimer &clock)
{
    // Example: 5000 bytes after 250 ms gives 20000 bytes per second. At 0 ms the divisor is
    // clamped to 1.
    return double(bytes) / double(std::max<qint64>(1, clock.elapsed())) * kMsPerSecond;
}
}

void Commands::fileList(QString path, QString from)
{
    sendCommand(RequestLayout::encode(COMM_FILE_LIST, {path, from}));
}

void Commands::fileRead(QString path, int offset)
{
    sendCommand(RequestLayout::encode(COMM_FILE_READ, {path, offset}));
}

void Commands::fileWrite(QString path, int offset, int size, QByteArray data)
{
    sendCommand(RequestLayout::encode(COMM_FILE_WRITE, {path, offset, size, data}));
}

void Commands::fileMkdir(QString path) { sendCommand(RequestLayout::encode(COMM_FILE_MKDIR, {path})); }

void Commands::fileRemove(QString path) { sendCommand(RequestLayout::encode(COMM_FILE_REMOVE, {path})); }

// Decodes file system replies and returns false for any other code so that the next family can try
// it.
bool Commands::processFileReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_FILE_LIST: {
        const bool hasMore = vb.popInt8() != 0;
        QList<FILE_LIST_ENTRY> files;
        // Every entry consumes at least its flag byte, so the loop ends with the payload.
        while (!vb.isEmpty()) {
            FILE_LIST_ENTRY entry;
            entry.isDir = vb.popInt8() != 0;
            entry.size = vb.popInt32();
            entry.name = vb.popString();
            files.append(entry);
        }
        emit fileListRx(hasMore, files);
        return true;
    }
    case COMM_FILE_READ: {
        const qint32 offset = vb.popInt32();
        const qint32 size = vb.popInt32();
        // Everything after the offset and size fields is the file data.
        emit fileReadRx(offset, size, vb);
        return true;
    }
    case COMM_FILE_WRITE: {
        // The offset is popped first because two pops used as arguments of one call would have no
        // guaranteed order.
        const qint32 offset = vb.popInt32();
        emit fileWriteRx(offset, vb.popInt8() != 0);
        return true;
    }
    case COMM_FILE_MKDIR:
        emit fileMkdirRx(vb.popInt8() != 0);
        return true;
    case COMM_FILE_REMOVE:
        emit fileRemoveRx(vb.popInt8() != 0);
        return true;
    default:
        return false;
    }
}

// ---- Synchronous operations ----

QVariantList Commands::fileBlockList(QString path)
{
    // Lists a directory page by page. Each step asks for entries after from, and the next request
    // starts after the last name received. The loop ends on failure, on the last page, on cancel,
    // on an empty result, or when the last name repeats.
    m_fileShouldCancel = false;
    QList<FILE_LIST_ENTRY> entries;
    QString from;
    bool hasMore = false;
    bool ok = true;

    for (;;) {
        ok = fileStep(
            &Commands::fileListRx, [&]() { fileList(path, from); },
            [&](bool more, const QList<FILE_LIST_ENTRY> &files) {
                hasMore = more;
                entries.append(files);
                return Reply::Accept;
            });
        if (!ok || !hasMore || m_fileShouldCancel || entries.isEmpty()) {
            break;
        }
        // A page that does not move past the previous one would be asked for forever.
        if (entries.last().name == from) {
            break;
        }
        from = entries.last().name;
    }
    // On failure, the entries gathered so far are still sorted and returned.
    if (!ok) {
        qCDebug(lcProtocol) << "Could not list files";
    }

    // Stable sort by lower-cased name, so names that differ only in case keep the order the device
    // sent them in.
    std::stable_sort(entries.begin(), entries.end(), [](const FILE_LIST_ENTRY &a, const FILE_LIST_ENTRY &b) {
        return a.name.toLower() < b.name.toLower();
    });
    QVariantList result;
    result.reserve(entries.size());
    for (const FILE_LIST_ENTRY &entry : qAsConst(entries)) {
        result.append(QVariant::fromValue(entry));
    }
    return result;
}

QByteArray Commands::fileBlockRead(QString path)
{
    // Reads in steps, each asking from the current buffer length, and a reply must start exactly
    // there. The size field of each reply is taken as the file length and checked against
    // kFileReadMaxSize before use. Cancel or failure returns an empty array, as does an empty
    // file.
    m_fileShouldCancel = false;
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;

    for (;;) {
        qint64 size = 0;
        QByteArray piece;
        const bool ok = fileStep(
            &Commands::fileReadRx, [&]() { fileRead(path, buffer.size()); },
            [&](qint32 offset, qint32 replySize, const QByteArray &data) {
                if (offset != buffer.size()) {
                    qCDebug(lcProtocol) << "Wrong offset";
                    return Reply::Fail;
                }
                // A piece that brings nothing while bytes are missing cannot make progress.
                if (data.isEmpty() && buffer.size() < replySize && replySize <= kFileReadMaxSize) {
                    return Reply::Fail;
                }
                size = replySize;
                piece = data;
                return Reply::Accept;
            });
        if (m_fileShouldCancel) {
            return QByteArray();
        }
        if (!ok) {
            qCDebug(lcProtocol) << "Could not read file";
            return QByteArray();
        }
        if (size < 0 || size > kFileReadMaxSize) {
            qCDebug(lcProtocol) << "File size out of range:" << size;
            return QByteArray();
        }
        // Never hold more than the device said the file has.
        buffer.append(piece.left(int(std::max<qint64>(0, size - buffer.size()))));
        if (buffer.size() >= size) {
            return buffer;
        }
        // Example: 50 of 200 bytes gives 25 percent.
        m_filePercentage = double(buffer.size()) / double(size) * kPercent;
        m_fileSpeed = bytesPerSecond(buffer.size(), clock);
        emit fileProgress(buffer.size(), qint32(size), m_filePercentage, m_fileSpeed);
    }
}

bool Commands::fileBlockWrite(QString path, QByteArray data)
{
    // Sends the data in pieces of at most kFileWriteChunk bytes at increasing offsets, each with
    // the total size. It moves on only after the device reports success for the current piece.
    // Empty data still sends one empty write and then returns true.
    m_fileShouldCancel = false;
    const int total = data.size();
    QElapsedTimer clock;
    clock.start();
    int sent = 0;

    for (;;) {
        const QByteArray piece = data.mid(sent, kFileWriteChunk);
        const bool ok = fileStep(
            &Commands::fileWriteRx, [&]() { fileWrite(path, sent, total, piece); },
            [](qint32 offset, bool replyOk) {
                Q_UNUSED(offset)
                return replyOk ? Reply::Accept : Reply::Fail;
            });
        if (m_fileShouldCancel || !ok) {
            return false;
        }
        sent += piece.size();
        if (sent >= total) {
            return true;
        }
        m_filePercentage = double(sent) / double(total) * kPercent;
        m_fileSpeed = bytesPerSecond(sent, clock);
        emit fileProgress(sent, total, m_filePercentage, m_fileSpeed);
    }
}

bool Commands::fileBlockMkdir(QString path)
{
    // Stays false unless a reply arrives reporting success, so a failed or unanswered step also
    // yields false. Neither this method nor fileBlockRemove resets or checks m_fileShouldCancel.
    bool lastFlag = false;
    fileStep(
        &Commands::fileMkdirRx, [&]() { fileMkdir(path); },
        [&](bool ok) {
            lastFlag = ok;
            return ok ? Reply::Accept : Reply::Fail;
        });
    return lastFlag;
}

bool Commands::fileBlockRemove(QString path)
{
    bool lastFlag = false;
    fileStep(
        &Commands::fileRemoveRx, [&]() { fileRemove(path); },
        [&](bool ok) {
            lastFlag = ok;
            return ok ? Reply::Accept : Reply::Fail;
        });
    return lastFlag;
}

void Commands::fileBlockCancel()
{
    // The block loops check this flag after each step and stop when it is set. Each block list,
    // read or write resets it to false when it starts. Progress is cleared and a zero progress
    // signal is sent.
    m_fileShouldCancel = true;
    m_filePercentage = 0.0;
    m_fileSpeed = 0.0;
    emit fileProgress(0, 0, 0.0, 0.0);
}

bool Commands::fileBlockDidCancel() const { return m_fileShouldCancel; }

double Commands::getFilePercentage() const { return m_filePercentage; }

double Commands::getFileSpeed() const { return m_fileSpeed; }
