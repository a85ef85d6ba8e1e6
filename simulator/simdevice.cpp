/*
 * Base behaviour of the emulated devices: it answers the common commands and routes firmware,
 * file, script, configuration, programmer and addressed power-switch or IO-board commands to their
 * handlers. Every answer leaves through reply(), which first consumes per-command lost-reply
 * counts and then hands the payload to the bus, where faults apply. SimBms, for one, adds its own
 * commands by overriding handleRequest and falling back to this one. restart() resets the upload,
 * stream and programmer state, while stored flash contents stay.
 */
#include "simulator/simdevice.h"

#include <QStringList>

#include "simulator/simbus.h"
#include "simulator/simconfigstore.h"
#include "simulator/simlogging.h"
#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

SimDevice::SimDevice(int canId, QObject *parent) : QObject(parent), m_canId(canId)
{
    m_fw.uuid = SimFirmwareInfo::defaultUuid(canId);
}

// Custom configurations are deleted here explicitly.
SimDevice::~SimDevice() { qDeleteAll(m_customConfigs); }

QString SimDevice::kindName(Kind kind)
{
    switch (kind) {
    case Kind::MotorController:
        return QStringLiteral("motor");
    case Kind::Bms:
        return QStringLiteral("bms");
    case Kind::IoBoard:
        return QStringLiteral("io");
    case Kind::PowerSwitch:
        return QStringLiteral("psw");
    }
    return QString();
}

void SimDevice::reply(int linkId, const QByteArray &payload)
{
    if (!payload.isEmpty()) {
        // A positive count for the reply's command byte swallows that reply and decrements the
        // count; a count of 2 loses the next two replies with that code, and later ones flow
        // again.
        const auto lost = m_lostReplies.find(quint8(payload.at(0)));
        if (lost != m_lostReplies.end() && lost.value() > 0) {
            --lost.value();
            return;
        }
    }
    // Without a bus, or after the device has stopped answering, replies vanish; restart() clears
    // the stopped state.
    if (m_bus && !m_stoppedAnswering) {
        m_bus->sendReply(this, linkId, payload);
    }
}

void SimDevice::print(int linkId, const QString &text)
{
    // The firmware prints one message per line.
    for (const QString &line : text.split('\n')) {
        // Example: "a\nb" becomes two print messages, "a" and "b"; characters outside Latin-1 do
        // not survive the conversion.
        QByteArray p;
        p.append(char(COMM_PRINT));
        p.append(line.toLatin1());
        reply(linkId, p);
    }
}

bool SimDevice::writesRefused() const { return m_faults.refuseWrites || (m_bus && m_bus->linkFaults().refuseWrites); }

void SimDevice::setQmlHw(const QString &qml, bool fullscreen)
{
    // The hardware UI is kept compressed; the firmware field reports 0 for none, 2 for fullscreen
    // and 1 otherwise.
    m_qmlHw = qml.isEmpty() ? QByteArray() : qCompress(qml.toUtf8());
    m_fw.qmlHw = qml.isEmpty() ? 0 : (fullscreen ? 2 : 1);
}

void SimDevice::setQmlApp(const QString &qml, bool fullscreen)
{
    // Stored the way an upload leaves it, so a read-back and a later upload meet the same area.
    if (qml.isEmpty()) {
        m_qmlArea.erase(m_qmlArea.capacity());
    } else {
        m_qmlArea.store(fullscreen ? 2 : 1, qCompress(qml.toUtf8(), 9));
    }
    m_fw.qmlApp = m_qmlArea.field();
}

void SimDevice::tick(double dtSec) { Q_UNUSED(dtSec) }

void SimDevice::restart()
{
    m_fwBuffer.clear();
    m_writingBootloader = false;
    m_chunkWrites = 0;
    m_stoppedAnswering = false;
    restartCustomConfigs();
    // Flash and card contents survive; the interpreter starts the stored script again.
    m_lispRunning = m_lispAutoRun && m_codeArea.isValid();
    m_streamBuffer.clear();
    m_streamTotal = 0;
    m_streamedSource.clear();
    m_programmer.disconnect();
}

QString SimDevice::terminalCommand(const QString &cmd)
{
    const QStringList args = cmd.split(' ', Qt::SkipEmptyParts);
    const QString name = args.value(0);
    if (name == QLatin1String("help")) {
        return QStringLiteral("Valid commands are:\n"
                              "help\n  Show this help\n"
                              "hw_status\n  Print the firmware and hardware of this device\n"
                              "uptime\n  Print how long the device has been running\n"
                              "can_devs\n  List the CAN devices seen on the bus");
    }
    if (name == QLatin1String("hw_status")) {
        // The minor version is padded to two digits, so 5.3 prints as 5.03; the UUID prints as
        // upper-case hex bytes separated by spaces.
        return QStringLiteral("Firmware: %1.%2\nHardware: %3\nUUID: %4\nCAN id: %5")
            .arg(m_fw.major)
            .arg(m_fw.minor, 2, 10, QLatin1Char('0'))
            .arg(m_fw.hwName, QString::fromLatin1(m_fw.uuid.toHex(' ').toUpper()))
            .arg(m_canId);
    }
    if (name == QLatin1String("uptime")) {
        return QStringLiteral("Uptime: %1 s").arg(m_bus ? m_bus->uptimeMs() / 1000.0 : 0.0, 0, 'f', 2);
    }
    if (name == QLatin1String("can_devs")) {
        QStringList lines;
        if (m_bus) {
            for (SimDevice *d : m_bus->devices()) {
                if (d != this) {
                    lines << QStringLiteral("ID: %1, type: %2").arg(d->canId()).arg(kindName(d->kind()));
                }
            }
        }
        return lines.isEmpty() ? QStringLiteral("No CAN devices found") : lines.join('\n');
    }
    return QStringLiteral("Invalid command: %1\ntype help to list all available commands").arg(name);
}

void SimDevice::handleRequest(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    switch (code) {
    case COMM_FW_VERSION:
        reply(linkId, m_fw.reply());
        break;
    // Alive and shutdown are accepted with no reply and no change of state.
    case COMM_ALIVE:
        break;
    case COMM_REBOOT:
        restart();
        break;
    case COMM_SHUTDOWN:
        break;
    case COMM_TERMINAL_CMD:
    case COMM_TERMINAL_CMD_SYNC: {
        // The terminal text is all the remaining bytes, read as Latin-1 and trimmed before
        // parsing.
        const QString cmd = QString::fromLatin1(data);
        req.fields.insert("cmd", cmd);
        print(linkId, terminalCommand(cmd.trimmed()));
        break;
    }
    case COMM_SET_BLE_NAME:
    case COMM_SET_BLE_PIN:
        req.fields.insert(code == COMM_SET_BLE_NAME ? "name" : "pin", data.popString());
        break;
    case COMM_CUSTOM_APP_DATA:
    case COMM_CUSTOM_HW_DATA: {
        // Echoed back, which is what a script on the device that only listens would make visible.
        req.fields.insert("data", QString::fromLatin1(data.toHex()));
        QByteArray r;
        r.append(char(code));
        r.append(data);
        reply(linkId, r);
        break;
    }
    case COMM_CUSTOM_CONFIG_GET_CHUNK:
    case COMM_QMLUI_HW_GET:
    case COMM_QMLUI_APP_GET:
        handleChunkRead(code, data, req, linkId);
        break;
    case COMM_CUSTOM_CONFIG_GET:
    case COMM_CUSTOM_CONFIG_GET_DEFAULT:
    case COMM_CUSTOM_CONFIG_SET:
        handleCustomConfig(code, data, req, linkId);
        break;
    case COMM_JUMP_TO_BOOTLOADER:
    case COMM_ERASE_NEW_APP:
    case COMM_WRITE_NEW_APP_DATA:
    case COMM_WRITE_NEW_APP_DATA_LZO:
    case COMM_ERASE_BOOTLOADER:
        handleFirmwareUpload(code, data, req, linkId);
        break;
    case COMM_FILE_LIST:
    case COMM_FILE_READ:
    case COMM_FILE_WRITE:
    case COMM_FILE_MKDIR:
    case COMM_FILE_REMOVE:
        handleFiles(code, data, req, linkId);
        break;
    case COMM_LISP_READ_CODE:
        handleChunkRead(code, data, req, linkId);
        break;
    case COMM_LISP_WRITE_CODE:
    case COMM_LISP_ERASE_CODE:
    case COMM_LISP_SET_RUNNING:
    case COMM_LISP_GET_STATS:
    case COMM_LISP_REPL_CMD:
    case COMM_LISP_STREAM_CODE:
    case COMM_QMLUI_ERASE:
    case COMM_QMLUI_WRITE:
        handleScript(code, data, req, linkId);
        break;
    case COMM_BM_CONNECT:
    case COMM_BM_ERASE_FLASH_ALL:
    case COMM_BM_WRITE_FLASH:
    case COMM_BM_WRITE_FLASH_LZO:
    case COMM_BM_REBOOT:
    case COMM_BM_DISCONNECT:
    case COMM_BM_MAP_PINS_DEFAULT:
    case COMM_BM_MAP_PINS_NRF5X:
    case COMM_BM_MEM_READ:
        handleProgrammer(code, data, req, linkId);
        break;
    case COMM_PSW_GET_STATUS:
    case COMM_PSW_SWITCH:
    case COMM_IO_BOARD_GET_ALL:
    case COMM_IO_BOARD_SET_PWM:
    case COMM_IO_BOARD_SET_DIGITAL:
        handleAddressed(code, data, req, linkId);
        break;
    default:
        // Unknown codes get no reply; they are marked unhandled in the log.
        req.fields.insert("unhandled", true);
        qCDebug(lcSim) << "Device" << m_canId << "ignores" << SimRequest::commandName(code);
        break;
    }
}

void SimDevice::handleChunkRead(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    int confInd = -1;
    if (code == COMM_CUSTOM_CONFIG_GET_CHUNK) {
        confInd = data.popInt8();
        req.fields.insert("conf_ind", confInd);
    }
    // Each read carries a length and an offset. The reply gives back the total source size and the
    // offset, then at most the requested bytes, also capped by kMaxChunkLen.
    const qint32 len = data.popInt32();
    const qint32 offset = data.popInt32();
    req.fields.insert("len", len);
    req.fields.insert("offset", offset);

    QByteArray source;
    if (code == COMM_QMLUI_HW_GET) {
        source = m_qmlHw;
    } else if (code == COMM_QMLUI_APP_GET) {
        source = m_qmlArea.content();
    } else if (code == COMM_LISP_READ_CODE) {
        // The stored image after its 2-byte prefix, or with it where the firmware sends it so.
        syncAreaSizes();
        source = m_codeArea.content();
        if (m_faults.readCodeWithPrefix && m_codeArea.isValid()) {
            // The two prepends leave the high byte first and the low byte second in front of the
            // image.
            source.prepend(char(m_codeArea.field() & 0xFF));
            source.prepend(char(m_codeArea.field() >> 8));
        }
    } else if (confInd >= 0 && confInd < m_customConfigDefs.size()) {
        source = m_customConfigDefs.at(confInd);
    } else {
        return; // no such configuration: the firmware stays silent
    }
    VByteArray r;
    r.appendUint8(code);
    if (code == COMM_CUSTOM_CONFIG_GET_CHUNK) {
        r.appendInt8(qint8(confInd));
    }
    r.appendInt32(source.size());
    r.appendInt32(offset);
    // An offset at or past the end, a negative offset or a length of zero or less returns only the
    // header, which still tells the reader the total size. A 1000-byte source read at offset 900
    // yields at most 100 bytes.
    if (offset >= 0 && len > 0 && offset < source.size()) {
        r.append(source.mid(offset, qMin(len, kMaxChunkLen)));
    }
    reply(linkId, r);
}

void SimDevice::handleAddressed(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    // Power switches and IO boards are reached through the connected device, which picks the target
    // from the id in the request and answers on its behalf.
    VByteArray copy(data);
    SimDevice *target = nullptr;
    const Kind wanted = (code == COMM_PSW_GET_STATUS || code == COMM_PSW_SWITCH) ? Kind::PowerSwitch : Kind::IoBoard;
    if (code == COMM_PSW_GET_STATUS) {
        const bool byId = copy.popInt8() != 0;
        const int idInd = copy.popInt16();
        if (m_bus) {
            int index = 0;
            for (SimDevice *d : m_bus->devices()) {
                if (d->kind() != wanted) {
                    continue;
                }
                // By index, only devices of the wanted kind are counted, in bus order; index 1
                // picks the second power switch.
                if ((byId && d->canId() == idInd) || (!byId && index == idInd)) {
                    target = d;
                    break;
                }
                ++index;
            }
        }
    } else {
        const int id = copy.popInt16();
        SimDevice *d = m_bus ? m_bus->device(id) : nullptr;
        if (d && d->kind() == wanted) {
            target = d;
        }
    }
    // A request that names this device itself, or no device, is not forwarded and is logged with
    // no_target.
    if (target && target != this) {
        target->handleRequest(code, data, req, linkId);
    } else {
        req.fields.insert("no_target", true);
    }
}
