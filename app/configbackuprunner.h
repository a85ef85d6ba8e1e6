#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "app/configbackupjob.h"
#include "app/configbackupstore.h"
#include "config/valuecheck.h"

#include "wire/datatypes.h"

class ConfigParams;
class ZelkInterface;

// Backs up and restores the configurations of the addressed motor controller, and optionally of every
// motor controller on its CAN bus. Each operation is a ConfigBackupJob the interface starts and binds to;
// the blocking calls (for device pages and the command-line tool's top level) wait on the same job. One
// operation runs at a time per session: a second one, or one while a firmware upload runs, ends Busy.
class ConfigBackupRunner
{
    Q_DECLARE_TR_FUNCTIONS(ConfigBackupRunner)

public:
    static constexpr int kFwVersionTimeoutMs = ConfigBackupJob::kFwVersionTimeoutMs;
    static constexpr int kBackupReadTimeoutMs = ConfigBackupJob::kBackupReadTimeoutMs;
    static constexpr int kRestoreReadTimeoutMs = ConfigBackupJob::kRestoreReadTimeoutMs;
    static constexpr int kWriteAckTimeoutMs = ConfigBackupJob::kWriteAckTimeoutMs;
    static constexpr int kWriteAttempts = ConfigBackupJob::kWriteAttempts;

    using Kind = ConfigBackupJob::Kind;
    using OutOfRange = ConfigBackupJob::OutOfRange;

    ConfigBackupRunner(ZelkInterface *zelk, ConfigBackupStore *store);
    ~ConfigBackupRunner();

    // Starts a backup or a restore and returns its job, which the runner owns until the next one starts.
    // A restore writes each device's backup back, or with `chosen` the given backups (from the history,
    // ConfigBackupStore::all()) to their devices instead: each to the device with its UUID, the connected
    // one or, with `can`, one on its bus. Other devices are left alone; a backup whose device is not found
    // fails the operation.
    ConfigBackupJob *startBackup(bool can, const QString &name, Kind kind = Kind::User);
    ConfigBackupJob *startRestore(bool can, const QVector<ConfigBackup> &chosen = {});

    // The same, waiting for the job's end.
    bool backup(bool can, const QString &name, Kind kind = Kind::User);
    bool restore(bool can);
    bool restoreEntries(bool can, const QVector<ConfigBackup> &entries);
    // Reads the motor, application and first custom configuration of the addressed device into the
    // session's sets; false when the motor or application set does not answer.
    bool readCurrent();
    bool isRunning() const;
    void setOutOfRange(OutOfRange mode) { m_outOfRange = mode; }

    // Outcome of the last operation, for callers that report it themselves (the command-line tool).
    QStringList backedUp() const { return m_backedUp; }
    // The ids of the backups the last backup stored (ConfigBackup::id()), in the order of backedUp().
    QStringList backedUpIds() const { return m_backedUpIds; }
    QStringList restored() const { return m_restored; }
    QStringList withoutBackup() const { return m_withoutBackup; }
    // True when a restore write went unacknowledged in the last operation.
    bool writeFailed() const { return m_writeFailed; }
    // Values the last restore wrote as the nearest allowed ones: "UUID: name: given is outside ...".
    QStringList clamped() const { return m_clamped; }
    // Whether the last restore refused a device for values outside the limits (or no numbers), and why:
    // "UUID: name: reason" per value.
    bool refusedValues() const { return !m_valueProblems.isEmpty(); }
    QStringList valueProblems() const { return m_valueProblems; }

private:
    ConfigBackupJob *start(ConfigBackupJob::Options options);
    void takeOutcome(const ConfigBackupJob *job);
    // Sends a read and waits for the set's updated().
    bool readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs);

    ZelkInterface *m_zelk;
    ConfigBackupStore *m_store;
    QPointer<ConfigBackupJob> m_job;
    QStringList m_backedUp;
    QStringList m_backedUpIds;
    QStringList m_restored;
    QStringList m_withoutBackup;
    bool m_writeFailed = false;
    OutOfRange m_outOfRange = OutOfRange::Refuse;
    QStringList m_clamped;
    QStringList m_valueProblems;
};
