/*
 * Decodes MP3 data with libmpg123 into the first channel as doubles, plus the sample rate.
 * decodeFileMono checks the file name's ending and reads the file with a size cap, then hands the
 * bytes to decodeBuffer. decodeBuffer feeds the whole buffer to a feed-mode handle in one call and
 * reads float output until the decoder stops. A new-format notice sets the rate and the channel
 * count, which is used to keep every channel-th interleaved value. A failure before decoding
 * returns the default result: no samples and fSamp -1.
 */
#include "scripting/qminimp3.h"
#include "wire/boundedfile.h"

#include "scripting/scriptinglogging.h"

#include <QFile>

#include <mpg123.h>

#include <memory>

namespace {

// Lets unique_ptr close and free the handle on every return path of decodeBuffer.
struct HandleDeleter
{
    void operator()(mpg123_handle *h) const
    {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// Float output at every rate and channel count the decoder offers, nothing else.
bool setFloatOutput(mpg123_handle *h)
{
    const long *rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // mpg123_format_none clears the default formats, so only the 32-bit float encodings added
    // below are accepted; mono and stereo are allowed at each rate the library lists.
    if (mpg123_format_none(h) != MPG123_OK)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
    }
    return true;
}

} // namespace

QMiniMp3::QMiniMp3(QObject *parent) : QObject(parent) { }

MiniMp3Dec QMiniMp3::decodeFileMono(QString path)
{
    MiniMp3Dec result;
    if (!path.endsWith(QLatin1String("mp3"), Qt::CaseInsensitive)) {
        qCDebug(lcScripting) << "Invalid file ending";
        return result;
    }
    QByteArray bytes;
    QString error;
    BoundedFile::Failure failure = BoundedFile::Failure::None;
    if (!BoundedFile::read(path, kMaxFileSize, &bytes, &error, BoundedFile::Accept::RegularFile, &failure)) {
        if (failure == BoundedFile::Failure::TooLarge)
            qCDebug(lcScripting) << "Too large file";
        else if (failure == BoundedFile::Failure::CannotOpen)
            qCDebug(lcScripting) << "Could not open MP3 file";
        else
            qCDebug(lcScripting).noquote() << error;
        return result;
    }
    return decodeBuffer(bytes);
}

MiniMp3Dec QMiniMp3::decodeBuffer(const QByteArray &mp3)
{
    MiniMp3Dec result;
#if MPG123_API_VERSION < 46
    // Older library versions need mpg123_init before mpg123_new; the function-local static makes
    // it run once per process.
    static const int init = mpg123_init();
    Q_UNUSED(init)
#endif
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> handle(mpg123_new(nullptr, &err));
    mpg123_handle *h = handle.get();
    if (!h)
        return result;
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // With gapless trimming off, each decoded frame keeps all its samples.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    if (!setFloatOutput(h) || mpg123_open_feed(h) != MPG123_OK)
        return result;
    // The whole input goes in at once; the reads below only drain what is already fed.
    if (mpg123_feed(h, reinterpret_cast<const unsigned char *>(mp3.constData()), size_t(mp3.size())) != MPG123_OK)
        return result;

    int channels = 0;
    long rate = 0;
    // Counts interleaved values across reads, so the channel choice stays aligned when a read ends
    // mid-frame. For stereo L R L R, indexes 0 and 2 are kept.
    long interleavedIndex = 0;
    // 16384 floats, so each read asks for up to 65536 bytes.
    QVector<float> buffer(16384);
    for (;;) {
        size_t done = 0;
        const int ret = mpg123_read(h, reinterpret_cast<unsigned char *>(buffer.data()),
                                    size_t(buffer.size()) * sizeof(float), &done);
        if (ret == MPG123_NEW_FORMAT) {
            int encoding = 0;
            // channels stays 0 until the first format notice, so the copy loop below keeps nothing
            // before it.
            mpg123_getformat(h, &rate, &channels, &encoding);
            result.fSamp = int(rate);
            continue;
        }
        const size_t count = done / sizeof(float);
        for (size_t i = 0; i < count && channels > 0; ++i, ++interleavedIndex) {
            if (interleavedIndex % channels == 0)
                result.samples.append(double(buffer.at(int(i))));
        }
        // The loop goes on only while reads return MPG123_OK; the values of a final partial read
        // are kept first.
        if (ret != MPG123_OK)
            break; // MPG123_NEED_MORE or MPG123_DONE: all input decoded; anything else: damaged data
    }
    return result;
}
