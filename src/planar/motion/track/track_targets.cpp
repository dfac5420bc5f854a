/*
 * Recognises gap values that stand for "not given" and resolves a modulo target with a direction
 * to a position; the two helpers share no state.
 */
#include "planar/motion/track/track_targets.h"

#include <bit>

#include "axis/commands/companions/timed_states.h"
#include "runtime/util/no_value.h"

bool IsDefaultGap(double gap) {
    // The markers are matched by bit pattern, so a value differing from them in one bit counts as
    // a given gap.
    const uint64_t bits = std::bit_cast<uint64_t>(gap);
    return bits == kDefaultBits || bits == kDefaultNegativeBits || gap == kPlcDefault;
}

int32_t ModuloTarget(double x, double target, uint16_t direction, double period, uint32_t turns, double tolerance,
                     double& out) {
    // Positive -> 1, ShortestWay -> 0, Negative -> 2.
    const int32_t mode = direction == 1 ? 1 : (direction == 2 ? 0 : 2);
    const ModuloDistance d = ComputeModuloDistance(x, target, mode, period, static_cast<double>(turns), tolerance);
    // On a failure `out` keeps its previous value.
    if (d.result != 0) return static_cast<int32_t>(d.result);
    out = d.position;
    return 0;
}
