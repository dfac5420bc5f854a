// The appenders of one tagged phase (phase_regime.h) over where they read
// the last knot and store the one they make: the trajectory itself, or its
// mirror, whose knots are stored turned back as they are made. Inline, for
// the approaches that run on a mirror as one body.
#pragma once

#include <cstdint>

#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/foundation/phase_regime.h"
#include "axis/planner/foundation/planner_fatal.h"

namespace phase_regime_detail {

// Position after d seconds with jerk j from a knot.
inline ExtendedPosition IntegratedPosition(const TrajectoryKnot& k, double d, double j) {
    ExtendedPosition p = k.position;
    p.AddDouble(((j / 6 * d + k.acceleration / 2) * d + k.velocity) * d);
    return p;
}

inline KnotPhaseRecord NothingAppended(const TrajectoryKnot& L, double jerk) {
    return KnotPhaseRecord{0.0, jerk, L.position, L.velocity, L.acceleration};
}

// Where an appender reads the last knot and stores the one it makes: the
// trajectory itself, or its mirror (below). The `WithRoom` kinds are for a
// caller that made sure the storage takes every knot its appenders make:
// their stores ask no capacity.
struct DirectKnots {
    const KnotTrajectory& trajectory;
    // the count kept here as well (see DirectKnotsWithRoom)
    mutable uint64_t count;

    explicit DirectKnots(const KnotTrajectory& t) : trajectory(t), count(*t.count) {}

    // KnotTrajectory::Last and Push on the kept count
    const TrajectoryKnot& Last() const {
        if (count == 0) RaiseAbsentValue();
        return trajectory.knots[count - 1];
    }
    bool Push(const TrajectoryKnot& k) const {
        if (KnotTrajectory::IsFullAt(count, trajectory.capacity)) return false;
        CopyKnot(trajectory.knots[count], k);
        count += 1;
        *trajectory.count = count;
        return true;
    }
};

// The count and the last knot are kept here as well: a knot's millions may
// share the storage of the count, so each store of a knot would otherwise
// read the count back and ask Last's test again.
struct DirectKnotsWithRoom {
    const KnotTrajectory& trajectory;
    mutable uint64_t count;
    mutable TrajectoryKnot* last;

    explicit DirectKnotsWithRoom(const KnotTrajectory& t)
        : trajectory(t), count(*t.count), last(t.knots + (*t.count - 1)) {}

    const TrajectoryKnot& Last() const { return *last; }
    bool Push(const TrajectoryKnot& k) const {
        TrajectoryKnot& to = trajectory.knots[count];
        CopyKnot(to, k);
        count += 1;
        *trajectory.count = count;
        last = &to;
        return true;
    }
};

// Room for n more knots: every one of n pushes finds the storage not full.
inline bool HasRoomFor(const KnotTrajectory& trajectory, uint64_t n) {
    const uint64_t c = trajectory.Count();
    return c != 0 && c + n <= trajectory.capacity;
}

// Phases made on the mirror of a trajectory that is not mirrored: `last`
// holds the mirror of its last knot, and each knot made is stored as Mirror
// turns it back. The arithmetic is the mirror's own.
template <bool kRoomKnown>
struct MirroredKnotsOf {
    const KnotTrajectory& trajectory;
    TrajectoryKnot& last;

    const TrajectoryKnot& Last() const { return last; }
    bool Push(const TrajectoryKnot& k) const {
        if (!kRoomKnown && trajectory.IsFull()) return false;
        TrajectoryKnot back;
        CopyKnot(back, k);
        MirrorKnot(back);
        CopyKnot(trajectory.knots[*trajectory.count], back);
        *trajectory.count += 1;
        CopyKnot(last, k);
        return true;
    }
};
using MirroredKnots = MirroredKnotsOf<false>;

// With room for every knot: the count kept here (DirectKnotsWithRoom's
// reason).
struct MirroredKnotsWithRoom {
    const KnotTrajectory& trajectory;
    TrajectoryKnot& last;
    mutable uint64_t count;

    MirroredKnotsWithRoom(const KnotTrajectory& t, TrajectoryKnot& mirroredLast)
        : trajectory(t), last(mirroredLast), count(*t.count) {}

    const TrajectoryKnot& Last() const { return last; }
    bool Push(const TrajectoryKnot& k) const {
        TrajectoryKnot back;
        CopyKnot(back, k);
        MirrorKnot(back);
        CopyKnot(trajectory.knots[count], back);
        count += 1;
        *trajectory.count = count;
        CopyKnot(last, k);
        return true;
    }
};

template <class Knots>
inline void PushTimed(const Knots& to, const TrajectoryKnot& k) {
    if (!to.Push(k)) RaiseKnotStorageFull();
}

// Target-reaching phases: a full storage is fatal 9.
template <class Knots>
void PushTargeted(const Knots& to, const TrajectoryKnot& k) {
    if (!to.Push(k)) RaiseAbsentValue();
}

// Advances the last knot over t with jerk j and appends it with the exact
// target velocity and acceleration.
template <class Knots>
KnotPhaseRecord AppendReached(const Knots& to, const TrajectoryKnot& L, double t, double j, double sixth,
                              double targetVelocity, double targetAcceleration, PhaseTag tag) {
    JerkState s{L.velocity, L.acceleration, L.position};
    s.Advance(t, j, sixth);
    TrajectoryKnot k;
    k.position = s.position;
    k.velocity = targetVelocity;
    k.acceleration = targetAcceleration;
    k.time = L.time + t;
    k.jerk = j;
    k.tag = tag;
    PushTargeted(to, k);
    return KnotPhaseRecord{t, j, s.position, targetVelocity, targetAcceleration};
}

template <class Knots>
uint64_t ApplyCandidate(const Knots& to, const PhaseCandidate& candidate, double jerk) {
    if (candidate.duration > 0) {
        const TrajectoryKnot& L = to.Last();
        TrajectoryKnot k;
        k.position = IntegratedPosition(L, candidate.duration, jerk);
        k.velocity = candidate.endVelocity;
        k.acceleration = candidate.endAcceleration;
        k.time = L.time + candidate.duration;
        k.jerk = jerk;
        k.tag = PhaseTag::Start;
        PushTimed(to, k);
    }
    return candidate.nextRegime;
}

template <class Knots>
KnotPhaseRecord JerkPhaseToState(const Knots& to, double targetVelocity, double targetAcceleration, double defaultJerk,
                                 PhaseTag tag) {
    const TrajectoryKnot& L = to.Last();
    const double dv = targetVelocity - L.velocity;
    const double da = targetAcceleration - L.acceleration;
    const double j = dv == 0 ? defaultJerk : (da / 2 + L.acceleration) * da / dv;
    const double t = da / (j == 0 ? defaultJerk : j);
    if (!(t > 0)) return NothingAppended(L, j);
    return AppendReached(to, L, t, j, j / 6, targetVelocity, targetAcceleration, tag);
}

template <class Knots>
KnotPhaseRecord HoldToVelocity(const Knots& to, double targetVelocity, double targetAcceleration, double defaultJerk,
                               PhaseTag tag) {
    const TrajectoryKnot& L = to.Last();
    const double dv = targetVelocity - L.velocity;
    const double da = targetAcceleration - L.acceleration;
    // The held acceleration is passed as the target, so j is 0 or nearly so.
    // A zero numerator gives a signed zero whose sign the comparison tells
    // (a NaN dv still divides), and a zero j is its own sixth: the hold's
    // position then waits on no division but its duration's.
    const double num = (da / 2 + L.acceleration) * da;
    const bool zero = num == 0 && dv == dv;
    double j = defaultJerk;
    if (dv != 0) j = zero ? (dv > 0 ? num : -num) : num / dv;
    const double t = L.acceleration != 0 ? dv / L.acceleration : 0.0;
    if (!(t > 0)) return NothingAppended(L, j);
    return AppendReached(to, L, t, j, zero && dv != 0 ? j : j / 6, targetVelocity, targetAcceleration, tag);
}

}  // namespace phase_regime_detail
