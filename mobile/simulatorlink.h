#pragma once

#include "transport/link.h"

#include <QPointer>

class SimDirectPort;
class SimServer;

// The session's link to a simulated bus in the same process: no socket, no address, and nothing that
// the session remembers as the user's last connection.
class SimulatorLink : public Link
{
    Q_OBJECT

public:
    explicit SimulatorLink(SimServer *server, QObject *parent = nullptr);
    ~SimulatorLink() override;

    Kind kind() const override { return Kind::InProcess; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    QString portName() const override;

private:
    void onPortClosed();

    QPointer<SimServer> m_server;
    QPointer<SimDirectPort> m_port;
};
