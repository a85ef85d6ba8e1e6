/*
 * Wraps liblzo2's LZO1X-1 compressor and its bounds-checked decompressor over QByteArray. The
 * library is initialised once, on first use; if that failed, every call returns the error before
 * doing any work. compress() hands back the library's code, decompressUpTo() caps the output at
 * maxLen, and decompress() builds on it to require an exact length.
 */
#include "wire/lzo.h"

#include <lzo/lzo1x.h>

namespace {
// lzo_init checks the library's build against its headers; a mismatch reports an error per call.
int initResult()
{
    // Being a function-local static, lzo_init runs once, on the first call, and every later call
    // returns its stored result.
    static const int res = lzo_init();
    return res;
}
} // namespace

int Lzo::compress(const QByteArray &in, QByteArray *out)
{
    out->clear();
    const int init = initResult();
    if (init != LZO_E_OK) {
        return init;
    }
    // Sized by maxCompressedSize, the header's worst case, and truncated to the real length after
    // success.
    QByteArray buf(maxCompressedSize(in.size()), Qt::Uninitialized);
    QByteArray work(LZO1X_1_MEM_COMPRESS, Qt::Uninitialized);
    lzo_uint outLen = lzo_uint(buf.size());
    const int res = lzo1x_1_compress(reinterpret_cast<const unsigned char *>(in.constData()), lzo_uint(in.size()),
                                     reinterpret_cast<unsigned char *>(buf.data()), &outLen, work.data());
    if (res == LZO_E_OK) {
        buf.truncate(int(outLen));
        *out = buf;
    }
    return res;
}

bool Lzo::decompressUpTo(const QByteArray &in, int maxLen, QByteArray *out)
{
    out->clear();
    if (maxLen < 0 || initResult() != LZO_E_OK) {
        return false;
    }
    // The safe decompressor never writes past the buffer; an output that would be longer fails.
    QByteArray buf(maxLen, Qt::Uninitialized);
    lzo_uint len = lzo_uint(maxLen);
    const int res = lzo1x_decompress_safe(reinterpret_cast<const unsigned char *>(in.constData()), lzo_uint(in.size()),
                                          reinterpret_cast<unsigned char *>(buf.data()), &len, nullptr);
    if (res != LZO_E_OK) {
        return false;
    }
    buf.truncate(int(len));
    *out = buf;
    return true;
}

bool Lzo::decompress(const QByteArray &in, int outLen, QByteArray *out)
{
    if (!decompressUpTo(in, outLen, out) || out->size() != outLen) {
        out->clear();
        return false;
    }
    return true;
}
