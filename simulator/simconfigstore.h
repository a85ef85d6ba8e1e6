#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

class ConfigParams;
class VByteArray;

// One configuration held by an emulated device: the definitions it was built from, the values it
// starts with, and the values written since. Blobs in and out use the application's own encoding.
class SimConfigStore
{
public:
    SimConfigStore();
    ~SimConfigStore();
    SimConfigStore(const SimConfigStore &) = delete;
    SimConfigStore &operator=(const SimConfigStore &) = delete;

    // Definitions from a file or resource path, or from a definitions document. The defaults of the
    // definitions become the start values.
    bool loadDefinitionsFile(const QString &path);
    bool loadDefinitions(const QByteArray &xml);
    bool isLoaded() const { return m_loaded; }

    // Overrides start values by parameter name (numbers, booleans, texts; enums by index or name).
    // Returns the names that do not exist in the definitions.
    QStringList applyStartValues(const QJsonObject &values);

    // Writes to a set outside the definition limits are clamped to them, so a read-back differs.
    void setClampToLimits(bool clamp) { m_clamp = clamp; }
    bool clampToLimits() const { return m_clamp; }

    ConfigParams *values() const { return m_values; }
    ConfigParams *defaults() const { return m_defaults; }

    // The blob of the current or default values.
    QByteArray blob(bool defaults = false) const;
    // Consumes a blob; false (nothing stored) when its signature does not match the definitions.
    bool write(VByteArray &blob);
    // Back to the start values, as after a power cycle.
    void restart();

    double getDouble(const QString &name, double fallback) const;
    void setDouble(const QString &name, double value);

private:
    void clampAll();

    ConfigParams *m_values;
    ConfigParams *m_defaults;
    ConfigParams *m_start;
    bool m_loaded = false;
    bool m_clamp = false;
};
