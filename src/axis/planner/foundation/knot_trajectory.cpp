/*
 * Builds and edits motion as knots, each holding the state that one constant-jerk phase ends in.
 * The appenders read the last knot, integrate position, velocity and acceleration forward from it,
 * and push the result, so the order of calls is the order of motion and a first knot must already
 * exist. The methods are const, yet they write through the view's pointers into storage that other
 * views may share. A full storage is reported by a return value in some appenders and is fatal in
 * others.
 */
#include "axis/planner/foundation/knot_trajectory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "axis/planner/foundation/phase_plane.h"

namespace {

// Jerks beyond this are taken as an instantaneous acceleration step.
constexpr double kJerkClamp = 1e30;

}  // namespace

// The polynomials in duration are evaluated in nested form. The end acceleration is stored as
// given, without comparing it with the integrated value, so the caller must keep it consistent:
// from rest, jerk 3 for 2 s gives velocity 6 and position 4, and endAcceleration should be 6.
bool KnotTrajectory::AppendPhase(double duration, double jerk, double endAcceleration, PhaseTag tag) const {
    const TrajectoryKnot& L = Last();
    TrajectoryKnot k;
    k.position = L.position;
    k.position.AddDouble(((jerk / 6 * duration + L.acceleration / 2) * duration + L.velocity) * duration);
    k.velocity = (jerk / 2 * duration + L.acceleration) * duration + L.velocity;
    k.acceleration = endAcceleration;
    k.time = L.time + duration;
    k.jerk = jerk;
    k.tag = tag;
    return Push(k);
}

JerkPhaseAppendResult KnotTrajectory::AppendJerkPhaseToVelocity(double targetVelocity, double jerkMagnitude,
                                                               uint8_t direction, PhaseTag tag) const {
    double j;
    if (direction == kJerkPositive) {
        j = jerkMagnitude;
    } else if (direction == kJerkNegative) {
        j = -jerkMagnitude;
    } else {
        TrapUnreachable();
    }
    const TrajectoryKnot& L = Last();
    // Velocity under constant jerk behaves like position under constant acceleration, so the
    // position solver is fed velocity and acceleration, one derivative up.
    std::optional<double> t = TimeToReachPosition({L.velocity, L.acceleration}, targetVelocity, j);
    if (!t) return {false, kVelocityNeverReached};
    JerkState s{L.velocity, L.acceleration, L.position};
    s.Advance(*t, j);
    TrajectoryKnot k;
    k.position = s.position;
    // The target itself is stored, not the integrated velocity, so rounding does not carry into
    // the next phase.
    k.velocity = targetVelocity;
    k.acceleration = s.acceleration;
    k.time = L.time + *t;
    k.jerk = j;
    k.tag = tag;
    if (!Push(k)) return {false, kTrajectoryFull};
    return {true, 0};
}

namespace {

// Appends the knots of `other` after its first, each given by `place` the
// knot it copies.
template <class Place>
bool AppendKnots(const KnotTrajectory& to, const KnotTrajectory& other, Place place) {
    const uint64_t n = *other.count;  // taken first: other may be this very storage
    uint32_t mine = *to.count == 0 ? 0u : static_cast<uint32_t>(*to.count - 1);
    uint32_t theirs = n == 0 ? 0u : static_cast<uint32_t>(n - 1);
    // The junction knot is shared, so 4 knots plus 4 need 7 places: 3 + 3 passes against a
    // capacity of 7. Zero capacity is tested first because the subtraction would wrap.
    if (to.capacity == 0 || static_cast<uint64_t>(mine) + theirs > to.capacity - 1u) return false;
    if (n < 2) return true;
    const double end = to.Last().time;
    // the count and both knot pointers in locals: a knot store could alias
    // them, so they would be reloaded after every knot
    uint64_t c = *to.count;
    TrajectoryKnot* const into = to.knots;
    const TrajectoryKnot* const from = other.knots;
    // Writing starts at the old count, so appending a trajectory to itself still reads only its
    // original knots.
    for (uint64_t i = 1; i < n; ++i, ++c) {
        TrajectoryKnot& k = into[c];
        CopyKnot(k, from[i]);
        k.time = end + from[i].time;
        place(k);
    }
    *to.count = c;
    return true;
}

}  // namespace

bool KnotTrajectory::Append(const KnotTrajectory& other) const {
    return AppendKnots(*this, other, [](TrajectoryKnot&) {});
}

bool KnotTrajectory::AppendShifted(const KnotTrajectory& other, const ExtendedPosition& offset) const {
    const ExtendedPosition o = offset;  // the offset may be one of the knots
    return AppendKnots(*this, other, [&o](TrajectoryKnot& k) { k.position.Add(o); });
}

void KnotTrajectory::Mirror() const {
    const uint64_t n = *count;
    if (n == 0) return;
    // the first knot ends no phase: its jerk and tag stay
    MirrorKnotState(knots[0]);
    for (uint64_t i = 1; i < n; ++i) {
        MirrorKnot(knots[i]);
    }
}

// Knot 0 keeps its tag, whatever it is.
void KnotTrajectory::ClearStartTags() const {
    for (uint64_t i = 1; i < *count; ++i) {
        if (knots[i].tag == PhaseTag::Start) knots[i].tag = PhaseTag::Free;
    }
}

// Both checks come before any write, so a rejected range leaves the storage untouched. Times are
// kept as they are, not rebased to zero.
void KnotTrajectory::AssignRange(const TrajectoryKnot* first, const TrajectoryKnot* last) const {
    if (last < first) RaiseKnotStorageFull();
    auto n = static_cast<uint64_t>(last - first);
    if (n > capacity) RaiseKnotStorageFull();
    // The range may lie inside this very storage.
    if (n > 0) std::memmove(static_cast<void*>(knots), first, n * sizeof(TrajectoryKnot));
    *count = n;
}

VelocityRange KnotTrajectory::GetVelocityRange() const {
    const uint64_t n = *count;
    if (n == 0) RaiseAbsentValue();
    VelocityRange r{knots[0].velocity, knots[0].velocity};
    auto widen = [&r](double v) {
        r.minimum = std::min(r.minimum, v);
        r.maximum = std::max(r.maximum, v);
    };
    for (uint64_t i = 1; i < n; ++i) {
        const TrajectoryKnot& A = knots[i - 1];
        const TrajectoryKnot& B = knots[i];
        // Acceleration that keeps its sign makes velocity monotone, so such a phase has no extreme
        // inside it.
        if (!(A.acceleration * B.acceleration <= 0)) continue;
        double extreme;
        if (B.jerk == 0) {
            extreme = A.velocity;
        } else {
            double tau = -A.acceleration / B.jerk;
            // The extreme is computed from the nearer end of the phase. With velocity 0,
            // acceleration 2 and jerk -1 for 3 s, tau is 2, past the middle, so it is taken 1 s
            // back from the end: 1.5 + 1 - 0.5 = 2.
            if (tau < (B.time - A.time) / 2) {
                double s = std::max(tau, 0.0);
                extreme = A.velocity + A.acceleration * s + B.jerk * s * s / 2;
            } else {
                double s = std::max(B.acceleration / B.jerk, 0.0);
                extreme = B.velocity - B.acceleration * s + B.jerk * s * s / 2;
            }
        }
        widen(extreme);
    }
    widen(knots[n - 1].velocity);
    return r;
}

KnotPhaseRecord AppendPhaseToVelocityAndAcceleration(const KnotTrajectory& trajectory, double targetVelocity,
                                                 double targetAcceleration, double maxDuration, double defaultJerk,
                                                 PhaseTag tag) {
    const TrajectoryKnot& L = trajectory.Last();
    const double a0 = L.acceleration;
    const double dv = targetVelocity - L.velocity;
    // This follows from a1² - a0² = 2·j·dv: going from acceleration 0 to 2 while gaining velocity
    // 2 needs jerk 1 for 2 s. With dv zero the quotient is undefined, so the default jerk is used.
    double j = dv == 0 ? defaultJerk : (targetAcceleration * targetAcceleration - a0 * a0) / (2 * dv);
    j = std::clamp(j, -kJerkClamp, kJerkClamp);
    double T;
    if (j != 0) {
        T = (targetAcceleration - a0) / j;
    } else if (a0 != 0) {
        T = dv / a0;
    } else {
        // Without jerk or acceleration there is no time to solve for; a zero default jerk then
        // means holding the state for maxDuration.
        T = defaultJerk == 0 ? maxDuration : 0.0;
    }
    JerkState s{L.velocity, a0, L.position};
    KnotPhaseRecord rec;
    rec.jerk = j;
    if (maxDuration >= T) {
        s.Advance(T, j);
        rec.duration = T;
        rec.velocity = targetVelocity;
        rec.acceleration = targetAcceleration;
    } else {
        s.Advance(maxDuration, j);
        rec.duration = maxDuration;
        rec.velocity = s.velocity;
        rec.acceleration = s.acceleration;
    }
    rec.position = s.position;
    TrajectoryKnot k;
    k.position = rec.position;
    k.velocity = rec.velocity;
    k.acceleration = rec.acceleration;
    // Knot times never step backwards even when the solved duration is negative, while the record
    // keeps that duration as computed.
    k.time = L.time + std::max(rec.duration, 0.0);
    k.jerk = j;
    k.tag = tag;
    if (!trajectory.Push(k)) RaiseAbsentValue();
    return rec;
}

// Shifts positions only. The loop stops on pointer equality, so begin must not lie beyond end; an
// empty range does nothing.
void OffsetKnotPositions(const ExtendedPosition& offset, KnotRange range) {
    const ExtendedPosition o = offset;  // the offset may be one of the knots
    for (TrajectoryKnot* k = range.begin; k != range.end; ++k) k->position.Add(o);
}
