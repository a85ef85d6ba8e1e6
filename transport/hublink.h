#pragma once

#include "transport/tcplink.h"

// A tool's connection through a TCP hub: a TCP connection to the hub that logs in for a device ID
// with its password; from then on the hub relays the bytes to and from that device. A hub that refuses
// the login closes the connection without a word.
class HubLink : public TcpLink
{
    Q_OBJECT

public:
    HubLink(const QString &host, quint16 port, const QString &id, const QString &password, QObject *parent = nullptr);

    Kind kind() const override { return Kind::Hub; }
    QString id() const { return m_id; }

protected:
    // The login line carries the password; it is never logged.
    QByteArray greeting() const override;

private:
    QString m_id;
    QString m_password;
};
