/*
 * Keeps the display flags and the BLE names and preferred flags in memory and moves them to and
 * from QSettings. The read methods load them, the write methods store them, and each setter
 * changes its field and emits its change signal only when the value actually changes, most of them
 * through setFlag with a pointer to the signal.
 */
#include "app/userpreferences.h"

#include "wire/settingsarrays.h"

#include <QLocale>

namespace {
const QString kBleNames = QStringLiteral("bleNames");
const QString kBlePreferred = QStringLiteral("blePreferred");
} // namespace

UserPreferences::UserPreferences(QObject *parent) : QObject(parent) { }

void UserPreferences::readBle(QSettings &settings)
{
    // Keys are BLE addresses, so a later entry with the same address replaces the earlier one in
    // the hash.
    for (const int i : SettingsArrays::beginRead(settings, kBleNames)) {
        settings.setArrayIndex(i);
        m_bleNames.insert(settings.value(QStringLiteral("address")).toString(),
                          settings.value(QStringLiteral("name")).toString());
    }
    // Closes the array group; without it the next read would look up keys inside that array.
    settings.endArray();

    for (const int i : SettingsArrays::beginRead(settings, kBlePreferred)) {
        settings.setArrayIndex(i);
        m_blePreferred.insert(settings.value(QStringLiteral("address")).toString(),
                              settings.value(QStringLiteral("preferred"), false).toBool());
    }
    settings.endArray();
}

void UserPreferences::readFlags(QSettings &settings)
{
    // The imperial default follows the system locale: a US measurement system turns it on when the
    // key is absent.
    const bool usLocale = QLocale::system().measurementSystem() == QLocale::ImperialUSSystem;
    m_useImperialUnits = settings.value(QStringLiteral("useImperialUnits"), usLocale).toBool();
    // These defaults match the member initialisers, so a missing key leaves the value a fresh
    // object has.
    m_keepScreenOn = settings.value(QStringLiteral("keepScreenOn"), true).toBool();
    m_useWakeLock = settings.value(QStringLiteral("useWakeLock"), false).toBool();
    m_loadQmlUiOnConnect = settings.value(QStringLiteral("loadQmlUiOnConnect"), true).toBool();
    m_allowScreenRotation = settings.value(QStringLiteral("allowScreenRotation"), false).toBool();
    m_speedGaugeUseNegativeValues = settings.value(QStringLiteral("speedGaugeUseNegativeValues"), true).toBool();
    m_askQmlLoad = settings.value(QStringLiteral("askQmlLoad"), true).toBool();
}

void UserPreferences::writeBle(QSettings &settings) const
{
    // Removing first drops old entries, so a shorter hash leaves no indexes beyond the new size in
    // the file.
    settings.remove(kBleNames);
    settings.beginWriteArray(kBleNames);
    int i = 0;
    // Indexes follow the hash's iteration order, so entry order in the file can differ between
    // writes; only the address and value pairs matter.
    for (auto it = m_bleNames.constBegin(); it != m_bleNames.constEnd(); ++it, ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("address"), it.key());
        settings.setValue(QStringLiteral("name"), it.value());
    }
    settings.endArray();

    settings.remove(kBlePreferred);
    settings.beginWriteArray(kBlePreferred);
    i = 0;
    for (auto it = m_blePreferred.constBegin(); it != m_blePreferred.constEnd(); ++it, ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("address"), it.key());
        settings.setValue(QStringLiteral("preferred"), it.value());
    }
    settings.endArray();
}

void UserPreferences::writeFlags(QSettings &settings, bool darkMode) const
{
    settings.setValue(QStringLiteral("useImperialUnits"), m_useImperialUnits);
    settings.setValue(QStringLiteral("keepScreenOn"), m_keepScreenOn);
    settings.setValue(QStringLiteral("useWakeLock"), m_useWakeLock);
    settings.setValue(QStringLiteral("loadQmlUiOnConnect"), m_loadQmlUiOnConnect);
    // darkMode is stored here but never read back by readFlags.
    settings.setValue(QStringLiteral("darkMode"), darkMode);
    settings.setValue(QStringLiteral("allowScreenRotation"), m_allowScreenRotation);
    settings.setValue(QStringLiteral("speedGaugeUseNegativeValues"), m_speedGaugeUseNegativeValues);
    settings.setValue(QStringLiteral("askQmlLoad"), m_askQmlLoad);
}

void UserPreferences::setUseImperialUnits(bool on)
{
    // Kept apart from setFlag because its signal carries the new value, which setFlag's signal
    // pointer type cannot pass.
    if (on == m_useImperialUnits)
        return;
    m_useImperialUnits = on;
    emit useImperialUnitsChanged(on);
}

void UserPreferences::setFlag(bool &flag, bool on, void (UserPreferences::*changed)())
{
    if (flag == on)
        return;
    // The field is set before the signal fires, so a slot that reads the getter sees the new
    // value.
    flag = on;
    emit(this->*changed)();
}

void UserPreferences::setKeepScreenOn(bool on) { setFlag(m_keepScreenOn, on, &UserPreferences::keepScreenOnChanged); }

void UserPreferences::setUseWakeLock(bool on) { setFlag(m_useWakeLock, on, &UserPreferences::useWakeLockChanged); }

void UserPreferences::setLoadQmlUiOnConnect(bool on)
{
    setFlag(m_loadQmlUiOnConnect, on, &UserPreferences::loadQmlUiOnConnectChanged);
}

void UserPreferences::setAllowScreenRotation(bool on)
{
    setFlag(m_allowScreenRotation, on, &UserPreferences::allowScreenRotationChanged);
}

void UserPreferences::setSpeedGaugeUseNegativeValues(bool on)
{
    setFlag(m_speedGaugeUseNegativeValues, on, &UserPreferences::speedGaugeUseNegativeValuesChanged);
}

void UserPreferences::setAskQmlLoad(bool on) { setFlag(m_askQmlLoad, on, &UserPreferences::askQmlLoadChanged); }
