#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <functional>

#include "wire/datatypes.h"

class Commands;
class ConfigParams;
class DeviceConfig;
class ZelkInterface;

// The session as device-supplied QML sees it ("ZelkIf" in a device page's engine): the connected device's
// commands, its configurations and its state, messages to the user, and firmware and package installs
// that the user confirms first. Nothing here reads or writes files on the phone, reaches the network,
// reveals a stored secret (hub passwords, pairing) or changes the application's settings.
class DeviceSession : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool connected READ isPortConnected NOTIFY portConnectedChanged)
    Q_PROPERTY(bool firmwareReceived READ fwRx NOTIFY firmwareReceivedChanged)
    Q_PROPERTY(bool limitedMode READ isLimitedMode NOTIFY limitedModeChanged)
    Q_PROPERTY(QString firmwareText READ getFirmwareNow NOTIFY firmwareTextChanged)
    Q_PROPERTY(QString hardwareText READ hardwareText NOTIFY hardwareTextChanged)
    Q_PROPERTY(QString uuid READ getConnectedUuid NOTIFY uuidChanged)
    Q_PROPERTY(int canTarget READ canTarget NOTIFY canTargetChanged)
    Q_PROPERTY(double uploadProgress READ getFwUploadProgress NOTIFY uploadProgressChanged)
    Q_PROPERTY(QString uploadStatus READ getFwUploadStatus NOTIFY uploadProgressChanged)

public:
    // Asks the user; true when the user agreed. Without one, installs are refused.
    using Confirm = std::function<bool(const QString &title, const QString &text)>;

    explicit DeviceSession(ZelkInterface *session, QObject *parent = nullptr);

    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }

    Q_INVOKABLE Commands *commands() const;
    Q_INVOKABLE DeviceConfig *mcConfig();
    Q_INVOKABLE DeviceConfig *appConfig();
    Q_INVOKABLE DeviceConfig *infoConfig();
    Q_INVOKABLE int customConfigNum() const;
    Q_INVOKABLE DeviceConfig *customConfig(int configNum);
    Q_INVOKABLE bool customConfigsLoaded() const;
    Q_INVOKABLE bool customConfigRxDone() const;
    Q_INVOKABLE bool qmlHwLoaded() const;
    Q_INVOKABLE bool qmlAppLoaded() const;

    Q_INVOKABLE bool fwRx() const;
    Q_INVOKABLE FW_RX_PARAMS getLastFwRxParams() const;
    Q_INVOKABLE bool getFwSupportsConfiguration() const;
    Q_INVOKABLE QString getFirmwareNow() const;
    Q_INVOKABLE QStringList getSupportedFirmwares() const;
    Q_INVOKABLE bool isLimitedMode() const;
    Q_INVOKABLE QString hardwareText() const;
    Q_INVOKABLE int canTarget() const;
    Q_INVOKABLE QString getConnectedUuid() const;
    Q_INVOKABLE bool isPortConnected() const;
    Q_INVOKABLE void disconnectPort();
    Q_INVOKABLE void reloadFirmware();

    Q_INVOKABLE void emitStatusMessage(const QString &msg, bool isGood);
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    Q_INVOKABLE void emitMessageDialog(const QString &title, const QString &msg, bool isGood);

    Q_INVOKABLE QVector<int> scanCan();
    Q_INVOKABLE QVector<int> getCanDevsLast() const;
    Q_INVOKABLE void ignoreCanChange(bool ignore);
    Q_INVOKABLE bool isIgnoringCanChanges() const;
    Q_INVOKABLE void canTmpOverride(bool fwdCan, int canId);
    Q_INVOKABLE void canTmpOverrideEnd();

    Q_INVOKABLE bool useImperialUnits() const;
    Q_INVOKABLE bool keepScreenOn() const;
    Q_INVOKABLE bool speedGaugeUseNegativeValues() const;

    // Installs: each asks the user first and runs only when the user agreed.
    Q_INVOKABLE bool uploadFirmwareImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo,
                                         bool autoDisconnect);
    Q_INVOKABLE bool fwUpdate(QByteArray newFirmware);
    Q_INVOKABLE bool installZelkPackage(QByteArray data);
    Q_INVOKABLE void fwUploadCancel();
    Q_INVOKABLE double getFwUploadProgress() const;
    Q_INVOKABLE QString getFwUploadStatus() const;
    Q_INVOKABLE bool isCurrentFwBootloader() const;

    // The session behind this face, for the services that need the real one (not for QML).
    ZelkInterface *session() const;

signals:
    void statusMessage(const QString &msg, bool isGood);
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);
    void fwRxChanged(bool rx, bool limited);
    void portConnectedChanged();
    void firmwareReceivedChanged();
    void limitedModeChanged();
    void firmwareTextChanged();
    void hardwareTextChanged();
    void uuidChanged();
    void canTargetChanged();
    void uploadProgressChanged();
    void fwUploadStatus(const QString &status, double progress, bool isOngoing);
    void configurationChanged();
    void customConfigLoadDone();
    void qmlLoadDone();
    void useImperialUnitsChanged(bool useImperialUnits);

private:
    DeviceConfig *faceOf(ConfigParams *params);
    bool confirmInstall(const QString &what);

    QPointer<ZelkInterface> m_session;
    QHash<ConfigParams *, DeviceConfig *> m_faces;
    Confirm m_confirm;
};
