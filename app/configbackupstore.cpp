/*
 * Keeps each device's current configuration backup, keyed by UUID, and a history of backups capped
 * per device, and persists both as two QSettings arrays. read() and write() replace the whole
 * contents on one side, then remember() records the ids of what is now on disk. merge() uses those
 * remembered ids to take in only what another process added or changed since then. Ids are a
 * shortened SHA-1 over the fields, so equal contents give equal ids. all() and find() present the
 * history and the current backups as one list without duplicates.
 */
#include "app/configbackupstore.h"

#include "wire/settingsarrays.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// 16 hex characters, that is the first 8 of the 20 SHA-1 bytes.
constexpr int kIdLength = 16;

void writeFields(QSettings &settings, const ConfigBackup &b)
{
    settings.setValue(QStringLiteral("uuid"), b.uuid);
    settings.setValue(QStringLiteral("mcconf"), b.mcconf);
    settings.setValue(QStringLiteral("appconf"), b.appconf);
    settings.setValue(QStringLiteral("customconf"), b.customconf);
    settings.setValue(QStringLiteral("name"), b.name);
    // Older versions read only the fields above and skip these.
    settings.setValue(QStringLiteral("time"), b.time.toString(Qt::ISODateWithMs));
    settings.setValue(QStringLiteral("firmware"), b.firmware);
    // Written only when true; readFields() defaults a missing key to false.
    if (b.automatic)
        settings.setValue(QStringLiteral("automatic"), true);
}

ConfigBackup readFields(QSettings &settings)
{
    ConfigBackup b;
    b.uuid = settings.value(QStringLiteral("uuid")).toString();
    b.mcconf = settings.value(QStringLiteral("mcconf")).toString();
    b.appconf = settings.value(QStringLiteral("appconf")).toString();
    b.customconf = settings.value(QStringLiteral("customconf")).toString();
    b.name = settings.value(QStringLiteral("name")).toString();
    // A missing or unreadable time gives an invalid QDateTime, which takenBefore() sorts as the
    // oldest.
    b.time = QDateTime::fromString(settings.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    b.firmware = settings.value(QStringLiteral("firmware")).toString();
    b.automatic = settings.value(QStringLiteral("automatic"), false).toBool();
    return b;
}

// Time, firmware and the automatic flag are left out, so all() treats a current backup as already
// in the history when only those differ.
bool sameBackup(const ConfigBackup &a, const ConfigBackup &b)
{
    return a.uuid == b.uuid && a.mcconf == b.mcconf && a.appconf == b.appconf && a.customconf == b.customconf
           && a.name == b.name;
}

// Older entries without a time count as the oldest.
bool takenBefore(const ConfigBackup &a, const ConfigBackup &b)
{
    // Example: a without a time and b with one gives true. Two entries without a time give false,
    // so a stable sort keeps their order.
    if (!a.time.isValid() || !b.time.isValid())
        return !a.time.isValid() && b.time.isValid();
    return a.time < b.time;
}

} // namespace

QString ConfigBackup::id() const
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString &field : {uuid, name, mcconf, appconf, customconf, time.toString(Qt::ISODateWithMs), firmware}) {
        hash.addData(field.toUtf8());
        // The NUL after each field keeps "ab"+"c" and "a"+"bc" from hashing the same.
        hash.addData("\0", 1);
    }
    // An automatic copy with the same contents as a user backup gets its own id.
    hash.addData(automatic ? "1" : "0", 1);
    return QString::fromLatin1(hash.result().toHex().left(kIdLength));
}

void ConfigBackupStore::read(QSettings &settings)
{
    m_backups.clear();
    m_history.clear();
    for (const int i : SettingsArrays::beginRead(settings, kArray)) {
        settings.setArrayIndex(i);
        ConfigBackup b = readFields(settings);
        // Current backups never carry the automatic flag; a UUID that appears twice in the array
        // keeps its last entry.
        b.automatic = false;
        m_backups.insert(b.uuid, b);
    }
    settings.endArray();

    for (const int i : SettingsArrays::beginRead(settings, kHistoryArray)) {
        settings.setArrayIndex(i);
        m_history.append(readFields(settings));
    }
    settings.endArray();
    remember();
}

void ConfigBackupStore::write(QSettings &settings)
{
    // Removing the array first keeps a shorter list from leaving entries of an earlier, longer one
    // behind.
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
        settings.setArrayIndex(i);
        writeFields(settings, m_history.at(i));
    }
    settings.endArray();
    remember();
}

bool ConfigBackupStore::merge(QSettings &settings)
{
    bool changed = false;
    ConfigBackupStore stored;
    stored.read(settings);

    QSet<QString> here;
    for (const ConfigBackup &h : qAsConst(m_history))
        here.insert(h.id());
    QSet<QString> devices;
    for (const ConfigBackup &b : qAsConst(stored.m_history)) {
        const QString id = b.id();
        // Only entries this process had not seen at its last read, write or merge, and does not
        // hold now, are taken, so one trimmed or cleared here is not brought back.
        if (!m_knownHistory.contains(id) && !here.contains(id)) {
            m_history.append(b);
            here.insert(id);
            devices.insert(b.uuid);
            changed = true;
        }
    }
    if (!devices.isEmpty()) {
        // Appended entries can be older than those already here; sorting by time first keeps the
        // history oldest first, which trimHistory() relies on, and only devices that got entries
        // are trimmed.
        std::stable_sort(m_history.begin(), m_history.end(), takenBefore);
        for (const QString &uuid : qAsConst(devices))
            trimHistory(uuid);
    }

    for (auto it = stored.m_backups.constBegin(); it != stored.m_backups.constEnd(); ++it) {
        const QString known = m_knownBackups.value(it.key());
        const QString theirs = it.value().id();
        if (theirs == known)
            continue; // the other process changed nothing here
        const auto mine = m_backups.constFind(it.key());
        // Unchanged here (or removed here, which a newer backup outweighs): the other process's is newer.
        // Both stored a new one: the later of the two stays.
        const bool takeTheirs = mine == m_backups.constEnd() || mine.value().id() == known
                                || takenBefore(mine.value(), it.value());
        if (takeTheirs) {
            m_backups.insert(it.key(), it.value());
            changed = true;
        }
    }
    // What was merged counts as read: a second merge of the same file changes nothing.
    for (const ConfigBackup &h : qAsConst(stored.m_history))
        m_knownHistory.insert(h.id());
    for (auto it = stored.m_backups.constBegin(); it != stored.m_backups.constEnd(); ++it)
        m_knownBackups.insert(it.key(), it.value().id());
    return changed;
}

void ConfigBackupStore::insert(const ConfigBackup &b)
{
    ConfigBackup own = b;
    // A user backup becomes the device's current one and is also appended to the history.
    own.automatic = false;
    m_backups.insert(own.uuid, own);
    m_history.append(own);
    trimHistory(own.uuid);
}

void ConfigBackupStore::addToHistory(const ConfigBackup &b)
{
    ConfigBackup automatic = b;
    automatic.automatic = true;
    m_history.append(automatic);
    trimHistory(automatic.uuid);
}

void ConfigBackupStore::trimHistory(const QString &uuid)
{
    int ofDevice = 0;
    for (const ConfigBackup &h : qAsConst(m_history))
        ofDevice += h.uuid == uuid ? 1 : 0;
    // The oldest of this device go first; other devices' entries stay.
    for (int i = 0; i < m_history.size() && ofDevice > kHistoryPerDevice;) {
        if (m_history.at(i).uuid == uuid) {
            m_history.remove(i);
            --ofDevice;
        } else {
            ++i;
        }
    }
}

void ConfigBackupStore::remember()
{
    m_knownHistory.clear();
    for (const ConfigBackup &h : qAsConst(m_history))
        m_knownHistory.insert(h.id());
    m_knownBackups.clear();
    for (auto it = m_backups.constBegin(); it != m_backups.constEnd(); ++it)
        m_knownBackups.insert(it.key(), it.value().id());
}

void ConfigBackupStore::clear()
{
    // The remembered ids stay, so a later merge() does not restore entries that were already
    // known.
    m_backups.clear();
    m_history.clear();
}

QVector<ConfigBackup> ConfigBackupStore::all() const
{
    // The history first, then each current backup that matches no history entry by sameBackup().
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

bool ConfigBackupStore::find(const QString &id, ConfigBackup *out) const
{
    // Rebuilds all() and hashes each entry on every call; the first match wins.
    const QVector<ConfigBackup> entries = all();
    for (const ConfigBackup &b : entries) {
        if (b.id() == id) {
            *out = b;
            return true;
        }
    }
    return false;
}
