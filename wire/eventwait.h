#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

// Waiting in a nested event loop bounded by a single-shot timer: events, packets and other timers keep
// running while a caller waits for a reply. Every request/reply exchange waits through these helpers.
namespace EventWait {

// What a reply check makes of one emission of the awaited signal.
enum class Verdict { Ignore, Accept, Fail };

// Connects to `signal` of `sender`, runs `send`, and waits until `check` (called with the arguments of each
// emission) returns Accept or Fail, or timeoutMs pass. A reply that arrives while `send` runs counts. True
// when a reply was accepted.
template <typename Sender, typename Signal, typename Check>
bool waitFor(Sender *sender, Signal signal, const std::function<void()> &send, Check check, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool accepted = false;
    bool finished = false;
    // Connected before sending: a reply may arrive while the request is still being written out.
    const QMetaObject::Connection conn = QObject::connect(sender, signal, &loop, [&](auto... args) {
        if (finished)
            return;
        const Verdict verdict = check(args...);
        if (verdict != Verdict::Ignore) {
            finished = true;
            accepted = verdict == Verdict::Accept;
            loop.quit();
        }
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (send)
        send();
    if (!finished) {
        timer.start(timeoutMs);
        loop.exec();
    }
    QObject::disconnect(conn);
    return accepted;
}

// Sends and takes the first emission of `signal` as the reply, handing its arguments to `receive`.
template <typename Sender, typename Signal, typename Receive>
bool request(Sender *sender, Signal signal, const std::function<void()> &send, Receive receive, int timeoutMs)
{
    return waitFor(
        sender, signal, send,
        [&](auto... args) {
            receive(args...);
            return Verdict::Accept;
        },
        timeoutMs);
}

// Waits until `sender` emits `signal` (a SIGNAL() text such as "2name(args)") or timeoutMs pass; true when
// the signal came. Without a sender it just waits.
bool waitSignal(QObject *sender, const char *signal, int timeoutMs);

// Waits timeMs while processing events.
void sleep(int timeMs);

// Waits until `done` holds, checking it whenever `sender` emits `signal` and every pollMs, or timeoutMs
// pass; true when it held in time.
template <typename Sender, typename Signal>
bool waitUntil(Sender *sender, Signal signal, const std::function<bool()> &done, int timeoutMs, int pollMs = 50)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QTimer poll;
    const auto checkNow = [&]() {
        if (done())
            loop.quit();
    };
    const QMetaObject::Connection conn = QObject::connect(sender, signal, &loop, checkNow);
    QObject::connect(&poll, &QTimer::timeout, &loop, checkNow);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    poll.start(pollMs);
    loop.exec();
    QObject::disconnect(conn);
    return done();
}

} // namespace EventWait
