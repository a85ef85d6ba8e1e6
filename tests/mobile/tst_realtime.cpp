// Runs the Qt Quick Test documents of the realtime pages, the gauges and the plot page (realtime/tst_*.qml)
// against the real session, with the built-in demo device (an in-process simulator on 127.0.0.1) as
// "demoDevice", as the application gives them to main.qml.
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

class RealtimeSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        QStandardPaths::setTestModeEnabled(true);
        applyAppIdentity();
        installThemeColors(true);
        registerQmlTypes();
        registerMetaTypes();
        registerUiSingletons();
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // One demo device per engine, gone with it.
        auto *demo = new DemoDevice(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("demoDevice"), demo);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(realtime, RealtimeSetup)

#include "tst_realtime.moc"
