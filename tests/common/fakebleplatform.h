#pragma once

// A stand-in for the platform's Bluetooth Low Energy central role, playing the platform's side of
// BleUart's seam: scan reports, a link that comes up (or not), the UART service and its
// characteristics, the notification descriptor's confirmation, errors, and a lost link. Everything the
// platform would report later is reported from the event loop; errors that Qt reports from inside
// start() and connectToDevice() come synchronously here too.
//
// With a simulator attached, a central that has its notifications on opens an in-process link to the
// simulated bus: the RX writes reach the bus and its replies come back as TX notifications of at most
// notifySize bytes, as a BLE bridge delivers them.

#include "simulator/simdirectport.h"
#include "simulator/simserver.h"
#include "transport/bleplatform.h"
#include "transport/bleuart.h"

#include <QPointer>
#include <QTimer>
#include <functional>

class FakeBlePlatform;

// How the device at the other end behaves; a test changes the fields before connecting.
struct FakeBleDevice
{
    bool linkComesUp = true;
    bool hasUartService = true;
    bool hasTx = true;
    bool hasRx = true;
    bool hasNotifyDescriptor = true;
    // Confirms the notification write; with notificationsRefused the confirmation says "off" (00 00).
    bool confirmsNotifications = true;
    bool notificationsRefused = false;
    // A controller error reported from inside connectToDevice(); -1 for none.
    int controllerError = -1;
    QString controllerErrorName = QStringLiteral("UnknownRemoteDeviceError");
};

class FakeBleCentral : public BleCentral
{
public:
    FakeBleCentral(FakeBlePlatform *platform, const QString &identifier);

    QString identifier;
    QList<QByteArray> rxWrites;
    QList<QByteArray> descriptorWrites;
    bool serviceOpen = false;

    void connectToDevice() override;
    void discoverServices() override;
    bool openService(const QBluetoothUuid &service) override;
    void closeService() override { serviceOpen = false; }
    bool hasCharacteristic(const QBluetoothUuid &c) const override;
    bool hasDescriptor(const QBluetoothUuid &c, const QBluetoothUuid &d) const override;
    void writeDescriptor(const QBluetoothUuid &c, const QBluetoothUuid &d, const QByteArray &value) override;
    void writeCharacteristic(const QBluetoothUuid &c, const QByteArray &value) override;

    // The device side.
    void notify(const QByteArray &value, const QBluetoothUuid &c = BleUart::kTxUuid)
    {
        emit characteristicChanged(c, value);
    }
    // The radio link drops: the service turns invalid, then the controller reports the disconnection.
    void loseLink()
    {
        emit serviceStateChanged(ServiceState::Invalid);
        emit disconnected();
    }

private:
    void later(std::function<void()> f) { QTimer::singleShot(0, this, std::move(f)); }
    void attachSimulator();

    FakeBlePlatform *m_platform;
    FakeBleDevice m_device;
    QPointer<SimDirectPort> m_port;
};

class FakeBleScanner : public BleScanner
{
public:
    FakeBleScanner(FakeBlePlatform *platform, QObject *parent) : BleScanner(parent), m_platform(platform) { }
    void start() override;

private:
    FakeBlePlatform *m_platform;
};

class FakeBlePlatform : public BlePlatform
{
public:
    // What a scan reports, in order; then finished() unless the scan fails or never ends.
    QList<BleDeviceReport> reports;
    bool scanFinishes = true;
    int scanError = -1; // reported from inside start()
    QString scanErrorName = QStringLiteral("PoweredOffError");
    FakeBleDevice device;
    // When set, open links carry bytes to and from this simulator.
    QPointer<SimServer> simulator;
    int notifySize = BleUart::kMaxWriteChunk;

    QList<QPointer<FakeBleCentral>> centrals;
    FakeBleCentral *lastCentral() const { return centrals.isEmpty() ? nullptr : centrals.last().data(); }

    BleScanner *createScanner(QObject *parent) override { return new FakeBleScanner(this, parent); }
    BleCentral *createCentral(const QString &identifier) override
    {
        auto *c = new FakeBleCentral(this, identifier);
        centrals.append(c);
        return c;
    }
    QString unavailableReason() const override { return QString(); }

    static BleDeviceReport report(const QString &id, const QString &name, bool withUart, bool lowEnergy = true)
    {
        BleDeviceReport r;
        r.identifier = id;
        r.name = name;
        r.isLowEnergy = lowEnergy;
        r.isValid = true;
        r.rssi = -60;
        if (withUart)
            r.serviceUuids = {BleUart::kServiceUuid};
        return r;
    }
};

inline void FakeBleScanner::start()
{
    if (m_platform->scanError >= 0) {
        emit errorOccurred(m_platform->scanError, m_platform->scanErrorName);
        return;
    }
    const QList<BleDeviceReport> reports = m_platform->reports;
    const bool finishes = m_platform->scanFinishes;
    QTimer::singleShot(0, this, [this, reports, finishes]() {
        for (const BleDeviceReport &r : reports)
            emit deviceDiscovered(r);
        if (finishes)
            emit finished();
    });
}

inline FakeBleCentral::FakeBleCentral(FakeBlePlatform *platform, const QString &id)
    : identifier(id), m_platform(platform), m_device(platform->device)
{ }

inline void FakeBleCentral::connectToDevice()
{
    if (m_device.controllerError >= 0) {
        emit errorOccurred(m_device.controllerError, m_device.controllerErrorName);
        return;
    }
    if (m_device.linkComesUp)
        later([this]() { emit connected(); });
}

inline void FakeBleCentral::discoverServices()
{
    later([this]() {
        emit serviceDiscovered(QBluetoothUuid(QBluetoothUuid::GenericAccess));
        if (m_device.hasUartService)
            emit serviceDiscovered(BleUart::kServiceUuid);
        emit discoveryFinished();
    });
}

inline bool FakeBleCentral::openService(const QBluetoothUuid &service)
{
    if (service != BleUart::kServiceUuid || !m_device.hasUartService)
        return false;
    serviceOpen = true;
    later([this]() {
        emit serviceStateChanged(ServiceState::Other);
        emit serviceStateChanged(ServiceState::DetailsDiscovered);
    });
    return true;
}

inline bool FakeBleCentral::hasCharacteristic(const QBluetoothUuid &c) const
{
    return serviceOpen && ((c == BleUart::kTxUuid && m_device.hasTx) || (c == BleUart::kRxUuid && m_device.hasRx));
}

inline bool FakeBleCentral::hasDescriptor(const QBluetoothUuid &c, const QBluetoothUuid &d) const
{
    return hasCharacteristic(c) && c == BleUart::kTxUuid && m_device.hasNotifyDescriptor
           && d == QBluetoothUuid(QBluetoothUuid::ClientCharacteristicConfiguration);
}

inline void FakeBleCentral::writeDescriptor(const QBluetoothUuid &c, const QBluetoothUuid &d, const QByteArray &value)
{
    descriptorWrites.append(value);
    if (!m_device.confirmsNotifications)
        return;
    const QByteArray confirmed = m_device.notificationsRefused ? QByteArray::fromHex("0000") : value;
    later([this, c, d, confirmed]() {
        if (!m_device.notificationsRefused)
            attachSimulator();
        emit descriptorWritten(c, d, confirmed);
    });
}

inline void FakeBleCentral::writeCharacteristic(const QBluetoothUuid &c, const QByteArray &value)
{
    if (c != BleUart::kRxUuid)
        return;
    rxWrites.append(value);
    if (m_port)
        m_port->write(value);
}

inline void FakeBleCentral::attachSimulator()
{
    if (!m_platform->simulator || m_port)
        return;
    m_port = m_platform->simulator->openDirectPort(this);
    const int piece = m_platform->notifySize;
    QObject::connect(m_port, &SimDirectPort::bytesReceived, this, [this, piece](const QByteArray &bytes) {
        for (int pos = 0; pos < bytes.size(); pos += piece)
            notify(bytes.mid(pos, piece));
    });
    QObject::connect(m_port, &SimDirectPort::closed, this, [this]() { loseLink(); });
}
