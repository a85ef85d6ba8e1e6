#pragma once

#include "transport/link.h"

#include <QPointer>

class BleUart;

// A connection over the session's BLE UART transport to the device with the given identifier. The
// transport itself outlives the link (the interface scans and lists devices through it); the link only
// connects, carries bytes and disconnects.
class BleLink : public Link
{
    Q_OBJECT

public:
    BleLink(BleUart *uart, const QString &address, QObject *parent = nullptr);
    ~BleLink() override;

    Kind kind() const override { return Kind::Ble; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    QString portName() const override;

    QString address() const { return m_address; }
    // The identifier as the connection is shown: "{12345678-9ABC-DEF0-1234-56789ABCDEF0}" becomes
    // "{12-9A-DE-12-F0}". Anything that is not five groups separated by '-' is shown as it is.
    static QString shortAddress(const QString &address);

private:
    void onConnected();
    void onDisconnected();

    QPointer<BleUart> m_uart;
    QString m_address;
    bool m_open = false;
};
