#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class ConfigParamObject;
class ConfigParams;

// Keeps, for one parameter set, the values the device last reported, so that the editors can mark what
// the user changed but has not written yet: the list of those names, and `changed` and `deviceValue` of
// each per-parameter object of the set. The defaults are the set's own (from its definitions). The set
// itself keeps holding the edited values; nothing here writes to the device.
//
// A device report is a configuration decoded from the controller (the set's update-done count moves);
// a value file also announces a complete set of values but is not what the device holds, so it does not
// move the device values. A single-parameter read-back ("Current") moves only that parameter's device
// value, and a read of the default configuration moves none.
class ParamTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList changedNames READ changedNames NOTIFY changedNamesChanged)
    Q_PROPERTY(bool hasDefaults READ hasDefaults NOTIFY defaultsChanged)
    Q_PROPERTY(bool writePending READ writePending NOTIFY writePendingChanged)

public:
    explicit ParamTracker(ConfigParams *params);

    // The tracker of a set, created on first use as a child of the set.
    static ParamTracker *of(ConfigParams *params);

    /// Names, in the set's order, whose value differs from what the device last reported.
    QStringList changedNames() const { return m_changed; }
    bool hasDefaults() const;
    /// A write went out and its acknowledgement has not come yet.
    bool writePending() const { return m_writePending; }

    /// True when the held value differs from the device's last reported value.
    Q_INVOKABLE bool isChanged(const QString &name) const;
    /// True when default values are known and the held value differs from the default.
    Q_INVOKABLE bool differsFromDefault(const QString &name) const;
    /// The device's last reported value (invalid when unknown).
    Q_INVOKABLE QVariant deviceValue(const QString &name) const { return m_device.value(name); }
    Q_INVOKABLE QVariant defaultValue(const QString &name) const;
    /// The held value as a variant (double, int, bool or text).
    Q_INVOKABLE QVariant heldValue(const QString &name) const;
    /// A value as the editors show it: with the editor scale, decimals, suffix or enum name.
    Q_INVOKABLE QString displayValue(const QString &name, const QVariant &value) const;
    /// Puts the device's last reported value back into the set.
    Q_INVOKABLE void revert(const QString &name);
    Q_INVOKABLE void revertAll();
    /// The held values are now on the device (after a write).
    Q_INVOKABLE void acceptAll();
    /// A write of the held values went out; they become the device's values only when it acknowledges.
    Q_INVOKABLE void beginWrite();
    /// The device acknowledged the write begun last: the values sent then are now the device's.
    Q_INVOKABLE void writeAcknowledged();
    /// The write begun last was not acknowledged: every marker stays, and edits that a read-back replaced
    /// with the device's values come back.
    Q_INVOKABLE void writeFailed();
    /// The next configuration decoded from the controller is its default configuration.
    Q_INVOKABLE void expectDefaults() { m_expectDefaults = true; }
    /// Takes the values held now as the device's values.
    Q_INVOKABLE void snapshot();

signals:
    void changedNamesChanged();
    void defaultsChanged();
    void writePendingChanged();

private:
    void setHeld(const QString &name, const QVariant &value);
    void onParamChanged(QObject *src, const QString &name);
    void onUpdateRequested(bool isDefault);
    void onUpdated();
    void recompute();
    // Gives an object of the set its marker state.
    void pushState(ConfigParamObject *obj) const;

    ConfigParams *m_params;
    QHash<QString, QVariant> m_device;
    QStringList m_changed;
    int m_seenUpdateDone = 0;
    // Set while a single-parameter read-back is pending: only that name comes from the device.
    QString m_readBackName;
    bool m_readBackIsDefault = false;
    QSet<QString> m_decodedDuringReadBack;
    bool m_expectDefaults = false;
    // The values a write carried, until it is acknowledged.
    QHash<QString, QVariant> m_written;
    bool m_writePending = false;
};

// The QML face of ParamTracker::of: the singleton "ParamTrackers" (module "Drommel.zelk.paramtracker").
class ParamTrackers : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    /// The tracker of a parameter set (created on first use), or null for anything else.
    Q_INVOKABLE ParamTracker *of(QObject *params) const;
};
