#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>

#include "app/fwuploadjob.h"

#include "wire/datatypes.h"

class Commands;
class ZelkInterface;

// The firmware and boot loader uploads of the session. Each upload is an FwUploadJob the interface starts
// and binds to; the session's upload status (fwUploadStatus, getFwUploadStatus, getFwUploadProgress) follows
// the current job. The blocking upload() waits on the same job, for device pages and the command-line
// tool's top level. One upload runs at a time: another, or one while a configuration backup runs, ends Busy.
// Reachable from QML as ZelkIf.upload.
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

    static constexpr int kFwVersionTimeoutMs = 4000;

    using Stats = FwUploadJob::Stats;
    using BeforeErase = FwUploadJob::BeforeErase;

    FwUpload(ZelkInterface *session, Commands *commands);

    // Starts an upload and returns its job, which stays until the next upload starts.
    FwUploadJob *start(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                       const BeforeErase &beforeErase = BeforeErase());
    // The same, waiting for the job's end; true when it ended Ok.
    bool upload(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                const BeforeErase &beforeErase = BeforeErase());
    // The same for device pages: waits until the upload has ended.
    Q_INVOKABLE bool uploadImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect)
    {
        return upload(std::move(data), isBootloader, fwdCan, useLzo, autoDisconnect);
    }
    // Cancels the running upload.
    Q_INVOKABLE void cancel();
    bool isRunning() const { return m_job && m_job->isRunning(); }
    FwUploadJob *currentJob() const { return m_job; }

    double progress() const { return m_job ? m_job->uploadProgress() : -1.0; }
    QString status() const { return m_job ? m_job->uploadStatus() : QStringLiteral("FW Upload Status"); }
    bool isBootloader() const { return m_job && m_job->isBootloader(); }
    // Bytes of the current (or last) upload the device has acknowledged or that were skipped as blank,
    // out of the bytes it sends (header included); both 0 before the first chunk.
    qint64 bytesDone() const { return m_job ? m_job->bytesDone() : 0; }
    qint64 bytesTotal() const { return m_job ? m_job->bytesTotal() : 0; }
    double bytesDoneValue() const { return double(bytesDone()); }
    double bytesTotalValue() const { return double(bytesTotal()); }
    Stats lastStats() const { return m_job ? m_job->stats() : Stats(); }

    // The image inside `data`: an input that carries a valid 6-byte header loses it, and its payload is
    // decompressed when marked 0xCC (at most kMaxImageSize + 1 bytes are produced).
    static QByteArray removeInputHeader(const QByteArray &data);
    // The 6-byte header for an image (size with 0xCC in the top byte when compressed, CRC-16).
    static QByteArray imageHeader(const QByteArray &image, bool compressed);
    static quint32 bootloaderOffset(const FW_RX_PARAMS &params);

signals:
    void statusChanged(const QString &status, double progress, bool isOngoing);

private:
    ZelkInterface *m_session;
    Commands *m_commands;
    QPointer<FwUploadJob> m_job;
};
