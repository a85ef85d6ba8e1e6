#pragma once

#include <QMetaType>
#include <QVector>
#include <QtQml/qqml.h>

// The QML types and value types every QML document (including device-supplied QML) can rely on.
// Each table keeps its fixed order; a row whose class is not part of the build yet has no
// registration function and is skipped.

struct QmlTypeEntry
{
    const char *uri;
    const char *name;
    void (*registerType)(const char *uri, const char *name);
};

struct MetaTypeEntry
{
    const char *name;
    int (*registerType)(const char *name);
};

template <typename T>
void registerCreatableQmlType(const char *uri, const char *name)
{
    qmlRegisterType<T>(uri, 1, 0, name);
}

template <typename T>
int registerValueMetaType(const char *name)
{
    return qRegisterMetaType<T>(name);
}

// Creatable types, each in its own module "Drommel.zelk.<lower-case name>" at version 1.0.
const QVector<QmlTypeEntry> &creatableQmlTypes();
// Value types registered by name so they travel in queued signals and QML.
const QVector<MetaTypeEntry> &valueMetaTypes();

// Register what exists, in table order. Return the number of types registered.
int registerQmlTypes();
int registerMetaTypes();
