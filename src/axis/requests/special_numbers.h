// The value classes the command checks use (the markers themselves are in
// runtime/util/no_value.h), and the texts of the enumerations that messages and
// the JSON API print or parse.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/util/coordinate_id.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/util/no_value.h"

inline constexpr HRESULT kHrInvalidText = Hr(0x98118148u);

// Finite and none of +-1e300, +-1e301, +-1e302, +-1e303.
inline bool IsRegularNumber(double x) {
    if (!std::isfinite(x)) return false;
    const double m = std::fabs(x);
    return m != kPlcDefault && m != kPlcIgnore && m != kPlcInvalid && m != kPlcMaximum;
}
// Finite and none of the positive PLC markers; the negative ones pass.
inline bool IsRegularOrNegativeMarker(double x) {
    return std::isfinite(x) && x != kPlcDefault && x != kPlcIgnore && x != kPlcInvalid && x != kPlcMaximum;
}
inline bool IsRegularAtLeast(double x, double lowerBound) { return IsRegularNumber(x) && x >= lowerBound; }
// Finite and none of +-1e300, +-1e302, +-1e303 (so +-1e301 pass), or the
// #Ignore marker.
inline bool IsValueOrIgnore(double x) {
    if (HasBits(x, kIgnoreBits)) return true;
    if (!std::isfinite(x)) return false;
    const double m = std::fabs(x);
    return m != kPlcDefault && m != kPlcInvalid && m != kPlcMaximum;
}

// Texts are read with their length: nothing past it, and only the whole
// text matches (an inner zero or a further character does not).
HRESULT ParseSpecialNumber(double* value, const char* text, size_t length);

inline constexpr char kUnknownValueText[] = "Unknown value";

const char* BufferModeText(uint32_t mode);
const char* GroupStateText(uint32_t state);
const char* McsChartTypeText(uint32_t code);

enum CoordinateKind : uint32_t {
    kCoordinateMachine = 1,
    kCoordinateAxis = 2,
    kCoordinateAdditionalAxis = 3,
};

HRESULT ParseCoordinateName(CoordinateId* id, const char* text, size_t length);
