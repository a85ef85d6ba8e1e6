/*
 * Wraps a QSerialPort as a Link. open() sets the stored baud rate, 8N1 and no flow control, then
 * opens the port at once, so it either emits opened() or reports through fail() before returning.
 * Incoming bytes go from readyRead through readPending() to bytesReceived(). Port errors reach
 * onError(), which stays silent unless the link is open. fail() keeps the text for errorText() and
 * emits errorOccurred().
 */
#include "transport/seriallink.h"

#include "transport/transportlogging.h"

#include <QFileInfo>
#include <QSerialPort>

#include <unistd.h>

SerialLink::SerialLink(const QString &path, int baudRate, QObject *parent)
    : Link(parent), m_path(path), m_baudRate(baudRate), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &SerialLink::readPending);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) { onError(int(e)); });
}

SerialLink::~SerialLink()
{
    // Cutting the port's signals first means anything it emits while closing here reaches no
    // handler of an object being destroyed.
    m_port->disconnect(this);
    m_port->close();
}

void SerialLink::open()
{
    if (m_open)
        return;
    m_port->setPortName(m_path);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QFileInfo info(m_path);
        // Checks read and write permission for the current user on the device node, which
        // separates a missing permission from a port another program holds.
        const bool accessible = ::access(QFile::encodeName(m_path).constData(), R_OK | W_OK) == 0;
        // A file that exists still counts as missing when the port reports DeviceNotFoundError.
        const bool exists = info.exists() && m_port->error() != QSerialPort::DeviceNotFoundError;
        fail(openFailureText(m_path, exists, accessible, m_port->error() == QSerialPort::PermissionError,
                             m_port->errorString()));
        return;
    }
    // Drops whatever was already buffered in the port before the link counts as open.
    m_port->clear();
    m_open = true;
    qCDebug(lcTransport) << "Serial port" << m_path << "open at" << m_baudRate << "baud";
    emit opened();
}

void SerialLink::close()
{
    if (!m_open)
        return;
    m_port->close();
    m_open = false;
    emit closed();
}

bool SerialLink::isOpen() const { return m_open; }

bool SerialLink::write(const QByteArray &data)
{
    if (!m_open)
        return false;
    // Succeeds only when the port accepts the whole buffer; a partial write or -1 gives false.
    return m_port->write(data) == data.size();
}

QString SerialLink::portName() const { return tr("Connected (serial) to %1").arg(m_path); }

void SerialLink::readPending()
{
    // The bytesAvailable check keeps an empty array from being emitted.
    if (m_open && m_port->bytesAvailable() > 0)
        emit bytesReceived(m_port->readAll());
}

QString SerialLink::openFailureText(const QString &path, bool exists, bool accessible, bool refused,
                                    const QString &platformText)
{
    // Causes are checked in a fixed order. A missing device wins over a missing permission, and a
    // missing permission wins over a busy port. So exists=true, accessible=true, refused=true
    // gives the busy message.
    if (!exists)
        return tr("Serial port %1 does not exist. Is the controller plugged in?").arg(path);
    if (!accessible)
        return tr("No permission to open %1. Add your user to the dialout group (sudo usermod -aG dialout "
                  "$USER), then log out and in again.")
            .arg(path);
    if (refused)
        return tr("Serial port %1 is busy: another program has it open. Close that program and try again.").arg(path);
    return tr("Could not open serial port %1: %2").arg(path, platformText);
}

void SerialLink::onError(int error)
{
    // Failures of open() are reported there, in words that tell their causes apart.
    if (error == QSerialPort::NoError || !m_open)
        return;
    // A port that can no longer be read or written has gone away (unplugged, or the adapter reset).
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError || error == QSerialPort::WriteError)
        fail(tr("Serial port %1 was disconnected.").arg(m_path));
    else
        fail(tr("Serial port %1: %2").arg(m_path, m_port->errorString()));
}

void SerialLink::fail(const QString &text)
{
    m_errorText = text;
    qCWarning(lcTransport) << "Serial:" << text;
    emit errorOccurred(text);
}
