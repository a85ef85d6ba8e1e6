/*
 * Keeps three ConfigParams sets that it owns: the defaults from the definitions, the start values
 * derived from them with optional overrides, and the live values that writes change. Loading
 * definitions copies the defaults into both other sets, applying start values also resets the live
 * set, and restart copies the start set back into the live one. Blobs read and write the live set,
 * with optional clamping after each write.
 */
#include "simulator/simconfigstore.h"

#include <QXmlStreamReader>

#include "config/configparams.h"
#include "wire/vbytearray.h"

SimConfigStore::SimConfigStore() : m_values(new ConfigParams), m_defaults(new ConfigParams), m_start(new ConfigParams)
{ }

SimConfigStore::~SimConfigStore()
{
    delete m_values;
    delete m_defaults;
    delete m_start;
}

bool SimConfigStore::loadDefinitionsFile(const QString &path)
{
    // On a failed load the three sets are left as they were, while isLoaded() turns false.
    m_loaded = m_defaults->loadParamDefinitionsFile(path);
    if (m_loaded) {
        *m_start = *m_defaults;
        *m_values = *m_defaults;
    }
    return m_loaded;
}

bool SimConfigStore::loadDefinitions(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    m_loaded = m_defaults->loadParamDefinitions(reader);
    if (m_loaded) {
        *m_start = *m_defaults;
        *m_values = *m_defaults;
    }
    return m_loaded;
}

QStringList SimConfigStore::applyStartValues(const QJsonObject &values)
{
    // The live values are replaced by the start values at the end, so values written before this
    // call are lost.
    QStringList unknown;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QString &name = it.key();
        const QJsonValue v = it.value();
        if (!m_start->hasParam(name)) {
            unknown << name;
            continue;
        }
        if (m_start->isParamDouble(name)) {
            m_start->updateParamDouble(name, v.toDouble());
        } else if (m_start->isParamInt(name) || m_start->isParamBitfield(name)) {
            m_start->updateParamInt(name, v.toInt());
        } else if (m_start->isParamEnum(name)) {
            // An enum named with an unknown text yields index -1, which is stored as 0, so the
            // first entry is selected.
            const int index = v.isString() ? m_start->getParamEnumNames(name).indexOf(v.toString()) : v.toInt();
            m_start->updateParamEnum(name, qMax(0, index));
        } else if (m_start->isParamBool(name)) {
            m_start->updateParamBool(name, v.toBool());
        } else if (m_start->isParamQString(name)) {
            m_start->updateParamString(name, v.toString());
        }
    }
    *m_values = *m_start;
    return unknown;
}

QByteArray SimConfigStore::blob(bool defaults) const
{
    VByteArray vb;
    (defaults ? m_defaults : m_values)->serialize(vb);
    return std::move(vb);
}

bool SimConfigStore::write(VByteArray &blob)
{
    if (!m_values->deSerialize(blob)) {
        return false;
    }
    if (m_clamp) {
        clampAll();
    }
    return true;
}

void SimConfigStore::clampAll()
{
    // Only double and int parameters are clamped; the others stay as written. Example: with a
    // maximum of 100, a written 120 reads back as 100.
    for (const QString &name : m_values->getParamOrder()) {
        if (m_values->isParamDouble(name)) {
            const double v = m_values->getParamDouble(name);
            const double c = qBound(m_values->getParamMinDouble(name), v, m_values->getParamMaxDouble(name));
            if (c != v) {
                m_values->updateParamDouble(name, c);
            }
        } else if (m_values->isParamInt(name)) {
            const int v = m_values->getParamInt(name);
            const int c = qBound(m_values->getParamMinInt(name), v, m_values->getParamMaxInt(name));
            if (c != v) {
                m_values->updateParamInt(name, c);
            }
        }
    }
}

void SimConfigStore::restart() { *m_values = *m_start; }

double SimConfigStore::getDouble(const QString &name, double fallback) const
{
    // An int parameter is returned converted to double; other types and unknown names give the
    // fallback.
    if (!m_loaded || !m_values->hasParam(name)) {
        return fallback;
    }
    if (m_values->isParamDouble(name)) {
        return m_values->getParamDouble(name);
    }
    if (m_values->isParamInt(name)) {
        return m_values->getParamInt(name);
    }
    return fallback;
}

void SimConfigStore::setDouble(const QString &name, double value)
{
    // A name that is not a double parameter is ignored without notice.
    if (m_loaded && m_values->hasParam(name) && m_values->isParamDouble(name)) {
        m_values->updateParamDouble(name, value);
    }
}
