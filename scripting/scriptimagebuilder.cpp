/*
 * Turns a script's source into an upload image. build may reduce the source, then scans the
 * original text line by line for import statements. Each import is resolved to a file in the base
 * directory or the package archive's resources and read with a size cap. It becomes a blob: a
 * tagged import of another package's image, a whole package's source, a reduced Lisp file, or the
 * raw bytes. Each blob gets a terminating zero before ScriptImage::build. The first problem goes
 * to onError, and build then returns an empty array.
 */
#include "scripting/scriptimagebuilder.h"

#include "scripting/lispsource.h"
#include "scripting/packagearchive.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"
#include "wire/boundedfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

const char *const kContext = "CodeLoader";
const QLatin1String kPackageImport("pkg::");
const QLatin1String kWholePackage("pkg@");

QString tr(const char *text) { return QCoreApplication::translate(kContext, text); }

QString title() { return tr("Append Imports"); }

QString updateHint()
{
    return tr("If you are importing from a package downloaded from the package store, you might need to update "
              "the package archive. That can be done from the ZELK Packages page.");
}

QString invalidTag(int line) { return tr("Line: %1: Invalid import tag.").arg(line); }

QByteArray untilZero(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

bool isLispFile(const QString &path)
{
    return path.endsWith(QLatin1String(".lbm"), Qt::CaseInsensitive)
           || path.endsWith(QLatin1String(".lisp"), Qt::CaseInsensitive);
}

// The file an import names: inside the base folder (no absolute name, no "..", no link that leads
// out) or inside the package archive's resources. Empty when it is neither.
QString resolveImport(const QString &baseDir, const QString &path)
{
    // A resource name such as ":/x" or "qrc:/x" is taken after its first colon with leading
    // slashes removed. It passes only under the archive root and without "..", and comes back as
    // ":/...".
    if (path.startsWith(QLatin1Char(':')) || path.startsWith(QLatin1String("qrc:"))) {
        QString inResources = path.mid(path.indexOf(QLatin1Char(':')) + 1);
        while (inResources.startsWith(QLatin1Char('/')))
            inResources.remove(0, 1);
        const QString archive = QString::fromLatin1(PackageArchive::kRoot).mid(3); // without "://"
        if (!inResources.startsWith(archive + QLatin1Char('/'))
            || inResources.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return QString();
        return QStringLiteral(":/") + inResources;
    }
    // A folder import may not be absolute, start with a backslash or contain a ".." component.
    if (baseDir.isEmpty() || QDir::isAbsolutePath(path) || path.startsWith(QLatin1Char('\\'))
        || path.split(QRegularExpression(QStringLiteral("[/\\\\]"))).contains(QStringLiteral("..")))
        return QString();
    const QString filePath = baseDir + QLatin1Char('/') + path;
    const QFileInfo info(filePath);
    // A missing file is returned unchanged so the caller reports it as not found rather than as
    // outside.
    if (!info.exists())
        return filePath; // reported as not found
    const QString dir = QFileInfo(baseDir).canonicalFilePath();
    const QString canonical = info.canonicalFilePath();
    // The file must lie below the folder; the folder's own canonical path does not count.
    return !dir.isEmpty() && canonical.startsWith(dir + QLatin1Char('/')) ? filePath : QString();
}

} // namespace

namespace ScriptImageBuilder {

QByteArray build(const QString &source, const QString &baseDir, bool reduce, const ErrorSink &onError)
{
    // Only the image's source is reduced; imports are found in the original text, so reported line
    // numbers match the file.
    const QByteArray sourceBytes = (reduce ? LispSource::reduce(source) : source).toUtf8();

    QVector<ScriptImage::Import> imports;
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNum = i + 1;
        QString path;
        QString tag;
        const LispSource::ImportLine kind = LispSource::parseImportLine(lines.at(i), &path, &tag);
        if (kind == LispSource::ImportLine::NotImport)
            continue;
        if (kind == LispSource::ImportLine::Invalid) {
            onError(title(), invalidTag(lineNum));
            return QByteArray();
        }

        QString importName;
        bool wholePackage = false;
        bool packageImport = false;
        if (path.startsWith(kPackageImport)) {
            const QString rest = path.mid(kPackageImport.size());
            const int at = rest.indexOf(QLatin1Char('@'));
            if (at <= 0) {
                onError(title(), invalidTag(lineNum));
                return QByteArray();
            }
            importName = rest.left(at);
            path = rest.mid(at + 1);
            packageImport = true;
        } else if (path.startsWith(kWholePackage)) {
            path = path.mid(kWholePackage.size());
            wholePackage = true;
        }

        // Only the script's own folder and the package archive: a script (or a package's example) must
        // not carry any other file of this computer to the device.
        const QString filePath = resolveImport(baseDir, path);
        if (filePath.isEmpty()) {
            onError(title(), tr("Line: %1: Imported file %2 is outside the folder of the script. Imports are taken "
                                "from that folder (and its subfolders) or from the package archive.")
                                 .arg(lineNum)
                                 .arg(path));
            return QByteArray();
        }
        if (!QFileInfo::exists(filePath)) {
            onError(title(), tr("Line: %1: Imported file not found: %2. %3")
                                 .arg(lineNum)
                                 .arg(QFileInfo(path).absoluteFilePath(), updateHint()));
            return QByteArray();
        }
        QByteArray fileBytes;
        QString readError;
        BoundedFile::Failure failure = BoundedFile::Failure::None;
        // Package files may be up to 16 MiB, other imports up to 4 MiB.
        const qint64 limit = (packageImport || wholePackage) ? ZelkPackageFile::kMaxFileBytes
                                                             : ScriptImage::kMaxSourceFileBytes;
        if (!BoundedFile::read(filePath, limit, &fileBytes, &readError, BoundedFile::Accept::RegularFile, &failure)) {
            onError(title(), failure == BoundedFile::Failure::CannotOpen
                                 ? tr("Line: %1: Imported file cannot be opened.").arg(lineNum)
                                 : tr("Line: %1: %2").arg(lineNum).arg(readError));
            return QByteArray();
        }

        QByteArray data;
        if (packageImport || wholePackage) {
            const ZelkPackage pkg = ZelkPackageFile::decode(fileBytes);
            // A package that fails to decode has empty lispData, so a whole-package import becomes
            // an empty blob and a tagged import reports the tag as not found.
            const ScriptImage::Parsed image = ScriptImage::parse(pkg.lispData);
            if (wholePackage) {
                data = image.source.toUtf8();
            } else {
                bool found = false;
                for (const ScriptImage::Import &imp : image.imports) {
                    if (imp.tag == importName) {
                        // Parsed import data lacks its zero; the zero is added again below.
                        data = imp.data;
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    onError(title(), tr("Tag %1 not found in package %2. %3").arg(importName, path, updateHint()));
                    return QByteArray();
                }
            }
        } else if (reduce && isLispFile(filePath)) {
            // Bytes after a zero byte in the file are dropped before reducing.
            data = LispSource::reduce(QString::fromUtf8(untilZero(fileBytes))).toUtf8();
        } else {
            data = fileBytes;
        }
        // Each blob carries a terminating zero, as ScriptImage::build expects.
        data.append('\0');
        imports.append(ScriptImage::Import{tag, data});
    }
    return ScriptImage::build(sourceBytes, imports);
}

} // namespace ScriptImageBuilder
