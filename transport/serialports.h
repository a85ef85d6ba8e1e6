#pragma once

#include "wire/datatypes.h"

#include <QVector>

// The serial ports of this machine, with a controller's USB ports recognised by their vendor and
// product ids (UsbSerialIds) so the interface can offer them first and autoconnect can try them.
namespace SerialPorts {

// One row of the USB id table.
struct UsbId
{
    quint16 vendorId;
    quint16 productId;
    // A controller's own USB port, or the USB serial bridge of an ESP32 module.
    bool isEsp;
};

// The known ids; data, not logic.
const QVector<UsbId> &usbIds();

// A port as the interface lists it. Without USB ids (a plain UART, a pseudo-terminal) it is neither.
VSerialInfo_t describe(const QString &portName, const QString &systemPath, const QString &description, bool hasIds,
                       quint16 vendorId, quint16 productId);

// Every serial port the platform lists, controllers first.
QVector<VSerialInfo_t> list();

} // namespace SerialPorts
