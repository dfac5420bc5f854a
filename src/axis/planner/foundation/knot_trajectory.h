// Trajectories as short fixed-capacity lists of knots: each knot holds the
// full motion state at one instant and the phase that ends at it has constant
// jerk. All planner code reaches a storage through the KnotTrajectory view.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/planner/foundation/motion_state_1d.h"
#include "axis/planner/foundation/planner_fatal.h"

// Label of the phase that ends at a knot; the same values name the regime
// that the timeline algorithms continue with.
enum class PhaseTag : uint8_t {
    Free = 0,
    Start = 1,
    CruiseMaxVelocity = 2,
    CruiseMinVelocity = 3,
    HoldAccelerationNegative = 4,
    HoldBrakingPositive = 5,
    HoldBrakingNegative = 6,
    HoldAccelerationPositive = 7,
    HoldMinAcceleration = 8,
    HoldMaxAcceleration = 9,
    ReduceToStandstillPositive = 10,
    ReduceToStandstillNegative = 11,
    ApproachMinVelocity = 12,
    ApproachMaxVelocity = 13,
};
inline constexpr uint32_t kPhaseTagCount = 14;

// Mirror partner of a tag; any value outside the 14 is an impossible state.
// Inline: the approaches built on a mirror turn each knot back as they
// make it.
inline PhaseTag MirrorPhaseTag(PhaseTag tag) {
    static constexpr PhaseTag kMirror[kPhaseTagCount] = {
        PhaseTag::Free,
        PhaseTag::Start,
        PhaseTag::CruiseMinVelocity,
        PhaseTag::CruiseMaxVelocity,
        PhaseTag::HoldAccelerationPositive,
        PhaseTag::HoldBrakingNegative,
        PhaseTag::HoldBrakingPositive,
        PhaseTag::HoldAccelerationNegative,
        PhaseTag::HoldMaxAcceleration,
        PhaseTag::HoldMinAcceleration,
        PhaseTag::ReduceToStandstillNegative,
        PhaseTag::ReduceToStandstillPositive,
        PhaseTag::ApproachMaxVelocity,
        PhaseTag::ApproachMinVelocity,
    };
    const auto i = static_cast<uint32_t>(tag);
    if (i >= kPhaseTagCount) TrapUnreachable();
    return kMirror[i];
}

struct TrajectoryKnot : KnotSample {
    double time = 0.0;  // from the trajectory's start
    double jerk = 0.0;  // of the phase that ends here; meaningless in the first knot
    PhaseTag tag = PhaseTag::Free;
};

// A half-open range of knots [begin, end).
struct KnotRange {
    TrajectoryKnot* begin = nullptr;
    TrajectoryKnot* end = nullptr;

    uint64_t Size() const { return static_cast<uint64_t>(end - begin); }

    // A pair iterator (the earlier knot of two neighbours) moved forward by
    // `steps` pairs, never beyond the last pair.
    TrajectoryKnot* Advance(TrajectoryKnot* pair, uint64_t steps) const {
        const uint64_t lastPair = Size() < 2 ? 0 : Size() - 2;
        const auto at = static_cast<uint64_t>(pair - begin);
        return begin + (at >= lastPair || steps > lastPair - at ? lastPair : at + steps);
    }
};

// The interval of a trajectory in which a time lies.
struct KnotInterval {
    KnotRange trajectory;
    const TrajectoryKnot* before = nullptr;
    const TrajectoryKnot* after = nullptr;  // its jerk is the interval's jerk
    double since = 0.0;                     // from before to the time, >= 0
    double until = 0.0;                     // from the time to after, >= 0
};

// Result of a phase that must reach a target velocity.
struct JerkPhaseAppendResult {
    bool ok = false;
    uint8_t reason = 0;  // on failure: kVelocityNeverReached or kTrajectoryFull
};
inline constexpr uint8_t kVelocityNeverReached = 0;
inline constexpr uint8_t kTrajectoryFull = 1;

// Jerk direction of AppendJerkPhaseToVelocity.
inline constexpr uint8_t kJerkNegative = 0;
inline constexpr uint8_t kJerkPositive = 1;

// The phase an appender built: its duration, jerk and end state.
struct KnotPhaseRecord {
    double duration = 0.0;
    double jerk = 0.0;
    ExtendedPosition position;
    double velocity = 0.0;
    double acceleration = 0.0;
};

struct VelocityRange {
    double minimum = 0.0;
    double maximum = 0.0;
};

// Any-capacity view of a knot storage: the count lives in the storage, so
// every view of one storage sees the same count.
struct KnotTrajectory {
    TrajectoryKnot* knots = nullptr;
    uint64_t* count = nullptr;
    uint32_t capacity = 0;

    uint64_t Count() const { return *count; }
    inline bool IsFull() const;
    // Full from the capacity on; an empty storage of one knot counts as
    // full too, as one of none does. One comparison, no branch.
    static bool IsFullAt(uint64_t count, uint32_t capacity) {
        return (count > 1 ? count : uint64_t{1}) >= capacity;
    }
    KnotRange Range() const { return {knots, knots + *count}; }
    TrajectoryKnot& First() const { return knots[0]; }
    // The last knot; an empty trajectory lacks it (fatal).
    inline TrajectoryKnot& Last() const;

    // Editing.
    bool AppendPhase(double duration, double jerk, double endAcceleration, PhaseTag tag) const;
    JerkPhaseAppendResult AppendJerkPhaseToVelocity(double targetVelocity, double jerkMagnitude, uint8_t direction,
                                                    PhaseTag tag) const;
    bool Append(const KnotTrajectory& other) const;
    // Append with every appended position moved by the offset.
    bool AppendShifted(const KnotTrajectory& other, const ExtendedPosition& offset) const;
    void Mirror() const;
    void ClearStartTags() const;
    void AssignRange(const TrajectoryKnot* first, const TrajectoryKnot* last) const;
    VelocityRange GetVelocityRange() const;

    // Evaluation and cutting.
    static std::optional<KnotInterval> LocateTime(double t, KnotRange range);
    std::optional<KnotInterval> LocateTime(double t) const { return LocateTime(t, Range()); }
    // Inline (knot_evaluation.h): every cycle of a move evaluates.
    inline std::optional<KnotSample> Evaluate(double t) const;
    // The same, the knot search begun at the interval of the last call
    // (`hint`, updated; any value is safe): cyclic callers move forward.
    inline std::optional<KnotSample> Evaluate(double t, uint64_t& hint) const;
    void TruncateAt(double t) const;
    void DropPrefix(double t) const;

    // Stores a knot after the last one; false when full.
    inline bool Push(const TrajectoryKnot& k) const;
};

// Inline: the planners call these for nearly every phase they append.
inline bool KnotTrajectory::IsFull() const { return IsFullAt(*count, capacity); }

inline TrajectoryKnot& KnotTrajectory::Last() const {
    if (*count == 0) RaiseAbsentValue();
    return knots[*count - 1];
}

// What Mirror does to a knot's state, which is all it does to the first.
inline void MirrorKnotState(KnotSample& k) {
    // A remainder strictly inside its range needs none of Negate's
    // corrections: its millions and remainder change sign, the same bits.
    if (std::fabs(k.position.remainder) < kRemainderHalfRange && k.position.millions != INT64_MIN) {
        k.position.millions = -k.position.millions;
        k.position.remainder = -k.position.remainder;
    } else {
        k.position = ExtendedPosition::Negate(k.position);
    }
    k.velocity = -k.velocity;
    k.acceleration = -k.acceleration;
}

// What Mirror does to a knot after the first.
inline void MirrorKnot(TrajectoryKnot& k) {
    MirrorKnotState(k);
    k.jerk = -k.jerk;
    k.tag = MirrorPhaseTag(k.tag);
}

// Mirroring twice gives back exactly the knot whose remainder lies strictly
// inside its range and whose millions are not INT64_MIN (MirrorKnotState's
// plain negation both ways); a knot made outside may be neither.
inline bool MirrorsBackExactly(const KnotSample& k) {
    return std::fabs(k.position.remainder) < kRemainderHalfRange && k.position.millions != INT64_MIN;
}

// Field by field: the planners write a knot's fields one by one just before
// they copy it, and a copy in pieces wider than a field waits until those
// stores have left the store buffer.
inline void CopyKnotState(KnotSample& to, const KnotSample& from) {
    to.position.millions = from.position.millions;
    to.position.remainder = from.position.remainder;
    to.velocity = from.velocity;
    to.acceleration = from.acceleration;
}

inline KnotSample KnotState(const TrajectoryKnot& k) {
    KnotSample s;
    s.position.millions = k.position.millions;
    s.position.remainder = k.position.remainder;
    s.velocity = k.velocity;
    s.acceleration = k.acceleration;
    return s;
}

inline void CopyKnot(TrajectoryKnot& to, const TrajectoryKnot& from) {
    CopyKnotState(to, from);
    to.time = from.time;
    to.jerk = from.jerk;
    to.tag = from.tag;
}

inline bool KnotTrajectory::Push(const TrajectoryKnot& k) const {
    if (IsFull()) return false;
    CopyKnot(knots[*count], k);
    *count += 1;
    return true;
}

// Carries the last knot to (v1, a1) in one constant-jerk phase, or runs
// for maxDuration when that is shorter.
KnotPhaseRecord AppendPhaseToVelocityAndAcceleration(const KnotTrajectory& trajectory, double targetVelocity,
                                                 double targetAcceleration, double maxDuration, double defaultJerk,
                                                 PhaseTag tag);

void OffsetKnotPositions(const ExtendedPosition& offset, KnotRange range);

// A fixed-capacity knot storage: the knots, then the count.
template <uint32_t N>
struct KnotBuffer {
    static_assert(N >= 1);
    static constexpr uint32_t kCapacity = N;

    // Knots past the count are never read, so a new buffer leaves them
    // unwritten: a planning cycle makes several buffers, and clearing them
    // was a tenth of its time.
    union {
        TrajectoryKnot knots[N];
    };
    uint64_t count = 0;

    KnotBuffer() {}

    KnotTrajectory View() { return KnotTrajectory{knots, &count, N}; }

    // A buffer holding one knot: the state at time 0, jerk 0, tag Start.
    void Reset(const KnotSample& start) {
        TrajectoryKnot& k = knots[0];
        CopyKnotState(k, start);
        k.time = 0.0;
        k.jerk = 0.0;
        k.tag = PhaseTag::Start;
        count = 1;
    }

    void Assign(const KnotBuffer& other) {
        if (this == &other) return;
        count = other.count;
        for (uint64_t i = 0; i < count; ++i) knots[i] = other.knots[i];
    }
};

using KnotBuffer7 = KnotBuffer<7>;
using KnotBuffer11 = KnotBuffer<11>;
using KnotBuffer18 = KnotBuffer<18>;

// The inline evaluation, for every user of a trajectory.
#include "axis/planner/foundation/knot_evaluation.h"
