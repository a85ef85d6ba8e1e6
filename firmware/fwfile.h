#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Turns a firmware file (raw binary or Intel HEX, a path or a "file:/" URL) into the image bytes to
// upload, with the checks the firmware page and the command-line tool share.
class FwFile
{
    Q_DECLARE_TR_FUNCTIONS(FwFile)

public:
    // Largest file accepted on disk.
    static constexpr qint64 kMaxFileSize = 1600000;

    struct Result
    {
        bool ok = false;
        QByteArray image;
        // For the user when not ok; empty when the failure is only logged (an invalid Intel HEX file).
        QString errorText;
    };

    // The file name with a leading "file:/" removed (exactly those six characters).
    static QString localName(const QString &filename);
    // checkName: refuse names ending neither in ".bin" nor in ".hex".
    static Result read(const QString &filename, bool checkName);
    static bool isHexName(const QString &filename);
};
