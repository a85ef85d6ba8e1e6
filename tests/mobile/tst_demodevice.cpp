// The built-in demo device: the session connects to it in-process, completes the handshake with the
// default scenario's controller, and the user's remembered connection is left as it was.

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "mobile/demodevice.h"
#include "workflows/utility.h"

#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 10000;
}

class TestDemoDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sessionReachesTheDemoController();

private:
    QTemporaryDir m_settingsDir;
};

void TestDemoDevice::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool demo test"));
}

void TestDemoDevice::sessionReachesTheDemoController()
{
    {
        QSettings settings;
        settings.clear();
        settings.setValue("tcp_server", "192.0.2.7");
        settings.setValue("tcp_port", 4242);
    }
    DemoDevice demo;
    QString error;
    QVERIFY2(demo.start(&error), qPrintable(error));
    QVERIFY(demo.port() != 0);

    auto session = ZelkInterface::create();
    ZelkInterface &zelk = *session;
    QSignalSpy rx(&zelk, &ZelkInterface::fwRxChanged);
    demo.connectSession(&zelk);
    QTRY_VERIFY_WITH_TIMEOUT(zelk.fwRx(), kWaitMs);
    QCOMPARE(rx.first().at(1).toBool(), false); // fully supported, not limited
    QCOMPARE(zelk.getConnectedPortName(), QStringLiteral("Connected (demo) to the built-in simulator"));
    QTRY_VERIFY_WITH_TIMEOUT(zelk.getFirmwareNow().startsWith(QStringLiteral("Fw: 6.6, Hw: Z60")), kWaitMs);
    QCOMPARE(zelk.getConnectedUuid(), QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3"));

    // The demo's port does not replace the connection the user had.
    QSettings settings;
    QTRY_COMPARE_WITH_TIMEOUT(settings.value("tcp_port").toInt(), 4242, kWaitMs);
    QCOMPARE(settings.value("tcp_server").toString(), QStringLiteral("192.0.2.7"));
    QVERIFY(!settings.contains("connection_type"));
    zelk.disconnectPort();
}

QTEST_MAIN(TestDemoDevice)
#include "tst_demodevice.moc"
