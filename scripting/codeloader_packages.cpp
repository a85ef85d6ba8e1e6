// Packages: reading package files, installing them on the device, the package archive and the
// compatibility test.
#include "scripting/codeloader.h"
#include "wire/boundedfile.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "scripting/packagearchive.h"
#include "scripting/packagecompat.h"
#include "scripting/packagedescription.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptinglogging.h"
#include "scripting/zelkpackagefile.h"
#include "wire/eventwait.h"

#include <QFile>

namespace {
const QLatin1String kFilePrefix("file:/");

// Strips one leading "file:/"; other paths come back unchanged.
QString withoutFilePrefix(QString path)
{
    if (path.startsWith(kFilePrefix))
        path.remove(0, kFilePrefix.size());
    return path;
}
// A package file named by the user, bounded and only a regular file.
bool readPackageFile(const QString &path, QByteArray *bytes, QString *error)
{
    // Reads at most ZelkPackageFile::kMaxFileBytes and accepts only a regular file; failure
    // records why the read stopped.
    BoundedFile::Failure failure = BoundedFile::Failure::None;
    if (BoundedFile::read(path, ZelkPackageFile::kMaxFileBytes, bytes, error, BoundedFile::Accept::RegularFile,
                          &failure))
        return true;
    // Only an open failure gets its own message. Any other failure keeps the error text
    // BoundedFile set.
    if (failure == BoundedFile::Failure::CannotOpen)
        *error = CodeLoader::tr("Could not open package file for reading.");
    return false;
}

} // namespace

ZelkPackage CodeLoader::unpackZelkPackageFromPath(QString path)
{
    QByteArray bytes;
    QString error;
    if (!readPackageFile(withoutFilePrefix(path), &bytes, &error)) {
        // Without a session nothing is reported, not even to the log, and a default package comes
        // back.
        if (m_zelk)
            report(tr("Unpack ZELK Package"), error);
        return ZelkPackage();
    }
    const ZelkPackage pkg = ZelkPackageFile::decode(bytes);
    // An invalid package is still returned; callers tell it apart by loadOk.
    if (!pkg.loadOk && m_zelk)
        report(tr("Unpack ZELK Package"), tr("Invalid package file."));
    return pkg;
}

bool CodeLoader::installZelkPackageFromPath(QString path)
{
    QByteArray bytes;
    QString error;
    if (!readPackageFile(withoutFilePrefix(path), &bytes, &error)) {
        report(tr("Write Package"), error);
        return false;
    }
    return installZelkPackage(bytes);
}

bool CodeLoader::installZelkPackage(QByteArray data)
{
    const ZelkPackage pkg = ZelkPackageFile::decode(data);
    if (!pkg.loadOk) {
        report(tr("Write Package"), tr("Package is not valid."));
        return false;
    }

    // The QML area is handled first and the code area only if that succeeded. A package without
    // QML erases the QML area only when the last firmware reply reported a QML app.
    bool ok = true;
    if (!pkg.qmlFile.isEmpty()) {
        const QByteArray prepared = QmlArea::prepare(pkg.qmlFile);
        // Erases the prepared size plus kEraseMargin (100). The && skips the upload when the erase
        // fails.
        ok = qmlErase(prepared.size() + kEraseMargin) && uploadQml(prepared, pkg.qmlIsFullscreen);
    } else if (connected() && m_zelk->getLastFwRxParams().hasQmlApp) {
        // No interface of an earlier package may stay behind.
        ok = qmlErase(kUninstallEraseSize);
    }

    if (ok) {
        if (pkg.lispData.isEmpty()) {
            // A package without a script still erases the code area with the small uninstall size,
            // so the earlier script is removed.
            ok = lispErase(kUninstallEraseSize);
        } else {
            ok = lispErase(pkg.lispData.size() + kEraseMargin) && uploadImage(pkg.lispData);
            // The interpreter is started only after a successful upload.
            if (ok)
                m_zelk->commands()->lispSetRunning(true);
        }
    }

    // The device reports its new interfaces in its next firmware-version reply.
    EventWait::sleep(kInstallSettleMs);
    // Runs after failures too. m_zelk is a QPointer and may have become null during the sleep.
    if (m_zelk)
        m_zelk->setFirmwareReceived(false);
    return ok;
}

QVariantList CodeLoader::reloadPackageArchive()
{
    QVariantList list;
    for (const ZelkPackage &pkg : PackageArchive::reload())
        list.append(QVariant::fromValue(pkg));
    return list;
}

bool CodeLoader::downloadPackageArchive()
{
    // Cleared so an earlier abort does not cancel this download. PackageArchive::download gets the
    // flag's address, so abortDownloadUpload can stop it.
    m_abort = false;
    QString error;
    const bool ok = PackageArchive::download(
        [this](qlonglong received, qlonglong total) { emit downloadProgress(received, total); }, &m_abort, &error);
    // A failure that leaves the error text empty returns false without a dialog.
    if (!ok && !error.isEmpty()) {
        report(tr("Update Archive"),
               tr("The package archive could not be downloaded (%1). The list keeps the packages downloaded before; "
                  "check the internet connection and try again.")
                   .arg(error));
    }
    return ok;
}

bool CodeLoader::shouldShowPackage(ZelkPackage pkg)
{
    if (!connected())
        return true;
    return shouldShowPackageFromRxp(pkg, m_zelk->getLastFwRxParams(), nullptr);
}

bool CodeLoader::shouldShowPackageFromRxp(ZelkPackage pkg, FW_RX_PARAMS rxp)
{
    return shouldShowPackageFromRxp(pkg, rxp, nullptr);
}

bool CodeLoader::shouldShowPackageFromRxp(const ZelkPackage &pkg, const FW_RX_PARAMS &rxp, bool *runOk)
{
    // runOk becomes true only when a test ran and answered. A package without a test is shown with
    // runOk false.
    if (runOk)
        *runOk = false;
    if (pkg.pkgDescQml.isEmpty())
        return true;
    const Compatibility result = packageCompatibility(pkg, rxp, nullptr);
    // A test that gave no answer still shows the package.
    if (result == NotChecked)
        return true;
    if (runOk)
        *runOk = true;
    return result == Compatible;
}

CodeLoader::Compatibility CodeLoader::packageCompatibility(const ZelkPackage &pkg, const FW_RX_PARAMS &rxp,
                                                           QString *reason)
{
    // Without a test the result is Compatible, nothing is run, and reason is left unchanged.
    if (pkg.pkgDescQml.isEmpty())
        return Compatible;
    const PackageCompat::Outcome outcome = PackageCompat::check(pkg.pkgDescQml, rxp);
    if (reason)
        *reason = outcome.reason;
    switch (outcome.result) {
    case PackageCompat::Result::Compatible:
        return Compatible;
    case PackageCompat::Result::Incompatible:
        return Incompatible;
    case PackageCompat::Result::NotChecked:
        // NotChecked leaves the switch to reach the warning below.
        break;
    }
    qCWarning(lcScripting) << "Failed to run isCompatible from package" << pkg.name;
    return NotChecked;
}

CodeLoader::Compatibility CodeLoader::packageCompatibility(ZelkPackage pkg)
{
    return compatibilityWithConnected(pkg, nullptr);
}

CodeLoader::Compatibility CodeLoader::packageCompatibilityFromRxp(ZelkPackage pkg, FW_RX_PARAMS rxp)
{
    return packageCompatibility(pkg, rxp, nullptr);
}

QVariantMap CodeLoader::checkPackageCompatibility(ZelkPackage pkg)
{
    QString reason;
    const Compatibility result = compatibilityWithConnected(pkg, &reason);
    // The enum travels as an int, so QML compares it with CodeLoader's Compatibility values.
    return QVariantMap{{QStringLiteral("result"), int(result)}, {QStringLiteral("reason"), reason}};
}

CodeLoader::Compatibility CodeLoader::compatibilityWithConnected(const ZelkPackage &pkg, QString *reason)
{
    // A package with a test and no device gives NotChecked with a reason. One without a test is
    // Compatible even when disconnected, since packageCompatibility ignores the default
    // FW_RX_PARAMS passed for it.
    if (!pkg.pkgDescQml.isEmpty() && !connected()) {
        if (reason)
            *reason = tr("No device is connected to check the package against.");
        return NotChecked;
    }
    return packageCompatibility(pkg, connected() ? m_zelk->getLastFwRxParams() : FW_RX_PARAMS(), reason);
}

QString CodeLoader::packageDescriptionHtml(ZelkPackage pkg) const { return PackageDescription::html(pkg); }
