#include "simulator/simdevice.h"

#include <lzo/lzo1x.h>

#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Largest firmware image the upload area accepts, as on a controller with 1 MB of flash for it.
constexpr int kMaxFirmwareSize = 1024 * 1024;

QByteArray okReply(quint8 code, bool ok)
{
    QByteArray r;
    r.append(char(code));
    r.append(char(ok ? 1 : 0));
    return r;
}
} // namespace

bool SimDevice::lzoDecompress(const QByteArray &in, int outLen, QByteArray *out)
{
    static const bool lzoReady = lzo_init() == LZO_E_OK;
    out->resize(outLen);
    lzo_uint len = lzo_uint(outLen);
    return lzoReady
           && lzo1x_decompress_safe(reinterpret_cast<const unsigned char *>(in.constData()), lzo_uint(in.size()),
                                    reinterpret_cast<unsigned char *>(out->data()), &len, nullptr)
                  == LZO_E_OK
           && len == lzo_uint(outLen);
}

void SimDevice::handleFirmwareUpload(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_JUMP_TO_BOOTLOADER:
        break;
    case COMM_ERASE_NEW_APP: {
        const quint32 size = data.popUint32();
        req.fields.insert("fw_size", size);
        const bool ok = size <= quint32(kMaxFirmwareSize) && !writesRefused();
        if (ok) {
            m_fwBuffer.clear();
        }
        reply(linkId, okReply(COMM_ERASE_NEW_APP, ok));
        break;
    }
    case COMM_ERASE_BOOTLOADER:
        reply(linkId, okReply(COMM_ERASE_BOOTLOADER, !writesRefused()));
        break;
    case COMM_WRITE_NEW_APP_DATA:
    case COMM_WRITE_NEW_APP_DATA_LZO: {
        const quint32 offset = data.popUint32();
        req.fields.insert("offset", offset);
        QByteArray chunk;
        bool ok = true;
        if (code == COMM_WRITE_NEW_APP_DATA_LZO) {
            const quint16 decompressedLen = data.popUint16();
            req.fields.insert("decompressed_len", decompressedLen);
            ok = lzoDecompress(data, decompressedLen, &chunk);
        } else {
            chunk = data;
        }
        req.fields.insert("len", chunk.size());
        ok = ok && !writesRefused() && quint64(offset) + quint64(chunk.size()) <= quint64(kMaxFirmwareSize);
        if (ok) {
            if (m_fwBuffer.size() < int(offset) + chunk.size()) {
                m_fwBuffer.append(QByteArray(int(offset) + chunk.size() - m_fwBuffer.size(), char(0xFF)));
            }
            m_fwBuffer.replace(int(offset), chunk.size(), chunk);
        }
        VByteArray r;
        r.appendUint8(COMM_WRITE_NEW_APP_DATA);
        r.appendUint8(ok ? 1 : 0);
        r.appendUint32(offset);
        reply(linkId, r);
        break;
    }
    default:
        break;
    }
}
