#include "app/fwupload.h"

#include "app/applogging.h"
#include "app/configbackuprunner.h"
#include "app/fwhardwaretable.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "wire/heatshrink.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

FwUpload::FwUpload(ZelkInterface *session, Commands *commands)
    : QObject(session), m_session(session), m_commands(commands)
{ }

QByteArray FwUpload::removeInputHeader(const QByteArray &data)
{
    if (data.size() <= kHeaderSize) {
        return data;
    }
    VByteArray head(data.left(kHeaderSize));
    const quint32 v = head.popUint32();
    const quint16 crc = head.popUint16();
    const QByteArray rest = data.mid(kHeaderSize);
    if (Packet::crc16(rest) != crc) {
        return data;
    }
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
    h.appendUint32(quint32(image.size()) | (compressed ? quint32(kCompressedMark) << 24 : 0u));
    h.appendUint16(Packet::crc16(image));
    return std::move(h);
}

quint32 FwUpload::bootloaderOffset(const FW_RX_PARAMS &params)
{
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

FwUploadJob *FwUpload::start(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                             const BeforeErase &beforeErase)
{
    FwUploadJob::Request req;
    req.data = std::move(data);
    req.isBootloader = isBootloader;
    req.fwdCan = fwdCan;
    req.useLzo = useLzo;
    req.autoDisconnect = autoDisconnect;
    req.beforeErase = beforeErase;
    // Two uploads interleaving their chunks would corrupt the device's buffer, and a backup switches the
    // CAN target under the upload's requests.
    const ConfigBackupRunner *backups = m_session->backupRunner();
    if (isRunning() || (backups && backups->isRunning())) {
        qCWarning(lcSession) << "A firmware upload or backup is already running; the new upload is refused";
        req.refuse = true;
        auto *refused = new FwUploadJob(m_session, m_commands, std::move(req), this);
        connect(refused, &Job::finished, refused, &QObject::deleteLater);
        refused->start();
        return refused;
    }
    if (m_job) {
        m_job->deleteLater();
    }
    m_job = new FwUploadJob(m_session, m_commands, std::move(req), this);
    connect(m_job, &FwUploadJob::uploadStatusChanged, this, &FwUpload::statusChanged);
    FwUploadJob *job = m_job;
    job->start();
    return job;
}

bool FwUpload::upload(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo, bool autoDisconnect,
                      const BeforeErase &beforeErase)
{
    return start(std::move(data), isBootloader, fwdCan, useLzo, autoDisconnect, beforeErase)->waitForResult().ok();
}

void FwUpload::cancel()
{
    if (m_job) {
        m_job->cancel();
    }
}
