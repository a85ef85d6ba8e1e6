#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One request the simulator received: who it reached, its command code and its decoded fields, so a
// test can assert exactly what the application sent.
struct SimRequest
{
    Q_GADGET
    Q_PROPERTY(qint64 timeMs MEMBER timeMs)
    Q_PROPERTY(int linkId MEMBER linkId)
    Q_PROPERTY(int canId MEMBER canId)
    Q_PROPERTY(bool forwarded MEMBER forwarded)
    Q_PROPERTY(int code MEMBER code)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QVariantMap fields MEMBER fields)
    Q_PROPERTY(QByteArray payload MEMBER payload)

public:
    // Milliseconds since the bus was created.
    qint64 timeMs = 0;
    int linkId = 0;
    // CAN id of the device the request reached; -1 when it reached no device.
    int canId = -1;
    // The request came wrapped for CAN forwarding.
    bool forwarded = false;
    int code = -1;
    QString name;
    QVariantMap fields;
    // The request as it arrived, forwarding prefix included.
    QByteArray payload;

    // One JSON object as written to the events file.
    QJsonObject toJson() const;
    // "COMM_GET_VALUES" for 4, "COMM_UNKNOWN_<code>" for codes the protocol does not use.
    static QString commandName(int code);
};

Q_DECLARE_METATYPE(SimRequest)
