/*
 * Joins the three fields with colons, adds the newline and encodes the result as UTF-8.
 */
#include "wire/hubconnectline.h"

QByteArray HubConnectLine::build(const QString &type, const QString &id, const QString &password)
{
    return QStringLiteral("%1:%2:%3\n").arg(type, id, password).toUtf8();
}
