// The motor detection job against the simulator over loopback TCP: how it ends when cancelled, when the
// link goes away and when a second job asks for the same session, and that each way it ends exactly once.

#include "sessionresponder.h"

#include "simfixture.h"

#include "protocol/commands.h"
#include "workflows/focdetectionjob.h"
#include "workflows/setupworkflows.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

constexpr int kWaitMs = 15000;
// Detection takes 12 s times the scale: long enough to act while it runs, short enough to see it end.
constexpr double kSlowScale = 0.25;

struct Session
{
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    QSignalSpy done{zelk.get(), &ZelkInterface::customConfigLoadDone};

    bool connect(SimFixture &sim)
    {
        zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
        return QTest::qWaitFor([&]() { return done.size() > 0; }, kWaitMs);
    }
};

void configure(FocDetectionJob &job, bool detectCan)
{
    job.setDetectCan(detectCan);
    job.setMaxPowerLoss(50);
    job.setMinCurrentIn(-20);
    job.setMaxCurrentIn(40);
    job.setOpenloopErpm(1400);
    job.setSlErpm(4000);
}

QHash<int, QJsonObject> slowDetection() { return {{1, QJsonObject{{"detect_time_scale", kSlowScale}}}}; }

bool currentZeroReached(const SimFixture &sim, int canId)
{
    const QList<SimRequest> sent = sim.requests(COMM_SET_CURRENT, canId);
    for (const SimRequest &r : sent) {
        if (r.fields.value("current").toDouble() == 0.0)
            return true;
    }
    return false;
}

} // namespace

class TestFocDetectionJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cancelStopsTheMotorsAndEndsOnce();
    void disconnectionEndsOnce();
    void secondJobOnTheSessionIsRefused();
};

// Cancelled while the controllers measure: both motors get current 0, the input applications come back,
// the addressing is the user's again, and the detection's late reply changes nothing.
void TestFocDetectionJob::cancelStopsTheMotorsAndEndsOnce()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2, slowDetection())));
    Session s;
    QVERIFY(s.connect(sim));
    QSignalSpy lateReply(s.zelk->commands(), &Commands::detectAllFocReceived);

    FocDetectionJob job(s.zelk.get());
    configure(job, true);
    job.setCanIds({2});
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received(COMM_DETECT_ALL_FOC), kWaitMs);
    QVERIFY(job.isRunning());

    const int readsBefore = sim.requests(COMM_GET_MCCONF).size();
    job.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job.result().code, JobResult::Cancelled);
    QVERIFY(!job.isRunning());
    QTRY_VERIFY(currentZeroReached(sim, 1));
    QTRY_VERIFY(currentZeroReached(sim, 2));
    QTRY_COMPARE(sim.requests(COMM_DISABLE_APP_OUTPUT).last().fields.value("time_ms").toInt(), 0);
    QVERIFY(!s.zelk->commands()->getSendCan());
    QVERIFY(!s.zelk->isIgnoringCanChanges());

    QTRY_COMPARE_WITH_TIMEOUT(lateReply.size(), 1, kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job.result().code, JobResult::Cancelled);
    QVERIFY(job.report().isEmpty());
    // Nothing of the job reads or writes after the late reply.
    QCOMPARE(sim.requests(COMM_GET_MCCONF).size(), readsBefore);
}

void TestFocDetectionJob::disconnectionEndsOnce()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(2, slowDetection())));
    Session s;
    QVERIFY(s.connect(sim));

    FocDetectionJob job(s.zelk.get());
    configure(job, true);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QTRY_VERIFY_WITH_TIMEOUT(sim.received(COMM_DETECT_ALL_FOC), kWaitMs);
    sim.server.close();

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kWaitMs);
    QCOMPARE(job.result().code, JobResult::Disconnected);
    QCOMPARE(job.result().text, QStringLiteral("Detection failed. Reason:\nZELK disconnected during detection."));
    QVERIFY(!s.zelk->isIgnoringCanChanges());
    // Cancelling afterwards is no second end.
    job.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job.result().code, JobResult::Disconnected);
}

// One setup job per session: a second one started while the first runs ends Busy at once and sends
// nothing; the first one is not disturbed, and once it ended the session takes a new job.
void TestFocDetectionJob::secondJobOnTheSessionIsRefused()
{
    SimFixture sim;
    QVERIFY(sim.start(SimFixture::scenario(1)));
    Session s;
    QVERIFY(s.connect(sim));

    FocDetectionJob first(s.zelk.get());
    configure(first, false);
    QSignalSpy firstDone(&first, &Job::finished);
    first.start();

    FocDetectionJob second(s.zelk.get());
    configure(second, false);
    QSignalSpy secondDone(&second, &Job::finished);
    second.start();
    QCOMPARE(secondDone.size(), 1);
    QCOMPARE(second.result().code, JobResult::Busy);

    QTRY_COMPARE_WITH_TIMEOUT(firstDone.size(), 1, kWaitMs);
    QCOMPARE(first.result().code, JobResult::Ok);
    QVERIFY2(first.result().text.startsWith(QLatin1String("Success!\n\n")), qPrintable(first.result().text));
    QCOMPARE(sim.requests(COMM_DETECT_ALL_FOC).size(), 1);
    QCOMPARE(secondDone.size(), 1);

    FocDetectionJob third(s.zelk.get());
    configure(third, false);
    QCOMPARE(third.waitForResult().code, JobResult::Ok);
    QCOMPARE(sim.requests(COMM_DETECT_ALL_FOC).size(), 2);
}

QTEST_MAIN(TestFocDetectionJob)
#include "tst_focdetectionjob.moc"
