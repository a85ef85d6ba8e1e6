#pragma once

#include <QByteArray>
#include <QString>

// A device UUID as text: each byte as two upper-case hexadecimal digits; with `spaced`, one blank between
// bytes. Without blanks it keys pairing, backups and the CAN-reconnect memory.
QString uuidText(const QByteArray &uuid, bool spaced = false);
