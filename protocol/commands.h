#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>
#include <array>

#include "protocol/commandcodes.h"
#include "protocol/datatypes.h"

class ConfigParams;
class QTimer;
class VByteArray;

// Encoder and decoder of the command protocol. Request slots build one payload each and pass it through
// the send gate (limited-mode filter, CAN forwarding prefix) to dataToSend; processPacket decodes one
// received payload into a record and emits the matching signal. Polled requests are rate-limited: at
// most one of a kind is outstanding until its reply arrives or its counter runs out on the 10 ms tick.
class Commands : public QObject
{
    Q_OBJECT

public:
    // Poll tick and the number of ticks a polled request stays outstanding.
    static constexpr int kPollTickMs = 10;
    static constexpr int kPollTimeoutTicks = 100;
    static constexpr int kPingCanTimeoutTicks = 500;

    explicit Commands(QObject *parent = nullptr);
    ~Commands() override;

    // CAN forwarding. With id >= 0 the target becomes id; with id < 0 forwarding can only be switched on
    // when a target was chosen before. Returns true when forwarding ended in the requested state.
    Q_INVOKABLE bool setSendCan(bool sendCan, int id = -1);
    Q_INVOKABLE bool getSendCan() const;
    // Sets the forwarding target without touching the forwarding flag.
    Q_INVOKABLE void setCanSendId(unsigned int id);
    // Forwarding target, -1 when none was chosen.
    Q_INVOKABLE int getCanSendId() const;

    // Limited mode: the connected firmware is not fully supported, only compatible commands leave.
    void setLimitedMode(bool is_limited);
    Q_INVOKABLE bool isLimitedMode() const;
    void setLimitedSupportsFwdAllCan(bool support);
    Q_INVOKABLE bool getLimitedSupportsFwdAllCan() const;
    void setLimitedSupportsEraseBootloader(bool support);
    Q_INVOKABLE bool getLimitedSupportsEraseBootloader() const;
    void setLimitedCompatibilityCommands(QVector<int> compatibilityCommands);
    Q_INVOKABLE QVector<int> getLimitedCompatibilityCommands() const;
    // Halves the power-loss limit sent by detectAllFoc, for firmware that doubles it.
    void setMaxPowerLossBug(bool has_bug);
    Q_INVOKABLE bool getMaxPowerLossBug() const;

    // The parameter sets that the configuration replies fill; not owned.
    void setMcConfig(ConfigParams *conf);
    void setAppConfig(ConfigParams *conf);
    ConfigParams *mcConfig() const;
    ConfigParams *appConfig() const;

    // Name of a fault code, "Unknown fault" outside the table.
    Q_INVOKABLE static QString faultToStr(mc_fault_code fault);

    // BMS status frames passed on from the CAN bus (message 113), by CAN id.
    Q_INVOKABLE int bmsGetCanDevNum() const;
    Q_INVOKABLE bool bmsHasCanValues(int can_id) const;
    // A copy of the stored values, or a default record when the id is unknown.
    Q_INVOKABLE BMS_VALUES bmsGetCanValues(int can_id) const;

signals:
    // One complete payload to be framed and sent.
    void dataToSend(QByteArray &data);

    // Telemetry and status replies.
    void fwVersionReceived(FW_RX_PARAMS params);
    void valuesReceived(MC_VALUES values, unsigned int mask);
    void valuesSetupReceived(SETUP_VALUES values, unsigned int mask);
    void valuesImuReceived(IMU_VALUES values, unsigned int mask);
    void statsRx(STAT_VALUES val, unsigned int mask);
    void gnssRx(GNSS_DATA val, unsigned int mask);
    void bmsValuesRx(BMS_VALUES val);
    void pswStatusRx(PSW_STATUS stat);
    void ioBoardValRx(IO_BOARD_VALUES val);
    void decodedPpmReceived(double value, double last_len);
    void decodedAdcReceived(double value, double voltage, double value2, double voltage2);
    void decodedChukReceived(double value);
    void samplesReceived(QByteArray bytes);
    void sampleDataQmlStarted(int sample_len);
    void printReceived(QString str);
    void rotorPosReceived(double pos);
    void experimentSamplesReceived(QVector<double> samples);
    void plotInitReceived(QString xLabel, QString yLabel);
    void plotDataReceived(double x, double y);
    void plotAddGraphReceived(QString name);
    void plotSetGraphReceived(int graph);
    void logStart(int fieldNum, double rateHz, bool appendTime, bool appendGnss, bool appendGnssTime);
    void logStop();
    void logConfigField(int fieldInd, LOG_HEADER header);
    void logSamples(int fieldStart, QVector<double> samples);

    // Replies that clear a poll counter of this class.
    void ackReceived(QString ackType);
    void pingCanRx(QVector<int> devs, bool isTimeout);
    void lispStatsRx(LISP_STATS stats);
    void customConfigRx(int confId, QByteArray data);

    // Configuration, control and detection replies go below.

    // Firmware, file, script and memory replies go below.

public slots:
    // Decodes one received payload (command code first).
    void processPacket(QByteArray data);

    // Telemetry requests.
    void getFwVersion();
    void getValues();
    void getValuesSelective(unsigned int mask);
    void getValuesSetup();
    void getValuesSetupSelective(unsigned int mask);
    void getImuData(unsigned int mask);
    void getStats(unsigned int mask);
    void resetStats(bool sendAck);
    void getGnss(unsigned int mask);
    void bmsGetValues();
    void pswGetStatus(bool by_id, int id_ind);
    void ioBoardGetAll(int id);
    void getDecodedPpm();
    void getDecodedAdc();
    void getDecodedChuk();
    void samplePrint(debug_sampling_mode mode, int sample_len, int dec, bool raw);

    // Rate-limited requests whose replies are decoded with the configuration and script messages.
    void getMcconf();
    void getMcconfDefault();
    void getAppConf();
    void getAppConfDefault();
    void pingCan();
    void lispGetStats(bool all);
    void customConfigGet(int confInd, bool isDefault);

    // Configuration, control and detection requests go below.

    // Firmware, file, script and memory requests go below.

    // Local re-emits, so that gauges and plots can be reset or driven by scripts.
    void emitEmptyValues();
    void emitEmptySetupValues();
    void emitEmptyStats();
    void emitPlotInit(QString xLabel, QString yLabel);
    void emitPlotData(double x, double y);
    void emitPlotAddGraph(QString name);
    void emitPlotSetGraph(int graph);
    // Starts a sampling run from QML: announces sample_len, then requests the samples.
    void samplePrintQml(int mode, int sample_len, int dec, bool raw);

private slots:
    void timerSlot();

private:
    // Kinds of polled requests, each with its own counter of outstanding ticks.
    enum PollKind {
        PollFwVersion,
        PollMcConf,
        PollAppConf,
        PollValues,
        PollValuesSetup,
        PollImu,
        PollDecodedPpm,
        PollDecodedAdc,
        PollDecodedChuk,
        PollPingCan,
        PollBms,
        PollStats,
        PollLispStats,
        PollKindCount
    };

    // Send gate: limited-mode filter, CAN forwarding prefix, then dataToSend.
    void sendCommand(QByteArray data);
    bool limitedModeAllows(quint8 code) const;
    // Arms the counter of a polled kind when it is free; false means the request must not be sent.
    bool armPoll(PollKind kind, int ticks = kPollTimeoutTicks);
    void clearPoll(PollKind kind);
    // Sends a payload that is only the command code.
    void sendCode(COMM_PACKET_ID code);

    // Decoders, one per reply; vb holds the payload after the code.
    void decodeFwVersion(VByteArray &vb);
    void decodeValues(VByteArray &vb, unsigned int mask);
    void decodeValuesSetup(VByteArray &vb, unsigned int mask);
    void decodeImu(VByteArray &vb);
    void decodeStats(VByteArray &vb);
    void decodeGnss(VByteArray &vb);
    void decodeBmsValues(VByteArray &vb);
    void decodeBmsCanStatus(VByteArray &vb);
    void decodePswStatus(VByteArray &vb);
    void decodeIoBoard(VByteArray &vb);
    void decodeLogConfigField(VByteArray &vb);
    void decodeLispStats(VByteArray &vb);
    // Configuration replies (13-18, 149) that fill the parameter sets; true when the code was one of them.
    bool processConfigReply(quint8 code, VByteArray &vb);

    bool m_sendCan = false;
    int m_canId = -1;
    bool m_isLimitedMode = false;
    bool m_limitedSupportsFwdAllCan = false;
    bool m_limitedSupportsEraseBootloader = false;
    bool m_maxPowerLossBug = false;
    QVector<int> m_compatibilityCommands;
    QMap<int, BMS_VALUES> m_bmsValuesCan;
    ConfigParams *m_mcConfig = nullptr;
    ConfigParams *m_appConfig = nullptr;
    // A read-back after a checked motor configuration write is awaited.
    bool m_checkNextMcConfig = false;
    int m_timeoutCount = kPollTimeoutTicks;
    std::array<int, PollKindCount> m_pollCounters{};
    QVector<int> m_customConfigCounters;
    QTimer *m_timer = nullptr;
};
