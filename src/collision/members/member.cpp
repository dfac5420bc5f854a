/*
 * Builds, rebuilds and reads a member, and keeps its input record up to date. Init wires the input
 * record, the snapshot block and the exchange block to each other and to the guard; the starting
 * values then pass through the same publishing functions that later callers use. Apart from
 * PublishMemberGeometry, these go through PublishChange, which leaves the record alone when the
 * compared value is the same. Guarded states take another path, through PublishSnapshot into a
 * block of two slots. Renewal works on the blocks without their locks and therefore demands sole
 * ownership first.
 */
#include "collision/members/member.h"

#include <atomic>
#include <cmath>
#include <new>

#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/services/fatal.h"

namespace {

constexpr double kLimitTolerance = 1e-12;
constexpr double kRestTolerance = 1e-12;

RtOptional<int64_t> AxisTimeFilter(int64_t) { return {}; }
RtOptional<int64_t> MoverTimeFilter(int64_t ns) {
    if (ns == kCaNoTimeNs) return {};
    return Some(ns);
}
// True only if a lies below b by more than 1e-12 and by more than 1e-12 of their mean, so rounding
// noise does not order two positions. Near 1000 the margin is 2000 * 5e-13 = 1e-9, and 1000 does
// not come before 1000 + 5e-10. Infinite bounds are answered ahead of the relative test, where the
// margin itself would be infinite; two equal infinities already fail the first test.
bool AxisPositionBefore(double a, double b) {
    if (a >= b - 1e-12) return false;
    return b == INFINITY || a == -INFINITY || a < b - std::fabs(a + b) * 5e-13;
}
bool MoverPositionBefore(double a, double b) { return a < b; }

constexpr CaMemberFunctors kAxisFunctors{&AxisTimeFilter, &AxisPositionBefore};
constexpr CaMemberFunctors kMoverFunctors{&MoverTimeFilter, &MoverPositionBefore};

// Compare through `current`, write through `input`: two lock sections, one
// writer per member.
template <class Same, class Write>
void PublishChange(CaMember& member, Same same, Write write) {
    {
        // Init points current and input at the same record, so this guard's scope has to end
        // before the write section takes the same lock.
        RtSpinLockGuard hold(member.current->lock);
        if (same(*member.current)) return;
    }
    RtSpinLockGuard hold(member.input->lock);
    member.input->changed = 1;
    write(*member.input);
}

// The two numberings overlap: 1 passed in means a mover, while 1 returned means an axis. Callers
// must not hand a converted value in again.
int32_t MemberTypeOf(int32_t type) {
    if (type == 0) return kCaMemberTypeAxis;
    if (type == 1 || type == 2) return kCaMemberTypeMover;
    RaiseFatal(kRaiseEmptyValue);
}

}  // namespace

bool AreLimitRangesEqual(const CaDynamicLimits& a, const CaDynamicLimits& b) {
    return a.spaceId == b.spaceId &&
           AreLimitBoxesNearlyEqual(a.Box(), b.Box(), {kLimitTolerance, kLimitTolerance, kLimitTolerance, kLimitTolerance});
}

// Meant for profiles that brake to a standstill: if the velocity keeps its sign, start and end are
// the extremes and no phase has to be scanned.
ValueRange CaPositionRangeEvaluator::PositionRange(const Profile& profile) const {
    double v = profile.records[0].velocity;
    double a = profile.records[0].acceleration;
    const double start = profile.GetStartPosition();
    const double end = profile.GetEndPosition();
    if (std::fabs(v) <= kRestTolerance && std::fabs(a) <= kRestTolerance) return {start, end};
    // Backward motion is mirrored so that one test serves both directions; the jerk that ends the
    // braking is then -jerkMin.
    const bool backward = v < 0.0;
    double j = limits_.jerkMax;
    if (backward) {
        v = -v;
        a = -a;
        j = -limits_.jerkMin;
    }
    // Bringing a negative a back to zero at jerk j costs a * a / (2 * j) of velocity. With v = 1,
    // a = -2, j = 4 that is 0.5, so the motion cannot reverse; with v = 0.25 it overshoots zero
    // and the profile is scanned. Backward motion ends at its lowest position, hence the swapped
    // pair.
    if (a >= 0.0 || a * a <= 2.0 * j * v) return backward ? ValueRange{end, start} : ValueRange{start, end};
    return profile.GetPositionRange();
}

// Plans from the state's velocity and acceleration to zero velocity; the state's own instant
// becomes profile time 0. A plan that FromPlan cannot take over yields a prediction that is not
// valid.
CaStopPrediction CaStopProfileSource::PlanStopPrediction(const TimedMotionState& s) const {
    ThreePhaseProfile plan;
    PlanVelocityTransitionIntoProfile({s.state.velocity, s.state.acceleration, s.state.position}, {0.0, 0.0, 0.0},
                                      limits_.Box(), plan);
    return CaStopPrediction::FromPlan(plan, StampOf(s), s.state.spaceId);
}

void PublishSnapshot(CaSnapshotHolder& holder, const CaPublishedState& state) {
    CaMemberSnapshots& block = *holder.snapshots;
    {
        RtSpinLockGuard hold(block.lock);
        CaSnapshotSlot* slots = block.slots;
        CaSnapshotSlot* slot = nullptr;
        for (CaSnapshotSlot& s : block.slots) {
            // A free slot carries kCaNoTimeNs and must not count as a match of equal time.
            if (s.state.time != kCaNoTimeNs && s.state.time == state.time) {
                slot = &s;
                break;
            }
        }
        if (!slot) {
            for (CaSnapshotSlot& s : block.slots) {
                if (s.state.time == kCaNoTimeNs) {
                    slot = &s;
                    break;
                }
            }
        }
        // With slots at times 4 and 5, a state of time 6 replaces the 4, so the state before the
        // newest stays readable. On equal times slot 0 is taken.
        if (!slot) slot = slots[1].state.time < slots[0].state.time ? &slots[1] : &slots[0];
        if (holder.config.Engaged()) {
            if (slot->config.Engaged()) {
                slot->config.Value() = holder.config.Value();
            } else {
                slot->config.Emplace(holder.config.Value());
            }
        } else {
            // Without this the slot would pair the new state with a configuration left from the
            // state it replaces.
            slot->config.Reset();
        }
        slot->state = state;
    }
    // A configuration is published once; the next state goes out without one unless the caller
    // fills the holder again.
    holder.config.Reset();
}

const CaMemberFunctors& MemberFunctorsOf(int32_t memberType) {
    return memberType == kCaMemberTypeAxis ? kAxisFunctors : kMoverFunctors;
}

CaMember::CaMember(int32_t type, uint64_t tag) {
    const int32_t memberType = MemberTypeOf(type);
    Init(memberType, tag, MakeSharedInPlace<CaMemberInput>(), MakeSharedInPlace<CaMemberSnapshots>(),
         MakeSharedInPlace<CaMemberExchange>());
}

CaMember::CaMember(int32_t type, uint64_t tag, const RtSharedPtr<CaMemberInput>& record,
                   const RtSharedPtr<CaMemberSnapshots>& snapshots, const RtSharedPtr<CaMemberExchange>& block) {
    Init(MemberTypeOf(type), tag, record, snapshots, block);
}

// Leaves four references to the input record (input, current, exchange, guard) and two to the
// snapshots (exchange, guard). RenewCollisionMember tests for exactly these counts, so a reference
// added here has to be added there too.
void CaMember::Init(int32_t memberType, uint64_t tag, const RtSharedPtr<CaMemberInput>& record,
                    const RtSharedPtr<CaMemberSnapshots>& snapshots, const RtSharedPtr<CaMemberExchange>& block) {
    functors = &MemberFunctorsOf(memberType);
    block->snapshotHeader.snapshots = snapshots;
    block->input = record;
    block->tag = tag;
    input = record;
    current = record;
    exchange = block;
    {
        RtSpinLockGuard hold(input->lock);
        input->config.memberType = memberType;
        // Set from the start, so that the guard finds a new record to read even if the values
        // published next equal the defaults.
        input->changed = 1;
    }
    guard.core.InitGuardCore(input, snapshots);
    // A plain pointer into this member: it keeps nothing alive and relies on the member staying at
    // its address, which the deleted copy operations help to ensure.
    exchange->guard = &guard.core;
}

namespace {

void PublishNewMember(CaMember& member, double gap, const CaDynamicLimits& limits) {
    PublishChange(
        member,
        [&](const CaMemberInput& r) {
            // Comparing bits lets a NaN gap equal itself, while 0.0 and -0.0 count as different.
            return std::bit_cast<uint64_t>(r.config.gap) == std::bit_cast<uint64_t>(gap) &&
                   r.config.gapSpaceId == kNoSpaceId;
        },
        [&](CaMemberInput& r) {
            r.config.gap = gap;
            r.config.gapSpaceId = kNoSpaceId;
        });
    PublishMemberLimits(member, limits);
    ResetMemberGapMode(member);
    PublishMemberState(member, kCaStateBothDirections);
}

// Returns a block to its default state in place. The shared pointers' counts are untouched, but
// nobody else may use the object meanwhile, its lock included.
template <class T>
void ConstructAgain(T* object) {
    object->~T();
    new (object) T();
}

}  // namespace

RtSharedPtr<CaMember> CreateCollisionMember(double gap, const CaDynamicLimits& limits, int32_t type,
                                            uint64_t cycleTime) {
    RtSharedPtr<CaMember> member = MakeSharedInPlace<CaMember>(type, cycleTime);
    PublishNewMember(*member, gap, limits);
    return member;
}

bool RenewCollisionMember(RtSharedPtr<CaMember>& member, double gap, const CaDynamicLimits& limits, int32_t type,
                          uint64_t cycleTime) {
    if (!member || member.UseCount() != 1) return false;
    CaMember& m = *member;
    // Accepts only the wiring that Init makes; the null tests come first because the later ones
    // follow these pointers.
    if (!m.input || !m.exchange || m.current.Get() != m.input.Get() || m.exchange->input.Get() != m.input.Get())
        return false;
    RtSharedPtr<CaMemberSnapshots> snapshots = m.exchange->snapshotHeader.snapshots;
    // The member's own references only: input from the member (twice), the
    // exchange and the guard; snapshots from the exchange, the guard and here.
    if (!snapshots || m.guard.core.Snapshots().Get() != snapshots.Get() || m.exchange.UseCount() != 1 ||
        m.input.UseCount() != 4 || snapshots.UseCount() != 3)
        return false;
    MemberTypeOf(type);  // an unknown type raises before anything changes
    // Whoever dropped a reference last is done with the blocks.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Together with snapshots these keep the blocks alive once the member, which holds the other
    // references, is destroyed.
    const RtSharedPtr<CaMemberInput> input = m.input;
    const RtSharedPtr<CaMemberExchange> exchange = m.exchange;
    m.~CaMember();
    // Rebuilding the exchange also drops its neighbour views, its space graph and its references
    // to the other two blocks.
    ConstructAgain(exchange.Get());
    ConstructAgain(input.Get());
    ConstructAgain(snapshots.Get());
    // Built at the same address, so the caller's handle stays good. The type was checked above and
    // cannot raise here, where no member exists.
    new (&m) CaMember(type, cycleTime, input, snapshots, exchange);
    PublishNewMember(m, gap, limits);
    return true;
}

void PublishMemberValue(CaMember& member, const TaggedValue& gap) {
    PublishChange(
        member, [&](const CaMemberInput& r) { return r.config.gap == gap.value && r.config.gapSpaceId == gap.spaceId; },
        [&](CaMemberInput& r) {
            r.config.gap = gap.value;
            r.config.gapSpaceId = gap.spaceId;
        });
}

// The comparison is with the stored limits, not with those of the last call, so tiny drifts add up
// until they are written. The stop profile source holds its own copy and must change in the same
// lock section.
void PublishMemberLimits(CaMember& member, const CaDynamicLimits& limits) {
    PublishChange(
        member, [&](const CaMemberInput& r) { return AreLimitRangesEqual(r.config.limits, limits); },
        [&](CaMemberInput& r) {
            r.config.limits = limits;
            r.config.stopProfileSource = CaStopProfileSource(limits);
        });
}

void PublishMemberState(CaMember& member, int32_t code) {
    PublishChange(
        member, [&](const CaMemberInput& r) { return r.stateCode == code; },
        [&](CaMemberInput& r) { r.stateCode = code; });
}

// Only the kind decides: a calculator of the kind already stored leaves the record as it is.
void PublishMemberGapMode(CaMember& member, const CaGapCalculator& mode) {
    PublishChange(
        member, [&](const CaMemberInput& r) { return r.config.gapMode.GetKind() == mode.GetKind(); },
        [&](CaMemberInput& r) { r.config.gapMode = mode; });
}

void ResetMemberGapMode(CaMember& member) { PublishMemberGapMode(member, CaGapCalculator()); }

// Writes without comparing, so each call marks the record as changed. The weak pointers do not
// keep path or shape alive.
void PublishMemberGeometry(CaMember& member, const RtWeakPtr<ICaTrackPath>& path,
                           const RtWeakPtr<CGeometry2D>& shape) {
    RtSpinLockGuard hold(member.input->lock);
    member.input->changed = 1;
    member.input->config.geometry.path = path;
    member.input->config.geometry.shape = shape;
    member.input->config.geometry.engaged = true;
}

void PublishMemberActive(CaMember& member, bool active) {
    const uint8_t flag = active ? 1 : 0;
    PublishChange(
        member, [&](const CaMemberInput& r) { return r.active == flag; }, [&](CaMemberInput& r) { r.active = flag; });
}

CaMemberConfig CopyMemberConfig(CaMember& member) {
    RtSpinLockGuard hold(member.current->lock);
    // The returned copy is complete before the guard releases the lock.
    return member.current->config;
}

TaggedValue ReadMemberGap(CaMember& member) {
    RtSpinLockGuard hold(member.current->lock);
    // Both fields are read in one lock section, so the gap cannot be paired with the space of
    // another publication.
    return {member.current->config.gap, member.current->config.gapSpaceId};
}

bool ReadMemberActive(CaMember& member) {
    RtSpinLockGuard hold(member.current->lock);
    return member.current->active != 0;
}
