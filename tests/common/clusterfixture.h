/*
 * Starts a throwaway redis-server and hub processes for cluster tests and reaches them only
 * through loopback sockets and the hubs' standard error. A test starts RedisServer first and
 * passes its port to each HubInstance::start, which learns the hub's device and peer ports from
 * the lines the hub logs; redisCall plants or reads registry entries directly. Both process
 * classes wait by spinning the event loop with QTest::qWait, and each kills its process when
 * destroyed.
 */
#pragma once

// Real pieces of a hub cluster for tests: a redis-server on a free loopback port with a temporary
// directory, zelk-hub processes as cluster members, and a one-line RESP client for planting entries.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "hubprocess.h"

// Lets the system choose by listening on port 0, and frees the port again when the probe goes out
// of scope; returns 0 if listening fails.
inline quint16 freeLoopbackPort(const QHostAddress &address = QHostAddress::LocalHost)
{
    QTcpServer probe;
    return probe.listen(address, 0) ? probe.serverPort() : 0;
}

// Sends one command and returns the first line of the reply ("+OK", ":1", "$-1", ...), empty on failure.
inline QByteArray redisCall(quint16 port, const QByteArrayList &args, int waitMs = 3000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(waitMs)) {
        return {};
    }
    // Encodes the command as a RESP array of bulk strings, so {"PING"} becomes
    // *1\r\n$4\r\nPING\r\n.
    QByteArray request = "*" + QByteArray::number(args.size()) + "\r\n";
    for (const QByteArray &arg : args) {
        request += "$" + QByteArray::number(arg.size()) + "\r\n" + arg + "\r\n";
    }
    socket.write(request);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    // Polls in 100 ms steps until a full line has arrived or waitMs has run out; if nothing
    // arrives, the reply stays empty.
    while (!reply.contains("\r\n") && clock.elapsed() < waitMs) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    return reply.left(reply.indexOf("\r\n"));
}

class RedisServer
{
public:
    // The same port again on a restart, so the hubs find it where it was.
    bool start(quint16 port = 0)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("redis-server"));
        if (program.isEmpty()) {
            qWarning("redis-server is not installed (scripts/deps.sh installs it)");
            return false;
        }
        // A port of 0 takes a fresh free port; a given port is stored in m_port, so port() stays
        // the same across a kill and a new start.
        m_port = port ? port : freeLoopbackPort();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // Saving and the append-only file are both off, and the working directory is this object's
        // temporary directory.
        m_process->start(program, {"--port", QString::number(m_port), "--bind", "127.0.0.1", "--save", "",
                                   "--appendonly", "no", "--dir", m_dir.path()});
        if (!m_process->waitForStarted(5000)) {
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // A started process does not yet accept connections, so PING is retried every 50 ms, each
        // try waiting at most 500 ms, for up to 10 s.
        while (clock.elapsed() < 10000) {
            if (redisCall(m_port, {"PING"}, 500) == "+PONG") {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void kill()
    {
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(5000);
            m_process.reset();
        }
    }
    ~RedisServer() { kill(); }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// One zelk-hub process of a cluster, listening for devices and peers on its own loopback address.
class HubInstance
{
public:
    HubInstance(const QString &name, const QString &address) : m_name(name), m_address(address) { }
    ~HubInstance() { kill(); }

    bool start(quint16 redisPort, const QString &secretFile, const QStringList &extra = {})
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // Standard error is collected only while the event loop runs, which is why waitForLog
        // waits with QTest::qWait instead of sleeping.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                         [this]() { m_log += m_process->readAllStandardError(); });
        m_process->start(hubExecutable(),
                         QStringList{"--port", "0", "--listen", m_address, "--registry",
                                     QStringLiteral("redis://127.0.0.1:%1").arg(redisPort), "--instance-id", m_name,
                                     "--peer-listen", m_address + ":0", "--cluster-secret-file", secretFile,
                                     "--verifier-iterations", "1000", "--stats", "1"}
                             + extra);
        if (!m_process->waitForStarted(5000)) {
            return false;
        }
        const QRegularExpression listening("Hub listening on \\S+ port (\\d+)");
        const QRegularExpression peers("peers on \\S+ port (\\d+)");
        if (!waitForLog(listening, 10000)) {
            return false;
        }
        // The peer port is read from the same log once the listening line is there; start succeeds
        // only if both ports parse as non-zero.
        m_port = quint16(listening.match(QString::fromUtf8(m_log)).captured(1).toUInt());
        m_peerPort = quint16(peers.match(QString::fromUtf8(m_log)).captured(1).toUInt());
        return m_port != 0 && m_peerPort != 0;
    }
    bool waitForLog(const QRegularExpression &re, int waitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            if (re.match(QString::fromUtf8(m_log)).hasMatch()) {
                return true;
            }
            QTest::qWait(20);
        }
        return false;
    }
    // The device count of the last stats line.
    int devicesHeld() const
    {
        // The last match wins, so the newest stats line counts; the result is -1 while no stats
        // line has been logged.
        static const QRegularExpression re("Stats: (\\d+) devices held");
        auto it = re.globalMatch(QString::fromUtf8(m_log));
        int count = -1;
        while (it.hasNext()) {
            count = it.next().captured(1).toInt();
        }
        return count;
    }
    void kill()
    {
        if (m_process) {
            m_process->kill();
            m_process->waitForFinished(5000);
            m_process.reset();
        }
    }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QHostAddress address() const { return QHostAddress(m_address); }
    quint16 port() const { return m_port; }
    quint16 peerPort() const { return m_peerPort; }
    const QByteArray &log() const { return m_log; }

private:
    QString m_name;
    QString m_address;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_log;
    quint16 m_port = 0;
    quint16 m_peerPort = 0;
};
