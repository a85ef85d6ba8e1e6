// Runs the Qt Quick Test documents of the smaller views (views/tst_*.qml: terminal, CAN list, battery,
// statistics, profiles, settings, logging, controls, pairing) against the real session, with the built-in
// demo device (an in-process simulator on 127.0.0.1) as "demoDevice", as the application gives them.
#include "mobile/application.h"
#include "mobile/demodevice.h"
#include "mobile/qmltypes.h"
#include "mobile/qmlui.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QtQuickTest>

class ViewsSetup : public QObject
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

QUICK_TEST_MAIN_WITH_SETUP(views, ViewsSetup)

#include "tst_views.moc"
