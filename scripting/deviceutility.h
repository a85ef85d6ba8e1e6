#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

#include "wire/datatypes.h"

class ZelkInterface;

// The utility services as device-supplied QML sees them ("Utility" in a device page's engine): version
// texts, theme colours, text conversions, markdown without fetching anything, and the waits and blocking
// requests on the connected device. Reading and writing files, downloads and the phone's network
// addresses stay with the application.
class DeviceUtility : public QObject
{
    Q_OBJECT

public:
    explicit DeviceUtility(QObject *parent = nullptr);

    Q_INVOKABLE static QString versionText();
    Q_INVOKABLE static QString fwChangeLog();
    Q_INVOKABLE static QString zelkToolChangeLog();
    Q_INVOKABLE static bool isDarkMode();
    Q_INVOKABLE static QString getThemePath();
    Q_INVOKABLE static QColor getAppQColor(const QString &colorName);
    Q_INVOKABLE static QString getAppHexColor(const QString &colorName);
    Q_INVOKABLE static QString uuid2Str(const QByteArray &uuid, bool space);
    Q_INVOKABLE static QString arr2str(const QByteArray &a);
    Q_INVOKABLE static QString strCrc32(const QString &str);
    Q_INVOKABLE static bool almostEqual(double A, double B, double eps);
    // Markdown as the application renders it; images keep the address as written (a device page
    // loads none from outside the application).
    Q_INVOKABLE static QString md2html(const QString &md);
    // Outside rich text reduced to what cannot fetch or run anything.
    Q_INVOKABLE static QString safeRichText(const QString &html);

    Q_INVOKABLE static bool requestFilePermission();
    Q_INVOKABLE static bool hasLocationPermission();
    Q_INVOKABLE static bool requestBleScanPermission();
    Q_INVOKABLE static bool requestBleConnectPermission();
    Q_INVOKABLE static bool isBleScanEnabled();
    Q_INVOKABLE static bool hasSerialport();
    Q_INVOKABLE static void keepScreenOn(bool on);
    Q_INVOKABLE static void allowScreenRotation(bool enabled);

    Q_INVOKABLE static bool waitSignal(QObject *sender, const QString &signal, int timeoutMs);
    Q_INVOKABLE static void sleepWithEventLoop(int timeMs);

    // The blocking requests take the device page's "ZelkIf".
    Q_INVOKABLE static FW_RX_PARAMS getFwVersionBlocking(QObject *zelk);
    Q_INVOKABLE static FW_RX_PARAMS getFwVersionBlockingCan(QObject *zelk, int canId);
    Q_INVOKABLE static bool pingConnectedDevice(QObject *zelk, int timeout);
    Q_INVOKABLE static bool isConnectedToHwZelk(QObject *zelk);
    Q_INVOKABLE static MC_VALUES getMcValuesBlocking(QObject *zelk);
    Q_INVOKABLE static QVector<int> scanCanZelkOnly(QObject *zelk);

private:
    static ZelkInterface *sessionOf(QObject *zelk);
};
