#pragma once

#include <QPair>
#include <QVector>

class ZelkInterface;

// The parameter definitions the session can load: one directory per firmware version (or versions joined
// by "_o_") holding the motor, application and info documents. Versions are (major, minor) pairs.
class Definitions
{
public:
    using Version = QPair<int, int>;

    static QVector<Version> availableVersions();
    static Version newestVersion();
    // Loads the documents serving major.minor into the session's sets; false when no directory serves it.
    static bool loadForVersion(ZelkInterface *zelk, int major, int minor);
    static bool loadNewest(ZelkInterface *zelk);
};
