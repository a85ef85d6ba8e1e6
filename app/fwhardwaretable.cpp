/*
 * Reads the hardware table JSON once into name-to-subdirectory maps and a set of battery-platform
 * module names, and answers every lookup from that cached copy.
 */
#include "app/fwhardwaretable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/applogging.h"

namespace {
QMap<QString, QString> stringMap(const QJsonObject &o)
{
    QMap<QString, QString> m;
    for (auto it = o.begin(); it != o.end(); ++it) {
        // A value that is not a JSON string becomes an empty string, so its name maps to the bare
        // root directory.
        m.insert(it.key(), it.value().toString());
    }
    return m;
}
} // namespace

const FwHardwareTable::Table &FwHardwareTable::table()
{
    // A function-local static is initialised once, even across threads. A missing file leaves the
    // table empty for the rest of the run and is never retried.
    static const Table t = [] {
        Table res;
        QFile f(QString::fromLatin1(kTablePath));
        if (!f.open(QIODevice::ReadOnly)) {
            qCWarning(lcSession) << "Could not read the firmware hardware table" << f.fileName();
            return res;
        }
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        res.esp32c3 = stringMap(o.value(QStringLiteral("esp32c3")).toObject());
        res.customModule = stringMap(o.value(QStringLiteral("customModule")).toObject());
        for (const QJsonValue &v : o.value(QStringLiteral("bmsPlatformModules")).toArray()) {
            res.bmsPlatformModules.insert(v.toString());
        }
        return res;
    }();
    return t;
}

QString FwHardwareTable::directoryOf(const QString &hw)
{
    const Table &t = table();
    // ESP32-C3 is checked first, so a name present in both maps resolves there.
    if (t.esp32c3.contains(hw)) {
        return QString::fromLatin1(kEsp32C3Root) + t.esp32c3.value(hw);
    }
    if (t.customModule.contains(hw)) {
        return QString::fromLatin1(kCustomModuleRoot) + t.customModule.value(hw);
    }
    return QString();
}

bool FwHardwareTable::isBmsPlatformModule(const QString &hw) { return table().bmsPlatformModules.contains(hw); }
