#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class ZelkInterface;

// Before a main firmware is replaced, the device's motor and application configurations are saved as
// value files beside the realtime logs, so that a firmware that resets them does not lose the set-up.
class FwBackup
{
    Q_DECLARE_TR_FUNCTIONS(FwBackup)

public:
    // Setting of the realtime log folder; the backups go to its "fw_backups" sub-folder.
    static constexpr const char *kLogPathKey = "path_rt_log";
    static constexpr const char *kBackupFolder = "/fw_backups";
    static constexpr int kReadTimeoutMs = 4000;

    struct Result
    {
        bool ok = false;
        // The value files written (motor configuration first).
        QStringList files;
        QString error;
    };

    static QString directory();
    // Reads both configurations of the connected device and saves them. Fails when the firmware's
    // configurations cannot be read by this build or the device does not answer.
    static Result backup(ZelkInterface *zelk);
    // What to do if the new firmware reset the configuration, naming the files of `backup` ("" without).
    static QString restoreAdvice(const Result &backup);
};
