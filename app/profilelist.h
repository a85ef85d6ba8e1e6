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
// its settings.
class ProfileList : public QObject
{
    Q_OBJECT

public:
    inline static const QString kArray = QStringLiteral("profiles");
    // Relative tolerance of isInUse, with a floor of 1 for values near zero.
    static constexpr double kInUseTolerance = 0.0001;

    explicit ProfileList(QObject *parent = nullptr);

    void read(QSettings &settings);
    // Removes the stored array and writes the list anew.
    void write(QSettings &settings) const;

    QVariantList list() const;
    int count() const { return m_profiles.size(); }
    void add(const MCCONF_TEMP &profile);
    void clear();
    void remove(int index);
    void moveUp(int index);
    void moveDown(int index);
    void update(int index, const MCCONF_TEMP &profile);
    // Entry index, or the default profile outside the list.
    MCCONF_TEMP get(int index) const;
    bool isInUse(int index, const ConfigParams *mcconf) const;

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
};
