// Values in memory as JSON, walked along their data-type entries into a
// value handler (arrays, structures, bit members, pointers, references,
// aliases and the elementary types), and the attributes of a type and its
// members as one JSON object keyed by member path.
#pragma once

#include <cstdint>

#include "pex/json/json_value_handler.h"
#include "pex/symbols/symbol_data.h"

class CPexWatchServerR0;

// Pointers are followed at most this deep, and only into memory the server
// accepts (IsValueRangeValid); a deeper or refused one is written as null.
inline constexpr uint32_t kPexValuePointerDepth = 16;

// One value of `type` (an entry of the block; null: by `typeId` only) at
// `address`, `size` bytes readable there. False when a handler call failed
// or the walk gave up (a member outside its value, a type not found, a bit
// member of more than 32 bits); what was written stays in the handler.
bool WalkValueJson(CPexWatchServerR0& server, const PexSymbolData* block, IJsonValueHandler& handler,
                   const uint8_t* type, uint32_t typeId, const uint8_t* address, uint32_t size);
