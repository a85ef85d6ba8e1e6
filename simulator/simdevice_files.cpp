// The device file system behind messages 140 to 144.
#include "simulator/simdevice.h"

#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Bytes one listing entry takes on the wire: flag, size, name and its terminating zero.
int entryWireLen(const SimFileSystem::Entry &e) { return 1 + 4 + e.name.toUtf8().size() + 1; }

// Two-byte reply: the command code, then 1 for success or 0 for failure.
QByteArray flagReply(quint8 code, bool ok)
{
    QByteArray r;
    r.append(char(code));
    r.append(char(ok ? 1 : 0));
    return r;
}
} // namespace

void SimDevice::handleFiles(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    // Every file message starts with a path; the remaining fields depend on the code.
    const QString path = data.popString();
    req.fields.insert("path", path);

    switch (code) {
    case COMM_FILE_LIST: {
        const QString from = data.popString();
        req.fields.insert("from", from);
        const QVector<SimFileSystem::Entry> all = m_files.list(path, from);
        // A page always carries at least one entry, so every request moves the listing on.
        VByteArray entries;
        int count = 0;
        for (const SimFileSystem::Entry &e : all) {
            // The first entry always goes in, even when it alone is larger than a page. Example:
            // names of 20 bytes take 26 wire bytes each, so a page holds 15 entries (390 bytes)
            // and stops before the sixteenth, which would reach 416.
            if (count > 0 && entries.size() + entryWireLen(e) > kFileListPageBytes) {
                break;
            }
            entries.appendInt8(e.isDir ? 1 : 0);
            entries.appendInt32(e.size);
            entries.appendString(e.name);
            ++count;
        }
        VByteArray r;
        r.appendUint8(COMM_FILE_LIST);
        // The flag is 1 when entries remain after this page, so the reader knows to ask again.
        r.appendInt8(count < all.size() ? 1 : 0);
        r.append(entries);
        reply(linkId, r);
        break;
    }
    case COMM_FILE_READ: {
        const qint32 offset = data.popInt32();
        req.fields.insert("offset", offset);
        // -1 tells the reader that there is no such file.
        const qint32 size = m_files.fileSize(path);
        VByteArray r;
        r.appendUint8(COMM_FILE_READ);
        r.appendInt32(offset);
        r.appendInt32(size);
        // The data part is left out when the file is missing or empty or the offset lies outside
        // it, and the reply then carries only offset and size. A piece holds at most 400 bytes,
        // fewer at the end of the file.
        if (size > 0 && offset >= 0 && offset < size) {
            r.append(m_files.fileData(path).mid(offset, kFileReadPiece));
        }
        reply(linkId, r);
        break;
    }
    case COMM_FILE_WRITE: {
        const qint32 offset = data.popInt32();
        const qint32 size = data.popInt32();
        req.fields.insert("offset", offset);
        req.fields.insert("size", size);
        req.fields.insert("len", data.size());
        // A refused write is reported with the 0 flag like any failed one; the reply echoes the
        // offset of the chunk.
        const bool ok = !writesRefused() && m_files.write(path, offset, size, data);
        VByteArray r;
        r.appendUint8(COMM_FILE_WRITE);
        r.appendInt32(offset);
        r.appendInt8(ok ? 1 : 0);
        reply(linkId, r);
        break;
    }
    case COMM_FILE_MKDIR:
        // Refused writes also fail directory creation and removal.
        reply(linkId, flagReply(COMM_FILE_MKDIR, !writesRefused() && m_files.mkdir(path)));
        break;
    case COMM_FILE_REMOVE:
        reply(linkId, flagReply(COMM_FILE_REMOVE, !writesRefused() && m_files.remove(path)));
        break;
    default:
        break;
    }
}
