// The session's waiting primitives, blocking requests and definition selection, offered to QML and the
// workflows.

#include "app/definitions.h"
#include "wire/eventwait.h"
#include "workflows/utility.h"

bool Utility::waitSignal(QObject *sender, const QString &signal, int timeoutMs)
{
    return EventWait::waitSignal(sender, signal.toLatin1().constData(), timeoutMs);
}

void Utility::sleepWithEventLoop(int timeMs) { EventWait::sleep(timeMs); }

FW_RX_PARAMS Utility::getFwVersionBlocking(ZelkInterface *zelk) { return SessionRequests::fwVersion(zelk); }

FW_RX_PARAMS Utility::getFwVersionBlockingCan(ZelkInterface *zelk, int canId)
{
    return SessionRequests::fwVersionCan(zelk, canId, kFwVersionTimeoutMs, nullptr);
}

bool Utility::pingConnectedDevice(ZelkInterface *zelk, int timeout)
{
    return SessionRequests::pingConnectedDevice(zelk, timeout);
}

bool Utility::isConnectedToHwZelk(ZelkInterface *zelk) { return SessionRequests::isConnectedToHwZelk(zelk); }

MC_VALUES Utility::getMcValuesBlocking(ZelkInterface *zelk) { return SessionRequests::mcValues(zelk); }

QVector<int> Utility::scanCanZelkOnly(ZelkInterface *zelk) { return SessionRequests::scanCanZelkOnly(zelk); }

bool Utility::canUpdateBaudAllBlocking(ZelkInterface *zelk, int newBaud)
{
    return SessionRequests::canUpdateBaudAll(zelk, newBaud);
}

QString Utility::readInternalImuType(ZelkInterface *zelk) { return SessionRequests::readInternalImuType(zelk); }

QVector<double> Utility::measureRLBlocking(ZelkInterface *zelk) { return SessionRequests::measureRL(zelk); }

double Utility::measureLinkageOpenloopBlocking(ZelkInterface *zelk, double current, double erpm_per_sec,
                                               double low_duty, double resistance, double inductance)
{
    return SessionRequests::measureLinkageOpenloop(zelk, current, erpm_per_sec, low_duty, resistance, inductance);
}

QVector<int> Utility::measureHallFocBlocking(ZelkInterface *zelk, double current)
{
    return SessionRequests::measureHallFoc(zelk, current);
}

ENCODER_DETECT_RES Utility::measureEncoderBlocking(ZelkInterface *zelk, double current)
{
    return SessionRequests::measureEncoder(zelk, current);
}

bool Utility::checkFwSupported(ZelkInterface *zelk, int canId)
{
    return SessionRequests::checkFwSupported(zelk, canId);
}

FW_RX_PARAMS Utility::fwVersionBlockingCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply)
{
    return SessionRequests::fwVersionCan(zelk, canId, timeoutMs, gotReply);
}

QPair<int, int> Utility::newestDefinitionVersion() { return Definitions::newestVersion(); }

QVector<QPair<int, int>> Utility::availableDefinitionVersions() { return Definitions::availableVersions(); }

bool Utility::loadDefinitionsForVersion(ZelkInterface *zelk, int major, int minor)
{
    return Definitions::loadForVersion(zelk, major, minor);
}

bool Utility::loadNewestDefinitions(ZelkInterface *zelk) { return Definitions::loadNewest(zelk); }
