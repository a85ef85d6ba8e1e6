#pragma once

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QString>

// The display and behaviour preferences the session keeps in memory, and the names and preferred flags
// the user gave BLE devices. Read when the session is constructed, written by its storeSettings.
// Reachable from QML as ZelkIf.preferences.
class UserPreferences : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool useImperialUnits READ useImperialUnits WRITE setUseImperialUnits NOTIFY useImperialUnitsChanged)
    Q_PROPERTY(bool keepScreenOn READ keepScreenOn WRITE setKeepScreenOn NOTIFY keepScreenOnChanged)
    Q_PROPERTY(bool useWakeLock READ useWakeLock WRITE setUseWakeLock NOTIFY useWakeLockChanged)
    Q_PROPERTY(
        bool loadQmlUiOnConnect READ loadQmlUiOnConnect WRITE setLoadQmlUiOnConnect NOTIFY loadQmlUiOnConnectChanged)
    Q_PROPERTY(bool allowScreenRotation READ allowScreenRotation WRITE setAllowScreenRotation NOTIFY
                   allowScreenRotationChanged)
    Q_PROPERTY(bool speedGaugeUseNegativeValues READ speedGaugeUseNegativeValues WRITE setSpeedGaugeUseNegativeValues
                   NOTIFY speedGaugeUseNegativeValuesChanged)
    Q_PROPERTY(bool askQmlLoad READ askQmlLoad WRITE setAskQmlLoad NOTIFY askQmlLoadChanged)

public:
    explicit UserPreferences(QObject *parent = nullptr);

    // BLE names and preferred flags, then the seven flags.
    void readBle(QSettings &settings);
    void readFlags(QSettings &settings);
    // Removes and rewrites "bleNames" and "blePreferred".
    void writeBle(QSettings &settings) const;
    // The flags in storing order; darkMode is the theme service's flag and comes in from outside.
    void writeFlags(QSettings &settings, bool darkMode) const;

    Q_INVOKABLE void storeBleName(const QString &address, const QString &name) { m_bleNames.insert(address, name); }
    Q_INVOKABLE QString bleName(const QString &address) const { return m_bleNames.value(address); }
    Q_INVOKABLE void storeBlePreferred(const QString &address, bool preferred)
    {
        m_blePreferred.insert(address, preferred);
    }
    Q_INVOKABLE bool blePreferred(const QString &address) const { return m_blePreferred.value(address, false); }

    // Each setter announces a change only when the value changes.
    bool useImperialUnits() const { return m_useImperialUnits; }
    void setUseImperialUnits(bool on);
    bool keepScreenOn() const { return m_keepScreenOn; }
    void setKeepScreenOn(bool on);
    bool useWakeLock() const { return m_useWakeLock; }
    void setUseWakeLock(bool on);
    bool loadQmlUiOnConnect() const { return m_loadQmlUiOnConnect; }
    void setLoadQmlUiOnConnect(bool on);
    bool allowScreenRotation() const { return m_allowScreenRotation; }
    void setAllowScreenRotation(bool on);
    bool speedGaugeUseNegativeValues() const { return m_speedGaugeUseNegativeValues; }
    void setSpeedGaugeUseNegativeValues(bool on);
    bool askQmlLoad() const { return m_askQmlLoad; }
    void setAskQmlLoad(bool on);

signals:
    void useImperialUnitsChanged(bool useImperialUnits);
    void keepScreenOnChanged();
    void useWakeLockChanged();
    void loadQmlUiOnConnectChanged();
    void allowScreenRotationChanged();
    void speedGaugeUseNegativeValuesChanged();
    void askQmlLoadChanged();

private:
    // Sets a flag and emits its change signal when the value changed.
    void setFlag(bool &flag, bool on, void (UserPreferences::*changed)());

    bool m_useImperialUnits = false;
    bool m_keepScreenOn = true;
    bool m_useWakeLock = false;
    bool m_loadQmlUiOnConnect = true;
    bool m_allowScreenRotation = false;
    bool m_speedGaugeUseNegativeValues = true;
    bool m_askQmlLoad = true;
    QHash<QString, QString> m_bleNames;
    QHash<QString, bool> m_blePreferred;
};
