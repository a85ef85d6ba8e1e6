/*
 * Plain value structs for the decoded replies of a controller, one struct per kind of reply. Each
 * one is a Q_GADGET whose MEMBER properties expose every field by name, so QML and QVariant code
 * can read the values without a QObject. Numeric fields start at zero, fault codes at
 * FAULT_CODE_NONE and texts empty, so a default-constructed struct reads all zeros; IMU_VALUES::q0
 * is the one exception. SETUP_VALUES and STAT_VALUES add invokable helpers, defined in
 * datatypes_values.cpp, that derive display values from their fields.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include "wire/datatypes_enums.h"

// Realtime values of one controller (replies 4 and 50).
struct MC_VALUES
{
    // Gives the struct a static meta-object without making it a QObject, so it stays copyable by
    // value. Each MEMBER property reads and writes the field of the same name directly and has no
    // notify signal.
    Q_GADGET
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double temp_mos MEMBER temp_mos)
    Q_PROPERTY(double temp_mos_1 MEMBER temp_mos_1)
    Q_PROPERTY(double temp_mos_2 MEMBER temp_mos_2)
    Q_PROPERTY(double temp_mos_3 MEMBER temp_mos_3)
    Q_PROPERTY(double temp_motor MEMBER temp_motor)
    Q_PROPERTY(double current_motor MEMBER current_motor)
    Q_PROPERTY(double current_in MEMBER current_in)
    Q_PROPERTY(double id MEMBER id)
    Q_PROPERTY(double iq MEMBER iq)
    Q_PROPERTY(double rpm MEMBER rpm)
    Q_PROPERTY(double duty_now MEMBER duty_now)
    Q_PROPERTY(double amp_hours MEMBER amp_hours)
    Q_PROPERTY(double amp_hours_charged MEMBER amp_hours_charged)
    Q_PROPERTY(double watt_hours MEMBER watt_hours)
    Q_PROPERTY(double watt_hours_charged MEMBER watt_hours_charged)
    Q_PROPERTY(int tachometer MEMBER tachometer)
    Q_PROPERTY(int tachometer_abs MEMBER tachometer_abs)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(mc_fault_code fault_code MEMBER fault_code)
    Q_PROPERTY(int zelk_id MEMBER zelk_id)
    Q_PROPERTY(QString fault_str MEMBER fault_str)
    Q_PROPERTY(double vd MEMBER vd)
    Q_PROPERTY(double vq MEMBER vq)
    Q_PROPERTY(bool has_timeout MEMBER has_timeout)
    Q_PROPERTY(bool kill_sw_active MEMBER kill_sw_active)

public:
    double v_in = 0.0;
    double temp_mos = 0.0;
    double temp_mos_1 = 0.0;
    double temp_mos_2 = 0.0;
    double temp_mos_3 = 0.0;
    double temp_motor = 0.0;
    double current_motor = 0.0;
    double current_in = 0.0;
    double id = 0.0;
    double iq = 0.0;
    double rpm = 0.0;
    double duty_now = 0.0;
    double amp_hours = 0.0;
    double amp_hours_charged = 0.0;
    double watt_hours = 0.0;
    double watt_hours_charged = 0.0;
    // Int here, whereas SETUP_VALUES keeps both tachometer fields as double.
    int tachometer = 0;
    int tachometer_abs = 0;
    double position = 0.0;
    // fault_str sits beside this code but is not derived from it anywhere in the struct; it starts
    // empty.
    mc_fault_code fault_code = FAULT_CODE_NONE;
    int zelk_id = 0;
    QString fault_str;
    double vd = 0.0;
    double vq = 0.0;
    bool has_timeout = false;
    bool kill_sw_active = false;
};

// Values summed or converted by the controller over all controllers of a vehicle (replies 47 and 51).
struct SETUP_VALUES
{
    Q_GADGET
    Q_PROPERTY(double temp_mos MEMBER temp_mos)
    Q_PROPERTY(double temp_motor MEMBER temp_motor)
    Q_PROPERTY(double current_motor MEMBER current_motor)
    Q_PROPERTY(double current_in MEMBER current_in)
    Q_PROPERTY(double duty_now MEMBER duty_now)
    Q_PROPERTY(double rpm MEMBER rpm)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double battery_level MEMBER battery_level)
    Q_PROPERTY(double amp_hours MEMBER amp_hours)
    Q_PROPERTY(double amp_hours_charged MEMBER amp_hours_charged)
    Q_PROPERTY(double watt_hours MEMBER watt_hours)
    Q_PROPERTY(double watt_hours_charged MEMBER watt_hours_charged)
    Q_PROPERTY(double tachometer MEMBER tachometer)
    Q_PROPERTY(double tachometer_abs MEMBER tachometer_abs)
    Q_PROPERTY(double position MEMBER position)
    Q_PROPERTY(mc_fault_code fault_code MEMBER fault_code)
    Q_PROPERTY(int zelk_id MEMBER zelk_id)
    Q_PROPERTY(int num_zelks MEMBER num_zelks)
    Q_PROPERTY(double battery_wh MEMBER battery_wh)
    Q_PROPERTY(QString fault_str MEMBER fault_str)
    Q_PROPERTY(quint32 odometer MEMBER odometer)
    Q_PROPERTY(quint32 uptime_ms MEMBER uptime_ms)

public:
    // Uptime as a time of day ("hh:mm:ss"), so it wraps after 24 hours.
    Q_INVOKABLE QString uptimeString() const;

    double temp_mos = 0.0;
    double temp_motor = 0.0;
    double current_motor = 0.0;
    double current_in = 0.0;
    double duty_now = 0.0;
    double rpm = 0.0;
    double speed = 0.0;
    double v_in = 0.0;
    double battery_level = 0.0;
    double amp_hours = 0.0;
    double amp_hours_charged = 0.0;
    double watt_hours = 0.0;
    double watt_hours_charged = 0.0;
    double tachometer = 0.0;
    double tachometer_abs = 0.0;
    double position = 0.0;
    mc_fault_code fault_code = FAULT_CODE_NONE;
    int zelk_id = 0;
    int num_zelks = 0;
    double battery_wh = 0.0;
    QString fault_str;
    // Unsigned 32-bit like uptime_ms; these two are the only unsigned fields of the struct.
    quint32 odometer = 0;
    // uptimeString() keeps only this value modulo one day: 90,061,000 ms (25 h 1 min 1 s) shows as
    // "01:01:01".
    quint32 uptime_ms = 0;
};

// IMU values (reply 65). Orientation, acceleration, rate and field are in the controller's units.
struct IMU_VALUES
{
    Q_GADGET
    Q_PROPERTY(double roll MEMBER roll)
    Q_PROPERTY(double pitch MEMBER pitch)
    Q_PROPERTY(double yaw MEMBER yaw)
    Q_PROPERTY(double accX MEMBER accX)
    Q_PROPERTY(double accY MEMBER accY)
    Q_PROPERTY(double accZ MEMBER accZ)
    Q_PROPERTY(double gyroX MEMBER gyroX)
    Q_PROPERTY(double gyroY MEMBER gyroY)
    Q_PROPERTY(double gyroZ MEMBER gyroZ)
    Q_PROPERTY(double magX MEMBER magX)
    Q_PROPERTY(double magY MEMBER magY)
    Q_PROPERTY(double magZ MEMBER magZ)
    Q_PROPERTY(double q0 MEMBER q0)
    Q_PROPERTY(double q1 MEMBER q1)
    Q_PROPERTY(double q2 MEMBER q2)
    Q_PROPERTY(double q3 MEMBER q3)
    Q_PROPERTY(int zelk_id MEMBER zelk_id)

public:
    double roll = 0.0;
    double pitch = 0.0;
    double yaw = 0.0;
    double accX = 0.0;
    double accY = 0.0;
    double accZ = 0.0;
    double gyroX = 0.0;
    double gyroY = 0.0;
    double gyroZ = 0.0;
    double magX = 0.0;
    double magY = 0.0;
    double magZ = 0.0;
    // Starts at 1.0, while every other field of this struct starts at zero.
    double q0 = 1.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
    int zelk_id = 0;
};

// Ride statistics collected by the controller (reply 128).
struct STAT_VALUES
{
    Q_GADGET
    Q_PROPERTY(double speed_avg MEMBER speed_avg)
    Q_PROPERTY(double speed_max MEMBER speed_max)
    Q_PROPERTY(double power_avg MEMBER power_avg)
    Q_PROPERTY(double power_max MEMBER power_max)
    Q_PROPERTY(double temp_motor_avg MEMBER temp_motor_avg)
    Q_PROPERTY(double temp_motor_max MEMBER temp_motor_max)
    Q_PROPERTY(double temp_mos_avg MEMBER temp_mos_avg)
    Q_PROPERTY(double temp_mos_max MEMBER temp_mos_max)
    Q_PROPERTY(double current_avg MEMBER current_avg)
    Q_PROPERTY(double current_max MEMBER current_max)
    Q_PROPERTY(double count_time MEMBER count_time)

public:
    // Distance covered, m.
    Q_INVOKABLE double distance() const;
    // Energy used, Wh.
    Q_INVOKABLE double energy() const;
    // Charge used, Ah.
    Q_INVOKABLE double ah() const;
    // Energy per distance, Wh/km.
    Q_INVOKABLE double efficiency() const;

    // distance() multiplies it by count_time: 5.0 with count_time 600 gives 3000 m.
    double speed_avg = 0.0;
    double speed_max = 0.0;
    // energy() is power_avg × count_time / 3600, so 300 with count_time 600 gives 50 Wh.
    // efficiency() divides that by distance() / 1000; with speed_avg 5.0 this is 50 / 3 ≈ 16.7
    // Wh/km.
    double power_avg = 0.0;
    double power_max = 0.0;
    double temp_motor_avg = 0.0;
    double temp_motor_max = 0.0;
    double temp_mos_avg = 0.0;
    double temp_mos_max = 0.0;
    // ah() uses the same form as energy(): 10.0 with count_time 600 gives 10 × 600 / 3600 ≈ 1.67
    // Ah.
    double current_avg = 0.0;
    double current_max = 0.0;
    // All four helpers multiply by this value.
    double count_time = 0.0;
};

// Position fix of the controller's GNSS receiver (reply 150).
struct GNSS_DATA
{
    Q_GADGET
    Q_PROPERTY(double lat MEMBER lat)
    Q_PROPERTY(double lon MEMBER lon)
    Q_PROPERTY(double height MEMBER height)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(double hdop MEMBER hdop)
    Q_PROPERTY(int ms_today MEMBER ms_today)
    Q_PROPERTY(int yy MEMBER yy)
    Q_PROPERTY(int mo MEMBER mo)
    Q_PROPERTY(int dd MEMBER dd)
    Q_PROPERTY(double age_s MEMBER age_s)

public:
    double lat = 0.0;
    double lon = 0.0;
    double height = 0.0;
    double speed = 0.0;
    double hdop = 0.0;
    int ms_today = 0;
    int yy = 0;
    int mo = 0;
    int dd = 0;
    double age_s = 0.0;
};

// Declares each of the five structs to Qt's meta-type system so that a QVariant can carry it, for
// example across to QML.
Q_DECLARE_METATYPE(MC_VALUES)
Q_DECLARE_METATYPE(SETUP_VALUES)
Q_DECLARE_METATYPE(IMU_VALUES)
Q_DECLARE_METATYPE(STAT_VALUES)
Q_DECLARE_METATYPE(GNSS_DATA)
