#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "config/compresseddata.h"
#include "config/configparam.h"
#include "config/configparamobject.h"

class QXmlStreamReader;
class QXmlStreamWriter;
class VByteArray;

// A parameter set: the parameters of one configuration by name, their order, the order in which they
// travel to the controller, and the editor page structure. The structure comes from definition
// documents; values change through the update slots, binary decoding and value files.
class ConfigParams : public QObject
{
    Q_OBJECT

public:
    // Version written to value files and set after a successful decode from the controller.
    static constexpr int kConfigVersion = 4;
    // Upper bound of a decompressed value file in the compressed value text.
    static constexpr int kMaxDecompressedValues = 2 * 1024 * 1024;
    // Upper bound of a decompressed definitions document from a device.
    static constexpr int kMaxDecompressedDefinitions = CompressedData::kMaxDefinitionsSize;

    Q_INVOKABLE explicit ConfigParams(QObject *parent = nullptr);

    // Copies parameters, orders, update-only name, updatesEnabled and XML status; groupings,
    // stored config version, store-config-version flag and update-done count stay as they are.
    ConfigParams &operator=(const ConfigParams &other);

    // Set management
    /// Adds a copy of param under name; an existing name is refused.
    Q_INVOKABLE void addParam(const QString &name, const ConfigParam &param);
    /// Removes the parameter and its name from the param order.
    Q_INVOKABLE void deleteParam(const QString &name);
    /// Empties params and param order.
    Q_INVOKABLE void clearParams();
    /// Empties params, param order and serialize order.
    Q_INVOKABLE void clearAll();
    /// True when the set has a parameter of that name.
    Q_INVOKABLE bool hasParam(const QString &name) const;
    /// A copy of the parameter, or a default record when absent.
    Q_INVOKABLE ConfigParam getParamCopy(const QString &name) const;
    ConfigParam *getParam(const QString &name);
    /// Parameter names in the order they were added.
    Q_INVOKABLE QStringList getParamOrder() const;
    // The stored record, or null (without a warning) when absent.
    const ConfigParam *findParam(const QString &name) const;

    // Per-parameter objects for the interface
    /// The object of a parameter (its value and metadata as properties), made on first use and owned by
    /// the set; null, with a warning, for a name the set does not have.
    Q_INVOKABLE ConfigParamObject *paramObject(const QString &name);
    /// The objects made so far.
    QList<ConfigParamObject *> paramObjects() const { return m_objects.values(); }
    /// The value the definitions the set was loaded from give the parameter; invalid when there is none.
    QVariant defaultValue(const QString &name) const;
    bool hasDefaults() const { return !m_defaults.isEmpty(); }
    // Tags a parameter's definition leaves out that its editor needs.
    enum MissingTag { MissingMin = 1, MissingMax = 2, MissingSuffix = 4 };
    int missingTags(const QString &name) const { return m_missingTags.value(name); }

    // Type tests
    Q_INVOKABLE bool isParamDouble(const QString &name) const;
    Q_INVOKABLE bool isParamInt(const QString &name) const;
    Q_INVOKABLE bool isParamEnum(const QString &name) const;
    Q_INVOKABLE bool isParamQString(const QString &name) const;
    Q_INVOKABLE bool isParamBool(const QString &name) const;
    Q_INVOKABLE bool isParamBitfield(const QString &name) const;

    // Value and metadata getters; absent names and wrong types give a neutral value and a warning.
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

    // Update control
    /// While set, only the parameter of this name may change (until updateDone()).
    Q_INVOKABLE void setUpdateOnly(const QString &name);
    Q_INVOKABLE QString getUpdateOnly() const;
    /// When false, update slots and decoding change nothing.
    Q_INVOKABLE void setUpdatesEnabled(bool updatesEnabled);
    Q_INVOKABLE bool getUpdatesEnabled() const;
    int getUpdateDoneCount() const;
    int getStoredConfigVersion() const;
    void setStoreConfigVersion(bool storeConfigVersion);
    /// Outcome of the last definitions read or value file operation.
    Q_INVOKABLE QString xmlStatus() const;

    // Groups
    /// Group names in definition order.
    Q_INVOKABLE QStringList getParamGroups() const;
    /// Subgroup names of the first group matching group (case-insensitive).
    Q_INVOKABLE QStringList getParamSubgroups(const QString &group) const;
    /// Parameter names (separators included) of the subgroup, matched case-insensitively.
    Q_INVOKABLE QStringList getParamsFromSubgroup(const QString &group, const QString &subgroup) const;
    void addGroup(const QString &group);
    bool addSubgroup(const QString &group, const QString &subgroup);
    bool addParamToSubgroup(const QString &group, const QString &subgroup, const QString &param);

    // Comparison
    QStringList getDifferingParams(const ConfigParams &other) const;

    // Binary encoding (configparams_binary.cpp)
    void serialize(VByteArray &vb) const;
    bool deSerialize(VByteArray &vb);
    quint32 getSignature() const;

    // Value files and compressed value text (configparams_values.cpp)
    /// Writes the values to a value file; a "file:/" prefix is removed first.
    Q_INVOKABLE bool saveXml(QString fileName, const QString &configName);
    /// Reads values from a value file; a "file:/" prefix is removed first.
    Q_INVOKABLE bool loadXml(QString fileName, const QString &configName);
    bool writeValues(QXmlStreamWriter &stream, const QString &configName) const;
    bool readValues(QXmlStreamReader &stream, const QString &configName);
    QString getCompressedValues(const QString &configName) const;
    bool setCompressedValues(const QString &data, const QString &configName);
    // The value document inside a compressed value text; false when it does not decode (or exceeds
    // kMaxDecompressedValues).
    static bool decompressValues(const QString &data, QByteArray *xml);

    // Definitions (configparams_xml.cpp)
    bool loadParamDefinitions(QXmlStreamReader &stream);
    bool loadParamDefinitionsFile(const QString &fileName);
    bool loadParamDefinitionsCompressed(const QByteArray &data);

public slots:
    void updateParamDouble(const QString &name, double param, QObject *src = nullptr);
    void updateParamInt(const QString &name, int param, QObject *src = nullptr);
    void updateParamEnum(const QString &name, int param, QObject *src = nullptr);
    void updateParamString(const QString &name, const QString &param, QObject *src = nullptr);
    void updateParamBool(const QString &name, bool param, QObject *src = nullptr);
    void updateParamFromOther(const QString &name, const ConfigParam &other, QObject *src = nullptr);
    void requestUpdate();
    void requestUpdateDefault();
    void updateDone();

signals:
    void paramChangedDouble(QObject *src, QString name, double newParam);
    void paramChangedInt(QObject *src, QString name, int newParam);
    void paramChangedEnum(QObject *src, QString name, int newParam);
    void paramChangedQString(QObject *src, QString name, QString newParam);
    void paramChangedBool(QObject *src, QString name, bool newParam);
    void updateRequested();
    void updateRequestDefault();
    void updated();
    void savingXml();
    // New definitions were read: parameters, their metadata and defaults may differ.
    void definitionsChanged();
    // paramObject() made the object of a parameter.
    void paramObjectMade(ConfigParamObject *obj);

private:
    // Reads a file named by the user, bounded; on failure sets the status text and logs it.
    bool readFile(const QString &fileName, qint64 maxBytes, QByteArray *bytes);

    struct Subgroup
    {
        QString name;
        QStringList params;
    };
    struct Group
    {
        QString name;
        QList<Subgroup> subgroups;
    };

    // Per-parameter objects follow a change of the records (all of them for an empty name).
    void syncParamObjects(const QString &name = QString());
    void notifyValue(const QString &name, QObject *src);
    void noteDefinition(const QString &name, const ConfigParam &p, int seenTags);

    // The first two steps of the update rule: updates enabled, and no other parameter singled out.
    bool updateAllowed(const QString &name) const;
    // Looks up name for a getter: warns "not found" or "wrong type" and returns null on refusal.
    const ConfigParam *paramForGetter(const QString &name, std::initializer_list<ConfigParam::ParamType> types) const;
    ConfigParam *paramForUpdate(const QString &name, std::initializer_list<ConfigParam::ParamType> types);
    bool isParamType(const QString &name, ConfigParam::ParamType type) const;
    bool readParams(QXmlStreamReader &stream);
    bool readSerOrder(QXmlStreamReader &stream);
    bool readGrouping(QXmlStreamReader &stream);

    QHash<QString, ConfigParam> m_params;
    QStringList m_paramOrder;
    QString m_updateOnly;
    bool m_updatesEnabled = true;
    QStringList m_serializeOrder;
    QString m_xmlStatus;
    QList<Group> m_groups;
    int m_storedConfigVersion = -1;
    bool m_storeConfigVersion = true;
    int m_updateDoneCount = 0;
    // From the definitions: each parameter's value there, and the tags it left out (MissingTag).
    QHash<QString, QVariant> m_defaults;
    QHash<QString, int> m_missingTags;
    QHash<QString, ConfigParamObject *> m_objects;
    // While definitions are read, the objects wait for the end.
    bool m_readingDefinitions = false;
};
