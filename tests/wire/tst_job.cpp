/*
 * Drives Job through StepJob, whose begin sets a status and progress and schedules finish after
 * delayMs, and whose abort only counts calls. One data-driven test covers four ways to end a job:
 * normal finish, cancel while running, cancel before start, and time-out. For each, finished must
 * fire once with the expected code and abort count, and a later reply or cancel changes nothing.
 * waitsAtTopLevel checks that waitForResult runs the job to its end.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "wire/job.h"

namespace {

// Finishes after a delay unless told to fail at once; counts aborts.
class StepJob : public Job
{
public:
    int delayMs = 20;
    int aborts = 0;

protected:
    void begin() override
    {
        setStatus(QStringLiteral("step"));
        setProgress(0.5);
        // The timer uses the job as its context, so it cannot fire after the job is destroyed; it
        // still fires after a cancel, which the test expects to be ignored.
        QTimer::singleShot(delayMs, this, [this]() { finish(JobResult::Ok, QStringLiteral("done")); });
    }
    void abort() override { ++aborts; }
};

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

private slots:
    void endsOnceWithItsResult_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("aborts");
        QTest::newRow("finishes") << "run" << int(JobResult::Ok) << 0;
        QTest::newRow("cancelled while running") << "cancel" << int(JobResult::Cancelled) << 1;
        // Cancelling before start ends the job without ever calling abort.
        QTest::newRow("cancelled before start") << "cancel-first" << int(JobResult::Cancelled) << 0;
        QTest::newRow("times out") << "timeout" << int(JobResult::TimedOut) << 1;
    }
    void endsOnceWithItsResult()
    {
        QFETCH(QString, how);
        QFETCH(int, code);
        QFETCH(int, aborts);
        StepJob job;
        QSignalSpy finished(&job, &Job::finished);
        if (how == "cancel-first") {
            job.cancel();
            job.start();
        } else if (how == "timeout") {
            job.delayMs = 2000;
            // The 10 ms time-out expires long before the 2000 ms finish.
            job.start(10);
        } else {
            job.start();
            if (how == "cancel")
                job.cancel();
        }
        QTRY_COMPARE(finished.count(), 1);
        // The reply that comes after a cancel or a time-out changes nothing.
        QTest::qWait(60);
        job.cancel();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(int(job.result().code), code);
        QCOMPARE(job.aborts, aborts);
        QVERIFY(job.isDone());
        QVERIFY(!job.isRunning());
    }

    void waitsAtTopLevel()
    {
        StepJob job;
        // The job is never started here; after waitForResult, status is "done" while progress
        // keeps the 0.5 set in begin.
        const JobResult result = job.waitForResult();
        QVERIFY(result.ok());
        QCOMPARE(result.text, QStringLiteral("done"));
        QCOMPARE(job.status(), QStringLiteral("done"));
        QCOMPARE(job.progress(), 0.5);
    }
};

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
