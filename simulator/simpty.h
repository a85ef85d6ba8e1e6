#pragma once

#include <QIODevice>
#include <QString>

class QSocketNotifier;
class QTimer;

// The device end of a pseudo-terminal pair: the simulator serves the bus on it, and a tool opens the
// other end (slavePath()) as if it were a controller's serial port. Closing it is the cable being pulled.
class SimPty : public QIODevice
{
    Q_OBJECT

public:
    // While no tool holds the other end open, reads fail; they are tried again this often.
    static constexpr int kIdleRetryMs = 100;

    explicit SimPty(QObject *parent = nullptr);
    ~SimPty() override;

    // Creates the pair and opens this end; false with a reason in *error.
    bool openPair(QString *error);
    // The path a tool opens, e.g. "/dev/pts/3".
    QString slavePath() const { return m_slavePath; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    void onReadable();

    int m_fd = -1;
    QString m_slavePath;
    QByteArray m_buffer;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_retry = nullptr;
};
