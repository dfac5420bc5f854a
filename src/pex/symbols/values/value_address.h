// Bit copies and the index-group constants of value access.
#pragma once

#include <cstdint>

// Copies n bits from source bit `from` to destination bit `to`; the other
// bits of the destination keep their values.
void CopyBits(uint32_t n, void* destination, const void* source, uint32_t to, uint32_t from);

inline constexpr uint32_t kPexGroupHandleValue = 0xF005;
inline constexpr uint32_t kPexGroupSymbolVersion = 0xF008;
inline constexpr uint32_t kPexGroupConvertValue = 0xF018;
inline constexpr uint32_t kPexGroupBitPointer = 0xF01A;
inline constexpr uint32_t kPexGroupBitReference = 0xF01B;
inline constexpr uint32_t kPexGroupRedirect = 0xF01D;
inline constexpr uint32_t kPexGroupObject = 0xF01F;

inline constexpr uint32_t kPexErrNotBound = 0x722;
inline constexpr uint32_t kPexErrReadOnly = 0x723;
inline constexpr uint32_t kPexErrNoHandleInfo = 0x70E;
