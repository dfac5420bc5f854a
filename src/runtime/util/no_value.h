// The system's markers in double fields: quiet NaNs with fixed payloads, so
// that "never set", "use the default", "leave as is" and "use the maximum"
// can be told apart from a NaN that arithmetic produced. The PLC spells them
// 1e300 to 1e303.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t kNoValueBits = 0x7FF800001CCA11D0ull;
inline constexpr double kNoValueMarker = std::bit_cast<double>(kNoValueBits);

inline bool IsNoValueMarker(double x) { return std::bit_cast<uint64_t>(x) == kNoValueBits; }

inline constexpr uint64_t kIgnoreBits = 0x7FF8000010BE5E10ull;
inline constexpr uint64_t kInvalidBits = kNoValueBits;
inline constexpr uint64_t kDefaultBits = 0x7FF80000DEFA0110ull;
inline constexpr uint64_t kDefaultNegativeBits = 0x7FF80000DEFA0111ull;
inline constexpr uint64_t kMaximumBits = 0x7FF80000FFFFFFFFull;
inline constexpr uint64_t kMaximumNegativeBits = 0x7FF80000FFFFFFFEull;

inline constexpr double kIgnoreMarker = std::bit_cast<double>(kIgnoreBits);
inline constexpr double kInvalidMarker = kNoValueMarker;
inline constexpr double kDefaultMarker = std::bit_cast<double>(kDefaultBits);
inline constexpr double kDefaultNegativeMarker = std::bit_cast<double>(kDefaultNegativeBits);
inline constexpr double kMaximumMarker = std::bit_cast<double>(kMaximumBits);
inline constexpr double kMaximumNegativeMarker = std::bit_cast<double>(kMaximumNegativeBits);

inline constexpr double kPlcDefault = 1e300;
inline constexpr double kPlcIgnore = 1e301;
inline constexpr double kPlcInvalid = 1e302;
inline constexpr double kPlcMaximum = 1e303;

inline bool HasBits(double x, uint64_t bits) { return std::bit_cast<uint64_t>(x) == bits; }
