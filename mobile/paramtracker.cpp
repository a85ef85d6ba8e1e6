/*
 * Keeps, for each ConfigParams set, a record of the values last known to be on the device and
 * lists the parameters whose held value differs from it. The record is taken at construction,
 * replaced or partly updated when the set reports an update, and advanced by beginWrite and
 * writeAcknowledged around a write. recompute() rebuilds the changed list in parameter order and
 * gives each parameter object its mark and device value. Edits made here go through the same
 * update calls as other edits, with the tracker as their source.
 */
#include "mobile/paramtracker.h"

#include "config/configparam.h"
#include "config/configparamobject.h"
#include "config/configparams.h"

#include <QQmlEngine>

namespace {

using Type = ConfigParam::ParamType;

// The tests run in a fixed order; a name matching none of them gives None, which setHeld ignores.
Type typeOf(const ConfigParams *params, const QString &name)
{
    if (params->isParamDouble(name))
        return Type::Double;
    if (params->isParamInt(name))
        return Type::Int;
    if (params->isParamEnum(name))
        return Type::Enum;
    if (params->isParamBool(name))
        return Type::Bool;
    if (params->isParamQString(name))
        return Type::QString;
    if (params->isParamBitfield(name))
        return Type::Bitfield;
    return Type::None;
}

// Names without a parameter give an invalid QVariant, which valuesOf leaves out of the record.
QVariant valueOf(const ConfigParams *params, const QString &name)
{
    const ConfigParam *p = params->findParam(name);
    return p ? ConfigParamObject::valueOf(*p) : QVariant();
}

QHash<QString, QVariant> valuesOf(const ConfigParams *params)
{
    QHash<QString, QVariant> values;
    for (const QString &name : params->getParamOrder()) {
        const QVariant v = valueOf(params, name);
        if (v.isValid())
            values.insert(name, v);
    }
    return values;
}

} // namespace

// Parented to the set, so it lives and is destroyed with it. The update-done count is stored so
// that onUpdated can treat a change of it as a reply from the device.
ParamTracker::ParamTracker(ConfigParams *params) : QObject(params), m_params(params)
{
    m_seenUpdateDone = params->getUpdateDoneCount();
    m_device = valuesOf(params);
    // Every typed change signal ends in onParamChanged with its source and name.
    connect(params, &ConfigParams::paramChangedDouble, this,
            [this](QObject *src, const QString &n) { onParamChanged(src, n); });
    connect(params, &ConfigParams::paramChangedInt, this,
            [this](QObject *src, const QString &n) { onParamChanged(src, n); });
    connect(params, &ConfigParams::paramChangedEnum, this,
            [this](QObject *src, const QString &n) { onParamChanged(src, n); });
    connect(params, &ConfigParams::paramChangedQString, this,
            [this](QObject *src, const QString &n) { onParamChanged(src, n); });
    connect(params, &ConfigParams::paramChangedBool, this,
            [this](QObject *src, const QString &n) { onParamChanged(src, n); });
    connect(params, &ConfigParams::updateRequested, this, [this]() { onUpdateRequested(false); });
    connect(params, &ConfigParams::updateRequestDefault, this, [this]() { onUpdateRequested(true); });
    connect(params, &ConfigParams::updated, this, &ParamTracker::onUpdated);
    // New definitions: other names, and other defaults.
    connect(params, &ConfigParams::definitionsChanged, this, [this]() {
        recompute();
        emit defaultsChanged();
    });
    // Parameter objects made later get their state as they appear; those already made get it
    // below.
    connect(params, &ConfigParams::paramObjectMade, this, &ParamTracker::pushState);
    const auto objects = params->paramObjects();
    for (ConfigParamObject *obj : objects)
        pushState(obj);
}

ParamTracker *ParamTracker::of(ConfigParams *params)
{
    if (!params)
        return nullptr;
    // One tracker per set, found as a direct child, so repeated calls from C++ or QML share it.
    auto *tracker = params->findChild<ParamTracker *>(QString(), Qt::FindDirectChildrenOnly);
    if (!tracker)
        tracker = new ParamTracker(params);
    // Owned by the set, never by a QML engine that happens to ask first.
    QQmlEngine::setObjectOwnership(tracker, QQmlEngine::CppOwnership);
    return tracker;
}

QVariant ParamTracker::heldValue(const QString &name) const { return valueOf(m_params, name); }

bool ParamTracker::isChanged(const QString &name) const { return m_changed.contains(name); }

bool ParamTracker::hasDefaults() const { return m_params->hasDefaults(); }

QVariant ParamTracker::defaultValue(const QString &name) const { return m_params->defaultValue(name); }

bool ParamTracker::differsFromDefault(const QString &name) const
{
    // False when the parameter has no default or no held value.
    const QVariant def = m_params->defaultValue(name);
    if (!def.isValid())
        return false;
    const QVariant held = valueOf(m_params, name);
    return held.isValid() && !ConfigParamObject::sameValue(held, def);
}

QString ParamTracker::displayValue(const QString &name, const QVariant &value) const
{
    ConfigParamObject *obj = m_params->hasParam(name) ? m_params->paramObject(name) : nullptr;
    // A name the set does not know is shown as "?".
    return obj ? obj->textOf(value) : QStringLiteral("?");
}

void ParamTracker::revert(const QString &name)
{
    // Names missing from the device record are left as they are.
    const auto it = m_device.constFind(name);
    if (it == m_device.constEnd())
        return;
    setHeld(name, *it);
}

void ParamTracker::setHeld(const QString &name, const QVariant &value)
{
    // A pending read-back of another parameter would block the change, as it would block an edit.
    if (m_params->getUpdateOnly() != name)
        m_params->setUpdateOnly(QString());
    // Int and Bitfield are both written as an int; the tracker is passed as the source of each
    // change.
    switch (typeOf(m_params, name)) {
    case Type::Double:
        m_params->updateParamDouble(name, value.toDouble(), this);
        break;
    case Type::Int:
    case Type::Bitfield:
        m_params->updateParamInt(name, value.toInt(), this);
        break;
    case Type::Enum:
        m_params->updateParamEnum(name, value.toInt(), this);
        break;
    case Type::Bool:
        m_params->updateParamBool(name, value.toBool(), this);
        break;
    case Type::QString:
        m_params->updateParamString(name, value.toString(), this);
        break;
    case Type::None:
        break;
    }
}

void ParamTracker::revertAll()
{
    // The list is copied because each revert can run recompute(), which replaces m_changed while
    // the loop runs.
    const QStringList names = m_changed;
    for (const QString &name : names)
        revert(name);
}

// Takes the held values as the device's, which clears every mark.
void ParamTracker::acceptAll() { snapshot(); }

void ParamTracker::beginWrite()
{
    // Captures what is about to be sent; a second call while pending replaces the capture without
    // signalling again.
    m_written = valuesOf(m_params);
    if (!m_writePending) {
        m_writePending = true;
        emit writePendingChanged();
    }
}

void ParamTracker::writeAcknowledged()
{
    if (!m_writePending)
        return;
    // What was sent, not what is held now: an edit made while the write was on its way stays marked.
    for (auto it = m_written.constBegin(); it != m_written.constEnd(); ++it)
        m_device.insert(it.key(), it.value());
    m_written.clear();
    m_writePending = false;
    emit writePendingChanged();
    // Sent names now match the device record, so their marks drop unless they were edited since.
    recompute();
}

void ParamTracker::writeFailed()
{
    if (!m_writePending)
        return;
    // A read-back after the write (a checked write) may have put the device's values in place of the
    // edits; what was sent and differs from the device comes back, still marked.
    const auto written = m_written;
    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const auto dev = m_device.constFind(it.key());
        // Restores only when the device value differs from what was sent and the held value equals
        // the device value, that is, when a read-back overwrote the edit; a value edited again
        // since is left alone.
        if (dev != m_device.constEnd() && !ConfigParamObject::sameValue(*dev, it.value())
            && ConfigParamObject::sameValue(valueOf(m_params, it.key()), *dev))
            setHeld(it.key(), it.value());
    }
    m_written.clear();
    m_writePending = false;
    emit writePendingChanged();
}

void ParamTracker::snapshot()
{
    m_device = valuesOf(m_params);
    recompute();
}

void ParamTracker::onParamChanged(QObject *src, const QString &name)
{
    // A change with no source while a read-back is open counts as decoded from the reply; changes
    // with a source, such as setHeld's, do not.
    if (!src && !m_readBackName.isEmpty())
        m_decodedDuringReadBack.insert(name);
    const auto it = m_device.constFind(name);
    const bool changed = it != m_device.constEnd() && !ConfigParamObject::sameValue(valueOf(m_params, name), *it);
    // recompute() runs only when this name's mark would flip.
    if (changed != m_changed.contains(name))
        recompute();
}

void ParamTracker::onUpdateRequested(bool isDefault)
{
    // The name the read-back is for (empty when none) and whether it asks for defaults.
    m_readBackName = m_params->getUpdateOnly();
    m_readBackIsDefault = isDefault;
    m_decodedDuringReadBack.clear();
}

void ParamTracker::onUpdated()
{
    const int count = m_params->getUpdateDoneCount();
    // A change of the update-done count is taken as a reply from the device; otherwise only the
    // marks are recomputed.
    const bool fromDevice = count != m_seenUpdateDone;
    m_seenUpdateDone = count;
    if (fromDevice) {
        if (m_expectDefaults) {
            // An expected defaults reply is taken without moving the record.
            m_expectDefaults = false;
        } else if (!m_readBackName.isEmpty()) {
            // An edit clears a pending read-back, and then the whole decoded configuration is taken in.
            // A default read-back brings the device's defaults, not what it holds: nothing moves.
            QSet<QString> fromReply;
            if (!m_readBackIsDefault) {
                fromReply = m_decodedDuringReadBack;
                fromReply.insert(m_readBackName);
            }
            // Only the read-back's own name and the names decoded during it move in the record.
            for (const QString &name : qAsConst(fromReply))
                m_device.insert(name, valueOf(m_params, name));
        } else {
            // A full read replaces the whole record.
            m_device = valuesOf(m_params);
        }
        m_readBackName.clear();
        m_decodedDuringReadBack.clear();
    }
    recompute();
}

void ParamTracker::recompute()
{
    QStringList changed;
    for (const QString &name : m_params->getParamOrder()) {
        const auto it = m_device.constFind(name);
        // Names missing from the device record are never marked. Example: device 10 and held 12
        // mark the name; held back at 10 unmarks it.
        if (it != m_device.constEnd() && !ConfigParamObject::sameValue(valueOf(m_params, name), *it))
            changed.append(name);
    }
    if (changed != m_changed) {
        m_changed = changed;
        emit changedNamesChanged();
    }
    // The device's values may have moved for names whose mark stays: every object hears of it.
    const auto objects = m_params->paramObjects();
    for (ConfigParamObject *obj : objects)
        pushState(obj);
}

void ParamTracker::pushState(ConfigParamObject *obj) const
{
    // A name missing from the record passes an invalid QVariant as its device value.
    obj->setDeviceState(m_changed.contains(obj->name()), m_device.value(obj->name()));
}

ParamTracker *ParamTrackers::of(QObject *params) const
{
    // qobject_cast gives null for any other object, and of() then returns null.
    return ParamTracker::of(qobject_cast<ConfigParams *>(params));
}
