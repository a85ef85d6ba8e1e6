// Waiting in a local event loop bounded by a single-shot timer: events, packets and other timers keep
// running while a caller waits for a reply.

#include "workflows/utility.h"

#include <QEventLoop>
#include <QTimer>

bool Utility::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeoutTimer;
    timeoutTimer.setSingleShot(true);
    timeoutTimer.start(timeoutMs);
    QMetaObject::Connection conn1;
    if (sender)
        conn1 = QObject::connect(sender, signal.toLatin1().constData(), &loop, SLOT(quit()));
    auto conn2 = QObject::connect(&timeoutTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(conn1);
    QObject::disconnect(conn2);
    return timeoutTimer.isActive();
}

void Utility::sleepWithEventLoop(int timeMs) { waitSignal(nullptr, QString(), timeMs); }
