#pragma once

#include <QMetaType>
#include <QObject>

// Operating point of a motor model. Registered so QML can hold one; nothing on the phone fills it.
struct MotorData
{
    Q_GADGET
    Q_PROPERTY(double rpm MEMBER rpm)
    Q_PROPERTY(double torque MEMBER torque)
    Q_PROPERTY(double current MEMBER current)
    Q_PROPERTY(double voltage MEMBER voltage)
    Q_PROPERTY(double efficiency MEMBER efficiency)
    Q_PROPERTY(double lossTot MEMBER lossTot)
public:
    double rpm = 0.0;
    double torque = 0.0;
    double current = 0.0;
    double voltage = 0.0;
    double efficiency = 0.0;
    double lossTot = 0.0;
};

Q_DECLARE_METATYPE(MotorData)
