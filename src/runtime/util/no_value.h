// The system's no-value sentinel in double fields: a quiet NaN with a fixed
// payload, so that "never set" can be told apart from a NaN that arithmetic
// produced.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t kNoValueBits = 0x7FF800001CCA11D0ull;
inline constexpr double kNoValueMarker = std::bit_cast<double>(kNoValueBits);

inline bool IsNoValueMarker(double x) { return std::bit_cast<uint64_t>(x) == kNoValueBits; }
