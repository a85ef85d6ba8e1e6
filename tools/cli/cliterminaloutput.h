#pragma once

#include <QByteArray>
#include <QIODevice>

// Standard output or error when it is a terminal: everything written (UTF-8, as the tool's text
// streams write it) reaches the terminal with its control characters shown as escapes ("\x1b",
// "\u009b"), line feeds, carriage returns and tabs kept. Names and texts from devices, files and
// settings (hardware and firmware names, terminal output, package and backup names) can then neither
// write the clipboard, set the window title, clear the screen nor move the cursor. Pipes and files
// get the bytes unchanged.
class CliTerminalOutput : public QIODevice
{
    Q_OBJECT
public:
    explicit CliTerminalOutput(int fd, QObject *parent = nullptr);
    ~CliTerminalOutput() override;

    bool isSequential() const override { return true; }

    // The terminal form of `bytes`; an unfinished UTF-8 sequence at the end waits in `pending` for the
    // bytes of the next write.
    static QByteArray escape(QByteArray *pending, const QByteArray &bytes);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    bool writeAll(const QByteArray &bytes);

    int m_fd;
    QByteArray m_pending;
};
