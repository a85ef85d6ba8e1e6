/*
 * Declares the status records that replies carry: firmware version, battery, power switch, IO
 * board, log field and temporary motor limits. Each is a Q_GADGET whose listed fields become
 * properties by name, and each is declared a metatype so it can travel in a QVariant. Fields start
 * at defaults such as -1 ids and ages or empty lists until a reply overwrites them.
 */
#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include "wire/datatypes_enums.h"

// The firmware-version reply (reply 0). Older firmware stops early; the rest keep these defaults.
struct FW_RX_PARAMS
{
    // Only fields listed with Q_PROPERTY are visible to pages and scripts; capabilityFlag is not
    // listed and stays reachable from C++ alone.
    Q_GADGET
    Q_PROPERTY(int major MEMBER major)
    Q_PROPERTY(int minor MEMBER minor)
    Q_PROPERTY(QString fwName MEMBER fwName)
    Q_PROPERTY(QString hw MEMBER hw)
    Q_PROPERTY(QByteArray uuid MEMBER uuid)
    Q_PROPERTY(bool isPaired MEMBER isPaired)
    Q_PROPERTY(int isTestFw MEMBER isTestFw)
    Q_PROPERTY(HW_TYPE hwType MEMBER hwType)
    Q_PROPERTY(int customConfigNum MEMBER customConfigNum)
    Q_PROPERTY(bool hasQmlHw MEMBER hasQmlHw)
    Q_PROPERTY(bool qmlHwFullscreen MEMBER qmlHwFullscreen)
    Q_PROPERTY(bool hasQmlApp MEMBER hasQmlApp)
    Q_PROPERTY(bool qmlAppFullscreen MEMBER qmlAppFullscreen)
    Q_PROPERTY(bool nrfNameSupported MEMBER nrfNameSupported)
    Q_PROPERTY(bool nrfPinSupported MEMBER nrfPinSupported)
    Q_PROPERTY(quint32 hwConfCrc MEMBER hwConfCrc)

public:
    // Device kind as the pages compare it: "ZELK", "ZELK BMS", "Custom Module" or "Unknown Hardware".
    Q_INVOKABLE QString hwTypeStr() const;

    // major and minor stay -1 when no version reply has filled them.
    int major = -1;
    int minor = -1;
    QString fwName;
    QString hw;
    QByteArray uuid;
    // isPaired defaults to false, as do all the QML and NRF flags below it.
    bool isPaired = false;
    int isTestFw = 0;
    // Defaults to the plain controller kind, so a reply that stops before this field reads as
    // ZELK.
    HW_TYPE hwType = HW_TYPE_ZELK;
    int customConfigNum = 0;
    // Sent by newer firmware; kept for completeness, nothing reads it.
    bool capabilityFlag = false;
    bool hasQmlHw = false;
    bool qmlHwFullscreen = false;
    bool hasQmlApp = false;
    bool qmlAppFullscreen = false;
    bool nrfNameSupported = false;
    bool nrfPinSupported = false;
    quint32 hwConfCrc = 0;
};

// Values of a battery management system (reply 96, CAN status message 113).
struct BMS_VALUES
{
    // updateTime has no property, so pages learn freshness only through age().
    Q_GADGET
    Q_PROPERTY(double v_tot MEMBER v_tot)
    Q_PROPERTY(double v_charge MEMBER v_charge)
    Q_PROPERTY(double i_in MEMBER i_in)
    Q_PROPERTY(double i_in_ic MEMBER i_in_ic)
    Q_PROPERTY(double ah_cnt MEMBER ah_cnt)
    Q_PROPERTY(double wh_cnt MEMBER wh_cnt)
    Q_PROPERTY(QVector<double> v_cells MEMBER v_cells)
    Q_PROPERTY(QVector<double> temps MEMBER temps)
    Q_PROPERTY(QVector<bool> is_balancing MEMBER is_balancing)
    Q_PROPERTY(double temp_ic MEMBER temp_ic)
    Q_PROPERTY(double humidity MEMBER humidity)
    Q_PROPERTY(double pressure MEMBER pressure)
    Q_PROPERTY(double temp_hum_sensor MEMBER temp_hum_sensor)
    Q_PROPERTY(double temp_cells_highest MEMBER temp_cells_highest)
    Q_PROPERTY(double soc MEMBER soc)
    Q_PROPERTY(double soh MEMBER soh)
    Q_PROPERTY(int can_id MEMBER can_id)
    Q_PROPERTY(double ah_cnt_chg_total MEMBER ah_cnt_chg_total)
    Q_PROPERTY(double wh_cnt_chg_total MEMBER wh_cnt_chg_total)
    Q_PROPERTY(double ah_cnt_dis_total MEMBER ah_cnt_dis_total)
    Q_PROPERTY(double wh_cnt_dis_total MEMBER wh_cnt_dis_total)
    Q_PROPERTY(int data_version MEMBER data_version)
    Q_PROPERTY(QString status MEMBER status)

public:
    // Marks the record as updated now.
    Q_INVOKABLE void updateTimeStamp();
    // Seconds since the last update, or -1 when the record was never updated.
    Q_INVOKABLE double age() const;

    // All quantities start at 0.0 and the lists empty; only updateTime tells a filled record from
    // a fresh one.
    double v_tot = 0.0;
    double v_charge = 0.0;
    double i_in = 0.0;
    double i_in_ic = 0.0;
    double ah_cnt = 0.0;
    double wh_cnt = 0.0;
    // v_cells, temps and is_balancing are separate lists; nothing here ties their lengths
    // together.
    QVector<double> v_cells;
    QVector<double> temps;
    QVector<bool> is_balancing;
    double temp_ic = 0.0;
    double humidity = 0.0;
    double pressure = 0.0;
    double temp_hum_sensor = 0.0;
    double temp_cells_highest = 0.0;
    double soc = 0.0;
    double soh = 0.0;
    // -1 means no CAN id was set.
    int can_id = -1;
    double ah_cnt_chg_total = 0.0;
    double wh_cnt_chg_total = 0.0;
    double ah_cnt_dis_total = 0.0;
    double wh_cnt_dis_total = 0.0;
    int data_version = 0;
    QString status;
    // Milliseconds since the epoch of the last update; -1 = never.
    qint64 updateTime = -1;
};

// Status of a power switch (reply 111).
struct PSW_STATUS
{
    // Every field is a property, so scripts see the whole switch state.
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(int psws_num MEMBER psws_num)
    Q_PROPERTY(double age_seconds MEMBER age_seconds)
    Q_PROPERTY(double v_in MEMBER v_in)
    Q_PROPERTY(double v_out MEMBER v_out)
    Q_PROPERTY(double temp MEMBER temp)
    Q_PROPERTY(bool is_out_on MEMBER is_out_on)
    Q_PROPERTY(bool is_pch_on MEMBER is_pch_on)
    Q_PROPERTY(bool is_dsc_on MEMBER is_dsc_on)

public:
    // id -1 and age_seconds -1 are the defaults of a record nothing has been written into.
    int id = -1;
    int psws_num = 0;
    double age_seconds = -1.0;
    double v_in = 0.0;
    double v_out = 0.0;
    double temp = 0.0;
    bool is_out_on = false;
    bool is_pch_on = false;
    bool is_dsc_on = false;
};

// Inputs of an IO board (reply 122). Each group has its own age; -1 = not received.
struct IO_BOARD_VALUES
{
    // The groups carry separate ages, so one record can hold fresh analog inputs beside digital
    // ones still at age -1.
    Q_GADGET
    Q_PROPERTY(int id MEMBER id)
    Q_PROPERTY(QVector<double> adc_1_4 MEMBER adc_1_4)
    Q_PROPERTY(QVector<double> adc_5_8 MEMBER adc_5_8)
    Q_PROPERTY(QVector<bool> digital MEMBER digital)
    Q_PROPERTY(double adc_1_4_age MEMBER adc_1_4_age)
    Q_PROPERTY(double adc_5_8_age MEMBER adc_5_8_age)
    Q_PROPERTY(double digital_age MEMBER digital_age)

public:
    // id -1 with every age at -1 is the state of a record nothing has been written into.
    int id = -1;
    QVector<double> adc_1_4;
    QVector<double> adc_5_8;
    QVector<bool> digital;
    double adc_1_4_age = -1.0;
    double adc_5_8_age = -1.0;
    double digital_age = -1.0;
};

// One field of a controller-driven log stream (reply 147).
struct LOG_HEADER
{
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString unit MEMBER unit)
    Q_PROPERTY(int precision MEMBER precision)
    // Scripts enumerate the properties; they have always seen the time-stamp flag first.
    Q_PROPERTY(bool isTimeStamp MEMBER isTimeStamp)
    Q_PROPERTY(bool isRelativeToFirst MEMBER isRelativeToFirst)
    Q_PROPERTY(double scaleStep MEMBER scaleStep)
    Q_PROPERTY(double scaleMax MEMBER scaleMax)

public:
    QString key;
    QString name;
    QString unit;
    int precision = 2;
    // Field order differs from property order: C++ code sees isRelativeToFirst declared first,
    // while the property list puts isTimeStamp first.
    bool isRelativeToFirst = false;
    bool isTimeStamp = false;
    double scaleStep = 0.1;
    double scaleMax = 99.99;
};

// A temporary motor-configuration override, a "profile" (messages 48 and 49).
struct MCCONF_TEMP
{
    Q_GADGET
    Q_PROPERTY(double current_min_scale MEMBER current_min_scale)
    Q_PROPERTY(double current_max_scale MEMBER current_max_scale)
    Q_PROPERTY(double erpm_or_speed_min MEMBER erpm_or_speed_min)
    Q_PROPERTY(double erpm_or_speed_max MEMBER erpm_or_speed_max)
    Q_PROPERTY(double duty_min MEMBER duty_min)
    Q_PROPERTY(double duty_max MEMBER duty_max)
    Q_PROPERTY(double watt_min MEMBER watt_min)
    Q_PROPERTY(double watt_max MEMBER watt_max)
    Q_PROPERTY(QString name MEMBER name)

public:
    // current_min_scale and current_max_scale default to 0.0 like every other limit, so a
    // default-built profile is all zeros.
    double current_min_scale = 0.0;
    double current_max_scale = 0.0;
    double erpm_or_speed_min = 0.0;
    double erpm_or_speed_max = 0.0;
    double duty_min = 0.0;
    double duty_max = 0.0;
    double watt_min = 0.0;
    double watt_max = 0.0;
    // Not transmitted.
    QString name;
};

// Makes each record storable in a QVariant, the form in which QML and property access carry it.
Q_DECLARE_METATYPE(FW_RX_PARAMS)
Q_DECLARE_METATYPE(BMS_VALUES)
Q_DECLARE_METATYPE(PSW_STATUS)
Q_DECLARE_METATYPE(IO_BOARD_VALUES)
Q_DECLARE_METATYPE(LOG_HEADER)
Q_DECLARE_METATYPE(MCCONF_TEMP)
