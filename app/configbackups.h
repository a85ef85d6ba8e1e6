#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

class ConfigBackupRunner;
class ConfigBackupStore;
class ZelkInterface;

// The configuration backups of the session: the stored backups with their history, backing up and
// restoring the devices (ConfigBackupRunner) and comparing a backup or a value file with the device's
// values. Reachable from QML as ZelkIf.backups.
class ConfigBackups : public QObject
{
    Q_OBJECT
    // Every stored backup, history included, oldest first: maps {index, id, uuid, name, time, firmware,
    // automatic}; automatic ones were taken before a firmware update.
    Q_PROPERTY(QVariantList history READ history NOTIFY changed)

public:
    explicit ConfigBackups(ZelkInterface *session);
    ~ConfigBackups() override;

    ConfigBackupStore *store() const { return m_store.get(); }
    ConfigBackupRunner *runner() const { return m_runner.get(); }

    // Backs up the connected device and, with `can`, those on its CAN bus.
    Q_INVOKABLE bool backup(bool can, const QString &name = QString());
    // Writes each device's backup back; with `clamp` a value outside its parameter's limits is written as
    // the nearest allowed one instead of refusing that device's restore.
    Q_INVOKABLE bool restore(bool can, bool clamp = false);
    // Writes one backup of the history (by its id) back to its device: the connected one or, with `can`,
    // one on its CAN bus. The automatic backups before firmware updates live only there.
    Q_INVOKABLE bool restoreEntry(const QString &id, bool can, bool clamp = false);
    // Loads a backup into the local motor and application sets; nothing is written to a device.
    Q_INVOKABLE bool load(const QString &uuid);
    Q_INVOKABLE QStringList uuids() const;
    Q_INVOKABLE void clear();
    Q_INVOKABLE QString name(const QString &uuid) const;
    QVariantList history() const;
    // Parameters whose current local values differ from the device's backup: maps {name, longName,
    // device, other, unit}. Read the configurations from the device first.
    Q_INVOKABLE QVariantList diff(const QString &uuid) const;
    // The same against a value file.
    Q_INVOKABLE QVariantList diffFile(const QString &file) const;
    // The same for any backup of the history (by its id): {ok, error, diffs}; ok false with the reason
    // when there is no such backup or its texts no longer decode.
    Q_INVOKABLE QVariantMap diffEntry(const QString &id) const;
    // Reads the connected device's motor, application and first custom configuration into the local
    // sets, blocking; false (with a dialog) when the device does not answer.
    Q_INVOKABLE bool readCurrent();

signals:
    void changed();

private:
    ZelkInterface *m_session;
    std::unique_ptr<ConfigBackupStore> m_store;
    std::unique_ptr<ConfigBackupRunner> m_runner;
};
