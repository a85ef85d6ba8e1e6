#pragma once

#include <QCoreApplication>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include "config/configparam.h"

class ConfigParams;
class ZelkInterface;

// The multi-step setup procedures across the connected controller and the controllers behind it on the
// CAN bus: motor detection with its report, parameter copies, battery cut-off, input and default
// resets, and the motor direction. Each call blocks in nested event loops while it talks to the devices
// (the detection waits for a FocDetectionJob, which the interface runs without waiting),
// restores the CAN addressing it changed on every path, and leaves the session's configuration sets
// holding the connected controller's values. `Utility` offers these to QML.
//
// setupworkflows_detect.cpp: detection and its report; setupworkflows_config.cpp: parameter copies,
// battery cut-off, input reset and defaults; setupworkflows_direction.cpp: direction and motor stop.
class SetupWorkflows
{
    Q_DECLARE_TR_FUNCTIONS(SetupWorkflows)

public:
    // The whole detection, on every controller taking part.
    static constexpr int kDetectTimeoutMs = 180000;
    // Input applications stay off this long around detection (the firmware's own bound).
    static constexpr int kDetectAppOutputOffMs = 180000;
    // Lets the disable-output command reach every device before the motors are driven.
    static constexpr int kAppOutputSettleMs = 100;
    // Duty-cycle commands of the direction test, well inside the firmware's command time-out.
    static constexpr int kDirectionTickMs = 40;
    static constexpr int kMotorStopPollMs = 100;

    // Per-cell battery cut-off voltages (start, end).
    static constexpr double kLiIonCutStart = 2.7;
    static constexpr double kLiIonCutEnd = 2.5;
    static constexpr double kLiIonCutStartCautious = 3.4;
    static constexpr double kLiIonCutEndCautious = 3.0;
    static constexpr double kLiFePo4CutStart = 2.5;
    static constexpr double kLiFePo4CutEnd = 2.2;
    static constexpr double kLiFePo4CutStartCautious = 2.9;
    static constexpr double kLiFePo4CutEndCautious = 2.6;

    static constexpr const char *kDirectionOk = "Ok";
    static constexpr const char *kDirectionDisconnected = "ZELK disconnected.";
    static constexpr const char *kDirectionOldFirmware = "FW not up to date";
    static constexpr const char *kDirectionBadArguments = "Invalid duty cycle or time";

    // ---- Detection (setupworkflows_detect.cpp) ----

    // Runs the detection on the connected controller (and, with detectCan, on the controllers behind
    // it) and returns the report: "Success!\n\n" and the detected motors, or why it failed. Waits for a
    // FocDetectionJob: for the command-line tool and the blocking form device pages call.
    static QString detectAllFoc(ZelkInterface *zelk, bool detectCan, double maxPowerLoss, double minCurrentIn,
                                double maxCurrentIn, double openloopRpm, double slErpm,
                                int timeoutMs = kDetectTimeoutMs);
    // The reason shown for a detection result code below zero.
    static QString detectFailureText(int code);
    // Summary of one controller from its motor and application configuration.
    static QString motorSummary(const ConfigParams *mcConf, const ConfigParams *appConf);
    // Why detection arguments are unsafe to send, or an empty text when they are fine.
    static QString checkDetectArguments(double maxPowerLoss, double minCurrentIn, double maxCurrentIn,
                                        double openloopRpm, double slErpm);

    // ---- Configuration (setupworkflows_config.cpp) ----

    // Copies the named parameters of the motor configuration the session holds to the connected
    // controller and to each controller in canIds; devices of other kinds are skipped.
    static bool setMcParamsFromCurrentConfigAllCan(ZelkInterface *zelk, const QVector<int> &canIds,
                                                   const QStringList &params);
    // The same, telling what became of each device: {ok, devices: [{canId (-1: the connected one), result:
    // "written", "skipped" (not a motor controller), "failed" or "notReached" (after a failure)}]}.
    static QVariantMap setMcParamsReport(ZelkInterface *zelk, const QVector<int> &canIds, const QStringList &params);
    static bool setBatteryCutCan(ZelkInterface *zelk, const QVector<int> &canIds, double cutStart, double cutEnd);
    // Cut-off from the battery chemistry and cell count of the held motor configuration.
    static bool setBatteryCutCanFromCurrentConfig(ZelkInterface *zelk, const QVector<int> &canIds, bool cautious);
    // Puts the cut-off for the battery chemistry and cell count into the held motor configuration; false
    // (and nothing changed) for another chemistry or no cells.
    static bool applyBatteryCutFromConfig(ConfigParams *mc, bool cautious);
    // Default application configuration on each controller, keeping its CAN id and status messages.
    static bool resetInputCan(ZelkInterface *zelk, const QVector<int> &canIds);
    // Default motor and/or application configuration on the connected controller and, with `can`, on
    // every controller behind it.
    static bool restoreConfAll(ZelkInterface *zelk, bool can, bool mc, bool app);

    // ---- Direction (setupworkflows_direction.cpp) ----

    static bool setInvertDirection(ZelkInterface *zelk, int canId, bool inverted);
    static bool getInvertDirection(ZelkInterface *zelk, int canId);
    // The same read; *ok tells whether the flag came from the device.
    static bool readInvertDirection(ZelkInterface *zelk, int canId, bool *ok);
    // Spins the motor of canId (-1: connected) with a duty cycle ramping to `duty` for `ms`.
    static QString testDirection(ZelkInterface *zelk, int canId, double duty, int ms);
    // True when |rpm| fell to erpmTres before timeoutMs passed.
    static bool waitMotorStop(ZelkInterface *zelk, double erpmTres, int timeoutMs);

private:
    static bool writeParamsHere(ZelkInterface *zelk, const QVector<QPair<QString, ConfigParam>> &params);
    static bool resetInputHere(ZelkInterface *zelk);
    static bool restoreDefaultsHere(ZelkInterface *zelk, bool mc, bool app);
};
