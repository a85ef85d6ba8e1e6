/*
 * Serves canned answers to tests over loopback. listen picks a free port, baseUrl reports it,
 * setAnswer fills the path table, and the hit counters record every request. A connection's bytes
 * are buffered until the header ends. The path in the request line, query included, then picks the
 * answer, which is sent with Content-Length and Connection: close before the socket is closed and
 * later deleted.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for the download and version-check tests: fixed answers per
// path, a count of the requests each path received, one request per connection.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// Not a Q_OBJECT: header-only helpers are not seen by the moc of a test.
class HttpServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };

    explicit HttpServer(QObject *parent = nullptr) : QObject(parent)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { onNewConnection(); });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void setAnswer(const QString &path, const QByteArray &body, int status = 200) { m_answers[path] = {status, body}; }
    int hits(const QString &path) const { return m_hits.value(path); }
    // Requests whose path (with its query) starts with `prefix`.
    int hitsStartingWith(const QString &prefix) const
    {
        int total = 0;
        for (auto it = m_hits.cbegin(); it != m_hits.cend(); ++it)
            total += it.key().startsWith(prefix) ? it.value() : 0;
        return total;
    }
    int totalHits() const
    {
        int total = 0;
        for (int n : m_hits)
            total += n;
        return total;
    }

private:
    void onNewConnection()
    {
        // One newConnection signal can stand for several pending sockets, so the loop takes all of
        // them.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // An incomplete header waits for the next readyRead; a request body is never read.
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(socket);
        const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine.at(1)) : QString();
        // Counted before the lookup, so requests for unknown paths, which get a 404, also show in
        // the hits. A request line without a space counts under an empty path.
        ++m_hits[path];
        const Answer answer = m_answers.value(path, Answer{404, QByteArray("not found")});
        QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status)
                              + (answer.status == 200 ? " OK" : " Error") + "\r\nContent-Type: application/octet-stream"
                              + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                              + "\r\nConnection: close\r\n\r\n" + answer.body;
        socket->write(response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, int> m_hits;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
