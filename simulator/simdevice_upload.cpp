/*
 * Handles firmware and boot loader uploads. An erase message chooses which buffer later chunk
 * writes fill, and each chunk (plain or LZO-compressed) is placed by its offset into that buffer.
 * The jump to the boot loader checks the header and CRC in the firmware buffer and records the
 * image that would be installed, leaving both buffers as they are. Faults can refuse LZO chunks or
 * one offset, delay erase replies, stop all answers after a number of chunks, and keep the device
 * rebooting after the jump.
 */
#include "simulator/simdevice.h"

#include <QCryptographicHash>
#include <QTimer>

#include "simulator/simlogging.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/heatshrink.h"
#include "wire/lzo.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {
// Largest firmware image the upload area accepts, as on a controller with 1 MB of flash for it.
constexpr int kMaxFirmwareSize = 1024 * 1024;
// The boot loader area is erased and written as a whole; no boot loader is larger.
constexpr int kMaxBootloaderSize = 0x20000;
// The image header is a 32-bit size word, whose top byte can carry the compression mark, followed
// by a 16-bit CRC of the stored bytes.
constexpr int kImageHeaderLen = 6;
constexpr quint8 kCompressedMark = 0xCC;

// Two-byte reply: the command code, then 1 for success or 0 for failure.
QByteArray okReply(quint8 code, bool ok)
{
    QByteArray r;
    r.append(char(code));
    r.append(char(ok ? 1 : 0));
    return r;
}

// Writes `chunk` at `offset` of `buffer`, growing it with erased bytes.
void writeAt(QByteArray &buffer, int offset, const QByteArray &chunk)
{
    // Gaps are filled with 0xFF like erased flash; writing 4 bytes at 10 into an empty buffer
    // makes it 14 bytes long, with bytes 0 to 9 erased.
    if (buffer.size() < offset + chunk.size()) {
        buffer.append(QByteArray(offset + chunk.size() - buffer.size(), char(0xFF)));
    }
    buffer.replace(offset, chunk.size(), chunk);
}
} // namespace

bool SimDevice::lzoDecompress(const QByteArray &in, int outLen, QByteArray *out)
{
    return Lzo::decompress(in, outLen, out);
}

quint32 SimDevice::bootloaderOffset() const
{
    // Any hardware type other than 0 and 1 falls back to the last offset.
    switch (m_fw.hwType) {
    case 0:
        return 0x60000;
    case 1:
        return 0x1E000;
    default:
        return 0xE000;
    }
}

void SimDevice::installFromBuffer(SimRequest &req)
{
    SimInstall res;
    if (m_fwBuffer.size() >= kImageHeaderLen) {
        VByteArray head(m_fwBuffer.left(kImageHeaderLen));
        const quint32 v = head.popUint32();
        const quint16 crc = head.popUint16();
        // Example: the word 0xCC001000 marks a compressed image of 0x1000 = 4096 stored bytes; a
        // word without the mark is the size itself.
        res.compressed = (v >> 24) == kCompressedMark;
        const quint32 size = res.compressed ? (v & 0xFFFFFF) : v;
        res.size = qint64(size);
        // The sum is taken in 64 bits so a huge size cannot wrap around; a buffer shorter than
        // header plus size leaves the CRC marked bad.
        if (quint64(size) + kImageHeaderLen <= quint64(m_fwBuffer.size())) {
            const QByteArray stored = m_fwBuffer.mid(kImageHeaderLen, int(size));
            res.crcOk = Packet::crc16(stored) == crc;
            if (res.crcOk && res.compressed) {
                // The boot loader unpacks into the application area, which bounds the output.
                res.crcOk = Heatshrink::decode(stored, &res.image, kMaxFirmwareSize);
            } else if (res.crcOk) {
                res.image = stored;
            }
        }
    }
    // A bad header, a bad CRC or a failed decompression leaves the image empty, and the hash of
    // that empty image is still recorded.
    if (!res.crcOk) {
        res.image.clear();
    }
    res.sha256 = QCryptographicHash::hash(res.image, QCryptographicHash::Sha256).toHex();
    // Jumps are counted whatever their outcome.
    res.jumps = m_installed.jumps + 1;
    m_installed = res;
    // A negative reboot time makes the device reboot without end, and zero leaves the timer as it
    // was.
    if (m_faults.rebootMs != 0)
        m_rebootUntil = m_faults.rebootMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                              : QDeadlineTimer(m_faults.rebootMs);
    req.fields.insert("image_size", res.size);
    req.fields.insert("crc_ok", res.crcOk);
    req.fields.insert("compressed", res.compressed);
    req.fields.insert("final_size", res.image.size());
    req.fields.insert("sha256", QString::fromLatin1(res.sha256));
    qCDebug(lcSim) << "Device" << m_canId << "jumps to its boot loader: image of" << res.size << "bytes, CRC"
                   << (res.crcOk ? "ok" : "bad") << (res.compressed ? "compressed" : "raw");
}

void SimDevice::handleFirmwareUpload(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    // The jump itself sends no reply.
    case COMM_JUMP_TO_BOOTLOADER:
        installFromBuffer(req);
        break;
    case COMM_ERASE_NEW_APP: {
        const quint32 size = data.popUint32();
        req.fields.insert("fw_size", size);
        // Only the size limit is checked; the buffer is emptied rather than filled with erased
        // bytes.
        const bool ok = size <= quint32(kMaxFirmwareSize) && !writesRefused();
        if (ok) {
            m_fwBuffer.clear();
            m_writingBootloader = false;
        }
        replyErase(linkId, okReply(COMM_ERASE_NEW_APP, ok));
        break;
    }
    case COMM_ERASE_BOOTLOADER: {
        const bool ok = !writesRefused();
        if (ok) {
            m_blBuffer.clear();
            m_writingBootloader = true;
        }
        replyErase(linkId, okReply(COMM_ERASE_BOOTLOADER, ok));
        break;
    }
    case COMM_WRITE_NEW_APP_DATA:
    case COMM_WRITE_NEW_APP_DATA_LZO: {
        const quint32 offset = data.popUint32();
        req.fields.insert("offset", offset);
        QByteArray chunk;
        bool ok = true;
        if (code == COMM_WRITE_NEW_APP_DATA_LZO) {
            const quint16 decompressedLen = data.popUint16();
            req.fields.insert("decompressed_len", decompressedLen);
            // With the refuse-LZO fault every compressed chunk fails without being decompressed.
            ok = !m_faults.refuseLzo && lzoDecompress(data, decompressedLen, &chunk);
        } else {
            chunk = data;
        }
        req.fields.insert("len", chunk.size());
        ok = ok && !writesRefused() && qint64(offset) != m_faults.refuseChunkAt;
        if (ok && m_writingBootloader) {
            // Boot loader images are written from the area's start offset on.
            const qint64 at = qint64(offset) - qint64(bootloaderOffset());
            // Example on hardware type 0: a chunk at offset 0x60010 lands 0x10 bytes into the boot
            // loader buffer, while an offset below 0x60000 or a chunk running past 0x20000 bytes
            // fails.
            ok = at >= 0 && at + chunk.size() <= kMaxBootloaderSize;
            if (ok) {
                writeAt(m_blBuffer, int(at), chunk);
            }
        } else if (ok) {
            ok = quint64(offset) + quint64(chunk.size()) <= quint64(kMaxFirmwareSize);
            if (ok) {
                writeAt(m_fwBuffer, int(offset), chunk);
            }
        }
        req.fields.insert("target", m_writingBootloader ? "bootloader" : "firmware");
        VByteArray r;
        // The reply always carries the plain write code, also for LZO chunks, and echoes the
        // offset.
        r.appendUint8(COMM_WRITE_NEW_APP_DATA);
        r.appendUint8(ok ? 1 : 0);
        r.appendUint32(offset);
        reply(linkId, r);
        // Every chunk message counts, failed ones too; the reply to the chunk that reaches the
        // limit is still sent.
        if (m_faults.stopAfterChunks > 0 && ++m_chunkWrites >= m_faults.stopAfterChunks) {
            m_stoppedAnswering = true;
        }
        break;
    }
    default:
        break;
    }
}

void SimDevice::replyErase(int linkId, const QByteArray &payload)
{
    // With a delay the reply goes out later from the event loop, and only while this device
    // exists; a delay of zero or less answers at once.
    if (m_faults.eraseDelayMs > 0) {
        QTimer::singleShot(m_faults.eraseDelayMs, this, [this, linkId, payload]() { reply(linkId, payload); });
    } else {
        reply(linkId, payload);
    }
}
