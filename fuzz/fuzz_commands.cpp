// Feeds arbitrary payloads to the command dispatcher. The dispatcher is kept across inputs so that the BMS
// map can only grow the way a long session would let it. Both configuration sets hold a small layout with
// every kind of field, so configuration replies are decoded for real; a reply 14 is preceded by a checked
// write so that the read-back comparison runs as well.
#include <QCoreApplication>
#include <QXmlStreamReader>
#include <cstdint>
#include <cstdlib>

#include "config/configparams.h"
#include "protocol/commands.h"

namespace {
// The map is keyed by an 8-bit CAN id.
constexpr int kMaxBmsDevices = 256;
Commands *g_commands = nullptr;

// A few parameters taken from the built-in definitions: enumeration, scaled numbers, bit field, text,
// integer, in one serialize order.
const char *const kDefinitions =
    R"XML(<ConfigParams><Params><motor_type><type>4</type><transmittable>1</transmittable><valInt>2</valInt><enumNames>BLDC</enumNames><enumNames>DC</enumNames><enumNames>FOC</enumNames><enumNames>GPD</enumNames></motor_type><l_current_max><type>1</type><transmittable>1</transmittable><maxDouble>5000</maxDouble><minDouble>0</minDouble><valDouble>60</valDouble><vTxDoubleScale>1000</vTxDoubleScale><vTx>9</vTx></l_current_max><l_battery_cut_start><type>1</type><transmittable>1</transmittable><maxDouble>400</maxDouble><minDouble>0</minDouble><valDouble>10</valDouble><vTxDoubleScale>1</vTxDoubleScale><vTx>9</vTx></l_battery_cut_start><foc_offsets_cal_mode><type>6</type><transmittable>1</transmittable><valInt>1</valInt><enumNames>Measure Undriven Voltage</enumNames><enumNames>Use Written Offsets</enumNames><enumNames>Long Measurement</enumNames><enumNames>Unused</enumNames><enumNames>Unused</enumNames><enumNames>Unused</enumNames><enumNames>Unused</enumNames><enumNames>Unused</enumNames></foc_offsets_cal_mode><foc_offsets_current__0><type>1</type><transmittable>1</transmittable><maxDouble>4095</maxDouble><minDouble>0</minDouble><valDouble>2048</valDouble><vTxDoubleScale>1</vTxDoubleScale><vTx>9</vTx></foc_offsets_current__0><foc_offsets_voltage__1><type>1</type><transmittable>1</transmittable><maxDouble>10</maxDouble><minDouble>-10</minDouble><valDouble>0</valDouble><vTxDoubleScale>1</vTxDoubleScale><vTx>9</vTx></foc_offsets_voltage__1><ble_name><type>3</type><transmittable>1</transmittable><valString></valString><maxLen>25</maxLen></ble_name><ble_conn_interval><type>2</type><transmittable>1</transmittable><maxInt>4000</maxInt><minInt>7</minInt><valInt>15</valInt><vTx>3</vTx></ble_conn_interval><app_to_use><type>4</type><transmittable>1</transmittable><valInt>0</valInt><enumNames>No App</enumNames><enumNames>PPM</enumNames><enumNames>ADC</enumNames><enumNames>UART</enumNames><enumNames>PPM and UART</enumNames><enumNames>ADC and UART</enumNames><enumNames>Wireless Remote</enumNames><enumNames>Radio Module</enumNames><enumNames>Custom User App</enumNames><enumNames>PAS</enumNames><enumNames>ADC and PAS</enumNames></app_to_use></Params><SerOrder><ser>motor_type</ser><ser>l_current_max</ser><ser>l_battery_cut_start</ser><ser>foc_offsets_cal_mode</ser><ser>foc_offsets_current__0</ser><ser>foc_offsets_voltage__1</ser><ser>ble_name</ser><ser>ble_conn_interval</ser><ser>app_to_use</ser></SerOrder></ConfigParams>)XML";

ConfigParams *makeSet(QObject *parent)
{
    auto *set = new ConfigParams(parent);
    QXmlStreamReader stream{QByteArray(kDefinitions)};
    if (!set->loadParamDefinitions(stream)) {
        abort();
    }
    return set;
}
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_commands = new Commands(&app);
    g_commands->setMcConfig(makeSet(&app));
    g_commands->setAppConfig(makeSet(&app));
    // Listeners copy every record, as the pages and the session do.
    QObject::connect(g_commands, &Commands::bmsValuesRx, [](BMS_VALUES v) { (void)v.age(); });
    QObject::connect(g_commands, &Commands::valuesReceived, [](MC_VALUES v, unsigned int) { (void)v; });
    QObject::connect(g_commands, &Commands::fileListRx, [](bool, QList<FILE_LIST_ENTRY> files) {
        for (const FILE_LIST_ENTRY &f : files) {
            (void)f.name.size();
        }
    });
    QObject::connect(g_commands, &Commands::bldcDetectReceived, [](bldc_detect d) { (void)d.hall_table.size(); });
    QObject::connect(g_commands, &Commands::mcConfigCheckResult, [](QStringList l) { (void)l.size(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == COMM_GET_MCCONF) {
        g_commands->setMcconf(true);
    }
    g_commands->processPacket(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (g_commands->bmsGetCanDevNum() > kMaxBmsDevices) {
        abort();
    }
    return 0;
}
