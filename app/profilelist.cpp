/*
 * Keeps an ordered list of motor limit profiles, stores it as a settings array and maps each
 * profile onto motor configuration parameters. The two speed limits are multiplied by speedFactor
 * into l_min_erpm and l_max_erpm when applied or compared, so isInUse and applyToMcconf read the
 * same pole, gear and wheel parameters. Each edit that changes the list emits changed(), while an
 * out-of-range index leaves the list untouched.
 */
#include "app/profilelist.h"

#include "config/configparams.h"
#include "wire/settingsarrays.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace {

bool nearlyEqual(double a, double b)
{
    // The allowed difference is kInUseTolerance times the larger magnitude, with a floor of 1, so
    // it is relative for large values such as ERPM in the thousands and absolute for duty values
    // below 1.
    return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1.0}) * ProfileList::kInUseTolerance;
}

} // namespace

ProfileList::ProfileList(QObject *parent) : QObject(parent) { }

void ProfileList::read(QSettings &settings)
{
    m_profiles.clear();
    for (const int i : SettingsArrays::beginRead(settings, kArray)) {
        settings.setArrayIndex(i);
        MCCONF_TEMP p;
        // Missing keys fall back to neutral values (scales 1, all others 0), not to
        // defaultProfile's values.
        p.current_min_scale = settings.value(QStringLiteral("current_min_scale"), 1.0).toDouble();
        p.current_max_scale = settings.value(QStringLiteral("current_max_scale"), 1.0).toDouble();
        p.erpm_or_speed_min = settings.value(QStringLiteral("erpm_or_speed_min"), 0.0).toDouble();
        p.erpm_or_speed_max = settings.value(QStringLiteral("erpm_or_speed_max"), 0.0).toDouble();
        p.duty_min = settings.value(QStringLiteral("duty_min"), 0.0).toDouble();
        p.duty_max = settings.value(QStringLiteral("duty_max"), 0.0).toDouble();
        p.watt_min = settings.value(QStringLiteral("watt_min"), 0.0).toDouble();
        p.watt_max = settings.value(QStringLiteral("watt_max"), 0.0).toDouble();
        p.name = settings.value(QStringLiteral("name"), QString()).toString();
        m_profiles.append(p);
    }
    settings.endArray();
}

void ProfileList::write(QSettings &settings) const
{
    // Removing the array first drops entries past the new size, unlike PairingList::write.
    settings.remove(kArray);
    settings.beginWriteArray(kArray);
    for (int i = 0; i < m_profiles.size(); ++i) {
        const MCCONF_TEMP &p = m_profiles.at(i);
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("current_min_scale"), p.current_min_scale);
        settings.setValue(QStringLiteral("current_max_scale"), p.current_max_scale);
        settings.setValue(QStringLiteral("erpm_or_speed_min"), p.erpm_or_speed_min);
        settings.setValue(QStringLiteral("erpm_or_speed_max"), p.erpm_or_speed_max);
        settings.setValue(QStringLiteral("duty_min"), p.duty_min);
        settings.setValue(QStringLiteral("duty_max"), p.duty_max);
        settings.setValue(QStringLiteral("watt_min"), p.watt_min);
        settings.setValue(QStringLiteral("watt_max"), p.watt_max);
        settings.setValue(QStringLiteral("name"), p.name);
    }
    settings.endArray();
}

QVariantList ProfileList::list() const
{
    QVariantList res;
    for (const MCCONF_TEMP &p : m_profiles)
        res.append(QVariant::fromValue(p));
    return res;
}

void ProfileList::add(const MCCONF_TEMP &profile)
{
    m_profiles.append(profile);
    emit changed();
}

void ProfileList::clear()
{
    m_profiles.clear();
    emit changed();
}

void ProfileList::remove(int index)
{
    if (!validIndex(index))
        return;
    m_profiles.remove(index);
    emit changed();
}

void ProfileList::moveUp(int index)
{
    if (!validIndex(index) || index < 1)
        return;
    std::swap(m_profiles[index], m_profiles[index - 1]);
    emit changed();
}

void ProfileList::moveDown(int index)
{
    // The last entry has no successor, so moveDown on it does nothing.
    if (!validIndex(index) || index + 1 >= m_profiles.size())
        return;
    std::swap(m_profiles[index], m_profiles[index + 1]);
    emit changed();
}

void ProfileList::update(int index, const MCCONF_TEMP &profile)
{
    if (!validIndex(index))
        return;
    m_profiles[index] = profile;
    emit changed();
}

// An out-of-range index yields defaultProfile rather than failing, so isInUse with a bad index
// compares the configuration against the defaults.
MCCONF_TEMP ProfileList::get(int index) const { return validIndex(index) ? m_profiles.at(index) : defaultProfile(); }

bool ProfileList::isInUse(int index, const ConfigParams *mcconf) const
{
    const MCCONF_TEMP p = get(index);
    const double f = speedFactor(mcconf);
    const auto param = [mcconf](const char *name) { return mcconf->getParamDouble(QLatin1String(name)); };
    // All eight limits must match within tolerance; the speed limits are compared only after
    // multiplying the profile's values by speedFactor.
    return nearlyEqual(param("l_current_max_scale"), p.current_max_scale)
           && nearlyEqual(param("l_current_min_scale"), p.current_min_scale)
           && nearlyEqual(param("l_max_duty"), p.duty_max) && nearlyEqual(param("l_min_duty"), p.duty_min)
           && nearlyEqual(param("l_watt_max"), p.watt_max) && nearlyEqual(param("l_watt_min"), p.watt_min)
           && nearlyEqual(f * p.erpm_or_speed_max, param("l_max_erpm"))
           && nearlyEqual(f * p.erpm_or_speed_min, param("l_min_erpm"));
}

MCCONF_TEMP ProfileList::defaultProfile()
{
    MCCONF_TEMP p;
    p.current_min_scale = 1.0;
    p.current_max_scale = 1.0;
    // These speed limits are in the units that speedFactor converts, not ERPM.
    p.erpm_or_speed_min = -5.0;
    p.erpm_or_speed_max = 5.0;
    p.duty_min = 0.05;
    p.duty_max = 0.95;
    p.watt_min = -500.0;
    p.watt_max = 500.0;
    p.name = QStringLiteral("Unnamed Profile");
    return p;
}

MCCONF_TEMP ProfileList::fromVariant(const QVariant &v)
{
    // Both checks must hold, so a variant of any other type, such as a map coming from QML, takes
    // the field-by-field path below.
    if (v.canConvert<MCCONF_TEMP>() && v.userType() == qMetaTypeId<MCCONF_TEMP>())
        return v.value<MCCONF_TEMP>();
    // A JavaScript object from QML: read the fields it has, the rest keep the default profile's.
    MCCONF_TEMP p = defaultProfile();
    const QVariantMap m = v.toMap();
    const auto field = [&m](const char *name, double &out) {
        const auto it = m.constFind(QLatin1String(name));
        if (it != m.constEnd())
            out = it.value().toDouble();
    };
    field("current_min_scale", p.current_min_scale);
    field("current_max_scale", p.current_max_scale);
    field("erpm_or_speed_min", p.erpm_or_speed_min);
    field("erpm_or_speed_max", p.erpm_or_speed_max);
    field("duty_min", p.duty_min);
    field("duty_max", p.duty_max);
    field("watt_min", p.watt_min);
    field("watt_max", p.watt_max);
    if (m.contains(QStringLiteral("name")))
        p.name = m.value(QStringLiteral("name")).toString();
    return p;
}

double ProfileList::speedFactor(const ConfigParams *mcconf)
{
    const double poles = mcconf->getParamInt(QStringLiteral("si_motor_poles"));
    const double ratio = mcconf->getParamDouble(QStringLiteral("si_gear_ratio"));
    const double diameter = mcconf->getParamDouble(QStringLiteral("si_wheel_diameter"));
    // Multiplies by pole pairs (poles/2), 60 and the gear ratio, and divides by the wheel
    // circumference: 14 poles, ratio 1 and diameter 0.25 give 420/0.785, about 535, so a limit of
    // 10 becomes about 5348.
    return poles * 0.5 * 60.0 * ratio / (diameter * M_PI);
}

void ProfileList::applyToMcconf(const MCCONF_TEMP &p, ConfigParams *mcconf)
{
    const double f = speedFactor(mcconf);
    mcconf->updateParamDouble(QStringLiteral("l_current_min_scale"), p.current_min_scale);
    mcconf->updateParamDouble(QStringLiteral("l_current_max_scale"), p.current_max_scale);
    mcconf->updateParamDouble(QStringLiteral("l_watt_min"), p.watt_min);
    mcconf->updateParamDouble(QStringLiteral("l_watt_max"), p.watt_max);
    // Only the two speed limits pass through speedFactor; every other limit is copied as it is.
    mcconf->updateParamDouble(QStringLiteral("l_min_erpm"), f * p.erpm_or_speed_min);
    mcconf->updateParamDouble(QStringLiteral("l_max_erpm"), f * p.erpm_or_speed_max);
    mcconf->updateParamDouble(QStringLiteral("l_min_duty"), p.duty_min);
    mcconf->updateParamDouble(QStringLiteral("l_max_duty"), p.duty_max);
}
