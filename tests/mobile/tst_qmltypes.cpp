/*
 * Checks the two registration tables: creatable QML types and value meta types must keep their
 * listed order, and each creatable type's URI must be "Drommel.zelk." plus its lowercased name.
 * The register functions must return one per entry with a register function; after that, those
 * names resolve and the rest stay unknown.
 */
#include "mobile/qmltypes.h"

#include <QtTest>

class TestQmlTypes : public QObject
{
    Q_OBJECT

private slots:
    void creatableTypesInOrder();
    void valueTypesInOrder();
    void registeredTypesResolve();
};

void TestQmlTypes::creatableTypesInOrder()
{
    // Order matters: inserting or reordering an entry in creatableQmlTypes() fails the final
    // comparison, so this list changes with it.
    const QStringList expected = {
        "Drommel.zelk.bleuart BleUart",
        "Drommel.zelk.commands Commands",
        "Drommel.zelk.configparams ConfigParams",
        "Drommel.zelk.fwhelper FwHelper",
        "Drommel.zelk.esp32flash Esp32Flash",
        "Drommel.zelk.tcpserversimple TcpServerSimple",
        "Drommel.zelk.udpserversimple UdpServerSimple",
        "Drommel.zelk.zelk3ditem Zelk3dItem",
        "Drommel.zelk.logwriter LogWriter",
        "Drommel.zelk.logreader LogReader",
        "Drommel.zelk.tcphub TcpHub",
        "Drommel.zelk.codeloader CodeLoader",
        "Drommel.zelk.qminimp3 QMiniMp3",
    };
    QStringList actual;
    for (const QmlTypeEntry &entry : creatableQmlTypes()) {
        // Each entry becomes "uri name", for example "Drommel.zelk.commands Commands".
        actual << QString::fromLatin1(entry.uri) + ' ' + QString::fromLatin1(entry.name);
        // Module names are derived from the type name.
        QCOMPARE(QString::fromLatin1(entry.uri), "Drommel.zelk." + QString::fromLatin1(entry.name).toLower());
    }
    QCOMPARE(actual, expected);
}

void TestQmlTypes::valueTypesInOrder()
{
    // Only names are compared, so "QVector<LOG_DATA>" must match as literal text.
    const QStringList expected = {
        "VSerialInfo_t", "MCCONF_TEMP",       "MC_VALUES",   "BMS_VALUES",         "FW_RX_PARAMS",
        "PSW_STATUS",    "IO_BOARD_VALUES",   "MotorData",   "ENCODER_DETECT_RES", "FILE_LIST_ENTRY",
        "ZelkPackage",   "TCP_HUB_DEVICE",    "ConfigParam", "GNSS_DATA",          "MiniMp3Dec",
        "LOG_DATA",      "QVector<LOG_DATA>", "LogSummary",
    };
    QStringList actual;
    for (const MetaTypeEntry &entry : valueMetaTypes())
        actual << QString::fromLatin1(entry.name);
    QCOMPARE(actual, expected);
}

void TestQmlTypes::registeredTypesResolve()
{
    // Counts entries with a non-null registerType; registerQmlTypes() must return this number.
    int withQmlFunction = 0;
    for (const QmlTypeEntry &entry : creatableQmlTypes())
        withQmlFunction += entry.registerType ? 1 : 0;
    int withMetaFunction = 0;
    for (const MetaTypeEntry &entry : valueMetaTypes())
        withMetaFunction += entry.registerType ? 1 : 0;

    QCOMPARE(registerQmlTypes(), withQmlFunction);
    QCOMPARE(registerMetaTypes(), withMetaFunction);

    for (const QmlTypeEntry &entry : creatableQmlTypes()) {
        // Looked up at version 1.0; a negative id means nothing is registered under that URI and
        // name.
        if (entry.registerType)
            QVERIFY2(qmlTypeId(entry.uri, 1, 0, entry.name) >= 0, entry.name);
    }
    for (const MetaTypeEntry &entry : valueMetaTypes()) {
        // Entries without a register function must stay unknown, so a name registered by any other
        // path also fails here.
        if (entry.registerType)
            QVERIFY2(QMetaType::type(entry.name) != QMetaType::UnknownType, entry.name);
        else
            QVERIFY2(QMetaType::type(entry.name) == QMetaType::UnknownType, entry.name);
    }
}

QTEST_MAIN(TestQmlTypes)
#include "tst_qmltypes.moc"
