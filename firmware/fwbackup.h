#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class ZelkInterface;

// Before a main firmware is replaced, the configurations of the devices being updated go to the history
// of the session's configuration backup store, so that a firmware that resets them does not lose the
// set-up. These backups are automatic: the backup the user stored for a device stays as it is, and the
// update's backup is restored from the history (ConfigBackupRunner::restoreEntries with the ids below).
// It is taken once the upload's own checks have passed (FwUpload's step before the erase), so an upload
// that is refused leaves the store alone. Once the device is back after the update, the user is told
// which backup to restore; never before, since until then the device cannot take it.
class FwBackup
{
    Q_DECLARE_TR_FUNCTIONS(FwBackup)

public:
    // Long enough for a reboot into the new firmware and a reconnection by hand.
    static constexpr int kDeviceReturnTimeoutMs = 60000;

    struct Result
    {
        bool ok = false;
        // The devices backed up (UUID texts), the connected one first; empty when the connected device
        // is not a motor controller and has nothing to back up.
        QStringList uuids;
        // Their history entries (ConfigBackup::id()), in the same order.
        QStringList ids;
        QString error;
    };

    // The name the backups carry in the store.
    static QString backupName();
    // Backs up the connected motor controller and, with allCan, every motor controller on its CAN bus,
    // into the history only. Fails when this version cannot read the firmware's configurations or a
    // device does not answer.
    static Result backup(ZelkInterface *zelk, bool allCan);
    // Waits until the device is back after an update (see FwReturnWatch); true when it came back within
    // timeoutMs.
    static bool waitForDevice(ZelkInterface *zelk, int timeoutMs = kDeviceReturnTimeoutMs);
    // What to restore if the new firmware reset the configuration ("" when nothing was backed up).
    static QString restoreAdvice(const Result &backup);
    // The device did not come back within timeoutMs: what the user should check and do.
    static QString notBackText(const Result &backup, int timeoutMs);
};
