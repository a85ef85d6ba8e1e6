// Selection of the built-in parameter definitions: one resource directory per firmware version, named
// by one or more versions joined by "_o_".

#include "app/definitions.h"

#include "app/applogging.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

const QString kConfigRoot = QStringLiteral("://res/config");

// Versions named by a directory; names that are not versions (and files such as "fw.xml") give none.
QVector<QPair<int, int>> versionsOfDir(const QString &dirName)
{
    QVector<QPair<int, int>> res;
    const QStringList parts = dirName.split(QStringLiteral("_o_"));
    for (const QString &part : parts) {
        const QStringList fields = part.split(QLatin1Char('.'));
        if (fields.size() != 2)
            continue;
        bool okMajor = false;
        bool okMinor = false;
        const int major = fields.at(0).toInt(&okMajor);
        const int minor = fields.at(1).toInt(&okMinor);
        if (okMajor && okMinor)
            res.append(qMakePair(major, minor));
    }
    return res;
}

bool isNewer(const QPair<int, int> &a, const QPair<int, int> &b)
{
    return a.first > b.first || (a.first == b.first && a.second > b.second);
}

} // namespace

QVector<QPair<int, int>> Definitions::availableVersions()
{
    QVector<QPair<int, int>> res;
    QDirIterator it(kConfigRoot, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        res += versionsOfDir(it.fileName());
    }
    return res;
}

QPair<int, int> Definitions::newestVersion()
{
    QPair<int, int> newest(-1, -1);
    const auto all = availableVersions();
    for (const auto &v : all) {
        if (isNewer(v, newest))
            newest = v;
    }
    return newest;
}

bool Definitions::loadForVersion(ZelkInterface *zelk, int major, int minor)
{
    if (!zelk)
        return false;
    QDirIterator it(kConfigRoot, QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!versionsOfDir(it.fileName()).contains(qMakePair(major, minor)))
            continue;
        const QString mc = path + QStringLiteral("/parameters_mcconf.xml");
        const QString app = path + QStringLiteral("/parameters_appconf.xml");
        const QString info = path + QStringLiteral("/info.xml");
        if (QFileInfo::exists(mc) && QFileInfo::exists(app) && QFileInfo::exists(info)) {
            zelk->mcConfig()->loadParamDefinitionsFile(mc);
            zelk->appConfig()->loadParamDefinitionsFile(app);
            zelk->infoConfig()->loadParamDefinitionsFile(info);
            zelk->emitConfigurationChanged();
            return true;
        }
        qCWarning(lcSession) << "Configurations not found in firmware directory" << path;
        return false;
    }
    return false;
}

bool Definitions::loadNewest(ZelkInterface *zelk)
{
    const auto newest = newestVersion();
    if (newest.first < 0)
        return false;
    return loadForVersion(zelk, newest.first, newest.second);
}
