/*
 * Saves the current values of a parameter set as XML and loads them back, either as a file or as
 * Base64 text of LZO-compressed XML. writeValues and readValues do the work for both forms: the
 * writer puts one text element per parameter, in m_paramOrder, inside a root element named by
 * configName, and the reader finds that root and applies each child to the parameter of the same
 * name. Loading reads the whole input first, with a byte bound, and the compressed path
 * decompresses it with kMaxDecompressedValues before parsing. Status text goes to m_xmlStatus, and
 * a read that finds its root ends with updated().
 */
#include "config/configparams.h"
#include "config/valuecheck.h"

#include <QBuffer>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "config/configlogging.h"
#include "wire/lzo.h"

using PT = ConfigParam::ParamType;

namespace {
const QString kFilePrefix = QStringLiteral("file:/");
// Element written ahead of the parameters; on read it is taken as the stored version and never
// looked up as a parameter.
const QString kConfigVersionTag = QStringLiteral("ConfigVersion");
// Significant digits of doubles in value files (the %g conversion).
constexpr int kDoubleDigits = 6;

// Removes only a leading occurrence; a name without the prefix passes unchanged.
void stripFilePrefix(QString &fileName)
{
    if (fileName.startsWith(kFilePrefix)) {
        fileName.remove(0, kFilePrefix.size());
    }
}
}

// Types other than the five handled get no element, so a reader finds them absent and leaves them
// as they are. The result is false only when the writer reports an error, for example a failed
// device write.
bool ConfigParams::writeValues(QXmlStreamWriter &stream, const QString &configName) const
{
    stream.writeStartElement(configName);
    if (m_storeConfigVersion) {
        stream.writeTextElement(kConfigVersionTag, QString::number(kConfigVersion));
    }
    for (const QString &name : m_paramOrder) {
        const ConfigParam &p = m_params[name];
        switch (PT(p.type)) {
        case PT::Double:
            // With six significant digits, 3.14159265 is written as 3.14159, and that shorter
            // value is what readValues later restores.
            stream.writeTextElement(name, QString::number(p.valDouble, 'g', kDoubleDigits));
            break;
        // Enum, Bool and Bitfield keep their value in valInt, like Int, so all four are written as
        // a plain integer.
        case PT::Int:
        case PT::Enum:
        case PT::Bool:
        case PT::Bitfield:
            stream.writeTextElement(name, QString::number(p.valInt));
            break;
        case PT::QString:
            stream.writeTextElement(name, p.valString);
            break;
        default:
            break;
        }
    }
    stream.writeEndElement();
    return !stream.hasError();
}

// Skips any content before the first start element named configName. A name that is not a
// parameter is logged and its subtree skipped. Text that does not parse becomes 0, so "abc" sets a
// numeric parameter to 0. A change signal and notifyValue fire only when the parsed value differs
// from the held one, so reading the same values twice emits only updated() the second time.
bool ConfigParams::readValues(QXmlStreamReader &stream, const QString &configName)
{
    bool rootFound = false;
    while (!stream.atEnd()) {
        if (stream.readNext() == QXmlStreamReader::StartElement && stream.name() == configName) {
            rootFound = true;
            break;
        }
    }
    if (!rootFound) {
        m_xmlStatus = tr("tag <b>%1</b> not found").arg(configName);
        qCWarning(lcConfig).noquote() << m_xmlStatus;
        return false;
    }

    // Reset first, so a document without the version element leaves -1 here.
    m_storedConfigVersion = -1;
    while (stream.readNextStartElement()) {
        const QString name = stream.name().toString();
        if (name == kConfigVersionTag) {
            m_storedConfigVersion = stream.readElementText().toInt();
        } else {
            if (!m_params.contains(name)) {
                qCWarning(lcConfig) << "Parameter not found: " << name;
                stream.skipCurrentElement();
            } else {
                // Reading the text consumes up to the end element, so the next
                // readNextStartElement lands on the following sibling.
                const QString text = stream.readElementText();
                ConfigParam &p = m_params[name];
                switch (PT(p.type)) {
                case PT::Double: {
                    const double v = text.toDouble();
                    if (p.valDouble != v) {
                        p.valDouble = v;
                        emit paramChangedDouble(nullptr, name, v);
                        notifyValue(name, nullptr);
                    }
                    break;
                }
                case PT::Int:
                case PT::Bitfield: {
                    const int v = text.toInt();
                    if (p.valInt != v) {
                        p.valInt = v;
                        emit paramChangedInt(nullptr, name, v);
                        notifyValue(name, nullptr);
                    }
                    break;
                }
                case PT::Enum: {
                    const int v = text.toInt();
                    if (p.valInt != v) {
                        p.valInt = v;
                        emit paramChangedEnum(nullptr, name, v);
                        notifyValue(name, nullptr);
                    }
                    break;
                }
                case PT::Bool: {
                    const int v = text.toInt();
                    if (p.valInt != v) {
                        p.valInt = v;
                        // The stored value is the raw integer, while the signal gets v != 0, so
                        // "2" is stored as 2 and reported as true.
                        emit paramChangedBool(nullptr, name, v != 0);
                        notifyValue(name, nullptr);
                    }
                    break;
                }
                case PT::QString:
                    if (p.valString != text) {
                        p.valString = text;
                        emit paramChangedQString(nullptr, name, text);
                        notifyValue(name, nullptr);
                    }
                    break;
                default:
                    // The element text has already been consumed, so reading goes on with the next
                    // sibling.
                    qCWarning(lcConfig).noquote().nospace() << name << ": type not supported.";
                    break;
                }
            }
        }
        // Once the reader has an error, readNextStartElement returns false and the loop ends here.
        if (stream.hasError()) {
            qCWarning(lcConfig) << "XML ERROR :" << stream.errorString();
            qCWarning(lcConfig) << "Line" << stream.lineNumber() << ", column" << stream.columnNumber();
        }
    }

    m_xmlStatus = tr("OK");
    emit updated();
    return true;
}

// fileName is taken by value, so stripping the prefix changes only the local copy. Truncate
// replaces any earlier contents of the file, and savingXml is emitted only after the open
// succeeds.
bool ConfigParams::saveXml(QString fileName, const QString &configName)
{
    stripFilePrefix(fileName);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_xmlStatus = tr("Could not open %1 for writing").arg(fileName);
        qCWarning(lcConfig).noquote() << m_xmlStatus;
        return false;
    }
    emit savingXml();
    QXmlStreamWriter stream(&file);
    stream.setCodec("UTF-8");
    stream.setAutoFormatting(true);
    stream.writeStartDocument();
    writeValues(stream, configName);
    stream.writeEndDocument();
    file.close();
    m_xmlStatus = tr("OK");
    return true;
}

// The whole file is read into memory, at most ValueCheck::kMaxDocumentBytes, before parsing;
// readFile sets the status when that fails.
bool ConfigParams::loadXml(QString fileName, const QString &configName)
{
    stripFilePrefix(fileName);
    QByteArray bytes;
    if (!readFile(fileName, ValueCheck::kMaxDocumentBytes, &bytes)) {
        return false;
    }
    QXmlStreamReader stream(bytes);
    return readValues(stream, configName);
}

// Builds the same XML document as saveXml, in memory. The inner scope ends the writer and the
// buffer before xml is compressed. A nonzero result from the compressor gives an empty string.
QString ConfigParams::getCompressedValues(const QString &configName) const
{
    QByteArray xml;
    {
        QBuffer buffer(&xml);
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter stream(&buffer);
        stream.setCodec("UTF-8");
        stream.setAutoFormatting(true);
        stream.writeStartDocument();
        writeValues(stream, configName);
        stream.writeEndDocument();
    }

    QByteArray out;
    if (Lzo::compress(xml, &out) != 0) {
        qCWarning(lcConfig) << "Could not compress data.";
        return QString();
    }
    return QString::fromLatin1(out.toBase64());
}

// Input that decodes to no bytes fails without calling the decompressor.
bool ConfigParams::decompressValues(const QString &data, QByteArray *xml)
{
    const QByteArray compressed = QByteArray::fromBase64(data.toLatin1());
    // A value file larger than the bound fails.
    return !compressed.isEmpty() && Lzo::decompressUpTo(compressed, kMaxDecompressedValues, xml);
}

// The inverse of getCompressedValues; configName must be the one used when the text was made, or
// readValues fails for lack of the root.
bool ConfigParams::setCompressedValues(const QString &data, const QString &configName)
{
    QByteArray xml;
    if (!decompressValues(data, &xml)) {
        return false;
    }
    QXmlStreamReader stream(xml);
    return readValues(stream, configName);
}
