#include "firmware/fwfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/fwupload.h"
#include "firmware/firmwarelogging.h"
#include "firmware/intelhex.h"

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

    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcFirmware) << "Could not open" << name << "in" << QDir::currentPath();
        res.errorText = tr("Could not open file. Make sure that the path is valid.");
        return res;
    }
    // Checked before reading, so that a huge file is never loaded.
    if (file.size() > kMaxFileSize) {
        res.errorText = tr("The selected file is too large to be a firmware.");
        return res;
    }

    if (isHexName(name)) {
        file.close();
        IntelHex::Chunks chunks;
        if (!IntelHex::parseFile(name, &chunks) || !IntelHex::flatten(chunks, &res.image)) {
            res.image.clear();
            return res;
        }
    } else {
        res.image = file.readAll();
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
