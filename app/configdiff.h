#pragma once

#include <QString>
#include <QVariantList>
#include <QVector>

class ConfigParams;

// One parameter whose value differs between the device and a backup or value file, as the editor shows
// both values.
struct ConfigDifference
{
    QString name;
    QString longName;
    QString device;
    QString other;
    QString unit;
};

// Compares parameter sets of the same definitions. Differences that the editor cannot show (below a
// parameter's displayed precision) do not count.
namespace ConfigDiff {

// Parameters of `device` whose value in `other` differs, in the device set's order.
QVector<ConfigDifference> compare(const ConfigParams &device, const ConfigParams &other);
// The value of one parameter as the editor displays it (scaled, rounded, enum names).
QString displayValue(const ConfigParams &set, const QString &name);
// Each difference as a map {name, longName, device, other, unit}.
QVariantList toVariantList(const QVector<ConfigDifference> &diffs);
// Root element of a value file, empty when unreadable.
QString valueFileRoot(const QString &path);
enum class ValueFileKind { None, Motor, App, Custom };
// Which configuration a value file holds, by its root element: the names the editor saves under
// ("MCConfiguration", ...) or the short ones of the compressed value text ("mcconf", ...).
ValueFileKind valueFileKind(const QString &root);

} // namespace ConfigDiff
