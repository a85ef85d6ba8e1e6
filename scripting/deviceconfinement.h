#pragma once

class QObject;
class QQmlEngine;

// The QML engine of a device's own page is marked as confined; types that both the application and
// such a page may create ask here whether the object they belong to runs in one.
namespace DeviceConfinement {

// The engine property holding the session face that "ZelkIf" gives a confined engine.
static constexpr const char *kSessionFaceProperty = "zelkSessionFace";

void markConfined(QQmlEngine *engine);
bool isConfinedEngine(const QQmlEngine *engine);
// True when `object` was created by (or handed to) a confined engine.
bool isConfined(const QObject *object);

} // namespace DeviceConfinement
