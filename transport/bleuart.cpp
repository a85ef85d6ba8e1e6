#include "transport/bleuart.h"

#include "transport/transportlogging.h"

#include <QBluetoothDeviceDiscoveryAgent>

BleUart::BleUart(QObject *parent) : QObject(parent) { }

BleUart::~BleUart() = default;

void BleUart::init()
{
    if (m_initDone)
        return;
    m_initDone = true;
    // The discovery agent is created on first use only: creating it touches the platform's adapter.
}

void BleUart::startScan()
{
    init();
    m_devs.clear();
    m_scanDone = true;
    emit scanDone(m_devs, true);
}

void BleUart::startConnect(const QString &addr)
{
    init();
    m_connectDone = false;
    m_connecting = false;
    qCDebug(lcTransport) << "BLE connect requested, no BLE link in this build:" << addr;
}

void BleUart::disconnectBle()
{
    init();
    m_connecting = false;
    m_connectDone = false;
}

bool BleUart::isConnected() const { return m_connecting && m_connectDone; }

bool BleUart::isConnecting() const { return m_connecting && !m_connectDone; }

void BleUart::emitScanDone() { emit scanDone(m_devs, m_scanDone); }

void BleUart::writeData(const QByteArray &data)
{
    if (!isConnected())
        return;
    Q_UNUSED(data)
}
