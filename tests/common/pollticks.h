#pragma once

// For the checks that something did NOT happen in the session: target changes are detected and version
// requests sent on the poll timer's ticks, so once enough ticks have run without the effect, none is to
// come. Waiting on the ticks instead of a fixed time holds on a slow (sanitizer, loaded) machine too.

#include "app/zelkinterface.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

// Waits until the session's poll timer has ticked `ticks` more times (two version-request periods by
// default); false when it does not within timeoutMs.
inline bool waitPollTicks(ZelkInterface *zelk, int ticks = 2 * ZelkInterface::kFwRequestEveryTicks,
                          int timeoutMs = 10000)
{
    QTimer *poll = nullptr;
    const auto timers = zelk->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTimer *t : timers) {
        if (t->isActive() && t->interval() == ZelkInterface::kPollTimerMs)
            poll = t;
    }
    if (!poll)
        return false;
    // Connected after the session's own slot: when the spy sees a tick, the session has handled it.
    QSignalSpy spy(poll, SIGNAL(timeout()));
    return QTest::qWaitFor([&spy, ticks]() { return spy.size() >= ticks; }, timeoutMs);
}
