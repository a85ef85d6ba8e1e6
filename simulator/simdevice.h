#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include "simulator/simfaults.h"
#include "simulator/simfilesystem.h"
#include "simulator/simfirmwareinfo.h"
#include "simulator/simflasharea.h"
#include "simulator/simprogrammer.h"

class SimBus;

// What a device's boot loader made of the upload buffer at the last jump.
struct SimInstall
{
    // Size field of the image header (the compressed size when compressed).
    qint64 size = -1;
    bool crcOk = false;
    bool compressed = false;
    // The image the boot loader installs (decompressed); empty when the header or CRC was bad.
    QByteArray image;
    // SHA-256 of `image`, hexadecimal.
    QByteArray sha256;
    // Jumps to the boot loader since the device was created.
    int jumps = 0;
};
class SimConfigStore;
class VByteArray;
struct SimRequest;

// One emulated device on the simulated CAN bus. The base answers what every device answers: the
// firmware version, terminal commands, custom configurations, device QML and the firmware upload area,
// plus the bulk areas: a file system, the LispBM code area with a small script runtime, the QML area
// and the target behind the SWD programmer. Subclasses add the messages of their kind and a model that moves their values over time.
class SimDevice : public QObject
{
    Q_OBJECT

public:
    enum class Kind { MotorController, Bms, IoBoard, PowerSwitch };

    // Largest piece of a chunked read (custom configuration definitions, device QML) one reply carries.
    static constexpr int kMaxChunkLen = 4000;
    // The LispBM code area: 128 KiB on a motor controller, 512 KiB on other hardware.
    static constexpr int kCodeAreaSizeMotor = 0x20000;
    static constexpr int kCodeAreaSizeOther = 0x80000;
    // The QML area holds a frame of at most this many bytes.
    static constexpr int kQmlAreaSize = 122880;
    // A directory listing reply carries entries up to about this many bytes; the rest follow on request.
    static constexpr int kFileListPageBytes = 400;
    // A file read reply carries at most this many bytes of the file.
    static constexpr int kFileReadPiece = 400;
    // Results of a code stream step (the device's own numbers; the application only shows them).
    static constexpr qint16 kStreamOk = 0;
    static constexpr qint16 kStreamWrongOffset = -1;
    static constexpr qint16 kStreamBadLength = -2;

    explicit SimDevice(int canId, QObject *parent = nullptr);
    ~SimDevice() override;

    virtual Kind kind() const = 0;
    static QString kindName(Kind kind);

    int canId() const { return m_canId; }
    void setCanId(int canId) { m_canId = canId; }
    SimFirmwareInfo &firmware() { return m_fw; }
    const SimFirmwareInfo &firmware() const { return m_fw; }
    const SimFaults &faults() const { return m_faults; }
    // New faults start their counters again.
    void setFaults(const SimFaults &faults)
    {
        m_faults = faults;
        m_chunkWrites = 0;
        m_stoppedAnswering = false;
    }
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
    // The boot loader area as written since its last erase (from the area's start offset).
    QByteArray bootloaderBuffer() const { return m_blBuffer; }
    // Result of the last jump to the boot loader (jumps == 0: none yet).
    const SimInstall &installed() const { return m_installed; }
    // Between a jump to the boot loader and the end of the reboot-ms fault's time the device neither
    // handles nor answers requests.
    bool rebooting() const { return !m_rebootUntil.hasExpired(); }
    // Where the boot loader area starts in the upload offsets, by hardware type.
    quint32 bootloaderOffset() const;

    SimFileSystem &files() { return m_files; }
    SimFlashArea &codeArea() { return m_codeArea; }
    SimFlashArea &qmlArea() { return m_qmlArea; }
    SimProgrammerTarget &programmer() { return m_programmer; }
    // Stores `source` in the code area as an image without imports; `running` also decides whether it
    // starts at power-up.
    void setLispSource(const QString &source, bool running);
    bool lispRunning() const { return m_lispRunning; }
    // The last source text streamed to the interpreter completely.
    QString streamedSource() const { return m_streamedSource; }
    // The next `count` replies carrying command code `code` are lost on the way (deterministic, unlike the
    // drop fraction), so that a test can state exactly which answers never arrive.
    void loseReplies(quint8 code, int count) { m_lostReplies[code] = count; }
    // The numeric global bindings the running script defines ("(define name number)").
    QList<QPair<QString, double>> lispBindings() const;

protected:
    void reply(int linkId, const QByteArray &payload);
    // Sends `text` as printed output (message 21).
    void print(int linkId, const QString &text);
    // Output of a terminal command; subclasses add commands and fall back to this.
    virtual QString terminalCommand(const QString &cmd);
    bool writesRefused() const;
    // Decompresses one LZO1X block that must come out exactly `outLen` bytes long.
    static bool lzoDecompress(const QByteArray &in, int outLen, QByteArray *out);
    void restartCustomConfigs();

private:
    void handleChunkRead(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleCustomConfig(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleFirmwareUpload(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void installFromBuffer(SimRequest &req);
    void replyErase(int linkId, const QByteArray &payload);
    void handleAddressed(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleFiles(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleScript(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void handleProgrammer(quint8 code, VByteArray &data, SimRequest &req, int linkId);
    void syncAreaSizes();

    int m_canId;
    SimFirmwareInfo m_fw;
    SimFaults m_faults;
    SimBus *m_bus = nullptr;
    QByteArray m_qmlHw; // compressed
    SimFlashArea m_qmlArea{kQmlAreaSize}; // the application QML, framed
    QVector<QByteArray> m_customConfigDefs; // compressed definitions documents
    QVector<SimConfigStore *> m_customConfigs;
    QByteArray m_fwBuffer;
    QByteArray m_blBuffer;
    // Chunk writes go to the boot loader area after its erase, to the firmware buffer after that one's.
    bool m_writingBootloader = false;
    SimInstall m_installed;
    QDeadlineTimer m_rebootUntil;
    int m_chunkWrites = 0;
    // Set by the stop-after-chunks fault: the device answers nothing any more.
    bool m_stoppedAnswering = false;
    SimFileSystem m_files;
    SimFlashArea m_codeArea{kCodeAreaSizeOther};
    SimProgrammerTarget m_programmer;
    bool m_lispRunning = false;
    // Whether the stored script starts at power-up (stopping it clears this, starting sets it).
    bool m_lispAutoRun = true;
    QByteArray m_streamBuffer;
    qint32 m_streamTotal = 0;
    QString m_streamedSource;
    QHash<quint8, int> m_lostReplies;
};
