#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QUdpSocket;

// Receives the bridge announcements broadcast on the local network (one short datagram per bridge and
// second) for the connection screen. Anyone on the network can send them, so only a few per second are
// passed on (the rest are read and dropped at once), only datagrams of announcement size, each with the
// address it came from, so that a stranger's entry can be told from the bridge it names.
class AnnouncementListener : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int dropped READ dropped NOTIFY droppedChanged)

public:
    // Far more than the bridges of one network announce (one per bridge and second).
    static constexpr int kMaxPerSecond = 20;
    static constexpr int kWindowMs = 1000;
    // Longer datagrams are not announcements.
    static constexpr int kMaxDatagramBytes = 512;

    explicit AnnouncementListener(QObject *parent = nullptr);

    // Listens on `port` of every address, sharing it with other listeners. False with errorString set
    // when that fails.
    Q_INVOKABLE bool listen(int port);
    Q_INVOKABLE void stop();
    Q_INVOKABLE QString errorString() const;
    Q_INVOKABLE quint16 port() const;
    // Datagrams dropped so far (over the rate or too long).
    int dropped() const { return m_dropped; }

signals:
    // One announcement's text (up to its first zero byte, as UTF-8) and the address that sent it.
    void announcement(const QString &text, const QString &sender);
    void droppedChanged();

private:
    void readPending();

    QUdpSocket *m_socket;
    QElapsedTimer m_window;
    int m_inWindow = 0;
    int m_dropped = 0;
};
