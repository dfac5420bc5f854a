/*
 * Advances a switch search by one candidate. The step computes x from both ends, builds the stop
 * for it into the spare slot, measures its residual and then exchanges slot indices, so no
 * candidate is copied and neither end is overwritten while it is still needed. The bracket must
 * already hold residuals of opposite sign bit, which each step preserves.
 */
#include "axis/planner/search/switch_search.h"

#include <cmath>
#include <variant>

#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/search/switch_candidates.h"

namespace {

// Factor by which every step shrinks the projection radius.
constexpr double kRadiusShrink = 0.5;

}  // namespace

void BuildCandidateOfShape(double x, const SwitchShapeDescription& shape, StopSlot& slot) {
    // The visit fixes the limits' type at compile time and the switch picks the shape. Reversals
    // are built from the phase's start knot alone, exits from the whole phase.
    std::visit(
        [&](const auto& limits) {
            switch (shape.shape) {
                case SwitchShape::ReverseViaJerk:
                    BuildReverseViaJerkCandidate(x, limits, *shape.phase.start, slot);
                    return;
                case SwitchShape::ExitJerkPhase:
                    BuildExitJerkPhaseCandidate(x, shape.phase, limits, slot);
                    return;
                case SwitchShape::ReverseViaAcceleration:
                    BuildReverseViaAccelerationCandidate(x, limits, *shape.phase.start, slot);
                    return;
                case SwitchShape::ExitAccelerationPhase:
                    BuildExitAccelerationPhaseCandidate(x, shape.phase, limits, slot);
                    return;
            }
            TrapUnreachable();
        },
        shape.limits);
}

int32_t SwitchSearchStep(const ItpSettings& settings, SwitchSearch& search) {
    SearchBracket& b = search.bracket;
    const BracketEntry& lo = b.Low();
    const BracketEntry& hi = b.High();
    // Uses the radius before it is halved: a search starting with radius 8 steps with 8, 4, 2 and
    // so on.
    const double x = ItpSwitchValue(settings, lo.x, lo.residual, hi.x, hi.residual, search.radius);
    search.iterations += 1;
    search.radius *= kRadiusShrink;

    BracketEntry& spare = b.Spare();
    if (spare.stop == nullptr) RaiseAbsentValue();
    spare.x = x;
    BuildCandidateOfShape(x, search.shape, *spare.stop);
    spare.residual = StopResidual(search.target, *spare.stop);

    const uint32_t fresh = b.spare;
    // With residuals -0.4 and 0.3 at the ends, a fresh 0.1 replaces the upper end, whose old slot
    // becomes the spare. A zero also goes to a side by its sign bit, so the caller has to test the
    // returned end for an exact hit.
    if (std::signbit(spare.residual) == std::signbit(hi.residual)) {
        b.spare = b.high;
        b.high = fresh;
        return kUpperEnd;
    }
    b.spare = b.low;
    b.low = fresh;
    return kLowerEnd;
}
