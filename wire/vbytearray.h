#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Big-endian encoder and decoder of payload fields. Writers append at the end, readers pop from the
// front. A pop that finds fewer bytes than its width returns 0 (or 0 / scale) and removes nothing.
class VByteArray : public QByteArray
{
public:
    VByteArray() = default;
    VByteArray(const QByteArray &data) : QByteArray(data) { }

    void appendInt32(qint32 number);
    void appendUint32(quint32 number);
    void appendInt16(qint16 number);
    void appendUint16(quint16 number);
    void appendInt8(qint8 number);
    void appendUint8(quint8 number);
    void appendDouble32(double number, double scale);
    void appendDouble16(double number, double scale);
    void appendFloat32Auto(double number);
    void appendString(const QString &str);

    qint32 popInt32();
    quint32 popUint32();
    qint16 popInt16();
    quint16 popUint16();
    qint8 popInt8();
    quint8 popUint8();
    double popDouble64(double scale);
    double popDouble32(double scale);
    double popDouble16(double scale);
    double popFloat32Auto();
    double popDouble64Auto();
    QString popString();

private:
    static qint32 roundScaled(double number, double scale);
    // Reads `width` bytes big-endian into an unsigned value; false (and nothing removed) when short.
    bool popRaw(int width, quint64 &value);
};
