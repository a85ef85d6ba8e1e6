// Runs the Qt Quick Test documents of the pages that change what a device holds (devicepages/tst_*.qml:
// the firmware page, the package store, the backups and the start page's backup tiles) against the real
// session and simulated buses ("testBus"), whose request log and areas tell what the device received.
#include "quicktestsetup.h"

#include <QtQuickTest>

class DevicePagesSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable() { QuickTestSetup::prepareApplication(); }
    void qmlEngineAvailable(QQmlEngine *engine) { QuickTestSetup::addDemoDevice(engine); }
};

QUICK_TEST_MAIN_WITH_SETUP(devicepages, DevicePagesSetup)

#include "tst_devicepages.moc"
