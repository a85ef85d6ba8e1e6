// Messages to the target behind the controller's SWD programmer, and their waiting forms.
#include "protocol/commands.h"

#include "protocol/commands_wait.h"
#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

// Requests with no parameters encode the code byte alone.
void Commands::bmConnect() { sendCommand(RequestLayout::encode(COMM_BM_CONNECT, {})); }

void Commands::bmEraseFlashAll() { sendCommand(RequestLayout::encode(COMM_BM_ERASE_FLASH_ALL, {})); }

void Commands::bmWriteFlash(uint32_t addr, QByteArray data)
{
    // The address as U32, then the data as raw bytes up to the end of the payload.
    sendCommand(RequestLayout::encode(COMM_BM_WRITE_FLASH, {addr, data}));
}

void Commands::bmWriteFlashLzo(uint32_t addr, unsigned short decompressedLen, QByteArray data)
{
    sendCommand(RequestLayout::encode(COMM_BM_WRITE_FLASH_LZO, {addr, decompressedLen, data}));
}

void Commands::bmReboot() { sendCommand(RequestLayout::encode(COMM_BM_REBOOT, {})); }

void Commands::bmDisconnect() { sendCommand(RequestLayout::encode(COMM_BM_DISCONNECT, {})); }

void Commands::bmMapPinsDefault() { sendCommand(RequestLayout::encode(COMM_BM_MAP_PINS_DEFAULT, {})); }

void Commands::bmMapPinsNrf5x() { sendCommand(RequestLayout::encode(COMM_BM_MAP_PINS_NRF5X, {})); }

void Commands::bmReadMem(uint32_t addr, unsigned short size)
{
    // The size travels as U16, so a single read is at most 65535 bytes.
    sendCommand(RequestLayout::encode(COMM_BM_MEM_READ, {addr, size}));
}

// Connects to bmReadMemRes, calls bmReadMem, and accepts the first emission whatever its result
// code is. If no reply arrives within timeoutMs, the result stays an empty array.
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
    // kBmWriteTimeoutResult is what remains when no reply arrives in time. Otherwise the result is
    // the device's 16-bit code.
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
    // Both write forms are answered through the same signal, so a listener cannot tell which form
    // was answered.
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
        // The 16-bit result is popped first, and the remaining bytes, the memory read, go out with
        // it.
        const int res = vb.popInt16();
        emit bmReadMemRes(res, vb);
        return true;
    }
    default:
        return false;
    }
}
