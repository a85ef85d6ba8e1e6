#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QBluetoothDeviceDiscoveryAgent;

// Byte stream to a controller's BLE UART bridge. The session feeds dataRx to its framer and hands every
// outgoing frame to writeData. This version offers the interface the session and the pages use; the
// link itself (discovery, controller, UART service) is filled in behind the same interface later, so
// for now it never connects and drops written bytes.
class BleUart : public QObject
{
    Q_OBJECT

public:
    // Largest piece written to the RX characteristic in one write.
    static constexpr int kMaxWriteChunk = 20;
    static constexpr int kConnectTimeoutMs = 10000;

    explicit BleUart(QObject *parent = nullptr);
    ~BleUart() override;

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

public slots:
    void writeData(const QByteArray &data);

private:
    void init();

    QBluetoothDeviceDiscoveryAgent *m_deviceDiscoveryAgent = nullptr;
    QVariantMap m_devs;
    bool m_initDone = false;
    bool m_scanDone = true;
    bool m_connecting = false;
    bool m_connectDone = false;
};
