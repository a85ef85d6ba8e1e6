/*
 * Uploads a firmware or boot loader image to the connected device, or to every device on the CAN
 * bus at once. upload checks and sizes the image, runs the optional backup hook, and asks the
 * device to erase its buffer or boot loader area. sendChunks then writes the image chunk by chunk
 * through writeOnce, which retries only unanswered writes. Every wait goes through EventWait, and
 * results reach the user through statusChanged and the session's message dialogs. m_running blocks
 * overlapping uploads, m_cancel is polled between steps, and a firmware upload ends by telling the
 * device to jump to its boot loader.
 */
#include "app/fwupload.h"

#include <QElapsedTimer>

#include "app/applogging.h"
#include "app/fwhardwaretable.h"
#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "wire/eventwait.h"
#include "wire/heatshrink.h"
#include "wire/lzo.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {
bool allErased(const QByteArray &chunk)
{
    // A chunk made only of 0xFF bytes counts as erased; sendChunks skips it and only advances the
    // offset.
    for (char c : chunk) {
        if (c != char(0xFF)) {
            return false;
        }
    }
    return true;
}
} // namespace

FwUpload::FwUpload(ZelkInterface *session, Commands *commands)
    : QObject(session), m_session(session), m_commands(commands)
{ }

QByteArray FwUpload::removeInputHeader(const QByteArray &data)
{
    // An input too short to hold a header plus content is taken as a raw image.
    if (data.size() <= kHeaderSize) {
        return data;
    }
    VByteArray head(data.left(kHeaderSize));
    const quint32 v = head.popUint32();
    const quint16 crc = head.popUint16();
    const QByteArray rest = data.mid(kHeaderSize);
    // The header is accepted only when the CRC of everything after it matches; otherwise the whole
    // input is treated as a raw image, header bytes included.
    if (Packet::crc16(rest) != crc) {
        return data;
    }
    // Only the top byte of the first field is consulted here; it marks heatshrink content.
    if ((v >> 24) == kCompressedMark) {
        QByteArray image;
        // A stream that expands beyond every accepted size stops at one byte more, which the size check
        // then refuses.
        Heatshrink::decode(rest, &image, kMaxImageSize + 1);
        qCInfo(lcSession) << "Decompressed and removed header from firmware file...";
        return image;
    }
    qCInfo(lcSession) << "Removed header from firmware file...";
    return rest;
}

QByteArray FwUpload::imageHeader(const QByteArray &image, bool compressed)
{
    VByteArray h;
    // Uses the layout removeInputHeader reads: the image size with the compression mark OR-ed into
    // the top byte, then the CRC16 of the image.
    h.appendUint32(quint32(image.size()) | (compressed ? quint32(kCompressedMark) << 24 : 0u));
    h.appendUint16(Packet::crc16(image));
    return std::move(h);
}

quint32 FwUpload::bootloaderOffset(const FW_RX_PARAMS &params)
{
    // Custom modules on the battery-management platform share its offset, and unknown types start
    // at 0.
    switch (params.hwType) {
    case HW_TYPE_ZELK:
        return kBootloaderOffsetMc;
    case HW_TYPE_ZELK_BMS:
        return kBootloaderOffsetBms;
    case HW_TYPE_CUSTOM_MODULE:
        return FwHardwareTable::isBmsPlatformModule(params.hw) ? kBootloaderOffsetBms : kBootloaderOffsetCustom;
    default:
        return 0;
    }
}

void FwUpload::setStatus(const QString &status, double progress, bool isOngoing)
{
    m_status = status;
    m_progress = progress;
    emit statusChanged(status, progress, isOngoing);
}

void FwUpload::fail(const QString &status) { setStatus(status, -1.0, false); }

void FwUpload::dialog(const QString &title, const QString &text)
{
    m_session->emitMessageDialog(title, text, false, false);
}

bool FwUpload::canCheckFailed(const QString &text)
{
    dialog(tr("Firmware Upload"), text);
    fail(tr("CAN check failed"));
    return false;
}

bool FwUpload::checkCanBus(const FW_RX_PARAMS &connected)
{
    // Only a connected ZELK motor controller triggers the bus checks; other types upload without
    // them.
    if (connected.hwType != HW_TYPE_ZELK) {
        return true;
    }
    if (m_commands->getSendCan()) {
        return canCheckFailed(
            tr("CAN forwarding must be disabled when uploading firmware to all ZELKs at the same time."));
    }
    setStatus(tr("Scanning CAN bus..."), m_progress, true);
    const QVector<int> ids = m_session->scanCan();
    for (int id : ids) {
        // A device that does not answer keeps the default record: a motor controller without a name.
        const FW_RX_PARAMS p = SessionRequests::fwVersionCan(m_session, id, SessionRequests::kFwVersionTimeoutMs,
                                                             nullptr);
        // Devices of other types are ignored. upload has already made sure connected.hw is not
        // empty, so a ZELK answering with a different name, or with none, stops the upload.
        if (p.hwType == HW_TYPE_ZELK && p.hw != connected.hw) {
            return canCheckFailed(tr("All ZELKs on the CAN-bus must have the same hardware version to upload "
                                     "firmware to all of them at the same time. You must update them individually."));
        }
    }
    return true;
}

bool FwUpload::erase(bool isBootloader, bool fwdCan, quint32 size, const FW_RX_PARAMS &dev)
{
    QString failedStatus;
    bool replied = false;
    bool ok = false;
    const auto onReply = [&](bool res) { ok = res; };
    if (!isBootloader) {
        failedStatus = tr("Erasing buffer failed");
        setStatus(tr("Erasing buffer"), m_progress, true);
        // EventWait::request runs the lambda to send the request, then waits up to kEraseTimeoutMs
        // for the reply signal; replied is false on timeout.
        replied = EventWait::request(
            m_commands, &Commands::eraseNewAppResReceived,
            [&]() {
                m_commands->eraseNewApp(fwdCan, size, dev.hwType, dev.hw);
                setStatus(tr("Erasing buffer"), 0.0, true);
            },
            onReply, kEraseTimeoutMs);
    } else {
        // Firmware without boot loader erase support skips this step, and the upload proceeds as
        // though the area were erased.
        if (!m_commands->getLimitedSupportsEraseBootloader()) {
            return true; // the boot loader area is written without an erase
        }
        failedStatus = tr("Erasing bootloader failed");
        setStatus(tr("Erasing bootloader"), m_progress, true);
        replied = EventWait::request(
            m_commands, &Commands::eraseBootloaderResReceived,
            [&]() {
                m_commands->eraseBootloader(fwdCan, dev.hwType, dev.hw);
                setStatus(tr("Erasing bootloader..."), 0.0, true);
            },
            onReply, kEraseTimeoutMs);
    }
    if (replied && ok) {
        setStatus(tr("Erase done"), 0.0, false);
        return true;
    }
    // A timeout and a refusal differ only in the dialog text; the final status always names the
    // area that failed.
    const QString text = replied ? failedStatus : tr("Erase timed out");
    dialog(tr("Firmware Upload"), text);
    setStatus(text, 0.0, false);
    fail(failedStatus);
    return false;
}

FwUpload::WriteResult FwUpload::writeOnce(const std::function<void()> &send, bool lzo, quint32 offset, int size)
{
    // Only silence is retried, up to kChunkAttempts times; a refusal returns at once.
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
        bool ok = false;
        const bool replied = EventWait::request(
            m_commands, &Commands::writeNewAppDataResReceived, send, [&](bool res, bool, unsigned int) { ok = res; },
            kChunkTimeoutMs);
        if (replied && ok) {
            return WriteResult::Ok;
        }
        qCWarning(lcSession) << "Write chunk failed:" << (replied ? "refused" : "no reply") << "LZO:" << lzo
                             << "Addr:" << offset << "Size:" << size;
        if (replied) {
            return WriteResult::Refused;
        }
        if (!m_session->isPortConnected()) {
            // No later attempt can reach the device.
            break;
        }
    }
    return WriteResult::Unanswered;
}

bool FwUpload::sendChunks(const QByteArray &image, quint32 startOffset, bool fwdCan, bool lzoAllowed,
                          const FW_RX_PARAMS &dev, int imageSize)
{
    const QString uploading = m_isBootloader ? tr("Uploading %1").arg(tr("Bootloader"))
                                             : tr("Uploading %1").arg(tr("Firmware"));
    bool lzo = lzoAllowed;
    int lzoFailures = 0;
    qint64 lzoBytes = 0;
    int incompressible = 0;
    qint64 skippedBytes = 0;
    quint32 offset = startOffset;
    // pos indexes the payload, while offset is the device address, always startOffset plus pos.
    int pos = 0;
    while (pos < image.size()) {
        if (m_cancel) {
            setStatus(tr("Upload cancelled"), -1.0, false);
            return false;
        }
        const QByteArray chunk = image.mid(pos, kChunkSize);
        const int len = chunk.size();
        WriteResult res = WriteResult::Ok;
        // Skipped chunks still advance offset and progress, but they are not counted in
        // m_stats.chunks.
        if (allErased(chunk)) {
            ++m_stats.skipped;
            skippedBytes += len;
        } else {
            bool sent = false;
            if (lzo) {
                QByteArray compressed;
                const int code = Lzo::compress(chunk, &compressed);
                // A compressor error turns LZO off for the rest of this upload, and this chunk
                // goes out uncompressed below.
                if (code != 0) {
                    qCWarning(lcSession) << "LZO Compress Error" << code;
                    lzo = false;
                } else if (compressed.size() + kLzoMinSaving >= len) {
                    ++incompressible;
                } else {
                    res = writeOnce([&]() { m_commands->writeNewAppDataLzo(compressed, offset, quint16(len), fwdCan); },
                                    true, offset, len);
                    sent = true;
                    if (res == WriteResult::Ok) {
                        lzoFailures = 0;
                        ++m_stats.lzoChunks;
                        lzoBytes += compressed.size();
                    } else {
                        // A failed LZO write is retried once as a plain write of the same chunk at
                        // the same offset.
                        res = writeOnce(
                            [&]() { m_commands->writeNewAppData(chunk, offset, fwdCan, dev.hwType, dev.hw); }, false,
                            offset, len);
                        if (res == WriteResult::Ok) {
                            qCWarning(lcSession) << "Writing LZO failed, but regular write was OK.";
                            // lzoFailures counts consecutive fallbacks and is reset by any
                            // successful LZO chunk, so scattered failures never switch LZO off.
                            if (++lzoFailures >= kLzoFailuresBeforeOff) {
                                qCWarning(lcSession)
                                    << "Lzo does not seem to work with the current FW, disabling it for this upload.";
                                lzo = false;
                            }
                        }
                    }
                }
            }
            if (!sent) {
                res = writeOnce([&]() { m_commands->writeNewAppData(chunk, offset, fwdCan, dev.hwType, dev.hw); },
                                false, offset, len);
            }
            ++m_stats.chunks;
        }

        if (res != WriteResult::Ok) {
            // Silence with the port gone is reported as a lost connection; silence with the port
            // still open is reported as a timeout.
            if (res == WriteResult::Unanswered && !m_session->isPortConnected()) {
                dialog(tr("Firmware Upload"),
                       tr("The connection to the ZELK was lost during the upload. It keeps the firmware it has "
                          "until a whole image has arrived: connect again and repeat the upload."));
                fail(tr("Connection lost"));
                return false;
            }
            const QString text = res == WriteResult::Refused ? tr("Write failed") : tr("Firmware upload timed out");
            dialog(tr("Firmware Upload"), text);
            fail(text);
            return false;
        }
        offset += quint32(len);
        pos += len;
        m_stats.bytes = pos;
        m_bytesDone = pos;
        // The header counts towards the offset but not towards the image size: clamp at the end.
        setStatus(uploading, qMin(1.0, double(offset - startOffset) / double(qMax(1, imageSize))), true);
    }

    // Statistics are logged only when LZO was still on at the end.
    if (lzo) {
        qCInfo(lcSession) << "Uploaded:" << image.size() << "Initial Size:" << imageSize
                          << "Compression Ratio:" << (image.size() > 0 ? double(lzoBytes) / image.size() : 0.0)
                          << "Compressed chunks:" << m_stats.lzoChunks << "Incompressible chunks:" << incompressible
                          << "Skipped chunks:" << m_stats.skipped << skippedBytes;
    }
    return true;
}

bool FwUpload::upload(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                      const BeforeErase &beforeErase)
{
    // Every wait runs a nested event loop, so a second request can arrive while one upload runs; two
    // uploads interleaving their chunks would corrupt the device's buffer.
    if (m_running) {
        qCWarning(lcSession) << "A firmware upload is already running; the new one is refused";
        return false;
    }
    m_running = true;
    // Done resets m_running on every return path, each early failure below included.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_running};

    // The input header is stripped before any check, so the size limits apply to the image itself,
    // or to the decoded image when the input was heatshrink-compressed.
    QByteArray image = removeInputHeader(data);
    m_isBootloader = isBootloader;
    m_progress = 0.0;
    m_cancel = false;
    // State is reset only after the m_running guard, so a refused second call leaves the running
    // upload's figures intact.
    m_stats = Stats();
    m_bytesDone = 0;
    m_bytesTotal = 0;
    QElapsedTimer clock;
    clock.start();

    // Erase, offsets and chunk writes all target the device recorded here.
    const FW_RX_PARAMS dev = m_session->getLastFwRxParams();

    if (image.size() < kMinImageSize) {
        dialog(tr("Firmware too small"),
               tr("The file holds %n bytes, too few for a firmware or boot loader; most likely it is an invalid "
                  "or cut-off file.",
                  nullptr, image.size()));
        fail(tr("Firmware too small"));
        return false;
    }

    // With CAN forwarding, the hardware name is read fresh and must be non-empty before
    // checkCanBus compares the other devices against it.
    if (fwdCan) {
        const FW_RX_PARAMS connected = SessionRequests::fwVersion(m_session);
        if (connected.hw.isEmpty()) {
            dialog(tr("Firmware Upload"), tr("Could not read hardware version"));
            fail(tr("Read HW version failed"));
            return false;
        }
        if (!checkCanBus(connected)) {
            return false;
        }
    }

    // The size regime is decided before anything is erased, so that an image that will be refused leaves
    // the device untouched.
    const int size = image.size();
    bool compressed = false;
    QByteArray payload = image;
    if (size >= kMaxImageSize + 1) {
        dialog(tr("Firmware too big"),
               tr("The firmware you are trying to upload is unreasonably large, most likely it is an invalid file"));
        fail(m_status);
        return false;
    }
    // Images just above kMaxRawSize are heatshrink-encoded and accepted only when the result fits
    // within kMaxRawSize. Sizes outside this range are sent as they are, once they pass the upper
    // limit above.
    if (size > kMaxRawSize && size <= kMaxCompressibleSize) {
        qCInfo(lcSession) << "Firmware is big, using heatshrink compression library";
        payload = Heatshrink::encode(image);
        qCInfo(lcSession) << "New size:" << payload.size() << "(" << 100.0 * payload.size() / size << "%)";
        if (payload.size() > kMaxRawSize) {
            dialog(tr("Firmware too big"),
                   tr("The firmware you are trying to upload is too large for the bootloader even after compression."));
            fail(m_status);
            return false;
        }
        compressed = true;
    }
    m_stats.heatshrink = compressed;

    if (beforeErase) {
        setStatus(tr("Backing up the configuration"), m_progress, true);
        if (!beforeErase()) {
            fail(tr("Configuration backup failed"));
            return false;
        }
    }
    // m_cancel is read again because the backup hook can wait in a nested event loop, during which
    // a cancel may arrive.
    if (m_cancel) {
        setStatus(tr("Upload cancelled"), -1.0, false);
        return false;
    }

    // The erase is given the size of the image before any heatshrink encoding.
    if (!erase(isBootloader, fwdCan, quint32(size), dev)) {
        return false;
    }

    // LZO needs a ZELK whose firmware lists the LZO chunk command, and it is never combined with
    // heatshrink.
    const bool lzoAllowed = useLzo && !compressed && dev.hwType == HW_TYPE_ZELK
                            && m_commands->getLimitedCompatibilityCommands().contains(kLzoChunkCommand);
    // A boot loader goes to the offset for the device type, without a header; firmware starts at 0
    // with the header prepended.
    const quint32 start = isBootloader ? bootloaderOffset(dev) : 0;
    // imageSize leaves out the header so that progress reflects image bytes; sendChunks clamps the
    // overshoot the header causes.
    const int imageSize = payload.size();
    if (!isBootloader) {
        payload.prepend(imageHeader(payload, compressed));
    }
    m_bytesTotal = payload.size();
    if (!sendChunks(payload, start, fwdCan, lzoAllowed, dev, imageSize)) {
        return false;
    }
    m_stats.seconds = clock.elapsed() / 1000.0;

    // The signal carries 1.0 for a finished bar, while m_progress is left at -1, the value fail
    // also stores.
    m_status = tr("Upload done");
    m_progress = -1.0;
    emit statusChanged(m_status, 1.0, false);

    if (!isBootloader) {
        // Only firmware triggers the jump. The device is given kJumpSettleMs before the optional
        // disconnect.
        m_commands->jumpToBootloader(fwdCan, dev.hwType, dev.hw);
        EventWait::sleep(kJumpSettleMs);
        if (autoDisconnect) {
            m_session->disconnectPort();
        }
    }
    return true;
}
