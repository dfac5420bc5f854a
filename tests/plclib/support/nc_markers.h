// The value markers as the NC receives them, written here from their bit
// patterns rather than taken from the libraries: a block's conversion of
// the PLC's spellings (1e300 to 1e303) is checked against them.
#pragma once

#include <bit>
#include <cstdint>

inline constexpr uint64_t kDefault = 0x7FF80000DEFA0110ull, kIgnore = 0x7FF8000010BE5E10ull,
                          kInvalid = 0x7FF800001CCA11D0ull, kMaximum = 0x7FF80000FFFFFFFFull;

// The PLC's marker spellings as the NC receives them.
inline uint64_t ToNc(double v) {
    if (v == 1e300) return kDefault;
    if (v == 1e301) return kIgnore;
    if (v == 1e302) return kInvalid;
    if (v == 1e303) return kMaximum;
    return std::bit_cast<uint64_t>(v);
}
