// serial-list and ble-scan: what this machine can connect to, without connecting.

#include "tools/cli/cli.h"

#include "tools/cli/cliexit.h"
#include "tools/cli/cliwait.h"
#include "transport/bleuart.h"
#include "transport/serialports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

// Lists the serial ports as path, a tab and name per line, or as JSON with the two device-kind
// flags. No ports means no output and still CliOk.
int ZelkCli::runSerialList()
{
    const QVector<VSerialInfo_t> ports = SerialPorts::list();
    if (m_options.json) {
        QJsonArray arr;
        for (const VSerialInfo_t &p : ports) {
            arr.append(QJsonObject{{QStringLiteral("name"), p.name},
                                   {QStringLiteral("systemPath"), p.systemPath},
                                   {QStringLiteral("isZelk"), p.isZelk},
                                   {QStringLiteral("isEsp"), p.isEsp}});
        }
        printJson(QJsonDocument(arr));
        return CliOk;
    }
    for (const VSerialInfo_t &p : ports)
        m_out << p.systemPath << '\t' << p.name << '\n';
    m_out.flush();
    return CliOk;
}

int ZelkCli::runBleScan()
{
    BleUart ble;
    const QString missing = ble.platform()->unavailableReason();
    // When the platform gives a reason BLE is unavailable, the command fails before any scan
    // starts.
    if (!missing.isEmpty())
        return fail(CliNoConnection, tr("ble-scan: %1").arg(missing));

    // The wait lasts at most scanSeconds. It ends earlier when the scan reports done or an error
    // arrives.
    CliWait wait(m_options.scanSeconds * 1000);
    QVariantMap devices;
    QString error;
    // Each report replaces the whole map, so a scan cut off by the time limit keeps the last
    // partial list.
    connect(&ble, &BleUart::scanDone, wait.context(), [&](const QVariantMap &devs, bool done) {
        devices = devs;
        if (done)
            wait.finish();
    });
    connect(&ble, &BleUart::bleError, wait.context(), [&](const QString &info) {
        error = info;
        wait.finish();
    });
    // Connected before the start: without an adapter the error comes from inside it.
    QTimer::singleShot(0, wait.context(), [&ble]() { ble.startScan(); });
    wait.exec();
    // An error wins over any devices found so far.
    if (!error.isEmpty())
        return fail(CliNoConnection, tr("ble-scan: %1").arg(error));

    if (m_options.json) {
        QJsonArray arr;
        // QVariantMap iterates in key order, so devices are listed sorted by address.
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            arr.append(
                QJsonObject{{QStringLiteral("address"), it.key()}, {QStringLiteral("name"), it.value().toString()}});
        printJson(QJsonDocument(arr));
        return CliOk;
    }
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        m_out << it.key() << '\t' << it.value().toString() << '\n';
    m_out.flush();
    return CliOk;
}
