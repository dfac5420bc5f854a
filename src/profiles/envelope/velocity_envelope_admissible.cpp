// The admissible state: the fastest state with which a motion at a distance
// before the envelope's start point can arrive there inside its limit box and
// still lie in the envelope. The first step that answers decides; the last
// resort is the preferred target, which callers check before they use it.
#include <cmath>

#include "profiles/envelope/velocity_envelope.h"
#include "profiles/envelope/velocity_envelope_detail.h"

using namespace envelope_detail;

namespace {

constexpr double kStandstillVelocity = 1e-12;
constexpr double kNoDistance = 1e-10;
constexpr double kArrivalTol = 1e-10;
constexpr double kStateTol = 1e-10;
constexpr double kStrictVelocityTol = 1e-11;
constexpr int kArrivalBisectionSteps = 10;

}  // namespace

EnvelopeState VelocityEnvelope::GetAdmissibleState(double D, const LimitBox& box, const MotionState1D& current) const {
    const EnvelopeState s = VelocityAccelerationOf(current);
    if (!(CornerVelocity() > kStandstillVelocity)) return {0.0, 0.0};
    if (D <= kNoDistance) return s;
    if (!IsLimitBoxValid(box) || !std::isfinite(D) || !std::isfinite(s.velocity) || !std::isfinite(s.acceleration))
        return {0.0, 0.0};
    const double j = SymmetricJerk(box.jmin, box.jmax);
    const MotionState1D start{s.velocity, s.acceleration, 0.0};

    const EnvelopeState G = GetPreferredTargetState(box);
    if (MoveExists(s, G, D, box)) return G;

    // Full positive jerk all the way.
    MotionState1D S1 = start;
    AdvanceByDistance(S1, D, j);
    if (ContainsState(VelocityAccelerationOf(S1), kStrictVelocityTol, kStateTol) &&
        InsideBoxExactly(VelocityAccelerationOf(S1), box))
        return VelocityAccelerationOf(S1);

    EnvelopeState top = GetBrakeableTopState(box);
    const ApproachResult R = PlanApproach(s, box, S1.acceleration, top, D, j);
    const EnvelopeState arrival = VelocityAccelerationOf(R.state);
    if (!R.valid) return arrival;
    if (IsNearlyEqual(R.state.position, D, kArrivalTol, kArrivalTol)) return arrival;

    // Bisection on the arrival acceleration of a transition that fits in D.
    if (arrival.acceleration <= 0.0 && s.acceleration >= 0.0 && !ContainsState(s, kStateTol, kStateTol) &&
        arrival.acceleration > G.acceleration &&
        s.velocity <= box.vmax - s.acceleration * s.acceleration / (2.0 * j)) {
        double lo = std::fmin(arrival.acceleration, box.amax);
        double hi = std::fmax(top.acceleration, G.acceleration);
        ThreePhaseProfile p;
        for (int step = 0; step < kArrivalBisectionSteps; ++step) {
            const double m = (lo + hi) / 2.0;
            const EnvelopeState target{std::fmin(top.velocity, UpperVelocityAt(m).value_or(top.velocity)), m};
            if (PlanTransition(s, target, box, p) && CoveredDistance(p) <= D)
                lo = m;
            else
                hi = m;
        }
        const std::optional<double> w = UpperVelocityAt(lo);
        return {w ? std::fmin(*w, top.velocity) : top.velocity, lo};
    }

    MotionState1D S2 = R.state;
    const bool cruised = CheckCruiseToTop(S2, box, top, D, j);
    const AccelerationInterval I1{std::fmin(top.acceleration, 0.0), std::fmax(top.acceleration, 0.0)};
    const AccelerationInterval I2{std::fmin(S2.acceleration, 0.0), std::fmax(S2.acceleration, 0.0)};
    if (cruised) {
        const std::optional<EnvelopeState> B = SearchBoundaryState(I2, I1, D, start, top.velocity, box);
        return B ? *B : VelocityAccelerationOf(S2);
    }
    const std::optional<FallbackCandidate> F = PlanViaTransition(S2, R.state, G, box, top, D, j);
    if (F && F->isFinal) return F->state;
    if (MoveExists(s, arrival, D, box)) return arrival;
    if (F) return F->state;
    if (const std::optional<EnvelopeState> B = SearchBoundaryState(I2, I1, D, start, top.velocity, box)) return *B;
    if (const std::optional<EnvelopeState> H = PlanViaReachableRegion(s, box, top.velocity, D, j)) return *H;
    return G;
}
