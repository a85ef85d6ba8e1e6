// Feeds arbitrary bytes to one long-lived session as if they came from the connected device: through its
// framer into the command set and on to the session's reactions, the firmware handshake included.
//
// The input is a list of records: a flags byte (bit 0: wrap the bytes in a valid frame, else pass them
// raw), a length byte and the bytes. The first record arrives at once; the others answer the session's
// requests, one record per request, while it waits for replies inside its handshake. A chunked read
// that finds no record left gets a reply with an impossible total, which ends the read at once, so no
// input waits out the reply time-outs.
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "wire/commandcodes.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"
#include "workflows/utility.h"

namespace {
ZelkInterface *g_zelk = nullptr;
Packet *g_framer = nullptr; // the session's own
Packet *g_wrapper = nullptr; // frames payloads for it
QList<QPair<bool, QByteArray>> g_replies;
// Delivering a late reply may post a refusal in turn; a few rounds settle that.
constexpr int kFlushRounds = 4;

void deliver(bool framed, const QByteArray &bytes)
{
    if (framed) {
        if (!bytes.isEmpty())
            g_wrapper->sendPacket(bytes);
    } else {
        g_framer->processData(bytes);
    }
}

void post(bool framed, const QByteArray &bytes)
{
    QMetaObject::invokeMethod(
        qApp, [framed, bytes]() { deliver(framed, bytes); }, Qt::QueuedConnection);
}

// A reply to a chunked read whose total no fetch accepts.
QByteArray refusalFor(const QByteArray &request)
{
    const quint8 code = quint8(request.at(0));
    VByteArray r;
    r.appendUint8(code);
    if (code == COMM_CUSTOM_CONFIG_GET_CHUNK)
        r.appendInt8(request.size() > 1 ? qint8(request.at(1)) : 0);
    else if (code != COMM_QMLUI_HW_GET && code != COMM_QMLUI_APP_GET)
        return QByteArray();
    r.appendInt32(-1);
    r.appendInt32(0);
    return std::move(r);
}

void onRequest(QByteArray &request)
{
    if (request.isEmpty())
        return;
    if (!g_replies.isEmpty()) {
        const auto next = g_replies.takeFirst();
        post(next.first, next.second);
        return;
    }
    const QByteArray refusal = refusalFor(request);
    if (!refusal.isEmpty())
        post(true, refusal);
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Settings and the device cache go to a directory of this run only.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    static QCoreApplication app(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + QStringLiteral("/settings"));
    qInstallMessageHandler(quiet);

    g_zelk = ZelkInterface::create().release();
    g_zelk->setParent(&app);
    g_framer = g_zelk->findChild<Packet *>(QString(), Qt::FindDirectChildrenOnly);
    if (!g_framer)
        std::abort();
    g_wrapper = new Packet(&app);
    QObject::connect(g_wrapper, &Packet::dataToSend, [](QByteArray &frame) { g_framer->processData(frame); });
    QObject::connect(g_zelk->commands(), &Commands::dataToSend, [](QByteArray &request) { onRequest(request); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<QPair<bool, QByteArray>> records;
    size_t i = 0;
    while (i + 2 <= size) {
        const bool framed = data[i] & 1;
        const size_t len = qMin<size_t>(data[i + 1], size - i - 2);
        records.append({framed, QByteArray(reinterpret_cast<const char *>(data + i + 2), int(len))});
        i += 2 + len;
    }
    if (records.isEmpty())
        return 0;

    // Every input may start a handshake of its own.
    g_zelk->reloadFirmware();
    g_replies = records.mid(1);
    deliver(records.first().first, records.first().second);

    // Late replies, and objects the session let go of, are dealt with before the next input.
    g_replies.clear();
    for (int round = 0; round < kFlushRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (g_zelk->customConfigNum() > 127)
        std::abort(); // the count comes from one signed byte
    return 0;
}
