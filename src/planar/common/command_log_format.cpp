/*
 * Turns command values into log text, printing a marker's name where a double holds one. The
 * position and limit formatters run each number through FormatValue into small local buffers, then
 * join the pieces in the caller's buffer.
 */
#include "planar/common/command_log_format.h"

#include <bit>
#include <cmath>

#include "runtime/module/mc_logger.h"
#include "runtime/util/no_value.h"

namespace {

struct Marker {
    const char* text;
    uint64_t bits;
    double plc;
};

constexpr Marker kMarkers[] = {
    {"#Default", kDefaultBits, kPlcDefault},
    {"#Ignore", kIgnoreBits, kPlcIgnore},
    {"#Invalid", kInvalidBits, kPlcInvalid},
    {"#Maximum", kMaximumBits, kPlcMaximum},
};

}  // namespace

// A marker matches either by exact bit pattern, which also works for NaN encodings that never
// compare equal, or by numeric equality for finite values. A match returns a static string and
// leaves the buffer untouched, so callers must use the returned pointer. `format` has to consume
// exactly one double.
const char* FormatValue(double value, char* buffer, size_t size, const char* format) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    for (const Marker& m : kMarkers) {
        if (bits == m.bits || (std::isfinite(value) && value == m.plc)) return m.text;
    }
    if (!buffer || size == 0) return "";
    FormatToBuffer(buffer, size, format, value);
    return buffer;
}

// For example x 1.5, y 2, c 1.5707963 and part 42 give "(1.500, 2.000, 90.000, 0x0000002a)".
const char* FormatPositionXYC(double x, double y, double c, uint32_t partId, char (&buffer)[64]) {
    char bx[16], by[16], bc[16];
    FormatToBuffer(buffer, sizeof buffer, "(%s, %s, %s, 0x%08x)", FormatValue(x, bx, sizeof bx, "%.3f"),
                   FormatValue(y, by, sizeof by, "%.3f"), FormatValue(c * kRadiansToDegrees, bc, sizeof bc, "%.3f"),
                   partId);
    return buffer;
}

const char* FormatLimitVADJ(const DynamicsLimits& limits, char (&buffer)[64]) {
    char bv[16], ba[16], bd[16], bj[16];
    FormatToBuffer(buffer, sizeof buffer, "(%s, %s, %s, %s)", FormatValue(limits.V, bv, sizeof bv, "%.1f"),
                   FormatValue(limits.A, ba, sizeof ba, "%.1f"),
                   FormatValue(limits.D, bd, sizeof bd, "%.1f"), FormatValue(limits.J, bj, sizeof bj, "%.1f"));
    return buffer;
}

const char* GapModeName(uint16_t mode) {
    switch (mode) {
        case 0: return "Invalid";
        case 1: return "Standard1D";
        case 2: return "Fast1D";
        case 3: return "Standard_2D_Geometries";
        case 4: return "Fast_2D_Geometries";
        case 5: return "Standard_2D_Centers";
        default: return "<Unknown Gap Mode>";
    }
}
