// Trelvan's four PLC functions that name a group member as an
// `IdentInGroup` {u32 kind, u32 value}. Each is called with its parameter
// block: the input at 0, the result at 8.
#pragma once

#include <cstdint>

#include "runtime/module/function_table.h"

namespace trelvan {

enum IdentKind : uint32_t {
    kIdentUnset = 0,
    kIdentMachine = 1,     // value: the MCS axis type code
    kIdentAxis = 2,        // value: 0-based axis-coordinate index
    kIdentAdditional = 3,  // value: 0-based additional-axis index
};

struct IdentInGroup {
    uint32_t kind;
    uint32_t value;
};
static_assert(sizeof(IdentInGroup) == 8);

extern const SingleFunction<PlcFunction> kAcsIndexToIdentInGroup;
extern const SingleFunction<PlcFunction> kMcsIndexToIdentInGroup;
extern const SingleFunction<PlcFunction> kMcsAxisTypeToIdentInGroup;
extern const SingleFunction<PlcFunction> kUdintToIdentInGroup;

}  // namespace trelvan
