// LispBM code, the device-supplied QML interface and opaque custom data: requests and replies.
#include "protocol/commands.h"

#include "protocol/requestlayout.h"
#include "wire/vbytearray.h"

namespace {
// Text up to the first zero byte (or the end), one Latin-1 character per byte.
QString latin1UntilZero(const QByteArray &bytes)
{
    // When there is no zero byte, indexOf gives -1 and the whole array is used. For example,
    // "ab\0cd" gives "ab".
    const int end = bytes.indexOf('\0');
    return QString::fromLatin1(end >= 0 ? bytes.left(end) : bytes);
}
}

void Commands::lispReadCode(int len, int offset)
{
    // The layout sends the length before the offset, each as a signed 32-bit value.
    sendCommand(RequestLayout::encode(COMM_LISP_READ_CODE, {len, offset}));
}

void Commands::lispWriteCode(QByteArray data, unsigned int offset)
{
    // The offset travels before the data, even though the parameters come in the other order.
    sendCommand(RequestLayout::encode(COMM_LISP_WRITE_CODE, {offset, data}));
}

void Commands::lispEraseCode(int size) { sendCommand(RequestLayout::encode(COMM_LISP_ERASE_CODE, {size})); }

void Commands::lispSetRunning(bool running) { sendCommand(RequestLayout::encode(COMM_LISP_SET_RUNNING, {running})); }

void Commands::lispSendReplCmd(QString str) { sendCommand(RequestLayout::encode(COMM_LISP_REPL_CMD, {str})); }

void Commands::lispStreamCode(QByteArray data, unsigned int offset, unsigned int totLen, signed char mode)
{
    // The offset and total length as 32-bit values, the mode as one signed byte, then the data up
    // to the end.
    sendCommand(RequestLayout::encode(COMM_LISP_STREAM_CODE, {offset, totLen, mode, data}));
}

void Commands::qmlUiHwGet(int len, int offset) { sendCommand(RequestLayout::encode(COMM_QMLUI_HW_GET, {len, offset})); }

void Commands::qmlUiAppGet(int len, int offset)
{
    sendCommand(RequestLayout::encode(COMM_QMLUI_APP_GET, {len, offset}));
}

void Commands::qmlUiErase(int size) { sendCommand(RequestLayout::encode(COMM_QMLUI_ERASE, {size})); }

void Commands::qmlUiWrite(QByteArray data, unsigned int offset)
{
    sendCommand(RequestLayout::encode(COMM_QMLUI_WRITE, {offset, data}));
}

void Commands::sendCustomAppData(QByteArray data) { sendCommand(RequestLayout::encode(COMM_CUSTOM_APP_DATA, {data})); }

void Commands::sendCustomAppData(unsigned char *data, unsigned int len)
{
    // Copies len bytes from data into a QByteArray and sends them through the QByteArray overload.
    sendCustomAppData(QByteArray(reinterpret_cast<const char *>(data), int(len)));
}

void Commands::sendCustomHwData(QByteArray data) { sendCommand(RequestLayout::encode(COMM_CUSTOM_HW_DATA, {data})); }

bool Commands::processScriptReply(quint8 code, VByteArray &vb)
{
    switch (code) {
    case COMM_LISP_READ_CODE:
    case COMM_QMLUI_HW_GET:
    case COMM_QMLUI_APP_GET: {
        // All three reads share one reply shape: length, offset, then the chunk in the rest of vb.
        const int len = vb.popInt32();
        const int offset = vb.popInt32();
        if (code == COMM_LISP_READ_CODE) {
            emit lispReadCodeRx(len, offset, vb);
        } else if (code == COMM_QMLUI_HW_GET) {
            emit qmluiHwRx(len, offset, vb);
        } else {
            emit qmluiAppRx(len, offset, vb);
        }
        return true;
    }
    case COMM_LISP_WRITE_CODE:
    case COMM_QMLUI_WRITE: {
        const bool ok = vb.popInt8() != 0;
        // The offset is read as signed 32 bits and reinterpreted as unsigned.
        const quint32 offset = quint32(vb.popInt32());
        if (code == COMM_LISP_WRITE_CODE) {
            emit lispWriteCodeRx(ok, offset);
        } else {
            emit writeQmluiResReceived(ok, offset);
        }
        return true;
    }
    case COMM_LISP_ERASE_CODE:
        emit lispEraseCodeRx(vb.popInt8() != 0);
        return true;
    case COMM_LISP_SET_RUNNING:
        emit lispRunningResRx(vb.popInt8() != 0);
        return true;
    case COMM_QMLUI_ERASE:
        emit eraseQmluiResReceived(vb.popInt8() != 0);
        return true;
    case COMM_LISP_PRINT:
        // Bytes after the first zero byte are dropped from the printed text.
        emit lispPrintReceived(latin1UntilZero(vb));
        return true;
    case COMM_LISP_STREAM_CODE: {
        // The offset is popped into its own variable first, because the evaluation order of
        // arguments within a call is unspecified and could swap the two pops.
        const quint32 offset = quint32(vb.popInt32());
        emit lispStreamCodeRx(offset, vb.popInt16());
        return true;
    }
    case COMM_CUSTOM_APP_DATA:
        // Custom data is passed on whole, without being parsed.
        emit customAppDataReceived(vb);
        return true;
    case COMM_CUSTOM_HW_DATA:
        emit customHwDataReceived(vb);
        return true;
    default:
        return false;
    }
}
