/*
 * Reads a value file under a size limit, parses its entries with ValueCheck, checks them against a
 * parameter set, and writes a set back out as XML. read must come first: check works on the
 * entries from the last read, and the raw bytes are kept so they can be applied later.
 */
#include "tools/cli/clivaluefile.h"
#include "wire/boundedfile.h"

#include "config/configparams.h"

#include <QCoreApplication>
#include <QXmlStreamWriter>

namespace {

constexpr const char *kConfigVersionTag = "ConfigVersion";

using PT = ConfigParam::ParamType;

} // namespace

bool CliValueFile::read(const QString &path, const QString &rootName, QString *error)
{
    // Entries are cleared before reading, so a failed read leaves none from an earlier file.
    m_root = rootName;
    m_entries.clear();
    if (!BoundedFile::read(path, ValueCheck::kMaxDocumentBytes, &m_bytes, error))
        return false;
    return ValueCheck::parse(m_bytes, rootName, path, &m_entries, error);
}

bool CliValueFile::check(const ConfigParams &set, bool clamp, QStringList *problems, QList<Clamp> *clamps) const
{
    return ValueCheck::check(set, m_entries, clamp, ValueCheck::UnknownNames::Problem, problems, clamps);
}

bool CliValueFile::write(const ConfigParams &set, const QString &rootName, QIODevice *out)
{
    QXmlStreamWriter xml(out);
    xml.setCodec("UTF-8");
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(rootName);
    // The version element comes first, followed by the parameters in the set's own order.
    xml.writeTextElement(QLatin1String(kConfigVersionTag), QString::number(ConfigParams::kConfigVersion));
    const QStringList order = set.getParamOrder();
    for (const QString &name : order) {
        const ConfigParam p = set.getParamCopy(name);
        switch (PT(p.type)) {
        case PT::Double:
            // Reals are written through ValueCheck::number. Integer-like types are written as
            // their integer and strings as text. Any other type is left out of the file.
            xml.writeTextElement(name, ValueCheck::number(p.valDouble));
            break;
        case PT::Int:
        case PT::Enum:
        case PT::Bool:
        case PT::Bitfield:
            xml.writeTextElement(name, QString::number(p.valInt));
            break;
        case PT::QString:
            xml.writeTextElement(name, p.valString);
            break;
        default:
            break;
        }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // True when the writer reported no error.
    return !xml.hasError();
}
