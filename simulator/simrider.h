#pragma once

#include <QHash>

class SimBus;

// A rider for the demo: rides the vehicle of every motor controller on the bus in a loop of cruising
// at town speed, braking for a crossing, waiting there and setting off again, with throttle and brake
// commands that a tick repeats (a command holds for a second in the controller). The road's hill lies
// in the controllers' vehicles; the rider keeps the speed on it.
class SimRider
{
public:
    static constexpr double kCruiseMs = 25.0 / 3.6;
    // The loop: cruising until kBrakeAtS, braking until the vehicle stands, waiting until kGoAtS.
    static constexpr double kLoopS = 100.0;
    static constexpr double kBrakeAtS = 70.0;
    static constexpr double kGoAtS = 88.0;
    static constexpr double kMaxThrottleA = 22.0;
    static constexpr double kBrakeA = 12.0;
    // Throttle from the speed error (A per m/s) and its integral (A per m).
    static constexpr double kGainA = 10.0;
    static constexpr double kIntegralGainA = 2.0;

    explicit SimRider(SimBus *bus) : m_bus(bus) { }

    // The ride is under way: every vehicle rolls at cruising speed.
    void start();
    // Sends each controller its command for `elapsedS` seconds into the ride.
    void step(double elapsedS);
    // The speed the rider wants at that moment of the loop.
    static double targetSpeed(double elapsedS);

private:
    SimBus *m_bus;
    double m_lastS = 0.0;
    QHash<int, double> m_integral; // per CAN id
};
