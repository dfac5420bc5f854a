// Reading one JSON value into memory laid out by a data type: numbers,
// booleans and null by the target's type id, strings into STRING targets,
// ISO-8601 texts into the time types (by their GUIDs), Base64 into anything
// of exactly the decoded size, arrays by dimension, structures by member
// name. The frame stack follows the JSON nesting; each value moves its
// frame's address on by the frame's size.
//
// The typed-value set-up refuses (stops the parse) what it cannot store;
// nothing is written outside the target buffer, whatever the text or the
// types say.
#pragma once

#include <cstdint>

#include "pex/symbols/symbol_data.h"

// Where the next value goes. `type` is a data-type entry for the request
// handler and a data-type index entry for the typed-value handler; null:
// the value goes nowhere.
struct JsonValueFrame {
    const void* type;
    uint8_t* address;
    uint32_t size;       // bytes; bits for a bit-addressed value
    uint16_t dimension;  // bit 15: a variant that grows with the array; bits 0..14 the dimension walked
    uint16_t bit;        // bit 15: bit-addressed; bits 0..2 the bit index
};
static_assert(sizeof(JsonValueFrame) == 24);

inline constexpr uint16_t kFrameVariant = 0x8000;
inline constexpr uint16_t kFrameBitAddressed = 0x8000;

// Nesting deeper than this is refused.
inline constexpr uint32_t kJsonReaderMaxDepth = 64;

// The time types by the GUID of their data-type entry.
enum class PexTimeKind { kNone, kSeconds, kNanoseconds, kFileTime };
PexTimeKind TimeKindOfGuid(const uint8_t* guid);

// Stores an integer into a target of that type: the low bytes of the value
// as wide as the type id says (2/18: 2, 3/19: 4, 16/17/33: 1, 20/21: 8), a
// REAL or LREAL converted. False when the type id is none of these or the
// width passes `room`.
bool StoreJsonInteger(uint32_t typeId, int64_t value, uint8_t* address, uint64_t room);
// REAL, LREAL and the 64-bit integers; false otherwise.
bool StoreJsonUnsigned64(uint32_t typeId, uint64_t value, uint8_t* address, uint64_t room);
// REAL and LREAL; false otherwise. A double beyond the REAL range becomes an
// infinity of its sign.
bool StoreJsonReal(uint32_t typeId, double value, uint8_t* address, uint64_t room);

// Parses `text` (its first `length` bytes, or up to a NUL) as one JSON value
// of the type `index` names into `buffer` of `size` bytes (the value is laid
// out by the type's size; what would pass the buffer's end is refused). The value is read
// into a private copy; the buffer changes only when the whole parse
// succeeds. 0, 0x700 for a text that is not one JSON value or holds what the
// type cannot take, 0x70A when no copy could be allocated.
uint32_t ReadTypedValueJson(const PexSymbolData* block, const PexDataTypeIndexEntry* index, const char* text,
                            uint32_t length, void* buffer, uint32_t size);
