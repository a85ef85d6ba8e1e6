#include "tools/cli/clivaluefile.h"

#include "config/configparams.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace {

constexpr const char *kConfigVersionTag = "ConfigVersion";
// Value files are small; a larger file is not one.
constexpr qint64 kMaxValueFileBytes = 16 * 1024 * 1024;

QString tr(const char *text) { return QCoreApplication::translate("CliValueFile", text); }

// Integer range of a transmit type, for integers and for scaled doubles.
bool txRange(int vTx, double *lo, double *hi)
{
    using Tx = ConfigParam::TxType;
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
        *lo = 0;
        *hi = 4294967295.0;
        return true;
    case Tx::S32:
    case Tx::Scaled32:
        *lo = -2147483648.0;
        *hi = 2147483647.0;
        return true;
    default:
        return false;
    }
}

QString checkEntry(const ConfigParam &p, const QString &name, const QString &text)
{
    using PT = ConfigParam::ParamType;
    bool ok = false;
    switch (PT(p.type)) {
    case PT::Double: {
        const double v = text.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return tr("%1: '%2' is not a number").arg(name, text);
        double lo = 0, hi = 0;
        const bool scaled = p.vTx == int(ConfigParam::TxType::Scaled16) || p.vTx == int(ConfigParam::TxType::Scaled32);
        if (scaled && txRange(p.vTx, &lo, &hi)) {
            const double wire = std::round(v * p.vTxDoubleScale);
            if (wire < lo || wire > hi)
                return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
        }
        if (p.vTx == int(ConfigParam::TxType::Float32Auto) && std::fabs(v) > double(std::numeric_limits<float>::max()))
            return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
        return QString();
    }
    case PT::Int:
    case PT::Bitfield: {
        const int v = text.toInt(&ok);
        if (!ok)
            return tr("%1: '%2' is not a whole number").arg(name, text);
        double lo = 0, hi = 0;
        if (txRange(p.vTx, &lo, &hi) && (v < lo || v > hi))
            return tr("%1: %2 does not fit the device's encoding of this parameter").arg(name, text);
        return QString();
    }
    case PT::Enum: {
        const int v = text.toInt(&ok);
        if (!ok)
            return tr("%1: '%2' is not a whole number").arg(name, text);
        if (v < 0 || v >= p.enumNames.size())
            return tr("%1: %2 is not one of the %3 choices (0 to %4)")
                .arg(name, text)
                .arg(p.enumNames.size())
                .arg(p.enumNames.size() - 1);
        return QString();
    }
    case PT::Bool: {
        const int v = text.toInt(&ok);
        if (!ok || (v != 0 && v != 1))
            return tr("%1: '%2' is not 0 or 1").arg(name, text);
        return QString();
    }
    case PT::QString:
        if (p.maxLen > 0 && text.toUtf8().size() > p.maxLen)
            return tr("%1: the text is longer than %2 bytes").arg(name).arg(p.maxLen);
        return QString();
    default:
        return tr("%1: is not a parameter with a value").arg(name);
    }
}

} // namespace

bool CliValueFile::read(const QString &path, const QString &rootName, QString *error)
{
    m_root = rootName;
    m_entries.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = tr("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > kMaxValueFileBytes) {
        *error = tr("%1 is too large for a value file").arg(path);
        return false;
    }
    m_bytes = f.readAll();

    QXmlStreamReader xml(m_bytes);
    if (!xml.readNextStartElement()) {
        *error = xml.hasError() ? tr("%1: not an XML document: %2").arg(path, xml.errorString())
                                : tr("%1: empty document").arg(path);
        return false;
    }
    if (xml.name() != rootName) {
        *error = tr("%1 is not a value file of this configuration: its root element is <%2>, expected <%3>")
                     .arg(path, xml.name().toString(), rootName);
        return false;
    }
    QSet<QString> seen;
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        const QString text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml.hasError())
            break;
        if (seen.contains(name)) {
            *error = tr("%1: %2 appears more than once").arg(path, name);
            return false;
        }
        seen.insert(name);
        m_entries.append(qMakePair(name, text));
    }
    // Anything after the root element must still be well-formed.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        *error = tr("%1: XML error at line %2, column %3: %4")
                     .arg(path)
                     .arg(xml.lineNumber())
                     .arg(xml.columnNumber())
                     .arg(xml.errorString());
        return false;
    }
    return true;
}

bool CliValueFile::check(const ConfigParams &set, QStringList *problems) const
{
    problems->clear();
    for (const auto &entry : m_entries) {
        const QString &name = entry.first;
        if (name == QLatin1String(kConfigVersionTag)) {
            bool ok = false;
            entry.second.toInt(&ok);
            if (!ok)
                problems->append(tr("%1: '%2' is not a whole number").arg(name, entry.second));
            continue;
        }
        if (!set.hasParam(name)) {
            problems->append(tr("%1: no such parameter in the definitions of the connected firmware").arg(name));
            continue;
        }
        const QString problem = checkEntry(set.getParamCopy(name), name, entry.second);
        if (!problem.isEmpty())
            problems->append(problem);
    }
    return problems->isEmpty();
}
