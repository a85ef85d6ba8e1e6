#pragma once

#include <QObject>
#include <QSettings>
#include <QVariantList>
#include <QVector>

#include "wire/datatypes.h"

class ConfigParams;

// The user's speed and power profiles: small sets of limits that the profile page sends to the
// controller and mirrors into the local motor configuration. Speeds are kept in metres per second and
// become ERPM limits through the motor's speed factor. Changes stay in memory until the session stores
// its settings. Reachable from QML as ZelkIf.profiles.
class ProfileList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList list READ list NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    inline static const QString kArray = QStringLiteral("profiles");
    // Relative tolerance of isInUse, with a floor of 1 for values near zero.
    static constexpr double kInUseTolerance = 0.0001;

    explicit ProfileList(QObject *parent = nullptr);

    void read(QSettings &settings);
    // Removes the stored array and writes the list anew.
    void write(QSettings &settings) const;

    // The motor configuration the profiles are compared with and applied to.
    void setMotorConfig(ConfigParams *mcconf) { m_mcconf = mcconf; }

    QVariantList list() const;
    int count() const { return m_profiles.size(); }
    void add(const MCCONF_TEMP &profile);
    Q_INVOKABLE void add(const QVariant &profile) { add(fromVariant(profile)); }
    Q_INVOKABLE void clear();
    Q_INVOKABLE void remove(int index);
    Q_INVOKABLE void moveUp(int index);
    Q_INVOKABLE void moveDown(int index);
    void update(int index, const MCCONF_TEMP &profile);
    Q_INVOKABLE void update(int index, const QVariant &profile) { update(index, fromVariant(profile)); }
    // Entry index, or the default profile outside the list.
    Q_INVOKABLE MCCONF_TEMP get(int index) const;
    bool isInUse(int index, const ConfigParams *mcconf) const;
    // True when the motor configuration holds the profile's limits.
    Q_INVOKABLE bool isInUse(int index) const { return isInUse(index, m_mcconf); }
    Q_INVOKABLE MCCONF_TEMP createDefault() const { return defaultProfile(); }
    // Sets the profile's limits in the motor configuration only (no controller write).
    Q_INVOKABLE void apply(const MCCONF_TEMP &profile) const { applyToMcconf(profile, m_mcconf); }

    static MCCONF_TEMP defaultProfile();
    // A profile from QML: an MCCONF_TEMP value or a map with its field names.
    static MCCONF_TEMP fromVariant(const QVariant &v);
    // ERPM per metre per second from the motor configuration's poles, gear ratio and wheel diameter.
    static double speedFactor(const ConfigParams *mcconf);
    // Sets the profile's limits in the local motor configuration (no controller write).
    static void applyToMcconf(const MCCONF_TEMP &profile, ConfigParams *mcconf);

signals:
    void changed();

private:
    bool validIndex(int index) const { return index >= 0 && index < m_profiles.size(); }

    QVector<MCCONF_TEMP> m_profiles;
    ConfigParams *m_mcconf = nullptr;
};
