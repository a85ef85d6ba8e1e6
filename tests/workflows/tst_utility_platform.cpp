/*
 * Checks the platform-facing helpers of Utility: the network address list, the safe-area margins
 * of a window, the tolerance rule of almostEqual and the fixed answers of the permission and
 * device queries. QTEST_MAIN supplies the application object that the QQuickWindow needs.
 */
#include "workflows/utility.h"

#include <QHostAddress>
#include <QQuickWindow>
#include <QtTest>

#include <limits>

class TestUtilityPlatform : public QObject
{
    Q_OBJECT

private slots:
    void networkAddresses();
    void safeAreaMargins();
    void almostEqual_data();
    void almostEqual();
    void platformAnswers();
};

void TestUtilityPlatform::networkAddresses()
{
    // Every entry must be a string holding a non-loopback IPv4 address; an empty list passes the
    // loop unchecked.
    const QVariantList addresses = Utility::getNetworkAddresses();
    for (const QVariant &entry : addresses) {
        QCOMPARE(entry.userType(), int(QMetaType::QString));
        const QHostAddress address(entry.toString());
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(!address.isLoopback());
    }
    QVERIFY(!addresses.contains(QStringLiteral("127.0.0.1")));
}

void TestUtilityPlatform::safeAreaMargins()
{
    const QVariantMap zeros{{"top", 0}, {"bottom", 0}, {"left", 0}, {"right", 0}};
    // A null window and a plain window both give all four margins as zero, stored as ints rather
    // than another numeric type.
    QCOMPARE(Utility::getSafeAreaMargins(nullptr), zeros);
    QQuickWindow window;
    window.resize(320, 480);
    const QVariantMap margins = Utility::getSafeAreaMargins(&window);
    QCOMPARE(margins, zeros);
    QCOMPARE(margins.value(QStringLiteral("top")).userType(), int(QMetaType::Int));
}

void TestUtilityPlatform::almostEqual_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("eps");
    QTest::addColumn<bool>("equal");
    // Below magnitude 1 the tolerance is absolute, above it relative to the larger value.
    QTest::newRow("identical") << 3.5 << 3.5 << 0.0 << true;
    QTest::newRow("small absolute inside") << 0.001 << 0.0015 << 0.001 << true;
    QTest::newRow("small absolute outside") << 0.001 << 0.0025 << 0.001 << false;
    QTest::newRow("relative inside") << 1000.0 << 1000.9 << 0.001 << true;
    // At magnitude 1000 a tolerance of 0.001 allows a gap of about 1, so a difference of exactly
    // 1.0 still counts as equal and 2.0 does not.
    QTest::newRow("relative edge") << 1000.0 << 1001.0 << 0.001 << true;
    QTest::newRow("relative outside") << 1000.0 << 1002.0 << 0.001 << false;
    QTest::newRow("negative values") << -200.0 << -200.1 << 0.001 << true;
    // The relative tolerance here is 0.5 × 1 = 0.5, far below the gap of 2.
    QTest::newRow("opposite signs") << -1.0 << 1.0 << 0.5 << false;
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 1.0 << 1.0 << false;
}

void TestUtilityPlatform::almostEqual()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, eps);
    QFETCH(bool, equal);
    QCOMPARE(Utility::almostEqual(a, b, eps), equal);
    // Each row is also checked with the arguments swapped, so the rule must be symmetric.
    QCOMPARE(Utility::almostEqual(b, a, eps), equal);
}

void TestUtilityPlatform::platformAnswers()
{
    // On the platform the tests run on, every permission and scan query answers true and the
    // serial-port query false; the screen and foreground-service calls need only return.
    QVERIFY(Utility::requestFilePermission());
    QVERIFY(Utility::hasLocationPermission());
    QVERIFY(Utility::requestBleScanPermission());
    QVERIFY(Utility::requestBleConnectPermission());
    QVERIFY(Utility::isBleScanEnabled());
    QVERIFY(!Utility::hasSerialport());
    Utility::keepScreenOn(true);
    Utility::allowScreenRotation(false);
    Utility::startGnssForegroundService();
    Utility::stopGnssForegroundService();
}

QTEST_MAIN(TestUtilityPlatform)
#include "tst_utility_platform.moc"
