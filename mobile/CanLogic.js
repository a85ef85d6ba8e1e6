.pragma library

// Rows of the CAN device list.

var kIconMotor = "qrc:/mobile/icons/motor.svg"
var kIconBattery = "qrc:/mobile/icons/battery.svg"
var kIconElectronics = "qrc:/mobile/icons/electronics.svg"
var kIconHelp = "qrc:/mobile/icons/help.svg"

// One row from a firmware-version reply of the device with canId (-1: the one connected directly).
// major -1 means the device did not answer.
function deviceRow(major, hwTypeStr, hw, fwName, canId) {
    var row = { "ID": canId < 0 ? "LOCAL" : String(canId), "logoIconPath": "" }
    if (major === -1) {
        row.name = "Unknown"
        row.deviceIconPath = kIconHelp
        return row
    }
    if (hwTypeStr === "ZELK")
        row.deviceIconPath = kIconMotor
    else if (hwTypeStr === "ZELK BMS")
        row.deviceIconPath = kIconBattery
    else
        row.deviceIconPath = kIconElectronics
    var name = String(hw)
    if (fwName && String(fwName).length > 0)
        name += "-" + fwName
    row.name = name.replace("_", " ")
    row.logoIconPath = "qrc:/mobile/logo.svg"
    return row
}

// The row to select: the forwarding target when forwarding is on, else the local device.
function selectedRow(ids, sendCan, canSendId) {
    if (!sendCan)
        return 0
    for (var i = 0; i < ids.length; i++) {
        if (ids[i] === String(canSendId))
            return i
    }
    return 0
}
