// Numbers that are not numbers (quiet NaNs with fixed payloads, recognised by
// bit pattern, and their PLC forms 1e300 to 1e303), the value classes the
// command checks use, and the texts of the enumerations that messages and
// the JSON API print or parse.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/util/no_value.h"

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

// The PLC's spellings of the markers.
inline constexpr double kPlcDefault = 1e300;
inline constexpr double kPlcIgnore = 1e301;
inline constexpr double kPlcInvalid = 1e302;
inline constexpr double kPlcMaximum = 1e303;

inline bool HasBits(double x, uint64_t bits) { return std::bit_cast<uint64_t>(x) == bits; }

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

struct CoordinateId {
    uint32_t kind;
    uint32_t code;
};

HRESULT ParseCoordinateName(CoordinateId* id, const char* text, size_t length);
