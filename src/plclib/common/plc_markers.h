// The PLC's spellings of the value markers: a PLC program cannot write a NaN
// payload, so it writes 1e300 to 1e303 and the blocks hand Movarin the
// system's NaN markers instead.
#pragma once

#include <bit>
#include <cstdint>

#include "runtime/util/no_value.h"

namespace plclib {

inline bool IsNanOrInfinity(double x) {
    return (std::bit_cast<uint64_t>(x) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// 1e300, 1e301, 1e302, 1e303 become Default, Ignore, Invalid, Maximum; every
// other value, NaNs and infinities included, goes through unchanged.
inline double PlcValueToNc(double x) {
    if (IsNanOrInfinity(x)) return x;
    if (x == kPlcDefault) return kDefaultMarker;
    if (x == kPlcIgnore) return kIgnoreMarker;
    if (x == kPlcInvalid) return kInvalidMarker;
    if (x == kPlcMaximum) return kMaximumMarker;
    return x;
}

// The Invalid marker in either form.
inline bool IsInvalidValue(double x) { return HasBits(x, kInvalidBits) || x == kPlcInvalid; }

// The Default marker in either form.
inline bool IsDefaultValue(double x) { return HasBits(x, kDefaultBits) || x == kPlcDefault; }

// The way back, for values shown to the PLC: the four NaN markers become
// 1e300 to 1e303; everything else, another NaN too, stays as it is.
inline double PlcSentinelFromNaN(double x) {
    if (!IsNanOrInfinity(x)) return x;
    if (HasBits(x, kDefaultBits)) return kPlcDefault;
    if (HasBits(x, kIgnoreBits)) return kPlcIgnore;
    if (HasBits(x, kInvalidBits)) return kPlcInvalid;
    if (HasBits(x, kMaximumBits)) return kPlcMaximum;
    return x;
}

// Any of the four markers in either form.
inline bool IsPlcMarker(double x) {
    return x == kPlcDefault || x == kPlcIgnore || x == kPlcInvalid || x == kPlcMaximum || HasBits(x, kDefaultBits) ||
           HasBits(x, kIgnoreBits) || HasBits(x, kInvalidBits) || HasBits(x, kMaximumBits);
}

}  // namespace plclib
