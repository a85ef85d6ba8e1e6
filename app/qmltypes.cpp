/*
 * Holds the two tables of types the QML engine can use and registers them. Each creatable row
 * pairs an import URI and a QML type name with a registration function, and each value row pairs a
 * meta-type name with one. The two register functions each walk their table once and call the
 * function of every row that has one, passing that row's strings. Rows whose function is null stay
 * in the table but are skipped and not counted, so the returned counts say how many registrations
 * actually ran.
 */
#include "app/qmltypes.h"

// Classes are included here as they join the build; their row then names the registration function.

const QVector<QmlTypeEntry> &creatableQmlTypes()
{
    // clang-format off
    static const QVector<QmlTypeEntry> types = {
        {"Drommel.zelk.bleuart",         "BleUart",         nullptr}, // &registerCreatableQmlType<BleUart>
        {"Drommel.zelk.commands",        "Commands",        nullptr}, // &registerCreatableQmlType<Commands>
        {"Drommel.zelk.configparams",    "ConfigParams",    nullptr}, // &registerCreatableQmlType<ConfigParams>
        {"Drommel.zelk.fwhelper",        "FwHelper",        nullptr}, // &registerCreatableQmlType<FwHelper>
        {"Drommel.zelk.esp32flash",      "Esp32Flash",      nullptr}, // &registerCreatableQmlType<Esp32Flash>
        {"Drommel.zelk.tcpserversimple", "TcpServerSimple", nullptr}, // &registerCreatableQmlType<TcpServerSimple>
        {"Drommel.zelk.udpserversimple", "UdpServerSimple", nullptr}, // &registerCreatableQmlType<UdpServerSimple>
        {"Drommel.zelk.zelk3ditem",      "Zelk3dItem",      nullptr}, // &registerCreatableQmlType<Zelk3dItem>
        {"Drommel.zelk.logwriter",       "LogWriter",       nullptr}, // &registerCreatableQmlType<LogWriter>
        {"Drommel.zelk.logreader",       "LogReader",       nullptr}, // &registerCreatableQmlType<LogReader>
        {"Drommel.zelk.tcphub",          "TcpHub",          nullptr}, // &registerCreatableQmlType<TcpHub>
        {"Drommel.zelk.codeloader",      "CodeLoader",      nullptr}, // &registerCreatableQmlType<CodeLoader>
        {"Drommel.zelk.qminimp3",        "QMiniMp3",        nullptr}, // &registerCreatableQmlType<QMiniMp3>
    };
    // clang-format on
    return types;
}

// Value types that travel through signals and QML as plain data; a row's function receives only
// the name. As in creatableQmlTypes, the function-local static table is built once, on the first
// call, and every later call returns the same vector.
const QVector<MetaTypeEntry> &valueMetaTypes()
{
    // clang-format off
    static const QVector<MetaTypeEntry> types = {
        {"VSerialInfo_t",      nullptr}, // &registerValueMetaType<VSerialInfo_t>
        {"MCCONF_TEMP",        nullptr}, // &registerValueMetaType<MCCONF_TEMP>
        {"MC_VALUES",          nullptr}, // &registerValueMetaType<MC_VALUES>
        {"BMS_VALUES",         nullptr}, // &registerValueMetaType<BMS_VALUES>
        {"FW_RX_PARAMS",       nullptr}, // &registerValueMetaType<FW_RX_PARAMS>
        {"PSW_STATUS",         nullptr}, // &registerValueMetaType<PSW_STATUS>
        {"IO_BOARD_VALUES",    nullptr}, // &registerValueMetaType<IO_BOARD_VALUES>
        {"MotorData",          nullptr}, // &registerValueMetaType<MotorData>
        {"ENCODER_DETECT_RES", nullptr}, // &registerValueMetaType<ENCODER_DETECT_RES>
        {"FILE_LIST_ENTRY",    nullptr}, // &registerValueMetaType<FILE_LIST_ENTRY>
        {"ZelkPackage",        nullptr}, // &registerValueMetaType<ZelkPackage>
        {"TCP_HUB_DEVICE",     nullptr}, // &registerValueMetaType<TCP_HUB_DEVICE>
        {"ConfigParam",        nullptr}, // &registerValueMetaType<ConfigParam>
        {"GNSS_DATA",          nullptr}, // &registerValueMetaType<GNSS_DATA>
        {"MiniMp3Dec",         nullptr}, // &registerValueMetaType<MiniMp3Dec>
    };
    // clang-format on
    return types;
}

// Returns how many rows had a function that ran, which is the table's size minus the rows left
// null.
int registerQmlTypes()
{
    int registered = 0;
    for (const QmlTypeEntry &entry : creatableQmlTypes()) {
        // A null function pointer marks a row that registers nothing; calling it would crash, so
        // it is tested before the call.
        if (entry.registerType) {
            entry.registerType(entry.uri, entry.name);
            ++registered;
        }
    }
    return registered;
}

// The same walk as registerQmlTypes, over the value table; the function gets only the type name.
int registerMetaTypes()
{
    int registered = 0;
    for (const MetaTypeEntry &entry : valueMetaTypes()) {
        if (entry.registerType) {
            entry.registerType(entry.name);
            ++registered;
        }
    }
    return registered;
}
