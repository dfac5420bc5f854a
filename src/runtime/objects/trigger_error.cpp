#include "runtime/objects/trigger_error.h"

#include <cstddef>
#include <cstring>

bool ReadTriggerError(IMcCommand* command, uint32_t* errorCode) {
    if (!command || !errorCode) return false;
    const McCommandHeader* header = command->GetCommandData();
    if (!header || header->type != kCommandTypeTriggerError || header->size < sizeof(TriggerErrorRecord))
        return false;
    std::memcpy(errorCode, reinterpret_cast<const uint8_t*>(header) + offsetof(TriggerErrorRecord, errorCode),
                sizeof *errorCode);
    return true;
}
