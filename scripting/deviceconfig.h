/*
 * Declares the QML-facing wrapper of one ConfigParams set. Every invokable reader and writer
 * forwards to the set through a guarded pointer, and the signals mirror the set's own, so QML only
 * needs to connect to this object. DeviceSession creates one wrapper per set and parents it to
 * itself. Once the set is destroyed, readers return defaults and writers do nothing.
 */
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "config/configparam.h"
#include "config/configparamobject.h"

// Only a pointer to the set is held, so the full type is needed in the implementation alone.
class ConfigParams;

// A parameter set as device-supplied QML sees it: reading, editing and asking the device for the values,
// with the set's change signals passed on. Value files (reading and writing files on the phone) and
// changes of the set's structure stay with the application.
class DeviceConfig : public QObject
{
    Q_OBJECT

public:
    // params may be null, in which case every read answers with its fallback for the wrapper's
    // whole life.
    explicit DeviceConfig(ConfigParams *params, QObject *parent = nullptr);

    // Not invokable, so only C++ can reach the raw set; it is null after the set is destroyed.
    ConfigParams *params() const;

    // Each reader returns a default when the set is gone: false, 0, an empty value, or 1.0 for
    // getParamEditorScale. A caller cannot tell that default from a real value of the same kind.
    Q_INVOKABLE bool hasParam(const QString &name) const;
    // Returned by value; with no set it is a default-constructed ConfigParam.
    Q_INVOKABLE ConfigParam getParamCopy(const QString &name) const;
    Q_INVOKABLE QStringList getParamOrder() const;
    Q_INVOKABLE bool isParamDouble(const QString &name) const;
    Q_INVOKABLE bool isParamInt(const QString &name) const;
    Q_INVOKABLE bool isParamEnum(const QString &name) const;
    Q_INVOKABLE bool isParamQString(const QString &name) const;
    Q_INVOKABLE bool isParamBool(const QString &name) const;
    Q_INVOKABLE bool isParamBitfield(const QString &name) const;
    Q_INVOKABLE double getParamDouble(const QString &name) const;
    Q_INVOKABLE int getParamInt(const QString &name) const;
    Q_INVOKABLE int getParamEnum(const QString &name) const;
    Q_INVOKABLE QString getParamQString(const QString &name) const;
    Q_INVOKABLE bool getParamBool(const QString &name) const;
    Q_INVOKABLE double getParamMaxDouble(const QString &name) const;
    Q_INVOKABLE double getParamMinDouble(const QString &name) const;
    Q_INVOKABLE double getParamStepDouble(const QString &name) const;
    Q_INVOKABLE int getParamDecimalsDouble(const QString &name) const;
    Q_INVOKABLE int getParamMaxInt(const QString &name) const;
    Q_INVOKABLE int getParamMinInt(const QString &name) const;
    Q_INVOKABLE int getParamStepInt(const QString &name) const;
    Q_INVOKABLE int getParamMaxLen(const QString &name) const;
    Q_INVOKABLE QStringList getParamEnumNames(const QString &name) const;
    Q_INVOKABLE QString getLongName(const QString &name) const;
    Q_INVOKABLE QString getDescription(const QString &name) const;
    Q_INVOKABLE QString getParamSuffix(const QString &name) const;
    Q_INVOKABLE double getParamEditorScale(const QString &name) const;
    Q_INVOKABLE bool getParamEditAsPercentage(const QString &name) const;
    Q_INVOKABLE bool getParamShowDisplay(const QString &name) const;
    Q_INVOKABLE bool getParamTransmittable(const QString &name) const;
    Q_INVOKABLE void setUpdateOnly(const QString &name);
    Q_INVOKABLE QString getUpdateOnly() const;
    Q_INVOKABLE void setUpdatesEnabled(bool updatesEnabled);
    Q_INVOKABLE bool getUpdatesEnabled() const;
    Q_INVOKABLE QStringList getParamGroups() const;
    Q_INVOKABLE QStringList getParamSubgroups(const QString &group) const;
    Q_INVOKABLE QStringList getParamsFromSubgroup(const QString &group, const QString &subgroup) const;
    /// The set's object of a parameter (its value and metadata as properties), which the editors bind to.
    Q_INVOKABLE ConfigParamObject *paramObject(const QString &name) const;

public slots:
    // Declared as slots so they can be connected to signals as well as called; src defaults to
    // null and reaches the set unchanged.
    void updateParamDouble(const QString &name, double param, QObject *src = nullptr);
    void updateParamInt(const QString &name, int param, QObject *src = nullptr);
    void updateParamEnum(const QString &name, int param, QObject *src = nullptr);
    void updateParamString(const QString &name, const QString &param, QObject *src = nullptr);
    void updateParamBool(const QString &name, bool param, QObject *src = nullptr);
    void requestUpdate();
    void requestUpdateDefault();

signals:
    // Re-emitted from the set with unchanged arguments, and only when a set was given to the
    // constructor.
    void paramChangedDouble(QObject *src, QString name, double newParam);
    void paramChangedInt(QObject *src, QString name, int newParam);
    void paramChangedEnum(QObject *src, QString name, int newParam);
    void paramChangedQString(QObject *src, QString name, QString newParam);
    void paramChangedBool(QObject *src, QString name, bool newParam);
    void updateRequested();
    void updateRequestDefault();
    void updated();

private:
    // A QPointer clears itself when the set's QObject is destroyed, which is what turns every
    // forward into its fallback.
    QPointer<ConfigParams> m_params;
};
