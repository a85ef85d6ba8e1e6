#pragma once

#include <QString>

class QTextStream;

// A one-line progress bar on standard error, drawn only when standard error is a terminal, so that
// logs and pipes get no carriage-return noise.
class CliProgressBar
{
public:
    static constexpr int kBarWidth = 40;

    CliProgressBar(QTextStream &err, const QString &label);
    ~CliProgressBar();

    void update(qint64 done, qint64 total);
    // Ends the bar's line (nothing when nothing was drawn).
    void finish();
    bool enabled() const { return m_enabled; }

private:
    QTextStream &m_err;
    QString m_label;
    bool m_enabled;
    bool m_drawn = false;
    int m_lastPercent = -1;
};
