#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class SimBus;
class SimServer;
class ZelkInterface;

// The built-in demo device: the simulator's default bus, run inside the application on a free TCP port
// of 127.0.0.1, so that a new user sees a live device without hardware (zelk-tool --demo).
class DemoDevice : public QObject
{
    Q_OBJECT

public:
    explicit DemoDevice(QObject *parent = nullptr);
    ~DemoDevice() override;

    // Loads the default scenario and listens. False with a reason in *error.
    bool start(QString *error);
    Q_INVOKABLE quint16 port() const;

    // Connects the session to the demo device over TCP. The session remembers every TCP connection as
    // the last one; the demo's short-lived port must not replace the user's real device, so the
    // remembered connection is put back once the session has stored the demo's.
    void connectSession(ZelkInterface *zelk);

    // For the connection screen's "Demo device" entry: starts the device unless it runs already, then
    // connects the session (a ZelkInterface) to it. False with errorString() set when it cannot start.
    Q_INVOKABLE bool startAndConnect(QObject *session);
    Q_INVOKABLE QString errorString() const { return m_error; }
    bool isRunning() const { return m_running; }

private:
    SimBus *m_bus;
    SimServer *m_server;
    QVariantList m_savedConnection;
    QString m_error;
    bool m_running = false;
};
