#pragma once

// What every Qt Quick Test runner of the interface gives its documents, as the application gives them to
// main.qml: the "ZelkIf" and "Utility" singletons, the registered types, and the built-in demo device (an
// in-process simulator on 127.0.0.1) as "demoDevice", and a bus of the test's own making as "testBus".
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"
#include "testbus.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>

namespace QuickTestSetup {

inline void prepareApplication()
{
    QStandardPaths::setTestModeEnabled(true);
    applyAppIdentity();
    installThemeColors(true);
    registerQmlTypes();
    registerMetaTypes();
    registerUiSingletons();
}

// One demo device per engine, gone with it.
inline void addDemoDevice(QQmlEngine *engine)
{
    engine->rootContext()->setContextProperty(QStringLiteral("demoDevice"), new DemoDevice(engine));
    // A bus of the test's own making, with the request log (tests/common/testbus.h).
    engine->rootContext()->setContextProperty(QStringLiteral("testBus"), new TestBus(engine));
}

} // namespace QuickTestSetup
