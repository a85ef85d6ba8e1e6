#pragma once

// A simulated bus for the interface tests, given to Qt Quick Test documents as "testBus": a document
// states its bus as scenario JSON, connects the real session to it in-process, and reads back what the
// application sent (the bus's request log) and what the devices now hold.

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "mobile/simulatorlink.h"
#include "simfixture.h"

#include <QJsonDocument>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class TestBus : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// A new bus from scenario JSON (the simulator's format; empty: the default bus); the previous one is
    /// closed. False when the scenario does not load.
    Q_INVOKABLE bool start(const QString &scenarioJson = QString())
    {
        m_sim.reset();
        m_sim = std::make_unique<SimFixture>();
        const QByteArray json = scenarioJson.isEmpty() ? SimScenario::defaultScenarioJson() : scenarioJson.toUtf8();
        if (!m_sim->start(json)) {
            m_sim.reset();
            return false;
        }
        return true;
    }

    /// Connects the session (ZelkIf) to the bus without a socket.
    Q_INVOKABLE bool connectSession(QObject *session)
    {
        auto *zelk = qobject_cast<ZelkInterface *>(session);
        if (!zelk || !m_sim)
            return false;
        zelk->connectLink(new SimulatorLink(&m_sim->server));
        return true;
    }

    /// A hub of its own on a free loopback port with the bus registered under id and pass; its port, or 0.
    Q_INVOKABLE int startHub(const QString &id, const QString &pass)
    {
        if (!m_sim || !m_sim->startHub(id, pass))
            return 0;
        return m_sim->hub->serverPort();
    }

    /// Fault switches for the whole link from now on (the simulator's "faults" object, e.g.
    /// {"drop_fraction": 1} for a device that stops answering).
    Q_INVOKABLE void setLinkFaults(const QVariantMap &faults)
    {
        if (m_sim)
            m_sim->bus.setLinkFaults(SimFaults::fromJson(QJsonObject::fromVariantMap(faults)));
    }

    Q_INVOKABLE void clearRequests()
    {
        if (m_sim)
            m_sim->bus.clearRequests();
    }

    /// Every request since the start or the last clearRequests(): {name, code, canId, forwarded, fields}.
    Q_INVOKABLE QVariantList requests() const
    {
        QVariantList out;
        if (!m_sim)
            return out;
        const auto all = m_sim->bus.requests();
        for (const SimRequest &r : all) {
            out.append(QVariantMap{{"name", r.name},
                                   {"code", r.code},
                                   {"canId", r.canId},
                                   {"forwarded", r.forwarded},
                                   {"fields", r.fields}});
        }
        return out;
    }

    /// A motor or application configuration value held by the controller on this CAN id, as a number
    /// (enums by index, booleans as 0 or 1); -1 when absent.
    Q_INVOKABLE double mcDouble(int canId, const QString &name) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? number(mc->mcConfig()->values(), name) : -1.0;
    }
    Q_INVOKABLE void setMcDouble(int canId, const QString &name, double value)
    {
        if (SimMotorController *mc = controller(canId))
            mc->mcConfig()->setDouble(name, value);
    }
    Q_INVOKABLE double appDouble(int canId, const QString &name) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? number(mc->appConfig()->values(), name) : -1.0;
    }
    /// The motor current the controller on this CAN id drives now.
    Q_INVOKABLE double motorCurrent(int canId) const
    {
        SimMotorController *mc = controller(canId);
        return mc ? mc->motorCurrent() : 0.0;
    }

private:
    static double number(ConfigParams *params, const QString &name)
    {
        if (!params || !params->hasParam(name))
            return -1.0;
        if (params->isParamDouble(name))
            return params->getParamDouble(name);
        if (params->isParamInt(name) || params->isParamBitfield(name))
            return params->getParamInt(name);
        if (params->isParamEnum(name))
            return params->getParamEnum(name);
        if (params->isParamBool(name))
            return params->getParamBool(name) ? 1.0 : 0.0;
        return -1.0;
    }

    SimMotorController *controller(int canId) const
    {
        return m_sim ? qobject_cast<SimMotorController *>(m_sim->bus.device(canId)) : nullptr;
    }

    std::unique_ptr<SimFixture> m_sim;
};
