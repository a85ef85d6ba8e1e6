// The backup, restore and firmware upload jobs against the device simulator when things go wrong while
// they run: the link goes away, the user cancels with a reply still on its way, a second job is asked for
// the same device. Each job ends once, with its code and text, and nothing is sent or stored after that.

#include "app/sessionresponder.h"

#include "app/configbackupjob.h"
#include "app/configbackuprunner.h"
#include "app/configbackupstore.h"
#include "app/fwupload.h"
#include "firmware/fwbackupjob.h"
#include "protocol/commands.h"
#include "scripting/codeloader.h"
#include "simulator/simbus.h"
#include "simulator/simfaults.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 20000;
// Long enough for replies that were on their way when a job ended to arrive.
constexpr int kSettleMs = 600;

enum class Kind { Backup, Restore, Upload, UploadAfterBackup, Script };

QByteArray image(int size)
{
    QByteArray data(size, 0);
    quint32 x = 12345;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = char(x >> 24);
    }
    return data;
}

struct Rig
{
    SimBus bus;
    SimServer server{&bus};
    std::unique_ptr<ZelkInterface> zelk = makeSession();
    CodeLoader loader;
    QTemporaryDir dir;
    QSignalSpy dialogs{zelk.get(), &ZelkInterface::messageDialog};
    QSignalSpy stored{zelk.get(), &ZelkInterface::configurationBackupsChanged};

    Rig()
    {
        QString error;
        if (!SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        if (!server.listenTcp(QHostAddress::LocalHost, 0))
            qFatal("simulator does not listen");
    }

    bool connect()
    {
        QSignalSpy done(zelk.get(), &ZelkInterface::customConfigLoadDone);
        zelk->connectTcp(QStringLiteral("127.0.0.1"), server.tcpPort());
        return done.wait(kWaitMs) || done.size() > 0;
    }

    Job *start(Kind kind)
    {
        switch (kind) {
        case Kind::Backup:
            return zelk->backupRunner()->startBackup(true, QStringLiteral("bus"));
        case Kind::Restore:
            return zelk->backupRunner()->startRestore(true);
        case Kind::Upload:
            return zelk->fwUploader()->start(image(40000), false, false, false, false);
        case Kind::UploadAfterBackup:
            // The configurations are backed up first, as before an update from the firmware page.
            return zelk->fwUploader()->start(image(40000), false, false, false, false, [this]() -> Job * {
                return new FwBackupJob(zelk.get(), true, FwBackupJob::OnFailure::GoAhead, zelk.get());
            });
        case Kind::Script: {
            // A script of many small definitions: an image of a few dozen chunks.
            QFile f(dir.filePath(QStringLiteral("long.lisp")));
            if (!f.open(QIODevice::WriteOnly))
                return nullptr;
            for (int i = 0; i < 800; ++i)
                f.write(QStringLiteral("(define value-%1 %1)\n").arg(i).toUtf8());
            f.close();
            loader.setZelk(zelk.get());
            return loader.startLispUploadFromPath(f.fileName(), false);
        }
        }
        return nullptr;
    }

    QStringList texts() const
    {
        QStringList t;
        for (const auto &args : dialogs)
            t << args.at(1).toString();
        return t;
    }
};

void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("backup") << int(Kind::Backup);
    QTest::newRow("restore") << int(Kind::Restore);
    QTest::newRow("upload") << int(Kind::Upload);
    QTest::newRow("upload after backup") << int(Kind::UploadAfterBackup);
    QTest::newRow("script") << int(Kind::Script);
}
} // namespace

class TestTransferJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void linkLostEndsOnce_data() { addKinds(); }
    void linkLostEndsOnce();
    void cancelEndsOnceAndLateReplyChangesNothing_data() { addKinds(); }
    void cancelEndsOnceAndLateReplyChangesNothing();
    void secondJobForTheDeviceIsBusy_data();
    void secondJobForTheDeviceIsBusy();

private:
    QTemporaryDir m_settingsDir;
};

void TestTransferJobs::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

// The link closes a few requests into the job (past the bus scan and the first device's version, into
// reading or writing its configurations, or into the chunks).
void TestTransferJobs::linkLostEndsOnce()
{
    QFETCH(int, kind);
    Rig rig;
    QVERIFY(rig.connect());
    if (Kind(kind) == Kind::Restore) {
        QVERIFY(rig.zelk->confStoreBackup(true));
        rig.dialogs.clear();
        rig.stored.clear();
    }
    const int backupsBefore = rig.zelk->backupStore()->all().size();
    SimFaults faults;
    faults.disconnectAfter = rig.bus.requests().size() + (Kind(kind) == Kind::Restore ? 6 : 4);
    rig.bus.setLinkFaults(faults);

    Job *job = rig.start(Kind(kind));
    QVERIFY(job);
    QSignalSpy finished(job, &Job::finished);
    QVERIFY(finished.wait(kWaitMs));
    const int sent = rig.bus.requests().size();
    QTest::qWait(kSettleMs);

    QCOMPARE(finished.size(), 1);
    QCOMPARE(job->result().code, JobResult::Disconnected);
    const bool upload = Kind(kind) == Kind::Upload || Kind(kind) == Kind::UploadAfterBackup;
    const QString text = upload                       ? QStringLiteral("Connection lost")
                         : Kind(kind) == Kind::Script ? QStringLiteral("Not Connected")
                                                      : QStringLiteral("The ZELK must be connected to perform this "
                                                                       "operation.");
    QCOMPARE(job->result().text, text);
    // One dialog says what happened; nothing is sent, stored or written after the end.
    QCOMPARE(rig.dialogs.size(), 1);
    QCOMPARE(rig.bus.requests().size(), sent);
    QCOMPARE(rig.stored.size(), 0);
    QVERIFY(rig.zelk->backupStore()->all().size() <= backupsBefore + 1);
    QVERIFY(!rig.zelk->commands()->getSendCan());
    QVERIFY(!rig.zelk->isIgnoringCanChanges());
}

// The simulator answers late, so a reply is on its way when the user cancels: the job ends Cancelled at
// once, and the reply, when it comes, neither restarts the job nor stores or writes anything.
void TestTransferJobs::cancelEndsOnceAndLateReplyChangesNothing()
{
    QFETCH(int, kind);
    Rig rig;
    QVERIFY(rig.connect());
    if (Kind(kind) == Kind::Restore) {
        QVERIFY(rig.zelk->confStoreBackup(true));
        rig.dialogs.clear();
        rig.stored.clear();
    }
    const QVector<ConfigBackup> backupsBefore = rig.zelk->backupStore()->all();
    SimFaults slow;
    slow.delayMs = 150;
    rig.bus.setLinkFaults(slow);

    Job *job = rig.start(Kind(kind));
    QVERIFY(job);
    QSignalSpy finished(job, &Job::finished);
    // Cancel once the job is well into its work: a configuration read or write, or a chunk, in flight.
    const int requestsAtStart = rig.bus.requests().size();
    QVERIFY(QTest::qWaitFor([&]() { return rig.bus.requests().size() >= requestsAtStart + 3; }, kWaitMs));
    QVERIFY(job->isRunning());
    job->cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job->result().code, JobResult::Cancelled);
    const int sent = rig.bus.requests().size();

    QTest::qWait(3 * slow.delayMs + kSettleMs);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job->result().code, JobResult::Cancelled);
    QCOMPARE(rig.bus.requests().size(), sent);
    QCOMPARE(rig.stored.size(), 0);
    QCOMPARE(rig.zelk->backupStore()->all().size(), backupsBefore.size());
    QVERIFY(rig.dialogs.isEmpty());
    QVERIFY(!rig.zelk->commands()->getSendCan());
    QVERIFY(!rig.zelk->isIgnoringCanChanges());
    if (Kind(kind) == Kind::Upload || Kind(kind) == Kind::UploadAfterBackup) {
        QCOMPARE(rig.zelk->getFwUploadStatus(), QStringLiteral("Upload cancelled"));
        QCOMPARE(rig.zelk->getFwUploadProgress(), -1.0);
    }
    // The session takes the next job as usual.
    rig.bus.setLinkFaults(SimFaults());
    QVERIFY(rig.zelk->confStoreBackup(false));
}

void TestTransferJobs::secondJobForTheDeviceIsBusy_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("backup, backup") << int(Kind::Backup) << int(Kind::Backup);
    QTest::newRow("backup, restore") << int(Kind::Backup) << int(Kind::Restore);
    QTest::newRow("backup, upload") << int(Kind::Backup) << int(Kind::Upload);
    QTest::newRow("upload, backup") << int(Kind::Upload) << int(Kind::Backup);
    QTest::newRow("upload, upload") << int(Kind::Upload) << int(Kind::Upload);
}

// One job per session at a time: the second is refused at once (Busy) and the first goes on untouched.
void TestTransferJobs::secondJobForTheDeviceIsBusy()
{
    QFETCH(int, first);
    QFETCH(int, second);
    Rig rig;
    QVERIFY(rig.connect());

    Job *running = rig.start(Kind(first));
    QSignalSpy finished(running, &Job::finished);
    QVERIFY(running->isRunning());
    Job *refused = rig.start(Kind(second));
    QVERIFY(refused->isDone());
    QCOMPARE(refused->result().code, JobResult::Busy);
    QVERIFY(!refused->result().text.isEmpty());

    QVERIFY(finished.wait(kWaitMs) || finished.size() == 1);
    QCOMPARE(running->result().code, JobResult::Ok);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!rig.zelk->commands()->getSendCan());
}

QTEST_MAIN(TestTransferJobs)
#include "tst_transferjobs.moc"
