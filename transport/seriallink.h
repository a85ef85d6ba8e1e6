#pragma once

#include "transport/link.h"

// A controller on a USB cable or a UART adapter: a serial port at a baud rate, 8N1, no flow control.
// The port opens inside open(), so opened() or errorOccurred() comes before open() returns. A port that
// goes away while open (the cable pulled) reports an error and closes.
class QSerialPort;

class SerialLink : public Link
{
    Q_OBJECT

public:
    static constexpr int kDefaultBaudRate = 115200;

    SerialLink(const QString &path, int baudRate, QObject *parent = nullptr);
    ~SerialLink() override;

    Kind kind() const override { return Kind::Serial; }
    void open() override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &data) override;
    QString portName() const override;
    void readPending() override;

    QString path() const { return m_path; }
    int baudRate() const { return m_baudRate; }
    // The last failure, for the user.
    QString errorText() const { return m_errorText; }

    // What went wrong opening `path`, in words a user can act on. `exists` and `accessible` (read and
    // write allowed for this user) tell a missing device, a missing permission (the dialout group) and
    // a port that another program holds (`refused`) apart: the platform reports the last two alike.
    static QString openFailureText(const QString &path, bool exists, bool accessible, bool refused,
                                   const QString &platformText);

private:
    void onError(int error);
    void fail(const QString &text);

    QString m_path;
    int m_baudRate;
    QSerialPort *m_port;
    bool m_open = false;
    QString m_errorText;
};
