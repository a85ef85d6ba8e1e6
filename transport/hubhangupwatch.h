#pragma once

#include <QHash>
#include <QObject>

#include <functional>

class QSocketNotifier;

// Notices that the peer of a connection hung up while the hub is not reading that connection: a
// device whose bytes wait for a tool stops being read once the hub holds as much of them as it
// allows, and a stopped read would otherwise never see the peer's close. On Linux this asks the
// kernel for the peer's shutdown alone (not for arriving bytes), so a watched connection costs no
// wake-ups until it ends. Elsewhere watch() returns false and the caller must not stop reading.
class HubHangUpWatch : public QObject
{
    Q_OBJECT
public:
    explicit HubHangUpWatch(QObject *parent = nullptr);
    ~HubHangUpWatch() override;

    // Calls onHangUp once (from the event loop) when the peer of `fd` closes or the connection fails.
    // The caller unwatches `fd` before closing it. False when hang-ups cannot be watched here.
    bool watch(int fd, std::function<void()> onHangUp);
    void unwatch(int fd);
    int watchedCount() const { return m_watched.size(); }

private:
    void collect();

    int m_epoll = -1;
    QSocketNotifier *m_notifier = nullptr;
    QHash<int, std::function<void()>> m_watched;
};
