// Selection of the parameter definitions: built-in resource directories and the user's own, one per
// firmware version, named by one or more versions joined by "_o_".

#include "app/definitions.h"

#include "app/applogging.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The three documents each version directory must hold. userDirectoryProblem checks them in this
// order and reports only the first that fails.
const QStringList kDocuments = {QStringLiteral("parameters_mcconf.xml"), QStringLiteral("parameters_appconf.xml"),
                                QStringLiteral("info.xml")};

// Versions named by a directory; a name with any part that is not "major.minor" names none.
QVector<Definitions::Version> versionsOfDir(const QString &dirName)
{
    QVector<Definitions::Version> res;
    // Each "_o_"-separated part must be a version: "6.05_o_6.06" gives (6,5) and (6,6). An empty
    // name splits into one empty part and so names none.
    const QStringList parts = dirName.split(QStringLiteral("_o_"));
    for (const QString &part : parts) {
        const QStringList fields = part.split(QLatin1Char('.'));
        bool okMajor = false;
        bool okMinor = false;
        // A part without exactly one dot leaves its ok flags false. toInt reads leading zeros as
        // digits, so "6.06" and "6.6" both give (6,6), while "6.x" or "6" rejects the whole name.
        const int major = fields.size() == 2 ? fields.at(0).toInt(&okMajor) : -1;
        const int minor = fields.size() == 2 ? fields.at(1).toInt(&okMinor) : -1;
        // One bad part discards the versions already collected, so "6.05_o_beta" names none at
        // all.
        if (!okMajor || !okMinor || major < 0 || minor < 0)
            return {};
        res.append(qMakePair(major, minor));
    }
    return res;
}

// Why the documents of a user directory cannot serve, or an empty text when they load.
QString userDirectoryProblem(const QString &path)
{
    for (const QString &doc : kDocuments) {
        const QString file = path + QLatin1Char('/') + doc;
        const QFileInfo info(file);
        if (!info.exists())
            return QStringLiteral("%1 is missing").arg(doc);
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("%1 cannot be read").arg(doc);
        // A fresh ConfigParams is used for each document, so a trial load touches none of the
        // session's sets; the parsed result is discarded.
        ConfigParams scratch;
        if (!scratch.loadParamDefinitionsFile(file))
            return QStringLiteral("%1 does not load").arg(doc);
    }
    return QString();
}

} // namespace

QString Definitions::userRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QLatin1String(kUserDirName);
}

QVector<Definitions::Source> Definitions::sources(QStringList *problems)
{
    QVector<Source> res;
    QVector<Version> served;
    // Built-in directories come first, in name order, so they win any version they share with a
    // user directory. Their documents are not checked here.
    const QDir builtIn(QString::fromLatin1(kBuiltInRoot));
    const QStringList builtInDirs = builtIn.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : builtInDirs) {
        const QVector<Version> versions = versionsOfDir(name);
        if (versions.isEmpty())
            continue;
        res.append({builtIn.filePath(name), versions, true});
        // served is not consulted for built-in directories, so two built-in names sharing a
        // version both appear, and directoryFor returns the first.
        served += versions;
    }

    const QDir user(userRoot());
    const QStringList userDirs = user.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : userDirs) {
        const QString path = user.filePath(name);
        QVector<Version> versions = versionsOfDir(name);
        QString problem;
        if (versions.isEmpty())
            problem = QStringLiteral("the name is not a firmware version such as 6.06");
        else
            problem = userDirectoryProblem(path);
        if (!problem.isEmpty()) {
            if (problems)
                problems->append(QStringLiteral("Definitions in %1 skipped: %2").arg(path, problem));
            continue;
        }
        // Drops versions an earlier directory already serves: a valid user directory "6.05_o_6.06"
        // beside a built-in "6.06" keeps only (6,5).
        versions.erase(
            std::remove_if(versions.begin(), versions.end(), [&](const Version &v) { return served.contains(v); }),
            versions.end());
        // A user directory left with nothing to serve is dropped without a problem line, since its
        // documents loaded.
        if (versions.isEmpty())
            continue;
        res.append({path, versions, false});
        served += versions;
    }
    return res;
}

QVector<Definitions::Version> Definitions::availableVersions()
{
    QVector<Version> res;
    // Rebuilds the sources on every call, rescanning both roots and reloading every user document.
    // The result can hold duplicates from built-in directories.
    const auto all = sources();
    for (const Source &s : all)
        res += s.versions;
    return res;
}

Definitions::Version Definitions::newestVersion()
{
    // (-1,-1) remains when nothing is available, which loadNewest tests through the major part.
    Version newest(-1, -1);
    const auto all = availableVersions();
    for (const auto &v : all) {
        // QPair compares the major part first, then the minor part, so (7,0) beats (6,9).
        if (v > newest)
            newest = v;
    }
    return newest;
}

QString Definitions::directoryFor(int major, int minor)
{
    const auto all = sources();
    for (const Source &s : all) {
        // The first matching source wins, which is the built-in one when a version is served
        // twice.
        if (s.versions.contains(qMakePair(major, minor)))
            return s.path;
    }
    return QString();
}

bool Definitions::loadForVersion(ZelkInterface *zelk, int major, int minor)
{
    if (!zelk)
        return false;
    const QString path = directoryFor(major, minor);
    if (path.isEmpty())
        return false;
    const QString mc = path + QStringLiteral("/parameters_mcconf.xml");
    const QString app = path + QStringLiteral("/parameters_appconf.xml");
    const QString info = path + QStringLiteral("/info.xml");
    // Checked again here because built-in directories never went through userDirectoryProblem.
    if (!QFileInfo::exists(mc) || !QFileInfo::exists(app) || !QFileInfo::exists(info)) {
        qCWarning(lcSession) << "Configurations not found in firmware directory" << path;
        return false;
    }
    // The results of these loads are not checked; the call reports true once the three files
    // exist.
    zelk->mcConfig()->loadParamDefinitionsFile(mc);
    zelk->appConfig()->loadParamDefinitionsFile(app);
    zelk->infoConfig()->loadParamDefinitionsFile(info);
    // Signalled once, after all three sets are loaded.
    zelk->emitConfigurationChanged();
    return true;
}

bool Definitions::loadNewest(ZelkInterface *zelk)
{
    const auto newest = newestVersion();
    if (newest.first < 0)
        return false;
    return loadForVersion(zelk, newest.first, newest.second);
}
