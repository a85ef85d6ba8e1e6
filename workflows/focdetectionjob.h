#pragma once

#include "workflows/setupjob.h"

// Motor detection of every controller taking part, as the motor setup wizard, the command-line tool and
// the blocking `detectAllFoc` run it: optionally the wizard's preparation (the held motor configuration
// written, a provisional battery cut-off and the temperature sensor on every controller), then the
// detection with its report, then optionally the values that follow from it (battery cut-off, start duty,
// open-loop speed, sensor mode) copied to every controller.
//
// Ends Ok with the report ("Success!" and the detected motors) when the motors were detected; Failed with
// the reason when the preparation or the detection failed (report() holds the detection's report when
// detection ran); TimedOut ("Detection timed out."); Disconnected; Cancelled (the motors get current 0).
// Input applications stay off while the motors are detected and come back on whatever the end.
class FocDetectionJob : public SetupJob
{
    Q_OBJECT
    Q_PROPERTY(bool detectCan READ detectCan WRITE setDetectCan NOTIFY settingsChanged)
    Q_PROPERTY(double maxPowerLoss READ maxPowerLoss WRITE setMaxPowerLoss NOTIFY settingsChanged)
    Q_PROPERTY(double minCurrentIn READ minCurrentIn WRITE setMinCurrentIn NOTIFY settingsChanged)
    Q_PROPERTY(double maxCurrentIn READ maxCurrentIn WRITE setMaxCurrentIn NOTIFY settingsChanged)
    Q_PROPERTY(double openloopErpm READ openloopErpm WRITE setOpenloopErpm NOTIFY settingsChanged)
    Q_PROPERTY(double slErpm READ slErpm WRITE setSlErpm NOTIFY settingsChanged)
    // Controllers on the CAN bus the preparation and follow-up write to; without them, those the
    // detection found.
    Q_PROPERTY(QVector<int> canIds READ canIds WRITE setCanIds NOTIFY settingsChanged)
    // The wizard's preparation and follow-up.
    Q_PROPERTY(bool prepare MEMBER m_prepare NOTIFY settingsChanged)
    Q_PROPERTY(bool followUp MEMBER m_followUp NOTIFY settingsChanged)
    Q_PROPERTY(bool cautiousCut MEMBER m_cautiousCut NOTIFY settingsChanged)
    // Both the usage and the motor ask for high frequency injection at start.
    Q_PROPERTY(bool hfiStart MEMBER m_hfiStart NOTIFY settingsChanged)
    // A sensor mode every controller gets after a detection (-1: none).
    Q_PROPERTY(int sensorModeAfter MEMBER m_sensorModeAfter NOTIFY settingsChanged)
    Q_PROPERTY(QString report READ report NOTIFY reportChanged)
    Q_PROPERTY(bool followUpOk READ followUpOk NOTIFY reportChanged)

public:
    // The high frequency injection start mode, offered by firmware with at least this many sensor modes.
    static constexpr int kSensorModeHfiStart = 4;
    static constexpr int kHfiStartModeCount = 5;
    // The provisional battery cut-off (start, end) while detecting: low enough for any pack.
    static constexpr double kProvisionalCut = 6.0;

    explicit FocDetectionJob(ZelkInterface *zelk, QObject *parent = nullptr);
    ~FocDetectionJob() override;

    bool detectCan() const { return m_detectCan; }
    void setDetectCan(bool on);
    double maxPowerLoss() const { return m_maxPowerLoss; }
    void setMaxPowerLoss(double w);
    double minCurrentIn() const { return m_minCurrentIn; }
    void setMinCurrentIn(double a);
    double maxCurrentIn() const { return m_maxCurrentIn; }
    void setMaxCurrentIn(double a);
    double openloopErpm() const { return m_openloopErpm; }
    void setOpenloopErpm(double erpm);
    double slErpm() const { return m_slErpm; }
    void setSlErpm(double erpm);
    QVector<int> canIds() const { return m_canIds; }
    void setCanIds(const QVector<int> &ids);
    void setPrepare(bool on) { m_prepare = on; }
    void setFollowUp(bool on) { m_followUp = on; }
    void setCautiousCut(bool on) { m_cautiousCut = on; }
    void setHfiStart(bool on) { m_hfiStart = on; }
    void setSensorModeAfter(int mode) { m_sensorModeAfter = mode; }
    // How long the detection itself may take (SetupWorkflows::kDetectTimeoutMs unless set).
    void setDetectTimeoutMs(int ms) { m_detectTimeoutMs = ms; }

    QString report() const { return m_report; }
    bool followUpOk() const { return m_followUpOk; }

signals:
    void settingsChanged();
    void reportChanged();

protected:
    void run() override;
    QString disconnectedText() const override;
    void stopMotors() override;
    void cleanUp() override;

private:
    void prepareControllers();
    void detect();
    void onDetected(int result);
    void summarize(const QVector<int> &ids, int index);
    void endSummaries();
    void followUpSteps();
    void sensorModeStep();
    void endWithReport(JobResult::Code code, const QString &report);
    void enableAppOutput();
    // The forwarding the user chose, whatever the job addresses now.
    bool userSendCan() const;

    bool m_detectCan = true;
    double m_maxPowerLoss = 0.0;
    double m_minCurrentIn = 0.0;
    double m_maxCurrentIn = 0.0;
    double m_openloopErpm = 0.0;
    double m_slErpm = 0.0;
    QVector<int> m_canIds;
    bool m_canIdsSet = false;
    bool m_prepare = false;
    bool m_followUp = false;
    bool m_cautiousCut = false;
    bool m_hfiStart = false;
    int m_sensorModeAfter = -1;
    int m_detectTimeoutMs;
    bool m_userSendCan = false;

    bool m_appOutputOff = false;
    bool m_detectionSent = false;
    QVector<int> m_found;
    QString m_report;
    bool m_followUpOk = true;
};
