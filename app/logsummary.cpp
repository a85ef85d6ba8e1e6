/*
 * Reduces a log table to one LogSummary in a single pass over its rows, then formats it as JSON,
 * as label/text pairs or as plain text. Peaks and extremes skip non-finite samples; averages and
 * moving time weigh each row by the interval before it and skip intervals that follow a gap.
 * Energy comes from the controller's watt-hour counters when either grew during the log, otherwise
 * from power integrated over time. Non-finite results print as "-" and go to JSON as null.
 */
#include "app/logsummary.h"

#include "app/logtable.h"
#include "wire/datatypes_enums.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("LogSummary", text); }

// A NaN running value counts as unset: maxOf(NaN, 3) is 3, maxOf(3, 5) is 5.
double maxOf(double a, double b) { return std::isnan(a) || b > a ? b : a; }
double minOf(double a, double b) { return std::isnan(a) || b < a ? b : a; }

// A default QJsonValue is null, so NaN and infinities become JSON null rather than invalid
// numbers.
QJsonValue jsonNumber(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(); }

QString hms(double s)
{
    if (!std::isfinite(s))
        return QStringLiteral("-");
    // Rounded to whole seconds: 3725.4 gives "1:02:05"; hours are not padded.
    const qint64 t = qint64(std::llround(s));
    return QStringLiteral("%1:%2:%3")
        .arg(t / 3600)
        .arg((t / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 60, 2, 10, QLatin1Char('0'));
}

QString num(double v, int decimals, const QString &unit)
{
    if (!std::isfinite(v))
        return QStringLiteral("-");
    // num(1.234, 2, "km") gives "1.23 km"; an empty unit adds no space.
    return QString::number(v, 'f', decimals) + (unit.isEmpty() ? QString() : QStringLiteral(" ") + unit);
}

} // namespace

LogSummary LogSummary::of(const LogTable &t)
{
    LogSummary s;
    const int n = t.rowCount();
    s.rows = n;
    if (n == 0)
        return s;
    // Duration and distance are differences between last and first row, so a log that does not
    // start at zero still measures right.
    s.durationS = t.timeS(n - 1) - t.timeS(0);
    s.distanceM = t.distanceM(n - 1) - t.distanceM(0);

    // Cell voltages come from columns a BMS adds to the log.
    QVector<int> cellColumns;
    // Matches "cell" anywhere in the name, any case, among the extra columns that hold values.
    static const QRegularExpression cell(QStringLiteral("cell"), QRegularExpression::CaseInsensitiveOption);
    for (int c = LogTable::FirstExtraColumn; c < t.columnCount(); ++c) {
        if (t.columnName(c).contains(cell) && t.hasValues(c))
            cellColumns << c;
    }

    const bool haveSpeed = t.hasValues(LogTable::SpeedKmh);
    double counterUsed = 0;
    double counterRegen = 0;
    double lastWh = qQNaN();
    double lastWhCh = qQNaN();
    double integratedUsed = 0;
    double integratedRegen = 0;
    double currentTime = 0;
    double currentSum = 0;
    double powerTime = 0;
    double powerSum = 0;
    int lastFault = 0;
    for (int r = 0; r < n; ++r) {
        const double vIn = t.value(LogTable::InputVoltage, r);
        const double iIn = t.value(LogTable::CurrentIn, r);
        const double iMotor = t.value(LogTable::CurrentMotor, r);
        const double power = t.value(LogTable::PowerW, r);
        const double speed = t.value(LogTable::SpeedKmh, r);
        if (std::isfinite(iIn)) {
            s.peakCurrentA = maxOf(s.peakCurrentA, iIn);
            // The regen peak is the lowest battery current, the most negative one.
            s.peakRegenCurrentA = minOf(s.peakRegenCurrentA, iIn);
        }
        if (std::isfinite(iMotor))
            s.peakMotorCurrentA = maxOf(s.peakMotorCurrentA, std::abs(iMotor));
        if (std::isfinite(power))
            s.peakPowerW = maxOf(s.peakPowerW, power);
        // Zero and negative voltages are skipped as no reading.
        if (std::isfinite(vIn) && vIn > 0)
            s.minInputVoltage = minOf(s.minInputVoltage, vIn);
        if (std::isfinite(speed))
            s.topSpeedKmh = maxOf(s.topSpeedKmh, std::abs(speed));
        const double tMos = t.value(LogTable::TempMos, r);
        const double tMotor = t.value(LogTable::TempMotor, r);
        if (std::isfinite(tMos))
            s.maxTempMos = maxOf(s.maxTempMos, tMos);
        if (std::isfinite(tMotor))
            s.maxTempMotor = maxOf(s.maxTempMotor, tMotor);
        for (int c : cellColumns) {
            const double v = t.value(c, r);
            if (std::isfinite(v) && v > 0)
                s.minCellVoltage = minOf(s.minCellVoltage, v);
        }

        // The controller's energy counters, counting only what they add (they restart with the device).
        const double wh = t.value(LogTable::WattHours, r);
        const double whCh = t.value(LogTable::WattHoursCharged, r);
        if (std::isfinite(wh)) {
            // Only rises count; a drop moves the baseline. Readings 10, 12, 3, 5 add 2 + 2 = 4 Wh.
            if (std::isfinite(lastWh) && wh > lastWh)
                counterUsed += wh - lastWh;
            lastWh = wh;
        }
        if (std::isfinite(whCh)) {
            if (std::isfinite(lastWhCh) && whCh > lastWhCh)
                counterRegen += whCh - lastWhCh;
            lastWhCh = whCh;
        }

        const double faultValue = t.value(LogTable::FaultCode, r);
        // A missing fault value repeats the last one. An entry is added when a nonzero code
        // differs from the row before: codes 0, 5, 5, 0, 5 give two entries.
        const int fault = std::isfinite(faultValue) ? int(faultValue) : lastFault;
        if (fault != 0 && fault != lastFault) {
            s.faults << QVariantMap{{QStringLiteral("timeS"), t.timeS(r)},
                                    {QStringLiteral("row"), r},
                                    {QStringLiteral("code"), fault},
                                    {QStringLiteral("name"), faultCodeToStr(fault)}};
        }
        lastFault = fault;

        // The first row and a row after a gap have no interval before them.
        if (r == 0 || t.gapBefore(r))
            continue;
        // The interval up to this row takes this row's values; gaps count for nothing.
        const double dt = t.timeS(r) - t.timeS(r - 1);
        // The negated test also drops NaN and zero intervals.
        if (!(dt > 0))
            continue;
        if (std::isfinite(iIn)) {
            currentSum += iIn * dt;
            currentTime += dt;
        }
        if (std::isfinite(power)) {
            powerSum += power * dt;
            powerTime += dt;
            // W times s over 3600 gives Wh: 360 W for 10 s is 1 Wh; negative power counts toward
            // regen.
            if (power > 0)
                integratedUsed += power * dt / 3600.0;
            else
                integratedRegen -= power * dt / 3600.0;
        }
        const double moved = t.distanceM(r) - t.distanceM(r - 1);
        // km/h over 3.6 gives m/s. Without a speed column, distance over the interval is used
        // instead.
        const bool moving = haveSpeed ? std::isfinite(speed) && std::abs(speed) / 3.6 > kMovingSpeedMs
                                      : moved / dt > kMovingSpeedMs;
        if (moving)
            s.movingTimeS += dt;
    }
    // Counters win as soon as either grew; the integrated figures are only a fallback.
    if (counterUsed > 0 || counterRegen > 0) {
        s.energyUsedWh = counterUsed;
        s.energyRegenWh = counterRegen;
    } else {
        s.energyUsedWh = integratedUsed;
        s.energyRegenWh = integratedRegen;
    }
    if (currentTime > 0)
        s.avgCurrentA = currentSum / currentTime;
    if (powerTime > 0)
        s.avgPowerW = powerSum / powerTime;
    // Averages over moving time only: 1000 m in 200 s moving is 18 km/h.
    if (s.movingTimeS > 0)
        s.avgSpeedKmh = s.distanceM / s.movingTimeS * 3.6;
    // Net energy per km: 50 Wh used and 5 regenerated over 3000 m gives 15 Wh/km; short logs keep
    // the default.
    if (s.distanceM >= kMinDistanceForRateM)
        s.whPerKm = (s.energyUsedWh - s.energyRegenWh) / (s.distanceM / 1000.0);
    return s;
}

QJsonObject LogSummary::toJson() const
{
    QJsonArray f;
    for (const QVariant &v : faults)
        f.append(QJsonObject::fromVariantMap(v.toMap()));
    return QJsonObject{{QStringLiteral("rows"), rows},
                       {QStringLiteral("durationS"), jsonNumber(durationS)},
                       {QStringLiteral("distanceM"), jsonNumber(distanceM)},
                       {QStringLiteral("movingTimeS"), jsonNumber(movingTimeS)},
                       {QStringLiteral("avgSpeedKmh"), jsonNumber(avgSpeedKmh)},
                       {QStringLiteral("topSpeedKmh"), jsonNumber(topSpeedKmh)},
                       {QStringLiteral("energyUsedWh"), jsonNumber(energyUsedWh)},
                       {QStringLiteral("energyRegenWh"), jsonNumber(energyRegenWh)},
                       {QStringLiteral("whPerKm"), jsonNumber(whPerKm)},
                       {QStringLiteral("peakCurrentA"), jsonNumber(peakCurrentA)},
                       {QStringLiteral("peakRegenCurrentA"), jsonNumber(peakRegenCurrentA)},
                       {QStringLiteral("avgCurrentA"), jsonNumber(avgCurrentA)},
                       {QStringLiteral("peakMotorCurrentA"), jsonNumber(peakMotorCurrentA)},
                       {QStringLiteral("peakPowerW"), jsonNumber(peakPowerW)},
                       {QStringLiteral("avgPowerW"), jsonNumber(avgPowerW)},
                       {QStringLiteral("maxTempMos"), jsonNumber(maxTempMos)},
                       {QStringLiteral("maxTempMotor"), jsonNumber(maxTempMotor)},
                       {QStringLiteral("minCellVoltage"), jsonNumber(minCellVoltage)},
                       {QStringLiteral("minInputVoltage"), jsonNumber(minInputVoltage)},
                       {QStringLiteral("faults"), f}};
}

QVariantList LogSummary::lines() const
{
    // Each line is a two-element list of label and text.
    const auto row = [](const QString &label, const QString &text) { return QVariant(QVariantList{label, text}); };
    QVariantList l;
    l << row(tr("Duration"), hms(durationS)) << row(tr("Distance"), num(distanceM / 1000.0, 2, tr("km")))
      << row(tr("Moving time"), hms(movingTimeS)) << row(tr("Average speed"), num(avgSpeedKmh, 1, tr("km/h")))
      << row(tr("Top speed"), num(topSpeedKmh, 1, tr("km/h"))) << row(tr("Energy used"), num(energyUsedWh, 1, tr("Wh")))
      << row(tr("Energy regenerated"), num(energyRegenWh, 1, tr("Wh")))
      << row(tr("Consumption"), num(whPerKm, 1, tr("Wh/km")))
      << row(tr("Peak battery current"), num(peakCurrentA, 1, tr("A")))
      << row(tr("Peak regen current"), num(peakRegenCurrentA, 1, tr("A")))
      << row(tr("Average battery current"), num(avgCurrentA, 1, tr("A")))
      << row(tr("Peak motor current"), num(peakMotorCurrentA, 1, tr("A")))
      << row(tr("Peak power"), num(peakPowerW, 0, tr("W"))) << row(tr("Average power"), num(avgPowerW, 0, tr("W")))
      << row(tr("Highest MOSFET temperature"), num(maxTempMos, 1, QStringLiteral("\u00B0C")))
      << row(tr("Highest motor temperature"), num(maxTempMotor, 1, QStringLiteral("\u00B0C")))
      << row(tr("Lowest battery voltage"), num(minInputVoltage, 2, tr("V")));
    // The cell line appears only when some cell column gave a finite value.
    if (std::isfinite(minCellVoltage))
        l << row(tr("Lowest cell voltage"), num(minCellVoltage, 3, tr("V")));
    l << row(tr("Faults"), faults.isEmpty() ? tr("none") : QString::number(faults.size()));
    return l;
}

QString LogSummary::toText() const
{
    QString out;
    for (const QVariant &v : lines()) {
        const QVariantList l = v.toList();
        out += l.value(0).toString() + QStringLiteral(": ") + l.value(1).toString() + QLatin1Char('\n');
    }
    // Each fault follows the summary lines with its name and time as h:mm:ss.
    for (const QVariant &v : faults) {
        const QVariantMap m = v.toMap();
        out += tr("  %1 at %2")
                   .arg(m.value(QStringLiteral("name")).toString(), hms(m.value(QStringLiteral("timeS")).toDouble()))
               + QLatin1Char('\n');
    }
    return out;
}
