#pragma once

#include <QMetaType>

#include "wire/datatypes.h"

// One row of the realtime data log: the realtime values that made it, the setup and IMU values last
// received, and the phone's position. Times are milliseconds since local midnight.
struct LOG_DATA
{
    Q_GADGET
    // Read-only in QML: the records have no comparison, which a writable member property needs.
    Q_PROPERTY(MC_VALUES values READ getValues)
    Q_PROPERTY(SETUP_VALUES setupValues READ getSetupValues)
    Q_PROPERTY(IMU_VALUES imuValues READ getImuValues)
    Q_PROPERTY(int valTime MEMBER valTime)
    Q_PROPERTY(int setupValTime MEMBER setupValTime)
    Q_PROPERTY(int imuValTime MEMBER imuValTime)
    Q_PROPERTY(int posTime MEMBER posTime)
    Q_PROPERTY(double lat MEMBER lat)
    Q_PROPERTY(double lon MEMBER lon)
    Q_PROPERTY(double alt MEMBER alt)
    Q_PROPERTY(double gVel MEMBER gVel)
    Q_PROPERTY(double vVel MEMBER vVel)
    Q_PROPERTY(double hAcc MEMBER hAcc)
    Q_PROPERTY(double vAcc MEMBER vAcc)

public:
    MC_VALUES getValues() const { return values; }
    SETUP_VALUES getSetupValues() const { return setupValues; }
    IMU_VALUES getImuValues() const { return imuValues; }

    MC_VALUES values;
    SETUP_VALUES setupValues;
    IMU_VALUES imuValues;
    int valTime = 0;
    // -1: no setup values, IMU values or usable position.
    int setupValTime = -1;
    int imuValTime = -1;
    int posTime = -1;
    double lat = 0.0;
    double lon = 0.0;
    double alt = 0.0;
    double gVel = 0.0;
    double vVel = 0.0;
    double hAcc = 0.0;
    double vAcc = 0.0;
};
Q_DECLARE_METATYPE(LOG_DATA)
