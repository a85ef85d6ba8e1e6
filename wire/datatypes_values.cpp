#include "wire/datatypes_values.h"

#include <QTime>

namespace {
constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kMetresPerKm = 1000.0;
}

QString SETUP_VALUES::uptimeString() const
{
    // QTime takes int milliseconds; an uptime above 24 days would overflow it, and only the time of
    // day is shown anyway.
    return QTime(0, 0).addMSecs(int(qint64(uptime_ms) % kMsPerDay)).toString(QStringLiteral("hh:mm:ss"));
}

double STAT_VALUES::distance() const { return speed_avg * count_time; }

double STAT_VALUES::energy() const { return power_avg * count_time / kSecondsPerHour; }

double STAT_VALUES::ah() const { return current_avg * count_time / kSecondsPerHour; }

double STAT_VALUES::efficiency() const
{
    return power_avg * count_time / 60.0 / 60.0 / (count_time * speed_avg / kMetresPerKm);
}
