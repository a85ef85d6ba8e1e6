/*
 * Emulates a power switch that reports its status and is switched by command: tick moves the
 * output voltage toward the input voltage while on, or toward zero while off, and the status reply
 * derives its main-switch and precharge flags from that voltage.
 */
#include "simulator/simpowerswitch.h"

#include "simulator/simbus.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
constexpr double kSampleAgeS = 0.1;
constexpr double kTemp = 28.0;
// Share of the input voltage at which the main switch closes after precharge.
constexpr double kMainSwitchAt = 0.95;
} // namespace

SimPowerSwitch::SimPowerSwitch(int canId, QObject *parent) : SimDevice(canId, parent)
{
    firmware().hwType = 2;
    firmware().hwName = QStringLiteral("Power Switch");
}

void SimPowerSwitch::restart()
{
    SimDevice::restart();
    m_on = false;
    m_vOut = 0.0;
}

void SimPowerSwitch::tick(double dtSec)
{
    const double target = m_on ? kInputVoltage : 0.0;
    // First-order approach: a 15 ms tick closes 10 % of the gap to the target, and any tick of 150
    // ms or more jumps straight to it.
    m_vOut += (target - m_vOut) * qMin(1.0, dtSec / kPrechargeTauS);
}

void SimPowerSwitch::handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_PSW_GET_STATUS: {
        req.fields.insert("by_id", data.popInt8() != 0);
        req.fields.insert("id_ind", data.popInt16());
        int count = 0;
        if (bus()) {
            for (SimDevice *d : bus()->devices()) {
                count += d->kind() == Kind::PowerSwitch ? 1 : 0;
            }
        }
        // The main switch counts as closed once the output reaches 47.5 V; before that an on
        // switch reports precharging in the following flag.
        const bool mainOn = m_on && m_vOut >= kInputVoltage * kMainSwitchAt;
        VByteArray r;
        r.appendUint8(COMM_PSW_GET_STATUS);
        r.appendInt16(qint16(canId()));
        r.appendInt16(qint16(count));
        r.appendFloat32Auto(kSampleAgeS);
        r.appendFloat32Auto(kInputVoltage);
        r.appendFloat32Auto(m_vOut);
        r.appendFloat32Auto(kTemp);
        r.appendInt8(mainOn ? 1 : 0);
        r.appendInt8(m_on && !mainOn ? 1 : 0);
        r.appendInt8(0);
        reply(linkId, r);
        break;
    }
    case COMM_PSW_SWITCH:
        req.fields.insert("id", data.popInt16());
        // A switch command gets no reply; the new state shows in the next status reply.
        m_on = data.popInt8() != 0;
        req.fields.insert("is_on", m_on);
        req.fields.insert("plot", data.popInt8() != 0);
        break;
    default:
        SimDevice::handleRequest(code, data, req, linkId);
        break;
    }
}
