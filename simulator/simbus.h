#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QVector>

#include "simulator/simfaults.h"
#include "simulator/simrequest.h"

class QTimer;
class SimDevice;

// A simulated CAN bus: the device the application is connected to plus every device reached through
// it by CAN forwarding. Requests arrive as payloads from a link (one connected client); replies leave
// through replyReady, unwrapped, after the device and link faults have been applied. Every request is
// logged.
class SimBus : public QObject
{
    Q_OBJECT

public:
    // Replies to this link are discarded (copies of all-CAN requests handled by the other devices).
    static constexpr int kSilentLink = -2;
    // Messages nobody asked for (BMS status frames) go to every open link.
    static constexpr int kBroadcastLink = -1;
    static constexpr int kTickMs = 20;
    static constexpr int kBmsStatusPeriodMs = 500;
    // The request log keeps the newest entries only, so a simulator left running does not grow without end.
    static constexpr int kMaxLoggedRequests = 100000;

    explicit SimBus(QObject *parent = nullptr);
    ~SimBus() override;

    // Takes ownership. The first device added is the one directly connected to the application.
    void addDevice(SimDevice *device);
    void clearDevices();
    SimDevice *localDevice() const;
    // The device with this CAN id, or null.
    SimDevice *device(int canId) const;
    QList<SimDevice *> devices() const { return m_devices; }
    // CAN ids of the devices that `from` sees on the bus (every other device).
    QVector<int> canIdsSeenBy(const SimDevice *from) const;

    const SimFaults &linkFaults() const { return m_linkFaults; }
    void setLinkFaults(const SimFaults &faults) { m_linkFaults = faults; }
    void setSeed(quint32 seed) { m_random.seed(seed); }
    QRandomGenerator &random() { return m_random; }

    // Every request received since the start or the last clearRequests().
    QList<SimRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // Milliseconds since the bus was created.
    qint64 uptimeMs() const { return m_clock.elapsed(); }

    // A link opened or closed: its packet count (for disconnect-after) starts again.
    void linkOpened(int linkId);
    void linkClosed(int linkId);
    // Advances every device's model; the tick timer calls this, tests may call it directly.
    void advance(double dtSec);
    // Power-cycles every device.
    void restartAll();

public slots:
    // One received payload from link `linkId`.
    void processPacket(const QByteArray &payload, int linkId = 0);
    // Sends a reply of `from` to `linkId`, subject to the faults of `from` and of the link.
    void sendReply(SimDevice *from, int linkId, const QByteArray &payload);

signals:
    // One payload to frame and send to `linkId` (or every link for kBroadcastLink). A corrupt reply
    // must be damaged after framing so that its CRC fails.
    void replyReady(int linkId, QByteArray payload, bool corrupt);
    void requestLogged(SimRequest request);
    // The link's disconnect-after fault was reached.
    void disconnectRequested(int linkId);

private:
    void dispatch(SimDevice *target, const QByteArray &inner, SimRequest &req, int linkId);
    void onTick();
    void sendBmsStatus();

    QList<SimDevice *> m_devices;
    SimFaults m_linkFaults;
    QRandomGenerator m_random;
    QList<SimRequest> m_requests;
    QHash<int, int> m_linkPackets;
    // Packets per (link, CAN id), for the per-device disconnect-after fault.
    QHash<QPair<int, int>, int> m_devicePackets;
    QElapsedTimer m_clock;
    QElapsedTimer m_tickClock;
    QTimer *m_tickTimer;
    qint64 m_lastBmsStatusMs = 0;
};
