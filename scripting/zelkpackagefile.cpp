/*
 * Reads and writes package files. decode uncompresses the bytes, checks the magic and the zero
 * after it, then walks key, length and value entries, copying known keys into a ZelkPackage.
 * Unknown keys are skipped, and a malformed entry stops the walk, keeping what was read so far.
 * encode writes the same entry layout for the non-empty fields and compresses it with qCompress at
 * level 9.
 */
#include "scripting/zelkpackagefile.h"

#include "config/compresseddata.h"
#include "scripting/scriptinglogging.h"
#include "wire/vbytearray.h"

namespace {

constexpr int kLengthLen = 4;

// Text ends at the first zero byte, so a stored terminator or any trailing bytes stay out of the
// string.
QString textValue(const QByteArray &value)
{
    const int end = value.indexOf('\0');
    return QString::fromUtf8(end < 0 ? value : value.left(end));
}

void appendEntry(VByteArray &out, const char *key, const QByteArray &value)
{
    out.append(key);
    out.append('\0');
    out.appendInt32(value.size());
    out.append(value);
}

} // namespace

namespace ZelkPackageFile {

ZelkPackage decode(const QByteArray &fileBytes)
{
    ZelkPackage pkg;
    QByteArray content;
    const int magicLen = int(qstrlen(kMagic));
    // The content must be longer than the magic so the byte after it can be checked for zero.
    if (!CompressedData::uncompress(fileBytes, &content) || content.size() <= magicLen
        || content.left(magicLen) != kMagic || content.at(magicLen) != '\0') {
        qCWarning(lcScripting) << "Invalid ZELK Package";
        return pkg;
    }
    // The original file bytes are kept only once the header checks pass.
    pkg.compressedData = fileBytes;

    int pos = magicLen + 1;
    while (pos < content.size()) {
        const int keyEnd = content.indexOf('\0', pos);
        if (keyEnd < 0) {
            qCWarning(lcScripting) << "Package entry without a terminated key";
            break;
        }
        const QByteArray key = content.mid(pos, keyEnd - pos);
        pos = keyEnd + 1;
        if (key.isEmpty()) {
            qCWarning(lcScripting) << "Empty name";
            break;
        }
        if (content.size() - pos < kLengthLen) {
            qCWarning(lcScripting) << "Package entry" << key << "without a length";
            break;
        }
        const auto *p = reinterpret_cast<const uchar *>(content.constData() + pos);
        // Big-endian signed length.
        const qint32 len = qint32((quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]);
        pos += kLengthLen;
        // Comparing against the remaining size, instead of adding len to pos, cannot overflow.
        if (len < 0 || len > content.size() - pos) {
            qCWarning(lcScripting) << "Package entry" << key << "longer than the package";
            break;
        }
        const QByteArray value = content.mid(pos, len);
        pos += len;

        bool known = true;
        if (key == "name")
            pkg.name = textValue(value);
        else if (key == "description")
            pkg.description = textValue(value);
        else if (key == "description_md")
            pkg.description_md = textValue(value);
        else if (key == "lispData")
            pkg.lispData = value;
        else if (key == "qmlFile")
            pkg.qmlFile = textValue(value);
        else if (key == "qmlIsFullscreen")
            pkg.qmlIsFullscreen = !value.isEmpty() && value.at(0) != '\0';
        else if (key == "pkgDescQml")
            pkg.pkgDescQml = textValue(value);
        else
            known = false;
        // Once any known key is read, loadOk stays true even if a later entry breaks the walk.
        if (known)
            pkg.loadOk = true;
    }
    return pkg;
}

QByteArray encode(const ZelkPackage &pkg)
{
    VByteArray content;
    content.append(kMagic);
    content.append('\0');
    if (!pkg.name.isEmpty())
        appendEntry(content, "name", pkg.name.toUtf8());
    if (!pkg.description.isEmpty())
        appendEntry(content, "description", pkg.description.toUtf8());
    if (!pkg.description_md.isEmpty())
        appendEntry(content, "description_md", pkg.description_md.toUtf8());
    if (!pkg.lispData.isEmpty())
        appendEntry(content, "lispData", pkg.lispData);
    if (!pkg.qmlFile.isEmpty()) {
        appendEntry(content, "qmlFile", pkg.qmlFile.toUtf8());
        // The fullscreen flag is written only together with a qmlFile, as one byte of 1 or 0.
        appendEntry(content, "qmlIsFullscreen", QByteArray(1, pkg.qmlIsFullscreen ? '\1' : '\0'));
    }
    if (!pkg.pkgDescQml.isEmpty())
        appendEntry(content, "pkgDescQml", pkg.pkgDescQml.toUtf8());
    return qCompress(content, 9);
}

} // namespace ZelkPackageFile
