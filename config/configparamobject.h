#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class ConfigParams;
class ConfigParam;

// One parameter of a set as an object for the interface: its value, limits, unit and editor hints as
// properties, so that an editor binds to them instead of asking the set's getters by name. Made on demand
// by ConfigParams::paramObject() and owned by the set, one per name.
//
// It follows the set: value changes from anywhere (`source` says who made the last one), and new
// definitions. When new definitions no longer have the parameter, `exists` turns false, the limits and
// value fall back to neutral values and write() refuses; the object lives on until the set goes, so
// that an editor still holding it stays safe.
class ConfigParamObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(bool exists READ exists NOTIFY definitionChanged)
    Q_PROPERTY(int type READ type NOTIFY definitionChanged)
    Q_PROPERTY(QString longName READ longName NOTIFY definitionChanged)
    Q_PROPERTY(QString description READ description NOTIFY definitionChanged)
    Q_PROPERTY(bool transmittable READ transmittable NOTIFY definitionChanged)
    // Numeric parameters (real and integer): limits as the editor offers them (see min()), step, decimals
    // of a real, unit text, display factor and percentage editing.
    Q_PROPERTY(double min READ min NOTIFY definitionChanged)
    Q_PROPERTY(double max READ max NOTIFY definitionChanged)
    Q_PROPERTY(double step READ step NOTIFY definitionChanged)
    Q_PROPERTY(int decimals READ decimals NOTIFY definitionChanged)
    Q_PROPERTY(QString suffix READ suffix NOTIFY definitionChanged)
    Q_PROPERTY(double scale READ scale NOTIFY definitionChanged)
    Q_PROPERTY(bool percent READ percent NOTIFY definitionChanged)
    // Choices of an enumeration, names of a bitfield's bits.
    Q_PROPERTY(QStringList enumNames READ enumNames NOTIFY definitionChanged)
    // Longest text of a text parameter; 0 means no limit.
    Q_PROPERTY(int maxLen READ maxLen NOTIFY definitionChanged)
    // double, int (integer, enumeration, bitfield), bool or text; invalid when the parameter is gone.
    Q_PROPERTY(QVariant value READ value NOTIFY valueChanged)
    // Who asked for the last value change: the object passed to write() or the set's update slots; null
    // for the device, a value file and changes made without one.
    Q_PROPERTY(QObject *source READ source NOTIFY valueChanged)
    // The value as editors show it: with the display factor, decimals and unit, or the choice's name.
    Q_PROPERTY(QString valueText READ valueText NOTIFY valueChanged)
    // The value of the definitions the set was loaded from (none for sets built otherwise).
    Q_PROPERTY(bool hasDefault READ hasDefault NOTIFY definitionChanged)
    Q_PROPERTY(QVariant defaultValue READ defaultValue NOTIFY definitionChanged)
    // True when a default is known and the value equals it.
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY isDefaultChanged)
    // The value differs from what the device last reported (kept by the editors' tracker of the set;
    // false while nothing keeps it).
    Q_PROPERTY(bool changed READ changed NOTIFY changedChanged)
    Q_PROPERTY(QVariant deviceValue READ deviceValue NOTIFY changedChanged)

public:
    ConfigParamObject(ConfigParams *set, const QString &name);

    QString name() const { return m_name; }
    bool exists() const;
    int type() const;
    QString longName() const;
    QString description() const;
    bool transmittable() const;
    // The definitions' limits; a limit the definitions leave out is what the device's encoding of the
    // parameter carries (the widest an editor can show for a real without one).
    double min() const;
    double max() const;
    double step() const;
    int decimals() const;
    QString suffix() const;
    double scale() const;
    // Off when the definitions leave out a limit: a percentage of an unknown range means nothing.
    bool percent() const;
    QStringList enumNames() const;
    int maxLen() const;
    QVariant value() const;
    QObject *source() const { return m_source; }
    QString valueText() const { return textOf(value()); }
    bool hasDefault() const;
    QVariant defaultValue() const;
    bool isDefault() const { return m_isDefault; }
    bool changed() const { return m_changed; }
    QVariant deviceValue() const { return m_deviceValue; }

    /// A value as editors show it (see valueText).
    Q_INVOKABLE QString textOf(const QVariant &value) const;
    /// Sets the value through the set's update slot of its type, after clearing a pending read-back of
    /// another parameter (which would block the edit). False, with a log line, when the parameter is gone
    /// or the value is not a number for a numeric parameter; nothing changes then.
    Q_INVOKABLE bool write(const QVariant &value, QObject *source = nullptr);

    // The value of a record as the `value` property holds it.
    static QVariant valueOf(const ConfigParam &p);
    // Whether two values are the same: reals closer than a 32-bit float tells apart count as equal.
    static bool sameValue(const QVariant &a, const QVariant &b);

    // Called by the set.
    void valueUpdated(QObject *source);
    void definitionUpdated();
    // Called by whoever keeps the device's values.
    void setDeviceState(bool changed, const QVariant &deviceValue);

signals:
    void definitionChanged();
    void valueChanged();
    void isDefaultChanged();
    void changedChanged();

private:
    const ConfigParam *record() const;
    void updateIsDefault();

    ConfigParams *m_set;
    QString m_name;
    QPointer<QObject> m_source;
    bool m_existed = false;
    int m_type = 0;
    bool m_isDefault = false;
    bool m_changed = false;
    QVariant m_deviceValue;
};
