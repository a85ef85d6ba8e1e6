/*
 * Serves the firmware page. The getters turn directory trees, whose folder and file names join
 * hardware names with "_o_", into maps from display name to absolute path. uploadFirmwareV2 reads
 * the file through FwFile, can back up the devices just before the erase, and runs the session's
 * uploader. After a successful upload with a backup, an FwReturnWatch waits for the device and its
 * outcome becomes the advice note and a dialog.
 */
#include "firmware/fwhelper.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "app/fwarchive.h"
#include "app/fwhardwaretable.h"
#include "app/fwupload.h"
#include "app/zelkinterface.h"
#include "firmware/firmwarelogging.h"
#include "firmware/fwbackup.h"
#include "firmware/fwfile.h"
#include "firmware/fwreturnwatch.h"

namespace {
// Joins several hardware names in one folder or file name; e.g. "A_o_B" matches hw "A" or "B" and
// shows as "A & B".
const QString kSeparator = QStringLiteral("_o_");
const QString kDefaultImage = QStringLiteral("zelk_default.bin");
const QString kRadioImage = QStringLiteral("zelk_radio.bin");
const QString kBinSuffix = QStringLiteral(".bin");

// Files or folders of dir without . and .., sorted by name; a missing dir gives an empty list.
QFileInfoList entries(const QString &dir, QDir::Filters filters)
{
    return QDir(dir).entryInfoList(filters | QDir::NoDotAndDotDot, QDir::Name);
}

// The uuid's last four bytes are zero on custom modules that cannot take a boot loader.
bool uuidEndsInZeros(const QByteArray &uuid) { return uuid.size() >= 4 && uuid.right(4) == QByteArray(4, '\0'); }
} // namespace

FwHelper::FwHelper(QObject *parent) : QObject(parent) { }

void FwHelper::setBackupBeforeUpload(bool backup)
{
    if (backup != m_backupBeforeUpload) {
        m_backupBeforeUpload = backup;
        emit backupBeforeUploadChanged();
    }
}

// An empty hw matches every entry; otherwise hw must equal one whole name between separators, not
// just a part of one.
bool FwHelper::matchesHw(const QString &entryName, const QString &hw)
{
    return hw.isEmpty() || entryName.split(kSeparator).contains(hw);
}

QString FwHelper::displayKey(const QString &entryName)
{
    return entryName.split(kSeparator).join(QStringLiteral(" & "));
}

QVariantMap FwHelper::getHardwares(FW_RX_PARAMS params, QString hw)
{
    QVariantMap res;
    // BMS devices look in their own firmware tree; every other hardware type uses the main one.
    const QString root = QLatin1String(params.hwType == HW_TYPE_ZELK_BMS ? kFirmwaresBmsRoot : kFirmwaresRoot);
    for (const QFileInfo &fi : entries(root, QDir::Dirs)) {
        if (matchesHw(fi.fileName(), hw)) {
            res.insert(displayKey(fi.fileName()), fi.absoluteFilePath());
        }
    }
    // A directory the hardware table gives for the device's hw is added under that name, replacing
    // a folder entry with the same key.
    const QString tableDir = FwHardwareTable::directoryOf(params.hw);
    if (!tableDir.isEmpty()) {
        res.insert(params.hw, tableDir);
    }
    return res;
}

QVariantMap FwHelper::getHardwares(FW_RX_PARAMS params) { return getHardwares(params, QString()); }

QVariantMap FwHelper::getFirmwares(QString hw)
{
    QVariantMap res;
    for (const QFileInfo &fi : entries(hw, QDir::Files)) {
        const QString lower = fi.fileName().toLower();
        // Only the two image names count, compared without case, while the key keeps the file's
        // own spelling.
        if (lower == kDefaultImage || lower == kRadioImage) {
            res.insert(fi.fileName(), fi.absoluteFilePath());
        }
    }
    return res;
}

QVariantMap FwHelper::getBootloaders(FW_RX_PARAMS params, QString hw)
{
    QString dir;
    switch (params.hwType) {
    case HW_TYPE_ZELK:
        dir = QLatin1String(kBootloadersRoot);
        break;
    case HW_TYPE_ZELK_BMS:
        dir = QLatin1String(kBootloadersBmsRoot);
        break;
    case HW_TYPE_CUSTOM_MODULE:
        // A custom module whose uuid ends in four zero bytes gets no boot loader directory, so the
        // result stays empty.
        if (!uuidEndsInZeros(params.uuid)) {
            dir = QLatin1String(FwHardwareTable::isBmsPlatformModule(params.hw) ? kBootloadersBmsRoot
                                                                                : kBootloadersStm32g431Root);
        }
        break;
    default:
        break;
    }

    QVariantMap res;
    if (dir.isEmpty()) {
        return res;
    }
    for (const QFileInfo &fi : entries(dir, QDir::Files)) {
        QString name = fi.fileName();
        if (name.endsWith(kBinSuffix)) {
            name.chop(kBinSuffix.size());
        }
        if (matchesHw(name, hw)) {
            res.insert(displayKey(name), fi.absoluteFilePath());
        }
    }
    // No file matched: fall back to generic.bin and stm32g431.bin in the same directory, each only
    // if present, so both can appear.
    if (res.isEmpty()) {
        for (const QString &fallback : {QStringLiteral("generic"), QStringLiteral("stm32g431")}) {
            const QFileInfo fi(QDir(dir), fallback + kBinSuffix);
            if (fi.isFile()) {
                res.insert(fallback, fi.absoluteFilePath());
            }
        }
    }
    return res;
}

QVariantMap FwHelper::getArchiveDirs()
{
    QVariantMap res;
    FwArchive::dataDir();
    // Without a registered local archive the map stays empty.
    if (!FwArchive::registerLocal()) {
        return res;
    }
    for (const QFileInfo &fi : entries(QLatin1String(FwArchive::kArchiveRoot), QDir::AllEntries)) {
        res.insert(fi.fileName(), fi.absoluteFilePath());
    }
    return res;
}

// Looks one level into each matching hardware folder of fwPath for zelk_default.bin in any case;
// the key names the hardware, e.g. "HW A & B: zelk_default.bin".
QVariantMap FwHelper::getArchiveFirmwares(QString fwPath, FW_RX_PARAMS params)
{
    QVariantMap res;
    for (const QFileInfo &d : entries(fwPath, QDir::Dirs)) {
        if (!matchesHw(d.fileName(), params.hw)) {
            continue;
        }
        for (const QFileInfo &f : entries(d.absoluteFilePath(), QDir::Files)) {
            if (f.fileName().toLower() == kDefaultImage) {
                res.insert(QStringLiteral("HW ") + displayKey(d.fileName()) + QStringLiteral(": ") + f.fileName(),
                           f.absoluteFilePath());
            }
        }
    }
    return res;
}

bool FwHelper::uploadFirmwareV2(QString filename, ZelkInterface *zelk, bool isBootloader, bool checkName, bool fwdCan,
                                bool autoDisconnect)
{
    if (!zelk) {
        return false;
    }
    const FwFile::Result file = FwFile::read(filename, checkName);
    if (!file.ok) {
        // An empty errorText means the reason went only to the log, so no dialog is shown.
        if (!file.errorText.isEmpty()) {
            zelk->emitMessageDialog(tr("Upload Error"), file.errorText, false, false);
        }
        return false;
    }
    // A firmware that resets the configuration would otherwise lose the device's set-up: every device
    // the upload goes to is backed up into the backup history, once the upload's checks have passed. The
    // upload goes ahead without a backup (the user is told) when the configuration cannot be read.
    FwBackup::Result backup;
    FwUpload::BeforeErase backUp;
    if (!isBootloader && m_backupBeforeUpload) {
        // Writes into the local backup, which the code below reads after upload() returns.
        backUp = [&backup, zelk, fwdCan]() {
            backup = FwBackup::backup(zelk, fwdCan);
            if (!backup.ok) {
                zelk->emitStatusMessage(tr("No configuration backup: %1").arg(backup.error), false);
            }
            // True whether or not the backup worked; a failure only produces the status message.
            return true;
        };
    }
    if (!isBootloader) {
        setNotes(QString(), QString(), false);
    }
    const bool res = zelk->fwUploader()->upload(file.image, isBootloader, fwdCan, true, autoDisconnect, backUp);
    // The backup note is set whether or not the upload succeeded; waiting is true only when res
    // is.
    if (!backup.uuids.isEmpty()) {
        setNotes(tr("Before the update, the configuration of %1 was backed up as \"%2\" in the backup history.")
                     .arg(backup.uuids.join(QStringLiteral(", ")), FwBackup::backupName()),
                 QString(), res);
    }
    if (res && !backup.uuids.isEmpty()) {
        adviseWhenBack(zelk, backup);
    }
    return res;
}

// The watch belongs to this helper and is deleted once it reports; if the session is gone by then,
// nothing is shown.
void FwHelper::adviseWhenBack(ZelkInterface *zelk, const FwBackup::Result &backup)
{
    // The device reboots into the new firmware and, after an automatic disconnect, waits to be connected
    // again; the upload's caller gets its result now and the advice comes when the device is back.
    const QPointer<ZelkInterface> session(zelk);
    const int timeoutMs = m_deviceReturnTimeoutMs;
    auto *watch = new FwReturnWatch(zelk, timeoutMs, this);
    connect(watch, &FwReturnWatch::finished, this, [this, watch, session, backup, timeoutMs](bool back) {
        watch->deleteLater();
        if (!session) {
            return;
        }
        // Back: the restore advice; not back in time: what to check. Keeping m_backupText and
        // passing false ends the waiting state.
        const QString advice = back ? FwBackup::restoreAdvice(backup) : FwBackup::notBackText(backup, timeoutMs);
        setNotes(m_backupText, advice, false);
        session->emitMessageDialog(tr("Firmware Update"), advice, back, false);
    });
    watch->start();
}

void FwHelper::setNotes(const QString &backup, const QString &advice, bool waiting)
{
    // The change signal fires only when one of the three values differs, so repeated calls with
    // the same notes stay silent.
    if (backup == m_backupText && advice == m_adviceText && waiting == m_waitingForDevice) {
        return;
    }
    m_backupText = backup;
    m_adviceText = advice;
    m_waitingForDevice = waiting;
    emit updateNotesChanged();
}

bool FwHelper::uploadFirmware(QString filename, ZelkInterface *zelk, bool isBootloader, bool checkName, bool fwdCan)
{
    return uploadFirmwareV2(filename, zelk, isBootloader, checkName, fwdCan, true);
}

bool FwHelper::uploadFirmwareSingleShotTimer(QString filename, ZelkInterface *zelk, bool isBootloader, bool isIncluded,
                                             bool fwdCan, QString BLfilename)
{
    const QPointer<ZelkInterface> session(zelk);
    // The upload runs after kDeferredUploadDelayMs, and the function returns true at once; the
    // outcome comes through fwUploadRes. A destroyed session becomes a null pointer, which
    // uploadFirmwareV2 rejects.
    QTimer::singleShot(kDeferredUploadDelayMs, this, [=]() {
        qCInfo(lcFirmware) << "Uploading" << filename;
        bool res = false;
        // With a boot loader file, it goes first and the firmware follows only if it succeeded;
        // isIncluded serves as checkName for both.
        if (!BLfilename.isEmpty()) {
            res = uploadFirmwareV2(BLfilename, session, true, isIncluded, fwdCan, true)
                  && uploadFirmwareV2(filename, session, isBootloader, isIncluded, fwdCan, true);
        } else {
            res = uploadFirmwareV2(filename, session, isBootloader, isIncluded, fwdCan, true);
        }
        emit fwUploadRes(res, isBootloader);
    });
    return true;
}
