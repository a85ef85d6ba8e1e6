#include "transport/hubrelaysplice.h"

#ifdef Q_OS_LINUX

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "transport/sigpipeguard.h"
#include "transport/transportlogging.h"

namespace {
constexpr unsigned kSpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;

}

SpliceHubRelay::SpliceHubRelay(QObject *parent) : HubRelay(parent)
{
    m_halfClosedTool.setSingleShot(true);
    m_halfClosedTool.setInterval(kHalfClosedIdleMs);
    connect(&m_halfClosedTool, &QTimer::timeout, this, [this]() {
        endClosed(Tool);
        updateNotifiers();
    });
}

SpliceHubRelay *SpliceHubRelay::create(QTcpSocket *device, QTcpSocket *tool, const QByteArray &deviceBytes,
                                       QObject *parent)
{
    auto *relay = new SpliceHubRelay(parent);
    const int deviceFd = duplicate(device);
    const int toolFd = deviceFd < 0 ? -1 : duplicate(tool);
    if (toolFd < 0 || !relay->openPipes()) {
        if (deviceFd >= 0) {
            ::close(deviceFd);
        }
        if (toolFd >= 0) {
            ::close(toolFd);
        }
        delete relay;
        return nullptr;
    }
    relay->attach(Device, deviceFd, deviceBytes + takeOver(device));
    relay->attach(Tool, toolFd, takeOver(tool));
    relay->pumpLater();
    return relay;
}

SpliceHubRelay::~SpliceHubRelay()
{
    closeEnd(Device);
    closeEnd(Tool);
    for (Direction &d : m_from) {
        for (int fd : d.pipe) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
}

bool SpliceHubRelay::openPipes()
{
    for (Direction &d : m_from) {
        if (::pipe2(d.pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
            return false;
        }
        // A smaller pipe (the system may refuse to grow it) only means more wake-ups.
        ::fcntl(d.pipe[1], F_SETPIPE_SZ, kBufferSize);
        d.capacity = ::fcntl(d.pipe[1], F_GETPIPE_SZ);
        if (d.capacity <= 0) {
            return false;
        }
    }
    return true;
}

bool SpliceHubRelay::replaceTool(QTcpSocket *tool)
{
    const int fd = duplicate(tool);
    if (fd < 0) {
        return false;
    }
    closeEnd(Tool);
    attach(Tool, fd, takeOver(tool));
    pumpLater();
    return true;
}

QTcpSocket *SpliceHubRelay::takeDevice(QByteArray *undelivered)
{
    undelivered->clear();
    if (m_fd[Device] < 0) {
        return nullptr;
    }
    // The tool is gone: what it sent still goes to the device, in order; the device's own bytes wait
    // for the next tool.
    const QByteArray toDevice = drain(Tool);
    *undelivered = drain(Device);
    const int fd = m_fd[Device];
    for (QSocketNotifier *n : {m_readNotifier[Device], m_writeNotifier[Device]}) {
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    m_readNotifier[Device] = nullptr;
    m_writeNotifier[Device] = nullptr;
    m_fd[Device] = -1;
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        return nullptr;
    }
    socket->write(toDevice);
    return socket;
}

QByteArray SpliceHubRelay::drain(End from)
{
    Direction &d = m_from[from];
    QByteArray bytes;
    while (d.filled > 0) {
        QByteArray piece(d.filled, Qt::Uninitialized);
        const ssize_t n = ::read(d.pipe[0], piece.data(), size_t(piece.size()));
        if (n <= 0) {
            break;
        }
        bytes.append(piece.constData(), int(n));
        d.filled -= int(n);
    }
    d.filled = 0;
    d.full = false;
    bytes.append(d.carry);
    d.carry.clear();
    return bytes;
}

int SpliceHubRelay::duplicate(QTcpSocket *socket)
{
    const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray SpliceHubRelay::takeOver(QTcpSocket *socket)
{
    // What Qt already read from the kernel; the rest stays there for the relay. Aborting closes
    // only Qt's descriptor: the connection lives on in the duplicate, which now has sole charge.
    const QByteArray pending = socket->readAll();
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
    return pending;
}

void SpliceHubRelay::attach(End end, int fd, const QByteArray &pending)
{
    m_fd[end] = fd;
    // Whatever is still in the pipe came before these bytes, so they queue behind it.
    m_from[end].carry.append(pending);
    m_readNotifier[end] = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_writeNotifier[end] = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier[end]->setEnabled(false);
    connect(m_readNotifier[end], &QSocketNotifier::activated, this, [this, end]() { pump(end); });
    // This end can take more: move on what the other end sent.
    connect(m_writeNotifier[end], &QSocketNotifier::activated, this,
            [this, end]() { pump(end == Device ? Tool : Device); });
}

void SpliceHubRelay::closeEnd(End end)
{
    if (m_fd[end] < 0) {
        return;
    }
    // The notifiers may be the ones whose signal is running now.
    for (QSocketNotifier *n : {m_readNotifier[end], m_writeNotifier[end]}) {
        n->setEnabled(false);
        n->disconnect(this);
        n->deleteLater();
    }
    m_readNotifier[end] = nullptr;
    m_writeNotifier[end] = nullptr;
    ::close(m_fd[end]);
    m_fd[end] = -1;
    m_from[end].full = false;
    m_from[end].ended = false;
    if (end == Tool) {
        m_halfClosedTool.stop();
    }
}

void SpliceHubRelay::pump(End from)
{
    const End to = from == Device ? Tool : Device;
    Direction &d = m_from[from];
    SigPipeGuard guard;
    bool progress = true;
    while (progress) {
        progress = false;
        if (d.filled > 0 && m_fd[to] >= 0) {
            const ssize_t n = ::splice(d.pipe[0], nullptr, m_fd[to], nullptr, size_t(d.filled), kSpliceFlags);
            if (n > 0) {
                d.filled -= int(n);
                m_bytesRelayed += n;
                d.full = false;
                progress = true;
                if (to == Tool && m_halfClosedTool.isActive()) {
                    m_halfClosedTool.start();
                }
            } else if (n < 0 && errno != EAGAIN) {
                if (errno == EPIPE) {
                    guard.noteBrokenPipe();
                }
                endClosed(to);
                updateNotifiers();
                return;
            }
        }
        if (!d.carry.isEmpty()) {
            const ssize_t n = ::write(d.pipe[1], d.carry.constData(), size_t(d.carry.size()));
            if (n > 0) {
                d.carry.remove(0, int(n));
                d.filled += int(n);
                progress = true;
            }
        } else if (m_fd[from] >= 0 && !d.full && !d.ended) {
            if (d.filled >= d.capacity) {
                d.full = true;
                continue;
            }
            const ssize_t n = ::splice(m_fd[from], nullptr, d.pipe[1], nullptr, size_t(d.capacity - d.filled),
                                       kSpliceFlags);
            if (n > 0) {
                d.filled += int(n);
                progress = true;
            } else if (n == 0) {
                // The sender shut down its side; a tool may still be reading.
                d.ended = true;
                progress = true;
                if (from == Tool) {
                    m_halfClosedTool.start();
                }
            } else if (errno != EAGAIN) {
                endClosed(from);
                updateNotifiers();
                return;
            } else {
                // Nothing moved: either the socket was empty or the pipe has no free slot left
                // (slots hold partial pages, so that can happen below the byte capacity). An empty
                // pipe always has room: bytes seen now arrived since, and wake the read notifier.
                int waiting = 0;
                d.full = d.filled > 0 && ::ioctl(m_fd[from], FIONREAD, &waiting) == 0 && waiting > 0;
            }
        }
    }
    // A device that stopped sending is gone, once its last bytes reached the tool.
    if (from == Device && d.ended && d.filled == 0 && d.carry.isEmpty()) {
        endClosed(Device);
    }
    updateNotifiers();
}

void SpliceHubRelay::endClosed(End end)
{
    closeEnd(end);
    if (end == Device) {
        emit deviceDisconnected();
    } else {
        emit toolDisconnected();
    }
}

void SpliceHubRelay::pumpLater()
{
    // Not at once: what the first pass finds (a peer already gone) must reach whoever connects to
    // the signals after create() or replaceTool() returned.
    QMetaObject::invokeMethod(
        this,
        [this]() {
            pump(Tool);
            pump(Device);
        },
        Qt::QueuedConnection);
}

void SpliceHubRelay::updateNotifiers()
{
    for (End end : {Device, Tool}) {
        if (m_fd[end] < 0) {
            continue;
        }
        const End other = end == Device ? Tool : Device;
        m_readNotifier[end]->setEnabled(!m_from[end].full && !m_from[end].ended && m_from[end].carry.isEmpty());
        // Bytes left in the pipe after a pump mean this end would not take them yet.
        m_writeNotifier[end]->setEnabled(m_from[other].filled > 0);
    }
}

#endif
