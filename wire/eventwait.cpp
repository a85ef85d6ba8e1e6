/*
 * Implements the non-template waits: a loop that ends on a signal or a time-out, and sleep() built
 * on it.
 */
#include "wire/eventwait.h"

namespace EventWait {

bool waitSignal(QObject *sender, const char *signal, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeoutTimer;
    timeoutTimer.setSingleShot(true);
    QMetaObject::Connection conn;
    if (sender && signal && *signal)
        conn = QObject::connect(sender, signal, &loop, SLOT(quit()));
    QObject::connect(&timeoutTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeoutTimer.start(timeoutMs);
    loop.exec();
    QObject::disconnect(conn);
    // A fired single-shot timer is inactive, so true means the signal quit the loop first.
    return timeoutTimer.isActive();
}

void sleep(int timeMs) { waitSignal(nullptr, nullptr, timeMs); }

} // namespace EventWait
