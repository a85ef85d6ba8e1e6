#pragma once

// The simulated bus on loopback ports of 127.0.0.1, optionally registered at a hub of its own: the
// fixture of every test that talks to emulated devices. A scenario states the bus and its fault switches;
// the bus's request log tells what the application sent. The scenario builders make buses of motor
// controllers on CAN ids 1 (the connected one), 2, 3 ... plus a BMS, with detection made fast.

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simrequest.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/tcphub.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

struct SimFixture
{
    SimBus bus;
    SimServer server{&bus};
    std::unique_ptr<TcpHub> hub;

    // Loads the scenario and listens on TCP and UDP; false (with a warning) when either fails.
    bool start(const QByteArray &scenario = SimScenario::defaultScenarioJson())
    {
        QString error;
        if (!SimScenario::load(scenario, &bus, &error)) {
            qWarning() << "scenario does not load:" << error;
            return false;
        }
        if (!server.listenTcp(QHostAddress::LocalHost, 0) || !server.bindUdp(QHostAddress::LocalHost, 0)) {
            qWarning() << "simulator does not listen:" << server.errorString();
            return false;
        }
        return true;
    }
    bool start(const QJsonObject &scenario) { return start(QJsonDocument(scenario).toJson()); }

    // Starts a hub on a free loopback port and registers the bus there under id and pass.
    bool startHub(const QString &id, const QString &pass, int timeoutMs = 10000)
    {
        hub = std::make_unique<TcpHub>();
        if (!hub->start(0, QHostAddress::LocalHost))
            return false;
        server.connectToHub(QStringLiteral("127.0.0.1"), hub->serverPort(), id, pass);
        return QTest::qWaitFor([this]() { return server.isHubConnected(); }, timeoutMs);
    }

    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(server.tcpPort()); }
    QString udp() const { return QStringLiteral("127.0.0.1:%1").arg(server.udpPort()); }

    SimMotorController *controller(int canId) const { return static_cast<SimMotorController *>(bus.device(canId)); }
    SimConfigStore *mcconf(int canId) const { return controller(canId)->mcConfig(); }
    SimConfigStore *appconf(int canId) const { return controller(canId)->appConfig(); }

    // Requests with this code in the bus's log; canId -2 counts every device, forwarded -1 both kinds.
    int countRequests(int code, int canId = -2, int forwarded = -1) const
    {
        int n = 0;
        const auto requests = bus.requests();
        for (const SimRequest &r : requests) {
            if (r.code == code && (canId == -2 || r.canId == canId)
                && (forwarded < 0 || r.forwarded == bool(forwarded)))
                ++n;
        }
        return n;
    }
    bool received(int code) const { return countRequests(code) > 0; }

    // Requests with this code (and CAN id, unless -2) in arrival order.
    QList<SimRequest> requests(int code, int canId = -2) const
    {
        QList<SimRequest> res;
        const auto all = bus.requests();
        for (const SimRequest &r : all) {
            if (r.code == code && (canId == -2 || r.canId == canId))
                res.append(r);
        }
        return res;
    }

    // A motor controller on firmware 6.06 with fast detection, plus extra keys.
    static QJsonObject motor(int canId, const QJsonObject &extra = QJsonObject())
    {
        QJsonObject dev{{"type", "motor"},
                        {"can_id", canId},
                        {"firmware", QJsonObject{{"version", "6.06"}}},
                        {"detect_time_scale", 0.02}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            dev.insert(it.key(), it.value());
        return dev;
    }
    static QJsonObject bms(int canId)
    {
        return QJsonObject{{"type", "bms"},
                           {"can_id", canId},
                           {"cells", 12},
                           {"firmware", QJsonObject{{"version", "6.06"}, {"hw_name", "BMS"}, {"hw_type", 1}}}};
    }
    // `controllers` motor controllers on CAN ids 1.. and a BMS on 10.
    static QJsonObject scenario(int controllers, const QHash<int, QJsonObject> &extra = {})
    {
        QJsonArray devices;
        for (int id = 1; id <= controllers; ++id)
            devices.append(motor(id, extra.value(id)));
        devices.append(bms(10));
        return QJsonObject{{"devices", devices}};
    }
};
