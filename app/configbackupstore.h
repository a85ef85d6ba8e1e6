#pragma once

#include <QDateTime>
#include <QHash>
#include <QMetaType>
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
};
Q_DECLARE_METATYPE(ConfigBackup)

// The backups the session keeps: the newest one per device (settings array "configurationBackups",
// whose layout older versions also read) and a history of the last kHistoryPerDevice backups of each
// device with their time and firmware (settings array "configurationBackupHistory").
class ConfigBackupStore
{
public:
    static constexpr int kHistoryPerDevice = 10;
    inline static const QString kArray = QStringLiteral("configurationBackups");
    inline static const QString kHistoryArray = QStringLiteral("configurationBackupHistory");

    void read(QSettings &settings);
    // Removes both arrays and writes them anew.
    void write(QSettings &settings) const;

    // Keeps b as the device's backup (replacing an earlier one) and adds it to the device's history.
    void insert(const ConfigBackup &b);
    bool contains(const QString &uuid) const { return m_backups.contains(uuid); }
    ConfigBackup get(const QString &uuid) const { return m_backups.value(uuid); }
    // UUIDs that have a backup, in hash order.
    QStringList uuids() const { return m_backups.keys(); }
    void clear();
    // Every backup known: the history, oldest first, and then the current backups the history lacks.
    QVector<ConfigBackup> all() const;

private:
    QHash<QString, ConfigBackup> m_backups;
    QVector<ConfigBackup> m_history;
};
