#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "wire/datatypes.h"

class ConfigBackupStore;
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

    ConfigBackupRunner(ZelkInterface *zelk, ConfigBackupStore *store);

    bool backup(bool can, const QString &name);
    bool restore(bool can);
    bool isRunning() const { return m_running; }

    // Outcome of the last operation, for callers that report it themselves (the command-line tool).
    QStringList backedUp() const { return m_backedUp; }
    QStringList restored() const { return m_restored; }
    QStringList withoutBackup() const { return m_withoutBackup; }
    // True when a restore write went unacknowledged in the last operation.
    bool writeFailed() const { return m_writeFailed; }

private:
    enum class Op { Backup, Restore };

    bool run(Op op, bool can, const QString &name);
    bool runOnAddressed(Op op, const QString &name);
    // Asks the addressed device for its firmware and loads matching definitions; its UUID text on
    // success.
    bool identify(QString *uuid, QString *firmware);
    bool backupOne(const QString &name);
    bool restoreOne();
    // Sends a read and waits for the set's updated().
    bool readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs);
    bool writeAcked(const std::function<void()> &send, bool custom);
    FW_RX_PARAMS readFwVersion(bool *gotReply);
    QString title(Op op) const;

    ZelkInterface *m_zelk;
    ConfigBackupStore *m_store;
    bool m_running = false;
    QStringList m_backedUp;
    QStringList m_restored;
    QStringList m_withoutBackup;
    bool m_writeFailed = false;
};
