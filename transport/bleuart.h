#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>

#include "transport/bleplatform.h"

// Byte stream to a controller's BLE UART bridge: one primary service with a characteristic the tool
// writes (RX) and one the device notifies (TX). Scans for such devices, connects to one, enables
// notifications and then carries raw bytes both ways; it knows nothing of packets. The platform's
// Bluetooth objects sit behind BlePlatform.
class BleUart : public QObject
{
    Q_OBJECT

public:
    // Largest piece written to the RX characteristic in one write.
    static constexpr int kMaxWriteChunk = 20;
    static constexpr int kConnectTimeoutMs = 10000;
    static const QBluetoothUuid kServiceUuid;
    static const QBluetoothUuid kRxUuid;
    static const QBluetoothUuid kTxUuid;

    explicit BleUart(QObject *parent = nullptr);
    ~BleUart() override;

    // Replaces the platform (Qt Bluetooth by default). Not owned; call before the first scan or
    // connection.
    void setPlatform(BlePlatform *platform);
    BlePlatform *platform();
    // How long a connection may take until notifications are on (kConnectTimeoutMs by default).
    void setConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms; }

    /// Starts discovering BLE UART devices; results arrive through scanDone.
    Q_INVOKABLE void startScan();
    /// Starts connecting to the device with this identifier.
    Q_INVOKABLE void startConnect(const QString &addr);
    /// Drops the link.
    Q_INVOKABLE void disconnectBle();
    /// The link is usable.
    Q_INVOKABLE bool isConnected() const;
    /// A connection attempt is under way.
    Q_INVOKABLE bool isConnecting() const;
    /// Re-emits the current device list.
    Q_INVOKABLE void emitScanDone();

signals:
    void dataRx(QByteArray data);
    void scanDone(QVariantMap devs, bool done);
    void bleError(QString info);
    void connected();
    void unintentionalDisconnect();
    // The connection or the attempt ended, for whatever reason (not emitted when none existed).
    void disconnected();

public slots:
    void writeData(const QByteArray &data);

private slots:
    void addDevice(const BleDeviceReport &dev);
    void scanFinished();
    void deviceScanError(int error, const QString &errorName);
    void serviceDiscovered(const QBluetoothUuid &uuid);
    void serviceScanDone();
    void controllerError(int error, const QString &errorName);
    void deviceConnected();
    void deviceDisconnected();
    void serviceStateChanged(BleCentral::ServiceState s);
    void serviceError(int error);
    void updateData(const QBluetoothUuid &characteristic, const QByteArray &value);
    void confirmedDescriptorWrite(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                                  const QByteArray &value);
    void connectionUpdated();
    void connectTimeout();

private:
    void init();
    void tearDown();
    bool isPreferred(const QString &identifier) const;

    std::unique_ptr<BlePlatform> m_ownPlatform;
    BlePlatform *m_platform = nullptr;
    BleScanner *m_scanner = nullptr;
    BleCentral *m_central = nullptr;
    bool m_serviceOpen = false;
    // The notification descriptor was written on the TX characteristic of this connection.
    bool m_notifyWritten = false;
    QVariantMap m_devs;
    bool m_serviceFound = false;
    bool m_connectDone = false;
    bool m_scanDone = true;
    bool m_initDone = false;
    QTimer m_connectTimer;
    int m_connectTimeoutMs = kConnectTimeoutMs;
};
