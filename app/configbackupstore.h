#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVector>

// One stored configuration backup of a device: its motor, application and first custom configuration
// as compressed value texts (the value XML, LZO1X-compressed, in Base64).
struct ConfigBackup
{
    Q_GADGET
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString uuid MEMBER uuid)
    Q_PROPERTY(QDateTime time MEMBER time)
    Q_PROPERTY(QString firmware MEMBER firmware)
    Q_PROPERTY(bool automatic MEMBER automatic)
    Q_PROPERTY(QString id READ id)

public:
    QString name;
    // Device UUID text: 24 upper-case hexadecimal characters.
    QString uuid;
    QString mcconf;
    QString appconf;
    // Empty when the device has no custom configuration or it could not be read.
    QString customconf;
    // When the backup was taken and the device's firmware ("6.06"); unknown for backups that only the
    // "configurationBackups" array holds (older versions wrote no history).
    QDateTime time;
    QString firmware;
    // Taken by the application on its own (before a firmware update), not asked for by the user: such a
    // backup lives in the history only and never replaces the device's backup.
    bool automatic = false;

    // Names the backup wherever it is stored: 16 hexadecimal characters derived from its content, so
    // every process that reads the store gives the same entry the same id.
    QString id() const;
};
Q_DECLARE_METATYPE(ConfigBackup)

// The backups the session keeps: the one per device that the user took last (settings array
// "configurationBackups", whose layout older versions also read) and a history of the last
// kHistoryPerDevice backups of each device with their time and firmware, the automatic ones included
// (settings array "configurationBackupHistory").
//
// Another process (the command-line tool) may store backups in the same settings file. The store
// remembers what it last read or wrote, so that merge() can tell what the other process added since
// (taken over) from what this store removed (left out).
class ConfigBackupStore
{
public:
    static constexpr int kHistoryPerDevice = 10;
    inline static const QString kArray = QStringLiteral("configurationBackups");
    inline static const QString kHistoryArray = QStringLiteral("configurationBackupHistory");

    void read(QSettings &settings);
    // Removes both arrays and writes them anew.
    void write(QSettings &settings);
    // Takes over what another process stored in `settings` since this store last read or wrote them:
    // its new history entries, and its new backup of a device (when both stored one, the newer wins). A
    // backup or entry this store removed is not brought back. True when anything was taken over.
    bool merge(QSettings &settings);

    // A backup the user asked for: keeps b as the device's backup (replacing an earlier one) and adds it
    // to the device's history.
    void insert(const ConfigBackup &b);
    // An automatic backup: adds b to the device's history only; the device's backup stays as it is.
    void addToHistory(const ConfigBackup &b);
    bool contains(const QString &uuid) const { return m_backups.contains(uuid); }
    ConfigBackup get(const QString &uuid) const { return m_backups.value(uuid); }
    // UUIDs that have a backup, in hash order.
    QStringList uuids() const { return m_backups.keys(); }
    void clear();
    // The history, oldest first.
    QVector<ConfigBackup> history() const { return m_history; }
    // Every backup known: the history, oldest first, and then the current backups the history lacks.
    // Its positions are the indices restore and the interface use; find() looks it up by id.
    QVector<ConfigBackup> all() const;
    // The backup of all() with this id; false when there is none.
    bool find(const QString &id, ConfigBackup *out) const;

private:
    void trimHistory(const QString &uuid);
    void remember();

    QHash<QString, ConfigBackup> m_backups;
    QVector<ConfigBackup> m_history;
    // What the settings held at the last read or write: history ids and each device's backup id.
    QSet<QString> m_knownHistory;
    QHash<QString, QString> m_knownBackups;
};
