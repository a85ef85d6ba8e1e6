#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

class QTextStream;

// Progress of a long command on standard error, in one of three looks:
// - Elapsed, for work of unknown length: "<what>... 12 s", rewritten once a second from the timers
//   that keep running during the command's waits, and closed with the time taken;
// - Bar, for a count of bytes: "<label> [#####     ] 42%" redrawn in place, and only on a terminal;
// - Transfer, for a firmware image: "[#####.....]  50%  12.3 kB/s  0:04 left" in place on a
//   terminal, otherwise a plain line "50% (12.3 kB/s, 0:04 left)" every tenth.
// Logs and pipes get no carriage returns.
class CliProgress
{
public:
    enum class Style { Elapsed, Bar, Transfer };

    static constexpr int kUpdateMs = 1000;
    static constexpr int kBarWidth = 40;
    static constexpr int kTransferBarWidth = 30;
    static constexpr int kPlainSteps = 10;

    // Elapsed: shows "<what>..." at once.
    CliProgress(QTextStream &err, const QString &what);
    // Bar (with label) or Transfer (totalBytes gives the rate); `terminal`: standard error is one.
    CliProgress(QTextStream &err, Style style, bool terminal, const QString &label = QString(), qint64 totalBytes = 0);
    ~CliProgress();
    CliProgress(const CliProgress &) = delete;
    CliProgress &operator=(const CliProgress &) = delete;

    // done of total bytes (nothing while total is not known).
    void update(qint64 done, qint64 total);
    // progress: fraction 0..1.
    void update(double progress);
    // Ends the line (nothing when nothing was drawn).
    void finish();

    // "[#####.....]  50%  12.3 kB/s  0:04 left"
    static QString transferBarText(double progress, double bytesPerSec, double secondsLeft);
    // "50% (12.3 kB/s, 0:04 left)"
    static QString transferLineText(double progress, double bytesPerSec, double secondsLeft);

private:
    void showElapsed();
    void drawBar(int percent);
    void drawTransfer(double progress);

    QTextStream &m_err;
    Style m_style;
    bool m_terminal;
    QString m_label;
    qint64 m_total = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_drawn = false;
    int m_last = -1;
};
