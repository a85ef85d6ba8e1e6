#pragma once

#include <QCoreApplication>
#include <QString>

class Link;

// The connection a desktop user starts the application with (zelk-tool --connect ADDRESS): the same
// links the connection screen makes, from one address text.
//   tcp://HOST:PORT, udp://HOST:PORT, serial:PATH[:BAUD], hub://ID@HOST[:PORT] (password from a file)
class StartConnection
{
    Q_DECLARE_TR_FUNCTIONS(StartConnection)

public:
    enum class Kind { None, Tcp, Udp, Serial, Hub };

    static constexpr int kDefaultBaud = 115200;
    static constexpr int kDefaultHubPort = 65101;

    Kind kind = Kind::None;
    QString host;
    int port = 0;
    QString path; // serial port
    int baud = kDefaultBaud;
    QString hubId;
    QString error; // why the address cannot be used; empty when it can

    // Reads an address; `error` says what is wrong with it.
    static StartConnection parse(const QString &address);
    bool needsPassword() const { return kind == Kind::Hub; }
    // A new link for the address (hub: with `password`); nullptr when the address does not resolve, with
    // the reason in *why.
    Link *makeLink(const QString &password, QString *why) const;
    // "tcp://127.0.0.1:65102" and the like, for messages.
    QString describe() const;
};
