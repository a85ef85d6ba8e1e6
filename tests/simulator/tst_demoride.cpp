// The demo bus ridden by its rider: two loops of simulated time stay within what an e-scooter rider
// sees (speeds, currents, voltages, temperatures, a hill, stops, a discharging pack whose cells
// balance), and a session reads the records the simulator sends in the units they carry: the angles in
// radians, the speed of the setup values as the motor configuration's wheel turns it, the BMS from the
// first request.

#include "sessionresponder.h"
#include "simfixture.h"

#include "config/configparams.h"
#include "protocol/commands.h"
#include "simulator/simbms.h"
#include "simulator/simrider.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cmath>

namespace {
constexpr int kWaitMs = 15000;
constexpr double kStepS = 0.1;
}

class TestDemoRide : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rideStaysBelievable();
    void sessionReadsWhatTheSimulatorSends();
};

void TestDemoRide::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool demo ride test"));
    QLoggingCategory::setFilterRules(QStringLiteral("zelk.sim.debug=false"));
}

void TestDemoRide::rideStaysBelievable()
{
    SimBus bus;
    QVERIFY(SimScenario::load(SimScenario::defaultScenarioJson(), &bus));
    auto *mc = static_cast<SimMotorController *>(bus.device(1));
    auto *bms = static_cast<SimBms *>(bus.device(10));
    SimRider rider(&bus);
    rider.start();
    const double socBefore = bms->soc();
    double maxKmh = 0, minKmh = 1e9, maxGrade = 0, minGrade = 0, maxIn = 0, minIn = 0, minV = 1e9, maxV = 0;
    int standingSteps = 0;
    bool balanced = false;
    for (double t = 0; t < 2 * SimRider::kLoopS; t += kStepS) {
        rider.step(t);
        bus.advance(kStepS);
        const double kmh = mc->speedMs() * 3.6;
        maxKmh = qMax(maxKmh, kmh);
        minKmh = qMin(minKmh, kmh);
        standingSteps += kmh == 0.0 ? 1 : 0;
        maxGrade = qMax(maxGrade, mc->roadGrade());
        minGrade = qMin(minGrade, mc->roadGrade());
        maxIn = qMax(maxIn, mc->inputCurrent());
        minIn = qMin(minIn, mc->inputCurrent());
        minV = qMin(minV, mc->inputVoltage());
        maxV = qMax(maxV, mc->inputVoltage());
        for (bool b : bms->balancing())
            balanced = balanced || b;
    }
    // Town speed, never the speed of a car; it stands at the crossing and sets off again.
    QVERIFY2(maxKmh > 22 && maxKmh < 30, qPrintable(QString::number(maxKmh)));
    QCOMPARE(minKmh, 0.0);
    QVERIFY(standingSteps * kStepS > 10);
    // A gentle hill up and down.
    QVERIFY(maxGrade > 0.035 && maxGrade <= 0.04);
    QVERIFY(minGrade < -0.02);
    // Battery current within the controller's limits, charging back while braking; the pack sags
    // under load and discharges.
    QVERIFY2(maxIn > 3 && maxIn <= 18.5, qPrintable(QString::number(maxIn)));
    QVERIFY2(minIn < -0.5, qPrintable(QString::number(minIn)));
    QVERIFY2(minV > 39.6 && maxV < 50.4 && maxV - minV > 1.0, qPrintable(QString("%1 %2").arg(minV).arg(maxV)));
    QVERIFY(bms->soc() < socBefore && bms->soc() > socBefore - 0.05);
    QVERIFY(balanced);
}

void TestDemoRide::sessionReadsWhatTheSimulatorSends()
{
    SimFixture sim;
    QVERIFY(sim.start());
    auto zelk = makeSession();
    QSignalSpy loaded(zelk.get(), &ZelkInterface::customConfigLoadDone);
    zelk->connectTcp(QStringLiteral("127.0.0.1"), sim.server.tcpPort());
    QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > 0, kWaitMs);
    SimRider rider(&sim.bus);
    rider.start();
    rider.step(0.0);
    Commands *c = zelk->commands();

    // The BMS answers the first request, through the connected controller.
    QSignalSpy bms(c, &Commands::bmsValuesRx);
    c->bmsGetValues();
    QTRY_VERIFY_WITH_TIMEOUT(bms.size() > 0, kWaitMs);
    const BMS_VALUES b = bms.first().at(0).value<BMS_VALUES>();
    QCOMPARE(b.v_cells.size(), 12);
    QCOMPARE(b.is_balancing.size(), 12);
    double sum = 0;
    for (double v : b.v_cells) {
        QVERIFY(v > 3.5 && v < 4.2);
        sum += v;
    }
    QVERIFY(qAbs(b.v_tot - sum) < 0.01);
    QVERIFY(qAbs(b.soc - 0.82) < 0.01);

    // Angles in radians: the board lies on the road, pitched by its grade.
    QSignalSpy imu(c, &Commands::valuesImuReceived);
    c->getImuData(0xFFFF);
    QTRY_VERIFY_WITH_TIMEOUT(imu.size() > 0, kWaitMs);
    const IMU_VALUES v = imu.first().at(0).value<IMU_VALUES>();
    const double grade = sim.controller(1)->roadGrade();
    QVERIFY2(qAbs(v.pitch - std::atan(grade)) < 0.01, qPrintable(QString("%1 %2").arg(v.pitch).arg(grade)));
    QVERIFY(qAbs(v.roll) < 0.05);
    QVERIFY(qAbs(v.yaw) <= M_PI);
    QVERIFY(qAbs(std::sqrt(v.accX * v.accX + v.accY * v.accY + v.accZ * v.accZ) - 1.0) < 0.1);
    // The quaternion is the same orientation.
    const double pitchFromQ = std::asin(2.0 * (v.q0 * v.q2 - v.q3 * v.q1));
    QVERIFY(qAbs(pitchFromQ - v.pitch) < 1e-4);
    QVERIFY(qAbs(v.q0 * v.q0 + v.q1 * v.q1 + v.q2 * v.q2 + v.q3 * v.q3 - 1.0) < 1e-4);

    // The speed of the setup values is the ERPM through the wheel, gear and poles of the configuration
    // the session read, as the setup page turns ERPM into a speed.
    QSignalSpy read(zelk->mcConfig(), &ConfigParams::updated);
    c->getMcconf();
    QTRY_VERIFY_WITH_TIMEOUT(read.size() > 0, kWaitMs);
    QSignalSpy setup(c, &Commands::valuesSetupReceived);
    c->getValuesSetup();
    QTRY_VERIFY_WITH_TIMEOUT(setup.size() > 0, kWaitMs);
    const SETUP_VALUES s = setup.first().at(0).value<SETUP_VALUES>();
    const ConfigParams *mcconf = zelk->mcConfig();
    const double perErpm = mcconf->getParamDouble(QStringLiteral("si_wheel_diameter")) * M_PI
                           / (mcconf->getParamInt(QStringLiteral("si_motor_poles")) / 2.0
                              * mcconf->getParamDouble(QStringLiteral("si_gear_ratio")) * 60.0);
    QVERIFY2(qAbs(s.speed - s.rpm * perErpm) < 0.01, qPrintable(QString("%1 %2").arg(s.speed).arg(s.rpm)));
    QVERIFY2(s.speed * 3.6 > 15 && s.speed * 3.6 < 30, qPrintable(QString::number(s.speed * 3.6)));
    QCOMPARE(s.num_zelks, 2);
}

QTEST_MAIN(TestDemoRide)
#include "tst_demoride.moc"
