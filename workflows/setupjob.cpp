/*
 * Runs setup procedures as chains of asynchronous exchanges against the controllers of one
 * session. begin() checks the link, claims the per-session lock (a SetupJobLock child of the
 * session), watches for the link dropping and then calls the sub-class's run(). Each exchange
 * starts a single-shot timer and a reply connection, and whichever comes first calls endWait(), so
 * the other can no longer continue the chain. Every ending path (complete, abort, disconnect) goes
 * through wrapUp(), which resets the addressing and calls cleanUp() at most once. The finished
 * signal gives the lock back. Scans and parameter copies walk their device list one callback at a
 * time, switching m_target before each request.
 */
#include "workflows/setupjob.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/canscanjob.h"
#include "protocol/commands.h"
#include "protocol/devicetarget.h"
#include "workflows/setupsteps.h"
#include "workflows/workflowslogging.h"

#include <QTimer>

namespace {

// The setup job that holds a session, as a child of the session (so that it lives and dies with it).
class SetupJobLock : public QObject
{
public:
    // The object name is the only key by which of() finds the lock again. The session owns the
    // lock as its parent.
    explicit SetupJobLock(QObject *session) : QObject(session) { setObjectName(kName); }
    // A QPointer reads as null once the holding job is deleted, and begin() treats null as a free
    // lock.
    QPointer<SetupJob> holder;

    // The first call on a session creates the lock and later calls find it. Only direct children
    // of the session are searched.
    static SetupJobLock *of(ZelkInterface *zelk)
    {
        // The cast yields null for a child with the same name that is not a lock, and a new lock
        // is made in that case.
        auto *lock = dynamic_cast<SetupJobLock *>(zelk->findChild<QObject *>(kName, Qt::FindDirectChildrenOnly));
        return lock ? lock : new SetupJobLock(zelk);
    }

private:
    static constexpr const char *kName = "setupJobLock";
};

} // namespace

// The timer is a child of the job, so it goes away with the job.
SetupJob::SetupJob(ZelkInterface *zelk, QObject *parent) : Job(parent), m_zelk(zelk), m_waitTimer(new QTimer(this))
{
    m_waitTimer->setSingleShot(true);
    connect(m_waitTimer, &QTimer::timeout, this, [this]() {
        // Copied first because endWait() clears m_onTimeout. endWait() also drops the reply
        // connection, so a reply that arrives late cannot call done a second time.
        const Done onTimeout = m_onTimeout;
        endWait();
        if (onTimeout)
            onTimeout(false);
    });
}

SetupJob::~SetupJob()
{
    // A job dropped while it runs leaves the session as it found it.
    if (isRunning())
        cancel();
    // release() may already have run through the finished signal. A second call changes nothing,
    // because m_holdsLock is false by then.
    release();
}

ZelkInterface *SetupJob::zelk() const { return m_zelk; }

Commands *SetupJob::commands() const { return m_zelk->commands(); }

QString SetupJob::disconnectedText() const { return tr("ZELK disconnected."); }

void SetupJob::begin()
{
    // Checked before the lock is taken, so a job on a dead link never holds it.
    if (!m_zelk || !m_zelk->isPortConnected()) {
        finish(JobResult::Disconnected, disconnectedText());
        return;
    }
    SetupJobLock *lock = SetupJobLock::of(m_zelk);
    // A holder that is this job, or one that still exists but has stopped running, does not block
    // a new job.
    if (lock->holder && lock->holder != this && lock->holder->isRunning()) {
        finish(JobResult::Busy, tr("Another setup procedure is running on this connection."));
        return;
    }
    lock->holder = this;
    m_holdsLock = true;
    // These are connected only once the lock is held. The finished connection frees the lock
    // however the job ends.
    connect(m_zelk, &ZelkInterface::portConnectedChanged, this, &SetupJob::onConnectionChanged);
    connect(this, &Job::finished, this, &SetupJob::release);
    // Marks that run() was entered, so wrapUp() calls cleanUp() only for a job that actually
    // started.
    m_ran = true;
    run();
}

void SetupJob::onConnectionChanged()
{
    // A reconnect, or a drop after the job has ended, is ignored.
    if (!m_zelk || m_zelk->isPortConnected() || isDone())
        return;
    // stopMotors() is not called here, since nothing can be sent over a link that is gone.
    wrapUp();
    finish(JobResult::Disconnected, disconnectedText());
}

void SetupJob::abort()
{
    // The pending wait stops first, so no callback can carry the chain on while the motors are
    // being stopped.
    endWait();
    if (m_zelk && m_zelk->isPortConnected())
        stopMotors();
    wrapUp();
}

void SetupJob::wrapUp()
{
    endWait();
    // The addressing is reset on every call, but cleanUp() is guarded by m_wrappedUp.
    restoreAddressing();
    if (m_ran && !m_wrappedUp && m_zelk) {
        m_wrappedUp = true;
        cleanUp();
    }
}

void SetupJob::release()
{
    endWait();
    if (m_holdsLock && m_zelk) {
        SetupJobLock *lock = SetupJobLock::of(m_zelk);
        // The holder is cleared only while it is still this job, since another job may have taken
        // the lock after this one finished.
        if (lock->holder == this)
            lock->holder = nullptr;
    }
    m_holdsLock = false;
}

void SetupJob::complete(JobResult::Code code, const QString &text)
{
    wrapUp();
    finish(code, text);
}

void SetupJob::beginWait(int timeoutMs, const Done &done)
{
    // At most one wait is pending at a time. Starting a new one drops the previous timer and reply
    // connection.
    endWait();
    m_onTimeout = done;
    m_waitTimer->start(timeoutMs);
}

void SetupJob::endWait()
{
    m_waitTimer->stop();
    m_onTimeout = nullptr;
    // Disconnecting a default-constructed connection does nothing, so endWait() may run when
    // nothing is pending.
    disconnect(m_replyConn);
}

void SetupJob::pause(int ms, const Step &then)
{
    // The flag is ignored, because the timer running out is the expected end of a pause.
    beginWait(ms, [then](bool) { then(); });
}

void SetupJob::address(int canId) { m_target = canId; }

// -2 differs from -1, which names the connected device explicitly.
void SetupJob::restoreAddressing() { m_target = kUserTarget; }

void SetupJob::sendToTarget(const Step &encode)
{
    // With no target chosen, the requests go wherever the command set addresses now.
    if (m_target == kUserTarget || !m_zelk) {
        encode();
        return;
    }
    // The one place this job reaches a device other than the one the user chose: the requests carry
    // their target in their frames, so requests others send meanwhile still go where the user chose.
    m_zelk->commands()->sendTo(DeviceTarget::fromCanId(m_target), encode);
}

void SetupJob::requestFwVersion(const std::function<void(bool, const FW_RX_PARAMS &)> &done)
{
    // Shared between the reply handler, which fills the record, and the done callback, which reads
    // it.
    auto params = std::make_shared<FW_RX_PARAMS>();
    Commands *c = commands();
    // The session's handshake takes a version reply only while it waits for its own request.
    exchange(
        c, &Commands::fwVersionReceived, [c]() { c->getFwVersion(); }, [params](const FW_RX_PARAMS &p) { *params = p; },
        kFwVersionTimeoutMs, [params, done](bool got) { done(got, got ? *params : FW_RX_PARAMS()); });
}

void SetupJob::checkFirmware(const Done &done)
{
    requestFwVersion([this, done](bool got, const FW_RX_PARAMS &p) {
        // Both parts must match a supported pair: version 5.2 passes only when (5, 2) is in the
        // list.
        if (got && m_zelk->supportedFirmwarePairs().contains(qMakePair(p.major, p.minor))) {
            done(true);
            return;
        }
        SetupSteps::showFirmwareDialog(m_zelk);
        done(false);
    });
}

void SetupJob::checkMotorController(const Done &done)
{
    // No reply leaves the default record, whose type is a motor controller.
    requestFwVersion([done](bool, const FW_RX_PARAMS &p) { done(p.hwType == HW_TYPE_ZELK); });
}

void SetupJob::readMcconf(const Done &done)
{
    Commands *c = commands();
    // The handler is empty because the updated signal means the set itself now holds the values it
    // received.
    exchange(
        m_zelk->mcConfig(), &ConfigParams::updated, [c]() { c->getMcconf(); }, []() {}, kConfigTimeoutMs, done);
}

void SetupJob::readAppconf(const Done &done)
{
    Commands *c = commands();
    exchange(
        m_zelk->appConfig(), &ConfigParams::updated, [c]() { c->getAppConf(); }, []() {}, kConfigTimeoutMs, done);
}

void SetupJob::writeMcconf(const Done &done)
{
    Commands *c = commands();
    // Any acknowledgement counts; its text is not checked.
    exchange(
        c, &Commands::ackReceived, [c]() { c->setMcconf(false); }, [](const QString &) {}, kAckTimeoutMs, done);
}

void SetupJob::scanMotorControllers(const std::function<void(const QVector<int> &, const QVector<int> &)> &done)
{
    Commands *c = commands();
    auto found = std::make_shared<QVector<int>>();
    // The ping goes to the connected device explicitly rather than to the user's target.
    address(-1);
    exchange(
        c, &Commands::pingCanRx, [c]() { c->pingCan(); },
        [found](const QVector<int> &devs, bool isTimeout) {
            // A time-out reply leaves the list empty. Done ignores the flag, so the scan always
            // continues, and with nothing found it ends with two empty lists.
            if (!isTimeout)
                *found = devs;
        },
        CanScanJob::kGuardMs, [this, found, done](bool) { scanNext(*found, 0, {}, done); });
}

void SetupJob::scanNext(const QVector<int> &found, int index, const QVector<int> &kept,
                        const std::function<void(const QVector<int> &, const QVector<int> &)> &done)
{
    // With found {3, 7}: index 0 asks 3, index 1 asks 7, and index 2 calls done with the kept ids.
    if (index >= found.size()) {
        done(found, kept);
        return;
    }
    const int id = found.at(index);
    address(id);
    // A device that does not answer keeps the default type and stays in the list.
    requestFwVersion([this, found, index, kept, id, done](bool, const FW_RX_PARAMS &p) {
        // A new list per step, since the captured kept is a copy.
        QVector<int> next = kept;
        if (p.hwType == HW_TYPE_ZELK)
            next.append(id);
        scanNext(found, index + 1, next, done);
    });
}

void SetupJob::copyParams(const QVector<int> &canIds, const QStringList &names, const Done &done)
{
    // Taken before any device is read: every read below replaces the held values.
    QVector<QPair<QString, ConfigParam>> copies;
    for (const QString &name : names)
        copies.append(qMakePair(name, m_zelk->mcConfig()->getParamCopy(name)));
    // -1 comes first, so the connected controller is written before the CAN devices.
    QVector<int> targets{-1};
    targets += canIds;
    copyParamsTo(targets, 0, copies, done);
}

void SetupJob::copyParamsTo(const QVector<int> &targets, int index, const QVector<QPair<QString, ConfigParam>> &copies,
                            const Done &done)
{
    // The configuration of the device the user addresses again, whatever became of the copies.
    const auto reread = [this, done](bool ok) {
        // The addressing is reset first, so the read reaches the user's device and the held set
        // ends with its values.
        restoreAddressing();
        readMcconf([this, ok, done](bool got) {
            // This dialog appears only when the copies succeeded. On the failing paths, the step
            // that failed has already shown its own dialog.
            if (ok && !got)
                SetupSteps::showReadMcconfDialog(m_zelk);
            done(ok && got);
        });
    };
    if (index >= targets.size()) {
        reread(true);
        return;
    }
    address(targets.at(index));
    const auto nextDevice = [this, targets, index, copies, done]() { copyParamsTo(targets, index + 1, copies, done); };
    checkMotorController([=](bool isController) {
        if (!isController) {
            nextDevice();
            return;
        }
        checkFirmware([=](bool supported) {
            if (!supported) {
                // Unsupported firmware ends the whole copy, whereas a device that is not a
                // controller is only skipped.
                reread(false);
                return;
            }
            readMcconf([=](bool got) {
                if (!got) {
                    SetupSteps::showReadMcconfDialog(m_zelk);
                    reread(false);
                    return;
                }
                // Applied after the device's own configuration was read, so only the named
                // parameters differ from what it had.
                for (const auto &p : copies)
                    m_zelk->mcConfig()->updateParamFromOther(p.first, p.second, nullptr);
                writeMcconf([=](bool acked) {
                    if (!acked) {
                        SetupSteps::showWriteMcconfDialog(m_zelk);
                        reread(false);
                        return;
                    }
                    // The next device is reached only once this one has acknowledged the write.
                    nextDevice();
                });
            });
        });
    });
}
