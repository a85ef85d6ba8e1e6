/*
 * Adapts the shared BleUart to the Link interface: the uart's connected and disconnected
 * notifications set m_open and emit opened or closed.
 */
#include "transport/blelink.h"

#include "transport/bleuart.h"

#include <QStringList>

BleLink::BleLink(BleUart *uart, const QString &address, QObject *parent)
    : Link(parent), m_uart(uart), m_address(address)
{
    connect(m_uart, &BleUart::dataRx, this, &BleLink::bytesReceived);
    connect(m_uart, &BleUart::connected, this, &BleLink::onConnected);
    connect(m_uart, &BleUart::bleError, this, &BleLink::errorOccurred);
    connect(m_uart, &BleUart::disconnected, this, &BleLink::onDisconnected);
}

BleLink::~BleLink() = default;

void BleLink::open()
{
    if (m_uart)
        m_uart->startConnect(m_address);
}

void BleLink::close()
{
    if (m_uart)
        m_uart->disconnectBle();
    // Called directly too, so closed is emitted even without a uart. The m_open guard keeps a
    // later disconnected from emitting it again.
    onDisconnected();
}

// m_uart is a QPointer, so a uart that has been deleted makes the link report closed.
bool BleLink::isOpen() const { return m_open && m_uart && m_uart->isConnected(); }

bool BleLink::write(const QByteArray &data)
{
    if (!isOpen())
        return false;
    m_uart->writeData(data);
    return true;
}

QString BleLink::portName() const { return tr("Connected (BLE) to %1").arg(shortAddress(m_address)); }

QString BleLink::shortAddress(const QString &address)
{
    const QStringList g = address.split(QLatin1Char('-'));
    if (g.size() != 5)
        return address;
    // The first group keeps three characters, which takes in its opening brace, and the fifth
    // keeps its last three, which takes in the closing one.
    return QStringList{g[0].left(3), g[1].left(2), g[2].left(2), g[3].left(2), g[4].right(3)}.join(QLatin1Char('-'));
}

void BleLink::onConnected()
{
    m_open = true;
    emit opened();
}

void BleLink::onDisconnected()
{
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}
