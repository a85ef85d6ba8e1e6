/*
 * Plays the device side of a session over TCP, UDP or a hub registration. Incoming bytes go
 * through one Packet: its packetReceived signal reaches handle() and its dataToSend signal reaches
 * send(). handle() logs the payload, strips any CAN-forwarding prefix, looks up the SimDev for
 * that target in devs and answers according to the request code. Chunked reads are built by
 * chunkReply(), and every answer goes out through reply(). Tests set devs, canIds and the fault
 * switches before the session sends requests, then read log or countRequests().
 */
#pragma once

// A small device for the session tests: decodes frames with Packet and answers the version request,
// the CAN ping, chunked custom-configuration and QML reads and custom-configuration reads, for the
// directly connected device and for devices behind it on CAN. It logs every request payload (with the
// forwarding prefix) and has switches for the faults the session must survive.

#include "app/credentialstore.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "wire/commandcodes.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

#include <QMap>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>

// Describes what one simulated device reports. fwReply() encodes most of these fields into the
// version reply, and handle() reads customConfigs, qmlHw and qmlApp for the chunked reads.
struct SimDev
{
    int major = 6;
    int minor = 6;
    QString hw = QStringLiteral("60");
    QByteArray uuid = QByteArray::fromHex("001a2b3c4d5e6f708192a3b4");
    bool isPaired = false;
    int isTestFw = 0;
    int hwType = 0;
    QVector<QByteArray> customConfigs; // compressed definitions, one per index
    QByteArray qmlHw; // compressed
    QByteArray qmlApp;
    quint32 hwConfCrc = 0;
    // When false, version requests get no answer at all, whatever the delay is set to.
    bool answersFw = true;
    int fwReplyDelayMs = 0; // the version reply comes this much later
};

// Compressed definitions of a small custom set whose hw_name long name is `name`.
inline QByteArray customDefinitions(const QString &name)
{
    // The set has two parameters: hw_name, a type-3 entry left out of SerOrder, and level, the
    // only serialized one, so a set loaded from this serializes level alone.
    const QString xml =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ConfigParams><Params>"
            "<hw_name><type>3</type><longName>%1</longName><valString>x</valString><maxLen>20</maxLen></hw_name>"
            "<level><type>2</type><longName>Level</longName><valInt>3</valInt><maxInt>100</maxInt><minInt>0</minInt>"
            "<vTx>2</vTx><transmittable>1</transmittable></level>"
            "</Params><SerOrder><ser>level</ser></SerOrder><Grouping></Grouping></ConfigParams>")
            .arg(name);
    return qCompress(xml.toUtf8());
}

class Responder
{
public:
    enum class Link { Tcp, Udp, HubDevice };

    QMap<int, SimDev> devs; // -1: the directly connected device, else CAN id
    QVector<int> canIds; // answered to COMM_PING_CAN
    // Holds each payload exactly as received, forwarding prefix included, also when the target is
    // not in devs.
    QVector<QByteArray> log;
    // Fault switches
    int chunkTotalBias = 0; // added to the announced total from the second chunk on
    int chunkOffsetBias = 0; // added to every reply's offset
    // Zero sends no chunk reply at all.
    int chunkFloodCopies = 1; // every chunk reply sent this many times
    bool garbageBeforeReplies = false;
    // Called with every payload after it is logged and before it is answered.
    std::function<void(const QByteArray &)> onRequest;

    // Starts with the default directly connected device, so a bare Responder already answers the
    // version request.
    Responder() { devs.insert(-1, SimDev()); }

    // Call only one of listenTcp(), bindUdp() and registerWithHub() per instance. Each one
    // connects the Packet signals again, so a second call would make every packet handled and
    // every reply sent twice.
    bool listenTcp()
    {
        m_server = std::make_unique<QTcpServer>();
        // Each new connection becomes m_client, the only socket replies go to. An earlier socket
        // keeps feeding the same Packet.
        QObject::connect(m_server.get(), &QTcpServer::newConnection, [this]() {
            QTcpSocket *s = m_server->nextPendingConnection();
            m_client = s;
            QObject::connect(s, &QTcpSocket::readyRead, [this, s]() { m_packet.processData(s->readAll()); });
        });
        QObject::connect(&m_packet, &Packet::packetReceived, [this](QByteArray &p) { handle(p); });
        QObject::connect(&m_packet, &Packet::dataToSend, [this](QByteArray &d) { send(d); });
        m_link = Link::Tcp;
        // Port 0 picks a free port, which tcpPort() reports once this returns true.
        return m_server->listen(QHostAddress::LocalHost, 0);
    }
    quint16 tcpPort() const { return m_server->serverPort(); }

    bool bindUdp()
    {
        m_udp = std::make_unique<QUdpSocket>();
        QObject::connect(m_udp.get(), &QUdpSocket::readyRead, [this]() {
            while (m_udp->hasPendingDatagrams()) {
                const QNetworkDatagram d = m_udp->receiveDatagram();
                // Replies go to the sender of the latest datagram.
                m_peer = d.senderAddress();
                m_peerPort = d.senderPort();
                m_packet.processData(d.data());
            }
        });
        QObject::connect(&m_packet, &Packet::packetReceived, [this](QByteArray &p) { handle(p); });
        QObject::connect(&m_packet, &Packet::dataToSend, [this](QByteArray &d) { send(d); });
        m_link = Link::Udp;
        return m_udp->bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    quint16 udpPort() const { return m_udp->localPort(); }

    // Registers with a hub as the device "id".
    void registerWithHub(quint16 hubPort, const QString &id, const QString &pass)
    {
        // m_hubSocket owns the socket, and m_client only points at it so that send() can reach it.
        auto *s = new QTcpSocket();
        m_hubSocket.reset(s);
        m_client = s;
        QObject::connect(s, &QTcpSocket::readyRead, [this, s]() { m_packet.processData(s->readAll()); });
        QObject::connect(&m_packet, &Packet::packetReceived, [this](QByteArray &p) { handle(p); });
        QObject::connect(&m_packet, &Packet::dataToSend, [this](QByteArray &d) { send(d); });
        m_link = Link::HubDevice;
        s->connectToHost(QHostAddress::LocalHost, hubPort);
        // Blocks for up to three seconds waiting for the connection before the id:pass
        // registration line is written.
        s->waitForConnected(3000);
        s->write(QStringLiteral("ZELK:%1:%2\n").arg(id, pass).toUtf8());
        s->flush();
    }

    // Closes the connection to the session, as a device that goes away.
    void dropClient()
    {
        // Does nothing before a client exists. abort() closes at once without waiting for pending
        // data.
        if (m_client)
            m_client->abort();
    }

    // Delayed version replies that went out.
    int delayedFwReplies = 0;

    int countRequests(quint8 code) const
    {
        int n = 0;
        for (const QByteArray &p : log) {
            // A forwarded payload holds the forwarding code, the CAN id and then the real code, so
            // bytes COMM_FORWARD_CAN, 3, COMM_FW_VERSION count as COMM_FW_VERSION. A forwarded
            // payload of two bytes or fewer counts as COMM_FORWARD_CAN.
            const quint8 c = quint8(p.at(0)) == COMM_FORWARD_CAN && p.size() > 2 ? quint8(p.at(2)) : quint8(p.at(0));
            if (c == code)
                ++n;
        }
        return n;
    }

    void reply(const QByteArray &payload)
    {
        if (garbageBeforeReplies)
            send(QByteArray::fromHex("ff0011aa0203aabbcc000003ff"));
        m_packet.sendPacket(payload);
    }

    // Fields are written in this order: code, major, minor, hw name, uuid bytes, paired flag,
    // test-firmware value, hw type, custom-configuration count, a zero byte, presence flags for hw
    // QML and app QML, another zero byte, the string fw, and the hw configuration CRC.
    static QByteArray fwReply(const SimDev &d)
    {
        VByteArray vb;
        vb.appendInt8(COMM_FW_VERSION);
        vb.appendInt8(qint8(d.major));
        vb.appendInt8(qint8(d.minor));
        vb.appendString(d.hw);
        vb.append(d.uuid);
        vb.appendInt8(d.isPaired);
        vb.appendInt8(qint8(d.isTestFw));
        vb.appendInt8(qint8(d.hwType));
        vb.appendInt8(qint8(d.customConfigs.size()));
        vb.appendInt8(0);
        vb.appendInt8(d.qmlHw.isEmpty() ? 0 : 1);
        vb.appendInt8(d.qmlApp.isEmpty() ? 0 : 1);
        vb.appendInt8(0);
        vb.appendString(QStringLiteral("fw"));
        vb.appendUint32(d.hwConfCrc);
        return std::move(vb);
    }

private:
    void send(const QByteArray &d)
    {
        // Over UDP the data goes to the last sender. Otherwise it goes to m_client, and is dropped
        // while no client exists.
        if (m_link == Link::Udp)
            m_udp->writeDatagram(d, m_peer, m_peerPort);
        else if (m_client)
            m_client->write(d);
    }

    // Appends the total size and the offset as int32, then up to len bytes taken from offset. For
    // a 1000-byte blob, len 400 and offset 800 give total 1000 plus chunkTotalBias, offset 800 and
    // the last 200 bytes. An offset past the end gives no data.
    void chunkReply(QByteArray head, const QByteArray &blob, int len, int offset, bool first)
    {
        VByteArray vb(head);
        // first is true only for a request at offset 0, so the total bias never touches that
        // reply.
        vb.appendInt32(blob.size() + (first ? 0 : chunkTotalBias));
        vb.appendInt32(offset + chunkOffsetBias);
        vb.append(blob.mid(offset, len));
        for (int i = 0; i < chunkFloodCopies; ++i)
            reply(vb);
    }

    void handle(QByteArray p)
    {
        // Logging happens before the target check, so requests to unknown CAN ids still count.
        log.append(p);
        if (onRequest)
            onRequest(p);
        int target = -1;
        if (quint8(p.at(0)) == COMM_FORWARD_CAN) {
            // The second byte names the CAN id, and the rest is handled as if it had been sent
            // directly.
            target = quint8(p.at(1));
            p = p.mid(2);
        }
        // A target missing from devs gets no answer, like an absent device.
        if (!devs.contains(target))
            return;
        const SimDev &d = devs[target];
        VByteArray vb(p);
        const quint8 code = vb.popUint8();
        switch (code) {
        case COMM_FW_VERSION:
            if (d.answersFw && d.fwReplyDelayMs > 0) {
                const QByteArray r = fwReply(d);
                // The timer is bound to m_packet, so it never fires once the Responder is gone.
                // The reply is captured as built at request time, so later changes to the SimDev
                // do not alter it.
                QTimer::singleShot(d.fwReplyDelayMs, &m_packet, [this, r]() {
                    reply(r);
                    ++delayedFwReplies;
                });
            } else if (d.answersFw) {
                reply(fwReply(d));
            }
            break;
        case COMM_PING_CAN: {
            VByteArray r;
            r.appendUint8(COMM_PING_CAN);
            for (int id : qAsConst(canIds))
                r.appendUint8(quint8(id));
            reply(r);
            break;
        }
        case COMM_CUSTOM_CONFIG_GET_CHUNK: {
            // The request carries an int8 index, an int32 length and an int32 offset. An index
            // outside customConfigs gets no reply.
            const int ind = vb.popInt8();
            const int len = vb.popInt32();
            const int ofs = vb.popInt32();
            if (ind < 0 || ind >= d.customConfigs.size())
                break;
            VByteArray head;
            head.appendUint8(COMM_CUSTOM_CONFIG_GET_CHUNK);
            head.appendInt8(qint8(ind));
            chunkReply(head, d.customConfigs.at(ind), len, ofs, ofs == 0);
            break;
        }
        case COMM_QMLUI_HW_GET:
        case COMM_QMLUI_APP_GET: {
            const int len = vb.popInt32();
            const int ofs = vb.popInt32();
            VByteArray head;
            head.appendUint8(code);
            // An absent QML blob still gets a reply, with total 0 and no data.
            chunkReply(head, code == COMM_QMLUI_HW_GET ? d.qmlHw : d.qmlApp, len, ofs, ofs == 0);
            break;
        }
        case COMM_CUSTOM_CONFIG_GET: {
            const int ind = vb.popInt8();
            VByteArray r;
            r.appendUint8(COMM_CUSTOM_CONFIG_GET);
            r.appendInt8(qint8(ind));
            // An unknown index gets no reply, even though the header was already built.
            if (ind < 0 || ind >= d.customConfigs.size())
                break;
            ConfigParams set;
            // The reply is the serialization of a set freshly loaded from that definitions blob.
            set.loadParamDefinitionsCompressed(d.customConfigs.at(ind));
            set.serialize(r);
            reply(r);
            break;
        }
        case COMM_GET_MCCONF:
        case COMM_GET_APPCONF: {
            const bool isMc = code == COMM_GET_MCCONF;
            ConfigParams set;
            // Both reads answer from the bundled 6.06 definitions, loaded again for each request
            // and identical for every target.
            set.loadParamDefinitionsFile(isMc ? QStringLiteral("://res/config/6.06/parameters_mcconf.xml")
                                              : QStringLiteral("://res/config/6.06/parameters_appconf.xml"));
            VByteArray r;
            r.appendUint8(code);
            set.serialize(r);
            reply(r);
            break;
        }
        default:
            break;
        }
    }

    Link m_link = Link::Tcp;
    Packet m_packet;
    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<QUdpSocket> m_udp;
    std::unique_ptr<QTcpSocket> m_hubSocket;
    // This pointer owns nothing: a TCP connection belongs to its server, and a hub connection
    // belongs to m_hubSocket.
    QTcpSocket *m_client = nullptr;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
};

// A session as the QML provider creates it: firmware notes and the newest definitions loaded.
// Hub passwords stay in memory: a test never reaches the platform's credential storage.
inline std::unique_ptr<ZelkInterface> makeSession()
{
    return ZelkInterface::create(std::make_shared<MemoryCredentialStore>());
}
