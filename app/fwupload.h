#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <functional>
#include <utility>

#include "wire/datatypes.h"

class Commands;
class ZelkInterface;

// The firmware and boot loader upload of the session: CAN checks, erase, size regimes and compression,
// the image header, chunked writes with retries, and the jump to the boot loader. The session owns one
// and forwards its invokables and status signal to it. Every wait is a nested event loop, so cancel()
// from a user-interface handler takes effect before the next chunk. Reachable from QML as ZelkIf.upload.
class FwUpload : public QObject
{
    Q_OBJECT
    // Fraction of the image sent, -1 when no upload runs.
    Q_PROPERTY(double progress READ progress NOTIFY statusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // Bytes of the running (or last) upload sent so far and in all, header included.
    Q_PROPERTY(double bytesDone READ bytesDoneValue NOTIFY statusChanged)
    Q_PROPERTY(double bytesTotal READ bytesTotalValue NOTIFY statusChanged)
    Q_PROPERTY(bool bootloader READ isBootloader NOTIFY statusChanged)

public:
    static constexpr int kHeaderSize = 6;
    static constexpr int kChunkSize = 384;
    // Largest image the boot loader area holds (0x60000 minus the header and two spare bytes).
    static constexpr int kMaxRawSize = 393208;
    // Images from kMaxRawSize + 1 up to this size are compressed as a whole; larger ones are for devices
    // with larger flash and go raw.
    static constexpr int kMaxCompressibleSize = 699999;
    static constexpr int kMaxImageSize = 5000000;
    // Smaller images are refused before anything is erased: the vector table and start-up code of the
    // smallest controller already take more, so such a file (an empty or cut-off one) is no firmware and
    // no boot loader.
    static constexpr int kMinImageSize = 1024;
    static constexpr quint8 kCompressedMark = 0xCC;
    static constexpr int kEraseTimeoutMs = 20000;
    static constexpr int kChunkTimeoutMs = 3000;
    static constexpr int kChunkAttempts = 3;
    // LZO writes that fail (and succeed raw) in a row before LZO is given up for the upload.
    static constexpr int kLzoFailuresBeforeOff = 4;
    // A compressed chunk must save more than this to be sent compressed.
    static constexpr int kLzoMinSaving = 2;
    static constexpr int kLzoChunkCommand = 81;
    static constexpr int kJumpSettleMs = 500;
    static constexpr quint32 kBootloaderOffsetMc = 0x60000;
    static constexpr quint32 kBootloaderOffsetBms = 0x1E000;
    static constexpr quint32 kBootloaderOffsetCustom = 0xE000;

    // Figures of the last upload, for the command-line tool.
    struct Stats
    {
        qint64 bytes = 0; // bytes of the image sent as the device stores them (header included)
        int chunks = 0; // chunks written (raw or LZO)
        int skipped = 0; // all-0xFF chunks not sent
        int lzoChunks = 0; // chunks written LZO-compressed
        bool heatshrink = false;
        double seconds = 0; // from the start of the erase to the last acknowledged chunk
    };

    // Runs once every check has passed (size, CAN bus), just before the device's buffer is erased; the
    // upload stops when it returns false. The backup before a firmware update runs here, so that an upload
    // that is refused takes none.
    using BeforeErase = std::function<bool()>;

    FwUpload(ZelkInterface *session, Commands *commands);

    bool upload(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                const BeforeErase &beforeErase = BeforeErase());
    // The same for QML: blocks in nested event loops until the upload has returned.
    Q_INVOKABLE bool uploadImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect)
    {
        return upload(std::move(data), isBootloader, fwdCan, useLzo, autoDisconnect);
    }
    // Cancels the running upload before its next chunk.
    Q_INVOKABLE void cancel() { m_cancel = true; }

    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    bool isBootloader() const { return m_isBootloader; }
    // Bytes of the current (or last) upload the device has acknowledged or that were skipped as blank,
    // out of the bytes it sends (header included); both 0 before the first chunk.
    qint64 bytesDone() const { return m_bytesDone; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    double bytesDoneValue() const { return double(m_bytesDone); }
    double bytesTotalValue() const { return double(m_bytesTotal); }
    Stats lastStats() const { return m_stats; }

    // The image inside `data`: an input that carries a valid 6-byte header loses it, and its payload is
    // decompressed when marked 0xCC (at most kMaxImageSize + 1 bytes are produced).
    static QByteArray removeInputHeader(const QByteArray &data);
    // The 6-byte header for an image (size with 0xCC in the top byte when compressed, CRC-16).
    static QByteArray imageHeader(const QByteArray &image, bool compressed);
    static quint32 bootloaderOffset(const FW_RX_PARAMS &params);

signals:
    void statusChanged(const QString &status, double progress, bool isOngoing);

private:
    enum class WriteResult { Ok, Refused, Unanswered };

    void setStatus(const QString &status, double progress, bool isOngoing);
    void fail(const QString &status);
    void dialog(const QString &title, const QString &text);
    bool checkCanBus(const FW_RX_PARAMS &connected);
    bool canCheckFailed(const QString &text);
    bool erase(bool isBootloader, bool fwdCan, quint32 size, const FW_RX_PARAMS &dev);
    WriteResult writeOnce(const std::function<void()> &send, bool lzo, quint32 offset, int size);
    bool sendChunks(const QByteArray &image, quint32 startOffset, bool fwdCan, bool lzoAllowed, const FW_RX_PARAMS &dev,
                    int imageSize);

    ZelkInterface *m_session;
    Commands *m_commands;
    QString m_status = QStringLiteral("FW Upload Status");
    double m_progress = -1.0;
    bool m_cancel = false;
    bool m_running = false;
    bool m_isBootloader = false;
    qint64 m_bytesDone = 0;
    qint64 m_bytesTotal = 0;
    Stats m_stats;
};
