#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

// The thin seam between BleUart and the platform's Bluetooth Low Energy central role. The production
// side (BlePlatformQt) is a direct translation of Qt Bluetooth's discovery agent, controller and
// service objects; tests put a stand-in here that plays the platform's side, since build and test
// machines have no Bluetooth adapter. Everything BleUart decides stays in BleUart.
//
// Characteristics and descriptors are named by their UUIDs, since Qt's characteristic and descriptor
// values can only be made by a real service.

// One device as a scan reports it.
struct BleDeviceReport
{
    QString name;
    // The device's identifier text: the platform's device UUID in braces where the platform hides
    // hardware addresses, else the hardware address.
    QString identifier;
    bool isLowEnergy = false;
    bool isValid = false;
    bool isCached = false;
    qint16 rssi = 0;
    QList<QBluetoothUuid> serviceUuids;
};

// Device discovery with the low-energy method only.
class BleScanner : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start() = 0;

signals:
    void deviceDiscovered(const BleDeviceReport &device);
    // errorName: the name of the error value as the platform's enumeration spells it.
    void errorOccurred(int error, const QString &errorName);
    void finished();
};

// One connection attempt to one device: the controller and, once discovered, the one service object.
class BleCentral : public QObject
{
    Q_OBJECT

public:
    enum class ServiceState { DetailsDiscovered, Invalid, Other };
    Q_ENUM(ServiceState)

    using QObject::QObject;
    virtual void connectToDevice() = 0;
    virtual void discoverServices() = 0;
    // Makes the service object for `service` (dropping an earlier one) and starts discovering its
    // characteristics; false when the platform cannot make it.
    virtual bool openService(const QBluetoothUuid &service) = 0;
    // Drops the service object (deferred: this may run inside one of its notifications).
    virtual void closeService() = 0;
    virtual bool hasCharacteristic(const QBluetoothUuid &characteristic) const = 0;
    virtual bool hasDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor) const = 0;
    virtual void writeDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                                 const QByteArray &value) = 0;
    // Write without response.
    virtual void writeCharacteristic(const QBluetoothUuid &characteristic, const QByteArray &value) = 0;

signals:
    void connected();
    void disconnected();
    void serviceDiscovered(const QBluetoothUuid &service);
    void discoveryFinished();
    void errorOccurred(int error, const QString &errorName);
    void connectionUpdated();
    void serviceStateChanged(BleCentral::ServiceState state);
    void serviceError(int error);
    void characteristicChanged(const QBluetoothUuid &characteristic, const QByteArray &value);
    // characteristic: the one whose descriptor this central wrote, null when unknown.
    void descriptorWritten(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                           const QByteArray &value);
};

// Makes the platform objects. Notifications may come synchronously from inside start() and
// connectToDevice() (a missing adapter is reported that way), so callers connect first.
class BlePlatform
{
public:
    virtual ~BlePlatform();
    virtual BleScanner *createScanner(QObject *parent) = 0;
    // A central for the device with this identifier, with a random remote address type, no parent.
    virtual BleCentral *createCentral(const QString &identifier) = 0;
    // Why Bluetooth cannot work here ("no Bluetooth adapter found"), empty when it may.
    virtual QString unavailableReason() const = 0;

    // Qt Bluetooth.
    static std::unique_ptr<BlePlatform> createDefault();
};
