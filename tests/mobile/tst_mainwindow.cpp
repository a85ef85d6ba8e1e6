// Runs the main window's Qt Quick Test documents (mainwindow/tst_*.qml) against the real session: the
// documents get the "ZelkIf" and "Utility" singletons and the built-in demo device (an in-process
// simulator on 127.0.0.1) as "demoDevice", exactly as the application gives them to main.qml.
#include "quicktestsetup.h"

#include <QtQuickTest>

class MainWindowSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QuickTestSetup::prepareApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) { QuickTestSetup::addDemoDevice(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(mainwindow, MainWindowSetup)

#include "tst_mainwindow.moc"
