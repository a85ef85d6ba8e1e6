#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>

#include "protocol/devicetarget.h"
#include "wire/datatypes.h"
#include "wire/job.h"

class Commands;
class PendingReply;
class ZelkInterface;

// One firmware or boot loader upload, driven by the device's replies from the event loop: the CAN bus
// check (all devices at once), the size regime and compression, an optional step before the erase (the
// configuration backup), the erase, the chunked writes with retries and LZO, and the jump to the boot
// loader. It reports the session's upload status through uploadStatus() as well as its own progress and
// status. cancel() stops it at once: the outstanding write is dropped and a late reply changes nothing.
//
// Results, each with the final status text: Ok ("Upload done"); Failed (a check, a refused erase or
// write, or the step before the erase); TimedOut (no erase or write reply); Disconnected ("Connection
// lost"); Cancelled; Busy when another upload or a backup of the session runs.
class FwUploadJob : public Job
{
    Q_OBJECT

public:
    // Figures of an upload, for the command-line tool.
    struct Stats
    {
        qint64 bytes = 0; // bytes of the image sent as the device stores them (header included)
        int chunks = 0; // chunks written (raw or LZO)
        int skipped = 0; // all-0xFF chunks not sent
        int lzoChunks = 0; // chunks written LZO-compressed
        bool heatshrink = false;
        double seconds = 0; // from the start of the erase to the last acknowledged chunk
    };

    // Runs once every check has passed (size, CAN bus), just before the device's buffer is erased: starts
    // a job (or returns nullptr when there is nothing to do); the upload goes on when that job ends Ok and
    // stops otherwise. The backup before a firmware update runs here, so that a refused upload takes none.
    using BeforeErase = std::function<Job *()>;

    struct Request
    {
        QByteArray data;
        bool isBootloader = false;
        bool fwdCan = false;
        bool useLzo = true;
        bool autoDisconnect = false;
        BeforeErase beforeErase;
        // Ends the job Busy at once.
        bool refuse = false;
    };

    FwUploadJob(ZelkInterface *session, Commands *commands, Request request, QObject *parent = nullptr);
    ~FwUploadJob() override;

    bool isBootloader() const { return m_req.isBootloader; }
    // The session's upload status: the last status text, and the fraction sent (-1 once it ended).
    QString uploadStatus() const { return m_uploadStatus; }
    double uploadProgress() const { return m_uploadProgress; }
    qint64 bytesDone() const { return m_bytesDone; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    Stats stats() const { return m_stats; }

signals:
    void uploadStatusChanged(const QString &status, double progress, bool isOngoing);

protected:
    void begin() override;
    void abort() override;

private:
    enum class WriteResult { Ok, Refused, Unanswered };

    void report(const QString &status, double progress, bool isOngoing);
    void fail(JobResult::Code code, const QString &status);
    void dialog(const QString &title, const QString &text);

    // Asks the addressed device for its firmware; done(got, params).
    void readFwVersion(const std::function<void(bool, const FW_RX_PARAMS &)> &done);
    // Chooses the device the CAN check asks next: kConnected for the connected one, else a CAN id.
    static constexpr int kConnected = -1;
    void address(int canId);
    void connectedVersion(const FW_RX_PARAMS &connected);
    void checkNextCanDevice();
    void canCheckFailed(const QString &text);
    void endCanCheck();

    void prepareImage();
    void runBeforeErase();
    void erase();
    void eraseReplied(bool replied, bool ok);
    void startChunks();
    void nextChunk();
    void writeChunk(bool lzo);
    void sendAttempt();
    void chunkWritten();
    void chunkFailed(WriteResult res);
    void advance(int len);
    void uploaded();
    void linkChanged();
    void stopWaiting();

    ZelkInterface *m_session;
    Commands *m_commands;
    Request m_req;
    PendingReply *m_pending;
    QTimer m_settle;
    QMetaObject::Connection m_linkWatch;
    QPointer<Job> m_before;

    FW_RX_PARAMS m_dev;
    FW_RX_PARAMS m_connected;
    QVector<int> m_canIds;
    bool m_canCheckRunning = false;
    // The device the CAN check asks now.
    DeviceTarget m_target;
    bool m_jumping = false;

    QByteArray m_image;
    QByteArray m_payload;
    bool m_compressed = false;
    quint32 m_start = 0;
    int m_imageSize = 0;
    QString m_uploading;
    QElapsedTimer m_clock;

    bool m_lzo = false;
    int m_lzoFailures = 0;
    qint64 m_lzoBytes = 0;
    int m_incompressible = 0;
    qint64 m_skippedBytes = 0;
    quint32 m_offset = 0;
    int m_pos = 0;
    QByteArray m_chunk;
    QByteArray m_chunkCompressed;
    bool m_chunkLzo = false;
    bool m_lzoFallback = false;
    int m_attempt = 0;

    QString m_uploadStatus = QStringLiteral("FW Upload Status");
    double m_uploadProgress = -1.0;
    qint64 m_bytesDone = 0;
    qint64 m_bytesTotal = 0;
    Stats m_stats;
};
