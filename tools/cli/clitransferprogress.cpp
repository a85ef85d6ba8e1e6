/*
 * Shows upload progress timed from construction. The rate is progress times total bytes over
 * elapsed time, and the time left extrapolates the time so far linearly. On a terminal every
 * update redraws the bar in place; otherwise a plain line is printed each time another tenth is
 * reached.
 */
#include "tools/cli/clitransferprogress.h"

#include <QTextStream>
#include <cmath>

namespace {
QString rateText(double bytesPerSec)
{
    // 1.5e6 gives "1.5 MB/s"; 800 gives "0.8 kB/s".
    if (bytesPerSec >= 1e6) {
        return QStringLiteral("%1 MB/s").arg(bytesPerSec / 1e6, 0, 'f', 1);
    }
    return QStringLiteral("%1 kB/s").arg(bytesPerSec / 1e3, 0, 'f', 1);
}

QString timeText(double seconds)
{
    // A negative value (used when progress is 0), infinity or NaN shows "-:--"; 125.4 s rounds to
    // 125 and shows "2:05".
    if (!std::isfinite(seconds) || seconds < 0) {
        return QStringLiteral("-:--");
    }
    const qint64 s = qint64(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

CliTransferProgress::CliTransferProgress(QTextStream &err, bool terminal, qint64 totalBytes)
    : m_err(err), m_terminal(terminal), m_total(totalBytes)
{
    m_clock.start();
}

QString CliTransferProgress::barText(double progress, double bytesPerSec, double secondsLeft)
{
    const double p = qBound(0.0, progress, 1.0);
    // With kBarWidth 30, a progress of 0.5 gives 15 '#' and 15 '.'; the percent is right-aligned
    // in 3 columns.
    const int filled = int(p * kBarWidth);
    return QStringLiteral("[%1%2] %3%  %4  %5 left")
        .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
        .arg(int(p * 100), 3)
        .arg(rateText(bytesPerSec), timeText(secondsLeft));
}

QString CliTransferProgress::lineText(double progress, double bytesPerSec, double secondsLeft)
{
    return QStringLiteral("%1% (%2, %3 left)")
        .arg(int(qBound(0.0, progress, 1.0) * 100))
        .arg(rateText(bytesPerSec), timeText(secondsLeft));
}

void CliTransferProgress::update(double progress)
{
    // At least 1 ms, so the rate never divides by zero.
    const double elapsed = qMax(1e-3, m_clock.elapsed() / 1000.0);
    const double rate = progress * double(m_total) / elapsed;
    // Example: after 10 s at 0.25, left = 10 × 0.75 / 0.25 = 30 s, and with a total of 100000
    // bytes the rate is 2500 B/s, shown as "2.5 kB/s".
    const double left = progress > 0 ? elapsed * (1.0 - progress) / progress : -1.0;
    if (m_terminal) {
        m_err << '\r' << barText(progress, rate, left);
        m_err.flush();
        m_drawn = true;
        return;
    }
    // Steps run 0..10. Progress of 0.34 and 0.38 both give step 3, so only the first of them
    // prints.
    const int step = int(qBound(0.0, progress, 1.0) * kPlainSteps);
    if (step != m_lastStep) {
        m_lastStep = step;
        m_err << lineText(progress, rate, left) << Qt::endl;
    }
}

void CliTransferProgress::finish()
{
    // Only terminal mode sets m_drawn, so plain lines get no extra blank line.
    if (m_drawn) {
        m_err << Qt::endl;
        m_drawn = false;
    }
}
