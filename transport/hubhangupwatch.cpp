/*
 * Keeps one epoll set of watched descriptors and lets the event loop notice it through a socket
 * notifier on the epoll descriptor itself. watch() adds a descriptor with its handler. collect()
 * drains pending events and runs each handler once, after removing it. Off Linux no set is
 * created, so watch() returns false.
 */
#include "transport/hubhangupwatch.h"

#include <QSocketNotifier>

#ifdef Q_OS_LINUX
#include <sys/epoll.h>
#include <unistd.h>
#endif

HubHangUpWatch::HubHangUpWatch(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_LINUX
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0) {
        // The epoll descriptor is readable while it has events to report.
        m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &HubHangUpWatch::collect);
    }
#endif
}

HubHangUpWatch::~HubHangUpWatch()
{
#ifdef Q_OS_LINUX
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
#endif
}

bool HubHangUpWatch::watch(int fd, std::function<void()> onHangUp)
{
#ifdef Q_OS_LINUX
    if (m_epoll < 0 || fd < 0)
        return false;
    // Edge-triggered, and not for arriving bytes: each connection reports its end once.
    struct epoll_event event = {};
    event.events = EPOLLRDHUP | EPOLLHUP | EPOLLERR | EPOLLET;
    event.data.fd = fd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    m_watched.insert(fd, std::move(onHangUp));
    return true;
#else
    Q_UNUSED(fd)
    Q_UNUSED(onHangUp)
    return false;
#endif
}

void HubHangUpWatch::unwatch(int fd)
{
#ifdef Q_OS_LINUX
    // Only descriptors still in the map are taken out of epoll; one whose handler already ran was
    // removed by collect().
    if (m_watched.remove(fd) > 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
#else
    Q_UNUSED(fd)
#endif
}

void HubHangUpWatch::collect()
{
#ifdef Q_OS_LINUX
    constexpr int kBatch = 64;
    struct epoll_event events[kBatch];
    int n = 0;
    // A timeout of 0 reads only what is pending now. A full batch may leave more waiting, so the
    // loop goes on, while a short batch ends the drain.
    while ((n = ::epoll_wait(m_epoll, events, kBatch, 0)) > 0) {
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // A handler may close other watched connections; each is looked up afresh.
            const auto handler = m_watched.take(fd);
            if (handler) {
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
                handler();
            }
        }
        if (n < kBatch)
            break;
    }
#endif
}
