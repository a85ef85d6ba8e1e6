#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QStringList>
#include <QVariant>

// JSON and text forms of the value records. Keys are the records' property names, so that scripts use
// the same names as the app's QML pages.

// One property value as JSON: numbers, booleans and texts as they are, enumerations as their number,
// byte arrays as upper-case hexadecimal text, lists as arrays.
QJsonValue cliJsonValue(const QVariant &value);

// Every property of the gadget at `gadget` (described by `meta`) in declaration order.
QJsonObject cliGadgetToJson(const QMetaObject &meta, const void *gadget);
QStringList cliGadgetKeys(const QMetaObject &meta);

template <typename T>
QJsonObject cliRecordToJson(const T &record)
{
    return cliGadgetToJson(T::staticMetaObject, &record);
}

// A JSON value as one word of text output (numbers in their shortest exact form).
QString cliValueText(const QJsonValue &value);
