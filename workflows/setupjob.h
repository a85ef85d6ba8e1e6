#pragma once

#include "config/configparam.h"
#include "wire/datatypes.h"
#include "wire/job.h"

#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class Commands;
class QTimer;
class ZelkInterface;

// A setup procedure against the controllers of one session, run from the event loop: every exchange sends
// a command and continues in a callback when the reply (or its time-out) comes, so the interface never
// waits for a device. Sub-classes chain exchanges with the helpers below.
//
// One setup job runs per session at a time: while one runs, another one started on the same session ends
// at once with Busy ("Another setup procedure is running on this connection."), since both would address
// and drive the same controllers. A link that goes away ends the job Disconnected; cancel() stops the
// motors it drives (see stopMotors()). Requests that others send while a job runs go where the user chose.
class SetupJob : public Job
{
    Q_OBJECT

public:
    // A configuration reply and a write acknowledgement, per exchange.
    static constexpr int kConfigTimeoutMs = 4000;
    static constexpr int kAckTimeoutMs = 4000;
    static constexpr int kFwVersionTimeoutMs = 4000;

    explicit SetupJob(ZelkInterface *zelk, QObject *parent = nullptr);
    ~SetupJob() override;

    ZelkInterface *zelk() const;

protected:
    using Done = std::function<void(bool ok)>;
    using Step = std::function<void()>;

    // The job's own procedure; the lock, connection check and disconnect watch are in place.
    virtual void run() = 0;
    // What the job says when the link goes away while it runs.
    virtual QString disconnectedText() const;
    // Sends what stops the motors this job drives; called on cancel and time-out while the link is up.
    virtual void stopMotors() { }
    // Called once when the job ends, however it ends (after stopMotors() and with the addressing back).
    virtual void cleanUp() { }

    Commands *commands() const;

    // Sends with `send` and calls `onReply` with the first emission of `signal` by `sender`, then `done(true)`;
    // `done(false)` when nothing came within timeoutMs. Nothing is called after the job ended.
    template <typename Sender, typename... Args, typename Handler>
    void exchange(Sender *sender, void (Sender::*signal)(Args...), const Step &send, Handler onReply, int timeoutMs,
                  const Done &done)
    {
        beginWait(timeoutMs, done);
        m_replyConn = connect(sender, signal, this, [this, onReply, done](Args... args) {
            endWait();
            onReply(args...);
            done(true);
        });
        sendToTarget(send);
    }
    // Continues after ms from the event loop.
    void pause(int ms, const Step &then);

    // The device the following requests go to: -1 is the connected one, else a CAN id.
    void address(int canId);
    // The following requests go to the device the user chose again.
    void restoreAddressing();
    // Sends the requests `encode` makes (synchronously) to the addressed device.
    void sendToTarget(const Step &encode);

    // Single exchanges against the addressed device.
    void requestFwVersion(const std::function<void(bool got, const FW_RX_PARAMS &params)> &done);
    // Passes when the device answers with a firmware version the session supports; otherwise the
    // "FW Versions" dialog.
    void checkFirmware(const Done &done);
    // False only when the device answers and is not a motor controller.
    void checkMotorController(const Done &done);
    void readMcconf(const Done &done);
    void readAppconf(const Done &done);
    void writeMcconf(const Done &done);
    // The CAN ids the connected device reports, then those whose device is a motor controller or does not
    // answer.
    void scanMotorControllers(const std::function<void(const QVector<int> &found, const QVector<int> &ids)> &done);
    // Copies the named parameters of the held motor configuration to the connected controller and to each
    // of canIds (devices of other kinds skipped), then reads the connected one's configuration again.
    void copyParams(const QVector<int> &canIds, const QStringList &names, const Done &done);

    // Ends the job; the addressing comes back first.
    void complete(JobResult::Code code, const QString &text = QString());

private:
    void begin() final;
    void abort() final;
    void beginWait(int timeoutMs, const Done &done);
    void endWait();
    void onConnectionChanged();
    void release();
    // Stops waiting, puts the addressing back and runs cleanUp() once.
    void wrapUp();
    void copyParamsTo(const QVector<int> &targets, int index, const QVector<QPair<QString, ConfigParam>> &copies,
                      const Done &done);
    void scanNext(const QVector<int> &found, int index, const QVector<int> &kept,
                  const std::function<void(const QVector<int> &found, const QVector<int> &ids)> &done);

    QPointer<ZelkInterface> m_zelk;
    QTimer *m_waitTimer;
    Done m_onTimeout;
    QMetaObject::Connection m_replyConn;
    // The device the job addresses now; kUserTarget: the one the user chose.
    static constexpr int kUserTarget = -2;
    int m_target = kUserTarget;
    bool m_holdsLock = false;
    bool m_ran = false;
    bool m_wrappedUp = false;
};
