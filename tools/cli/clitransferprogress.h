#pragma once

#include <QElapsedTimer>
#include <QString>

class QTextStream;

// Upload progress for the command-line tool: a bar redrawn in place on a terminal, plain lines every
// tenth otherwise (logs and pipes get no carriage returns).
class CliTransferProgress
{
public:
    static constexpr int kBarWidth = 30;
    static constexpr int kPlainSteps = 10;

    CliTransferProgress(QTextStream &err, bool terminal, qint64 totalBytes);

    // progress: fraction 0..1 of the image.
    void update(double progress);
    // Ends the bar's line on a terminal.
    void finish();

    // "[#####.....]  50%  12.3 kB/s  0:04 left"
    static QString barText(double progress, double bytesPerSec, double secondsLeft);
    // "50% (12.3 kB/s, 0:04 left)"
    static QString lineText(double progress, double bytesPerSec, double secondsLeft);

private:
    QTextStream &m_err;
    bool m_terminal;
    qint64 m_total;
    QElapsedTimer m_clock;
    int m_lastStep = -1;
    bool m_drawn = false;
};
