#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

// Small services offered to the user interface as the QML singleton "Utility": version texts and the
// named-colour theme. The colour map and the dark-mode flag are process-wide; everything else is
// stateless. The implementation is split by concern into utility_*.cpp.
class Utility : public QObject
{
    Q_OBJECT

public:
    static constexpr double kAppVersion = 6.06;
    // Non-zero only in test builds handed out before a release.
    static constexpr int kTestVersion = 0;

    explicit Utility(QObject *parent = nullptr);

    // Version, test-version number and build revision, e.g. "6.06-0+1a2b3c4d".
    Q_INVOKABLE static QString versionText();

    // Dark-mode choice; colours and style change only at the next start.
    Q_INVOKABLE static void setDarkMode(bool isDark);
    Q_INVOKABLE static bool isDarkMode();
    // Root of the themed resources (icons etc.) for the current mode.
    Q_INVOKABLE static QString getThemePath();

    // Inserts or replaces a named colour.
    Q_INVOKABLE static void setAppQColor(const QString &colorName, const QColor &color);
    // The named colour; an unknown name logs a warning and yields red.
    Q_INVOKABLE static QColor getAppQColor(const QString &colorName);
    // The named colour as "#rrggbb" (lower case).
    Q_INVOKABLE static QString getAppHexColor(const QString &colorName);

    // Each byte as two upper-case hexadecimal digits; with `space`, one blank between bytes.
    Q_INVOKABLE static QString uuid2Str(const QByteArray &uuid, bool space);
    // The bytes up to the first zero byte (or all of them), decoded as UTF-8.
    Q_INVOKABLE static QString arr2str(const QByteArray &a);
    // CRC-32C of the text's UTF-8 bytes as an unsigned decimal number ("0" for the empty text).
    Q_INVOKABLE static QString strCrc32(const QString &str);

    // The theme colours of one mode, in the order start-up installs them. The light mode has no
    // "zelkGreen".
    static QList<QPair<QString, QColor>> themeColors(bool isDark);
};
