// The value tests of the collision-avoidance blocks, on doubles after
// `PlcValueToNc`: the limits the collision-avoidance group applies to its own
// defaults, so that what a block accepts the group takes.
#pragma once

#include "plclib/common/plc_markers.h"

namespace brisko {

// A plain number: finite and none of the markers' PLC spellings, of either
// sign.
inline bool ClassifyPlcSentinel(double x) {
    if (plclib::IsNanOrInfinity(x)) return false;
    for (double marker : {kPlcDefault, kPlcIgnore, kPlcInvalid, kPlcMaximum})
        if (x == marker || x == -marker) return false;
    return true;
}
inline bool IsMaximumValue(double x) { return HasBits(x, kMaximumBits) || x == kPlcMaximum; }

// Accelerations (minimum 1) and jerks (minimum 10): a plain number at least
// the minimum, or Default or Maximum.
inline bool IsValidDynamicValue(double x, double minimum) {
    return (ClassifyPlcSentinel(x) && x >= minimum) || plclib::IsDefaultValue(x) || IsMaximumValue(x);
}
// A plain number not below 0, or Maximum.
inline bool IsValidVelocity(double x) { return (ClassifyPlcSentinel(x) && x >= 0.0) || IsMaximumValue(x); }
// A plain number not below 0, or Default (the group's configured gap).
inline bool IsValidGap(double x) { return (ClassifyPlcSentinel(x) && x >= 0.0) || plclib::IsDefaultValue(x); }

}  // namespace brisko
