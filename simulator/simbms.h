#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

#include "simulator/simdevice.h"

// An emulated battery management system. Its pack feeds the motor controllers on the same bus, so
// cell voltages sag and the charge counts down while they draw current. On the CAN bus it broadcasts
// status frames, which the connected device passes on as message 113.
class SimBms : public SimDevice
{
    Q_OBJECT

public:
    static constexpr double kCellEmptyV = 3.0;
    static constexpr double kCellSpanV = 1.2;
    static constexpr double kCellResistance = 0.012;
    static constexpr double kBalanceThresholdV = 0.01;
    static constexpr double kBalanceRateVPerS = 0.0005;

    SimBms(int canId, int cells, QObject *parent = nullptr);

    Kind kind() const override { return Kind::Bms; }
    void handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId) override;
    void tick(double dtSec) override;
    void restart() override;

    void setCapacityAh(double ah) { m_capacityAh = ah; }
    void setSoc(double soc);
    double soc() const { return m_soc; }
    QVector<double> cellVoltages() const;
    QVector<bool> balancing() const;
    // The status frames of one broadcast round, each a complete message 113.
    QList<QByteArray> canStatusMessages() const;
    // The reply to a values request (message 96); a motor controller on the bus answers with it too.
    QByteArray valuesReply() const;

private:
    double packCurrent() const;

    int m_cells;
    double m_capacityAh = 10.0;
    double m_soc = 0.85;
    double m_startSoc = 0.85;
    double m_current = 0.0;
    double m_ah = 0.0;
    double m_wh = 0.0;
    double m_ahChgTotal = 0.0, m_whChgTotal = 0.0, m_ahDisTotal = 0.0, m_whDisTotal = 0.0;
    QVector<double> m_cellOffsets;
    QVector<int> m_balanceOverride; // 0 = automatic, 1 = off, 2 = on, per cell
    bool m_chargeAllowed = true;
    bool m_forceBalance = false;
    double m_currentOffset = 0.0;
    double m_timeS = 0.0;
};
