/*
 * Turns parameter values into the exact text the editor displays and compares two parameter sets
 * by that text, so a change smaller than the displayed precision is not reported. compare() walks
 * the device set's parameter order and records, for each differing parameter, its name, long name,
 * both display texts and its trimmed unit. toVariantList() turns those records into variant maps.
 * valueFileRoot() reads a size-bounded file and returns its first element's name, which
 * valueFileKind() maps to the configuration kind.
 */
#include "app/configdiff.h"
#include "config/valuecheck.h"
#include "wire/boundedfile.h"

#include "config/configparams.h"

#include <QFile>
#include <QVariantMap>
#include <QXmlStreamReader>

#include <cmath>

namespace {

using PT = ConfigParam::ParamType;

// A double as the editor shows it: scaled and rounded to the editor's decimals.
QString displayDouble(const ConfigParam &p)
{
    // Clamped to 0..15, so a negative or very large decimals setting still gives a usable step and
    // a valid format precision.
    const int decimals = qBound(0, p.editorDecimalsDouble, 15);
    double v = p.valDouble * p.editorScale;
    // Rounded first so that -0.0004 with three decimals shows as 0.000, not -0.000.
    const double step = std::pow(10.0, decimals);
    // With three decimals the step is 1000: 0.12345 becomes 123.45, rounds to 123 and comes back
    // as 0.123.
    v = std::round(v * step) / step;
    // Negative zero compares equal to 0.0, and assigning a plain 0.0 drops its sign before
    // formatting.
    if (v == 0.0)
        v = 0.0;
    return QString::number(v, 'f', decimals);
}

} // namespace

namespace ConfigDiff {

QString displayValue(const ConfigParams &set, const QString &name)
{
    const ConfigParam p = set.getParamCopy(name);
    switch (PT(p.type)) {
    case PT::Double:
        return displayDouble(p);
    case PT::Int:
    case PT::Bitfield:
        return QString::number(p.valInt);
    case PT::Enum:
        // An index outside the enum's names falls back to the number: valInt 7 with three names
        // shows "7".
        return p.valInt >= 0 && p.valInt < p.enumNames.size() ? p.enumNames.at(p.valInt) : QString::number(p.valInt);
    case PT::Bool:
        // Any nonzero value counts as true.
        return p.valInt ? QStringLiteral("true") : QStringLiteral("false");
    case PT::QString:
        return p.valString;
    case PT::None:
        break;
    }
    return QString();
}

QVector<ConfigDifference> compare(const ConfigParams &device, const ConfigParams &other)
{
    QVector<ConfigDifference> res;
    const QStringList names = device.getParamOrder();
    for (const QString &name : names) {
        // Only the device set is iterated, so a parameter that exists only in `other` is never
        // reported.
        if (!other.hasParam(name))
            continue;
        const ConfigParam p = device.getParamCopy(name);
        if (PT(p.type) == PT::None)
            continue;
        const QString a = displayValue(device, name);
        const QString b = displayValue(other, name);
        // Compared as display text: 1.2341 and 1.2344 with three decimals both show "1.234" and
        // count as equal.
        if (a == b)
            continue;
        res.append({name, p.longName, a, b, p.suffix.trimmed()});
    }
    return res;
}

QVariantList toVariantList(const QVector<ConfigDifference> &diffs)
{
    QVariantList res;
    for (const ConfigDifference &d : diffs) {
        res.append(QVariantMap{{QStringLiteral("name"), d.name},
                               {QStringLiteral("longName"), d.longName},
                               {QStringLiteral("device"), d.device},
                               {QStringLiteral("other"), d.other},
                               {QStringLiteral("unit"), d.unit}});
    }
    return res;
}

ValueFileKind valueFileKind(const QString &root)
{
    if (root == QLatin1String("MCConfiguration") || root == QLatin1String("mcconf"))
        return ValueFileKind::Motor;
    if (root == QLatin1String("APPConfiguration") || root == QLatin1String("appconf"))
        return ValueFileKind::App;
    if (root == QLatin1String("CustomConfiguration") || root == QLatin1String("customconf"))
        return ValueFileKind::Custom;
    return ValueFileKind::None;
}

QString valueFileRoot(const QString &path)
{
    QByteArray bytes;
    QString error;
    // A file that cannot be read or exceeds the document size limit yields an empty root; the
    // error text is dropped.
    if (!BoundedFile::read(path, ValueCheck::kMaxDocumentBytes, &bytes, &error))
        return QString();
    QXmlStreamReader xml(bytes);
    // Skips the declaration, comments and whitespace up to the first element. A malformed document
    // ends the loop through atEnd() and yields an empty root.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name().toString();
    }
    return QString();
}

} // namespace ConfigDiff
