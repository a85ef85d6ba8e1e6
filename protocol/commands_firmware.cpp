// Firmware and boot loader upload messages and their replies.
#include "protocol/commands.h"

#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

namespace {
// The byte size of the optional offset in a write reply. popUint32 reads exactly this many bytes.
constexpr int kOffsetLen = 4;
}

// Builds only the code prefix, and callers append their fields after it. Without forwarding it is
// one byte, the plain code. With forwarding, a type other than HW_TYPE_ZELK together with a
// non-empty name gives the hw code, a type byte and the name. Any other forwarded case gives the
// all-CAN code alone.
VByteArray Commands::firmwareHeader(COMM_PACKET_ID plain, COMM_PACKET_ID allCan, COMM_PACKET_ID hw, bool fwdCan,
                                    HW_TYPE hwType, const QString &hwName) const
{
    VByteArray vb;
    if (!fwdCan) {
        vb.appendUint8(plain);
    } else if (hwType != HW_TYPE_ZELK && !hwName.isEmpty()) {
        // Only devices of this type and hardware name on the bus take part.
        vb.appendUint8(hw);
        vb.appendUint8(quint8(hwType));
        vb.appendString(hwName);
    } else {
        vb.appendUint8(allCan);
    }
    return vb;
}

void Commands::jumpToBootloader(bool fwdCan, HW_TYPE hwType, QString hwName)
{
    // The jump carries no fields after its header, so it does not go through the field layout.
    sendCommand(firmwareHeader(COMM_JUMP_TO_BOOTLOADER, COMM_JUMP_TO_BOOTLOADER_ALL_CAN, COMM_JUMP_TO_BOOTLOADER_HW,
                               fwdCan, hwType, hwName));
}

void Commands::eraseNewApp(bool fwdCan, unsigned int fwSize, HW_TYPE hwType, QString hwName)
{
    VByteArray vb = firmwareHeader(COMM_ERASE_NEW_APP, COMM_ERASE_NEW_APP_ALL_CAN, COMM_ERASE_NEW_APP_HW, fwdCan,
                                   hwType, hwName);
    // The layout is looked up under the plain code for all three forms, because the fields after
    // the header are the same. If the size does not fit its U32 field, nothing is sent.
    if (RequestLayout::appendFields(vb, COMM_ERASE_NEW_APP, {fwSize})) {
        sendCommand(vb);
    }
}

void Commands::eraseBootloader(bool fwdCan, HW_TYPE hwType, QString hwName)
{
    sendCommand(firmwareHeader(COMM_ERASE_BOOTLOADER, COMM_ERASE_BOOTLOADER_ALL_CAN, COMM_ERASE_BOOTLOADER_HW, fwdCan,
                               hwType, hwName));
}

void Commands::writeNewAppData(QByteArray data, unsigned int offset, bool fwdCan, HW_TYPE hwType, QString hwName)
{
    VByteArray vb = firmwareHeader(COMM_WRITE_NEW_APP_DATA, COMM_WRITE_NEW_APP_DATA_ALL_CAN, COMM_WRITE_NEW_APP_DATA_HW,
                                   fwdCan, hwType, hwName);
    // Offset as U32, then the data as raw bytes up to the end of the payload.
    if (RequestLayout::appendFields(vb, COMM_WRITE_NEW_APP_DATA, {offset, data})) {
        sendCommand(vb);
    }
}

void Commands::writeNewAppDataLzo(QByteArray data, unsigned int offset, unsigned short decompressedLen, bool fwdCan)
{
    // Has no hardware-addressed form. A forwarded write always goes to every device on the bus,
    // with offset, decompressed length and data.
    sendCommand(RequestLayout::encode(fwdCan ? COMM_WRITE_NEW_APP_DATA_ALL_CAN_LZO : COMM_WRITE_NEW_APP_DATA_LZO,
                                      {offset, decompressedLen, data}));
}

// The all-CAN, hardware-addressed and compressed forms are answered under the plain codes.
bool Commands::processFirmwareReply(quint8 code, VByteArray &vb)
{
    // Returns false for any code not listed, so the caller can offer the reply to its other
    // handlers.
    switch (code) {
    case COMM_ERASE_NEW_APP:
        emit eraseNewAppResReceived(vb.popInt8() != 0);
        return true;
    case COMM_ERASE_BOOTLOADER:
        emit eraseBootloaderResReceived(vb.popInt8() != 0);
        return true;
    case COMM_WRITE_NEW_APP_DATA: {
        const bool ok = vb.popInt8() != 0;
        // The status byte has been popped at this point. A reply with fewer than 4 bytes left
        // reports no offset and 0; for example, a 1-byte reply gives only the status.
        const bool hasOffset = vb.size() >= kOffsetLen;
        const quint32 offset = hasOffset ? vb.popUint32() : 0;
        emit writeNewAppDataResReceived(ok, hasOffset, offset);
        return true;
    }
    default:
        return false;
    }
}
