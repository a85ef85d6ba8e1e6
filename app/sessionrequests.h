#pragma once

#include <QCoreApplication>
#include <QVector>

#include "wire/datatypes.h"

class ZelkInterface;

// Blocking requests through the session's command set: each sends one command and returns the reply as
// the call's result, or a neutral value when nothing came within its time-out. The session itself uses
// them (CAN reconnect, firmware checks); `Utility` offers them to QML and the workflows.
class SessionRequests
{
    Q_DECLARE_TR_FUNCTIONS(SessionRequests)

public:
    // Time-outs per reply.
    static constexpr int kFwVersionTimeoutMs = 4000;
    static constexpr int kMcValuesTimeoutMs = 4000;
    static constexpr int kCanUpdateBaudTimeoutMs = 4000;
    static constexpr int kCanUpdateBaudDelayMs = 1000;
    static constexpr int kImuTypeTimeoutMs = 2000;
    static constexpr int kMeasureRLTimeoutMs = 8000;
    static constexpr int kMeasureLinkageTimeoutMs = 12000;
    static constexpr int kMeasureHallTimeoutMs = 25000;
    static constexpr int kMeasureEncoderTimeoutMs = 50000;
    // Result of measureHallFoc when nothing came back.
    static constexpr int kHallNoReply = -10;

    // Firmware version of the connected device; major and minor -1 without a reply.
    static FW_RX_PARAMS fwVersion(ZelkInterface *zelk);
    // Firmware version of CAN device canId (-1: the connected device) with a caller's time-out; gotReply
    // tells whether the record came from a reply.
    static FW_RX_PARAMS fwVersionCan(ZelkInterface *zelk, int canId, int timeoutMs, bool *gotReply);
    // True when the connected device answers a version request within timeoutMs.
    static bool pingConnectedDevice(ZelkInterface *zelk, int timeoutMs);
    // False only when the connected device answers and is not a motor controller.
    static bool isConnectedToHwZelk(ZelkInterface *zelk);
    static MC_VALUES mcValues(ZelkInterface *zelk);
    // CAN ids found by scanCan whose device is a motor controller or does not answer.
    static QVector<int> scanCanZelkOnly(ZelkInterface *zelk);
    static bool canUpdateBaudAll(ZelkInterface *zelk, int newBaud);
    // Type of the internal IMU as the device prints it, "Timeout" without a reply.
    static QString readInternalImuType(ZelkInterface *zelk);
    // [r, l, ld_lq_diff], empty without a reply.
    static QVector<double> measureRL(ZelkInterface *zelk);
    // Flux linkage, -1 without a reply.
    static double measureLinkageOpenloop(ZelkInterface *zelk, double current, double erpmPerSec, double lowDuty,
                                         double resistance, double inductance);
    // [res, hall table...], [-10] without a reply.
    static QVector<int> measureHallFoc(ZelkInterface *zelk, double current);
    static ENCODER_DETECT_RES measureEncoder(ZelkInterface *zelk, double current);
    // True when the device on canId (-1: connected one) answers with a supported firmware version;
    // otherwise shows the "FW Versions" dialog on the session.
    static bool checkFwSupported(ZelkInterface *zelk, int canId);
};
