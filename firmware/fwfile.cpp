#include "firmware/fwfile.h"

#include <QDir>
#include <QFileInfo>

#include "app/fwupload.h"
#include "firmware/firmwarelogging.h"
#include "firmware/intelhex.h"
#include "wire/boundedfile.h"

namespace {
const QString kFilePrefix = QStringLiteral("file:/");
}

QString FwFile::localName(const QString &filename)
{
    return filename.startsWith(kFilePrefix) ? filename.mid(kFilePrefix.size()) : filename;
}

bool FwFile::isHexName(const QString &filename) { return filename.toLower().endsWith(QLatin1String(".hex")); }

FwFile::Result FwFile::read(const QString &filename, bool checkName)
{
    Result res;
    const QString name = localName(filename);
    const QString lower = name.toLower();
    if (checkName && !lower.endsWith(QLatin1String(".bin")) && !lower.endsWith(QLatin1String(".hex"))) {
        res.errorText = tr("The selected file name seems to be invalid.");
        return res;
    }

    // A huge file is never loaded, and a name that leads to a device (/dev/zero) or a pipe is refused.
    QByteArray bytes;
    QString error;
    BoundedFile::Failure failure = BoundedFile::Failure::None;
    if (!BoundedFile::read(name, kMaxFileSize, &bytes, &error, BoundedFile::Accept::RegularFile, &failure)) {
        qCWarning(lcFirmware).noquote() << error << "in" << QDir::currentPath();
        switch (failure) {
        case BoundedFile::Failure::TooLarge:
            res.errorText = tr("The selected file is too large to be a firmware.");
            break;
        case BoundedFile::Failure::NotAFile:
            res.errorText = tr("The selected name is not a regular file. Choose a firmware file.");
            break;
        default:
            res.errorText = tr("Could not open file. Make sure that the path is valid.");
            break;
        }
        return res;
    }

    if (isHexName(name)) {
        IntelHex::Chunks chunks;
        if (!IntelHex::parse(bytes, &chunks) || !IntelHex::flatten(chunks, &res.image)) {
            // The parser says in the log which line is wrong; the user gets what to do.
            res.image.clear();
            res.errorText = tr("The file is not a valid Intel HEX file (damaged, cut off or not a firmware). "
                               "Download it again or choose another file.");
            return res;
        }
    } else {
        res.image = bytes;
    }
    // Checked again by the upload on the image without an input header.
    if (res.image.size() < FwUpload::kMinImageSize) {
        res.errorText = tr("The selected file is too small to be a firmware.");
        res.image.clear();
        return res;
    }
    res.ok = true;
    return res;
}
