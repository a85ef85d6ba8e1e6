/*
 * Turns one address text into a link: parse chooses the kind by the scheme prefix and fills host,
 * port, path, baud or hub ID, or sets kind None with a message in error. makeLink then builds the
 * matching Link, and describe writes the address back in one fixed form for messages.
 */
#include "mobile/startconnection.h"

#include "transport/hostaddress.h"
#include "transport/hublink.h"
#include "transport/seriallink.h"
#include "transport/tcplink.h"
#include "transport/udplink.h"

#include <QHostAddress>

namespace {

// "HOST:PORT" or "[IPv6]:PORT"; the port is required unless defaultPort > 0.
bool splitHostPort(const QString &text, int defaultPort, QString *host, int *port)
{
    // A bracketed host lets an IPv6 address keep its colons: "[::1]:65102" gives host "::1" and
    // port 65102, and "[]" fails because the host is empty.
    QString h;
    QString p;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        h = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            p = rest.mid(1);
        }
    } else {
        // Without brackets the last colon splits: "a:b:80" gives host "a:b" and port 80, and
        // "example.com" has no port.
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        h = colon < 0 ? text : text.left(colon);
        p = colon < 0 ? QString() : text.mid(colon + 1);
    }
    // A slash in the host is refused, so path-like text such as "host/x:80" fails.
    if (h.isEmpty() || h.contains(QLatin1Char('/')))
        return false;
    bool ok = true;
    // An empty port takes defaultPort. tcp and udp pass 0, so a missing port fails the range
    // check, while hub falls back to kDefaultHubPort. Text that is not a number sets ok to false.
    const int n = p.isEmpty() ? defaultPort : p.toInt(&ok);
    if (!ok || n < 1 || n > 65535)
        return false;
    *host = h;
    *port = n;
    return true;
}

} // namespace

StartConnection StartConnection::parse(const QString &address)
{
    StartConnection c;
    const QString a = address.trimmed();
    // bad sets kind None and the message and returns a copy of c, so every failure exits with one
    // expression.
    const auto bad = [&c](const QString &why) {
        c.kind = Kind::None;
        c.error = why;
        return c;
    };
    if (a.startsWith(QLatin1String("tcp://")) || a.startsWith(QLatin1String("udp://"))) {
        c.kind = a.startsWith(QLatin1String("tcp")) ? Kind::Tcp : Kind::Udp;
        if (!splitHostPort(a.mid(6), 0, &c.host, &c.port))
            return bad(tr("'%1' needs a host and a port from 1 to 65535, e.g. tcp://192.168.4.1:65102.").arg(a));
        return c;
    }
    if (a.startsWith(QLatin1String("serial:"))) {
        c.kind = Kind::Serial;
        QString rest = a.mid(7);
        // Text after the last colon must be a baud rate: "serial:/dev/ttyACM0:9600" gives that
        // path with baud 9600, and with no colon baud stays kDefaultBaud. A colon at index 0 is
        // not taken as a baud separator.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            bool ok = false;
            const int baud = rest.mid(colon + 1).toInt(&ok);
            if (!ok || baud <= 0)
                return bad(tr("'%1': the baud rate after the last ':' must be a positive number.").arg(a));
            c.baud = baud;
            rest = rest.left(colon);
        }
        if (rest.isEmpty())
            return bad(tr("'%1' needs the serial port, e.g. serial:/dev/ttyACM0.").arg(a));
        c.path = rest;
        return c;
    }
    if (a.startsWith(QLatin1String("hub://"))) {
        c.kind = Kind::Hub;
        const QString rest = a.mid(6);
        const int at = rest.lastIndexOf(QLatin1Char('@'));
        if (at <= 0)
            return bad(tr("'%1' needs the device's hub ID, e.g. hub://my-bench@hub.example.").arg(a));
        c.hubId = rest.left(at);
        if (!splitHostPort(rest.mid(at + 1), kDefaultHubPort, &c.host, &c.port))
            return bad(tr("'%1' needs the hub's host and optionally a port from 1 to 65535.").arg(a));
        return c;
    }
    return bad(tr("'%1' is not an address to connect to: use tcp://HOST:PORT, udp://HOST:PORT, serial:PATH[:BAUD] "
                  "or hub://ID@HOST[:PORT].")
                   .arg(a));
}

Link *StartConnection::makeLink(const QString &password, QString *why) const
{
    switch (kind) {
    case Kind::Tcp:
        return new TcpLink(host, quint16(port));
    case Kind::Udp: {
        // Only UDP resolves the name here, so an unknown name fails with a reason. TCP and hub
        // links get the host as text.
        const QHostAddress address = resolveHostAddress(host);
        if (address.isNull()) {
            *why = tr("The host name %1 could not be resolved.").arg(host);
            return nullptr;
        }
        return new UdpLink(address, quint16(port));
    }
    case Kind::Serial:
        return new SerialLink(path, baud);
    case Kind::Hub:
        return new HubLink(host, quint16(port), hubId, password);
    case Kind::None:
        break;
    }
    *why = error;
    return nullptr;
}

QString StartConnection::describe() const
{
    switch (kind) {
    case Kind::Tcp:
        return QStringLiteral("tcp://%1:%2").arg(host).arg(port);
    case Kind::Udp:
        return QStringLiteral("udp://%1:%2").arg(host).arg(port);
    case Kind::Serial:
        return QStringLiteral("serial:%1:%2").arg(path).arg(baud);
    case Kind::Hub:
        // The two-string arg fills %1 and %2 in one pass, and the port then fills %3.
        return QStringLiteral("hub://%1@%2:%3").arg(hubId, host).arg(port);
    case Kind::None:
        break;
    }
    return QString();
}
