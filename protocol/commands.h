#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <array>
#include <functional>

#include "protocol/devicetarget.h"
#include "wire/commandcodes.h"
#include "wire/datatypes.h"
#include "wire/eventwait.h"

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
    // Signal-generator buffer fills are sent as soon as their body exceeds this many bytes.
    static constexpr int kGpdFillBodyMax = 400;
    // Synchronous file operations: wait per step, attempts per step, bytes per written piece.
    static constexpr int kFileStepTimeoutMs = 1500;
    static constexpr int kFileStepAttempts = 4;
    static constexpr int kFileWriteChunk = 384;
    // A device that announces a larger file is not believed; the read fails instead of buffering it.
    static constexpr qint64 kFileReadMaxSize = 64 * 1024 * 1024;
    // Default wait of the synchronous programmer memory operations, and the write result on time-out.
    static constexpr int kBmMemTimeoutMs = 3000;
    static constexpr int kBmWriteTimeoutResult = -10;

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
    // Runs `encode` (request slots called synchronously, nothing that waits) with every payload it sends
    // addressed to `target`, whatever the forwarding chosen above. The target holds for this one call only.
    void sendTo(const DeviceTarget &target, const std::function<void()> &encode);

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

    // Synchronous file operations: each step sends a request and waits for its reply in a nested event
    // loop, retrying a few times. Entries sorted by name, case-insensitively.
    Q_INVOKABLE QVariantList fileBlockList(QString path);
    // The whole file, or an empty array on failure or cancel.
    Q_INVOKABLE QByteArray fileBlockRead(QString path);
    Q_INVOKABLE bool fileBlockWrite(QString path, QByteArray data);
    Q_INVOKABLE bool fileBlockMkdir(QString path);
    Q_INVOKABLE bool fileBlockRemove(QString path);
    // Stops a running transfer after the step in flight and resets the progress values.
    Q_INVOKABLE void fileBlockCancel();
    Q_INVOKABLE bool fileBlockDidCancel() const;
    Q_INVOKABLE double getFilePercentage() const;
    Q_INVOKABLE double getFileSpeed() const;

    // Programmer memory access with a wait: the read data (empty on time-out), or the write result code
    // (kBmWriteTimeoutResult on time-out).
    Q_INVOKABLE QByteArray bmReadMemWait(uint32_t addr, unsigned short size, int timeoutMs = kBmMemTimeoutMs);
    Q_INVOKABLE int bmWriteMemWait(uint32_t addr, QByteArray data, int timeoutMs = kBmMemTimeoutMs);

    // The parameters of a written motor configuration that the read-back does not hold, leaving out
    // the offsets that the controller measures itself unless its calibration mode keeps written ones.
    static QStringList mcconfNotKept(const ConfigParams &readBack, const ConfigParams &written);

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

    // Configuration, control and detection replies.
    void customConfigChunkRx(int confId, int lenConf, int ofsConf, QByteArray data);
    void customConfigAckReceived(int confId);
    void mcConfigWriteSent(bool checkSet);
    void mcConfigCheckResult(QStringList paramsNotSet);
    void deserializeConfigFailed(bool isMc, bool isApp);
    void nrfPairingRes(int res);
    void canUpdateBaudRx(bool ok);
    void canFrameRx(QByteArray data, unsigned int id, bool isExtended);
    void gpdBufferNotifyReceived();
    void gpdBufferSizeLeftReceived(int sizeLeft);
    void bldcDetectReceived(bldc_detect param);
    void motorRLReceived(double r, double l, double ld_lq_diff);
    void motorLinkageReceived(double flux_linkage);
    void encoderParamReceived(ENCODER_DETECT_RES res);
    void focHallTableReceived(QVector<int> hall_table, int res);
    void detectAllFocReceived(int result);
    void imuCalibrationReceived(QVector<double> cal);

    // Firmware, file, script and memory replies.
    void eraseNewAppResReceived(bool ok);
    void eraseBootloaderResReceived(bool ok);
    void writeNewAppDataResReceived(bool ok, bool hasOffset, unsigned int offset);
    void fileListRx(bool hasMore, QList<FILE_LIST_ENTRY> files);
    void fileReadRx(qint32 offset, qint32 size, QByteArray data);
    void fileWriteRx(qint32 offset, bool ok);
    void fileMkdirRx(bool ok);
    void fileRemoveRx(bool ok);
    void fileProgress(qint32 prog, qint32 tot, double percentage, double bytesPerSec);
    void lispReadCodeRx(int lenQml, int ofsQml, QByteArray data);
    void lispWriteCodeRx(bool ok, unsigned int offset);
    void lispEraseCodeRx(bool ok);
    void lispRunningResRx(bool ok);
    void lispPrintReceived(QString str);
    void lispStreamCodeRx(unsigned int offset, short res);
    void qmluiHwRx(int lenQml, int ofsQml, QByteArray data);
    void qmluiAppRx(int lenQml, int ofsQml, QByteArray data);
    void eraseQmluiResReceived(bool ok);
    void writeQmluiResReceived(bool ok, unsigned int offset);
    void bmConnRes(int res);
    void bmEraseFlashAllRes(int res);
    void bmWriteFlashRes(int res);
    void bmRebootRes(int res);
    void bmMapPinsDefaultRes(bool ok);
    void bmMapPinsNrf5xRes(bool ok);
    void bmReadMemRes(int res, QByteArray data);
    void customAppDataReceived(QByteArray data);
    void customHwDataReceived(QByteArray data);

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

    // Configuration writes and custom configurations. setMcconf(true) reads the configuration back
    // and reports the parameters the controller did not keep with mcConfigCheckResult.
    void setMcconf(bool check = true);
    void setAppConf();
    void setAppConfNoStore();
    void customConfigSet(int confInd, ConfigParams *conf);
    void setMcconfTemp(const MCCONF_TEMP &conf, bool is_setup, bool store, bool forward_can, bool divide_by_controllers,
                       bool ack);
    void setBatteryCut(double start, double end, bool store, bool fwdCan);
    void customConfigGetChunk(int confInd, int len, int offset);

    // Motor commands.
    void setDutyCycle(double dutyCycle);
    void setCurrent(double current);
    void setCurrentBrake(double current);
    void setRpm(int rpm);
    void setPos(double pos);
    void setHandbrake(double current);
    void setCurrentRel(double current);
    void setServoPos(double pos);
    void setDetect(disp_pos_mode mode);
    void disableAppOutput(int time_ms, bool fwdCan);
    void motorEstop(int stopMs);
    void setChukData(chuck_data &data);

    // Device commands.
    void reboot();
    void shutdown();
    void sendAlive();
    void setOdometer(unsigned int odometer_meters);
    void sendTerminalCmd(QString cmd);
    void sendTerminalCmdSync(QString cmd);
    void pairNrf(int ms);
    void setBleName(QString name);
    void setBlePin(QString pin);
    void canUpdateBaudAll(int newBaud, int delayMs);
    void forwardCanFrame(QByteArray data, unsigned int id, bool isExtended);
    void pswSwitch(int id, bool is_on, bool plot);
    void ioBoardSetPwm(int id, int channel, double duty);
    void ioBoardSetDigital(int id, int channel, bool on);
    void bmsSetChargeAllowed(bool allowed);
    void bmsSetBalanceOverride(uint8_t cell, uint8_t override);
    void bmsResetCounters(bool ah, bool wh);
    void bmsForceBalance(bool bal_en);
    void bmsZeroCurrentOffset();

    // Signal generator output.
    void gpdSetFsw(float fsw);
    void getGpdBufferSizeLeft();
    void gpdFillBuffer(QVector<float> samples);
    void gpdOutputSample(float sample);
    void gpdSetMode(gpd_output_mode mode);
    void gpdFillBufferInt8(QVector<qint8> samples);
    void gpdFillBufferInt16(QVector<qint16> samples);
    void gpdSetBufferIntScale(float scale);

    // Detection; each reply arrives when the measurement has finished.
    void detectMotorParam(double current, double min_rpm, double low_duty);
    void measureRL();
    void measureLinkage(double current, double min_rpm, double low_duty, double resistance);
    void measureLinkageOpenloop(double current, double erpm_per_sec, double low_duty, double resistance,
                                double inductance);
    void measureEncoder(double current);
    void measureHallFoc(double current);
    void detectAllFoc(bool detect_can, double max_power_loss, double min_current_in, double max_current_in,
                      double openloop_rpm, double sl_erpm);
    void getImuCalibration(double yaw);

    // Firmware upload. With fwdCan the all-CAN form is sent, or the hardware-addressed form when a
    // non-controller hardware type and a hardware name are given.
    void jumpToBootloader(bool fwdCan, HW_TYPE hwType, QString hwName);
    void eraseNewApp(bool fwdCan, unsigned int fwSize, HW_TYPE hwType, QString hwName);
    void eraseBootloader(bool fwdCan, HW_TYPE hwType, QString hwName);
    void writeNewAppData(QByteArray data, unsigned int offset, bool fwdCan, HW_TYPE hwType, QString hwName);
    void writeNewAppDataLzo(QByteArray data, unsigned int offset, unsigned short decompressedLen, bool fwdCan);

    // Device file system.
    void fileList(QString path, QString from);
    void fileRead(QString path, int offset);
    void fileWrite(QString path, int offset, int size, QByteArray data);
    void fileMkdir(QString path);
    void fileRemove(QString path);

    // LispBM code.
    void lispReadCode(int len, int offset);
    void lispWriteCode(QByteArray data, unsigned int offset);
    void lispEraseCode(int size);
    void lispSetRunning(bool running);
    void lispSendReplCmd(QString str);
    void lispStreamCode(QByteArray data, unsigned int offset, unsigned int totLen, signed char mode);

    // Device-supplied QML interface.
    void qmlUiHwGet(int len, int offset);
    void qmlUiAppGet(int len, int offset);
    void qmlUiErase(int size);
    void qmlUiWrite(QByteArray data, unsigned int offset);

    // Target behind the controller's SWD programmer.
    void bmConnect();
    void bmEraseFlashAll();
    void bmWriteFlash(uint32_t addr, QByteArray data);
    void bmWriteFlashLzo(uint32_t addr, unsigned short decompressedLen, QByteArray data);
    void bmReboot();
    void bmDisconnect();
    void bmMapPinsDefault();
    void bmMapPinsNrf5x();
    void bmReadMem(uint32_t addr, unsigned short size);

    // Opaque data for scripts and device QML.
    void sendCustomAppData(QByteArray data);
    void sendCustomAppData(unsigned char *data, unsigned int len);
    void sendCustomHwData(QByteArray data);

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

    // Send gate: limited-mode filter, CAN forwarding prefix (of the target of sendTo() while one runs,
    // else of the chosen forwarding), then dataToSend.
    void sendCommand(QByteArray data);
    bool limitedModeAllows(quint8 code) const;
    // Arms the counter of a polled kind when it is free; false means the request must not be sent.
    bool armPoll(PollKind kind, int ticks = kPollTimeoutTicks);
    void clearPoll(PollKind kind);
    // Sends a payload that is only the command code.
    void sendCode(COMM_PACKET_ID code);
    // Sends the command code followed by one value as a scaled 32-bit integer.
    void sendScaled32(COMM_PACKET_ID code, double value, double scale);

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
    // Decoders of one message family each; true when the code belongs to the family.
    bool processControlReply(quint8 code, VByteArray &vb);
    bool processDetectReply(quint8 code, VByteArray &vb);
    bool processFirmwareReply(quint8 code, VByteArray &vb);
    bool processFileReply(quint8 code, VByteArray &vb);
    bool processScriptReply(quint8 code, VByteArray &vb);
    bool processMemoryReply(quint8 code, VByteArray &vb);
    // Sends the samples in payloads whose body just exceeds kGpdFillBodyMax; `appendOne` adds one sample.
    template <typename T, typename AppendOne>
    void gpdFill(COMM_PACKET_ID code, const QVector<T> &samples, AppendOne appendOne);
    // Builds the firmware request of the plain, all-CAN or hardware-addressed form; the caller appends
    // the fields that follow.
    VByteArray firmwareHeader(COMM_PACKET_ID plain, COMM_PACKET_ID allCan, COMM_PACKET_ID hw, bool fwdCan,
                              HW_TYPE hwType, const QString &hwName) const;

    // What a waiting step makes of one reply signal.
    using Reply = EventWait::Verdict;
    // Sends with `send` and runs a nested event loop until `accept`, called with the arguments of each
    // `signal` emission, returns Accept or Fail, or timeoutMs passes. True when a reply was accepted.
    template <typename Func, typename Accept>
    bool waitForReply(Func signal, const std::function<void()> &send, Accept accept, int timeoutMs);
    // One file step with its retries: up to kFileStepAttempts sends, each waiting kFileStepTimeoutMs.
    template <typename Func, typename Accept>
    bool fileStep(Func signal, const std::function<void()> &send, Accept accept);

    bool m_sendCan = false;
    int m_canId = -1;
    // The target of the sendTo() call that runs now; only set for its duration.
    const DeviceTarget *m_sendToTarget = nullptr;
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
    // Copy of the motor configuration as last written, for the write check; a child of this object.
    ConfigParams *m_lastMcConfig = nullptr;
    int m_timeoutCount = kPollTimeoutTicks;
    std::array<int, PollKindCount> m_pollCounters{};
    QVector<int> m_customConfigCounters;
    QTimer *m_timer = nullptr;
    double m_filePercentage = 0.0;
    double m_fileSpeed = 0.0;
    bool m_fileShouldCancel = false;
};
