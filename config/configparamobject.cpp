/*
 * Presents one named parameter of a ConfigParams set to the interface. Most getters look the
 * record up again by name, so after new definitions they show the new limits, or neutral values
 * once the name is gone. Edits go through the set's update slot for the type. The set calls back
 * into valueUpdated() and definitionUpdated(), which emit the signals and recompute isDefault.
 * Limits that the definitions leave out are taken from the parameter's encoding on the device, and
 * the device-side state arrives through setDeviceState().
 */
#include "config/configparamobject.h"

#include "config/configlogging.h"
#include "config/configparam.h"
#include "config/configparams.h"
#include "config/valuecheck.h"

#include <algorithm>
#include <cmath>

using PT = ConfigParam::ParamType;

namespace {

// These are the 32-bit signed int limits as doubles: the widest fallback range, and the clamp for
// integer writes.
constexpr double kIntMax = 2147483647.0;
constexpr double kIntMin = -2147483648.0;
// Decimals a real editor can show (it counts in units of 10^-decimals).
constexpr int kMaxDecimals = 9;

// What the device's encoding of a numeric parameter carries, for a limit the definitions leave out.
void encodingReach(const ConfigParam &p, double *lo, double *hi)
{
    *lo = kIntMin;
    *hi = kIntMax;
    if (PT(p.type) == PT::Int) {
        ValueCheck::encodingRange(p.vTx, lo, hi);
        return;
    }
    const bool scaled = p.vTx == int(ConfigParam::TxType::Scaled16) || p.vTx == int(ConfigParam::TxType::Scaled32);
    // A scaled encoding carries integer counts, so a real's reach is the encoding range divided by
    // the scale (a range of -32768..32767 with scale 100 would give -327.68..327.67). Other reals,
    // or a scale that is not positive, fall through to the editor reach, which with 2 decimals is
    // 2147483647/100, about ±21474836.
    if (scaled && p.vTxDoubleScale > 0 && ValueCheck::encodingRange(p.vTx, lo, hi)) {
        *lo /= p.vTxDoubleScale;
        *hi /= p.vTxDoubleScale;
        return;
    }
    // Unbounded on the way to the device: as far as a real editor with these decimals counts.
    const double reach = kIntMax / std::pow(10.0, std::clamp(p.editorDecimalsDouble, 0, kMaxDecimals));
    *lo = -reach;
    *hi = reach;
}

bool isNumeric(const ConfigParam &p) { return PT(p.type) == PT::Double || PT(p.type) == PT::Int; }

} // namespace

// Existence and type are kept so that definitionUpdated() can warn when the parameter vanishes or
// changes type. isDefault gets its first value here without a signal.
ConfigParamObject::ConfigParamObject(ConfigParams *set, const QString &name) : QObject(set), m_set(set), m_name(name)
{
    const ConfigParam *p = record();
    m_existed = p != nullptr;
    m_type = p ? p->type : 0;
    m_isDefault = hasDefault() && sameValue(value(), defaultValue());
}

// The record is not cached, so a reload of the definitions is seen by the next getter call.
const ConfigParam *ConfigParamObject::record() const { return m_set->findParam(m_name); }

bool ConfigParamObject::exists() const { return record() != nullptr; }

int ConfigParamObject::type() const
{
    const ConfigParam *p = record();
    return p ? p->type : 0;
}

QString ConfigParamObject::longName() const
{
    const ConfigParam *p = record();
    return p ? p->longName : m_name;
}

QString ConfigParamObject::description() const
{
    const ConfigParam *p = record();
    return p ? p->description : QString();
}

bool ConfigParamObject::transmittable() const
{
    const ConfigParam *p = record();
    return p && p->transmittable;
}

double ConfigParamObject::min() const
{
    const ConfigParam *p = record();
    if (!p || !isNumeric(*p))
        return 0.0;
    // A limit written in the definitions wins; only when missingTags flags it as left out does the
    // encoding's reach stand in.
    if (!(m_set->missingTags(m_name) & ConfigParams::MissingMin))
        return PT(p->type) == PT::Double ? p->minDouble : double(p->minInt);
    double lo = 0, hi = 0;
    encodingReach(*p, &lo, &hi);
    return lo;
}

double ConfigParamObject::max() const
{
    const ConfigParam *p = record();
    if (!p || !isNumeric(*p))
        return 0.0;
    if (!(m_set->missingTags(m_name) & ConfigParams::MissingMax))
        return PT(p->type) == PT::Double ? p->maxDouble : double(p->maxInt);
    double lo = 0, hi = 0;
    encodingReach(*p, &lo, &hi);
    return hi;
}

double ConfigParamObject::step() const
{
    const ConfigParam *p = record();
    if (!p)
        return 1.0;
    return PT(p->type) == PT::Double ? p->stepDouble : double(p->stepInt);
}

int ConfigParamObject::decimals() const
{
    const ConfigParam *p = record();
    return p && PT(p->type) == PT::Double ? p->editorDecimalsDouble : 0;
}

QString ConfigParamObject::suffix() const
{
    const ConfigParam *p = record();
    return p ? p->suffix : QString();
}

double ConfigParamObject::scale() const
{
    const ConfigParam *p = record();
    return p ? p->editorScale : 1.0;
}

bool ConfigParamObject::percent() const
{
    const ConfigParam *p = record();
    return p && p->editAsPercentage
           && !(m_set->missingTags(m_name) & (ConfigParams::MissingMin | ConfigParams::MissingMax));
}

QStringList ConfigParamObject::enumNames() const
{
    const ConfigParam *p = record();
    return p ? p->enumNames : QStringList();
}

int ConfigParamObject::maxLen() const
{
    const ConfigParam *p = record();
    return p ? p->maxLen : 0;
}

QVariant ConfigParamObject::value() const
{
    const ConfigParam *p = record();
    return p ? valueOf(*p) : QVariant();
}

bool ConfigParamObject::hasDefault() const { return defaultValue().isValid(); }

QVariant ConfigParamObject::defaultValue() const { return m_set->defaultValue(m_name); }

// Enum and bitfield values are plain ints, and Bool lives in valInt, where any non-zero value
// reads as true.
QVariant ConfigParamObject::valueOf(const ConfigParam &p)
{
    switch (PT(p.type)) {
    case PT::Double:
        return p.valDouble;
    case PT::Int:
    case PT::Enum:
    case PT::Bitfield:
        return p.valInt;
    case PT::Bool:
        return p.valInt != 0;
    case PT::QString:
        return p.valString;
    case PT::None:
        break;
    }
    return {};
}

bool ConfigParamObject::sameValue(const QVariant &a, const QVariant &b)
{
    // If either side is a double, both are compared as numbers with a relative tolerance of 1e-6
    // that never shrinks below 1e-6 absolute. 1000.0 and 1000.0009 match (0.0009 ≤ 0.0010000009),
    // while 0.0 and 2e-6 do not. Two NaNs count as equal.
    if (a.type() == QVariant::Double || b.type() == QVariant::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y);
        // Values travel as 32-bit floats; closer than that is the same value.
        return std::fabs(x - y) <= 1e-6 * std::max({std::fabs(x), std::fabs(y), 1.0});
    }
    return a == b;
}

QString ConfigParamObject::textOf(const QVariant &value) const
{
    const ConfigParam *p = record();
    // A question mark stands for an invalid value or a parameter that is gone.
    if (!value.isValid() || !p)
        return QStringLiteral("?");
    switch (PT(p->type)) {
    case PT::Double:
        // A real shows value × editorScale with the definitions' decimals, clamped to 0..12. For
        // example, 0.5 with scale 100, 2 decimals and suffix % reads 50.00%.
        return QString::number(value.toDouble() * p->editorScale, 'f', std::clamp(p->editorDecimalsDouble, 0, 12))
               + p->suffix;
    case PT::Int:
        // An integer is scaled, then rounded with halves going away from zero, so 7 with scale 0.5
        // reads 4.
        return QString::number(std::lround(value.toInt() * p->editorScale)) + p->suffix;
    case PT::Enum: {
        const int i = value.toInt();
        // An index outside the list of choices is shown as its number.
        return i >= 0 && i < p->enumNames.size() ? p->enumNames.at(i) : QString::number(i);
    }
    case PT::Bool:
        return value.toBool() ? tr("On") : tr("Off");
    case PT::Bitfield:
        // Only the low 8 bits are shown, padded to eight digits, so 5 reads 0b00000101.
        return QStringLiteral("0b") + QString::number(value.toInt() & 0xFF, 2).rightJustified(8, QLatin1Char('0'));
    case PT::QString:
        return QStringLiteral("\"%1\"").arg(value.toString());
    case PT::None:
        break;
    }
    return value.toString();
}

bool ConfigParamObject::write(const QVariant &value, QObject *source)
{
    const ConfigParam *p = record();
    if (!p) {
        qCWarning(lcConfig).noquote()
            << QStringLiteral("Parameter %1 is not in the definitions any more; the edit is dropped").arg(m_name);
        return false;
    }
    const PT type = PT(p->type);
    bool ok = true;
    const double number = value.toDouble(&ok);
    // Only Double, Int and Bitfield demand a finite number. Enum, Bool and text values are
    // converted as they come and are not refused here.
    if ((type == PT::Double || type == PT::Int || type == PT::Bitfield) && (!ok || !std::isfinite(number))) {
        qCWarning(lcConfig).noquote()
            << QStringLiteral("Parameter %1: %2 is not a number; the edit is dropped").arg(m_name, value.toString());
        return false;
    }
    // A pending read-back of another parameter would block the edit.
    if (m_set->getUpdateOnly() != m_name)
        m_set->setUpdateOnly(QString());
    switch (type) {
    case PT::Double:
        m_set->updateParamDouble(m_name, number, source);
        return true;
    case PT::Int:
    case PT::Bitfield:
        // The value is rounded and clamped before the cast, so 3e10 becomes 2147483647 and an
        // out-of-range double never reaches the int conversion.
        m_set->updateParamInt(m_name, int(std::clamp(std::round(number), kIntMin, kIntMax)), source);
        return true;
    case PT::Enum:
        m_set->updateParamEnum(m_name, value.toInt(), source);
        return true;
    case PT::Bool:
        m_set->updateParamBool(m_name, value.toBool(), source);
        return true;
    case PT::QString:
        m_set->updateParamString(m_name, value.toString(), source);
        return true;
    case PT::None:
        break;
    }
    // A parameter of type None has nothing to write, so the edit reports failure.
    return false;
}

void ConfigParamObject::valueUpdated(QObject *source)
{
    // The source is stored before the signal, so valueChanged handlers read the new source, and
    // isDefault then follows the new value.
    m_source = source;
    emit valueChanged();
    updateIsDefault();
}

void ConfigParamObject::definitionUpdated()
{
    const ConfigParam *p = record();
    // A warning is given only for a parameter that existed before; it is not repeated once the
    // parameter is already gone.
    if (m_existed && !p) {
        qCWarning(lcConfig).noquote()
            << QStringLiteral("Parameter %1 is gone with the new definitions; its editor takes no more input")
                   .arg(m_name);
    } else if (m_existed && p && p->type != m_type) {
        qCWarning(lcConfig).noquote() << QStringLiteral(
                                             "Parameter %1 changes from type %2 to %3 with the new definitions")
                                             .arg(m_name)
                                             .arg(m_type)
                                             .arg(p->type);
    }
    // The snapshot is refreshed, so the next reload compares against these definitions.
    m_existed = p != nullptr;
    m_type = p ? p->type : 0;
    // The last source belonged to the old definitions, so the value is attributed to no one
    // afterwards.
    m_source = nullptr;
    // Both signals fire because a new record can bring a new value as well as new limits and
    // hints.
    emit definitionChanged();
    emit valueChanged();
    updateIsDefault();
}

void ConfigParamObject::setDeviceState(bool changed, const QVariant &deviceValue)
{
    // A signal is emitted only when the flag or the device value actually differs, so a tracker
    // may repeat the same state freely.
    if (changed == m_changed && deviceValue == m_deviceValue)
        return;
    m_changed = changed;
    m_deviceValue = deviceValue;
    emit changedChanged();
}

void ConfigParamObject::updateIsDefault()
{
    // The flag is recomputed from the set's current default after each value or definition change,
    // with a signal only when it flips.
    const bool now = hasDefault() && sameValue(value(), defaultValue());
    if (now == m_isDefault)
        return;
    m_isDefault = now;
    emit isDefaultChanged();
}
