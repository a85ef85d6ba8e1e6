/*
 * Runs FOC motor detection and builds a text report of the result. run checks the limits, then
 * either prepares the controllers (configuration write, provisional battery cut-off copied to the
 * CAN ids) or goes straight to detect. detect switches input applications off and waits, with a
 * timeout, for the detection answer. onDetected rereads the configurations and, with CAN detection
 * on, scans the bus, after which summarize visits the ids one at a time. endSummaries rereads the
 * connected controller, switches input applications back on and leads to the optional follow-up
 * writes and sensor mode switch; m_appOutputOff and m_detectionSent track what stopMotors and
 * cleanUp must undo.
 */
#include "workflows/focdetectionjob.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "workflows/setupworkflows.h"
#include "workflows/workflowslogging.h"

namespace {
const QString kCutStart = QStringLiteral("l_battery_cut_start");
const QString kCutEnd = QStringLiteral("l_battery_cut_end");
const QString kSensorMode = QStringLiteral("foc_sensor_mode");
const QString kOpenloopRpm = QStringLiteral("foc_openloop_rpm");
// foc_sensor_mode of a sensorless motor.
constexpr int kSensorless = 0;
} // namespace

FocDetectionJob::FocDetectionJob(ZelkInterface *zelk, QObject *parent)
    : SetupJob(zelk, parent), m_detectTimeoutMs(SetupWorkflows::kDetectTimeoutMs)
{ }

FocDetectionJob::~FocDetectionJob()
{
    // Here, while the motors can still be stopped by this class.
    if (isRunning())
        cancel();
}

// Each setter stores a value that the next run uses and emits settingsChanged.
void FocDetectionJob::setDetectCan(bool on)
{
    m_detectCan = on;
    emit settingsChanged();
}

void FocDetectionJob::setMaxPowerLoss(double w)
{
    m_maxPowerLoss = w;
    emit settingsChanged();
}

void FocDetectionJob::setMinCurrentIn(double a)
{
    m_minCurrentIn = a;
    emit settingsChanged();
}

void FocDetectionJob::setMaxCurrentIn(double a)
{
    m_maxCurrentIn = a;
    emit settingsChanged();
}

void FocDetectionJob::setOpenloopErpm(double erpm)
{
    m_openloopErpm = erpm;
    emit settingsChanged();
}

void FocDetectionJob::setSlErpm(double erpm)
{
    m_slErpm = erpm;
    emit settingsChanged();
}

void FocDetectionJob::setCanIds(const QVector<int> &ids)
{
    m_canIds = ids;
    // Marks the list as chosen by the caller. endSummaries then keeps it instead of the scanned
    // ids, and stopMotors releases these ids.
    m_canIdsSet = true;
    emit settingsChanged();
}

QString FocDetectionJob::disconnectedText() const
{
    return tr("Detection failed. Reason:\n%1").arg(tr("ZELK disconnected during detection."));
}

bool FocDetectionJob::userSendCan() const { return m_userSendCan; }

void FocDetectionJob::run()
{
    // Read before any addressing change, so it reflects the session as the user left it.
    m_userSendCan = commands()->getSendCan();
    // Unsafe limits never reach a motor.
    const QString bad = SetupWorkflows::checkDetectArguments(m_maxPowerLoss, m_minCurrentIn, m_maxCurrentIn,
                                                             m_openloopErpm, m_slErpm);
    if (!bad.isEmpty()) {
        endWithReport(JobResult::Failed, tr("Detection failed. Reason:\n%1").arg(bad));
        return;
    }
    if (m_prepare)
        prepareControllers();
    else
        detect();
}

void FocDetectionJob::prepareControllers()
{
    setStatus(tr("Writing the motor configuration..."));
    writeMcconf([this](bool acked) {
        if (!acked) {
            complete(JobResult::Failed,
                     tr("The ZELK did not confirm the configuration, so no detection was started. Check that it is "
                        "connected and powered, then press Run Detection again."));
            return;
        }
        setProgress(0.05);
        ConfigParams *mc = zelk()->mcConfig();
        // The provisional cut-off values go into the held configuration and are then copied to the
        // CAN ids.
        mc->updateParamDouble(kCutStart, kProvisionalCut, nullptr);
        mc->updateParamDouble(kCutEnd, kProvisionalCut, nullptr);
        copyParams(m_canIds, {kCutStart, kCutEnd}, [this](bool ok) {
            if (!ok) {
                complete(JobResult::Failed, tr("Not every ZELK confirmed the battery cut-off needed for the "
                                               "detection, so no detection was started. Check the CAN bus "
                                               "connections and power, then press Run Detection again."));
                return;
            }
            setProgress(0.1);
            // This copy does not gate the run: detection starts whatever its result.
            copyParams(m_canIds, {QStringLiteral("m_motor_temp_sens_type"), QStringLiteral("m_ntc_motor_beta")},
                       [this](bool) { detect(); });
        });
    });
}

void FocDetectionJob::detect()
{
    setStatus(tr("Detecting motors. This can take a while."));
    setProgress(0.15);
    Commands *c = commands();
    sendToTarget([c]() { c->disableAppOutput(SetupWorkflows::kDetectAppOutputOffMs, true); });
    // Set at once, so enableAppOutput switches the applications back on whichever path ends the
    // job.
    m_appOutputOff = true;
    pause(SetupWorkflows::kAppOutputSettleMs, [this, c]() {
        // Shared between the answer handler and the completion handler, which run after detect has
        // returned.
        auto result = std::make_shared<int>(0);
        exchange(
            c, &Commands::detectAllFocReceived,
            [this, c]() {
                // Set just before the command goes out, so stopMotors releases motors only once a
                // detection may be running.
                m_detectionSent = true;
                c->detectAllFoc(m_detectCan, m_maxPowerLoss, m_minCurrentIn, m_maxCurrentIn, m_openloopErpm, m_slErpm);
            },
            [result](int r) { *result = r; }, m_detectTimeoutMs,
            [this, result](bool got) {
                m_detectionSent = false;
                if (!got) {
                    enableAppOutput();
                    endWithReport(JobResult::TimedOut, tr("Detection timed out."));
                    return;
                }
                onDetected(*result);
            });
    });
}

void FocDetectionJob::onDetected(int result)
{
    // A negative result is a failure code, turned into text by detectFailureText.
    if (result < 0) {
        enableAppOutput();
        endWithReport(JobResult::Failed,
                      tr("Detection failed. Reason:\n%1").arg(SetupWorkflows::detectFailureText(result)));
        return;
    }
    setProgress(0.6);
    setStatus(tr("Reading the detected motors..."));
    // The held motor configuration predates the detection; without a fresh read the summary of the
    // connected controller would show the motor it had before.
    readMcconf([this](bool) {
        readAppconf([this](bool) {
            if (!m_detectCan) {
                m_report = SetupWorkflows::motorSummary(zelk()->mcConfig(), zelk()->appConfig());
                summarize({}, 0);
                return;
            }
            // The configuration just read leads the report only when the session was not already
            // sending over CAN at start.
            if (!userSendCan())
                m_report = SetupWorkflows::motorSummary(zelk()->mcConfig(), zelk()->appConfig());
            scanMotorControllers([this](const QVector<int> &, const QVector<int> &ids) {
                m_found = ids;
                summarize(ids, 0);
            });
        });
    });
}

void FocDetectionJob::summarize(const QVector<int> &ids, int index)
{
    // The heading is added once, on the first id, and only when there are ids.
    if (index == 0 && !ids.isEmpty())
        m_report += tr("\n\nZELKs on CAN-bus:");
    // Reached after the last id, or early when a controller has unsupported firmware or sends no
    // configuration; the report keeps the summaries gathered so far.
    if (index >= ids.size()) {
        endSummaries();
        return;
    }
    const int id = ids.at(index);
    address(id);
    checkFirmware([this, ids, index, id](bool supported) {
        if (!supported) {
            endSummaries();
            return;
        }
        // A controller that stops answering gets no summary: it would show the previous one's values.
        readMcconf([this, ids, index, id](bool gotMc) {
            if (!gotMc) {
                qCWarning(lcUtility) << "No configuration from CAN id" << id << "after detection";
                endSummaries();
                return;
            }
            readAppconf([this, ids, index, id](bool gotApp) {
                if (!gotApp) {
                    qCWarning(lcUtility) << "No configuration from CAN id" << id << "after detection";
                    endSummaries();
                    return;
                }
                m_report += QStringLiteral("\n\n")
                            + SetupWorkflows::motorSummary(zelk()->mcConfig(), zelk()->appConfig());
                summarize(ids, index + 1);
            });
        });
    });
}

void FocDetectionJob::endSummaries()
{
    // Addressing returns to the connected controller, so the rereads make its configuration the
    // one held again.
    restoreAddressing();
    readMcconf([this](bool) {
        readAppconf([this](bool) {
            m_report.prepend(tr("Success!\n\n"));
            emit reportChanged();
            enableAppOutput();
            setProgress(0.8);
            if (!m_canIdsSet)
                m_canIds = m_found;
            if (m_followUp)
                followUpSteps();
            else
                sensorModeStep();
        });
    });
}

void FocDetectionJob::followUpSteps()
{
    setStatus(tr("Writing the detected values..."));
    ConfigParams *mc = zelk()->mcConfig();
    const auto copyDerived = [this, mc]() {
        QStringList params{QStringLiteral("l_duty_start")};
        if (mc->getParamBool(QStringLiteral("foc_temp_comp"))) {
            // With temperature compensation on, the open-loop speed is halved before copying, for
            // example from 1200 to 600.
            mc->updateParamDouble(kOpenloopRpm, mc->getParamDouble(kOpenloopRpm) / 2, nullptr);
            params.append(kOpenloopRpm);
        }
        const int modes = mc->getParamEnumNames(kSensorMode).size();
        // HFI start is set only when the enum has enough entries, the motor is sensorless and
        // m_hfiStart asks for it.
        if (modes >= kHfiStartModeCount && mc->getParamEnum(kSensorMode) == kSensorless && m_hfiStart) {
            mc->updateParamEnum(kSensorMode, kSensorModeHfiStart, nullptr);
            params.append(kSensorMode);
        }
        copyParams(m_canIds, params, [this](bool ok) {
            m_followUpOk = m_followUpOk && ok;
            sensorModeStep();
        });
    };
    // A failed cut-off calculation is recorded in m_followUpOk, but the derived values are still
    // copied.
    if (!SetupWorkflows::applyBatteryCutFromConfig(mc, m_cautiousCut)) {
        m_followUpOk = false;
        copyDerived();
        return;
    }
    copyParams(m_canIds, {kCutStart, kCutEnd, QStringLiteral("si_battery_type"), QStringLiteral("si_battery_cells")},
               [this, copyDerived](bool ok) {
                   m_followUpOk = ok;
                   copyDerived();
               });
}

void FocDetectionJob::sensorModeStep()
{
    // A negative m_sensorModeAfter means no switch. The job ends Ok either way, and failed writes
    // show only in m_followUpOk.
    if (m_sensorModeAfter < 0) {
        emit reportChanged();
        complete(JobResult::Ok, m_report);
        return;
    }
    setStatus(tr("Switching the sensor mode..."));
    zelk()->mcConfig()->updateParamEnum(kSensorMode, m_sensorModeAfter, nullptr);
    copyParams(m_canIds, {kSensorMode}, [this](bool ok) {
        m_followUpOk = m_followUpOk && ok;
        emit reportChanged();
        complete(JobResult::Ok, m_report);
    });
}

void FocDetectionJob::endWithReport(JobResult::Code code, const QString &report)
{
    m_report = report;
    emit reportChanged();
    complete(code, report);
}

void FocDetectionJob::enableAppOutput()
{
    // The guard makes the switch-on happen once per switch-off, so the error paths and cleanUp can
    // all call this.
    if (!m_appOutputOff)
        return;
    m_appOutputOff = false;
    // Addressing is restored before the switch-on command is sent.
    restoreAddressing();
    Commands *c = commands();
    sendToTarget([c]() { c->disableAppOutput(0, true); });
}

void FocDetectionJob::stopMotors()
{
    if (!m_detectionSent)
        return;
    // The connected controller and, when they take part, those behind it let their motors go.
    Commands *c = commands();
    const auto release = [c]() { c->setCurrent(0.0); };
    // The connected controller is released first. With CAN detection on, every id in the caller's
    // list, or else the last known CAN devices, is released next.
    address(-1);
    sendToTarget(release);
    if (m_detectCan) {
        const QVector<int> ids = m_canIdsSet ? m_canIds : zelk()->getCanDevsLast();
        for (int id : ids) {
            address(id);
            sendToTarget(release);
        }
    }
}

void FocDetectionJob::cleanUp() { enableAppOutput(); }
