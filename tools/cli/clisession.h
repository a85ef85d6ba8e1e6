#pragma once

#include <QObject>
#include <QString>

#include "tools/cli/clioptions.h"
#include "wire/commandcodes.h"

class QTextStream;
class ZelkInterface;

// The device session as the command-line tool uses it: one ZelkInterface with the newest built-in
// definitions, connected over TCP, UDP or a hub, optionally addressing a device behind the connected
// one, and waited on until the firmware handshake has accepted the device.
class CliSession : public QObject
{
    Q_OBJECT

public:
    // A connection that is not up by then counts as refused.
    static constexpr int kConnectTimeoutMs = 5000;
    // Bounds the whole handshake, including custom configuration definitions read from the device.
    static constexpr int kHandshakeTimeoutMs = 20000;
    // How often the connection state is looked at while waiting.
    static constexpr int kStateCheckMs = 20;

    // Session notices go to `err` when `verbose` is set.
    CliSession(QTextStream &err, bool verbose, QObject *parent = nullptr);
    ~CliSession() override;

    ZelkInterface *zelk() const { return m_zelk; }

    // Connects as the options say and waits for the handshake. Returns CliOk, CliNoConnection or
    // CliTimeout, with a message for the user in *error.
    int open(const CliOptions &options, QString *error);

    // True when the command set lets this command leave (always outside limited mode).
    bool commandAllowed(COMM_PACKET_ID code) const;
    // "6.06" style text of the accepted firmware, for messages.
    QString firmwareText() const;
    // Where the session is connected ("127.0.0.1:65102 over TCP", "hub ... as id ..."), for messages.
    QString describeTarget() const { return m_target; }

private:
    void notice(const QString &text);

    QTextStream &m_err;
    bool m_verbose;
    ZelkInterface *m_zelk;
    QString m_target;
};
