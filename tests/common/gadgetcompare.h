/*
 * Compares Qt gadget records field by field for tests. gadgetsEqual walks the record's own
 * properties. variantsEqual compares each pair by its type, allowing a tolerance for doubles, and
 * writes both values as text. COMPARE_GADGET turns the first difference into a failure message
 * that names the property.
 */
#pragma once

#include <QMetaProperty>
#include <QVariant>
#include <QVector>
#include <QtTest>
#include <cmath>

#include "wire/datatypes.h"

namespace gadgettest {

inline bool nearlyEqual(double a, double b)
{
    // Relative tolerance of 1e-6 of the larger magnitude, never below 1e-6 absolute: 1000 and
    // 1000.0005 differ by 5e-4, which is within 1e-3, so they count as equal. The a == b test
    // catches equal infinities, and NaN never compares equal.
    return a == b || std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
}

// QVariant has no comparators for the custom property types of the records; compare them here.
inline bool variantsEqual(const QVariant &a, const QVariant &b, QString &shown)
{
    // The type is taken from a alone; b is read as that same type.
    const int type = a.userType();
    if (type == QMetaType::Double) {
        shown = QString::number(a.toDouble(), 'g', 12) + " vs " + QString::number(b.toDouble(), 'g', 12);
        return nearlyEqual(a.toDouble(), b.toDouble());
    }
    if (type == qMetaTypeId<QVector<double>>()) {
        const auto x = a.value<QVector<double>>();
        const auto y = b.value<QVector<double>>();
        shown = QString("list of %1 vs %2").arg(x.size()).arg(y.size());
        if (x.size() != y.size()) {
            return false;
        }
        for (int i = 0; i < x.size(); ++i) {
            if (!nearlyEqual(x[i], y[i])) {
                shown += QString(", [%1] %2 vs %3").arg(i).arg(x[i]).arg(y[i]);
                return false;
            }
        }
        return true;
    }
    if (type == qMetaTypeId<QVector<bool>>()) {
        shown = "bool list";
        return a.value<QVector<bool>>() == b.value<QVector<bool>>();
    }
    if (type == qMetaTypeId<QVector<int>>()) {
        shown = "int list";
        return a.value<QVector<int>>() == b.value<QVector<int>>();
    }
    if (type == qMetaTypeId<mc_fault_code>()) {
        shown = QString("%1 vs %2").arg(int(a.value<mc_fault_code>())).arg(int(b.value<mc_fault_code>()));
        return a.value<mc_fault_code>() == b.value<mc_fault_code>();
    }
    if (type == qMetaTypeId<HW_TYPE>()) {
        shown = QString("%1 vs %2").arg(int(a.value<HW_TYPE>())).arg(int(b.value<HW_TYPE>()));
        return a.value<HW_TYPE>() == b.value<HW_TYPE>();
    }
    shown = a.toString() + " vs " + b.toString();
    return a == b;
}

// Compares two records property by property and names the first field that differs.
template <typename T>
bool gadgetsEqual(const T &actual, const T &expected, QString &why)
{
    const QMetaObject &mo = T::staticMetaObject;
    // Starting at propertyOffset skips properties declared in base meta-objects, and the loop
    // returns at the first mismatch, so why names only that one.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        const QMetaProperty p = mo.property(i);
        QString shown;
        if (!variantsEqual(p.readOnGadget(&actual), p.readOnGadget(&expected), shown)) {
            why = QString("%1: %2").arg(p.name(), shown);
            return false;
        }
    }
    return true;
}

template <typename T>
QStringList propertyNames()
{
    QStringList names;
    const QMetaObject &mo = T::staticMetaObject;
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i) {
        names << QString::fromLatin1(mo.property(i).name());
    }
    return names;
}

}

// The do/while(false) makes the macro a single statement; on failure QVERIFY2 returns from the
// calling test function.
#define COMPARE_GADGET(actual, expected)                                              \
    do {                                                                              \
        QString why_;                                                                 \
        QVERIFY2(gadgettest::gadgetsEqual(actual, expected, why_), qPrintable(why_)); \
    } while (false)
