/*
 * Turns gadget value records into JSON and into plain-text words. cliGadgetToJson reads each of
 * the record's own properties and converts it with cliJsonValue, which maps scalars directly,
 * reads int-sized enumerations as int and recurses into sequences. cliGadgetKeys walks the same
 * property range in the same order, so text columns line up with the JSON keys. cliValueText
 * renders one converted value as a single word.
 */
#include "tools/cli/clijson.h"

#include <QJsonArray>
#include <QMetaProperty>
#include <QSequentialIterable>

QJsonValue cliJsonValue(const QVariant &value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // Every integer type becomes a JSON number, which is a double.
        return value.toDouble();
    case QMetaType::Float:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        // Bytes 0x0a and 0xff give the text "0AFF".
        return QString::fromLatin1(value.toByteArray().toHex().toUpper());
    default:
        break;
    }
    // The records' enumerations are plain enums with an int underlying type, registered as meta
    // types but not as Qt enumerations, so they do not convert on their own.
    if ((QMetaType::typeFlags(type) & QMetaType::IsEnumeration) && QMetaType::sizeOf(type) == int(sizeof(int)))
        return *static_cast<const int *>(value.constData());
    // Any value that converts to a list becomes a JSON array, with each item converted by the same
    // rules.
    if (value.canConvert<QVariantList>()) {
        QJsonArray array;
        const QSequentialIterable items = value.value<QSequentialIterable>();
        for (const QVariant &item : items)
            array.append(cliJsonValue(item));
        return array;
    }
    return QJsonValue::fromVariant(value);
}

QJsonObject cliGadgetToJson(const QMetaObject &meta, const void *gadget)
{
    QJsonObject obj;
    // Starting at propertyOffset keeps only the properties declared by the record itself, not
    // inherited ones.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        obj.insert(QString::fromLatin1(prop.name()), cliJsonValue(prop.readOnGadget(gadget)));
    }
    return obj;
}

QStringList cliGadgetKeys(const QMetaObject &meta)
{
    QStringList keys;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        keys << QString::fromLatin1(meta.property(i).name());
    return keys;
}

QString cliValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Up to 10 significant digits: 3.14159265358979 prints as 3.141592654, and 42.0 prints as
        // 42.
        return QString::number(value.toDouble(), 'g', 10);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        const QJsonArray array = value.toArray();
        for (const QJsonValue &v : array)
            parts << cliValueText(v);
        return parts.join(QLatin1Char(' '));
    }
    // Null, object and undefined values give empty text.
    default:
        return QString();
    }
}
