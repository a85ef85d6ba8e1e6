#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariantList>

class LogTable;

// What a ride log adds up to. Values a log cannot give (no speed, no positions, too short a distance for
// a consumption) are NaN; the texts show "-" for them.
struct LogSummary
{
    Q_GADGET
    Q_PROPERTY(int rows MEMBER rows)
    Q_PROPERTY(double durationS MEMBER durationS)
    Q_PROPERTY(double distanceM MEMBER distanceM)
    Q_PROPERTY(double movingTimeS MEMBER movingTimeS)
    Q_PROPERTY(double avgSpeedKmh MEMBER avgSpeedKmh)
    Q_PROPERTY(double topSpeedKmh MEMBER topSpeedKmh)
    Q_PROPERTY(double energyUsedWh MEMBER energyUsedWh)
    Q_PROPERTY(double energyRegenWh MEMBER energyRegenWh)
    Q_PROPERTY(double whPerKm MEMBER whPerKm)
    Q_PROPERTY(double peakCurrentA MEMBER peakCurrentA)
    Q_PROPERTY(double peakRegenCurrentA MEMBER peakRegenCurrentA)
    Q_PROPERTY(double avgCurrentA MEMBER avgCurrentA)
    Q_PROPERTY(double peakMotorCurrentA MEMBER peakMotorCurrentA)
    Q_PROPERTY(double peakPowerW MEMBER peakPowerW)
    Q_PROPERTY(double avgPowerW MEMBER avgPowerW)
    Q_PROPERTY(double maxTempMos MEMBER maxTempMos)
    Q_PROPERTY(double maxTempMotor MEMBER maxTempMotor)
    Q_PROPERTY(double minCellVoltage MEMBER minCellVoltage)
    Q_PROPERTY(double minInputVoltage MEMBER minInputVoltage)
    Q_PROPERTY(QVariantList faults MEMBER faults)

public:
    // Slower than this counts as standing still.
    static constexpr double kMovingSpeedMs = 0.5;
    // Below this distance a consumption per km says nothing.
    static constexpr double kMinDistanceForRateM = 50.0;

    static LogSummary of(const LogTable &table);

    // The summary as JSON (NaN as null) and as lines of "name: value unit".
    QJsonObject toJson() const;
    QString toText() const;
    // Rows of [label, text] for a view, in the order of toText().
    Q_INVOKABLE QVariantList lines() const;

    int rows = 0;
    double durationS = 0;
    double distanceM = 0;
    double movingTimeS = 0;
    double avgSpeedKmh = qQNaN();
    double topSpeedKmh = qQNaN();
    double energyUsedWh = 0;
    double energyRegenWh = 0;
    double whPerKm = qQNaN();
    double peakCurrentA = qQNaN();
    double peakRegenCurrentA = qQNaN();
    double avgCurrentA = qQNaN();
    double peakMotorCurrentA = qQNaN();
    double peakPowerW = qQNaN();
    double avgPowerW = qQNaN();
    double maxTempMos = qQNaN();
    double maxTempMotor = qQNaN();
    double minCellVoltage = qQNaN();
    double minInputVoltage = qQNaN();
    // One map per fault that began: {timeS, row, code, name}.
    QVariantList faults;
};
Q_DECLARE_METATYPE(LogSummary)
