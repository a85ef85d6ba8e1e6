/*
 * Routes each payload from a client link to the emulated device it names, either the directly
 * connected device or one reached by CAN forwarding, logs it, and counts packets for the
 * disconnect and drop-off faults. Firmware-upload commands meant for all devices or for one
 * hardware type are fanned out to the matching devices, and only the addressed device answers.
 * Every reply passes through sendReply, which applies device and link faults, drawn from one
 * seeded random generator, before emitting it. A timer advances the device models every 20 ms and,
 * every 500 ms, sends the BMS status frames through the connected device.
 */
#include "simulator/simbus.h"

#include <QTimer>

#include "simulator/simbms.h"
#include "simulator/simdevice.h"
#include "simulator/simlogging.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Firmware-upload messages that reach every device on the bus, with the plain code each device runs.
int allCanPlainCode(int code)
{
    switch (code) {
    case COMM_JUMP_TO_BOOTLOADER_ALL_CAN:
        return COMM_JUMP_TO_BOOTLOADER;
    case COMM_ERASE_NEW_APP_ALL_CAN:
        return COMM_ERASE_NEW_APP;
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN:
        return COMM_WRITE_NEW_APP_DATA;
    case COMM_ERASE_BOOTLOADER_ALL_CAN:
        return COMM_ERASE_BOOTLOADER;
    case COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO:
        return COMM_WRITE_NEW_APP_DATA_LZO;
    default:
        // Codes without an all-CAN form return -1, which dispatch reads as not fanned out.
        return -1;
    }
}

// The same for the forms addressed by hardware type and name.
int hwAddressedPlainCode(int code)
{
    switch (code) {
    case COMM_JUMP_TO_BOOTLOADER_HW:
        return COMM_JUMP_TO_BOOTLOADER;
    case COMM_ERASE_NEW_APP_HW:
        return COMM_ERASE_NEW_APP;
    case COMM_WRITE_NEW_APP_DATA_HW:
        return COMM_WRITE_NEW_APP_DATA;
    case COMM_ERASE_BOOTLOADER_HW:
        return COMM_ERASE_BOOTLOADER;
    default:
        return -1;
    }
}
} // namespace

// The generator starts from a fixed seed of 1, so drop and corruption draws repeat from run to run
// until setSeed changes them.
SimBus::SimBus(QObject *parent) : QObject(parent), m_random(1), m_tickTimer(new QTimer(this))
{
    // Registration lets SimRequest travel through queued signal connections such as requestLogged.
    qRegisterMetaType<SimRequest>();
    m_clock.start();
    m_tickClock.start();
    m_tickTimer->setInterval(kTickMs);
    connect(m_tickTimer, &QTimer::timeout, this, &SimBus::onTick);
    m_tickTimer->start();
}

SimBus::~SimBus() = default;

void SimBus::addDevice(SimDevice *device)
{
    // The bus becomes the QObject parent, so the device is deleted with the bus or in
    // clearDevices.
    device->setParent(this);
    device->setBus(this);
    m_devices.append(device);
}

void SimBus::clearDevices()
{
    // Pointers obtained earlier from devices() or device() no longer point to live devices after
    // this.
    qDeleteAll(m_devices);
    m_devices.clear();
}

SimDevice *SimBus::localDevice() const { return m_devices.isEmpty() ? nullptr : m_devices.first(); }

SimDevice *SimBus::device(int canId) const
{
    // If ids repeat, the first device added with that id wins.
    for (SimDevice *d : m_devices) {
        if (d->canId() == canId) {
            return d;
        }
    }
    return nullptr;
}

QVector<int> SimBus::canIdsSeenBy(const SimDevice *from) const
{
    QVector<int> ids;
    for (SimDevice *d : m_devices) {
        if (d != from) {
            ids.append(d->canId());
        }
    }
    return ids;
}

void SimBus::linkOpened(int linkId)
{
    // Reopening a link restarts both its own count and every per-device count kept for it, so the
    // silent-after and disconnect-after faults apply afresh.
    m_linkPackets.insert(linkId, 0);
    auto it = m_devicePackets.begin();
    while (it != m_devicePackets.end()) {
        if (it.key().first == linkId) {
            it = m_devicePackets.erase(it);
        } else {
            ++it;
        }
    }
}

void SimBus::linkClosed(int linkId) { m_linkPackets.remove(linkId); }

void SimBus::processPacket(const QByteArray &payload, int linkId)
{
    if (payload.isEmpty()) {
        return;
    }
    SimRequest req;
    req.timeMs = uptimeMs();
    req.linkId = linkId;
    req.payload = payload;

    SimDevice *target = localDevice();
    QByteArray inner = payload;
    if (quint8(payload.at(0)) == COMM_FORWARD_CAN) {
        req.forwarded = true;
        // A forwarding request without its id byte goes nowhere; one for an absent id is lost on the bus.
        target = payload.size() >= 2 ? device(quint8(payload.at(1))) : nullptr;
        req.canId = payload.size() >= 2 ? quint8(payload.at(1)) : -1;
        // The inner payload drops the code and id bytes; e.g. [FORWARD_CAN, 5, FW_VERSION] becomes
        // [FW_VERSION] for the device with id 5.
        inner = payload.mid(2);
    }
    if (!inner.isEmpty()) {
        req.code = quint8(inner.at(0));
        req.name = SimRequest::commandName(req.code);
    }
    // A device that dropped off answers nothing more on this link, and one that reboots nothing for a
    // while; the request is still logged.
    const int silentAfter = target ? target->faults().silentAfter : 0;
    // The count is read before this packet is added below, so with silentAfter 3 the first three
    // packets are answered and the fourth onward are not.
    const bool droppedOff = silentAfter > 0 && m_devicePackets.value(qMakePair(linkId, target->canId())) >= silentAfter;
    if (droppedOff) {
        req.canId = target->canId();
        req.fields.insert("dropped_off", true);
    } else if (target && target->rebooting()) {
        req.canId = target->canId();
        req.fields.insert("rebooting", true);
    } else if (target && !inner.isEmpty()) {
        req.canId = target->canId();
        dispatch(target, inner, req, linkId);
    } else if (target == nullptr) {
        qCDebug(lcSim) << "No device with CAN id" << req.canId;
    }

    m_requests.append(req);
    // The oldest entry is dropped once the log passes the limit, so the log stays at
    // kMaxLoggedRequests.
    if (m_requests.size() > kMaxLoggedRequests) {
        m_requests.removeFirst();
    }
    emit requestLogged(req);

    const int linkLimit = m_linkFaults.disconnectAfter;
    const int linkCount = ++m_linkPackets[linkId];
    // The test uses ==, so the disconnect is requested once, at the packet that reaches the limit,
    // and not for later packets.
    bool reached = linkLimit > 0 && linkCount == linkLimit;
    // Per-device counts are kept only for devices with one of these faults set, so other devices
    // never add entries to the hash.
    if (target && (target->faults().disconnectAfter > 0 || silentAfter > 0)) {
        const int deviceCount = ++m_devicePackets[qMakePair(linkId, target->canId())];
        const int deviceLimit = target->faults().disconnectAfter;
        reached = reached || (deviceLimit > 0 && deviceCount == deviceLimit);
    }
    if (reached) {
        qCDebug(lcSim) << "Disconnecting link" << linkId << "after" << linkCount << "packets";
        emit disconnectRequested(linkId);
    }
}

void SimBus::dispatch(SimDevice *target, const QByteArray &inner, SimRequest &req, int linkId)
{
    VByteArray data(inner);
    const quint8 code = data.popUint8();

    const int allCan = allCanPlainCode(code);
    if (allCan >= 0) {
        // The addressed device answers; every other device of its kind on the bus runs the same command
        // quietly. The all-CAN firmware messages are the motor controllers' own: a BMS or another kind of
        // device on the bus does not take a motor controller's image.
        for (SimDevice *d : qAsConst(m_devices)) {
            // Each device pops from its own copy of the remaining data, because popping consumes
            // it; the target reads the original last, after the others.
            if (d == target || d->firmware().hwType != target->firmware().hwType) {
                continue;
            }
            VByteArray copy(data);
            SimRequest ignored;
            d->handleRequest(quint8(allCan), copy, ignored, kSilentLink);
        }
        target->handleRequest(quint8(allCan), data, req, linkId);
        return;
    }

    const int hwCode = hwAddressedPlainCode(code);
    if (hwCode >= 0) {
        // The hardware type and name follow the code, and the devices that run the command
        // silently are chosen by them.
        const int hwType = data.popUint8();
        const QString hwName = data.popString();
        req.fields.insert("hw_type", hwType);
        req.fields.insert("hw_name", hwName);
        SimRequest ignored;
        for (SimDevice *d : qAsConst(m_devices)) {
            if (d == target || d->firmware().hwType != hwType || d->firmware().hwName != hwName) {
                continue;
            }
            VByteArray copy(data);
            d->handleRequest(quint8(hwCode), copy, ignored, kSilentLink);
        }
        // The addressed device coordinates, so it answers even when it is not of that hardware.
        const bool matches = target->firmware().hwType == hwType && target->firmware().hwName == hwName;
        if (matches) {
            target->handleRequest(quint8(hwCode), data, req, linkId);
        } else if (hwCode == COMM_ERASE_NEW_APP || hwCode == COMM_ERASE_BOOTLOADER) {
            VByteArray ok;
            ok.appendUint8(quint8(hwCode));
            ok.appendUint8(1);
            sendReply(target, linkId, ok);
        } else if (hwCode == COMM_WRITE_NEW_APP_DATA) {
            VByteArray ok;
            ok.appendUint8(COMM_WRITE_NEW_APP_DATA);
            ok.appendUint8(1);
            // The 32-bit value that follows the name is echoed after the status byte.
            ok.appendUint32(data.popUint32());
            sendReply(target, linkId, ok);
        }
        // A jump to bootloader aimed at other hardware gets no reply from a non-matching target.
        return;
    }

    if (code == COMM_PING_CAN) {
        VByteArray r;
        r.appendUint8(COMM_PING_CAN);
        // The ping answer lists every other device on the bus, one id byte each.
        for (int id : canIdsSeenBy(target)) {
            r.appendUint8(quint8(id));
        }
        sendReply(target, linkId, r);
        return;
    }

    target->handleRequest(code, data, req, linkId);
}

void SimBus::sendReply(SimDevice *from, int linkId, const QByteArray &payload)
{
    if (linkId == kSilentLink || payload.isEmpty()) {
        return;
    }
    const SimFaults noFaults;
    const SimFaults &dev = from ? from->faults() : noFaults;
    // Firmware version replies can be suppressed by the device or the link fault alone, before any
    // random number is drawn.
    if (quint8(payload.at(0)) == COMM_FW_VERSION && (dev.ignoreFwVersion || m_linkFaults.ignoreFwVersion)) {
        return;
    }
    // Each enabled fraction draws one number in a fixed order: device drop, link drop, device
    // corruption, link corruption. With a given seed, changing the fault settings shifts every
    // later outcome. A dropped reply draws nothing further.
    if (dev.dropFraction > 0.0 && m_random.generateDouble() < dev.dropFraction) {
        return;
    }
    if (m_linkFaults.dropFraction > 0.0 && m_random.generateDouble() < m_linkFaults.dropFraction) {
        return;
    }
    bool corrupt = false;
    if (dev.corruptFraction > 0.0 && m_random.generateDouble() < dev.corruptFraction) {
        corrupt = true;
    }
    if (m_linkFaults.corruptFraction > 0.0 && m_random.generateDouble() < m_linkFaults.corruptFraction) {
        corrupt = true;
    }
    // Device and link delays add, so 100 ms and 50 ms give 150 ms. The lambda captures the payload
    // by value, so it outlives the caller's array.
    const int delay = dev.delayMs + m_linkFaults.delayMs;
    if (delay > 0) {
        QTimer::singleShot(delay, this,
                           [this, linkId, payload, corrupt]() { emit replyReady(linkId, payload, corrupt); });
    } else {
        emit replyReady(linkId, payload, corrupt);
    }
}

void SimBus::advance(double dtSec)
{
    for (SimDevice *d : qAsConst(m_devices)) {
        d->tick(dtSec);
    }
}

void SimBus::restartAll()
{
    for (SimDevice *d : qAsConst(m_devices)) {
        d->restart();
    }
}

void SimBus::onTick()
{
    const double dt = m_tickClock.restart() / 1000.0;
    // Each step is capped at 0.2 s, so after an event loop stalled for 1.5 s the models advance
    // 0.2 s instead of jumping.
    advance(qMin(dt, 0.2));
    if (uptimeMs() - m_lastBmsStatusMs >= kBmsStatusPeriodMs) {
        m_lastBmsStatusMs = uptimeMs();
        sendBmsStatus();
    }
}

void SimBus::sendBmsStatus()
{
    // A BMS on the CAN bus broadcasts status frames; the connected device passes them on as message 113.
    // A directly connected BMS has nobody to pass them on.
    SimDevice *local = localDevice();
    if (!local || local->kind() == SimDevice::Kind::Bms) {
        return;
    }
    for (SimDevice *d : qAsConst(m_devices)) {
        if (d->kind() != SimDevice::Kind::Bms) {
            continue;
        }
        for (const QByteArray &frame : static_cast<SimBms *>(d)->canStatusMessages()) {
            // Frames go out with the connected device as sender, so its drop, delay and corruption
            // faults apply to them on every link.
            sendReply(local, kBroadcastLink, frame);
        }
    }
}
