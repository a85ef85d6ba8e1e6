// Feeds arbitrary payloads to the command dispatcher. The dispatcher is kept across inputs so that the BMS
// map can only grow the way a long session would let it.
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

#include "protocol/commands.h"

namespace {
// The map is keyed by an 8-bit CAN id.
constexpr int kMaxBmsDevices = 256;
Commands *g_commands = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_commands = new Commands(&app);
    // Listeners copy every record, as the pages and the session do.
    QObject::connect(g_commands, &Commands::bmsValuesRx, [](BMS_VALUES v) { (void)v.age(); });
    QObject::connect(g_commands, &Commands::valuesReceived, [](MC_VALUES v, unsigned int) { (void)v; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    g_commands->processPacket(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (g_commands->bmsGetCanDevNum() > kMaxBmsDevices) {
        abort();
    }
    return 0;
}
