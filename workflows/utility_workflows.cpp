// The setup workflows offered to QML; they live in SetupWorkflows.

#include "workflows/controllerscanjob.h"
#include "workflows/directiontestjob.h"
#include "workflows/focdetectionjob.h"
#include "workflows/setupworkflows.h"
#include "workflows/utility.h"

// Forwards every argument unchanged and in the same order to SetupWorkflows::detectAllFoc and
// returns its string as is, so any change to the detection belongs in SetupWorkflows.
QString Utility::detectAllFoc(ZelkInterface *zelk, bool detect_can, double max_power_loss, double min_current_in,
                              double max_current_in, double openloop_rpm, double sl_erpm)
{
    return SetupWorkflows::detectAllFoc(zelk, detect_can, max_power_loss, min_current_in, max_current_in, openloop_rpm,
                                        sl_erpm);
}

// Builds a FocDetectionJob on the heap for zelk and returns it only as a QObject pointer; nothing
// in this method deletes it.
QObject *Utility::newFocDetection(ZelkInterface *zelk) { return new FocDetectionJob(zelk); }

// Same pattern as newFocDetection: a heap-allocated ControllerScanJob returned as a QObject
// pointer.
QObject *Utility::newControllerScan(ZelkInterface *zelk) { return new ControllerScanJob(zelk); }

// canId, duty and ms go straight into the DirectionTestJob constructor in that order.
QObject *Utility::newDirectionTest(ZelkInterface *zelk, int canId, double duty, int ms)
{
    return new DirectionTestJob(zelk, canId, duty, ms);
}

bool Utility::setMcParamsFromCurrentConfigAllCan(ZelkInterface *zelk, QVector<int> canIds, QStringList params)
{
    return SetupWorkflows::setMcParamsFromCurrentConfigAllCan(zelk, canIds, params);
}

// Takes the same inputs as setMcParamsFromCurrentConfigAllCan but calls
// SetupWorkflows::setMcParamsReport, returning its QVariantMap instead of a bool.
QVariantMap Utility::setMcParamsFromCurrentConfigAllCanReport(ZelkInterface *zelk, QVector<int> canIds,
                                                              QStringList params)
{
    return SetupWorkflows::setMcParamsReport(zelk, canIds, params);
}

bool Utility::setBatteryCutCan(ZelkInterface *zelk, QVector<int> canIds, double cutStart, double cutEnd)
{
    return SetupWorkflows::setBatteryCutCan(zelk, canIds, cutStart, cutEnd);
}

// cautious is passed through unchanged; how it affects the cut values is decided in
// SetupWorkflows.
bool Utility::setBatteryCutCanFromCurrentConfig(ZelkInterface *zelk, QVector<int> canIds, bool cautious)
{
    return SetupWorkflows::setBatteryCutCanFromCurrentConfig(zelk, canIds, cautious);
}

bool Utility::resetInputCan(ZelkInterface *zelk, QVector<int> canIds)
{
    return SetupWorkflows::resetInputCan(zelk, canIds);
}

bool Utility::restoreConfAll(ZelkInterface *zelk, bool can, bool mc, bool app)
{
    return SetupWorkflows::restoreConfAll(zelk, can, mc, app);
}

bool Utility::setInvertDirection(ZelkInterface *zelk, int canId, bool inverted)
{
    return SetupWorkflows::setInvertDirection(zelk, canId, inverted);
}

bool Utility::getInvertDirection(ZelkInterface *zelk, int canId)
{
    return SetupWorkflows::getInvertDirection(zelk, canId);
}

// Same arguments as newDirectionTest, but returns the string from SetupWorkflows::testDirection
// instead of a job object.
QString Utility::testDirection(ZelkInterface *zelk, int canId, double duty, int ms)
{
    return SetupWorkflows::testDirection(zelk, canId, duty, ms);
}

// erpmTres and timeoutMs are handed over as given, with no checks here.
bool Utility::waitMotorStop(ZelkInterface *zelk, double erpmTres, int timeoutMs)
{
    return SetupWorkflows::waitMotorStop(zelk, erpmTres, timeoutMs);
}
