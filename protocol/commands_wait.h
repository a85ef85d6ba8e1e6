#pragma once

// Waiting for a reply in a nested event loop; shared by the synchronous operations of Commands.
#include <QEventLoop>
#include <QTimer>

#include "protocol/commands.h"

template <typename Func, typename Accept>
bool Commands::waitForReply(Func signal, const std::function<void()> &send, Accept accept, int timeoutMs)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool accepted = false;
    bool finished = false;
    // Connected before sending: a reply may arrive while the request is still being written out.
    const QMetaObject::Connection conn = connect(this, signal, &loop, [&](auto... args) {
        if (finished) {
            return;
        }
        const Reply verdict = accept(args...);
        if (verdict != Reply::Ignore) {
            finished = true;
            accepted = verdict == Reply::Accept;
            loop.quit();
        }
    });
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    send();
    if (!finished) {
        timer.start(timeoutMs);
        loop.exec();
    }
    disconnect(conn);
    return accepted;
}

template <typename Func, typename Accept>
bool Commands::fileStep(Func signal, const std::function<void()> &send, Accept accept)
{
    for (int attempt = 0; attempt < kFileStepAttempts; ++attempt) {
        if (waitForReply(signal, send, accept, kFileStepTimeoutMs)) {
            return true;
        }
    }
    return false;
}
