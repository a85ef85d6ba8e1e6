#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// What a device says about itself in its firmware-version reply. The reply is built row by row; a
// device emulating older firmware stops after `replyRows` rows, so every cut the decoder has to cope
// with can be produced.
struct SimFirmwareInfo
{
    // Rows of the reply, in wire order. Major, minor and the hardware name are always sent together.
    enum Row {
        RowNone = 0,
        RowVersion = 3, // major, minor, hardware name
        RowUuid = 4,
        RowPaired = 5,
        RowTestFw = 6,
        RowHwType = 7,
        RowCustomConfigs = 8,
        RowCapability = 9,
        RowQml = 10,
        RowWireless = 11,
        RowFwName = 12,
        RowHwConfCrc = 13,
        RowAll = RowHwConfCrc
    };

    static constexpr int kUuidLen = 12;

    int major = 6;
    int minor = 6;
    QString hwName = QStringLiteral("60");
    QByteArray uuid;
    bool isPaired = false;
    int isTestFw = 0;
    int hwType = 0;
    int customConfigNum = 0;
    bool capabilityFlag = true;
    // 0 = none, 1 = page, 2 = full-screen page.
    int qmlHw = 0;
    int qmlApp = 0;
    bool nrfNameSupported = true;
    bool nrfPinSupported = true;
    QString fwName;
    quint32 hwConfCrc = 0;
    int replyRows = RowAll;

    // The payload of the reply, command code included.
    QByteArray reply() const;
    // A stable UUID derived from a seed (the CAN id), so scenarios need not spell one out.
    static QByteArray defaultUuid(int seed);

    // Reads the fields present in `obj` over the current values.
    void applyJson(const QJsonObject &obj);
};
