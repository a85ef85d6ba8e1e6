// Runs the Qt Quick Test documents of the realtime pages, the gauges and the plot page (realtime/tst_*.qml)
// against the real session, with the built-in demo device (an in-process simulator on 127.0.0.1) as
// "demoDevice", as the application gives them to main.qml.
#include "quicktestsetup.h"

#include <QtQuickTest>

class RealtimeSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QuickTestSetup::prepareApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) { QuickTestSetup::addDemoDevice(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(realtime, RealtimeSetup)

#include "tst_realtime.moc"
