/*
 * Runs a BLE UART link through the BlePlatform seam. Scanning collects low energy devices that
 * advertise the UART service or are marked preferred in settings, and republishes the list through
 * scanDone on every report. Connecting builds a fresh central and walks through connecting,
 * service discovery, opening the UART service, checking RX and TX, and writing the TX notification
 * descriptor. Only the confirmation of a descriptor write marks the link connected. A single-shot
 * timer bounds the attempt, and controller errors, disconnection, a missing service and a time-out
 * all end in tearDown, which drops the central and emits disconnected.
 */
#include "transport/bleuart.h"

#include "transport/transportlogging.h"
#include "wire/settingsarrays.h"

#include <QSettings>

namespace {
// Client Characteristic Configuration, on the TX characteristic.
const QBluetoothUuid kCccdUuid(QBluetoothUuid::ClientCharacteristicConfiguration);
// Two-byte little-endian CCCD values: 0x0001 sets the notification bit, 0x0000 clears every bit.
const QByteArray kNotifyOn = QByteArray::fromHex("0100");
const QByteArray kNotifyOff = QByteArray::fromHex("0000");
} // namespace

const QBluetoothUuid BleUart::kServiceUuid(QStringLiteral("6e400001-b5a3-f393-e0a9-e50e24dcca9e"));
const QBluetoothUuid BleUart::kRxUuid(QStringLiteral("6e400002-b5a3-f393-e0a9-e50e24dcca9e"));
const QBluetoothUuid BleUart::kTxUuid(QStringLiteral("6e400003-b5a3-f393-e0a9-e50e24dcca9e"));

BleUart::BleUart(QObject *parent) : QObject(parent) { }

BleUart::~BleUart()
{
    // The controller has no parent; it would outlive a link that nobody closed.
    delete m_central;
}

void BleUart::setPlatform(BlePlatform *platform)
{
    m_platform = platform;
    // The old scanner came from the previous platform; clearing m_initDone makes the next public
    // call build a scanner from the new one, while a central already made is left as it is.
    delete m_scanner;
    m_scanner = nullptr;
    m_initDone = false;
}

BlePlatform *BleUart::platform()
{
    // Only reached when no platform was set; the default is owned here and reused by later calls.
    if (!m_platform) {
        m_ownPlatform = BlePlatform::createDefault();
        m_platform = m_ownPlatform.get();
    }
    return m_platform;
}

void BleUart::init()
{
    // Every public entry calls init(), so this guard keeps one scanner and one set of its
    // connections per platform.
    if (m_initDone)
        return;
    m_initDone = true;
    // Created on first use: making the discovery agent touches the platform's adapter.
    m_scanner = platform()->createScanner(this);
    connect(m_scanner, &BleScanner::deviceDiscovered, this, &BleUart::addDevice);
    connect(m_scanner, &BleScanner::errorOccurred, this, &BleUart::deviceScanError);
    connect(m_scanner, &BleScanner::finished, this, &BleUart::scanFinished);
    m_connectTimer.setSingleShot(true);
    // UniqueConnection because init() runs again after setPlatform() while the timer lives on; a
    // second plain connection would call connectTimeout twice per time-out.
    connect(&m_connectTimer, &QTimer::timeout, this, &BleUart::connectTimeout, Qt::UniqueConnection);
}

void BleUart::tearDown()
{
    init();
    if (m_central) {
        // Deferred: this runs inside the central's own notifications.
        m_central->disconnect(this);
        m_central->closeService();
        m_central->deleteLater();
        m_central = nullptr;
        m_serviceOpen = false;
        m_notifyWritten = false;
        emit disconnected();
    }
}

void BleUart::startScan()
{
    init();
    m_devs.clear();
    // Before start(): a platform without an adapter reports its error from inside start(), and that
    // ends the scan.
    m_scanDone = false;
    m_scanner->start();
}

void BleUart::startConnect(const QString &addr)
{
    init();
    // Drops any earlier link, with its disconnected signal, so only one central exists at a time.
    tearDown();
    m_serviceFound = false;
    // Cleared per attempt; with m_central set and m_connectDone false, isConnecting() holds until
    // a descriptor write is confirmed.
    m_connectDone = false;

    m_central = platform()->createCentral(addr);
    connect(m_central, &BleCentral::serviceDiscovered, this, &BleUart::serviceDiscovered);
    connect(m_central, &BleCentral::discoveryFinished, this, &BleUart::serviceScanDone);
    connect(m_central, &BleCentral::errorOccurred, this, &BleUart::controllerError);
    connect(m_central, &BleCentral::connected, this, &BleUart::deviceConnected);
    connect(m_central, &BleCentral::disconnected, this, &BleUart::deviceDisconnected);
    connect(m_central, &BleCentral::connectionUpdated, this, &BleUart::connectionUpdated);
    connect(m_central, &BleCentral::serviceStateChanged, this, &BleUart::serviceStateChanged);
    connect(m_central, &BleCentral::serviceError, this, &BleUart::serviceError);
    connect(m_central, &BleCentral::characteristicChanged, this, &BleUart::updateData);
    connect(m_central, &BleCentral::descriptorWritten, this, &BleUart::confirmedDescriptorWrite);

    // The timer runs before the request: a controller error reported from inside connectToDevice()
    // stops it again, and must not be followed by a time-out ten seconds later.
    m_connectTimer.start(m_connectTimeoutMs);
    m_central->connectToDevice();
}

void BleUart::disconnectBle() { tearDown(); }

// Both are false between attempts, when m_central is null; once a central exists exactly one of
// them is true.
bool BleUart::isConnected() const { return m_central && m_connectDone; }

bool BleUart::isConnecting() const { return m_central && !m_connectDone; }

void BleUart::emitScanDone()
{
    m_connectTimer.stop();
    emit scanDone(m_devs, m_scanDone);
}

void BleUart::writeData(const QByteArray &data)
{
    // Data is dropped silently without a connected link or when the device lacks RX.
    if (!isConnected())
        return;
    if (!m_central->hasCharacteristic(kRxUuid))
        return;
    // Back to back, each piece at most 20 bytes whatever MTU the link negotiated.
    for (int pos = 0; pos < data.size(); pos += kMaxWriteChunk)
        m_central->writeCharacteristic(kRxUuid, data.mid(pos, kMaxWriteChunk));
}

bool BleUart::isPreferred(const QString &identifier) const
{
    QSettings settings;
    bool preferred = false;
    // Looks for an entry whose address equals the identifier and whose preferred flag is set; the
    // check at the top of the loop stops at the first one found.
    for (const int i : SettingsArrays::beginRead(settings, QStringLiteral("blePreferred"))) {
        if (preferred)
            break;
        settings.setArrayIndex(i);
        preferred = settings.value(QStringLiteral("address")).toString() == identifier
                    && settings.value(QStringLiteral("preferred")).toBool();
    }
    settings.endArray();
    return preferred;
}

void BleUart::addDevice(const BleDeviceReport &dev)
{
    if (!dev.isLowEnergy)
        return;
    qCDebug(lcTransport) << "BLE scan found device:" << dev.name << "Valid:" << dev.isValid << "Cached:" << dev.isCached
                         << "rssi:" << dev.rssi;
    // Keyed by identifier, so a device reported again only refreshes its name.
    if (isPreferred(dev.identifier) || dev.serviceUuids.contains(kServiceUuid))
        m_devs.insert(dev.identifier, dev.name);
    m_connectTimer.stop();
    // Every low energy report, kept or not, republishes the list with done false so listeners
    // follow the scan as it runs.
    emit scanDone(m_devs, false);
}

void BleUart::scanFinished()
{
    qCDebug(lcTransport) << "BLE scan finished";
    m_scanDone = true;
    m_connectTimer.stop();
    emit scanDone(m_devs, true);
}

void BleUart::deviceScanError(int error, const QString &errorName)
{
    qCWarning(lcTransport) << "BLE Scan error: " << error;
    // A failed scan reports an empty, finished list before the error text.
    m_devs.clear();
    m_scanDone = true;
    emit scanDone(m_devs, true);
    m_connectTimer.stop();
    emit bleError(QStringLiteral("BLE Scan error: ") + errorName);
}

void BleUart::deviceConnected()
{
    qCDebug(lcTransport) << "BLE device connected";
    m_central->discoverServices();
}

void BleUart::serviceDiscovered(const QBluetoothUuid &uuid)
{
    if (uuid == kServiceUuid) {
        qCDebug(lcTransport) << "BLE UART service found!";
        m_serviceFound = true;
    }
}

void BleUart::serviceScanDone()
{
    m_central->closeService();
    m_serviceOpen = false;
    m_notifyWritten = false;
    if (!m_serviceFound) {
        // No error here: the connect timer reports the failure when it runs out.
        qCWarning(lcTransport) << "BLE UART service not found";
        tearDown();
        return;
    }
    qCDebug(lcTransport) << "Connecting to BLE UART service";
    m_serviceOpen = m_central->openService(kServiceUuid);
}

void BleUart::serviceStateChanged(BleCentral::ServiceState s)
{
    switch (s) {
    case BleCentral::ServiceState::DetailsDiscovered:
        // A missing TX or RX leaves the attempt unfinished, and the connect timer ends it; so does
        // a TX without the descriptor, since nothing is written then.
        if (!m_central->hasCharacteristic(kTxUuid)) {
            qCDebug(lcTransport) << "BLE Tx characteristic not found";
            return;
        }
        if (!m_central->hasCharacteristic(kRxUuid)) {
            qCDebug(lcTransport) << "BLE Rx characteristic not found";
            return;
        }
        // The connection is complete once the device confirms this write.
        if (m_central->hasDescriptor(kTxUuid, kCccdUuid)) {
            // Set before the write, so a confirmation delivered during writeDescriptor() is
            // already recognised as this one.
            m_notifyWritten = true;
            m_central->writeDescriptor(kTxUuid, kCccdUuid, kNotifyOn);
        }
        break;
    case BleCentral::ServiceState::Invalid:
        // Only reported here; the central stays until a teardown.
        qCDebug(lcTransport) << "device disconnected unintentionally";
        emit unintentionalDisconnect();
        break;
    case BleCentral::ServiceState::Other:
        break;
    }
}

void BleUart::serviceError(int error) { qCDebug(lcTransport) << "BLE service error:" << error; }

void BleUart::confirmedDescriptorWrite(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                                       const QByteArray &value)
{
    // Only the TX descriptor this connection wrote can end the link, when its confirmed value is
    // kNotifyOff; every other confirmed descriptor write completes the connection. Example: the TX
    // CCCD confirmed as 0100 gives connected(), as 0000 gives tearDown().
    const bool isNotifyDescriptor = m_notifyWritten && characteristic == kTxUuid && descriptor == kCccdUuid;
    if (isNotifyDescriptor && value == kNotifyOff) {
        tearDown();
        return;
    }
    m_connectDone = true;
    m_connectTimer.stop();
    emit connected();
}

void BleUart::updateData(const QBluetoothUuid &characteristic, const QByteArray &value)
{
    if (characteristic == kTxUuid)
        emit dataRx(value);
}

void BleUart::connectTimeout()
{
    // disconnected comes first, and only if a central was still held; the error is emitted either
    // way.
    tearDown();
    qCDebug(lcTransport) << "BLE connect timeout";
    emit bleError(QStringLiteral("BLE connect timed out."));
}

void BleUart::controllerError(int error, const QString &errorName)
{
    qCWarning(lcTransport) << "BLE error:" << error;
    // The timer is stopped as well, so the failure is reported once and not again as a time-out.
    tearDown();
    m_connectTimer.stop();
    emit bleError(QStringLiteral("BLE error: ") + errorName);
}

void BleUart::deviceDisconnected()
{
    qCDebug(lcTransport) << "BLE service disconnected";
    tearDown();
}

void BleUart::connectionUpdated()
{
    // The connection parameters are the platform's choice; this class never asks for others.
    qCDebug(lcTransport) << "BLE connection parameters updated";
}
