// Copy lists (a value's transfer image laid out by its type's list) and the
// typed copy, member by member.
#pragma once

#include <cstdint>

struct PexSymbolData;

// The copy list of a type (its u16 count), or null.
const uint8_t* CopyListOf(const uint8_t* type);

inline constexpr uint16_t kCopyPointer = 0x1;
inline constexpr uint16_t kCopyDeref = 0x2;
inline constexpr uint16_t kCopyNullSkips = 0x4;
inline constexpr uint16_t kCopyAccessor = 0x8;

// 0, or 0x9811070C when no type is given or a named type is missing.
uint32_t CopyTypedValue(const PexSymbolData* block, const uint8_t* type, uint8_t* destination, const uint8_t* source,
                        uint32_t size);
// The n-th method entry of a type, or null.
const uint8_t* GetMethodByIndex(const uint8_t* type, uint16_t n);
