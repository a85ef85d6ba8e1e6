#pragma once

#include <QByteArray>
#include <QString>

// The one line every peer of a TCP hub sends first: "TYPE:ID:PASSWORD\n". The hub splits it at ':' and
// compares the password byte for byte, so every writer must encode it the same way: UTF-8, whatever
// the local 8-bit encoding of the machine is.
struct HubConnectLine
{
    // A device (or a phone bridging one) registering under the ID.
    static constexpr const char *kDevice = "ZELK";
    // A tool attaching to the device registered under the ID.
    static constexpr const char *kTool = "ZELKTOOL";
    // Asks whether a device is registered under the ID; the password field is "0".
    static constexpr const char *kPing = "PING";

    static QByteArray build(const QString &type, const QString &id, const QString &password);
    static QByteArray device(const QString &id, const QString &password)
    {
        return build(QLatin1String(kDevice), id, password);
    }
    static QByteArray tool(const QString &id, const QString &password)
    {
        return build(QLatin1String(kTool), id, password);
    }
    static QByteArray ping(const QString &id) { return build(QLatin1String(kPing), id, QStringLiteral("0")); }
};
