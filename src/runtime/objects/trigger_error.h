// The command by which a requester forces an error on a group: the group
// records the error id as an error of its own.
#pragma once

#include <cstdint>

#include "runtime/commands/command_interfaces.h"

inline constexpr uint32_t kCommandTypeTriggerError = 0x1071;

struct TriggerErrorRecord {
    McCommandHeader header;  // type 0x1071, size 16
    uint32_t errorCode;
    uint8_t flag;  // 0
    uint8_t reserved[3];
};
static_assert(sizeof(TriggerErrorRecord) == 16);

// The error code a TriggerError command carries; false for a command of
// another type or a block shorter than the record.
bool ReadTriggerError(IMcCommand* command, uint32_t* errorCode);
