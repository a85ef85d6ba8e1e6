#include <cstddef>
#include <cstdint>

#include "transport/hubregistryentry.h"

// A device entry found in the shared registry, which anything with access to it may have written: an
// entry that parses names a valid instance, an address (never a name to look up) and sizes that fit,
// and writes back to the same text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    HubRegistryEntry entry;
    if (!HubRegistryEntry::parse(text, &entry)) {
        return 0;
    }
    if (!HubRegistryEntry::isValidInstanceName(entry.instance) || entry.address.isNull() || entry.port == 0
        || entry.salt.size() != HubRegistryEntry::kSaltBytes
        || entry.verifier.size() != HubRegistryEntry::kVerifierBytes
        || entry.iterations < HubRegistryEntry::kMinIterations || entry.iterations > HubRegistryEntry::kMaxIterations
        || entry.toText() != text) {
        __builtin_trap();
    }
    return 0;
}
