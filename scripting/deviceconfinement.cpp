/*
 * Marks an engine as confined through a dynamic property, and answers confinement questions by
 * reading that property on an object's own engine.
 */
#include "scripting/deviceconfinement.h"

#include <QQmlEngine>

namespace {
constexpr const char *kConfinedProperty = "zelkConfinedEngine";
}

namespace DeviceConfinement {

void markConfined(QQmlEngine *engine)
{
    if (engine)
        engine->setProperty(kConfinedProperty, true);
}

bool isConfinedEngine(const QQmlEngine *engine) { return engine && engine->property(kConfinedProperty).toBool(); }

bool isConfined(const QObject *object) { return object && isConfinedEngine(qmlEngine(object)); }

} // namespace DeviceConfinement
