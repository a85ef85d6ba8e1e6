/*
 * Declares the Qt Bluetooth side of the BlePlatform seam: a factory that hands out a scanner built
 * on a device discovery agent and a central built on a low energy controller. The central keeps
 * one open service at a time. It also remembers its last descriptor write, so the later
 * confirmation can be reported together with its characteristic. Callers use these classes through
 * the overridden base methods.
 */
#pragma once

#include "transport/bleplatform.h"

#include <QLowEnergyDescriptor>
#include <QPointer>

class QBluetoothDeviceDiscoveryAgent;
class QLowEnergyController;
class QLowEnergyService;

// The seam's production side on Qt Bluetooth: translations only, no decisions.
class BlePlatformQt : public BlePlatform
{
public:
    BleScanner *createScanner(QObject *parent) override;
    BleCentral *createCentral(const QString &identifier) override;
    QString unavailableReason() const override;
};

class BleScannerQt : public BleScanner
{
    Q_OBJECT

public:
    explicit BleScannerQt(QObject *parent);
    void start() override;

private:
    QBluetoothDeviceDiscoveryAgent *m_agent;
};

class BleCentralQt : public BleCentral
{
    Q_OBJECT

public:
    explicit BleCentralQt(const QString &identifier);
    ~BleCentralQt() override;

    void connectToDevice() override;
    void discoverServices() override;
    bool openService(const QBluetoothUuid &service) override;
    void closeService() override;
    bool hasCharacteristic(const QBluetoothUuid &characteristic) const override;
    bool hasDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor) const override;
    void writeDescriptor(const QBluetoothUuid &characteristic, const QBluetoothUuid &descriptor,
                         const QByteArray &value) override;
    void writeCharacteristic(const QBluetoothUuid &characteristic, const QByteArray &value) override;

private:
    void reportControllerError();

    QLowEnergyController *m_controller;
    // A QPointer turns null by itself once the service object is destroyed, so a stale service
    // reads as absent rather than dangling.
    QPointer<QLowEnergyService> m_service;
    // The descriptor last written through writeDescriptor and its characteristic, to name the
    // characteristic when the platform confirms the write.
    QLowEnergyDescriptor m_writtenDescriptor;
    QBluetoothUuid m_writtenCharacteristic;
};
