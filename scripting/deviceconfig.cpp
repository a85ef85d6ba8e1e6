/*
 * Wraps one ConfigParams set for QML, holding it through a guarded pointer. The constructor
 * re-emits the set's change and update signals as this object's own. Every reader goes through a
 * macro that answers with a fixed fallback once the pointer is null. Every writer or request is
 * silently dropped in that case. The wrapper can therefore outlive its set: callers get defaults
 * instead of touching a destroyed object.
 */
#include "scripting/deviceconfig.h"

#include "config/configparams.h"

// Returns the guarded pointer, so this is null once the set has been destroyed, not the pointer
// handed to the constructor.
ConfigParams *DeviceConfig::params() const { return m_params; }

DeviceConfig::DeviceConfig(ConfigParams *params, QObject *parent) : QObject(parent), m_params(params)
{
    // With a null set no connection is made, and every forward below takes its fallback path from
    // the start.
    if (!params)
        return;
    // Signal-to-signal connections re-emit with the same arguments, so a handler on this object
    // sees the same src, name and value as a direct listener on the set. Qt removes each
    // connection when either object is destroyed.
    connect(params, &ConfigParams::paramChangedDouble, this, &DeviceConfig::paramChangedDouble);
    connect(params, &ConfigParams::paramChangedInt, this, &DeviceConfig::paramChangedInt);
    connect(params, &ConfigParams::paramChangedEnum, this, &DeviceConfig::paramChangedEnum);
    connect(params, &ConfigParams::paramChangedQString, this, &DeviceConfig::paramChangedQString);
    connect(params, &ConfigParams::paramChangedBool, this, &DeviceConfig::paramChangedBool);
    connect(params, &ConfigParams::updateRequested, this, &DeviceConfig::updateRequested);
    connect(params, &ConfigParams::updateRequestDefault, this, &DeviceConfig::updateRequestDefault);
    connect(params, &ConfigParams::updated, this, &DeviceConfig::updated);
}

// Each forward answers like an empty set once the set is gone (the session dropped it).
#define ZELK_FORWARD(ret, fallback, call) \
    {                                     \
        if (!m_params)                    \
            return ret(fallback);         \
        return m_params->call;            \
    }

// The macro supplies each method's body, so every definition here reads as a signature followed by
// ZELK_FORWARD(return type, fallback, call). An empty fallback makes ret() a default-constructed
// ConfigParam, QStringList or QString. The numeric readers fall back to 0 or 0.0, the bool readers
// to false, and getParamEditorScale alone to 1.0. The pointer check and the call happen together
// in each method, so there is no gap between them.
bool DeviceConfig::hasParam(const QString &name) const
    ZELK_FORWARD(bool, false, hasParam(name)) ConfigParam DeviceConfig::getParamCopy(const QString &name) const
    ZELK_FORWARD(ConfigParam, , getParamCopy(name)) QStringList DeviceConfig::getParamOrder() const
    ZELK_FORWARD(QStringList, , getParamOrder()) bool DeviceConfig::isParamDouble(const QString &name) const
    ZELK_FORWARD(bool, false, isParamDouble(name)) bool DeviceConfig::isParamInt(const QString &name) const
    ZELK_FORWARD(bool, false, isParamInt(name)) bool DeviceConfig::isParamEnum(const QString &name) const
    ZELK_FORWARD(bool, false, isParamEnum(name)) bool DeviceConfig::isParamQString(const QString &name) const
    ZELK_FORWARD(bool, false, isParamQString(name)) bool DeviceConfig::isParamBool(const QString &name) const
    ZELK_FORWARD(bool, false, isParamBool(name)) bool DeviceConfig::isParamBitfield(const QString &name) const
    ZELK_FORWARD(bool, false, isParamBitfield(name)) double DeviceConfig::getParamDouble(const QString &name) const
    ZELK_FORWARD(double, 0.0, getParamDouble(name)) int DeviceConfig::getParamInt(const QString &name) const
    ZELK_FORWARD(int, 0, getParamInt(name)) int DeviceConfig::getParamEnum(const QString &name) const
    ZELK_FORWARD(int, 0, getParamEnum(name)) QString DeviceConfig::getParamQString(const QString &name) const
    ZELK_FORWARD(QString, , getParamQString(name)) bool DeviceConfig::getParamBool(const QString &name) const
    ZELK_FORWARD(bool, false, getParamBool(name)) double DeviceConfig::getParamMaxDouble(const QString &name) const
    ZELK_FORWARD(double, 0.0, getParamMaxDouble(name)) double DeviceConfig::getParamMinDouble(const QString &name) const
    ZELK_FORWARD(double, 0.0,
                 getParamMinDouble(name)) double DeviceConfig::getParamStepDouble(const QString &name) const
    ZELK_FORWARD(double, 0.0,
                 getParamStepDouble(name)) int DeviceConfig::getParamDecimalsDouble(const QString &name) const
    ZELK_FORWARD(int, 0, getParamDecimalsDouble(name)) int DeviceConfig::getParamMaxInt(const QString &name) const
    ZELK_FORWARD(int, 0, getParamMaxInt(name)) int DeviceConfig::getParamMinInt(const QString &name) const
    ZELK_FORWARD(int, 0, getParamMinInt(name)) int DeviceConfig::getParamStepInt(const QString &name) const
    ZELK_FORWARD(int, 0, getParamStepInt(name)) int DeviceConfig::getParamMaxLen(const QString &name) const
    ZELK_FORWARD(int, 0, getParamMaxLen(name)) QStringList DeviceConfig::getParamEnumNames(const QString &name) const
    ZELK_FORWARD(QStringList, , getParamEnumNames(name)) QString DeviceConfig::getLongName(const QString &name) const
    ZELK_FORWARD(QString, , getLongName(name)) QString DeviceConfig::getDescription(const QString &name) const
    ZELK_FORWARD(QString, , getDescription(name)) QString DeviceConfig::getParamSuffix(const QString &name) const
    ZELK_FORWARD(QString, , getParamSuffix(name)) double DeviceConfig::getParamEditorScale(const QString &name) const
    ZELK_FORWARD(double, 1.0,
                 getParamEditorScale(name)) bool DeviceConfig::getParamEditAsPercentage(const QString &name) const
    ZELK_FORWARD(bool, false,
                 getParamEditAsPercentage(name)) bool DeviceConfig::getParamShowDisplay(const QString &name) const
    ZELK_FORWARD(bool, false,
                 getParamShowDisplay(name)) bool DeviceConfig::getParamTransmittable(const QString &name) const
    ZELK_FORWARD(bool, false, getParamTransmittable(name)) QString DeviceConfig::getUpdateOnly() const
    ZELK_FORWARD(QString, , getUpdateOnly()) bool DeviceConfig::getUpdatesEnabled() const
    ZELK_FORWARD(bool, false, getUpdatesEnabled()) QStringList DeviceConfig::getParamGroups() const
    ZELK_FORWARD(QStringList, ,
                 getParamGroups()) QStringList DeviceConfig::getParamSubgroups(const QString &group) const
    ZELK_FORWARD(QStringList, , getParamSubgroups(group))
        QStringList DeviceConfig::getParamsFromSubgroup(const QString &group, const QString &subgroup) const
    ZELK_FORWARD(QStringList, , getParamsFromSubgroup(group, subgroup))

#undef ZELK_FORWARD

        void DeviceConfig::setUpdateOnly(const QString &name)
{
    // With no set this is a no-op, and nothing tells the caller that the name was not applied.
    if (m_params)
        m_params->setUpdateOnly(name);
}

void DeviceConfig::setUpdatesEnabled(bool updatesEnabled)
{
    if (m_params)
        m_params->setUpdatesEnabled(updatesEnabled);
}

// Returns null when the set is gone; QML receives that as null, so a binding through it must allow
// for it.
ConfigParamObject *DeviceConfig::paramObject(const QString &name) const
{
    return m_params ? m_params->paramObject(name) : nullptr;
}

// src goes to the set unchanged; the paramChanged signals carry a src of the same type, which lets
// a listener tell which object made a change.
void DeviceConfig::updateParamDouble(const QString &name, double param, QObject *src)
{
    if (m_params)
        m_params->updateParamDouble(name, param, src);
}

void DeviceConfig::updateParamInt(const QString &name, int param, QObject *src)
{
    if (m_params)
        m_params->updateParamInt(name, param, src);
}

void DeviceConfig::updateParamEnum(const QString &name, int param, QObject *src)
{
    if (m_params)
        m_params->updateParamEnum(name, param, src);
}

void DeviceConfig::updateParamString(const QString &name, const QString &param, QObject *src)
{
    if (m_params)
        m_params->updateParamString(name, param, src);
}

void DeviceConfig::updateParamBool(const QString &name, bool param, QObject *src)
{
    if (m_params)
        m_params->updateParamBool(name, param, src);
}

// Like the writers, this does nothing once the set is gone; since the forwarding connections died
// with the set, no updateRequested or updated signal can follow either.
void DeviceConfig::requestUpdate()
{
    if (m_params)
        m_params->requestUpdate();
}

void DeviceConfig::requestUpdateDefault()
{
    if (m_params)
        m_params->requestUpdateDefault();
}
