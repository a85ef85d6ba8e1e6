/*
 * Recognises serial ports by USB vendor and product ids from a fixed table. Each port the platform
 * lists becomes a VSerialInfo_t with a display name. list() gathers them all, controllers first.
 */
#include "transport/serialports.h"

#include <QCoreApplication>
#include <QSerialPortInfo>

#include <algorithm>

namespace SerialPorts {

const QVector<UsbId> &usbIds()
{
    // The first row whose ids match decides the kind, so each pair should appear once.
    static const QVector<UsbId> ids = {
        // Controllers: the USB virtual COM port of their microcontroller.
        {0x0483, 0x5740, false},
        // ESP32 modules: the built-in USB serial of the C3/S3, and the bridges on their boards.
        {0x303A, 0x1001, true},
        {0x10C4, 0xEA60, true},
        {0x1A86, 0x7523, true},
        {0x1A86, 0x55D4, true},
    };
    return ids;
}

VSerialInfo_t describe(const QString &portName, const QString &systemPath, const QString &description, bool hasIds,
                       quint16 vendorId, quint16 productId)
{
    VSerialInfo_t info;
    info.systemPath = systemPath;
    if (hasIds) {
        for (const UsbId &id : usbIds()) {
            if (id.vendorId == vendorId && id.productId == productId) {
                // A matching row with isEsp false marks a controller, and one with isEsp true
                // marks an ESP32. No match leaves both fields as constructed.
                info.isZelk = !id.isEsp;
                info.isEsp = id.isEsp;
                break;
            }
        }
    }
    // For example, ttyACM0 with ids 0x0483:0x5740 becomes "ZELK (ttyACM0)". Unknown ids with the
    // description "USB Serial" on ttyUSB0 become "USB Serial (ttyUSB0)".
    if (info.isZelk)
        info.name = QCoreApplication::translate("SerialPorts", "ZELK (%1)").arg(portName);
    else if (info.isEsp)
        info.name = QCoreApplication::translate("SerialPorts", "ESP32 (%1)").arg(portName);
    else if (!description.isEmpty())
        info.name = QStringLiteral("%1 (%2)").arg(description, portName);
    else
        info.name = portName;
    return info;
}

QVector<VSerialInfo_t> list()
{
    QVector<VSerialInfo_t> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &p : infos) {
        // Ids count only when the platform reports both of them.
        const bool hasIds = p.hasVendorIdentifier() && p.hasProductIdentifier();
        ports.append(describe(p.portName(), p.systemLocation(), p.description(), hasIds, p.vendorIdentifier(),
                              p.productIdentifier()));
    }
    // The comparator only puts controllers before other ports. Because the sort is stable, each
    // group keeps the platform's order, and ESP32 ports stay among the rest.
    std::stable_sort(ports.begin(), ports.end(),
                     [](const VSerialInfo_t &a, const VSerialInfo_t &b) { return a.isZelk && !b.isZelk; });
    return ports;
}

} // namespace SerialPorts
