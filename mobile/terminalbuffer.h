#pragma once

#include <QObject>
#include <QString>

// The terminal page's scroll-back: device output with its control characters resolved, kept to a bounded
// number of lines and characters so that a device printing megabytes leaves the page usable.
class TerminalBuffer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY limitsChanged)
    Q_PROPERTY(int maxChars READ maxChars WRITE setMaxChars NOTIFY limitsChanged)

public:
    static constexpr int kDefaultMaxLines = 5000;
    static constexpr int kDefaultMaxChars = 200000;

    explicit TerminalBuffer(QObject *parent = nullptr);

    QString text() const { return m_text; }
    int maxLines() const { return m_maxLines; }
    int maxChars() const { return m_maxChars; }
    void setMaxLines(int lines);
    void setMaxChars(int chars);

    // Appends device output: CR LF and lone CR end a line, backspace removes the character before it,
    // escape sequences and other control characters are dropped, tabs stay.
    Q_INVOKABLE void append(const QString &output);
    Q_INVOKABLE void clear();
    // Writes the scroll-back to a file (a path or a file: URL); false when it cannot be written.
    Q_INVOKABLE bool saveToFile(const QString &pathOrUrl) const;

    // Turns device output into plain printable text.
    static QString sanitize(const QString &output);

signals:
    void textChanged();
    void limitsChanged();

private:
    void trim();

    QString m_text;
    int m_maxLines = kDefaultMaxLines;
    int m_maxChars = kDefaultMaxChars;
};
