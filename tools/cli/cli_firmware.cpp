// fw-upload and fw-list: a firmware file (or an entry of the downloaded archive) to the device with
// progress, and the catalogue entries that fit the connected hardware.

#include "tools/cli/cli.h"

#include "app/fwupload.h"
#include "app/zelkinterface.h"
#include "firmware/fwbackup.h"
#include "firmware/fwfile.h"
#include "firmware/fwhelper.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/cliprogress.h"
#include "tools/cli/clisession.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// Archive entries are resolved under this Qt resource prefix. readFirmwareFile uses the prefix to
// tell archive entries apart from local files.
const QString kArchiveRoot = QStringLiteral("://fw_archive/");
}

// Looks for a local file first, so a file shadows an archive entry with the same name. An archive
// entry is used only when FwHelper reports archive directories and the resource is a file. An
// empty result makes readFirmwareFile fail with CliUsage.
QString ZelkCli::resolveFirmwareFile(const QString &name) const
{
    const QString local = FwFile::localName(name);
    if (QFileInfo::exists(local)) {
        return local;
    }
    // Not a file: an entry of the downloaded archive ("6.06/60_o_75/zelk_default.bin").
    FwHelper helper;
    if (!helper.getArchiveDirs().isEmpty() && QFileInfo(kArchiveRoot + local).isFile()) {
        return kArchiveRoot + local;
    }
    return QString();
}

int ZelkCli::readFirmwareFile(QByteArray *image)
{
    const QString path = resolveFirmwareFile(m_options.firmwareFile);
    if (path.isEmpty()) {
        return fail(CliUsage,
                    tr("%1 is neither a file nor an entry of the firmware archive").arg(m_options.firmwareFile));
    }
    // The second argument is true only for paths outside the archive.
    const FwFile::Result file = FwFile::read(path, !path.startsWith(kArchiveRoot));
    if (!file.ok) {
        return fail(CliUsage, tr("cannot upload %1: %2")
                                  .arg(m_options.firmwareFile,
                                       file.errorText.isEmpty() ? tr("not a valid Intel HEX file") : file.errorText));
    }
    *image = file.image;
    return CliOk;
}

// Prepares an optional before-erase backup, feeds upload progress to a CliProgress bar and runs
// the upload, whose bool result is checked right after. It then reports statistics. When devices
// were backed up, it waits for the device to return and prints the restore command.
int ZelkCli::runFwUpload(const QByteArray &image)
{
    ZelkInterface *zelk = m_session->zelk();

    // Every device the upload goes to is backed up into the history of the application's backup store,
    // where the restore command (and the application) finds it; the backups the user stored stay as they
    // are. The backup is taken once the upload's checks have passed, just before the erase.
    FwBackup::Result backup;
    int backupFailure = CliOk;
    FwUpload::BeforeErase backUp;
    // In bootloader mode or with --no-backup, backUp stays default-constructed and no backup is
    // taken.
    if (!m_options.fwBootloader && !m_options.fwNoBackup) {
        backUp = [&]() {
            backup = FwBackup::backup(zelk, m_options.fwAllCan);
            // On failure the callback returns false and leaves its exit code in backupFailure.
            // That code takes precedence over the upload's own result below.
            if (!backup.ok) {
                backupFailure = fail(CliUsage, tr("no configuration backup before the update: %1; use --no-backup "
                                                  "to upload without one")
                                                   .arg(backup.error));
                return false;
            }
            // A successful backup with no UUIDs stores nothing, and later also skips the wait and
            // the restore hint.
            if (!backup.uuids.isEmpty()) {
                backupFailure = storeBackupsInApp(backup.ids);
                if (backupFailure != CliOk)
                    return false;
                m_err << tr("Configurations of %1 backed up as \"%2\".")
                             .arg(backup.uuids.join(QStringLiteral(", ")), FwBackup::backupName())
                      << Qt::endl;
            }
            return true;
        };
    }

    QString dialog;
    // The dialog text is kept so the failure message can use it and so an erase timeout can be
    // recognised.
    const auto dialogConn = connect(zelk, &ZelkInterface::messageDialog, this,
                                    [&](const QString &, const QString &text) { dialog = text; });
    CliProgress progress(m_err, CliProgress::Style::Transfer, m_progressOnTerminal, QString(), image.size());
    const auto statusConn = connect(zelk, &ZelkInterface::fwUploadStatus, this,
                                    [&](const QString &status, double p, bool ongoing) {
                                        // Only ongoing statuses that start with "Uploading" move
                                        // the bar, with p passed on unchanged.
                                        if (ongoing && status.startsWith(QLatin1String("Uploading"))) {
                                            progress.update(p);
                                        }
                                    });
    const bool ok = zelk->fwUploader()->upload(image, m_options.fwBootloader, m_options.fwAllCan, !m_options.fwNoLzo,
                                               false, backUp);
    progress.finish();
    // Both lambdas capture locals by reference and have this as their context, so they are
    // disconnected before those locals go out of scope.
    disconnect(dialogConn);
    disconnect(statusConn);
    if (backupFailure != CliOk)
        return backupFailure;

    if (!ok) {
        const QString status = zelk->getFwUploadStatus();
        // A timeout shown in either the status or the dialog gives CliTimeout, and anything else
        // gives CliWriteFailed. The dialog text is preferred in the message.
        const bool timedOut = status == QLatin1String("Firmware upload timed out")
                              || dialog == QLatin1String("Erase timed out");
        QString what = dialog.isEmpty() ? status : dialog;
        if (!m_options.fwBootloader) {
            what += tr("; the device keeps its current firmware, upload again to retry");
        }
        return fail(timedOut ? CliTimeout : CliWriteFailed,
                    tr("upload to %1 failed: %2").arg(m_session->describeTarget(), what));
    }

    const FwUpload::Stats stats = zelk->fwUploader()->lastStats();
    if (m_options.json) {
        QJsonObject obj;
        obj.insert(QStringLiteral("bytes"), stats.bytes);
        obj.insert(QStringLiteral("chunks"), stats.chunks);
        obj.insert(QStringLiteral("skipped"), stats.skipped);
        obj.insert(QStringLiteral("lzo"), stats.lzoChunks);
        obj.insert(QStringLiteral("seconds"), stats.seconds);
        printJson(QJsonDocument(obj));
    } else {
        m_out << tr("Uploaded %1 bytes in %2 chunks (%3 blank chunks skipped, %4 LZO-compressed) in %5 s.")
                     .arg(stats.bytes)
                     .arg(stats.chunks)
                     .arg(stats.skipped)
                     .arg(stats.lzoChunks)
                     .arg(stats.seconds, 0, 'f', 1)
              << Qt::endl;
        if (!m_options.fwBootloader) {
            m_out << tr("The device should reboot within 10 seconds. Do not remove power before it has.") << Qt::endl;
        }
    }
    // Without backed-up UUIDs there is nothing to restore, so the function does not wait for the
    // device.
    if (backup.uuids.isEmpty()) {
        return CliOk;
    }
    // The backup can only be written to a device that runs its new firmware.
    bool back = false;
    {
        // The block limits the waiting display to the time spent in waitForDevice, which is
        // bounded by m_deviceReturnTimeoutMs.
        CliProgress waiting(m_err, tr("Waiting for the device to come back"));
        back = FwBackup::waitForDevice(zelk, m_deviceReturnTimeoutMs);
    }
    if (!back) {
        return fail(CliTimeout, FwBackup::notBackText(backup, m_deviceReturnTimeoutMs));
    }
    QString entries;
    // For example, the ids a and b give " --entry a --entry b". " --all" is added when the upload
    // went to every CAN device.
    for (const QString &id : qAsConst(backup.ids))
        entries += QStringLiteral(" --entry ") + id;
    m_err << tr("If the new firmware reset the configuration, restore the backup \"%1\" with '%2 restore%3%4' and "
                "the same connection options.")
                 .arg(FwBackup::backupName(), QLatin1String(kProgramName),
                      m_options.fwAllCan ? QStringLiteral(" --all") : QString(), entries)
          << Qt::endl;
    return CliOk;
}

// Collects, for the connected hardware, the firmwares that ship with the program, the archive
// firmwares of every archive directory, and the bootloaders. With --json it prints one object
// holding hardware, firmwares and bootloaders. Otherwise it prints tab-separated source, name and
// path lines, firmwares first.
int ZelkCli::runFwList()
{
    ZelkInterface *zelk = m_session->zelk();
    const FW_RX_PARAMS params = zelk->getLastFwRxParams();
    FwHelper helper;
    QJsonArray firmwares;
    const QVariantMap hws = helper.getHardwares(params, params.hw);
    for (auto hw = hws.cbegin(); hw != hws.cend(); ++hw) {
        const QVariantMap files = helper.getFirmwares(hw.value().toString());
        for (auto f = files.cbegin(); f != files.cend(); ++f) {
            firmwares.append(QJsonObject{{QStringLiteral("source"), QStringLiteral("included")},
                                         {QStringLiteral("name"), hw.key() + QStringLiteral(": ") + f.key()},
                                         {QStringLiteral("path"), f.value().toString()}});
        }
    }
    const QVariantMap dirs = helper.getArchiveDirs();
    for (auto d = dirs.cbegin(); d != dirs.cend(); ++d) {
        const QVariantMap files = helper.getArchiveFirmwares(d.value().toString(), params);
        for (auto f = files.cbegin(); f != files.cend(); ++f) {
            QString entry = f.value().toString();
            // Removes everything up to and including "fw_archive/", so the path has the entry form
            // that resolveFirmwareFile accepts.
            entry.remove(0, entry.indexOf(QLatin1String("fw_archive/")) + int(qstrlen("fw_archive/")));
            firmwares.append(QJsonObject{{QStringLiteral("source"), QStringLiteral("archive")},
                                         {QStringLiteral("name"), d.key() + QStringLiteral(" ") + f.key()},
                                         {QStringLiteral("path"), entry}});
        }
    }
    QJsonArray bootloaders;
    const QVariantMap loaders = helper.getBootloaders(params, params.hw);
    for (auto b = loaders.cbegin(); b != loaders.cend(); ++b) {
        bootloaders.append(QJsonObject{{QStringLiteral("source"), QStringLiteral("bootloader")},
                                       {QStringLiteral("name"), b.key()},
                                       {QStringLiteral("path"), b.value().toString()}});
    }

    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("hardware"), params.hw},
                                            {QStringLiteral("firmwares"), firmwares},
                                            {QStringLiteral("bootloaders"), bootloaders}}));
        return CliOk;
    }
    for (const QJsonArray &list : {firmwares, bootloaders}) {
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            m_out << o.value(QStringLiteral("source")).toString() << '\t' << o.value(QStringLiteral("name")).toString()
                  << '\t' << o.value(QStringLiteral("path")).toString() << '\n';
        }
    }
    // Standard output is flushed before the note goes to standard error, so the two keep their
    // order on a shared terminal.
    m_out.flush();
    // An empty catalogue only prints a note; the exit code is still CliOk.
    if (firmwares.isEmpty() && bootloaders.isEmpty()) {
        m_err << tr("No firmware images for hardware \"%1\".").arg(params.hw) << Qt::endl;
    }
    return CliOk;
}
