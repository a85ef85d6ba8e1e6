// Messages to the target behind the controller's SWD programmer, and their waiting forms.
#include "protocol/commands.h"

#include "protocol/commands_wait.h"
#include "wire/vbytearray.h"

void Commands::bmConnect() { sendCode(COMM_BM_CONNECT); }

void Commands::bmEraseFlashAll() { sendCode(COMM_BM_ERASE_FLASH_ALL); }

void Commands::bmWriteFlash(uint32_t addr, QByteArray data)
{
    VByteArray vb;
    vb.appendUint8(COMM_BM_WRITE_FLASH);
    vb.appendUint32(addr);
    vb.append(data);
    sendCommand(vb);
}

void Commands::bmWriteFlashLzo(uint32_t addr, unsigned short decompressedLen, QByteArray data)
{
    VByteArray vb;
    vb.appendUint8(COMM_BM_WRITE_FLASH_LZO);
    vb.appendUint32(addr);
    vb.appendUint16(decompressedLen);
    vb.append(data);
    sendCommand(vb);
}

void Commands::bmReboot() { sendCode(COMM_BM_REBOOT); }

void Commands::bmDisconnect() { sendCode(COMM_BM_DISCONNECT); }

void Commands::bmMapPinsDefault() { sendCode(COMM_BM_MAP_PINS_DEFAULT); }

void Commands::bmMapPinsNrf5x() { sendCode(COMM_BM_MAP_PINS_NRF5X); }

void Commands::bmReadMem(uint32_t addr, unsigned short size)
{
    VByteArray vb;
    vb.appendUint8(COMM_BM_MEM_READ);
    vb.appendUint32(addr);
    vb.appendUint16(size);
    sendCommand(vb);
}

QByteArray Commands::bmReadMemWait(uint32_t addr, unsigned short size, int timeoutMs)
{
    QByteArray result;
    waitForReply(
        &Commands::bmReadMemRes, [&]() { bmReadMem(addr, size); },
        [&](int res, QByteArray data) {
            Q_UNUSED(res)
            result = data;
            return Reply::Accept;
        },
        timeoutMs);
    return result;
}

int Commands::bmWriteMemWait(uint32_t addr, QByteArray data, int timeoutMs)
{
    int result = kBmWriteTimeoutResult;
    waitForReply(
        &Commands::bmWriteFlashRes, [&]() { bmWriteFlash(addr, data); },
        [&](int res) {
            result = res;
            return Reply::Accept;
        },
        timeoutMs);
    return result;
}

bool Commands::processMemoryReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_BM_CONNECT:
        emit bmConnRes(vb.popInt16());
        return true;
    case COMM_BM_ERASE_FLASH_ALL:
        emit bmEraseFlashAllRes(vb.popInt16());
        return true;
    case COMM_BM_WRITE_FLASH:
    case COMM_BM_WRITE_FLASH_LZO:
        emit bmWriteFlashRes(vb.popInt16());
        return true;
    case COMM_BM_REBOOT:
        emit bmRebootRes(vb.popInt16());
        return true;
    case COMM_BM_MAP_PINS_DEFAULT:
        emit bmMapPinsDefaultRes(vb.popInt16() != 0);
        return true;
    case COMM_BM_MAP_PINS_NRF5X:
        emit bmMapPinsNrf5xRes(vb.popInt16() != 0);
        return true;
    case COMM_BM_MEM_READ: {
        const int res = vb.popInt16();
        emit bmReadMemRes(res, vb);
        return true;
    }
    default:
        return false;
    }
}
