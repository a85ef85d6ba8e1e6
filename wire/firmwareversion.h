#pragma once

#include <QPair>
#include <QString>

// A firmware version as (major, minor). QPair's comparison orders versions: (6, 5) < (6, 6) < (7, 0).
using FirmwareVersion = QPair<int, int>;

// "major.minor" with a two-digit minor, as definition directories and the user see it: "6.06".
inline QString firmwareVersionText(int major, int minor)
{
    return QStringLiteral("%1.%2").arg(major).arg(minor, 2, 10, QLatin1Char('0'));
}

inline QString firmwareVersionText(const FirmwareVersion &v) { return firmwareVersionText(v.first, v.second); }
