#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// Reaches the instance that holds a device over its peer port on behalf of a tool that attached
// here: proves the cluster's secret, checks the owner's proof, names the device and the tool's
// password, and waits for the owner's "OK". Ends with exactly one finished(): the connection, ready
// to relay (whatever the owner sent after "OK" still unread in it), or null.
class HubPeerDial : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 5000;

    HubPeerDial(const QByteArray &secret, const QByteArray &id, const QByteArray &password, QObject *parent = nullptr);
    ~HubPeerDial() override;

    void start(const QHostAddress &address, quint16 port);
    // The connection, handed over once finished() reported it (the dial no longer owns it).
    QTcpSocket *takeSocket();

signals:
    // ok: the owner took the tool; otherwise reason says why not.
    void finished(bool ok, const QString &reason);

private:
    void onReadyRead();
    void fail(const QString &reason);

    QByteArray m_secret;
    QByteArray m_id;
    QByteArray m_password;
    QByteArray m_nonce;
    QTcpSocket *m_socket;
    QTimer m_timeout;
    enum class Step { Connecting, OwnerProof, Answer, Done } m_step = Step::Connecting;
};
