/*
 * Draws the progress of a long operation on the error stream in one of three styles. The first
 * constructor prints the label with "..." and starts a timer that rewrites an elapsed-seconds
 * count every kUpdateMs. The second constructor draws nothing until update is called, which then
 * draws a percentage bar or a transfer line with rate and time left. finish, which the destructor
 * also runs, ends the line; m_last skips redraws when nothing visible has changed.
 */
#include "tools/cli/cliprogress.h"

#include <QTextStream>

#include <cmath>

namespace {

QString rateText(double bytesPerSec)
{
    if (bytesPerSec >= 1e6)
        return QStringLiteral("%1 MB/s").arg(bytesPerSec / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 kB/s").arg(bytesPerSec / 1e3, 0, 'f', 1);
}

QString timeText(double seconds)
{
    // Negative times (drawTransfer passes -1 before any progress) and infinite ones print as
    // "-:--".
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("-:--");
    const qint64 s = qint64(std::lround(seconds));
    // Rounds to whole seconds, then prints minutes and zero-padded seconds: 125.4 gives "2:05".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

CliProgress::CliProgress(QTextStream &err, const QString &what)
    : m_err(err), m_style(Style::Elapsed), m_terminal(false), m_label(what)
{
    m_clock.start();
    m_err << m_label << "..." << Qt::flush;
    m_timer.setInterval(kUpdateMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this]() { showElapsed(); });
    m_timer.start();
}

CliProgress::CliProgress(QTextStream &err, Style style, bool terminal, const QString &label, qint64 totalBytes)
    : m_err(err), m_style(style), m_terminal(terminal), m_label(label), m_total(totalBytes)
{
    m_clock.start();
}

CliProgress::~CliProgress() { finish(); }

void CliProgress::update(qint64 done, qint64 total)
{
    // A zero or negative total would divide by zero, so such calls draw nothing.
    if (total <= 0)
        return;
    // The Elapsed style ignores updates, because its timer does the drawing.
    if (m_style == Style::Bar)
        drawBar(int(qBound<qint64>(0, done * 100 / total, 100)));
    else if (m_style == Style::Transfer)
        drawTransfer(double(done) / double(total));
}

void CliProgress::update(double progress)
{
    if (m_style == Style::Bar)
        drawBar(int(qBound(0.0, progress, 1.0) * 100));
    else if (m_style == Style::Transfer)
        drawTransfer(progress);
}

void CliProgress::finish()
{
    if (m_style == Style::Elapsed) {
        // The timer is stopped on the first finish, so a second one, such as the destructor's
        // after an explicit call, prints nothing.
        if (!m_timer.isActive())
            return;
        m_timer.stop();
        showElapsed();
        m_err << Qt::endl;
        return;
    }
    // m_drawn keeps finish from printing an empty line when nothing was drawn.
    if (m_drawn) {
        m_err << Qt::endl;
        m_drawn = false;
    }
}

void CliProgress::showElapsed() { m_err << '\r' << m_label << "... " << m_clock.elapsed() / 1000 << " s" << Qt::flush; }

void CliProgress::drawBar(int percent)
{
    // Bars appear only on a terminal, and only when the whole percent changes.
    if (!m_terminal || percent == m_last)
        return;
    m_last = percent;
    const int filled = percent * kBarWidth / 100;
    m_err << '\r' << m_label << " [" << QString(filled, QLatin1Char('#'))
          << QString(kBarWidth - filled, QLatin1Char(' ')) << "] " << percent << '%' << Qt::flush;
    m_drawn = true;
}

void CliProgress::drawTransfer(double progress)
{
    // Elapsed time is floored at one millisecond so the rate never divides by zero.
    const double elapsed = qMax(1e-3, m_clock.elapsed() / 1000.0);
    const double rate = progress * double(m_total) / elapsed;
    // The time left is extrapolated from the time elapsed: 25% done after 10 s leaves 30 s.
    const double left = progress > 0 ? elapsed * (1.0 - progress) / progress : -1.0;
    if (m_terminal) {
        m_err << '\r' << transferBarText(progress, rate, left) << Qt::flush;
        m_drawn = true;
        return;
    }
    // Off a terminal, a new line is written only when progress moves into another of kPlainSteps
    // steps.
    const int step = int(qBound(0.0, progress, 1.0) * kPlainSteps);
    if (step != m_last) {
        m_last = step;
        m_err << transferLineText(progress, rate, left) << Qt::endl;
    }
}

QString CliProgress::transferBarText(double progress, double bytesPerSec, double secondsLeft)
{
    const double p = qBound(0.0, progress, 1.0);
    const int filled = int(p * kTransferBarWidth);
    return QStringLiteral("[%1%2] %3%  %4  %5 left")
        .arg(QString(filled, QLatin1Char('#')), QString(kTransferBarWidth - filled, QLatin1Char('.')))
        .arg(int(p * 100), 3)
        .arg(rateText(bytesPerSec), timeText(secondsLeft));
}

QString CliProgress::transferLineText(double progress, double bytesPerSec, double secondsLeft)
{
    return QStringLiteral("%1% (%2, %3 left)")
        .arg(int(qBound(0.0, progress, 1.0) * 100))
        .arg(rateText(bytesPerSec), timeText(secondsLeft));
}
