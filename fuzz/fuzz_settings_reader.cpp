// Arbitrary bytes as the settings file: the readers of every list the session keeps (BLE names and
// flags, profiles, pairings, backups and their history) take what they can, and the store written
// from that reads back the same.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtGlobal>

#include <cstdlib>
#include <unistd.h>

#include "app/configbackupstore.h"
#include "app/pairinglist.h"
#include "app/profilelist.h"
#include "app/userpreferences.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

QString settingsPath(const char *name)
{
    return QDir::tempPath() + QStringLiteral("/fuzz_settings_%1_%2.conf").arg(::getpid()).arg(QLatin1String(name));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    const QString in = settingsPath("in");
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QSettings settings(in, QSettings::IniFormat);
    UserPreferences prefs;
    prefs.readBle(settings);
    prefs.readFlags(settings);
    ProfileList profiles;
    profiles.read(settings);
    const QStringList paired = PairingList::read(settings);
    ConfigBackupStore backups;
    backups.read(settings);

    const QString out = settingsPath("out");
    QFile::remove(out);
    {
        QSettings written(out, QSettings::IniFormat);
        prefs.writeBle(written);
        profiles.write(written);
        PairingList::write(written, paired);
        backups.write(written);
    }
    QSettings back(out, QSettings::IniFormat);
    ProfileList profilesBack;
    profilesBack.read(back);
    ConfigBackupStore backupsBack;
    backupsBack.read(back);
    if (profilesBack.count() != profiles.count() || PairingList::read(back).size() != paired.size()
        || backupsBack.all().size() != backups.all().size())
        std::abort();
    return 0;
}
