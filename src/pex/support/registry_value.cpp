#include "pex/support/registry_value.h"

#include "ortelia/ortelia.h"

namespace {

constexpr uint32_t kRegistryDword = 4;

}  // namespace

bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t* out) {
    if (!out) return false;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (OsRegQueryDirect(keyPath, valueName, &type, &value, &size) != 0) return false;
    if (type != kRegistryDword || size != sizeof value) return false;
    *out = value;
    return true;
}
