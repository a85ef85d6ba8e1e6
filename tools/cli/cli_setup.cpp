// detect-foc, restore-defaults, battery-cut and direction: the setup workflows with a progress line.

#include "tools/cli/cli.h"

#include "app/sessionrequests.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/cliprogress.h"
#include "tools/cli/clisession.h"
#include "workflows/focdetectionjob.h"
#include "workflows/setupworkflows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {
// foc_sensor_mode of high frequency injection.
constexpr int kSensorModeHfi = 3;
} // namespace

// With true, routes the session's dialogs to standard error; with false, drops that single stored
// connection. Calls should come in pairs, as in runSetup, because a second true replaces the
// stored handle.
void ZelkCli::showDialogs(bool on)
{
    // The workflows explain failures in dialogs of the session; here they go to standard error.
    if (!on) {
        disconnect(m_dialogConn);
        return;
    }
    m_dialogConn = connect(m_session->zelk(), &ZelkInterface::messageDialog, this,
                           [this](const QString &title, const QString &text, bool, bool) {
                               // The leading newline ends any progress line on screen before the
                               // message.
                               m_err << Qt::endl << title << ": " << text << Qt::endl;
                           });
}

// This is empty unless all CAN devices were asked for. Otherwise it holds the CAN IDs of the bus
// controllers that the scan reports.
QVector<int> ZelkCli::canControllers()
{
    return m_options.allCan ? SessionRequests::scanCanZelkOnly(m_session->zelk()) : QVector<int>();
}

// Runs one setup workflow with its dialogs shown on standard error for its whole duration. A
// command that is not one of the four returns CliUsage.
int ZelkCli::runSetup()
{
    showDialogs(true);
    int result = CliUsage;
    switch (m_options.command) {
    case CliOptions::Command::DetectFoc:
        result = runDetectFoc();
        break;
    case CliOptions::Command::RestoreDefaults:
        result = runRestoreDefaults();
        break;
    case CliOptions::Command::BatteryCut:
        result = runBatteryCut();
        break;
    case CliOptions::Command::Direction:
        result = runDirection();
        break;
    default:
        break;
    }
    showDialogs(false);
    return result;
}

int ZelkCli::runDetectFoc()
{
    if (!m_session->commandAllowed(COMM_DETECT_ALL_FOC))
        return refuseLimited(tr("detect-foc"));
    // The procedure of the motor setup wizard, without its preparation and follow-up.
    FocDetectionJob job(m_session->zelk());
    job.setDetectCan(m_options.allCan);
    job.setMaxPowerLoss(m_options.powerLoss);
    // The input current limits are symmetric. For example, currentMax 60 allows -60 to 60.
    job.setMinCurrentIn(-m_options.currentMax);
    job.setMaxCurrentIn(m_options.currentMax);
    job.setOpenloopErpm(CliOptions::kDefaultOpenloopErpm);
    job.setSlErpm(m_options.erpmMin);
    if (m_options.hfi)
        job.setSensorModeAfter(kSensorModeHfi);
    JobResult res;
    {
        CliProgress progress(m_err, tr("Detecting motors"));
        res = job.waitForResult();
    }
    const bool ok = res.code == JobResult::Ok;
    // The job's report is preferred, and the result text is used when the report is empty.
    const QString report = job.report().isEmpty() ? res.text : job.report();
    const bool hfiSet = ok && m_options.hfi && job.followUpOk();
    int result = ok ? CliOk : CliDetectFailed;
    // Failed detection gives CliDetectFailed. Detection that worked but could not switch the
    // sensor mode to HFI gives CliWriteFailed.
    if (ok && m_options.hfi && !hfiSet)
        result = CliWriteFailed;

    if (m_options.json) {
        QJsonObject obj{{QStringLiteral("success"), ok}, {QStringLiteral("report"), report}};
        if (m_options.hfi)
            obj.insert(QStringLiteral("hfi"), hfiSet);
        printJson(QJsonDocument(obj));
    } else {
        m_out << report << '\n';
        if (m_options.hfi && ok)
            m_out << (hfiSet ? tr("Sensor mode set to HFI.") : tr("Could not set the sensor mode to HFI.")) << '\n';
        m_out.flush();
    }
    return result;
}

int ZelkCli::runRestoreDefaults()
{
    bool ok = false;
    {
        CliProgress progress(m_err, tr("Restoring default configurations"));
        ok = SetupWorkflows::restoreConfAll(m_session->zelk(), m_options.allCan, m_options.restoreMc,
                                            m_options.restoreApp);
    }
    if (!ok)
        return fail(CliWriteFailed, tr("restoring the defaults failed on %1").arg(m_session->describeTarget()));
    m_out << tr("Default configurations restored.") << '\n';
    m_out.flush();
    return CliOk;
}

int ZelkCli::runBatteryCut()
{
    ZelkInterface *zelk = m_session->zelk();
    QString error;
    // The motor configuration is read first. Its failure code and reason are returned as they are.
    const int read = readConfig(ConfigKind::Motor, &error);
    if (read != CliOk)
        return fail(read, error);
    bool ok = false;
    {
        CliProgress progress(m_err, tr("Setting the battery cut-off"));
        const QVector<int> ids = canControllers();
        if (m_options.cutFromConfig) {
            const int type = zelk->mcConfig()->getParamEnum(QStringLiteral("si_battery_type"));
            // Only battery types 0 and 1 have a cut-off rule. Any other type is named by its enum
            // label, or by its number when it has no label.
            if (type != 0 && type != 1) {
                return fail(CliUsage, tr("battery-cut --from-config: no cut-off rule for the battery type '%1'")
                                          .arg(zelk->mcConfig()
                                                   ->getParamEnumNames(QStringLiteral("si_battery_type"))
                                                   .value(type, QString::number(type))));
            }
            ok = SetupWorkflows::setBatteryCutCanFromCurrentConfig(zelk, ids, m_options.cutCautious);
        } else {
            ok = SetupWorkflows::setBatteryCutCan(zelk, ids, m_options.cutStart, m_options.cutEnd);
        }
    }
    if (!ok)
        return fail(CliWriteFailed, tr("setting the battery cut-off failed on %1").arg(m_session->describeTarget()));
    // The values reported are read back from the local motor configuration after the workflow has
    // run.
    const double start = zelk->mcConfig()->getParamDouble(QStringLiteral("l_battery_cut_start"));
    const double end = zelk->mcConfig()->getParamDouble(QStringLiteral("l_battery_cut_end"));
    if (m_options.json) {
        printJson(QJsonDocument(QJsonObject{{QStringLiteral("start"), start}, {QStringLiteral("end"), end}}));
    } else {
        m_out << tr("Battery cut-off: start %1 V, end %2 V").arg(start, 0, 'f', 2).arg(end, 0, 'f', 2) << '\n';
        m_out.flush();
    }
    return CliOk;
}

int ZelkCli::runDirection()
{
    ZelkInterface *zelk = m_session->zelk();
    const int canId = m_options.canId;
    const auto name = [](bool inverted) { return inverted ? QStringLiteral("inverted") : QStringLiteral("normal"); };
    switch (m_options.directionAction) {
    case CliOptions::DirectionAction::Get: {
        bool ok = false;
        // When ok stays false, no configuration arrived, which is reported as a time-out.
        const bool inverted = SetupWorkflows::readInvertDirection(zelk, canId, &ok);
        if (!ok)
            return fail(CliTimeout, tr("no motor configuration from %1").arg(m_session->describeTarget()));
        if (m_options.json)
            printJson(QJsonDocument(QJsonObject{{QStringLiteral("inverted"), inverted}}));
        else
            m_out << name(inverted) << '\n';
        m_out.flush();
        return CliOk;
    }
    case CliOptions::DirectionAction::Set:
        if (!SetupWorkflows::setInvertDirection(zelk, canId, m_options.directionInverted)) {
            return fail(CliWriteFailed, tr("could not set the direction of %1").arg(m_session->describeTarget()));
        }
        m_out << tr("Direction set to %1.").arg(name(m_options.directionInverted)) << '\n';
        m_out.flush();
        return CliOk;
    case CliOptions::DirectionAction::Test: {
        QString result;
        {
            CliProgress progress(m_err, tr("Spinning the motor"));
            result = SetupWorkflows::testDirection(zelk, canId, m_options.testDuty, m_options.testMs);
        }
        // The workflow's result text picks the exit code: disconnected gives CliNoConnection, old
        // firmware gives CliLimited, and anything else that is not the OK text gives CliUsage.
        if (result == QLatin1String(SetupWorkflows::kDirectionDisconnected))
            return fail(CliNoConnection, result);
        if (result == QLatin1String(SetupWorkflows::kDirectionOldFirmware))
            return fail(CliLimited, result);
        if (result != QLatin1String(SetupWorkflows::kDirectionOk))
            return fail(CliUsage, result);
        m_out << result << '\n';
        m_out.flush();
        return CliOk;
    }
    // No action given falls through to the usage error below.
    case CliOptions::DirectionAction::None:
        break;
    }
    return usageError(tr("direction: expected get, set or test"));
}
