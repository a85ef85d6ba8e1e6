/*
 * Models a battery pack whose charge and cell voltages follow the current drawn by the motor
 * controllers on the same bus. Each tick sums that current, counts the charge up or down, updates
 * the energy counters and bleeds down the cells chosen for balancing. Cell voltages are derived on
 * demand from the state of charge, a fixed per-cell offset and a sag proportional to the current.
 * The values reply and the CAN status frames are both built from those derived voltages when they
 * are asked for, so the two agree until the next tick.
 */
#include "simulator/simbms.h"

#include <QtMath>

#include "simulator/simbus.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
constexpr int kTempSensors = 4;
// Status frame packet ids of a BMS on the CAN bus.
constexpr quint8 kPktVTot = 38;
constexpr quint8 kPktI = 39;
constexpr quint8 kPktAhWh = 40;
constexpr quint8 kPktVCell = 41;
constexpr quint8 kPktBal = 42;
constexpr quint8 kPktTemps = 43;
constexpr quint8 kPktHum = 44;
constexpr quint8 kPktSocSohTempStat = 45;
constexpr quint8 kPktAhWhChgTotal = 53;
constexpr quint8 kPktAhWhDisTotal = 54;
// Values per frame of the cell and temperature lists (a CAN frame holds 8 bytes).
constexpr int kValuesPerFrame = 3;
} // namespace

// The cell count is clamped to 1..32, so 0 gives one cell and 40 gives 32; having at least one
// cell keeps the min_element calls in balancing() and canStatusMessages() valid.
SimBms::SimBms(int canId, int cells, QObject *parent) : SimDevice(canId, parent), m_cells(qBound(1, cells, 32))
{
    firmware().hwType = 1;
    firmware().hwName = QStringLiteral("BMS");
    // A fixed spread between cells, so balancing has something to do.
    for (int i = 0; i < m_cells; ++i) {
        // Cell 2 gets an extra 0.02 V, so with three or more cells it starts well above the
        // balancing threshold.
        m_cellOffsets.append(0.003 * std::sin(i * 1.7) + (i == 2 ? 0.02 : 0.0));
    }
    // One override per cell, all starting at 0 (automatic).
    m_balanceOverride.fill(0, m_cells);
}

void SimBms::setSoc(double soc)
{
    m_soc = qBound(0.0, soc, 1.0);
    // The value also becomes the one restart() returns to.
    m_startSoc = m_soc;
}

void SimBms::restart()
{
    SimDevice::restart();
    // Lifetime charge and discharge totals and the cell offsets are kept, so totals and balancing
    // progress survive a power cycle; only SOC, the resettable counters and the command states go
    // back.
    m_soc = m_startSoc;
    m_ah = m_wh = 0.0;
    m_forceBalance = false;
    m_chargeAllowed = true;
    m_balanceOverride.fill(0, m_cells);
}

double SimBms::packCurrent() const
{
    double i = 0.0;
    if (bus()) {
        for (SimDevice *d : bus()->devices()) {
            if (d->kind() == Kind::MotorController) {
                i += static_cast<SimMotorController *>(d)->inputCurrent();
            }
        }
    }
    // m_currentOffset is what COMM_BMS_ZERO_CURRENT_OFFSET accumulated, so right after that
    // command the reading is close to zero while the load stays the same.
    return i + 0.05 - m_currentOffset; // the BMS itself and whatever else hangs on the pack
}

QVector<double> SimBms::cellVoltages() const
{
    QVector<double> v;
    for (int i = 0; i < m_cells; ++i) {
        // Example: SOC 0.85 gives 3.0 + 1.2·0.85 = 4.02 V before the offset; at 10 A the 0.012 Ω
        // resistance takes 0.12 V, leaving about 3.90 V. m_current is the value from the last
        // tick, so voltages change only on ticks or after setSoc.
        v.append(kCellEmptyV + kCellSpanV * m_soc + m_cellOffsets.at(i) - m_current * kCellResistance);
    }
    return v;
}

QVector<bool> SimBms::balancing() const
{
    const QVector<double> v = cellVoltages();
    const double minV = *std::min_element(v.begin(), v.end());
    QVector<bool> b;
    for (int i = 0; i < m_cells; ++i) {
        const int ov = m_balanceOverride.at(i);
        const bool automatic = (m_forceBalance || m_chargeAllowed) && v.at(i) > minV + kBalanceThresholdV;
        // Override 2 forces the bleed on, and any value other than 0 or 2 forces it off. Only 0
        // applies the rule: charging allowed or a forced balance, and the cell more than 0.01 V
        // above the lowest.
        b.append(ov == 2 || (ov == 0 && automatic));
    }
    return b;
}

void SimBms::tick(double dtSec)
{
    m_timeS += dtSec;
    // This must come first, because the voltages and counters below use this tick's current.
    m_current = packCurrent();
    // Positive current means discharge. Example: 10 A over a 0.02 s tick gives 10·0.02/3600 ≈
    // 5.6e-5 Ah, which drops SOC by 5.6e-6 with the 10 Ah default.
    const double dAh = m_current * dtSec / 3600.0;
    // Pack voltage for the energy count is the open-circuit level at the SOC before this step,
    // without cell offsets or sag.
    const double vTot = m_cells * (kCellEmptyV + kCellSpanV * m_soc);
    // A capacity below 0.1 Ah is treated as 0.1, so a zero capacity does not divide by zero.
    m_soc = qBound(0.0, m_soc - dAh / qMax(0.1, m_capacityAh), 1.0);
    m_ah += dAh;
    m_wh += dAh * vTot;
    // The lifetime totals only grow: discharge adds to one pair, and charge adds its magnitude to
    // the other.
    if (dAh >= 0) {
        m_ahDisTotal += dAh;
        m_whDisTotal += dAh * vTot;
    } else {
        m_ahChgTotal -= dAh;
        m_whChgTotal -= dAh * vTot;
    }
    const QVector<bool> bal = balancing();
    for (int i = 0; i < m_cells; ++i) {
        if (bal.at(i)) {
            // Bleeding lowers the offset by 0.0005 V/s; a cell 0.02 V above the lowest reaches the
            // 0.01 V threshold after about 20 s, and then automatic balancing stops for it.
            m_cellOffsets[i] -= kBalanceRateVPerS * dtSec;
        }
    }
}

void SimBms::handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_BMS_GET_VALUES:
        reply(linkId, valuesReply());
        break;
    case COMM_BMS_SET_CHARGE_ALLOWED:
        m_chargeAllowed = data.popUint8() != 0;
        req.fields.insert("allowed", m_chargeAllowed);
        break;
    case COMM_BMS_SET_BALANCE_OVERRIDE: {
        const int cell = data.popUint8();
        const int ov = data.popUint8();
        req.fields.insert("cell", cell);
        req.fields.insert("override", ov);
        // The cell index is an unsigned byte, so only the upper bound needs checking; an index
        // past the last cell is logged but changes nothing.
        if (cell < m_cells) {
            m_balanceOverride[cell] = ov;
        }
        break;
    }
    case COMM_BMS_RESET_COUNTERS: {
        const bool ah = data.popUint8() != 0;
        const bool wh = data.popUint8() != 0;
        req.fields.insert("ah", ah);
        req.fields.insert("wh", wh);
        if (ah)
            m_ah = 0.0;
        if (wh)
            m_wh = 0.0;
        break;
    }
    case COMM_BMS_FORCE_BALANCE:
        m_forceBalance = data.popUint8() != 0;
        req.fields.insert("bal_en", m_forceBalance);
        break;
    case COMM_BMS_ZERO_CURRENT_OFFSET:
        // The current reading already has the old offset removed, so adding it makes the next
        // packCurrent() about zero at an unchanged load.
        m_currentOffset += m_current;
        break;
    default:
        SimDevice::handleRequest(code, data, req, linkId);
        break;
    }
}

QByteArray SimBms::valuesReply() const
{
    const QVector<double> cells = cellVoltages();
    const QVector<bool> bal = balancing();
    double vTot = 0.0;
    double highest = 0.0;
    for (double v : cells) {
        vTot += v;
    }
    VByteArray r;
    r.appendUint8(COMM_BMS_GET_VALUES);
    r.appendDouble32(vTot, 1000000.0);
    r.appendDouble32(0.0, 1000000.0);
    r.appendDouble32(m_current, 1000000.0);
    r.appendDouble32(m_current, 1000000.0);
    r.appendDouble32(m_ah, 1000.0);
    r.appendDouble32(m_wh, 1000.0);
    r.appendUint8(quint8(m_cells));
    for (double v : cells) {
        r.appendDouble16(v, 1000.0);
    }
    for (bool b : bal) {
        r.appendInt8(b ? 1 : 0);
    }
    // Temperatures rise 0.05 °C per ampere; at 10 A the four sensors read 24.5, 25.0, 25.5 and
    // 26.0, and highest ends as 26.0.
    r.appendUint8(kTempSensors);
    for (int i = 0; i < kTempSensors; ++i) {
        const double t = 24.0 + i * 0.5 + qAbs(m_current) * 0.05;
        highest = qMax(highest, t);
        r.appendDouble16(t, 100.0);
    }
    r.appendDouble16(30.0, 100.0); // temp_ic
    r.appendDouble16(23.0, 100.0); // temp_hum_sensor
    r.appendDouble16(45.0, 100.0); // humidity
    r.appendDouble16(highest, 100.0);
    r.appendDouble16(m_soc, 1000.0);
    r.appendDouble16(0.98, 1000.0);
    r.appendUint8(quint8(canId()));
    r.appendFloat32Auto(m_ahChgTotal);
    r.appendFloat32Auto(m_whChgTotal);
    r.appendFloat32Auto(m_ahDisTotal);
    r.appendFloat32Auto(m_whDisTotal);
    r.appendDouble16(101300.0, 0.1); // pressure, Pa
    r.appendUint8(1); // data_version
    r.appendString(m_chargeAllowed ? QStringLiteral("Ready") : QStringLiteral("Charge disabled"));
    return std::move(r);
}

QList<QByteArray> SimBms::canStatusMessages() const
{
    const QVector<double> cells = cellVoltages();
    const QVector<bool> bal = balancing();
    double vTot = 0.0;
    for (double v : cells) {
        vTot += v;
    }
    auto start = [this](quint8 pkt) {
        VByteArray vb;
        vb.appendUint8(COMM_BMS_CAN_STATUS);
        vb.appendUint8(quint8(canId()));
        vb.appendUint8(pkt);
        return vb;
    };
    QList<QByteArray> out;
    VByteArray m = start(kPktVTot);
    m.appendFloat32Auto(vTot);
    m.appendFloat32Auto(0.0);
    out << m;
    m = start(kPktI);
    m.appendFloat32Auto(m_current);
    m.appendFloat32Auto(m_current);
    out << m;
    m = start(kPktAhWh);
    m.appendFloat32Auto(m_ah);
    m.appendFloat32Auto(m_wh);
    out << m;
    // Cell voltages go three per frame, with the first index and the cell count in front; 10 cells
    // give frames starting at 0, 3, 6 and 9, the last holding one voltage.
    for (int k = 0; k < m_cells; k += kValuesPerFrame) {
        m = start(kPktVCell);
        m.appendUint8(quint8(k));
        m.appendUint8(quint8(m_cells));
        for (int i = k; i < qMin(k + kValuesPerFrame, m_cells); ++i) {
            m.appendDouble16(cells.at(i), 1000.0);
        }
        out << m;
    }
    quint64 bits = 0;
    // Up to 56 balance flags fit. The first word carries the cell count in its top byte and flags
    // 32–55 in its lower 24 bits; the second word carries flags 0–31.
    for (int i = 0; i < m_cells && i < 56; ++i) {
        if (bal.at(i)) {
            bits |= quint64(1) << i;
        }
    }
    m = start(kPktBal);
    m.appendUint32(quint32(m_cells) << 24 | quint32((bits >> 32) & 0xFFFFFF));
    m.appendUint32(quint32(bits & 0xFFFFFFFFu));
    out << m;
    // The four sensors give two frames: indices 0–2, then index 3.
    for (int k = 0; k < kTempSensors; k += kValuesPerFrame) {
        m = start(kPktTemps);
        m.appendUint8(quint8(k));
        m.appendUint8(kTempSensors);
        for (int i = k; i < qMin(k + kValuesPerFrame, kTempSensors); ++i) {
            m.appendDouble16(24.0 + i * 0.5 + qAbs(m_current) * 0.05, 100.0);
        }
        out << m;
    }
    m = start(kPktHum);
    m.appendDouble16(23.0, 100.0);
    m.appendDouble16(45.0, 100.0);
    m.appendDouble16(30.0, 100.0);
    out << m;
    m = start(kPktSocSohTempStat);
    m.appendDouble16(*std::min_element(cells.begin(), cells.end()), 1000.0);
    m.appendDouble16(*std::max_element(cells.begin(), cells.end()), 1000.0);
    // SOC and SOH go as one byte each, scaled to 255: SOC 0.85 becomes 217 and SOH 0.98 becomes
    // 250. The temperature byte truncates 25.5 + 0.05·|I|, giving 26 at 10 A.
    m.appendUint8(quint8(qRound(m_soc * 255.0)));
    m.appendUint8(quint8(qRound(0.98 * 255.0)));
    m.appendUint8(quint8(25.5 + qAbs(m_current) * 0.05));
    out << m;
    m = start(kPktAhWhChgTotal);
    m.appendFloat32Auto(m_ahChgTotal);
    m.appendFloat32Auto(m_whChgTotal);
    out << m;
    m = start(kPktAhWhDisTotal);
    m.appendFloat32Auto(m_ahDisTotal);
    m.appendFloat32Auto(m_whDisTotal);
    out << m;
    return out;
}
