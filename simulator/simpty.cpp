#include "simulator/simpty.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr int kReadChunk = 4096;
}

SimPty::SimPty(QObject *parent) : QIODevice(parent), m_retry(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setInterval(kIdleRetryMs);
    connect(m_retry, &QTimer::timeout, this, [this]() {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

SimPty::~SimPty() { close(); }

bool SimPty::openPair(QString *error)
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const char *name = ::ptsname(fd);
    if (!name) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    // Raw from the start: no echo or line editing of what the bus sends before a tool sets its modes.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t;
        if (::tcgetattr(slave, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave, TCSANOW, &t);
        }
        ::close(slave);
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SimPty::onReadable);
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 SimPty::bytesAvailable() const { return m_buffer.size() + QIODevice::bytesAvailable(); }

void SimPty::close()
{
    if (m_fd < 0)
        return;
    QIODevice::close();
    delete m_notifier;
    m_notifier = nullptr;
    m_retry->stop();
    ::close(m_fd);
    m_fd = -1;
    m_buffer.clear();
}

qint64 SimPty::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_buffer.size());
    std::memcpy(data, m_buffer.constData(), size_t(n));
    m_buffer.remove(0, int(n));
    return n;
}

qint64 SimPty::writeData(const char *data, qint64 maxSize)
{
    if (m_fd < 0)
        return -1;
    qint64 done = 0;
    while (done < maxSize) {
        const ssize_t n = ::write(m_fd, data + done, size_t(maxSize - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nobody at the other end, or its buffer is full: what does not fit is lost, as on a wire.
            break;
        }
    }
    return maxSize;
}

void SimPty::onReadable()
{
    char chunk[kReadChunk];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n > 0) {
        m_buffer.append(chunk, int(n));
        emit readyRead();
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // EIO: no tool holds the other end open (yet, or any more). The descriptor stays readable meanwhile,
    // so look again a little later instead of spinning.
    m_notifier->setEnabled(false);
    m_retry->start();
}
