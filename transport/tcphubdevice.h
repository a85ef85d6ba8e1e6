#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// A device registered on a TCP hub, as the tool side remembers it.
struct TCP_HUB_DEVICE
{
    Q_GADGET
    Q_PROPERTY(QString server MEMBER server)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString password MEMBER password)

public:
    static constexpr int kDefaultPort = 65101;

    QString server;
    int port = kDefaultPort;
    QString id;
    QString password;

    /// The key of this device: "server:port:id".
    Q_INVOKABLE QString uuid() const;
    /// Asks the hub whether the device is registered there now (blocks up to 2 s).
    Q_INVOKABLE bool ping() const;

    bool operator==(const TCP_HUB_DEVICE &other) const
    {
        return server == other.server && port == other.port && id == other.id && password == other.password;
    }
    bool operator!=(const TCP_HUB_DEVICE &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(TCP_HUB_DEVICE)
