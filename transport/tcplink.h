#pragma once

#include "transport/link.h"

#include <QAbstractSocket>

class QTcpSocket;

// A TCP connection to a device's network bridge. The host is resolved when the link opens (a literal
// address as written, else the first address of the name).
class TcpLink : public Link
{
    Q_OBJECT

public:
    TcpLink(const QString &host, quint16 port, QObject *parent = nullptr);
    ~TcpLink() override;

    Kind kind() const override { return Kind::Tcp; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    QString portName() const override;
    void readPending() override;

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }

protected:
    // Sent first on every new connection, before opened() is reported.
    virtual QByteArray greeting() const { return {}; }

private:
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

    QString m_host;
    quint16 m_port;
    QTcpSocket *m_socket;
    bool m_open = false;
};
