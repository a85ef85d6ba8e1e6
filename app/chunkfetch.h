#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

#include "app/chunkcollector.h"

// One fetch of device-supplied data chunk by chunk (custom configuration definitions, QML), driven by
// replies and a time-out on the event loop: ask for the first few bytes (the reply tells the total), then
// for the rest in chunks, each request repeated a few times when its reply does not come. Ends with one
// `finished`; replies after that, or of another fetch, are ignored.
class ChunkFetch : public QObject
{
    Q_OBJECT

public:
    // Asks the device for `len` bytes from `offset`.
    using Request = std::function<void(int len, int offset)>;

    static constexpr int kReplyTimeoutMs = 1500;
    static constexpr int kAttempts = 5;
    static constexpr int kFirstLen = 10;
    static constexpr int kMaxLen = 400;
    // A device announcing more than this is refused; real ones stay far below.
    static constexpr int kMaxBytes = 4 * 1024 * 1024;

    explicit ChunkFetch(QObject *parent = nullptr);

    // Starts a fetch, dropping one that runs.
    void start(Request request);
    // Stops a running fetch without `finished`.
    void stop();
    bool isRunning() const { return m_running; }
    // A reply (total, offset, bytes) of the running fetch.
    void take(int total, int offset, const QByteArray &data);
    // The collected bytes once finished with ok.
    QByteArray data() const { return m_chunks.complete() ? m_chunks.data() : QByteArray(); }

signals:
    void finished(bool ok);

private:
    void ask(int len, int offset);
    void attempt();
    void next();
    void end(bool ok);

    Request m_request;
    ChunkCollector m_chunks{kMaxBytes};
    QTimer m_timer;
    bool m_running = false;
    // The request in flight and how often it was sent.
    int m_len = 0;
    int m_offset = 0;
    int m_attempts = 0;
    // Counts fetches, so that a queued step of an earlier one does nothing.
    quint64 m_generation = 0;
};
