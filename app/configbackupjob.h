#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

#include "app/configbackupstore.h"
#include "config/valuecheck.h"
#include "protocol/devicetarget.h"
#include "wire/datatypes.h"
#include "wire/job.h"

class ConfigParams;
class PendingReply;
class ZelkInterface;

// One backup or restore of the configurations of the addressed motor controller and, optionally, of every
// motor controller on its CAN bus, driven by the devices' replies from the event loop. Each device is
// identified by its firmware reply, its motor, application and first custom configuration are read, and
// then stored (backup) or checked and written back until acknowledged (restore). The CAN forwarding target
// in use before the job is restored when it ends, whichever way.
//
// Results: Ok with the success text; Failed with the text of the dialog that reported the failure;
// Disconnected when the link goes away (nothing more is stored or written); Cancelled; Busy when another
// backup, restore or firmware upload of the session runs.
class ConfigBackupJob : public Job
{
    Q_OBJECT

public:
    static constexpr int kFwVersionTimeoutMs = 4000;
    static constexpr int kBackupReadTimeoutMs = 1500;
    static constexpr int kRestoreReadTimeoutMs = 2000;
    static constexpr int kWriteAckTimeoutMs = 2000;
    // A restore writes each configuration at most this often until it is acknowledged.
    static constexpr int kWriteAttempts = 2;

    enum class Op { Backup, Restore };
    // A backup the user asks for replaces the device's backup; an automatic one (taken before a firmware
    // update) goes to the history only and shows no success dialog.
    enum class Kind { User, Automatic };
    // What a restore does with a stored value outside its parameter's limits: refuse that device's
    // restore, writing nothing to it, or write the nearest allowed value. NaN is always refused.
    enum class OutOfRange { Refuse, Clamp };

    struct Options
    {
        Op op = Op::Backup;
        bool can = false;
        QString name;
        Kind kind = Kind::User;
        OutOfRange outOfRange = OutOfRange::Refuse;
        // For a restore: write these backups (by device UUID) instead of each device's stored one.
        QVector<ConfigBackup> chosen;
        // Ends the job Busy at once.
        bool refuse = false;
    };

    ConfigBackupJob(ZelkInterface *zelk, ConfigBackupStore *store, const Options &options, QObject *parent = nullptr);
    ~ConfigBackupJob() override;

    Op op() const { return m_opt.op; }
    QStringList backedUp() const { return m_backedUp; }
    QStringList backedUpIds() const { return m_backedUpIds; }
    QStringList restored() const { return m_restored; }
    QStringList withoutBackup() const { return m_withoutBackup; }
    bool writeFailed() const { return m_writeFailed; }
    QStringList clamped() const { return m_clamped; }
    QStringList valueProblems() const { return m_valueProblems; }

protected:
    void begin() override;
    void abort() override;

private:
    // Points the command set at a device: kConnected for the connected one, else a CAN id.
    static constexpr int kConnected = -1;
    void address(int canId);
    // Sends the requests `send` makes to the device address() chose.
    void sendAddressed(const std::function<void()> &send);
    void restoreTarget();

    void scanned(const QVector<int> &ids);
    void nextDevice();
    void identifyAddressed();
    void identified(bool got, const FW_RX_PARAMS &fw);
    // Reads the sets one after the other, then calls done.
    void readSets(int timeoutMs, const std::function<void()> &done);
    void readSet(ConfigParams *set, const std::function<void()> &send, int timeoutMs, bool *ok,
                 const std::function<void()> &then);
    void storeBackup();
    void restoreDevice();
    void writeRound();
    void writeAcked(const std::function<void()> &send, bool custom, bool *ok, const std::function<void()> &then);
    void writesDone();
    bool checkStored(const ConfigParams &set, const QString &text, const QString &configName, QStringList *problems,
                     QList<ValueCheck::Clamp> *clamps) const;
    void deviceFailed(const QString &title, const QString &text);
    void complete(bool ok);
    void linkChanged();
    void stopWaiting();
    QString title() const;
    void dialog(const QString &title, const QString &text, bool good);

    ZelkInterface *m_zelk;
    ConfigBackupStore *m_store;
    Options m_opt;
    QHash<QString, ConfigBackup> m_chosen;
    PendingReply *m_pending;
    QMetaObject::Connection m_linkWatch;
    bool m_targetChanged = false;

    // The device the user chose for the session's own requests, and the one this job's requests go to now.
    DeviceTarget m_userTarget;
    DeviceTarget m_target;
    int m_majorBefore = -1;
    int m_minorBefore = -1;
    QVector<int> m_queue;
    int m_devicesDone = 0;
    int m_devicesTotal = 1;

    // The device being worked on.
    QString m_uuid;
    QString m_firmware;
    bool m_mcOk = false;
    bool m_appOk = false;
    bool m_customOk = false;
    ConfigParams *m_custom = nullptr;
    bool m_writeCustom = false;
    int m_attempt = 0;
    bool m_mcAck = false;
    bool m_appAck = false;
    bool m_customAck = false;
    QString m_failText;

    QStringList m_backedUp;
    QStringList m_backedUpIds;
    QStringList m_restored;
    QStringList m_withoutBackup;
    bool m_writeFailed = false;
    QStringList m_clamped;
    QStringList m_valueProblems;
};
