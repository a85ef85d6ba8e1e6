// Bridge announcements come from anyone on the network. A real socket floods the listener on 127.0.0.1
// and the listener passes on only a few per second, drops what is too long, and names the sender.
#include "transport/announcementlistener.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

class TestAnnouncementListener : public QObject
{
    Q_OBJECT

private slots:
    void floodIsRateLimited();
    void tooLongIsDroppedAndSenderNamed();
};

void TestAnnouncementListener::floodIsRateLimited()
{
    AnnouncementListener listener;
    QVERIFY(listener.listen(0));
    QSignalSpy got(&listener, &AnnouncementListener::announcement);
    QUdpSocket sender;
    QElapsedTimer clock;
    clock.start();
    constexpr int kSent = 20000;
    int written = 0;
    for (int i = 0; i < kSent; ++i) {
        const QByteArray text = "Flood" + QByteArray::number(i) + "::10.0.0." + QByteArray::number(i % 250) + "::65102";
        if (sender.writeDatagram(text, QHostAddress::LocalHost, listener.port()) == text.size())
            ++written;
        // Let the listener read, so that the flood reaches it rather than the full socket buffer.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    QVERIFY(written > AnnouncementListener::kMaxPerSecond);
    QTRY_VERIFY_WITH_TIMEOUT(listener.dropped() > 1000, 10000);
    QTest::qWait(200);
    const int passed = got.count();
    QVERIFY(passed >= 1);
    // At most the budget of each second the flood spanned; the rest was read and dropped.
    const qint64 windows = clock.elapsed() / AnnouncementListener::kWindowMs + 1;
    QVERIFY2(passed <= AnnouncementListener::kMaxPerSecond * windows,
             qPrintable(QStringLiteral("%1 passed in %2 windows").arg(passed).arg(windows)));
}

void TestAnnouncementListener::tooLongIsDroppedAndSenderNamed()
{
    AnnouncementListener listener;
    QVERIFY(listener.listen(0));
    QSignalSpy got(&listener, &AnnouncementListener::announcement);
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QByteArray tooLong = QByteArray(AnnouncementListener::kMaxDatagramBytes + 1, 'A') + "::1.2.3.4::1";
    sender.writeDatagram(tooLong, QHostAddress::LocalHost, listener.port());
    sender.writeDatagram(QByteArray("Bench::127.0.0.5::65102\0junk", 28), QHostAddress::LocalHost, listener.port());
    QTRY_COMPARE(got.count(), 1);
    QCOMPARE(got.first().at(0).toString(), QStringLiteral("Bench::127.0.0.5::65102"));
    QCOMPARE(got.first().at(1).toString(), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(listener.dropped(), 1);
}

QTEST_MAIN(TestAnnouncementListener)
#include "tst_announcementlistener.moc"
