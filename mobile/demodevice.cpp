/*
 * Runs the simulator's default scenario inside the application as a demo device. The constructor
 * builds a bus, a server on that bus and a rider, and start() loads the scenario, renames the
 * motor controllers' hardware and listens on 127.0.0.1. startAndConnect() then gives a session an
 * in-process link to that server. While riding, a 100 ms timer steps the rider with the seconds
 * since the ride began.
 */
#include "mobile/demodevice.h"

#include "app/applogging.h"
#include "app/zelkinterface.h"
#include "mobile/simulatorlink.h"
#include "simulator/simbus.h"
#include "simulator/simdevice.h"
#include "simulator/simfaults.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QHostAddress>

namespace {
// Commands hold for a second in the controller; repeating them faster keeps the motor going.
constexpr int kRideIntervalMs = 100;
} // namespace

DemoDevice::DemoDevice(QObject *parent)
    : QObject(parent), m_bus(new SimBus(this)), m_server(new SimServer(m_bus, this)), m_rider(m_bus)
{
    m_rideTimer.setInterval(kRideIntervalMs);
    // Elapsed milliseconds over 1000 give seconds: after 2500 ms the rider steps to 2.5.
    connect(&m_rideTimer, &QTimer::timeout, this, [this]() { m_rider.step(m_rideClock.elapsed() / 1000.0); });
}

void DemoDevice::setRiding(bool riding)
{
    if (riding == m_rideTimer.isActive())
        return;
    if (riding) {
        m_rideClock.start();
        m_rider.start();
        // Stepping at 0 at once puts the rider's first state on the bus before the first 100 ms
        // tick.
        m_rider.step(0.0);
        m_rideTimer.start();
    } else {
        m_rideTimer.stop();
    }
}

DemoDevice::~DemoDevice()
{
    // The server talks to the bus while it closes its links.
    delete m_server;
    // Deleting a child QObject takes it off this object's children, so the later child cleanup
    // does not free it again.
    m_server = nullptr;
}

bool DemoDevice::start(QString *error)
{
    if (m_running)
        return true;
    if (!SimScenario::load(SimScenario::defaultScenarioJson(), m_bus, error))
        return false;
    for (SimDevice *d : m_bus->devices()) {
        if (d->kind() == SimDevice::Kind::MotorController)
            d->firmware().hwName = QString::fromLatin1(kDemoHardware);
    }
    // Port 0 lets the system choose a free port, which port() then reports.
    if (!m_server->listenTcp(QHostAddress(QHostAddress::LocalHost), 0)) {
        *error = m_server->errorString();
        return false;
    }
    // Set only once both the scenario loaded and listening succeeded.
    m_running = true;
    qCInfo(lcSession) << "Demo device listening on 127.0.0.1 port" << m_server->tcpPort();
    return true;
}

void DemoDevice::setAnswerDelayMs(int ms)
{
    SimFaults faults;
    // Negative delays clamp to 0, so -50 answers at once.
    faults.delayMs = qMax(0, ms);
    m_bus->setLinkFaults(faults);
}

bool DemoDevice::startAndConnect(QObject *session)
{
    auto *zelk = qobject_cast<ZelkInterface *>(session);
    if (!zelk) {
        m_error = tr("No session to connect.");
        return false;
    }
    m_error.clear();
    if (!start(&m_error))
        return false;
    connectSession(zelk);
    return true;
}

quint16 DemoDevice::port() const { return m_server->tcpPort(); }

void DemoDevice::connectSession(ZelkInterface *zelk) { zelk->connectLink(new SimulatorLink(m_server)); }

int DemoDevice::requestCount() const { return m_bus->requests().size(); }

QStringList DemoDevice::requestNames(int from) const
{
    QStringList names;
    const QList<SimRequest> all = m_bus->requests();
    // A negative `from` starts at 0, and a `from` past the end gives an empty list.
    for (int i = qMax(0, from); i < all.size(); ++i)
        names << all.at(i).name;
    return names;
}
