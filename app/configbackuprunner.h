#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include "app/configbackupstore.h"
#include "config/valuecheck.h"
#include "protocol/devicetarget.h"

#include "wire/datatypes.h"

class ConfigParams;
class ZelkInterface;

// Backs up and restores the configurations of the addressed motor controller, and optionally of every
// motor controller on its CAN bus, as one blocking operation on the GUI thread. Every request waits in
// a nested event loop, so replies and acknowledgements are processed while it runs. The CAN forwarding
// target in use before the operation is restored afterwards, also after a failure.
class ConfigBackupRunner
{
    Q_DECLARE_TR_FUNCTIONS(ConfigBackupRunner)

public:
    static constexpr int kFwVersionTimeoutMs = 4000;
    static constexpr int kBackupReadTimeoutMs = 1500;
    static constexpr int kRestoreReadTimeoutMs = 2000;
    static constexpr int kWriteAckTimeoutMs = 2000;
    // A restore writes each configuration at most this often until it is acknowledged.
    static constexpr int kWriteAttempts = 2;

    // A backup the user asks for replaces the device's backup; an automatic one (taken before a firmware
    // update) goes to the history only and shows no success dialog.
    enum class Kind { User, Automatic };
    // What a restore does with a stored value outside its parameter's limits (the stored texts can be
    // edited, or come from other firmware): refuse that device's restore, writing nothing to it, or write
    // the nearest allowed value. A value that is no number (NaN) is always refused.
    enum class OutOfRange { Refuse, Clamp };

    ConfigBackupRunner(ZelkInterface *zelk, ConfigBackupStore *store);

    bool backup(bool can, const QString &name, Kind kind = Kind::User);
    // Writes each device's backup back.
    bool restore(bool can);
    // Writes the given backups (from the history, ConfigBackupStore::all()) back to their devices
    // instead: each to the device with its UUID, the connected one or, with `can`, one on its bus. Other
    // devices are left alone; a backup whose device is not found fails the operation.
    bool restoreEntries(bool can, const QVector<ConfigBackup> &entries);
    // Reads the motor, application and first custom configuration of the addressed device into the
    // session's sets; false when the motor or application set does not answer.
    bool readCurrent();
    bool isRunning() const { return m_running; }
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
    enum class Op { Backup, Restore };

    bool run(Op op, bool can, const QString &name);
    bool runOnAddressed(Op op, const QString &name);
    // The backup to restore on the device with this UUID; false when there is none.
    bool backupFor(const QString &uuid, ConfigBackup *out) const;
    // Asks the addressed device for its firmware and loads matching definitions; its UUID text on
    // success.
    bool identify(QString *uuid, QString *firmware);
    bool backupOne(const QString &name);
    bool restoreOne();
    // Sends a read and waits for the set's updated().
    bool readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs);
    bool writeAcked(const std::function<void()> &send, bool custom);
    // Checks a stored value text against the definitions and the device's values held in `set`.
    bool checkStored(const ConfigParams &set, const QString &text, const QString &configName, QStringList *problems,
                     QList<ValueCheck::Clamp> *clamps) const;
    FW_RX_PARAMS readFwVersion(bool *gotReply);
    QString title(Op op) const;

    ZelkInterface *m_zelk;
    ConfigBackupStore *m_store;
    // The device the exchanges of the running operation go to.
    DeviceTarget m_target;
    bool m_running = false;
    Kind m_kind = Kind::User;
    // Set while restoreEntries() runs: the backups to write, by device UUID.
    QHash<QString, ConfigBackup> m_chosen;
    QStringList m_backedUp;
    QStringList m_backedUpIds;
    QStringList m_restored;
    QStringList m_withoutBackup;
    bool m_writeFailed = false;
    OutOfRange m_outOfRange = OutOfRange::Refuse;
    QStringList m_clamped;
    QStringList m_valueProblems;
};
