/*
 * Loads parameter definitions (types, limits, editor hints, defaults, serialization order and
 * group layout) from an XML document rooted at ConfigParams, read from a bounded file or from
 * compressed device bytes. loadParamDefinitions hands each top-level section to readParams,
 * readSerOrder or readGrouping. readParams builds each ConfigParam tag by tag through applyField
 * while noting which limit and suffix tags appeared, and noteDefinition then stores the default
 * value and records absent limits in m_missingTags. A scope guard keeps m_readingDefinitions set
 * during the read; on every exit after the root is found it clears the flag, syncs the
 * per-parameter objects and emits definitionsChanged. A failing section marks the result without
 * stopping the read.
 */
#include "config/configparams.h"
#include "wire/boundedfile.h"

#include <QFile>
#include <QXmlStreamReader>

#include "config/configlogging.h"
#include "config/configparamobject.h"

namespace {
// Tags of a numeric parameter whose absence its editor has to make up for.
constexpr int kSeenMinDouble = 1;
// Each tag has its own bit, so the tags seen for one parameter combine with | into one int: minInt
// and suffix give 4 | 16 = 20.
constexpr int kSeenMaxDouble = 2;
constexpr int kSeenMinInt = 4;
constexpr int kSeenMaxInt = 8;
constexpr int kSeenSuffix = 16;

// Returns 0 for any other tag, so or-ing its result leaves the set of seen tags unchanged.
int limitTagBit(const QStringRef &tag)
{
    if (tag == QLatin1String("minDouble"))
        return kSeenMinDouble;
    if (tag == QLatin1String("maxDouble"))
        return kSeenMaxDouble;
    if (tag == QLatin1String("minInt"))
        return kSeenMinInt;
    if (tag == QLatin1String("maxInt"))
        return kSeenMaxInt;
    if (tag == QLatin1String("suffix"))
        return kSeenSuffix;
    return 0;
}

// Text that does not parse gives 0; toFlag is true for any nonzero integer and false for
// non-numeric text.
int toInt(const QString &text) { return text.toInt(); }
double toReal(const QString &text) { return text.toDouble(); }
bool toFlag(const QString &text) { return text.toInt() != 0; }

// Applies one field tag of a parameter element. Returns false for a tag that is not a field; the
// reader is then still positioned on that tag's start element.
bool applyField(ConfigParam &p, const QStringRef &tag, QXmlStreamReader &stream)
{
    // Dispatch on the first letter first: this is on the start-up path and runs for every tag.
    if (tag.isEmpty()) {
        // Guards tag.at(0) below against an empty name.
        return false;
    }
    switch (tag.at(0).unicode()) {
    case 'c':
        if (tag == QLatin1String("cDefine")) {
            p.cDefine = stream.readElementText();
            return true;
        }
        break;
    case 'd':
        if (tag == QLatin1String("description")) {
            p.description = stream.readElementText();
            return true;
        }
        break;
    case 'e':
        if (tag == QLatin1String("enumNames")) {
            // Each occurrence appends, so the order in the document gives the enum indices; any
            // other repeated tag overwrites, and the last one wins.
            p.enumNames.append(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("editorScale")) {
            p.editorScale = toReal(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("editorDecimalsDouble")) {
            p.editorDecimalsDouble = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("editAsPercentage")) {
            p.editAsPercentage = toFlag(stream.readElementText());
            return true;
        }
        break;
    case 'l':
        if (tag == QLatin1String("longName")) {
            p.longName = stream.readElementText();
            return true;
        }
        break;
    case 'm':
        if (tag == QLatin1String("maxDouble")) {
            p.maxDouble = toReal(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("minDouble")) {
            p.minDouble = toReal(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("maxInt")) {
            p.maxInt = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("minInt")) {
            p.minInt = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("maxLen")) {
            p.maxLen = toInt(stream.readElementText());
            return true;
        }
        break;
    case 's':
        if (tag == QLatin1String("stepDouble")) {
            p.stepDouble = toReal(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("stepInt")) {
            p.stepInt = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("suffix")) {
            p.suffix = stream.readElementText();
            return true;
        }
        if (tag == QLatin1String("showDisplay")) {
            p.showDisplay = toFlag(stream.readElementText());
            return true;
        }
        break;
    case 't':
        if (tag == QLatin1String("type")) {
            // Kept as the raw integer; other code compares it against the ParamType values.
            p.type = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("transmittable")) {
            p.transmittable = toFlag(stream.readElementText());
            return true;
        }
        break;
    case 'v':
        if (tag == QLatin1String("valDouble")) {
            p.valDouble = toReal(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("valInt")) {
            p.valInt = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("valString")) {
            p.valString = stream.readElementText();
            return true;
        }
        if (tag == QLatin1String("vTx")) {
            p.vTx = toInt(stream.readElementText());
            return true;
        }
        if (tag == QLatin1String("vTxDoubleScale")) {
            p.vTxDoubleScale = toReal(stream.readElementText());
            return true;
        }
        break;
    default:
        break;
    }
    // The caller must skip the element, since this function consumed nothing for it.
    return false;
}

// Skipping the whole subtree lets the caller's readNextStartElement loop resume at the next
// sibling.
void warnUnexpected(QXmlStreamReader &stream)
{
    qCWarning(lcConfig) << "Parameter not found: " << stream.name();
    stream.skipCurrentElement();
}

void warnXmlError(const QXmlStreamReader &stream)
{
    qCWarning(lcConfig) << "XML ERROR :" << stream.errorString();
    qCWarning(lcConfig) << "Line" << stream.lineNumber() << ", column" << stream.columnNumber();
}
}

bool ConfigParams::loadParamDefinitions(QXmlStreamReader &stream)
{
    // The per-parameter objects follow once, at the end, whatever the outcome.
    struct Reading
    {
        // Guard object: the constructor raises m_readingDefinitions and the destructor runs the
        // end-of-read work on every return path.
        ConfigParams *set;
        explicit Reading(ConfigParams *s) : set(s) { set->m_readingDefinitions = true; }
        ~Reading()
        {
            set->m_readingDefinitions = false;
            set->syncParamObjects();
            emit set->definitionsChanged();
        }
    };
    bool rootFound = false;
    while (!stream.atEnd()) {
        if (stream.readNext() == QXmlStreamReader::StartElement && stream.name() == QLatin1String("ConfigParams")) {
            rootFound = true;
            break;
        }
    }
    if (!rootFound) {
        m_xmlStatus = tr("tag <b>%1</b> not found").arg(QStringLiteral("ConfigParams"));
        qCWarning(lcConfig).noquote() << m_xmlStatus;
        return false;
    }

    // Created only after the root is found, so a missing root returns without syncing objects or
    // emitting definitionsChanged.
    const Reading reading(this);
    bool ok = true;
    while (stream.readNextStartElement()) {
        const QStringRef name = stream.name();
        if (name == QLatin1String("Params")) {
            // The section is read before ok is tested; with ok first, the && would short-circuit
            // and skip every section after the first failure.
            ok = readParams(stream) && ok;
        } else if (name == QLatin1String("SerOrder")) {
            ok = readSerOrder(stream) && ok;
        } else if (name == QLatin1String("Grouping")) {
            ok = readGrouping(stream) && ok;
        } else {
            warnUnexpected(stream);
            ok = false;
        }
    }

    // Success needs both clean sections and no reader error; a stream error alone also gives
    // "Error".
    if (ok && !stream.hasError()) {
        m_xmlStatus = tr("OK");
        return true;
    }
    if (stream.hasError()) {
        warnXmlError(stream);
    }
    m_xmlStatus = tr("Error");
    return false;
}

// clearParams runs first, so a Params section replaces all earlier definitions. The name of each
// child element is the parameter's name, and its children are that parameter's fields.
bool ConfigParams::readParams(QXmlStreamReader &stream)
{
    bool ok = true;
    clearParams();
    while (stream.readNextStartElement()) {
        const QString paramName = stream.name().toString();
        ConfigParam p;
        int seen = 0;
        while (stream.readNextStartElement()) {
            // Noted before applyField, which consumes the element text.
            seen |= limitTagBit(stream.name());
            if (!applyField(p, stream.name(), stream)) {
                warnUnexpected(stream);
                ok = false;
            }
        }
        if (stream.hasError()) {
            warnXmlError(stream);
            ok = false;
        }
        // Tested before addParam; a name repeated within the section is passed to noteDefinition
        // only at its first occurrence.
        const bool isNew = !m_params.contains(paramName);
        addParam(paramName, p);
        if (isNew)
            noteDefinition(paramName, p, seen);
    }
    return ok;
}

// Stores the default for any type whose value valueOf reports as valid; the missing-tag check
// covers only Double and Int. Example: a Double with minDouble and maxDouble but no suffix has
// seen = 1 | 2 = 3, and ~3 & (1 | 2 | 16) = 16, so only MissingSuffix is set. An Int with none of
// the tags gets MissingMin, MissingMax and MissingSuffix.
void ConfigParams::noteDefinition(const QString &name, const ConfigParam &p, int seenTags)
{
    const QVariant value = ConfigParamObject::valueOf(p);
    if (value.isValid())
        m_defaults.insert(name, value);
    const bool isDouble = p.type == int(ConfigParam::ParamType::Double);
    if (!isDouble && p.type != int(ConfigParam::ParamType::Int))
        return;
    // The mask takes the tag family that matches the type, so a Double that gives only minInt
    // still counts as missing its minimum.
    const int missing = ~seenTags
                        & (isDouble ? (kSeenMinDouble | kSeenMaxDouble | kSeenSuffix)
                                    : (kSeenMinInt | kSeenMaxInt | kSeenSuffix));
    if (!missing)
        return;
    int flags = 0;
    QStringList absent;
    QStringList consequences;
    if (missing & (kSeenMinDouble | kSeenMinInt)) {
        flags |= MissingMin;
        absent << (isDouble ? QStringLiteral("minDouble") : QStringLiteral("minInt"));
    }
    if (missing & (kSeenMaxDouble | kSeenMaxInt)) {
        flags |= MissingMax;
        absent << (isDouble ? QStringLiteral("maxDouble") : QStringLiteral("maxInt"));
    }
    if (flags) {
        consequences << QStringLiteral("its editor offers what the device's encoding carries");
        if (p.editAsPercentage)
            consequences << QStringLiteral("not as a percentage");
    }
    if (missing & kSeenSuffix) {
        flags |= MissingSuffix;
        absent << QStringLiteral("suffix");
        consequences << QStringLiteral("its value is shown without a unit");
    }
    // An entry is stored only when something is missing; complete parameters have none.
    m_missingTags.insert(name, flags);
    qCWarning(lcConfig).noquote() << QStringLiteral("Parameter %1: the definitions give no %2; %3")
                                         .arg(name, absent.join(QStringLiteral(", ")),
                                              consequences.join(QStringLiteral(", ")));
}

// Replaces the earlier order with the text of each ser element, in document order; the names are
// not checked against the parameters.
bool ConfigParams::readSerOrder(QXmlStreamReader &stream)
{
    bool ok = true;
    m_serializeOrder.clear();
    while (stream.readNextStartElement()) {
        if (stream.name() == QLatin1String("ser")) {
            m_serializeOrder.append(stream.readElementText());
        } else {
            warnUnexpected(stream);
            ok = false;
        }
    }
    return ok;
}

// Layout: group holds groupName and subgroups; subgroup holds subgroupName and subgroupParams,
// which holds param elements. Names apply from the point they are read, so a groupName after its
// subgroups, or a subgroupName after its params, leaves those items under the placeholder names.
// m_groups is cleared first, so the section replaces the earlier grouping.
bool ConfigParams::readGrouping(QXmlStreamReader &stream)
{
    bool ok = true;
    m_groups.clear();
    while (stream.readNextStartElement()) {
        if (stream.name() != QLatin1String("group")) {
            warnUnexpected(stream);
            ok = false;
            // warnUnexpected has already skipped the element, so the loop goes on with its next
            // sibling.
            continue;
        }
        QString groupName = QStringLiteral("unknownGroup");
        while (stream.readNextStartElement()) {
            if (stream.name() == QLatin1String("groupName")) {
                groupName = stream.readElementText();
                addGroup(groupName);
                continue;
            }
            if (stream.name() != QLatin1String("subgroup")) {
                warnUnexpected(stream);
                ok = false;
                continue;
            }
            QString subgroupName = QStringLiteral("unknownSubgroup");
            while (stream.readNextStartElement()) {
                if (stream.name() == QLatin1String("subgroupName")) {
                    subgroupName = stream.readElementText();
                    addSubgroup(groupName, subgroupName);
                } else if (stream.name() == QLatin1String("subgroupParams")) {
                    while (stream.readNextStartElement()) {
                        if (stream.name() == QLatin1String("param")) {
                            // Dropped silently when the names it refers to were never added.
                            addParamToSubgroup(groupName, subgroupName, stream.readElementText());
                        } else {
                            warnUnexpected(stream);
                            ok = false;
                        }
                    }
                } else {
                    warnUnexpected(stream);
                    ok = false;
                }
            }
        }
    }
    return ok;
}

// Only regular files are accepted. A CannotOpen failure gets this class's translated message; any
// other failure keeps BoundedFile's own error text.
bool ConfigParams::readFile(const QString &fileName, qint64 maxBytes, QByteArray *bytes)
{
    QString error;
    BoundedFile::Failure failure = BoundedFile::Failure::None;
    if (BoundedFile::read(fileName, maxBytes, bytes, &error, BoundedFile::Accept::RegularFile, &failure)) {
        return true;
    }
    m_xmlStatus = failure == BoundedFile::Failure::CannotOpen ? tr("Could not open %1 for reading").arg(fileName)
                                                              : error;
    qCWarning(lcConfig).noquote() << m_xmlStatus;
    return false;
}

bool ConfigParams::loadParamDefinitionsFile(const QString &fileName)
{
    QByteArray bytes;
    // A definitions file has the same size bound as the inflated compressed definitions.
    if (!readFile(fileName, kMaxDecompressedDefinitions, &bytes)) {
        return false;
    }
    QXmlStreamReader stream(bytes);
    return loadParamDefinitions(stream);
}

bool ConfigParams::loadParamDefinitionsCompressed(const QByteArray &data)
{
    // The bytes come from a device: inflated with a bound, whatever their length field claims.
    QByteArray xml;
    bool tooLarge = false;
    if (!CompressedData::uncompress(data, &xml, kMaxDecompressedDefinitions, &tooLarge) && tooLarge) {
        m_xmlStatus = tr("Compressed definitions too large");
        qCWarning(lcConfig).noquote() << m_xmlStatus << "(more than" << kMaxDecompressedDefinitions << "bytes)";
        return false;
    }
    // A damaged stream leaves nothing to read; the reader then says what is missing.
    QXmlStreamReader stream(xml);
    return loadParamDefinitions(stream);
}
