/*
 * Implements the BLE platform seam on Qt Bluetooth by forwarding. The scanner turns each
 * discovered QBluetoothDeviceInfo into a BleDeviceReport. The central wraps one low-energy
 * controller and at most one service object, and it translates Qt's errors and states into ints,
 * enum names and the three-valued ServiceState. Characteristics and descriptors are looked up by
 * UUID on the current service each time they are used. The descriptor last written is remembered
 * so that its write confirmation can name its characteristic.
 */
#include "transport/bleplatformqt.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QMetaEnum>

namespace {
template <typename E>
QString enumName(E value)
{
    // valueToKey gives null for a value the enumeration does not declare; such a value is reported
    // as its number, e.g. "7".
    const char *key = QMetaEnum::fromType<E>().valueToKey(int(value));
    return key ? QString::fromLatin1(key) : QString::number(int(value));
}

// Platforms that hide hardware addresses report a device UUID; the others a hardware address.
QString identifierOf(const QBluetoothDeviceInfo &info)
{
    if (!info.deviceUuid().isNull())
        return info.deviceUuid().toString();
    return info.address().toString();
}
} // namespace

std::unique_ptr<BlePlatform> BlePlatform::createDefault() { return std::make_unique<BlePlatformQt>(); }

BleScanner *BlePlatformQt::createScanner(QObject *parent) { return new BleScannerQt(parent); }

BleCentral *BlePlatformQt::createCentral(const QString &identifier) { return new BleCentralQt(identifier); }

QString BlePlatformQt::unavailableReason() const
{
    // Only the absence of any local adapter counts as a reason here.
    if (QBluetoothLocalDevice::allDevices().isEmpty())
        return QObject::tr("no Bluetooth adapter found (or the Bluetooth service is not running)");
    return QString();
}

BleScannerQt::BleScannerQt(QObject *parent) : BleScanner(parent), m_agent(new QBluetoothDeviceDiscoveryAgent(this))
{
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, [this](const QBluetoothDeviceInfo &info) {
        BleDeviceReport report;
        report.name = info.name();
        report.identifier = identifierOf(info);
        // A bit test, so a dual-mode device that also has classic Bluetooth still counts as low
        // energy.
        report.isLowEnergy = info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration;
        report.isValid = info.isValid();
        report.isCached = info.isCached();
        report.rssi = info.rssi();
        report.serviceUuids = info.serviceUuids();
        emit deviceDiscovered(report);
    });
    // QOverload selects the error signal rather than the error() getter of the same name.
    connect(m_agent, QOverload<QBluetoothDeviceDiscoveryAgent::Error>::of(&QBluetoothDeviceDiscoveryAgent::error), this,
            [this](QBluetoothDeviceDiscoveryAgent::Error e) { emit errorOccurred(int(e), enumName(e)); });
    connect(m_agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BleScanner::finished);
}

void BleScannerQt::start() { m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod); }

BleCentralQt::BleCentralQt(const QString &identifier)
{
    QBluetoothDeviceInfo info;
    // A braced UUID, as identifierOf gives on platforms that hide addresses, is used as a device
    // UUID; any text that does not parse as a UUID is read as a hardware address.
    const QBluetoothUuid uuid(identifier);
    if (!uuid.isNull())
        info = QBluetoothDeviceInfo(uuid, QString(), 0);
    else
        info = QBluetoothDeviceInfo(QBluetoothAddress(identifier), QString(), 0);
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    m_controller = QLowEnergyController::createCentral(info, this);
    m_controller->setRemoteAddressType(QLowEnergyController::RandomAddress);

    connect(m_controller, &QLowEnergyController::serviceDiscovered, this, &BleCentral::serviceDiscovered);
    connect(m_controller, &QLowEnergyController::discoveryFinished, this, &BleCentral::discoveryFinished);
    // The slot reads the current error from the controller, the same path connectToDevice uses for
    // an earlier silent failure.
    connect(m_controller, QOverload<QLowEnergyController::Error>::of(&QLowEnergyController::error), this,
            &BleCentralQt::reportControllerError);
    connect(m_controller, &QLowEnergyController::connected, this, &BleCentral::connected);
    connect(m_controller, &QLowEnergyController::disconnected, this, &BleCentral::disconnected);
    connect(m_controller, &QLowEnergyController::connectionUpdated, this, &BleCentral::connectionUpdated);
}

BleCentralQt::~BleCentralQt() = default;

void BleCentralQt::reportControllerError()
{
    const QLowEnergyController::Error e = m_controller->error();
    emit errorOccurred(int(e), enumName(e));
}

void BleCentralQt::connectToDevice()
{
    // A controller without a usable adapter may have failed already when it was made, silently.
    if (m_controller->error() != QLowEnergyController::NoError) {
        reportControllerError();
        return;
    }
    m_controller->connectToDevice();
}

void BleCentralQt::discoverServices() { m_controller->discoverServices(); }

bool BleCentralQt::openService(const QBluetoothUuid &service)
{
    // Dropping the earlier service first also forgets the descriptor write remembered for it.
    closeService();
    m_service = m_controller->createServiceObject(service, this);
    if (!m_service)
        return false;
    // Only the details-discovered and invalid states are told apart; every other Qt state, such as
    // discovery in progress, is reported as Other.
    connect(m_service, &QLowEnergyService::stateChanged, this, [this](QLowEnergyService::ServiceState s) {
        switch (s) {
        case QLowEnergyService::ServiceDiscovered:
            emit serviceStateChanged(ServiceState::DetailsDiscovered);
            break;
        case QLowEnergyService::InvalidService:
            emit serviceStateChanged(ServiceState::Invalid);
            break;
        default:
            emit serviceStateChanged(ServiceState::Other);
            break;
        }
    });
    connect(m_service, QOverload<QLowEnergyService::ServiceError>::of(&QLowEnergyService::error), this,
            [this](QLowEnergyService::ServiceError e) { emit serviceError(int(e)); });
    connect(m_service, &QLowEnergyService::characteristicChanged, this,
            [this](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                emit characteristicChanged(c.uuid(), value);
            });
    connect(m_service, &QLowEnergyService::descriptorWritten, this,
            [this](const QLowEnergyDescriptor &d, const QByteArray &value) {
                // A descriptor only knows its own UUID, so the characteristic comes from comparing
                // it with the descriptor last written here; a confirmation for any other
                // descriptor reports a null characteristic.
                const QBluetoothUuid characteristic = d == m_writtenDescriptor ? m_writtenCharacteristic
                                                                               : QBluetoothUuid();
                emit descriptorWritten(characteristic, d.uuid(), value);
            });
    // The result of this discovery arrives through the stateChanged mapping above as
    // DetailsDiscovered or Invalid.
    m_service->discoverDetails();
    return true;
}

void BleCentralQt::closeService()
{
    if (m_service) {
        // Cutting its connections first stops any further notification from the old object from
        // reaching this central; deleting later lets closeService run from inside one of that
        // object's own signals.
        m_service->disconnect(this);
        m_service->deleteLater();
    }
    m_service = nullptr;
    m_writtenDescriptor = QLowEnergyDescriptor();
    m_writtenCharacteristic = QBluetoothUuid();
}

bool BleCentralQt::hasCharacteristic(const QBluetoothUuid &characteristic) const
{
    // An unknown UUID gives an invalid characteristic, so the answer is false.
    return m_service && m_service->characteristic(characteristic).isValid();
}

bool BleCentralQt::hasDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor) const
{
    return m_service && m_service->characteristic(characteristic).descriptor(descriptor).isValid();
}

void BleCentralQt::writeDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                                   const QByteArray &value)
{
    if (!m_service)
        return;
    // Remembered before the write starts so that the descriptorWritten handler can match the
    // confirmation against it.
    m_writtenDescriptor = m_service->characteristic(characteristic).descriptor(descriptor);
    m_writtenCharacteristic = characteristic;
    m_service->writeDescriptor(m_writtenDescriptor, value);
}

void BleCentralQt::writeCharacteristic(const QBluetoothUuid &characteristic, const QByteArray &value)
{
    if (!m_service)
        return;
    // Without response no written confirmation follows, so nothing is remembered for this write.
    m_service->writeCharacteristic(m_service->characteristic(characteristic), value,
                                   QLowEnergyService::WriteWithoutResponse);
}
