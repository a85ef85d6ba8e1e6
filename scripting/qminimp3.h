#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

// One channel of a decoded MP3 file, for QML.
struct MiniMp3Dec
{
    Q_GADGET
    Q_PROPERTY(QVector<double> samples MEMBER samples)
    Q_PROPERTY(int fSamp MEMBER fSamp)

public:
    QVector<double> samples;
    // Sample rate in Hz; -1 when nothing was decoded.
    int fSamp = -1;
};
Q_DECLARE_METATYPE(MiniMp3Dec)

// Decodes MP3 files on the phone so that QML (device-supplied QML too) can stream audio to a device.
class QMiniMp3 : public QObject
{
    Q_OBJECT

public:
    // Larger files are refused.
    static constexpr qint64 kMaxFileSize = 100000000;

    explicit QMiniMp3(QObject *parent = nullptr);

    // The first channel of the MP3 file at `path` as floating-point samples.
    Q_INVOKABLE MiniMp3Dec decodeFileMono(QString path);

    // Decodes MP3 bytes in one pass, gapless trimming off: N frames give N x samples-per-frame values.
    static MiniMp3Dec decodeBuffer(const QByteArray &mp3);
};
