/*
 * Carries out one upload as a chain of callbacks, each started by a device reply, a timeout or a
 * finished job. The path is begin, then the CAN check when forwarding (connected version, CAN
 * ping, then each CAN device's version), then prepareImage, runBeforeErase, erase, startChunks,
 * and the nextChunk, sendAttempt and chunkWritten loop, and finally uploaded, which jumps to the
 * boot loader. m_pending holds one expected reply at a time; each handler drops it before starting
 * the next step. Every failure goes through fail, which calls stopWaiting so that no later reply
 * can move a finished job.
 */
#include "app/fwuploadjob.h"

#include "app/applogging.h"
#include "app/fwupload.h"
#include "app/pendingreply.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "wire/heatshrink.h"
#include "wire/lzo.h"

namespace {
// Flash reads 0xFF once erased, so a chunk made only of 0xFF bytes is skipped rather than written.
bool allErased(const QByteArray &chunk)
{
    for (char c : chunk) {
        if (c != char(0xFF)) {
            return false;
        }
    }
    return true;
}
} // namespace

FwUploadJob::FwUploadJob(ZelkInterface *session, Commands *commands, Request request, QObject *parent)
    : Job(parent),
      m_session(session),
      m_commands(commands),
      m_req(std::move(request)),
      m_pending(new PendingReply(this))
{
    // After the jump command, the job waits kJumpSettleMs before ending Ok. It disconnects first
    // only when autoDisconnect was asked for.
    m_settle.setSingleShot(true);
    m_settle.setInterval(FwUpload::kJumpSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this]() {
        if (m_req.autoDisconnect) {
            m_session->disconnectPort();
        }
        finish(JobResult::Ok, m_uploadStatus);
    });
}

FwUploadJob::~FwUploadJob() = default;

// A negative progress (ended) is passed on to uploadStatusChanged but not to the job's own
// progress, so the job keeps its last fraction.
void FwUploadJob::report(const QString &status, double progress, bool isOngoing)
{
    m_uploadStatus = status;
    m_uploadProgress = progress;
    setStatus(status);
    if (progress >= 0.0) {
        setProgress(progress);
    }
    emit uploadStatusChanged(status, progress, isOngoing);
}

void FwUploadJob::fail(JobResult::Code code, const QString &status)
{
    // Drops the outstanding reply and the link watch before finish, so a late erase or write reply
    // changes nothing.
    stopWaiting();
    report(status, -1.0, false);
    finish(code, status);
    // The step before the erase (the backup) stops with the upload, which has its result by now.
    if (m_before && m_before->isRunning()) {
        m_before->cancel();
    }
}

void FwUploadJob::dialog(const QString &title, const QString &text)
{
    m_session->emitMessageDialog(title, text, false, false);
}

void FwUploadJob::begin()
{
    if (m_req.refuse) {
        finish(JobResult::Busy, tr("Another firmware upload or configuration backup is running."));
        return;
    }
    // The header is stripped, and a 0xCC-marked payload is decompressed. The request's copy is
    // then cleared, so only the image is held.
    m_image = FwUpload::removeInputHeader(m_req.data);
    m_req.data.clear();
    m_uploadProgress = 0.0;
    m_clock.start();
    // m_dev is the version record the session last received. The erase and raw writes name its
    // hardware type and version.
    m_dev = m_session->getLastFwRxParams();
    m_linkWatch = connect(m_session, &ZelkInterface::portConnectedChanged, this, &FwUploadJob::linkChanged);

    // Example: a 500-byte file stops here, before any CAN check or erase.
    if (m_image.size() < FwUpload::kMinImageSize) {
        dialog(tr("Firmware too small"),
               tr("The file holds %n bytes, too few for a firmware or boot loader; most likely it is an invalid "
                  "or cut-off file.",
                  nullptr, m_image.size()));
        fail(JobResult::Failed, tr("Firmware too small"));
        return;
    }
    // Without CAN forwarding there are no other devices to compare, so the size regime comes next.
    if (!m_req.fwdCan) {
        prepareImage();
        return;
    }
    readFwVersion([this](bool, const FW_RX_PARAMS &connected) {
        if (connected.hw.isEmpty()) {
            dialog(tr("Firmware Upload"), tr("Could not read hardware version"));
            fail(JobResult::Failed, tr("Read HW version failed"));
            return;
        }
        connectedVersion(connected);
    });
}

void FwUploadJob::readFwVersion(const std::function<void(bool, const FW_RX_PARAMS &)> &done)
{
    // The session's handshake takes a version reply only while it waits for its own request.
    const auto reattach = []() {};
    // The success handler drops the expectation itself. On timeout, done gets false and a
    // default-constructed record.
    m_pending->expect(
        m_commands, &Commands::fwVersionReceived,
        [this, reattach, done](FW_RX_PARAMS p) {
            m_pending->drop();
            reattach();
            done(true, p);
        },
        FwUpload::kFwVersionTimeoutMs,
        [reattach, done]() {
            reattach();
            done(false, FW_RX_PARAMS());
        });
    // During the CAN check the request goes to the device being checked, otherwise to the one the upload
    // is for: the device the user chose.
    if (m_canCheckRunning)
        m_commands->sendTo(m_target, [this]() { m_commands->getFwVersion(); });
    else
        m_commands->getFwVersion();
}

void FwUploadJob::address(int canId)
{
    m_target = canId == kConnected ? DeviceTarget::connectedDevice() : DeviceTarget::canDevice(canId);
}

void FwUploadJob::connectedVersion(const FW_RX_PARAMS &connected)
{
    // Only a connected ZELK leads to the bus check; any other hardware type goes straight to the
    // size regime.
    if (connected.hwType != HW_TYPE_ZELK) {
        prepareImage();
        return;
    }
    // The check is refused while the session already forwards to a CAN device.
    if (m_commands->getSendCan()) {
        dialog(tr("Firmware Upload"),
               tr("CAN forwarding must be disabled when uploading firmware to all ZELKs at the same time."));
        fail(JobResult::Failed, tr("CAN check failed"));
        return;
    }
    m_connected = connected;
    report(tr("Scanning CAN bus..."), m_uploadProgress, true);
    m_canCheckRunning = true;
    m_pending->expect(
        m_commands, &Commands::pingCanRx,
        [this](QVector<int> devs, bool isTimeout) {
            m_pending->drop();
            // A timed-out ping, or no ping reply within kScanCanGuardMs, leaves the id list empty.
            // The check then ends at once and the upload goes on.
            m_canIds = isTimeout ? QVector<int>() : devs;
            checkNextCanDevice();
        },
        ZelkInterface::kScanCanGuardMs,
        [this]() {
            m_canIds.clear();
            checkNextCanDevice();
        });
    m_commands->sendTo(DeviceTarget::connectedDevice(), [this]() { m_commands->pingCan(); });
}

void FwUploadJob::checkNextCanDevice()
{
    if (m_canIds.isEmpty()) {
        endCanCheck();
        prepareImage();
        return;
    }
    // takeFirst consumes the list, so each id is asked once; the callbacks repeat this step until
    // the list is empty.
    address(m_canIds.takeFirst());
    // A device that does not answer keeps the default record: a motor controller without a name.
    readFwVersion([this](bool, const FW_RX_PARAMS &p) {
        // Only a ZELK whose hardware text differs from the connected one stops the upload; other
        // hardware types pass.
        if (p.hwType == HW_TYPE_ZELK && p.hw != m_connected.hw) {
            canCheckFailed(tr("All ZELKs on the CAN-bus must have the same hardware version to upload firmware "
                              "to all of them at the same time. You must update them individually."));
            return;
        }
        checkNextCanDevice();
    });
}

void FwUploadJob::endCanCheck()
{
    // Safe to call twice. It points the addressed device back at the connected one.
    if (!m_canCheckRunning) {
        return;
    }
    m_canCheckRunning = false;
    address(kConnected);
}

void FwUploadJob::canCheckFailed(const QString &text)
{
    dialog(tr("Firmware Upload"), text);
    fail(JobResult::Failed, tr("CAN check failed"));
}

void FwUploadJob::prepareImage()
{
    // The size regime is decided before anything is erased, so that an image that will be refused leaves
    // the device untouched.
    const int size = m_image.size();
    m_payload = m_image;
    // Example: 5 000 001 bytes or more is refused. removeInputHeader yields at most kMaxImageSize
    // + 1 bytes, so an oversized compressed input also ends here.
    if (size >= FwUpload::kMaxImageSize + 1) {
        dialog(tr("Firmware too big"),
               tr("The firmware you are trying to upload is unreasonably large, most likely it is an invalid file"));
        fail(JobResult::Failed, tr("Firmware too big"));
        return;
    }
    // Example: a 500 000-byte image lies between 393 208 and 699 999, so it is heatshrink-encoded.
    // It goes on only if the result is at most 393 208 bytes. A 750 000-byte image is sent raw.
    if (size > FwUpload::kMaxRawSize && size <= FwUpload::kMaxCompressibleSize) {
        qCInfo(lcSession) << "Firmware is big, using heatshrink compression library";
        m_payload = Heatshrink::encode(m_image);
        qCInfo(lcSession) << "New size:" << m_payload.size() << "(" << 100.0 * m_payload.size() / size << "%)";
        if (m_payload.size() > FwUpload::kMaxRawSize) {
            dialog(tr("Firmware too big"),
                   tr("The firmware you are trying to upload is too large for the bootloader even after compression."));
            fail(JobResult::Failed, tr("Firmware too big"));
            return;
        }
        m_compressed = true;
    }
    m_stats.heatshrink = m_compressed;
    runBeforeErase();
}

void FwUploadJob::runBeforeErase()
{
    // With no callback, or one that returns nullptr, the erase follows at once.
    if (!m_req.beforeErase) {
        erase();
        return;
    }
    report(tr("Backing up the configuration"), m_uploadProgress, true);
    m_before = m_req.beforeErase();
    if (!m_before) {
        erase();
        return;
    }
    const auto done = [this](const JobResult &res) {
        // The upload may have failed or been cancelled while the backup ran; its late end is then
        // ignored.
        if (isDone()) {
            return;
        }
        if (!res.ok()) {
            fail(JobResult::Failed, tr("Configuration backup failed"));
            return;
        }
        erase();
    };
    // A job returned already finished is taken at once rather than waiting for its finished
    // signal.
    if (m_before->isDone()) {
        done(m_before->result());
        return;
    }
    connect(m_before, &Job::finished, this, done);
    m_before->start();
}

void FwUploadJob::erase()
{
    const bool bootloader = m_req.isBootloader;
    // Without erase support for the boot loader, the chunks go straight to the boot loader offset.
    if (bootloader && !m_commands->getLimitedSupportsEraseBootloader()) {
        startChunks(); // the boot loader area is written without an erase
        return;
    }
    report(bootloader ? tr("Erasing bootloader") : tr("Erasing buffer"), m_uploadProgress, true);
    const auto onReply = [this](bool ok) {
        m_pending->drop();
        eraseReplied(true, ok);
    };
    const auto onTimeout = [this]() { eraseReplied(false, false); };
    if (!bootloader) {
        m_pending->expect(m_commands, &Commands::eraseNewAppResReceived, onReply, FwUpload::kEraseTimeoutMs, onTimeout);
        // The erase request carries the size of the image before any heatshrink encoding.
        m_commands->eraseNewApp(m_req.fwdCan, quint32(m_image.size()), m_dev.hwType, m_dev.hw);
        report(tr("Erasing buffer"), 0.0, true);
    } else {
        m_pending->expect(m_commands, &Commands::eraseBootloaderResReceived, onReply, FwUpload::kEraseTimeoutMs,
                          onTimeout);
        m_commands->eraseBootloader(m_req.fwdCan, m_dev.hwType, m_dev.hw);
        report(tr("Erasing bootloader..."), 0.0, true);
    }
}

void FwUploadJob::eraseReplied(bool replied, bool ok)
{
    if (replied && ok) {
        report(tr("Erase done"), 0.0, false);
        startChunks();
        return;
    }
    const QString failedStatus = m_req.isBootloader ? tr("Erasing bootloader failed") : tr("Erasing buffer failed");
    // A missing reply shows "Erase timed out" and ends TimedOut; a refused erase ends Failed. Both
    // keep the erase-failed status text.
    const QString text = replied ? failedStatus : tr("Erase timed out");
    dialog(tr("Firmware Upload"), text);
    report(text, 0.0, false);
    fail(replied ? JobResult::Failed : JobResult::TimedOut, failedStatus);
}

void FwUploadJob::startChunks()
{
    // LZO per chunk needs all of these: the request asks for it, the image is not
    // heatshrink-encoded, the hardware is a ZELK, and command 81 is in the limited compatibility
    // list.
    m_lzo = m_req.useLzo && !m_compressed && m_dev.hwType == HW_TYPE_ZELK
            && m_commands->getLimitedCompatibilityCommands().contains(FwUpload::kLzoChunkCommand);
    // A boot loader goes to the offset bootloaderOffset gives for this device, with no header.
    // Firmware starts at 0 with the 6-byte header in front.
    m_start = m_req.isBootloader ? FwUpload::bootloaderOffset(m_dev) : 0;
    m_offset = m_start;
    // m_imageSize is taken before the header is prepended, so the progress fraction leaves the
    // header out.
    m_imageSize = m_payload.size();
    if (!m_req.isBootloader) {
        m_payload.prepend(FwUpload::imageHeader(m_payload, m_compressed));
    }
    m_bytesTotal = m_payload.size();
    m_uploading = m_req.isBootloader ? tr("Uploading %1").arg(tr("Bootloader"))
                                     : tr("Uploading %1").arg(tr("Firmware"));
    nextChunk();
}

void FwUploadJob::nextChunk()
{
    // Blank chunks are skipped inside this loop without waiting; it returns only once a write has
    // been sent. The last chunk may be shorter than kChunkSize.
    while (m_pos < m_payload.size()) {
        const QByteArray chunk = m_payload.mid(m_pos, FwUpload::kChunkSize);
        if (allErased(chunk)) {
            ++m_stats.skipped;
            m_skippedBytes += chunk.size();
            advance(chunk.size());
            continue;
        }
        m_chunk = chunk;
        m_lzoFallback = false;
        if (m_lzo) {
            QByteArray compressed;
            const int code = Lzo::compress(chunk, &compressed);
            // A compression error turns LZO off for the rest of the upload; this chunk goes raw.
            if (code != 0) {
                qCWarning(lcSession) << "LZO Compress Error" << code;
                m_lzo = false;
            } else if (compressed.size() + FwUpload::kLzoMinSaving >= chunk.size()) {
                ++m_incompressible;
            } else {
                m_chunkCompressed = compressed;
                writeChunk(true);
                return;
            }
        }
        writeChunk(false);
        return;
    }
    uploaded();
}

void FwUploadJob::writeChunk(bool lzo)
{
    m_chunkLzo = lzo;
    // The attempt count restarts for every chunk, including the raw resend after a failed LZO
    // write.
    m_attempt = 0;
    sendAttempt();
}

void FwUploadJob::sendAttempt()
{
    // Each attempt registers the expectation again. A refusal is not retried; only silence is, up
    // to kChunkAttempts sends in all.
    m_pending->expect(
        m_commands, &Commands::writeNewAppDataResReceived,
        [this](bool ok, bool, unsigned int) {
            m_pending->drop();
            if (ok) {
                chunkWritten();
                return;
            }
            qCWarning(lcSession) << "Write chunk failed:"
                                 << "refused"
                                 << "LZO:" << m_chunkLzo << "Addr:" << m_offset << "Size:" << m_chunk.size();
            chunkFailed(WriteResult::Refused);
        },
        FwUpload::kChunkTimeoutMs,
        [this]() {
            qCWarning(lcSession) << "Write chunk failed:"
                                 << "no reply"
                                 << "LZO:" << m_chunkLzo << "Addr:" << m_offset << "Size:" << m_chunk.size();
            if (++m_attempt < FwUpload::kChunkAttempts) {
                sendAttempt();
            } else {
                chunkFailed(WriteResult::Unanswered);
            }
        });
    if (m_chunkLzo) {
        // The LZO write carries the uncompressed length, the number of bytes stored at m_offset.
        m_commands->writeNewAppDataLzo(m_chunkCompressed, m_offset, quint16(m_chunk.size()), m_req.fwdCan);
    } else {
        m_commands->writeNewAppData(m_chunk, m_offset, m_req.fwdCan, m_dev.hwType, m_dev.hw);
    }
}

void FwUploadJob::chunkWritten()
{
    if (m_chunkLzo) {
        // A good LZO write clears the failure count, so only LZO failures in a row turn LZO off.
        m_lzoFailures = 0;
        ++m_stats.lzoChunks;
        m_lzoBytes += m_chunkCompressed.size();
    } else if (m_lzoFallback) {
        qCWarning(lcSession) << "Writing LZO failed, but regular write was OK.";
        // Example: the fourth raw success after a failed LZO write in a row sets m_lzo false for
        // the rest of the upload.
        if (++m_lzoFailures >= FwUpload::kLzoFailuresBeforeOff) {
            qCWarning(lcSession) << "Lzo does not seem to work with the current FW, disabling it for this upload.";
            m_lzo = false;
        }
    }
    ++m_stats.chunks;
    advance(m_chunk.size());
    nextChunk();
}

void FwUploadJob::chunkFailed(WriteResult res)
{
    // A failed LZO write of either kind is repeated raw at the same offset. Only a raw failure
    // ends the job, and that chunk is still counted.
    if (m_chunkLzo) {
        // The same chunk once more, raw, at the same offset.
        m_lzoFallback = true;
        writeChunk(false);
        return;
    }
    ++m_stats.chunks;
    const QString text = res == WriteResult::Refused ? tr("Write failed") : tr("Firmware upload timed out");
    dialog(tr("Firmware Upload"), text);
    fail(res == WriteResult::Refused ? JobResult::Failed : JobResult::TimedOut, text);
}

void FwUploadJob::advance(int len)
{
    // m_offset is the device address and m_pos the index into the payload. Both move by the same
    // length, for skipped chunks too.
    m_offset += quint32(len);
    m_pos += len;
    m_stats.bytes = m_pos;
    m_bytesDone = m_pos;
    // The header counts towards the offset but not towards the image size: clamp at the end.
    report(m_uploading, qMin(1.0, double(m_offset - m_start) / double(qMax(1, m_imageSize))), true);
}

void FwUploadJob::uploaded()
{
    m_stats.seconds = m_clock.elapsed() / 1000.0;
    if (m_lzo) {
        qCInfo(lcSession) << "Uploaded:" << m_payload.size() << "Initial Size:" << m_imageSize << "Compression Ratio:"
                          << (m_payload.size() > 0 ? double(m_lzoBytes) / m_payload.size() : 0.0)
                          << "Compressed chunks:" << m_stats.lzoChunks << "Incompressible chunks:" << m_incompressible
                          << "Skipped chunks:" << m_stats.skipped << m_skippedBytes;
    }
    m_uploadStatus = tr("Upload done");
    m_uploadProgress = -1.0;
    setStatus(m_uploadStatus);
    setProgress(1.0);
    emit uploadStatusChanged(m_uploadStatus, 1.0, false);
    // A boot loader upload ends here, without a jump.
    if (m_req.isBootloader) {
        stopWaiting();
        finish(JobResult::Ok, m_uploadStatus);
        return;
    }
    // The device reboots into its boot loader: the link may go now, which is no failure.
    m_jumping = true;
    stopWaiting();
    m_commands->jumpToBootloader(m_req.fwdCan, m_dev.hwType, m_dev.hw);
    m_settle.start();
}

void FwUploadJob::linkChanged()
{
    // A reconnect, an already ended job, or the expected drop after the jump is not a failure.
    if (m_session->isPortConnected() || isDone() || m_jumping) {
        return;
    }
    qCWarning(lcSession) << "Link lost during the firmware upload";
    dialog(tr("Firmware Upload"),
           tr("The connection to the ZELK was lost during the upload. It keeps the firmware it has until a whole "
              "image has arrived: connect again and repeat the upload."));
    fail(JobResult::Disconnected, tr("Connection lost"));
}

void FwUploadJob::stopWaiting()
{
    m_pending->drop();
    // Ending the link watch keeps a disconnect after the result from reporting again.
    disconnect(m_linkWatch);
    if (m_canCheckRunning) {
        endCanCheck();
    }
}

void FwUploadJob::abort()
{
    m_settle.stop();
    stopWaiting();
    if (m_before && m_before->isRunning()) {
        m_before->cancel();
    }
    // A cancel shows its own text. Any other end repeats the result's text, with the progress at
    // -1.
    if (result().code == JobResult::Cancelled) {
        report(tr("Upload cancelled"), -1.0, false);
    } else {
        report(result().text, -1.0, false);
    }
}
