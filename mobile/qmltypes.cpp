/*
 * Builds two registration tables and walks them: one of creatable QML types and one of value types
 * that are registered by name. Each table is a function-local static, filled on its first call and
 * returned by reference, so the rows keep their written order. registerQmlTypes gives each row's
 * uri and name to the row's function, which is the header's qmlRegisterType<T> wrapper at version
 * 1.0. registerMetaTypes gives only the name, to qRegisterMetaType<T>. A row with a null function
 * is skipped and not counted. Calling a walker again registers its rows again.
 */
#include "mobile/qmltypes.h"

#include "app/logdata.h"
#include "app/logsummary.h"
#include "config/configparam.h"
#include "config/configparams.h"
#include "firmware/esp32flash.h"
#include "firmware/fwhelper.h"
#include "mobile/zelk3ditem.h"
#include "protocol/commands.h"
#include "scripting/codeloader.h"
#include "scripting/logreader.h"
#include "scripting/logwriter.h"
#include "scripting/qminimp3.h"
#include "transport/bleuart.h"
#include "transport/tcphub.h"
#include "transport/tcphubdevice.h"
#include "transport/tcpserversimple.h"
#include "transport/udpserversimple.h"
#include "wire/datatypes.h"
#include "wire/motordata.h"

// Classes are included here as they join the build; their row then names the registration function.

const QVector<QmlTypeEntry> &creatableQmlTypes()
{
    // clang-format off
    static const QVector<QmlTypeEntry> types = {
        {"Drommel.zelk.bleuart",         "BleUart",         &registerCreatableQmlType<BleUart>},
        {"Drommel.zelk.commands",        "Commands",        &registerCreatableQmlType<Commands>},
        {"Drommel.zelk.configparams",    "ConfigParams",    &registerCreatableQmlType<ConfigParams>},
        {"Drommel.zelk.fwhelper",        "FwHelper",        &registerCreatableQmlType<FwHelper>},
        {"Drommel.zelk.esp32flash",      "Esp32Flash",      &registerCreatableQmlType<Esp32Flash>},
        {"Drommel.zelk.tcpserversimple", "TcpServerSimple", &registerCreatableQmlType<TcpServerSimple>},
        {"Drommel.zelk.udpserversimple", "UdpServerSimple", &registerCreatableQmlType<UdpServerSimple>},
        {"Drommel.zelk.zelk3ditem",      "Zelk3dItem",      &registerCreatableQmlType<Zelk3dItem>},
        {"Drommel.zelk.logwriter",       "LogWriter",       &registerCreatableQmlType<LogWriter>},
        {"Drommel.zelk.logreader",       "LogReader",       &registerCreatableQmlType<LogReader>},
        {"Drommel.zelk.tcphub",          "TcpHub",          &registerCreatableQmlType<TcpHub>},
        {"Drommel.zelk.codeloader",      "CodeLoader",      &registerCreatableQmlType<CodeLoader>},
        {"Drommel.zelk.qminimp3",        "QMiniMp3",        &registerCreatableQmlType<QMiniMp3>},
    };
    // clang-format on
    return types;
}

// The string in each row is the name the type is registered under. A queued signal or QML finds
// the type by that name, so "QVector<LOG_DATA>" is spelled exactly as the template argument.
const QVector<MetaTypeEntry> &valueMetaTypes()
{
    // clang-format off
    static const QVector<MetaTypeEntry> types = {
        {"VSerialInfo_t",      &registerValueMetaType<VSerialInfo_t>},
        {"MCCONF_TEMP",        &registerValueMetaType<MCCONF_TEMP>},
        {"MC_VALUES",          &registerValueMetaType<MC_VALUES>},
        {"BMS_VALUES",         &registerValueMetaType<BMS_VALUES>},
        {"FW_RX_PARAMS",       &registerValueMetaType<FW_RX_PARAMS>},
        {"PSW_STATUS",         &registerValueMetaType<PSW_STATUS>},
        {"IO_BOARD_VALUES",    &registerValueMetaType<IO_BOARD_VALUES>},
        {"MotorData",          &registerValueMetaType<MotorData>},
        {"ENCODER_DETECT_RES", &registerValueMetaType<ENCODER_DETECT_RES>},
        {"FILE_LIST_ENTRY",    &registerValueMetaType<FILE_LIST_ENTRY>},
        {"ZelkPackage",        &registerValueMetaType<ZelkPackage>},
        {"TCP_HUB_DEVICE",     &registerValueMetaType<TCP_HUB_DEVICE>},
        {"ConfigParam",        &registerValueMetaType<ConfigParam>},
        {"GNSS_DATA",          &registerValueMetaType<GNSS_DATA>},
        {"MiniMp3Dec",         &registerValueMetaType<MiniMp3Dec>},
        {"LOG_DATA",           &registerValueMetaType<LOG_DATA>},
        // The session's getRtLogData(): QML reads it as an array once the type is known.
        {"QVector<LOG_DATA>",  &registerValueMetaType<QVector<LOG_DATA>>},
        {"LogSummary",         &registerValueMetaType<LogSummary>},
    };
    // clang-format on
    return types;
}

// Walks creatableQmlTypes in table order. With every row filled as shown, the result is 13, one
// for each class from BleUart to QMiniMp3.
int registerQmlTypes()
{
    int registered = 0;
    for (const QmlTypeEntry &entry : creatableQmlTypes()) {
        // A null registerType marks a row without a registration function. Skipping it keeps the
        // returned count equal to the number of types Qt actually received.
        if (entry.registerType) {
            entry.registerType(entry.uri, entry.name);
            ++registered;
        }
    }
    return registered;
}

// Same walk over valueMetaTypes, 18 rows when all are filled. The type id that qRegisterMetaType
// returns is dropped; only the count of calls made comes back.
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
