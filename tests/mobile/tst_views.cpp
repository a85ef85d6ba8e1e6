// Runs the Qt Quick Test documents of the smaller views (views/tst_*.qml: terminal, CAN list, battery,
// statistics, profiles, settings, logging, controls, pairing) against the real session, with the built-in
// demo device (an in-process simulator on 127.0.0.1) as "demoDevice", as the application gives them.
#include "quicktestsetup.h"

#include <QtQuickTest>

class ViewsSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QuickTestSetup::prepareApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) { QuickTestSetup::addDemoDevice(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(views, ViewsSetup)

#include "tst_views.moc"
