/*
 * Tries the text as a literal address, else the first address a blocking lookup of the non-empty
 * name returns.
 */
#include "transport/hostaddress.h"

#include <QHostInfo>

QHostAddress resolveHostAddress(const QString &server)
{
    QHostAddress address(server);
    if (address.isNull() && !server.isEmpty()) {
        const QHostInfo info = QHostInfo::fromName(server);
        if (!info.addresses().isEmpty()) {
            address = info.addresses().first();
        }
    }
    return address;
}
