#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include "app/handshakedecision.h"
#include "wire/datatypes.h"
#include "wire/job.h"

class ChunkFetch;
class Commands;
class ZelkInterface;

// The firmware handshake of one connection as a state machine advanced by replies and time-outs:
//
//   Idle --ask()--> Asking --version reply--> [Probing --reply/time-out-->] decide --> Loading --> Idle
//
// A version reply counts only while the handshake asked for one (Asking); replies to anybody else's
// request, late ones and repeats are ignored. Probing asks a CAN device remembered behind this one; Loading
// fetches the device's custom configuration definitions and QML chunk by chunk (or takes them from the
// device cache). A run that started ends once with `finished`: Ok when the firmware was accepted, Failed
// when it was refused, Disconnected or Cancelled when the link or the target went away meanwhile. What to
// do is HandshakeDecision's; this class only carries it out on the session.
class Handshake : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Asking, Probing, Loading };
    Q_ENUM(State)

    // Reading the firmware of a remembered CAN device.
    static constexpr int kCanProbeTimeoutMs = 1500;

    explicit Handshake(ZelkInterface *session, Commands *commands);
    ~Handshake() override;

    State state() const { return m_state; }
    // Waiting for a device: the poll timer asks for no version meanwhile.
    bool isBusy() const { return m_state == State::Probing || m_state == State::Loading; }

    // Sends a version request for the handshake; the next reply starts it.
    void ask();
    // A firmware-version reply from the command set.
    void versionReceived(const FW_RX_PARAMS &params);
    // The link closed or the target changed: a running handshake ends without touching the session further.
    void stop(JobResult::Code why);

signals:
    void finished(const JobResult &result);

private:
    HandshakeFacts facts(const FW_RX_PARAMS &params);
    void probe(int canId, const QString &uuid);
    void probeReply(const FW_RX_PARAMS &params);
    void decide();
    void apply(const HandshakePlan &plan);
    // Works through the plan's loads until one needs the device or all are done.
    void loadNext();
    void fetched(bool ok);
    // Takes one piece of description; false when its bytes do not load.
    bool useLoaded(const HandshakeLoad &load, const QByteArray &data, bool fromCache);
    void loadFailed(const HandshakeLoad &load);
    void finishLoading();
    void end(JobResult::Code code, const QString &text = QString());

    ZelkInterface *m_session;
    Commands *m_commands;
    ChunkFetch *m_fetch;
    QTimer m_probeTimer;
    State m_state = State::Idle;
    // A run began with an accepted reply and has not ended.
    bool m_running = false;
    // Set while the plan is applied: the session's own reactions (disconnect) do not stop the run.
    bool m_applying = false;

    FW_RX_PARAMS m_params;
    QString m_probeUuid;
    HandshakePlan m_plan;
    HandshakeFacts m_facts;
    int m_nextLoad = 0;
    bool m_customOk = true;
    QHash<QString, QByteArray> m_cached;
};
