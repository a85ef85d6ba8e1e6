/*
 * A hub link whose greeting is the tool login line built from its device ID and password.
 */
#include "transport/hublink.h"

#include "wire/hubconnectline.h"

HubLink::HubLink(const QString &host, quint16 port, const QString &id, const QString &password, QObject *parent)
    : TcpLink(host, port, parent), m_id(id), m_password(password)
{ }

QByteArray HubLink::greeting() const { return HubConnectLine::tool(m_id, m_password); }
