/*
 * Assembles candidate trajectories inside a stop slot: a switch state becomes knot 0, the reversal
 * shapes add a jerk phase that ends at rest velocity, and a stop is appended last. The exit shapes
 * read the switch state off an existing phase, while the reversal shapes compute it from a start
 * knot so that the crossing lands on velocity 0. Class differences come in through overloaded
 * helpers, so the templates hold the shared steps and the public functions only forward to them. A
 * stop that fails leaves the slot empty, whereas an input that admits no switch state raises.
 */
#include "axis/planner/search/switch_candidates.h"

#include <cmath>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/foundation/planner_fatal.h"
#include "axis/planner/transitions/stops.h"

namespace {

// The stop after a zero crossing: the motion now runs forwards from rest
// velocity, so only the normal limits govern it.
bool AppendStopAfterCrossing(const SymmetricLimits& c, const KnotTrajectory& t) {
    return AppendStopSymmetric({c.acceleration, c.jerk}, t);
}
// SymmetricLimits matches the plain function above exactly and is preferred there, so this
// template serves the classes whose deceleration is a separate value.
template <class Limits>
bool AppendStopAfterCrossing(const Limits& c, const KnotTrajectory& t) {
    return AppendStop({c.acceleration, c.deceleration, c.jerk}, t);
}

// The slot holding the switch state as its only knot.
KnotTrajectory StartCandidate(StopSlot& slot, const KnotSample& switchState) {
    // Emplacing discards any earlier candidate. The returned view writes into the slot's own
    // buffer, so later pushes land in the slot, and the view must not be used once the slot is
    // reset.
    KnotBuffer11& b = slot.emplace();
    b.Reset(switchState);
    return b.View();
}

// Engaged only when the whole candidate was built.
bool Settle(StopSlot& slot, bool built) {
    if (!built) slot.reset();
    return built;
}

// Settle's result is dropped here, so a caller learns of a failed stop only from the empty slot.
// The state is evaluated and checked before the slot is emplaced.
template <class Limits>
void BuildExitAcceleration(double x, const StateSegmentRef& phase, const Limits& limits, StopSlot& slot) {
    const SegmentEvaluation s = EvaluateAccelerationSegmentAtVelocity(x, phase);
    if (!s.ok) RaiseAbsentValue();
    Settle(slot, AppendClassStop(limits, StartCandidate(slot, s.sample)));
}

template <class Limits>
void BuildExitJerk(double x, const StateSegmentRef& phase, const Limits& limits, StopSlot& slot) {
    const SegmentEvaluation s = EvaluateJerkSegmentAtAcceleration(x, phase);
    if (!s.ok) RaiseAbsentValue();
    Settle(slot, AppendClassStop(limits, StartCandidate(slot, s.sample)));
}

template <class Limits>
bool ZeroCrossing(double x, const Limits& limits, const KnotTrajectory& trajectory) {
    // The phase runs with jerk -j, so going from acceleration a to x takes (a - x) / j. With a =
    // 2, x = 1, j = 1 and velocity -1.5, T is 1, the velocity gains 2 - 0.5 = 1.5 and ends at 0,
    // and the position changes by -1/6 + 1 - 1.5 = -2/3.
    const double j = ReversalJerk(limits);
    const TrajectoryKnot& L = trajectory.Last();
    double T = (L.acceleration - x) / j;
    // The negated test also catches NaN. The new knot therefore never precedes the last one.
    if (!(T >= 0)) T = 0.0;
    TrajectoryKnot k;
    k.position = L.position;
    k.position.AddDouble(((-j / 6 * T + L.acceleration / 2) * T + L.velocity) * T);
    // Exactly 0: the phase was chosen to end at rest velocity.
    k.velocity = 0.0;
    k.acceleration = x;
    k.time = L.time + T;
    // A knot stores the jerk of the phase that ends at it, hence -j here and not on the switch
    // knot.
    k.jerk = -j;
    k.tag = PhaseTag::Start;
    if (!trajectory.Push(k)) RaiseKnotStorageFull();
    return AppendStopAfterCrossing(limits, trajectory);
}

template <class Limits>
bool BuildReverseViaAcceleration(double x, const Limits& limits, const KnotSample& P, StopSlot& slot) {
    const double j = ReversalJerk(limits);
    // The jerk phase from a to x gains (a² - x²) / (2j) of velocity, so it must begin at minus
    // that gain to finish at 0. For a = 2, x = 1, j = 1 this gives -1.5.
    double vs = (P.acceleration - x) * (P.acceleration + x) * 0.5 / (-j);
    // At the bracket's start the rounded switch velocity may lie a few ulps
    // before the start knot's: the switch is then the start knot itself.
    if ((P.acceleration > 0 && vs < P.velocity) || (P.acceleration < 0 && vs > P.velocity)) vs = P.velocity;
    const KnotSample S = AdvanceWithAccelerationToVelocity(P, vs);
    return Settle(slot, ZeroCrossing(x, limits, StartCandidate(slot, S)));
}

template <class Limits>
bool BuildReverseViaJerk(double x, const Limits& limits, const KnotSample& P, StopSlot& slot) {
    const double j = ReversalJerk(limits);
    // Rising from a to the peak b gains (b² - a²) / (2j) and falling to x gains (b² - x²) / (2j);
    // together they must cancel the start velocity, which solves to b² = q. With a = 0, x = 1, j =
    // 1 and velocity -3.5, q is 4 and b is 2: gains of 2 and 1.5.
    const double q = (x * x + P.acceleration * P.acceleration) / 2 - P.velocity * j;
    if (q < 0) RaiseEmptyValue();
    const double b = std::sqrt(q);
    // When the start is already at the peak there is no phase to run and P itself is the switch
    // state. Otherwise the sign of the jerk follows the direction towards b.
    const KnotSample S = b == P.acceleration ? P : AdvanceWithJerkToAcceleration(P, b, b > P.acceleration ? j : -j);
    return Settle(slot, ZeroCrossing(x, limits, StartCandidate(slot, S)));
}

}  // namespace

// These overloads instantiate the file-local templates, so a new limit class needs one in each
// group.
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase, const SymmetricLimits& limits,
                                         StopSlot& slot) {
    BuildExitAcceleration(x, phase, limits, slot);
}
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase,
                                         const LimitsWithHigherDeceleration& limits, StopSlot& slot) {
    BuildExitAcceleration(x, phase, limits, slot);
}
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase, const AsymmetricLimits& limits,
                                         StopSlot& slot) {
    BuildExitAcceleration(x, phase, limits, slot);
}
void BuildExitAccelerationPhaseCandidate(double x, const StateSegmentRef& phase,
                                         const LimitsWithHigherDecelerationAndJerk& limits, StopSlot& slot) {
    BuildExitAcceleration(x, phase, limits, slot);
}

void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const SymmetricLimits& limits,
                                 StopSlot& slot) {
    BuildExitJerk(x, phase, limits, slot);
}
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const LimitsWithHigherDeceleration& limits,
                                 StopSlot& slot) {
    BuildExitJerk(x, phase, limits, slot);
}
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase, const AsymmetricLimits& limits,
                                 StopSlot& slot) {
    BuildExitJerk(x, phase, limits, slot);
}
void BuildExitJerkPhaseCandidate(double x, const StateSegmentRef& phase,
                                 const LimitsWithHigherDecelerationAndJerk& limits, StopSlot& slot) {
    BuildExitJerk(x, phase, limits, slot);
}

bool BuildReverseViaAccelerationCandidate(double x, const SymmetricLimits& limits, const KnotSample& start,
                                          StopSlot& slot) {
    return BuildReverseViaAcceleration(x, limits, start, slot);
}
bool BuildReverseViaAccelerationCandidate(double x, const LimitsWithHigherDeceleration& limits,
                                          const KnotSample& start, StopSlot& slot) {
    return BuildReverseViaAcceleration(x, limits, start, slot);
}
bool BuildReverseViaAccelerationCandidate(double x, const AsymmetricLimits& limits, const KnotSample& start,
                                          StopSlot& slot) {
    return BuildReverseViaAcceleration(x, limits, start, slot);
}
bool BuildReverseViaAccelerationCandidate(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                                          const KnotSample& start, StopSlot& slot) {
    return BuildReverseViaAcceleration(x, limits, start, slot);
}

bool BuildReverseViaJerkCandidate(double x, const SymmetricLimits& limits, const KnotSample& start, StopSlot& slot) {
    return BuildReverseViaJerk(x, limits, start, slot);
}
bool BuildReverseViaJerkCandidate(double x, const LimitsWithHigherDeceleration& limits, const KnotSample& start,
                                  StopSlot& slot) {
    return BuildReverseViaJerk(x, limits, start, slot);
}
bool BuildReverseViaJerkCandidate(double x, const AsymmetricLimits& limits, const KnotSample& start,
                                  StopSlot& slot) {
    return BuildReverseViaJerk(x, limits, start, slot);
}
bool BuildReverseViaJerkCandidate(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                                  const KnotSample& start, StopSlot& slot) {
    return BuildReverseViaJerk(x, limits, start, slot);
}

// Works directly on the caller's trajectory without a slot: if the stop returns false, the
// crossing knot has already been pushed and is not removed here.
bool AppendZeroCrossing(double x, const SymmetricLimits& limits, const KnotTrajectory& trajectory) {
    return ZeroCrossing(x, limits, trajectory);
}
bool AppendZeroCrossing(double x, const LimitsWithHigherDeceleration& limits, const KnotTrajectory& trajectory) {
    return ZeroCrossing(x, limits, trajectory);
}
bool AppendZeroCrossing(double x, const AsymmetricLimits& limits, const KnotTrajectory& trajectory) {
    return ZeroCrossing(x, limits, trajectory);
}
bool AppendZeroCrossing(double x, const LimitsWithHigherDecelerationAndJerk& limits,
                        const KnotTrajectory& trajectory) {
    return ZeroCrossing(x, limits, trajectory);
}
