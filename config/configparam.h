#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// One parameter of a configuration: its type, current value, limits and editor hints. The field names
// are also the tags of the definition documents. A default-constructed record is what a definition
// starts from before its tags are read, and what a failed lookup returns.
class ConfigParam
{
    Q_GADGET
    Q_PROPERTY(QString longName MEMBER longName)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString cDefine MEMBER cDefine)
    Q_PROPERTY(double valDouble MEMBER valDouble)
    Q_PROPERTY(int valInt MEMBER valInt)
    Q_PROPERTY(QString valString MEMBER valString)

public:
    // Value of the `type` field; the number is the <type> text of the definitions.
    enum class ParamType { None = 0, Double = 1, Int = 2, QString = 3, Enum = 4, Bool = 5, Bitfield = 6 };
    Q_ENUM(ParamType)

    // Value of the `vTx` field: how a value travels in the binary configuration.
    enum class TxType {
        None = 0,
        U8 = 1,
        S8 = 2,
        U16 = 3,
        S16 = 4,
        U32 = 5,
        S32 = 6,
        Scaled16 = 7,
        Scaled32 = 8,
        Float32Auto = 9
    };
    Q_ENUM(TxType)

    int type = 0;
    QString longName = QStringLiteral("none");
    QString description = QStringLiteral("TODO");
    QString cDefine;
    double valDouble = 0.0;
    int valInt = 0;
    QString valString;
    QStringList enumNames;
    double maxDouble = 99.0;
    double minDouble = 0.0;
    double stepDouble = 1.0;
    int editorDecimalsDouble = 2;
    int maxInt = 99;
    int minInt = 0;
    int stepInt = 1;
    int maxLen = 0;
    int vTx = 0;
    double vTxDoubleScale = 1.0;
    QString suffix;
    double editorScale = 1.0;
    bool editAsPercentage = false;
    bool showDisplay = false;
    bool transmittable = true;
};

Q_DECLARE_METATYPE(ConfigParam)
