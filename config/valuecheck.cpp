/*
 * Checks a value file before it is applied. parse reads the XML into name/text pairs in order,
 * rejecting a wrong root, duplicate names and malformed XML. check compares each pair against the
 * definitions in a ConfigParams set, collecting messages in problems and out-of-limit numbers in
 * clamps. A number passes when it lies within its min/max limits, or goes out as the same bytes as
 * the value the device holds, and when it also fits the range of its transmit type. applyClamps
 * writes the limit values that check recorded back into the set.
 */
#include "config/valuecheck.h"

#include "config/configparams.h"

#include <QLocale>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace {

constexpr const char *kConfigVersionTag = "ConfigVersion";

// Translations are looked up under the context "ValueCheck".
QString tr(const char *text) { return QCoreApplication::translate("ValueCheck", text); }

using PT = ConfigParam::ParamType;

// Integer range of a transmit type, for integers and for scaled doubles. A U32 value lives in the
// parameter's signed 32-bit integer, so its file text is that signed number (-1 for 0xFFFFFFFF).
bool txRange(int vTx, double *lo, double *hi)
{
    using Tx = ConfigParam::TxType;
    // Any other transmit type gives false, and callers then skip the integer range check.
    switch (Tx(vTx)) {
    case Tx::U8:
        *lo = 0;
        *hi = 255;
        return true;
    case Tx::S8:
        *lo = -128;
        *hi = 127;
        return true;
    case Tx::U16:
        *lo = 0;
        *hi = 65535;
        return true;
    case Tx::S16:
    case Tx::Scaled16:
        *lo = -32768;
        *hi = 32767;
        return true;
    case Tx::U32:
    case Tx::S32:
    case Tx::Scaled32:
        *lo = -2147483648.0;
        *hi = 2147483647.0;
        return true;
    default:
        return false;
    }
}

// round() of the encoder: half away from zero.
double roundAway(double x) { return x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5); }

bool isScaled(const ConfigParam &p)
{
    return p.vTx == int(ConfigParam::TxType::Scaled16) || p.vTx == int(ConfigParam::TxType::Scaled32);
}

// Whether a real goes to the device as the same bytes as the value the device holds.
bool sameOnWire(const ConfigParam &p, double v)
{
    // Example with scale 100: held 1.234 goes out as 123, and 1.2349 gives roundAway(123.49) =
    // 123, so it counts as unchanged.
    if (isScaled(p))
        return roundAway(v * p.vTxDoubleScale) == roundAway(p.valDouble * p.vTxDoubleScale);
    if (p.vTx == int(ConfigParam::TxType::Float32Auto))
        return float(v) == float(p.valDouble);
    return v == p.valDouble;
}

// Gives an empty string when v fits. A scaled double is tested after scaling: with Scaled16 and
// scale 100, 400 becomes 40000, which is above 32767. Float32Auto is tested against the largest
// float, and other double encodings are not tested. A Bitfield is always held to 0 to 255,
// whatever its vTx.
QString fitsEncodingProblem(const ConfigParam &p, const QString &name, const QString &text, double v)
{
    double lo = 0, hi = 0;
    if (PT(p.type) == PT::Double) {
        if (isScaled(p) && txRange(p.vTx, &lo, &hi)) {
            const double wire = roundAway(v * p.vTxDoubleScale);
            if (wire < lo || wire > hi)
                return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
        }
        if (p.vTx == int(ConfigParam::TxType::Float32Auto) && std::fabs(v) > double(std::numeric_limits<float>::max()))
            return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
        return QString();
    }
    if (PT(p.type) == PT::Bitfield) {
        lo = 0;
        hi = 255;
    } else if (!txRange(p.vTx, &lo, &hi)) {
        return QString();
    }
    if (v < lo || v > hi)
        return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
    return QString();
}

// One entry against its parameter. An empty result means the value can be written; a value outside
// the limits goes to *clamp instead of being a problem when clamping is allowed.
QString checkEntry(const ConfigParam &p, const QString &name, const QString &text, bool allowClamp,
                   ValueCheck::Clamp *clamp, bool *clamped)
{
    *clamped = false;
    bool ok = false;
    double v = 0.0;
    bool unchanged = false;
    double lo = 0.0, hi = 0.0;
    switch (PT(p.type)) {
    case PT::Double:
        v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return tr("%1: '%2' is not a number").arg(name, text);
        unchanged = sameOnWire(p, v);
        lo = p.minDouble;
        hi = p.maxDouble;
        break;
    case PT::Int:
    case PT::Bitfield: {
        const int i = text.toInt(&ok);
        if (!ok) {
            const qlonglong wide = text.toLongLong(&ok);
            // Example: "3000000000" for a U32 parameter fails toInt, and the message suggests
            // -1294967296, the signed reading of the same bits.
            if (ok && p.vTx == int(ConfigParam::TxType::U32) && wide > 2147483647LL && wide <= 4294967295LL) {
                return tr("%1: write %2 as %3, the same 32 bits as the signed number the configuration holds")
                    .arg(name, text)
                    .arg(qint32(quint32(wide)));
            }
            return tr("%1: '%2' is not a whole number").arg(name, text);
        }
        v = i;
        unchanged = i == p.valInt;
        lo = PT(p.type) == PT::Int ? p.minInt : 0;
        hi = PT(p.type) == PT::Int ? p.maxInt : 255;
        break;
    }
    case PT::Enum: {
        const int i = text.toInt(&ok);
        if (!ok)
            return tr("%1: '%2' is not a whole number").arg(name, text);
        // The held value passes even when out of range; with 3 names, 3 is rejected as "0 to 2".
        // Enums skip the limit and encoding checks.
        if (i != p.valInt && (i < 0 || i >= p.enumNames.size()))
            return tr("%1: %2 is not one of the %3 choices (0 to %4)")
                .arg(name, text)
                .arg(p.enumNames.size())
                .arg(p.enumNames.size() - 1);
        return QString();
    }
    case PT::Bool: {
        const int i = text.toInt(&ok);
        // The held value passes whatever it is; any other value must be 0 or 1.
        if (!ok || (i != p.valInt && i != 0 && i != 1))
            return tr("%1: '%2' is not 0 or 1").arg(name, text);
        return QString();
    }
    case PT::QString:
        // The limit counts UTF-8 bytes, not characters, so "é" counts as 2; a maxLen of 0 or less
        // means no limit.
        if (p.maxLen > 0 && text.toUtf8().size() > p.maxLen)
            return tr("%1: the text is longer than %2 bytes").arg(name).arg(p.maxLen);
        return QString();
    default:
        return tr("%1: is not a parameter with a value").arg(name);
    }

    // A number: first its limits, unless the device holds it already (what the device holds goes back
    // as it came, whatever the limits say), then its encoding.
    if (unchanged || (v >= lo && v <= hi))
        return fitsEncodingProblem(p, name, text, v);
    const QString range = tr("%1 to %2").arg(ValueCheck::number(lo), ValueCheck::number(hi));
    // With inverted limits no value can be chosen, so the entry is always a problem.
    if (lo > hi)
        return tr("%1: %2 is outside the allowed range %3").arg(name, text, range);
    // Filled even when clamping is not allowed, so the caller still gets the value that clamping
    // would give.
    clamp->name = name;
    clamp->given = text;
    // Example: limits 0 to 10 and text "12" give the value 10 and the range "0 to 10".
    clamp->value = v < lo ? lo : hi;
    clamp->range = range;
    *clamped = true;
    if (!allowClamp)
        return tr("%1: %2 is outside the allowed range %3").arg(name, text, range);
    // The limits themselves must fit the encoding, or the clamped value would not either.
    return fitsEncodingProblem(p, name, ValueCheck::number(clamp->value), clamp->value);
}

} // namespace

// The shortest text that reads back as the same double: 0.1 gives "0.1".
QString ValueCheck::number(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

// Entries keep document order. The error message starts with label, and entries is cleared even on
// failure.
bool ValueCheck::parse(const QByteArray &bytes, const QString &rootName, const QString &label, Entries *entries,
                       QString *error)
{
    entries->clear();
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement()) {
        *error = xml.hasError() ? tr("%1: not an XML document: %2").arg(label, xml.errorString())
                                : tr("%1: empty document").arg(label);
        return false;
    }
    if (xml.name() != rootName) {
        *error = tr("%1 is not a value file of this configuration: its root element is <%2>, expected <%3>")
                     .arg(label, xml.name().toString(), rootName);
        return false;
    }
    QSet<QString> seen;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        // A child element inside a value is a reader error rather than text.
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            break;
        if (seen.contains(name)) {
            *error = tr("%1: %2 appears more than once").arg(label, name);
            return false;
        }
        seen.insert(name);
        entries->append(qMakePair(name, text));
    }
    // Anything after the root element must still be well-formed.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        *error = tr("%1: XML error at line %2, column %3: %4")
                     .arg(label)
                     .arg(xml.lineNumber())
                     .arg(xml.columnNumber())
                     .arg(xml.errorString());
        return false;
    }
    return true;
}

// ConfigVersion is only checked to be a whole number. Unknown names are either problems or
// ignored, as unknown says. The result is true only when problems is empty; clamps may still hold
// entries then, when clamping is allowed.
bool ValueCheck::check(const ConfigParams &set, const Entries &entries, bool clamp, UnknownNames unknown,
                       QStringList *problems, QList<Clamp> *clamps)
{
    problems->clear();
    clamps->clear();
    for (const auto &entry : entries) {
        const QString &name = entry.first;
        if (name == QLatin1String(kConfigVersionTag)) {
            bool ok = false;
            entry.second.toInt(&ok);
            if (!ok)
                problems->append(tr("%1: '%2' is not a whole number").arg(name, entry.second));
            continue;
        }
        if (!set.hasParam(name)) {
            if (unknown == UnknownNames::Problem)
                problems->append(tr("%1: no such parameter in the definitions of the connected firmware").arg(name));
            continue;
        }
        Clamp c;
        bool clamped = false;
        const QString problem = checkEntry(set.getParamCopy(name), name, entry.second, clamp, &c, &clamped);
        if (clamped)
            clamps->append(c);
        if (!problem.isEmpty())
            problems->append(problem);
    }
    return problems->isEmpty();
}

// Doubles get the value as is. Other types go through int(), which is exact because their limit
// values come from the integer minInt/maxInt or 0 and 255.
void ValueCheck::applyClamps(ConfigParams *set, const QList<Clamp> &clamps)
{
    for (const Clamp &c : clamps) {
        if (set->isParamDouble(c.name))
            set->updateParamDouble(c.name, c.value);
        else
            set->updateParamInt(c.name, int(c.value));
    }
}

// Makes txRange available outside this file, so other code can use the same ranges per transmit
// type.
bool ValueCheck::encodingRange(int vTx, double *lo, double *hi) { return txRange(vTx, lo, hi); }
