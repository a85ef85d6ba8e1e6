// The target behind the controller's SWD programmer (messages 66 to 72, 80 and 83).
#include "simulator/simdevice.h"

#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

// Every reply starts with the command code; each handled code except disconnect appends a 16-bit
// result, and unknown codes are not answered.
void SimDevice::handleProgrammer(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    VByteArray r;
    r.appendUint8(code);
    switch (code) {
    case COMM_BM_CONNECT:
        r.appendInt16(qint16(m_programmer.connect()));
        break;
    case COMM_BM_ERASE_FLASH_ALL:
        r.appendInt16(qint16(writesRefused() ? SimProgrammerTarget::kRefused : m_programmer.eraseFlashAll()));
        break;
    case COMM_BM_WRITE_FLASH:
    case COMM_BM_WRITE_FLASH_LZO: {
        const quint32 addr = data.popUint32();
        req.fields.insert("addr", addr);
        // For plain writes this copy is the data to write; the LZO path replaces it with the
        // decompressed bytes.
        QByteArray bytes = data;
        int res = SimProgrammerTarget::kOk;
        if (code == COMM_BM_WRITE_FLASH_LZO) {
            const quint16 decompressedLen = data.popUint16();
            req.fields.insert("decompressed_len", decompressedLen);
            if (!lzoDecompress(data, decompressedLen, &bytes)) {
                res = SimProgrammerTarget::kBadData;
            }
        }
        req.fields.insert("len", bytes.size());
        // Data that fails to decompress is reported as bad data before the refused-writes check is
        // made.
        if (res == SimProgrammerTarget::kOk) {
            res = writesRefused() ? SimProgrammerTarget::kRefused : m_programmer.write(addr, bytes);
        }
        r.appendInt16(qint16(res));
        break;
    }
    case COMM_BM_REBOOT:
        r.appendInt16(qint16(m_programmer.reboot()));
        break;
    case COMM_BM_DISCONNECT:
        m_programmer.disconnect();
        break;
    case COMM_BM_MAP_PINS_DEFAULT:
    case COMM_BM_MAP_PINS_NRF5X:
        // Pin mapping is acknowledged with 1 and leaves the target untouched.
        r.appendInt16(1);
        break;
    case COMM_BM_MEM_READ: {
        const quint32 addr = data.popUint32();
        const quint16 size = data.popUint16();
        req.fields.insert("addr", addr);
        req.fields.insert("size", size);
        QByteArray bytes;
        // The result code comes before the bytes; whatever the read leaves in `bytes` follows it.
        r.appendInt16(qint16(m_programmer.read(addr, size, &bytes)));
        r.append(bytes);
        break;
    }
    default:
        return;
    }
    reply(linkId, r);
}
