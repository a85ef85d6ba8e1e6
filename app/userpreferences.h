#pragma once

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QString>

// The display and behaviour preferences the session keeps in memory, and the names and preferred flags
// the user gave BLE devices. Read when the session is constructed, written by its storeSettings.
class UserPreferences : public QObject
{
    Q_OBJECT

public:
    explicit UserPreferences(QObject *parent = nullptr);

    // BLE names and preferred flags, then the seven flags.
    void readBle(QSettings &settings);
    void readFlags(QSettings &settings);
    // Removes and rewrites "bleNames" and "blePreferred".
    void writeBle(QSettings &settings) const;
    // The flags in storing order; darkMode is the theme service's flag and comes in from outside.
    void writeFlags(QSettings &settings, bool darkMode) const;

    void storeBleName(const QString &address, const QString &name) { m_bleNames.insert(address, name); }
    QString bleName(const QString &address) const { return m_bleNames.value(address); }
    void storeBlePreferred(const QString &address, bool preferred) { m_blePreferred.insert(address, preferred); }
    bool blePreferred(const QString &address) const { return m_blePreferred.value(address, false); }

    bool useImperialUnits() const { return m_useImperialUnits; }
    // Emits useImperialUnitsChanged only on a change.
    void setUseImperialUnits(bool on);
    bool keepScreenOn = true;
    bool useWakeLock = false;
    bool loadQmlUiOnConnect = true;
    bool allowScreenRotation = false;
    bool speedGaugeUseNegativeValues = true;
    bool askQmlLoad = true;

signals:
    void useImperialUnitsChanged(bool useImperialUnits);

private:
    bool m_useImperialUnits = false;
    QHash<QString, QString> m_bleNames;
    QHash<QString, bool> m_blePreferred;
};
