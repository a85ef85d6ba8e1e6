#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include "tools/simulator/simfaults.h"
#include "tools/simulator/simfirmwareinfo.h"

class SimBus;
class SimConfigStore;
class VByteArray;
struct SimRequest;

// One emulated device on the simulated CAN bus. The base answers what every device answers: the
// firmware version, terminal commands, custom configurations, device QML and the firmware upload area.
// Subclasses add the messages of their kind and a model that moves their values over time.
class SimDevice : public QObject
{
    Q_OBJECT

public:
    enum class Kind { MotorController, Bms, IoBoard, PowerSwitch };

    // Largest piece of a chunked read (custom configuration definitions, device QML) one reply carries.
    static constexpr int kMaxChunkLen = 4000;

    explicit SimDevice(int canId, QObject *parent = nullptr);
    ~SimDevice() override;

    virtual Kind kind() const = 0;
    static QString kindName(Kind kind);

    int canId() const { return m_canId; }
    void setCanId(int canId) { m_canId = canId; }
    SimFirmwareInfo &firmware() { return m_fw; }
    const SimFirmwareInfo &firmware() const { return m_fw; }
    const SimFaults &faults() const { return m_faults; }
    void setFaults(const SimFaults &faults) { m_faults = faults; }
    SimBus *bus() const { return m_bus; }
    void setBus(SimBus *bus) { m_bus = bus; }

    // Handles one request whose command code has already been popped. Fills the decoded fields of
    // `req` and sends replies through the bus to `linkId` (SimBus::kSilentLink: nothing is sent).
    virtual void handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    // Advances the device's model by `dtSec` seconds.
    virtual void tick(double dtSec);
    // Power cycle: values written since the last start are forgotten.
    virtual void restart();

    // Device-supplied user interfaces; the texts are served compressed in chunks.
    void setQmlHw(const QString &qml, bool fullscreen);
    void setQmlApp(const QString &qml, bool fullscreen);
    // A custom configuration: its definitions document (served compressed) and its values.
    // Returns false when the definitions do not load. The custom configuration count follows.
    bool addCustomConfig(const QByteArray &definitionsXml);
    int customConfigCount() const { return m_customConfigs.size(); }
    SimConfigStore *customConfig(int index) const;

    // The firmware upload area as written so far.
    QByteArray firmwareBuffer() const { return m_fwBuffer; }

protected:
    void reply(int linkId, const QByteArray &payload);
    // Sends `text` as printed output (message 21).
    void print(int linkId, const QString &text);
    // Output of a terminal command; subclasses add commands and fall back to this.
    virtual QString terminalCommand(const QString &cmd);
    bool writesRefused() const;
    void restartCustomConfigs();

private:
    void handleChunkRead(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleCustomConfig(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleFirmwareUpload(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleAddressed(quint8 code, VByteArray &data, SimRequest &req, int linkId);

    int m_canId;
    SimFirmwareInfo m_fw;
    SimFaults m_faults;
    SimBus *m_bus = nullptr;
    QByteArray m_qmlHw;   // compressed
    QByteArray m_qmlApp;  // compressed
    QVector<QByteArray> m_customConfigDefs;  // compressed definitions documents
    QVector<SimConfigStore *> m_customConfigs;
    QByteArray m_fwBuffer;
};
