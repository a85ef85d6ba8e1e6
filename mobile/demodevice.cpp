#include "mobile/demodevice.h"

#include "app/applogging.h"
#include "app/zelkinterface.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QHostAddress>
#include <QSettings>

namespace {
// What the session writes when a TCP connection comes up.
const char *const kConnectionKeys[] = {"tcp_server", "tcp_port", "connection_type"};
} // namespace

DemoDevice::DemoDevice(QObject *parent) : QObject(parent), m_bus(new SimBus(this)), m_server(new SimServer(m_bus, this))
{ }

DemoDevice::~DemoDevice()
{
    // The server talks to the bus while it closes its links.
    delete m_server;
    m_server = nullptr;
}

bool DemoDevice::start(QString *error)
{
    if (m_running)
        return true;
    if (!SimScenario::load(SimScenario::defaultScenarioJson(), m_bus, error))
        return false;
    if (!m_server->listenTcp(QHostAddress(QHostAddress::LocalHost), 0)) {
        *error = m_server->errorString();
        return false;
    }
    m_running = true;
    qCInfo(lcSession) << "Demo device listening on 127.0.0.1 port" << m_server->tcpPort();
    return true;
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

void DemoDevice::connectSession(ZelkInterface *zelk)
{
    {
        QSettings settings;
        m_savedConnection.clear();
        for (const char *key : kConnectionKeys)
            m_savedConnection.append(settings.value(QLatin1String(key)));
    }
    auto *restore = new QMetaObject::Connection;
    *restore = connect(zelk, &ZelkInterface::portConnectedChanged, this, [this, zelk, restore]() {
        if (!zelk->isPortConnected())
            return;
        QObject::disconnect(*restore);
        delete restore;
        QSettings settings;
        for (int i = 0; i < m_savedConnection.size(); ++i) {
            const QString key = QLatin1String(kConnectionKeys[i]);
            if (m_savedConnection.at(i).isValid())
                settings.setValue(key, m_savedConnection.at(i));
            else
                settings.remove(key);
        }
    });
    zelk->connectTcp(QStringLiteral("127.0.0.1"), m_server->tcpPort());
}
