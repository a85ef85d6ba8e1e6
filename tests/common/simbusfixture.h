#pragma once

// The device simulator on ephemeral loopback ports, built from a scenario, with lookups into its devices
// and its request log. Scenarios for the setup tests: motor controllers on CAN ids 1 (the connected one),
// 2, 3 ... plus a BMS, detection made fast.

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

struct SimBusFixture
{
    SimBus bus;
    SimServer server{&bus};

    // False with a warning when the scenario does not load or the ports cannot be opened.
    bool start(const QJsonObject &scenario)
    {
        QString error;
        if (!SimScenario::load(QJsonDocument(scenario).toJson(), &bus, &error)) {
            qWarning("scenario does not load: %s", qPrintable(error));
            return false;
        }
        return server.listenTcp(QHostAddress::LocalHost, 0) && server.bindUdp(QHostAddress::LocalHost, 0);
    }

    QString tcp() const { return QStringLiteral("127.0.0.1:%1").arg(server.tcpPort()); }
    SimMotorController *controller(int canId) const { return static_cast<SimMotorController *>(bus.device(canId)); }
    SimConfigStore *mcconf(int canId) const { return controller(canId)->mcConfig(); }
    SimConfigStore *appconf(int canId) const { return controller(canId)->appConfig(); }

    // Requests with this code (and CAN id, unless -2) in arrival order.
    QList<SimRequest> requests(int code, int canId = -2) const
    {
        QList<SimRequest> res;
        for (const SimRequest &r : bus.requests()) {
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
