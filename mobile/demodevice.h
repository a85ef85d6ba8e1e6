#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "simulator/simrider.h"

class SimBus;
class SimServer;
class ZelkInterface;

// The built-in demo device: the simulator's default bus, run inside the application, so that a new user
// sees a live device without hardware (zelk-tool --demo). The session reaches it through an in-process
// link; it also listens on a free TCP port of 127.0.0.1, so that other tools can reach it too.
class DemoDevice : public QObject
{
    Q_OBJECT

public:
    explicit DemoDevice(QObject *parent = nullptr);
    ~DemoDevice() override;

    // Loads the default scenario and listens. False with a reason in *error.
    bool start(QString *error);
    Q_INVOKABLE quint16 port() const;

    // Connects the session to the demo device in-process. The session does not remember such a link as
    // the user's last connection.
    void connectSession(ZelkInterface *zelk);

    // For the connection screen's "Demo device" entry: starts the device unless it runs already, then
    // connects the session (a ZelkInterface) to it. False with errorString() set when it cannot start.
    Q_INVOKABLE bool startAndConnect(QObject *session);
    Q_INVOKABLE QString errorString() const { return m_error; }
    // The simulator's request log: how many requests the device has received, and the command names of
    // those from index `from` on.
    Q_INVOKABLE int requestCount() const;
    Q_INVOKABLE QStringList requestNames(int from) const;
    bool isRunning() const { return m_running; }
    // Answers every request this much later from now on, as over a slow radio link, so that long
    // operations (a firmware upload) can be watched; 0 answers at once again.
    Q_INVOKABLE void setAnswerDelayMs(int ms);
    // The hardware name the demo's motor controllers report: one that the firmware images built into the
    // application serve, so that the firmware page offers them.
    static constexpr const char *kDemoHardware = "Z60";

    // Rides the demo: a rider takes the scooter of the demo bus around its loop (cruising, a gentle hill,
    // a stop at a crossing), so that the realtime pages show a ride. Off by default: tests drive the
    // device themselves.
    void setRiding(bool riding);
    bool isRiding() const { return m_rideTimer.isActive(); }

private:
    SimBus *m_bus;
    SimServer *m_server;
    QString m_error;
    bool m_running = false;
    QTimer m_rideTimer;
    QElapsedTimer m_rideClock;
    SimRider m_rider;
};
