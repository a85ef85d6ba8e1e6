/*
 * Implements the device-kind text of the version reply and the update clock of BMS records.
 */
#include "wire/datatypes_status.h"

#include <QDateTime>

QString FW_RX_PARAMS::hwTypeStr() const
{
    // A byte outside the three enumerators falls out of the switch to the last return.
    switch (hwType) {
    case HW_TYPE_ZELK:
        return QStringLiteral("ZELK");
    case HW_TYPE_ZELK_BMS:
        return QStringLiteral("ZELK BMS");
    case HW_TYPE_CUSTOM_MODULE:
        return QStringLiteral("Custom Module");
    }
    return QStringLiteral("Unknown Hardware");
}

void BMS_VALUES::updateTimeStamp() { updateTime = QDateTime::currentMSecsSinceEpoch(); }

double BMS_VALUES::age() const
{
    // Both the default -1 and 0 read as never updated; otherwise an update 2500 ms ago gives 2.5
    // seconds.
    if (updateTime < 1) {
        return -1.0;
    }
    return double(QDateTime::currentMSecsSinceEpoch() - updateTime) / 1000.0;
}
