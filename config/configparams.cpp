/*
 * Holds a named set of configuration parameters in a hash plus an insertion-order list, and
 * answers typed queries and updates on them. Getters look a name up through paramForGetter, which
 * filters by the accepted types and yields a neutral value with a warning on refusal. Update slots
 * pass updateAllowed and paramForUpdate, change the stored value only when it differs, then emit
 * the typed change signal and notify the parameter's object. Per-parameter objects are made lazily
 * by paramObject, cached in m_objects, and told of structural changes through syncParamObjects.
 * Groups and subgroups form a separate, case-insensitively matched index of names, and
 * getDifferingParams compares two sets value by value.
 */
#include "config/configparams.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/configlogging.h"
#include "config/configparamobject.h"

#include <QQmlEngine>

using PT = ConfigParam::ParamType;

namespace {
// Single-precision view of a value for comparison; saturates instead of overflowing the cast.
float toFloat(double v)
{
    // Values beyond float range become a signed infinity, so 1e300 maps to +inf instead of
    // reaching an out-of-range float conversion; NaN passes both tests and is cast as it is.
    if (v > double(std::numeric_limits<float>::max())) {
        return std::numeric_limits<float>::infinity();
    }
    if (v < -double(std::numeric_limits<float>::max())) {
        return -std::numeric_limits<float>::infinity();
    }
    return float(v);
}

// Relative tolerance for doubles in getDifferingParams; it is scaled by the larger magnitude but
// never below 1, so near zero it acts as an absolute 0.0001.
constexpr float kDiffTolerance = 0.0001f;
// Values sent as Scaled16 lose resolution on the way, so a coarser tolerance applies to them.
constexpr float kDiffToleranceScaled16 = 0.01f;
}

// The status starts as the translated "OK" so xmlStatus has text before any definitions or value
// file have been read.
ConfigParams::ConfigParams(QObject *parent) : QObject(parent), m_xmlStatus(tr("OK"))
{
    // paramObject() hands these to script engines.
    static const int registered = qRegisterMetaType<ConfigParamObject *>();
    // The static local makes the metatype registration run once per process, however many sets are
    // constructed.
    Q_UNUSED(registered)
}

// Copies the value-bearing state but leaves m_objects alone: this set keeps its own objects, and
// syncParamObjects() then tells every one of them that its definition may have changed. The
// self-check skips that refresh for a self-assignment.
ConfigParams &ConfigParams::operator=(const ConfigParams &other)
{
    if (this != &other) {
        m_params = other.m_params;
        m_paramOrder = other.m_paramOrder;
        m_updateOnly = other.m_updateOnly;
        m_updatesEnabled = other.m_updatesEnabled;
        m_serializeOrder = other.m_serializeOrder;
        m_xmlStatus = other.m_xmlStatus;
        m_defaults = other.m_defaults;
        m_missingTags = other.m_missingTags;
        syncParamObjects();
    }
    return *this;
}

void ConfigParams::addParam(const QString &name, const ConfigParam &param)
{
    // A duplicate name is refused with a warning, leaving the stored record and its position
    // untouched.
    if (m_params.contains(name)) {
        qCWarning(lcConfig) << name << "already present.";
        return;
    }
    m_params.insert(name, param);
    // New names go to the end of m_paramOrder, which getParamOrder and getDifferingParams walk.
    m_paramOrder.append(name);
    // Only the object of this name, if one was made, is refreshed.
    syncParamObjects(name);
}

void ConfigParams::deleteParam(const QString &name)
{
    // Removing an absent name does nothing in each container. The name's entries in
    // m_serializeOrder and in subgroup lists are not touched here.
    m_params.remove(name);
    m_paramOrder.removeOne(name);
    m_defaults.remove(name);
    m_missingTags.remove(name);
    syncParamObjects(name);
}

void ConfigParams::clearParams()
{
    // Groups and m_serializeOrder are kept; clearAll additionally drops the serialize order. Every
    // object made so far is refreshed afterwards.
    m_params.clear();
    m_paramOrder.clear();
    m_defaults.clear();
    m_missingTags.clear();
    syncParamObjects();
}

void ConfigParams::clearAll()
{
    clearParams();
    m_serializeOrder.clear();
}

bool ConfigParams::hasParam(const QString &name) const { return m_params.contains(name); }

ConfigParam ConfigParams::getParamCopy(const QString &name) const
{
    // Returns by value, so the caller's edits never reach the set; an absent name gives a
    // default-constructed ConfigParam.
    const auto it = m_params.constFind(name);
    if (it == m_params.constEnd()) {
        qCWarning(lcConfig) << name << "not found";
        return ConfigParam();
    }
    return *it;
}

ConfigParam *ConfigParams::getParam(const QString &name)
{
    // The returned pointer points into m_params and stays usable only until the hash is next
    // changed by an insert or remove.
    const auto it = m_params.find(name);
    if (it == m_params.end()) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    return &it.value();
}

QStringList ConfigParams::getParamOrder() const { return m_paramOrder; }

const ConfigParam *ConfigParams::findParam(const QString &name) const
{
    // Same lookup as getParamCopy but silent, for callers that test presence themselves.
    const auto it = m_params.constFind(name);
    return it == m_params.constEnd() ? nullptr : &it.value();
}

ConfigParamObject *ConfigParams::paramObject(const QString &name)
{
    // A cached object is returned as is; otherwise one is made for a known name, stored and
    // announced through paramObjectMade, so each name gets one object.
    ConfigParamObject *obj = m_objects.value(name);
    if (obj)
        return obj;
    if (!m_params.contains(name)) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    obj = new ConfigParamObject(this, name);
    // The set owns it, never a script engine that happens to ask first.
    QQmlEngine::setObjectOwnership(obj, QQmlEngine::CppOwnership);
    m_objects.insert(name, obj);
    emit paramObjectMade(obj);
    return obj;
}

// An absent name yields an invalid QVariant.
QVariant ConfigParams::defaultValue(const QString &name) const { return m_defaults.value(name); }

void ConfigParams::syncParamObjects(const QString &name)
{
    // Does nothing while definitions are being read or before any object exists.
    if (m_readingDefinitions || m_objects.isEmpty())
        return;
    if (!name.isEmpty()) {
        if (ConfigParamObject *obj = m_objects.value(name))
            obj->definitionUpdated();
        return;
    }
    // An empty name refreshes all objects, iterating a copy of m_objects so that an object made
    // during the loop cannot disturb it.
    const auto objects = m_objects;
    for (ConfigParamObject *obj : objects)
        obj->definitionUpdated();
}

void ConfigParams::notifyValue(const QString &name, QObject *src)
{
    // Value changes reach only an object already made; none is created here.
    if (ConfigParamObject *obj = m_objects.value(name))
        obj->valueUpdated(src);
}

bool ConfigParams::isParamType(const QString &name, ConfigParam::ParamType type) const
{
    const auto it = m_params.constFind(name);
    // Silent type test: an absent name simply gives false.
    return it != m_params.constEnd() && it->type == int(type);
}

bool ConfigParams::isParamDouble(const QString &name) const { return isParamType(name, PT::Double); }
bool ConfigParams::isParamInt(const QString &name) const { return isParamType(name, PT::Int); }
bool ConfigParams::isParamEnum(const QString &name) const { return isParamType(name, PT::Enum); }
bool ConfigParams::isParamQString(const QString &name) const { return isParamType(name, PT::QString); }
bool ConfigParams::isParamBool(const QString &name) const { return isParamType(name, PT::Bool); }
bool ConfigParams::isParamBitfield(const QString &name) const { return isParamType(name, PT::Bitfield); }

const ConfigParam *ConfigParams::paramForGetter(const QString &name,
                                                std::initializer_list<ConfigParam::ParamType> types) const
{
    const auto it = m_params.constFind(name);
    if (it == m_params.constEnd()) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    // An empty types list accepts any type, which the metadata getters such as getLongName use
    // because those fields apply to every parameter; otherwise the stored type must equal one of
    // the listed ones.
    if (types.size() == 0) {
        return &it.value();
    }
    for (const auto t : types) {
        if (it->type == int(t)) {
            return &it.value();
        }
    }
    qCWarning(lcConfig) << name << "wrong type";
    return nullptr;
}

double ConfigParams::getParamDouble(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Double, PT::Int});
    if (!p) {
        return 0.0;
    }
    // Int parameters are accepted too and widened, so an Int holding 7 reads as 7.0.
    return p->type == int(PT::Double) ? p->valDouble : double(p->valInt);
}

int ConfigParams::getParamInt(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Int, PT::Bitfield, PT::Double});
    if (!p) {
        return 0;
    }
    // Int and Bitfield return valInt directly; only a Double goes through the narrowing below.
    if (p->type != int(PT::Double)) {
        return p->valInt;
    }
    // Truncate toward zero; values outside the int range (or NaN) would make the cast undefined.
    const double v = std::trunc(p->valDouble);
    if (std::isnan(v)) {
        return 0;
    }
    // Example: 2.9 truncates to 2 and -2.9 to -2; 3e9 clamps to 2147483647 and -3e9 to the int
    // minimum, written as -2147483647 - 1 so the literal stays within int.
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return int(v);
}

int ConfigParams::getParamEnum(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Enum});
    return p ? p->valInt : 0;
}

QString ConfigParams::getParamQString(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::QString});
    return p ? p->valString : QString();
}

bool ConfigParams::getParamBool(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Bool});
    // Any nonzero valInt reads as true.
    return p ? p->valInt != 0 : false;
}

double ConfigParams::getParamMaxDouble(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Double});
    return p ? p->maxDouble : 0.0;
}

double ConfigParams::getParamMinDouble(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Double});
    return p ? p->minDouble : 0.0;
}

double ConfigParams::getParamStepDouble(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Double});
    return p ? p->stepDouble : 0.0;
}

int ConfigParams::getParamDecimalsDouble(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Double});
    return p ? p->editorDecimalsDouble : 0;
}

int ConfigParams::getParamMaxInt(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Int});
    return p ? p->maxInt : 0;
}

int ConfigParams::getParamMinInt(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Int});
    return p ? p->minInt : 0;
}

int ConfigParams::getParamStepInt(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::Int});
    return p ? p->stepInt : 0;
}

int ConfigParams::getParamMaxLen(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {PT::QString});
    return p ? p->maxLen : 0;
}

QStringList ConfigParams::getParamEnumNames(const QString &name) const
{
    // Enum names are served for Bitfield parameters as well as Enum ones.
    const ConfigParam *p = paramForGetter(name, {PT::Enum, PT::Bitfield});
    return p ? p->enumNames : QStringList();
}

QString ConfigParams::getLongName(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->longName : QString();
}

QString ConfigParams::getDescription(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->description : QString();
}

QString ConfigParams::getParamSuffix(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->suffix : QString();
}

double ConfigParams::getParamEditorScale(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->editorScale : 0.0;
}

bool ConfigParams::getParamEditAsPercentage(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->editAsPercentage : false;
}

bool ConfigParams::getParamShowDisplay(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->showDisplay : false;
}

bool ConfigParams::getParamTransmittable(const QString &name) const
{
    const ConfigParam *p = paramForGetter(name, {});
    return p ? p->transmittable : false;
}

ConfigParam *ConfigParams::paramForUpdate(const QString &name, std::initializer_list<ConfigParam::ParamType> types)
{
    // A non-const find detaches the hash, so a copy made by assignment keeps its own values.
    const auto it = m_params.find(name);
    if (it == m_params.end()) {
        qCWarning(lcConfig) << name << "not found";
        return nullptr;
    }
    // Unlike paramForGetter, an empty types list accepts nothing, so every update caller names its
    // types.
    for (const auto t : types) {
        if (it->type == int(t)) {
            return &it.value();
        }
    }
    qCWarning(lcConfig) << name << "wrong type";
    return nullptr;
}

bool ConfigParams::updateAllowed(const QString &name) const
{
    // Example: with m_updateOnly set to "foo", an update of "foo" passes and one of "bar" is
    // dropped; an empty m_updateOnly lets every name through while updates are enabled.
    return m_updatesEnabled && (m_updateOnly.isEmpty() || m_updateOnly == name);
}

void ConfigParams::updateParamDouble(const QString &name, double param, QObject *src)
{
    if (!updateAllowed(name)) {
        return;
    }
    ConfigParam *p = paramForUpdate(name, {PT::Double});
    // An unchanged value, compared with ==, returns before any signal, so writing the same value
    // twice emits once. src is passed on to the signal and the object so a receiver can recognise
    // its own change.
    if (!p || p->valDouble == param) {
        return;
    }
    p->valDouble = param;
    emit paramChangedDouble(src, name, param);
    notifyValue(name, src);
}

void ConfigParams::updateParamInt(const QString &name, int param, QObject *src)
{
    if (!updateAllowed(name)) {
        return;
    }
    // Bitfield parameters share this slot and the paramChangedInt signal with Int.
    ConfigParam *p = paramForUpdate(name, {PT::Int, PT::Bitfield});
    if (!p || p->valInt == param) {
        return;
    }
    p->valInt = param;
    emit paramChangedInt(src, name, param);
    notifyValue(name, src);
}

void ConfigParams::updateParamEnum(const QString &name, int param, QObject *src)
{
    if (!updateAllowed(name)) {
        return;
    }
    ConfigParam *p = paramForUpdate(name, {PT::Enum});
    if (!p || p->valInt == param) {
        return;
    }
    p->valInt = param;
    emit paramChangedEnum(src, name, param);
    notifyValue(name, src);
}

void ConfigParams::updateParamString(const QString &name, const QString &param, QObject *src)
{
    if (!updateAllowed(name)) {
        return;
    }
    ConfigParam *p = paramForUpdate(name, {PT::QString});
    if (!p || p->valString == param) {
        return;
    }
    p->valString = param;
    emit paramChangedQString(src, name, param);
    notifyValue(name, src);
}

void ConfigParams::updateParamBool(const QString &name, bool param, QObject *src)
{
    if (!updateAllowed(name)) {
        return;
    }
    ConfigParam *p = paramForUpdate(name, {PT::Bool});
    // The bool is stored and compared as 1 or 0, so a stored 2 updated with true becomes 1 and
    // emits.
    const int v = param ? 1 : 0;
    if (!p || p->valInt == v) {
        return;
    }
    p->valInt = v;
    emit paramChangedBool(src, name, param);
    notifyValue(name, src);
}

void ConfigParams::updateParamFromOther(const QString &name, const ConfigParam &other, QObject *src)
{
    // Dispatches on the other record's type, not the stored one's; if the stored parameter has a
    // different type, paramForUpdate in the chosen slot warns and nothing changes. Other types are
    // ignored.
    switch (PT(other.type)) {
    case PT::Double:
        updateParamDouble(name, other.valDouble, src);
        break;
    case PT::Int:
    case PT::Bitfield:
        updateParamInt(name, other.valInt, src);
        break;
    case PT::QString:
        updateParamString(name, other.valString, src);
        break;
    case PT::Enum:
        updateParamEnum(name, other.valInt, src);
        break;
    case PT::Bool:
        updateParamBool(name, other.valInt != 0, src);
        break;
    default:
        break;
    }
}

void ConfigParams::setUpdateOnly(const QString &name) { m_updateOnly = name; }
QString ConfigParams::getUpdateOnly() const { return m_updateOnly; }
void ConfigParams::setUpdatesEnabled(bool updatesEnabled) { m_updatesEnabled = updatesEnabled; }
bool ConfigParams::getUpdatesEnabled() const { return m_updatesEnabled; }
int ConfigParams::getUpdateDoneCount() const { return m_updateDoneCount; }
int ConfigParams::getStoredConfigVersion() const { return m_storedConfigVersion; }
void ConfigParams::setStoreConfigVersion(bool storeConfigVersion) { m_storeConfigVersion = storeConfigVersion; }
QString ConfigParams::xmlStatus() const { return m_xmlStatus; }

void ConfigParams::requestUpdate() { emit updateRequested(); }
void ConfigParams::requestUpdateDefault() { emit updateRequestDefault(); }

void ConfigParams::updateDone()
{
    // Ends an update round: lifts the single-parameter restriction and bumps the counter before
    // emitting updated, so receivers already see the new count.
    m_updateOnly.clear();
    ++m_updateDoneCount;
    emit updated();
}

QStringList ConfigParams::getParamGroups() const
{
    QStringList names;
    names.reserve(m_groups.size());
    for (const Group &g : m_groups) {
        names.append(g.name);
    }
    return names;
}

QStringList ConfigParams::getParamSubgroups(const QString &group) const
{
    QStringList names;
    // Only the first group whose name matches, ignoring case, is read; an unknown group gives an
    // empty list without a warning.
    for (const Group &g : m_groups) {
        if (g.name.compare(group, Qt::CaseInsensitive) == 0) {
            for (const Subgroup &s : g.subgroups) {
                names.append(s.name);
            }
            break;
        }
    }
    return names;
}

QStringList ConfigParams::getParamsFromSubgroup(const QString &group, const QString &subgroup) const
{
    bool groupFound = false;
    // Every group matching the name, ignoring case, is searched and the first matching subgroup
    // wins; the warning tells an unknown group apart from a known group lacking the subgroup.
    for (const Group &g : m_groups) {
        if (g.name.compare(group, Qt::CaseInsensitive) != 0) {
            continue;
        }
        groupFound = true;
        for (const Subgroup &s : g.subgroups) {
            if (s.name.compare(subgroup, Qt::CaseInsensitive) == 0) {
                return s.params;
            }
        }
    }
    if (groupFound) {
        qCWarning(lcConfig) << "Param subgroup" << subgroup << "not found.";
    } else {
        qCWarning(lcConfig) << "Param group" << group << "not found.";
    }
    return QStringList();
}

// No duplicate check: adding a name twice gives two groups.
void ConfigParams::addGroup(const QString &group) { m_groups.append(Group{group, {}}); }

bool ConfigParams::addSubgroup(const QString &group, const QString &subgroup)
{
    // Appends to the first matching group only and reports false when no group matches.
    for (Group &g : m_groups) {
        if (g.name.compare(group, Qt::CaseInsensitive) == 0) {
            g.subgroups.append(Subgroup{subgroup, {}});
            return true;
        }
    }
    return false;
}

bool ConfigParams::addParamToSubgroup(const QString &group, const QString &subgroup, const QString &param)
{
    // Returns false when no matching group holds the subgroup; param is not checked against
    // m_params.
    for (Group &g : m_groups) {
        if (g.name.compare(group, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (Subgroup &s : g.subgroups) {
            if (s.name.compare(subgroup, Qt::CaseInsensitive) == 0) {
                s.params.append(param);
                return true;
            }
        }
    }
    return false;
}

QStringList ConfigParams::getDifferingParams(const ConfigParams &other) const
{
    QStringList res;
    // Walks this set's order, so names present only in other are never reported; names missing on
    // either side, or of differing type, are skipped.
    for (const QString &name : m_paramOrder) {
        const auto a = m_params.constFind(name);
        const auto b = other.m_params.constFind(name);
        if (a == m_params.constEnd() || b == other.m_params.constEnd() || a->type != b->type) {
            continue;
        }
        bool differ = false;
        switch (PT(a->type)) {
        case PT::QString:
            differ = a->valString != b->valString;
            break;
        case PT::Int:
        case PT::Enum:
        case PT::Bool:
        case PT::Bitfield:
            differ = a->valInt != b->valInt;
            break;
        case PT::Double: {
            // Doubles compare in single precision with a relative tolerance. Example: 1000.0 and
            // 1000.05 differ by about 0.05, below 0.0001 × 1000.05 ≈ 0.1, so they count as equal;
            // 0.0 and 0.001 differ by more than 0.0001 × 1 and are reported. Two values saturated
            // to the same infinity subtract to NaN, and the comparison is then false.
            const float va = toFloat(a->valDouble);
            const float vb = toFloat(b->valDouble);
            const float tol = a->vTx == int(ConfigParam::TxType::Scaled16) ? kDiffToleranceScaled16 : kDiffTolerance;
            differ = std::fabs(va - vb) > tol * std::max({std::fabs(va), std::fabs(vb), 1.0f});
            break;
        }
        default:
            break;
        }
        if (differ) {
            res.append(name);
        }
    }
    return res;
}
