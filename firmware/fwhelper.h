#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "firmware/fwbackup.h"
#include "wire/datatypes.h"

class ZelkInterface;

// Service object of the firmware page: which built-in or archived images and boot loaders fit the
// connected device, and the reading, checking and upload of one chosen file. Catalogue answers map a
// display key to a resource or file path; missing directories give empty maps.
class FwHelper : public QObject
{
    Q_OBJECT
    /// Back up the device's configurations before replacing its main firmware (on by default).
    Q_PROPERTY(
        bool backupBeforeUpload READ backupBeforeUpload WRITE setBackupBeforeUpload NOTIFY backupBeforeUploadChanged)
    /// What the last upload backed up before the update ("" when it took no backup), for the page.
    Q_PROPERTY(QString backupText READ backupText NOTIFY updateNotesChanged)
    /// What to do now the device is back (or did not come back) after the last update; "" until then.
    Q_PROPERTY(QString adviceText READ adviceText NOTIFY updateNotesChanged)
    /// True from the end of an update until the device is back or the wait is over.
    Q_PROPERTY(bool waitingForDevice READ waitingForDevice NOTIFY updateNotesChanged)

public:
    static constexpr const char *kFirmwaresRoot = "://res/firmwares";
    static constexpr const char *kFirmwaresBmsRoot = "://res/firmwares_bms";
    static constexpr const char *kBootloadersRoot = "://res/bootloaders";
    static constexpr const char *kBootloadersBmsRoot = "://res/bootloaders_bms";
    static constexpr const char *kBootloadersStm32g431Root = "://res/bootloaders_custom_module/stm32g431";
    // Lets the user interface return from its handler before the blocking upload starts.
    static constexpr int kDeferredUploadDelayMs = 10;

    explicit FwHelper(QObject *parent = nullptr);

    /// Hardware entries (display key -> directory) for the device; an empty hw matches every entry.
    Q_INVOKABLE QVariantMap getHardwares(FW_RX_PARAMS params, QString hw);
    Q_INVOKABLE QVariantMap getHardwares(FW_RX_PARAMS params);
    /// Images offered in a hardware directory returned by getHardwares (file name -> path).
    Q_INVOKABLE QVariantMap getFirmwares(QString hw);
    /// Boot loaders for the device (display key -> file).
    Q_INVOKABLE QVariantMap getBootloaders(FW_RX_PARAMS params, QString hw);
    /// Firmware versions in the downloaded archive (name -> path); empty without an archive.
    Q_INVOKABLE QVariantMap getArchiveDirs();
    /// Images for the device in one archive version ("HW <entry>: <file>" -> path).
    Q_INVOKABLE QVariantMap getArchiveFirmwares(QString fwPath, FW_RX_PARAMS params);

    /// Reads, checks and uploads one file; blocks until the upload has returned.
    Q_INVOKABLE bool uploadFirmwareV2(QString filename, ZelkInterface *zelk, bool isBootloader, bool checkName,
                                      bool fwdCan, bool autoDisconnect);
    Q_INVOKABLE bool uploadFirmware(QString filename, ZelkInterface *zelk, bool isBootloader, bool checkName,
                                    bool fwdCan);
    /// Starts the upload (after a boot loader when BLfilename is set) from the event loop; reports through
    /// fwUploadRes. Always true.
    Q_INVOKABLE bool uploadFirmwareSingleShotTimer(QString filename, ZelkInterface *zelk, bool isBootloader,
                                                   bool isIncluded, bool fwdCan, QString BLfilename);

    bool backupBeforeUpload() const { return m_backupBeforeUpload; }
    QString backupText() const { return m_backupText; }
    QString adviceText() const { return m_adviceText; }
    bool waitingForDevice() const { return m_waitingForDevice; }
    void setBackupBeforeUpload(bool backup);
    // How long the restore advice after an update waits for the device to come back.
    void setDeviceReturnTimeoutMs(int timeoutMs) { m_deviceReturnTimeoutMs = timeoutMs; }

    // Whether a "_o_" list of hardware names (a directory name, or a file name without ".bin") serves hw.
    static bool matchesHw(const QString &entryName, const QString &hw);
    // The list joined with " & ".
    static QString displayKey(const QString &entryName);

signals:
    void fwUploadRes(bool res, bool isBootloader);
    void backupBeforeUploadChanged();
    void updateNotesChanged();

private:
    void adviseWhenBack(ZelkInterface *zelk, const FwBackup::Result &backup);

    void setNotes(const QString &backup, const QString &advice, bool waiting);

    bool m_backupBeforeUpload = true;
    QString m_backupText;
    QString m_adviceText;
    bool m_waitingForDevice = false;
    int m_deviceReturnTimeoutMs = FwBackup::kDeviceReturnTimeoutMs;
};
