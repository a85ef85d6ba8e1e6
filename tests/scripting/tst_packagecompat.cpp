#include <QCoreApplication>
#include <QtTest>

#include <sys/resource.h>

#include "scripting/packagecompat.h"

// The compatibility test of a package runs in the real checker process.
class TestPackageCompat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void testThatFillsTheMemoryIsStopped();
};

void TestPackageCompat::initTestCase()
{
    PackageCompat::setCheckerPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/")
                                  + QLatin1String(PackageCompat::kCheckerName));
}

void TestPackageCompat::testThatFillsTheMemoryIsStopped()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs an address space without a limit");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("the address sanitizer needs an address space without a limit");
#endif
#endif
    FW_RX_PARAMS rxp;
    rxp.major = 6;
    // An honest test still runs under the limit.
    const QString honest = QStringLiteral("import QtQuick 2.7\nimport QtQuick.Controls 2.15\n"
                                          "Item { Button {} function isCompatible(p) { return p.major === 6 } }");
    QCOMPARE(PackageCompat::check(honest, rxp).result, PackageCompat::Result::Compatible);

    // Doubling a string until it is gigabytes long: without a limit the checker took 1.6 GB within
    // seconds, before the engine gave up.
    const QString hungry = QStringLiteral("import QtQuick 2.7\nItem { function isCompatible(p) {"
                                          " var s = 'xxxxxxxx'; for (var i = 0; i < 30; ++i) s = s + s;"
                                          " return s.length > 0 } }");
    const PackageCompat::Outcome stopped = PackageCompat::check(hungry, rxp);
    QCOMPARE(stopped.result, PackageCompat::Result::NotChecked);
    QVERIFY(!stopped.reason.isEmpty());
    // Every checker this test started (and waited for) stayed within the limit.
    struct rusage children = {};
    QCOMPARE(::getrusage(RUSAGE_CHILDREN, &children), 0);
    QVERIFY2(qint64(children.ru_maxrss) * 1024 <= PackageCompat::kMemoryLimitBytes,
             qPrintable(QStringLiteral("%1 KiB").arg(children.ru_maxrss)));
}

QTEST_GUILESS_MAIN(TestPackageCompat)
#include "tst_packagecompat.moc"
