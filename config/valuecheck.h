#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ConfigParams;

// The checks a value document passes before its values go to a device, shared by the command-line
// tool's "set" and the restore of a backup: every entry must hold a value of its parameter's type that
// fits the parameter's encoding and lies within its limits (or its choices). NaN and infinity are no
// numbers. A value the device already holds is accepted whatever the limits say, so that what was read
// from a device always goes back unchanged.
class ValueCheck
{
    Q_DECLARE_TR_FUNCTIONS(ValueCheck)

public:
    // Value documents are small; a larger one is not one.
    static constexpr qint64 kMaxDocumentBytes = 16 * 1024 * 1024;

    using Entries = QList<QPair<QString, QString>>; // element name, text

    // A number outside its parameter's limits, and the nearest allowed value written instead.
    struct Clamp
    {
        QString name;
        QString given; // the document's text
        double value = 0.0; // what is written instead
        QString range; // "min to max", for the message
    };

    // What becomes of a name the definitions do not know: a problem (a value file the user wrote for
    // this firmware) or skipped (a backup from another firmware version, whose other values still apply).
    enum class UnknownNames { Problem, Skip };

    // Reads the entries of a value document: the root element must be `rootName`, every child a leaf
    // element, no name twice, and the XML well-formed. False with a reason in *error, which starts with
    // `label` (the file name, or what the document is).
    static bool parse(const QByteArray &xml, const QString &rootName, const QString &label, Entries *entries,
                      QString *error);

    // Checks every entry against `set`, which holds the device's current values. Values outside the
    // limits go to *clamps with the nearest allowed value; without `clamp` they are problems as well.
    // The problems, one line each, go to *problems. True when there is none.
    static bool check(const ConfigParams &set, const Entries &entries, bool clamp, UnknownNames unknown,
                      QStringList *problems, QList<Clamp> *clamps);

    // Puts the clamped values into `set` (after the document's values were read into it).
    static void applyClamps(ConfigParams *set, const QList<Clamp> &clamps);

    // The integer range a transmit type carries (for integers, and for scaled reals before the scale);
    // false for a type without one.
    static bool encodingRange(int vTx, double *lo, double *hi);

    // The shortest text that reads back as the same double.
    static QString number(double v);
};
