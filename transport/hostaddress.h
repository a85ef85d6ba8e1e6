#pragma once

#include <QHostAddress>
#include <QString>

// A literal address as written, else the first address the name resolves to; a null address when the
// name does not resolve (an empty name fails without a lookup).
QHostAddress resolveHostAddress(const QString &server);
