/*
 * Emulates an IO board on the bus. tick advances a clock that drives eight sinusoidal analogue
 * readings. handleRequest answers a read-all request with three groups: analogue inputs 1–4,
 * analogue inputs 5–8, and digital bits taken from the digital outputs. It also stores PWM and
 * digital writes without replying, and passes other codes to SimDevice.
 */
#include "simulator/simioboard.h"

#include <QtMath>

#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
constexpr qint8 kGroupAdc14 = 1;
constexpr qint8 kGroupAdc58 = 2;
constexpr qint8 kGroupDigital = 3;
constexpr double kSampleAgeS = 0.05;
} // namespace

SimIoBoard::SimIoBoard(int canId, QObject *parent) : SimDevice(canId, parent)
{
    firmware().hwType = 2;
    firmware().hwName = QStringLiteral("IO Board");
    restart();
}

void SimIoBoard::restart()
{
    SimDevice::restart();
    // Sizes both vectors to kOutputs; the at() calls in the read-all reply rely on this size.
    m_digitalOut.fill(false, kOutputs);
    m_pwmOut.fill(0.0, kOutputs);
}

void SimIoBoard::tick(double dtSec) { m_timeS += dtSec; }

// Centred on 1.65 with a swing of 1.5, so readings stay within 0.15..3.15. Each channel has its
// own rate and phase; channel 0 at time 0 gives 1.65.
double SimIoBoard::adc(int channel) const { return 1.65 + 1.5 * std::sin(m_timeS * (0.2 + 0.1 * channel) + channel); }

void SimIoBoard::handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_IO_BOARD_GET_ALL: {
        // The requested id is only logged; the reply carries this board's own canId.
        const int id = data.popInt16();
        req.fields.insert("id", id);
        VByteArray r;
        r.appendUint8(COMM_IO_BOARD_GET_ALL);
        r.appendInt16(qint16(canId()));
        r.appendInt8(kGroupAdc14);
        r.appendFloat32Auto(kSampleAgeS);
        for (int i = 0; i < 4; ++i) {
            r.appendDouble16(adc(i), 100.0);
        }
        r.appendInt8(kGroupAdc58);
        r.appendFloat32Auto(kSampleAgeS);
        for (int i = 4; i < kAdcChannels; ++i) {
            r.appendDouble16(adc(i), 100.0);
        }
        // Output i sets bit i, so only the low eight bits can be set. With outputs 0 and 2 on,
        // bits is 5, sent as high word 0 then low word 5.
        quint64 bits = 0;
        for (int i = 0; i < kOutputs; ++i) {
            if (m_digitalOut.at(i)) {
                bits |= quint64(1) << i;
            }
        }
        r.appendInt8(kGroupDigital);
        r.appendFloat32Auto(kSampleAgeS);
        r.appendUint32(quint32(bits >> 32));
        r.appendUint32(quint32(bits & 0xFFFFFFFFu));
        reply(linkId, r);
        break;
    }
    case COMM_IO_BOARD_SET_PWM: {
        req.fields.insert("id", data.popInt16());
        const int channel = data.popInt16();
        const double duty = data.popFloat32Auto();
        req.fields.insert("channel", channel);
        req.fields.insert("duty", duty);
        // Out-of-range channels are logged but change nothing; duty is clamped to 0..1, so 1.3
        // becomes 1.0.
        if (channel >= 0 && channel < kOutputs) {
            m_pwmOut[channel] = qBound(0.0, duty, 1.0);
        }
        break;
    }
    case COMM_IO_BOARD_SET_DIGITAL: {
        req.fields.insert("id", data.popInt16());
        const int channel = data.popInt16();
        const bool on = data.popInt8() != 0;
        req.fields.insert("channel", channel);
        req.fields.insert("on", on);
        if (channel >= 0 && channel < kOutputs) {
            m_digitalOut[channel] = on;
        }
        break;
    }
    default:
        SimDevice::handleRequest(code, data, req, linkId);
        break;
    }
}
