/*
 * Drives a complete move: clamps the jerk, rejects unusable states, picks a case and, for the
 * general one, runs the series of strategies on the move and on its mirror image. The attempts
 * share the caller's buffer, so a BestPlanStore holds the best plan while the next attempt
 * overwrites it. The winner is copied back before the end record is set to the target.
 */
#include "profiles/directional/eleven_phase.h"

#include <cmath>

#include "profiles/directional/directional_transition.h"
#include "profiles/numeric_deps.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/services/fatal.h"

namespace {

constexpr double kJerkClamp = 1e20;
constexpr double kSameStateTol = 1e-12;
constexpr double kEqualBoundTol = 1e-12;
constexpr double kVelocityChangeDistanceTol = 1e-10;
constexpr uint32_t kElevenPhaseRoom = 5;

}  // namespace

void KeepFasterPlan(const PhaseBuffer& b, BestPlanStore& store) {
    const uint32_t n = b.Count();
    // A plan that does not fit the store is passed over without a sign to the caller, who has to
    // look at store.valid.
    if (n > kElevenPhases) return;
    // The comparison is written so that a NaN end time on either side leaves the stored plan in
    // place.
    if (store.valid && !(store.records[store.count].time > b.EndTime())) return;
    store.count = n;
    // Records beyond the new end are cleared so that nothing of a longer earlier plan remains.
    for (uint32_t i = 0; i <= kElevenPhases; ++i) store.records[i] = i <= n ? b.records[i] : PhaseRecord{};
    store.valid = true;
}

// Does not look at store.valid; both callers test it first.
bool CopyStoreInto(const PhaseBuffer& b, BestPlanStore& store) {
    const ProfileView view(kElevenPhases, &store.count, store.records);
    return b.CopyFrom(view);
}

DirectionalMoveCase SelectDirectionalMoveCase(const PhaseBuffer& b, const MotionState1D& s, const MotionState1D& t,
                                              const DirectionalLimitBox& box) {
    if (IsNearlyEqual(s.position, t.position, kSameStateTol, kSameStateTol) &&
        IsNearlyEqual(s.velocity, t.velocity, kSameStateTol, kSameStateTol) &&
        IsNearlyEqual(s.acceleration, t.acceleration, kSameStateTol, kSameStateTol))
        return DirectionalMoveCase::AtTarget;
    // Tested before the room check, so neither this case nor AtTarget depends on the buffer's
    // capacity here.
    if (IsNearlyEqual(box.amaxForward, box.amaxBackward, kEqualBoundTol, kEqualBoundTol) &&
        IsNearlyEqual(box.aminForward, box.aminBackward, kEqualBoundTol, kEqualBoundTol))
        return DirectionalMoveCase::SevenPhase;
    if (b.capacity < kElevenPhaseRoom) return DirectionalMoveCase::Fail;
    if (!PlanDirectionalVelocityTransition(b, s, t, box)) return DirectionalMoveCase::Fail;
    // Distance the pure velocity change leaves uncovered: if 10 is required and the plan covers 4,
    // d = 6 and a full search follows. At 1e-10 or less the plan in the buffer already is the
    // move.
    const double d = (t.position - s.position) - (b.EndRecord().position - b.records[0].position);
    return std::fabs(d) <= kVelocityChangeDistanceTol ? DirectionalMoveCase::VelocityChangeOnly
                                                      : DirectionalMoveCase::BothOrientations;
}

// Each strategy continues from the buffer's end record, so every attempt needs a fresh Reset; a
// leftover phase would otherwise become its start. The first three attempts can end the search,
// the later ones only offer candidates, and their order decides between equal end times.
bool PlanDirectionalMoveForward(const PhaseBuffer& b, const MotionState1D& s, const MotionState1D& t,
                                const DirectionalLimitBox& box) {
    BestPlanStore store;
    b.Reset(s);
    if (TrySingleJerkPhase(b, t, box)) return true;
    b.Reset(s);
    if (TryTwoJerkPhases(b, t, box, true)) {
        // Velocities of equal sign, or one of them 0, end the search here. With opposite signs,
        // such as 1 and -2, the plan is only a candidate because a later pattern may be faster.
        if (s.velocity * t.velocity >= 0.0) return true;
        KeepFasterPlan(b, store);
    }
    b.Reset(s);
    const CruiseAnswer cruise = TryCruiseAtLimit(b, t, box);
    if (cruise == CruiseAnswer::Take) return true;
    if (cruise == CruiseAnswer::Candidate) KeepFasterPlan(b, store);

    b.Reset(s);
    if (TryDoublePlateau(b, t, box)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryRisePlateauThenClose(b, t, box, false)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryClosePlateauThenFall(b, t, box)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryThreeJerkPhases(b, t, box)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryZeroVelocityLeads(b, t, box)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryZeroVelocityPrefix(b, t, box)) KeepFasterPlan(b, store);
    b.Reset(s);
    if (TryZeroVelocitySuffix(b, t, box)) KeepFasterPlan(b, store);
    if (!store.valid) return false;
    return CopyStoreInto(b, store);
}

// A move from 5 to 2 is planned as one from -5 to -2, so strategies written for one orientation
// also serve the other. Negate then turns the records back.
bool PlanDirectionalMoveMirrored(const PhaseBuffer& b, const MotionState1D& s, const MotionState1D& t,
                                 const DirectionalLimitBox& box) {
    const MotionState1D ms{-s.velocity, -s.acceleration, -s.position};
    const MotionState1D mt{-t.velocity, -t.acceleration, -t.position};
    if (!PlanDirectionalMoveForward(b, ms, mt, MirrorDirectionalLimitBox(box))) return false;
    b.Negate();
    return true;
}

bool PlanDirectionalMove(const PhaseBuffer& b, const MotionState1D& s, const MotionState1D& t,
                         const DirectionalLimitBox& given) {
    DirectionalLimitBox box = given;
    // An infinite jerk would spoil the closed-form arithmetic, so both bounds are made finite.
    box.jmax = std::fmin(box.jmax, kJerkClamp);
    box.jmin = std::fmax(box.jmin, -kJerkClamp);
    // A position that is not finite would pass the box test and give a plan of NaN.
    if (!IsMotionStateFinite(s) || !IsMotionStateFinite(t)) return false;
    if (!IsStateWithinDirectionalBox(box, s, PlannerTolerance) || !IsStateWithinDirectionalBox(box, t, PlannerTolerance))
        return false;
    switch (SelectDirectionalMoveCase(b, s, t, box)) {
        case DirectionalMoveCase::Fail: return false;
        case DirectionalMoveCase::AtTarget:
            *b.count = 0;
            // Even a plan without phases keeps one record, which is at once its start and its end.
            b.records[0] = {s.velocity, s.acceleration, s.position, 0.0, 0.0};
            return true;
        case DirectionalMoveCase::SevenPhase:
            if (b.capacity < kPointToPointPhases)
                KyRaise(kRaiseEmptyValue, kRaiseNonContinuable, 0, nullptr);
            // The forward bounds stand for both directions, as this case requires them to agree
            // with the backward ones within 1e-12.
            return PlanPointToPointMove(b, s, t,
                                        {box.vmin, box.vmax, box.aminForward, box.amaxForward, box.jmin, box.jmax});
        // The plan is already in the buffer, left there by SelectDirectionalMoveCase.
        case DirectionalMoveCase::VelocityChangeOnly: break;
        case DirectionalMoveCase::BothOrientations: {
            if (!PlanDirectionalMoveForward(b, s, t, box)) {
                if (!PlanDirectionalMoveMirrored(b, s, t, box)) return false;
                break;
            }
            BestPlanStore saved;
            KeepFasterPlan(b, saved);
            if (!saved.valid) break;  // longer than any store holds: keep it
            // The forward plan comes back if the mirrored attempt failed, since that attempt
            // overwrote the buffer, or if it ends later: 2.5 against a saved 2.0 restores the
            // saved plan. On a tie the mirrored plan stays.
            if (!PlanDirectionalMoveMirrored(b, s, t, box) || b.EndTime() > saved.records[saved.count].time)
                CopyStoreInto(b, saved);
            break;
        }
    }
    // Removes the last rounding difference, including the distance of up to 1e-10 that the
    // velocity-change case tolerates.
    PhaseRecord& e = b.EndRecord();
    e.velocity = t.velocity;
    e.acceleration = t.acceleration;
    e.position = t.position;
    return true;
}

bool PlanMoveIntoProfile11(const MotionState1D& start, const MotionState1D& target, const LimitSet& limits,
                           ProfileWriter& writer) {
    const PhaseBuffer b = writer.BeginWrite();
    if (b.capacity < kElevenPhases) return false;
    if (!PlanDirectionalMove(b, start, target, DirectionalBoxFromLimitSet(limits))) return false;
    writer.Commit();
    return true;
}
