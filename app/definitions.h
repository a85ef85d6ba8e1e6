#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class ZelkInterface;

// The parameter definitions the session can load: one directory per firmware version (or versions joined
// by "_o_") holding the motor, application and info documents. Built-in directories come with the
// application; more can be placed in the user definitions directory (userRoot()), with the same layout,
// to serve firmware versions the application does not carry. A version served by both comes from the
// built-in directory. Versions are (major, minor) pairs.
class Definitions
{
public:
    using Version = QPair<int, int>;

    static constexpr const char *kBuiltInRoot = "://res/config";
    static constexpr const char *kUserDirName = "definitions";

    // One directory that serves versions.
    struct Source
    {
        QString path;
        QVector<Version> versions;
        bool builtIn = true;
    };

    // The user definitions directory: "definitions" in the application's data location.
    static QString userRoot();
    // Every directory that serves versions: built-in ones first. User directories whose name is not a
    // version, that lack a document, or whose documents do not load are skipped; with `problems`, one
    // line per skipped directory says why.
    static QVector<Source> sources(QStringList *problems = nullptr);
    static QVector<Version> availableVersions();
    static Version newestVersion();
    // The directory serving major.minor, or an empty text.
    static QString directoryFor(int major, int minor);
    // Loads the documents serving major.minor into the session's sets; false when no directory serves it.
    static bool loadForVersion(ZelkInterface *zelk, int major, int minor);
    static bool loadNewest(ZelkInterface *zelk);
};
