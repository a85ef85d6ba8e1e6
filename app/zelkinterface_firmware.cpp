// Firmware upload and archive download of the session: the invokables QML and the tools call, forwarded
// to the objects that hold the state.

#include "app/fwarchive.h"
#include "app/fwupload.h"
#include "app/zelkinterface.h"

bool ZelkInterface::uploadFirmwareImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo,
                                        bool autoDisconnect)
{
    return m_fwUpload->upload(data, isBootloader, fwdCan, useLzo, autoDisconnect);
}

bool ZelkInterface::fwUpdate(QByteArray newFirmware)
{
    return uploadFirmwareImage(newFirmware, false, false, true, false);
}

void ZelkInterface::fwUploadCancel() { m_fwUpload->cancel(); }

double ZelkInterface::getFwUploadProgress() const { return m_fwUpload->progress(); }

QString ZelkInterface::getFwUploadStatus() const { return m_fwUpload->status(); }

bool ZelkInterface::isCurrentFwBootloader() const { return m_fwUpload->isBootloader(); }

double ZelkInterface::fwUploadBytesDone() const { return double(m_fwUpload->bytesDone()); }

double ZelkInterface::fwUploadBytesTotal() const { return double(m_fwUpload->bytesTotal()); }

bool ZelkInterface::downloadFwArchive() { return m_fwArchive->download(); }

FwUpload *ZelkInterface::fwUploader() const { return m_fwUpload; }
