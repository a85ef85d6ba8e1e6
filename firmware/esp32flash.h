#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Direct serial flashing of ESP32 chips. This platform has no serial port, so the type is inert; devices
// built on an ESP32-C3 are updated through the normal firmware upload.
class Esp32Flash : public QObject
{
    Q_OBJECT

public:
    // The target value reported when no chip is connected.
    static constexpr int kNoTarget = 7;

    explicit Esp32Flash(QObject *parent = nullptr) : QObject(parent) { }

    Q_INVOKABLE bool connectEsp(QString port);
    Q_INVOKABLE bool disconnectEsp();
    Q_INVOKABLE bool flashFirmware(QByteArray data, qulonglong address);
    Q_INVOKABLE bool eraseFlash(qulonglong size, qulonglong address);
    Q_INVOKABLE QString espPort() const;
    Q_INVOKABLE bool isBuiltinUsb() const;
    Q_INVOKABLE bool isEspConnected() const;
    Q_INVOKABLE int getTarget() const;

signals:
    void flashProgress(double prog);
    void stateUpdate(QString text);
};
