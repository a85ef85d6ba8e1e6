/*
 * Runs the relay side of the peer handshake as a state machine in m_step. On connect it sends the
 * hello with a fresh nonce. onReadyRead() checks the owner's proof line, answers with the attach
 * line, then waits for "OK". Both fail() and success end in Done, so finished() fires once, and
 * the timeout started by start() covers the whole exchange.
 */
#include "transport/hubpeerdial.h"

#include <QTcpSocket>

#include "transport/hubpeerprotocol.h"
#include "transport/hubregistryentry.h"
#include "transport/tcphub.h"

HubPeerDial::HubPeerDial(const QByteArray &secret, const QByteArray &id, const QByteArray &password, QObject *parent)
    : QObject(parent), m_secret(secret), m_id(id), m_password(password), m_socket(new QTcpSocket(this))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this]() { fail(QStringLiteral("no answer in time")); });
    connect(m_socket, &QTcpSocket::connected, this, [this]() {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TcpHub::enableKeepAlive(m_socket->socketDescriptor());
        m_nonce = HubRegistryEntry::randomBytes(HubPeerProtocol::kNonceBytes);
        m_socket->write(HubPeerProtocol::hello(m_nonce));
        m_step = Step::OwnerProof;
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &HubPeerDial::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this]() { fail(QStringLiteral("closed by the owner")); });
    // Only a failure to connect is reported here; a later failure ends through disconnected or the
    // timeout.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this]() {
        if (m_step == Step::Connecting) {
            fail(m_socket->errorString());
        }
    });
}

HubPeerDial::~HubPeerDial() = default;

void HubPeerDial::start(const QHostAddress &address, quint16 port)
{
    // Until the owner said "OK", nothing beyond one line is taken from the kernel.
    m_socket->setReadBufferSize(HubPeerProtocol::kMaxLineLen + 1);
    m_timeout.start();
    m_socket->connectToHost(address, port);
}

QTcpSocket *HubPeerDial::takeSocket()
{
    QTcpSocket *socket = m_socket;
    if (socket) {
        // Cutting the dial's connections and parent lets the caller keep the socket after the dial
        // is deleted, and stops a later close from reaching fail().
        socket->disconnect(this);
        socket->setParent(nullptr);
        m_socket = nullptr;
    }
    return socket;
}

void HubPeerDial::onReadyRead()
{
    while (m_step == Step::OwnerProof || m_step == Step::Answer) {
        // Peeking one byte past the limit lets findLineEnd tell a line still arriving (-1) from
        // one that cannot fit (-2).
        const int end = HubPeerProtocol::findLineEnd(m_socket->peek(HubPeerProtocol::kMaxLineLen + 1));
        if (end == -2) {
            fail(QStringLiteral("line too long"));
            return;
        }
        if (end < 0) {
            return;
        }
        QByteArray line = m_socket->read(end + 1);
        line.chop(1);
        if (m_step == Step::OwnerProof) {
            QByteArray ownerNonce;
            QByteArray proof;
            if (!HubPeerProtocol::parseOwnerLine(line, &ownerNonce, &proof)) {
                fail(QStringLiteral("not a hub's peer port"));
                return;
            }
            // The owner must prove the secret over this side's nonce before the tool's password is
            // sent to it.
            if (!TcpHub::passwordsEqual(proof, HubPeerProtocol::ownerProof(m_secret, m_nonce, ownerNonce))) {
                fail(QStringLiteral("the owner does not know the cluster secret"));
                return;
            }
            m_socket->write(HubPeerProtocol::attachLine(m_secret, m_nonce, ownerNonce, m_id, m_password));
            m_step = Step::Answer;
        } else {
            if (line != HubPeerProtocol::kOk) {
                fail(QStringLiteral("refused by the owner"));
                return;
            }
            m_step = Step::Done;
            m_timeout.stop();
            // 0 lifts the one-line read limit set in start(), since the socket now carries the
            // relayed stream.
            m_socket->setReadBufferSize(0);
            emit finished(true, QString());
            return;
        }
    }
}

void HubPeerDial::fail(const QString &reason)
{
    if (m_step == Step::Done) {
        return;
    }
    m_step = Step::Done;
    m_timeout.stop();
    if (m_socket) {
        // Disconnecting first keeps abort() from re-entering through disconnected.
        m_socket->disconnect(this);
        m_socket->abort();
    }
    emit finished(false, reason);
}
