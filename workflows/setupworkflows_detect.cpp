// Motor detection across the connected controller and the controllers behind it, and its report.

#include "workflows/setupworkflows.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "workflows/focdetectionjob.h"

#include <cmath>

// Turns a detection result code into the text shown to the user. Codes -100 to -72 name controller
// faults, -51 and -50 the CAN part, -10 the flux-linkage step and -1 a fault that stays. Every
// other code, positive ones included, comes back as its decimal number, so -3 yields "-3".
QString SetupWorkflows::detectFailureText(int code)
{
    switch (code) {
    case -100:
        return tr("No fault, detection failed for an unknown reason");
    case -99:
        return tr("Over voltage fault, check voltage is below set limit");
    case -98:
        return tr("Under voltage fault, check voltage is above set limit. If using a power supply make sure the "
                  "current limit is high enough.");
    case -97:
        return tr("DRV fault, hardware fault occured. Check there are no shorts");
    case -96:
        return tr("Overcurrent fault, Check there are no shorts and ABS Overcurrent limit is sensible");
    case -95:
        return tr("Mosfet Overtemperature fault, Mosfets overheated, check for shorts. Cool down device");
    case -94:
        return tr("Motor Overtemperature fault, Motor overheated, is the current limit OK?");
    case -93:
        return tr("Gate Driver over voltage, check for hardware failure");
    case -92:
        return tr("Gate Driver under voltage, check for hardware failure");
    case -91:
        return tr("MCU under voltage, check for hardware failure, shorts on outputs");
    case -90:
        return tr("Boot from watchdog reset, software locked up check for firmware corruption");
    case -89:
        return tr("Encoder SPI fault, check encoder connections");
    case -88:
        return tr("Encoder SINCOS below min amplitude, check encoder connections and magnet alignment / distance");
    case -87:
        return tr("Encoder SINCOS above max amplitude, check encoder connections and magnet alignment / distance");
    case -86:
        return tr("Flash corruption, reflash firmware immediately!");
    case -85:
        return tr("High offset on current sensor 1, check for hardware failure");
    case -84:
        return tr("High offset on current sensor 2, check for hardware failure");
    case -83:
        return tr("High offset on current sensor 3, check for hardware failure");
    case -82:
        return tr("Unbalanced currents, check for hardware failure");
    case -81:
        return tr("BRK, hardware protection triggered, check for shorts or possible hardware failure");
    case -80:
        return tr("Encoder/Resolver: Loss of tracking");
    case -79:
        return tr("Encoder/Resolver: Degradation of signal");
    case -78:
        return tr("Encoder/Resolver: Loss of signal");
    case -77:
        return tr("Flash corruption, App config corrupt, rewrite app config to restore");
    case -76:
        return tr("Flash corruption, Motor config corrupt, rewrite motor config to restore");
    case -75:
        return tr("Encoder no magnet, magnet is too weak or too far from the encoder");
    case -74:
        return tr("Magnet too strong, magnet is too strong or too close to the encoder");
    case -73:
        return tr("Phase filter fault, invalid phase filter readings");
    case -72:
        return tr("Encoder fault, check encoder connections and alignment");
    case -51:
        return tr("CAN detection failed");
    case -50:
        return tr("CAN detection timeout");
    case -10:
        return tr("Flux linkage detection failed");
    case -1:
        return tr("Persistent fault, check realtime data page");
    default:
        return QString::number(code);
    }
}

// Builds an eight-line report with the labels padded to one column. Both configurations are
// dereferenced without a check, so neither may be null. Only controller_id comes from the app
// configuration; everything else comes from the motor configuration.
QString SetupWorkflows::motorSummary(const ConfigParams *mcConf, const ConfigParams *appConf)
{
    // Gives every measured value two decimals, so 12.3 becomes "12.30".
    const auto fixed2 = [](double v) { return QString::number(v, 'f', 2); };
    QString sensors;
    // A sensor mode outside 0 to 2 leaves the Sensors line empty rather than failing.
    switch (mcConf->getParamEnum(QStringLiteral("foc_sensor_mode"))) {
    case 0:
        sensors = tr("Sensorless");
        break;
    case 1:
        sensors = tr("Encoder");
        break;
    case 2:
        sensors = tr("Hall Sensors");
        break;
    default:
        break;
    }
    // The integer id fills %1 through its own arg call, and the multi-argument arg then fills %2
    // to %8 in order. Resistance and flux linkage are multiplied by 1e3 and inductances by 1e6 to
    // match the mΩ, mWb and µH labels, so foc_motor_r 0.0123 prints as "12.30".
    return tr("ZELK ID            : %1\n"
              "Motor current      : %2 A\n"
              "Motor R            : %3 mΩ\n"
              "Motor L            : %4 µH\n"
              "Motor Lq-Ld        : %5 µH\n"
              "Motor Flux Linkage : %6 mWb\n"
              "Temp Comp          : %7\n"
              "Sensors            : %8")
        .arg(appConf->getParamInt(QStringLiteral("controller_id")))
        .arg(fixed2(mcConf->getParamDouble(QStringLiteral("l_current_max"))),
             fixed2(mcConf->getParamDouble(QStringLiteral("foc_motor_r")) * 1e3),
             fixed2(mcConf->getParamDouble(QStringLiteral("foc_motor_l")) * 1e6),
             fixed2(mcConf->getParamDouble(QStringLiteral("foc_motor_ld_lq_diff")) * 1e6),
             fixed2(mcConf->getParamDouble(QStringLiteral("foc_motor_flux_linkage")) * 1e3),
             mcConf->getParamBool(QStringLiteral("foc_temp_comp")) ? QStringLiteral("True") : QStringLiteral("False"),
             sensors);
}

// Returns an empty text when the detection parameters are acceptable, otherwise the text of the
// first rule broken, checked in the order below. The lowest input current may be zero or negative
// and may equal the highest: min 5 with max 5 passes, while min 6 with max 5 fails.
QString SetupWorkflows::checkDetectArguments(double maxPowerLoss, double minCurrentIn, double maxCurrentIn,
                                             double openloopRpm, double slErpm)
{
    // Finiteness is checked first because a NaN makes every later comparison false and would pass
    // all of them; an infinite power loss would also pass the positivity test.
    for (double v : {maxPowerLoss, minCurrentIn, maxCurrentIn, openloopRpm, slErpm}) {
        if (!std::isfinite(v))
            return tr("Detection parameters must be numbers");
    }
    if (maxPowerLoss <= 0.0)
        return tr("The power loss limit must be above 0 W");
    if (maxCurrentIn <= 0.0)
        return tr("The input current limit must be above 0 A");
    if (minCurrentIn > maxCurrentIn)
        return tr("The lowest input current must not exceed the highest");
    // Zero is accepted for both speeds; only negative values are refused.
    if (openloopRpm < 0.0 || slErpm < 0.0)
        return tr("Speeds must not be negative");
    return QString();
}

// Runs a whole detection and blocks until it ends, returning the job's report text. A null
// interface yields the failure report at once without building a job. Otherwise every argument is
// handed to the job unchanged, with the open-loop value going to its ERPM setter.
QString SetupWorkflows::detectAllFoc(ZelkInterface *zelk, bool detectCan, double maxPowerLoss, double minCurrentIn,
                                     double maxCurrentIn, double openloopRpm, double slErpm, int timeoutMs)
{
    if (!zelk)
        return tr("Detection failed. Reason:\n%1").arg(tr("ZELK disconnected during detection."));
    FocDetectionJob job(zelk);
    job.setDetectCan(detectCan);
    job.setMaxPowerLoss(maxPowerLoss);
    job.setMinCurrentIn(minCurrentIn);
    job.setMaxCurrentIn(maxCurrentIn);
    job.setOpenloopErpm(openloopRpm);
    job.setSlErpm(slErpm);
    job.setDetectTimeoutMs(timeoutMs);
    // The job lives on this stack frame, so the call must wait for its result here; returning
    // earlier would destroy a running job.
    return job.waitForResult().text;
}
