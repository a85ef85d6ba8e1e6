#include "app/configbackupstore.h"

#include "wire/settingsarrays.h"

namespace {

void writeFields(QSettings &settings, const ConfigBackup &b)
{
    settings.setValue(QStringLiteral("uuid"), b.uuid);
    settings.setValue(QStringLiteral("mcconf"), b.mcconf);
    settings.setValue(QStringLiteral("appconf"), b.appconf);
    settings.setValue(QStringLiteral("customconf"), b.customconf);
    settings.setValue(QStringLiteral("name"), b.name);
}

ConfigBackup readFields(QSettings &settings)
{
    ConfigBackup b;
    b.uuid = settings.value(QStringLiteral("uuid")).toString();
    b.mcconf = settings.value(QStringLiteral("mcconf")).toString();
    b.appconf = settings.value(QStringLiteral("appconf")).toString();
    b.customconf = settings.value(QStringLiteral("customconf")).toString();
    b.name = settings.value(QStringLiteral("name")).toString();
    return b;
}

bool sameBackup(const ConfigBackup &a, const ConfigBackup &b)
{
    return a.uuid == b.uuid && a.mcconf == b.mcconf && a.appconf == b.appconf && a.customconf == b.customconf
           && a.name == b.name;
}

} // namespace

void ConfigBackupStore::read(QSettings &settings)
{
    m_backups.clear();
    m_history.clear();
    for (const int i : SettingsArrays::beginRead(settings, kArray)) {
        settings.setArrayIndex(i);
        const ConfigBackup b = readFields(settings);
        m_backups.insert(b.uuid, b);
    }
    settings.endArray();

    for (const int i : SettingsArrays::beginRead(settings, kHistoryArray)) {
        settings.setArrayIndex(i);
        ConfigBackup b = readFields(settings);
        b.time = QDateTime::fromString(settings.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        b.firmware = settings.value(QStringLiteral("firmware")).toString();
        m_history.append(b);
    }
    settings.endArray();
}

void ConfigBackupStore::write(QSettings &settings) const
{
    settings.remove(kArray);
    settings.beginWriteArray(kArray);
    int i = 0;
    for (auto it = m_backups.constBegin(); it != m_backups.constEnd(); ++it, ++i) {
        settings.setArrayIndex(i);
        writeFields(settings, it.value());
    }
    settings.endArray();

    settings.remove(kHistoryArray);
    settings.beginWriteArray(kHistoryArray);
    for (i = 0; i < m_history.size(); ++i) {
        const ConfigBackup &b = m_history.at(i);
        settings.setArrayIndex(i);
        writeFields(settings, b);
        settings.setValue(QStringLiteral("time"), b.time.toString(Qt::ISODateWithMs));
        settings.setValue(QStringLiteral("firmware"), b.firmware);
    }
    settings.endArray();
}

void ConfigBackupStore::insert(const ConfigBackup &b)
{
    m_backups.insert(b.uuid, b);
    m_history.append(b);
    int ofDevice = 0;
    for (const ConfigBackup &h : qAsConst(m_history))
        ofDevice += h.uuid == b.uuid ? 1 : 0;
    // The oldest of this device go first; other devices' entries stay.
    for (int i = 0; i < m_history.size() && ofDevice > kHistoryPerDevice;) {
        if (m_history.at(i).uuid == b.uuid) {
            m_history.remove(i);
            --ofDevice;
        } else {
            ++i;
        }
    }
}

void ConfigBackupStore::clear()
{
    m_backups.clear();
    m_history.clear();
}

QVector<ConfigBackup> ConfigBackupStore::all() const
{
    QVector<ConfigBackup> res = m_history;
    for (const ConfigBackup &b : m_backups) {
        bool inHistory = false;
        for (const ConfigBackup &h : m_history)
            inHistory = inHistory || sameBackup(h, b);
        if (!inHistory)
            res.append(b);
    }
    return res;
}
