#include "scripting/scriptimagebuilder.h"

#include "scripting/lispsource.h"
#include "scripting/scriptimage.h"
#include "scripting/zelkpackagefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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

} // namespace

namespace ScriptImageBuilder {

QByteArray build(const QString &source, const QString &baseDir, bool reduce, const ErrorSink &onError)
{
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

        QString filePath = baseDir + QLatin1Char('/') + path;
        if (!QFileInfo::exists(filePath))
            filePath = path;
        if (!QFileInfo::exists(filePath)) {
            onError(title(), tr("Line: %1: Imported file not found: %2. %3")
                                 .arg(lineNum)
                                 .arg(QFileInfo(path).absoluteFilePath(), updateHint()));
            return QByteArray();
        }
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            onError(title(), tr("Line: %1: Imported file cannot be opened.").arg(lineNum));
            return QByteArray();
        }
        const QByteArray fileBytes = file.readAll();

        QByteArray data;
        if (packageImport || wholePackage) {
            const ZelkPackage pkg = ZelkPackageFile::decode(fileBytes);
            const ScriptImage::Parsed image = ScriptImage::parse(pkg.lispData);
            if (wholePackage) {
                data = image.source.toUtf8();
            } else {
                bool found = false;
                for (const ScriptImage::Import &imp : image.imports) {
                    if (imp.tag == importName) {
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
            data = LispSource::reduce(QString::fromUtf8(untilZero(fileBytes))).toUtf8();
        } else {
            data = fileBytes;
        }
        data.append('\0');
        imports.append(ScriptImage::Import{tag, data});
    }
    return ScriptImage::build(sourceBytes, imports);
}

} // namespace ScriptImageBuilder
