/*
 * Draws a single-line percentage bar on standard error and ends it with one line feed. update
 * redraws only when the whole percent changes, and finish, which the destructor calls again,
 * closes the line at most once.
 */
#include "tools/cli/cliprogressbar.h"

#include <QTextStream>

#include <cstdio>
#include <unistd.h>

CliProgressBar::CliProgressBar(QTextStream &err, const QString &label)
    : m_err(err), m_label(label), m_enabled(::isatty(fileno(stderr)) != 0)
{ }

CliProgressBar::~CliProgressBar() { finish(); }

void CliProgressBar::update(qint64 done, qint64 total)
{
    if (!m_enabled || total <= 0)
        return;
    // Clamped to 0..100, so a done past the total still shows 100. Example: done 512 of total 2048
    // gives 25.
    const int percent = int(qBound<qint64>(0, done * 100 / total, 100));
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    // With kBarWidth 40, 25% fills 10 '#' and pads with 30 spaces, so a shorter redraw fully
    // overwrites a longer one.
    const int filled = percent * kBarWidth / 100;
    m_err << '\r' << m_label << " [" << QString(filled, QLatin1Char('#'))
          << QString(kBarWidth - filled, QLatin1Char(' ')) << "] " << percent << '%';
    m_err.flush();
    m_drawn = true;
}

void CliProgressBar::finish()
{
    if (m_drawn) {
        m_err << '\n';
        m_err.flush();
        m_drawn = false;
    }
}
