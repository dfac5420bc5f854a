/*
 * Plans a jerk-limited change of velocity and acceleration by trying a plan under the combined
 * bounds, looking for the first phase that conflicts with its direction of motion, and applying
 * the remedy chosen for that conflict. Both remedies call the relative planner again one level
 * deeper, so the depth argument bounds the work. The outer functions add the start position to the
 * finished records, and the ProfileWriter variants commit only after planning has succeeded.
 */
#include "profiles/directional/directional_transition.h"

#include <cmath>

#include "profiles/directional/transition_feasibility.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

// Velocity margins of the conflict classification.
constexpr double kConflictVelocityTol = 1e-10;
// The first stage through velocity 0 is written straight into the caller's buffer and comes from
// the same planner that fills a three-phase profile for the hull plan.
constexpr uint32_t kMinimumRoom = 3;

// Velocity at the moment a phase of jerk j has acceleration m, with time eliminated: for vP = 1,
// aP = 0, m = 2, j = 4 it is 1 + 4/8 = 1.5. The jerk must not be 0, and m may lie outside the
// phase, in which case the motion is extrapolated.
double VelocityAt(double vP, double aP, double m, double j) { return vP + (m * m - aP * aP) / (2.0 * j); }

// Expects j > 0; falling phases arrive here mirrored. The tests look at the velocity at the moment
// the acceleration meets a bound, because its sign tells which direction's bound applies there.
PhaseConflictCode ClassifyRising(double vP, double aP, double vQ, double aQ, double j, const DirectionalLimitBox& b) {
    const double fMin = b.aminForward, fMax = b.amaxForward, bMin = b.aminBackward, bMax = b.amaxBackward;
    // The phase starts below the stricter backward minimum and climbs to it or past it. With bMin
    // = -1, aP = -2, vP = 1 and j = 1 the velocity at acceleration -1 is 1 - 1.5 = -0.5, so the
    // motion was already backward while still below the bound. Capping m at 0 matters because
    // velocity stops falling once the acceleration reaches 0.
    if (bMin > fMin && aQ >= bMin && aP < bMin) {
        const double m = std::fmin(bMin, 0.0);
        if (VelocityAt(vP, aP, m, j) < -kConflictVelocityTol) return PhaseConflictCode::BelowBackwardMin;
    }
    // A looser forward maximum settles the answer here, so the forward tests below run only when
    // fMax <= bMax. With bMax = 1, aP = 0, vP = -2 and j = 1 the bound is passed at velocity -1.5,
    // which is a conflict if aQ exceeds 1.
    if (fMax > bMax) {
        if (aQ > bMax && aP <= bMax && VelocityAt(vP, aP, bMax, j) < -kConflictVelocityTol)
            return PhaseConflictCode::BackwardMaxCrossed;
        return PhaseConflictCode::None;
    }
    // With fMax = 1, bMax = 3, j = 1, aP = 0 and aQ = 2, a start at vP = 1 meets fMax at velocity
    // 1.5 and yields ForwardMaxTooStrict. A start at vP = -1 meets it at -0.5 and ends at vQ = 1,
    // so zero velocity is crossed above the forward bound and the answer is AboveForwardMax.
    if (bMax > fMax && vQ > 0.0 && (aP >= fMax || aQ > fMax)) {
        if (VelocityAt(vP, aP, fMax, j) >= 0.0) return PhaseConflictCode::ForwardMaxTooStrict;
        if (vQ > kConflictVelocityTol) return PhaseConflictCode::AboveForwardMax;
    }
    return PhaseConflictCode::None;
}

// Negating the motion swaps forward with backward and minimum with maximum, so each code maps to
// its partner, and applying the map twice gives the code back. The two ForwardMin codes arise only
// through this function.
PhaseConflictCode MirrorCode(PhaseConflictCode c) {
    switch (c) {
        case PhaseConflictCode::BelowBackwardMin: return PhaseConflictCode::AboveForwardMax;
        case PhaseConflictCode::AboveForwardMax: return PhaseConflictCode::BelowBackwardMin;
        case PhaseConflictCode::ForwardMinTooStrict: return PhaseConflictCode::ForwardMaxTooStrict;
        case PhaseConflictCode::ForwardMaxTooStrict: return PhaseConflictCode::ForwardMinTooStrict;
        case PhaseConflictCode::BackwardMaxCrossed: return PhaseConflictCode::ForwardMinCrossed;
        case PhaseConflictCode::ForwardMinCrossed: return PhaseConflictCode::BackwardMaxCrossed;
        default: return PhaseConflictCode::None;
    }
}

// The plan passes every phase of the given box (or, without phases, its
// only record does).
bool VerifyAgainstBox(const PhaseBuffer& buf, const DirectionalLimitBox& box) {
    return CheckTransitionChainFeasible(buf, box, PlannerTolerance);
}

// Phases after the first must not turn against the crossing's acceleration.
bool JerkSignsAgree(const PhaseBuffer& buf, bool positive) {
    // The first phase may have either jerk sign because it brings the acceleration to its level. A
    // plan with fewer than two phases passes without a test, and zero jerk fits both signs.
    for (uint32_t i = 1; i < buf.Count(); ++i) {
        const double j = buf.records[i].jerk;
        if (positive ? j > 0.0 : j < 0.0) return false;
    }
    return true;
}

// Stage 1 runs from the start to velocity 0, stage 2 from there to the target, and the joined plan
// is checked against the full box. On failure the buffer may still hold stage 1, so its content
// counts only when the result is true.
bool PlanThroughZeroVelocity(const PhaseBuffer& buf, const MotionState1D& start, const MotionState1D& target,
                             const DirectionalLimitBox& box, uint32_t depth, bool positive) {
    // At velocity 0 both directions' bounds meet, so the crossing acceleration takes the stricter
    // one: maxima 2 and 3 give 2, minima -2 and -3 give -2.
    const double c = positive ? std::fmin(box.amaxForward, box.amaxBackward)
                              : std::fmax(box.aminForward, box.aminBackward);
    // A positive crossing approaches 0 from negative velocity and so uses the backward bounds; a
    // negative crossing uses the forward ones.
    const LimitBox stage1 = positive
                                ? LimitBox{box.vmin, box.vmax, box.aminBackward, box.amaxBackward, box.jmin, box.jmax}
                                : LimitBox{box.vmin, box.vmax, box.aminForward, box.amaxForward, box.jmin, box.jmax};
    if (buf.capacity < kMinimumRoom) return false;
    if (!PlanVelocityTransition(buf, {start.velocity, start.acceleration, 0.0}, {0.0, c, 0.0}, stage1, true))
        return false;
    if (!JerkSignsAgree(buf, positive)) return false;
    FivePhaseProfile stage2;
    const PhaseBuffer s2 = stage2.Buffer();
    // Stage 2 needs its own buffer because buf still holds stage 1, whose end state is the start
    // here. It gets the full box again and may itself need a remedy, as long as the depth allows.
    if (!PlanDirectionalTransitionRelative(s2, buf.EndMotionState(), target, box, depth + 1)) return false;
    if (!JerkSignsAgree(s2, positive)) return false;
    if (!buf.AppendProfile(kAppendRelative, s2)) return false;
    return VerifyAgainstBox(buf, box);
}

}  // namespace

PhaseConflictCode ClassifyPhaseDirectionConflict(double vP, double aP, double vQ, double aQ, double j,
                                                 const DirectionalLimitBox& b) {
    // The acceleration is constant here and the formulas of the rising case would divide by 0, so
    // only the end state is tested.
    if (j == 0.0) {
        if (IsStateWithinDirectionalBox(b, {vQ, aQ, 0.0}, PlannerTolerance)) return PhaseConflictCode::None;
        if (aP > b.amaxForward) return PhaseConflictCode::AboveForwardMax;
        if (aP < b.aminBackward) return PhaseConflictCode::BelowBackwardMin;
        return PhaseConflictCode::None;
    }
    if (j > 0.0) return ClassifyRising(vP, aP, vQ, aQ, j, b);
    return MirrorCode(ClassifyRising(-vP, -aP, -vQ, -aQ, -j, MirrorDirectionalLimitBox(b)));
}

DirectionConflict FindDirectionConflict(const PhaseBuffer& plan, const DirectionalLimitBox& b) {
    for (uint32_t i = 0; i < plan.Count(); ++i) {
        const PhaseRecord& p = plan.records[i];
        // A plan of n phases has n + 1 records; record i + 1 is the state in which phase i ends.
        const PhaseRecord& q = plan.records[i + 1];
        const PhaseConflictCode code =
            ClassifyPhaseDirectionConflict(p.velocity, p.acceleration, q.velocity, q.acceleration, p.jerk, b);
        const double vQ = q.velocity, aQ = q.acceleration;
        switch (code) {
            case PhaseConflictCode::None: continue;
            case PhaseConflictCode::BelowBackwardMin: return {true, ConflictRemedy::CrossZeroVelocity, false};
            case PhaseConflictCode::AboveForwardMax: return {true, ConflictRemedy::CrossZeroVelocity, true};
            case PhaseConflictCode::ForwardMinTooStrict: return {true, ConflictRemedy::EqualizeBound, false};
            case PhaseConflictCode::BackwardMaxCrossed: {
                // Velocity at which the acceleration would be back at amaxBackward if it fell with
                // jmin from the phase's end. With amaxBackward = 1, aQ = 2, vQ = -1 and jmin = -1
                // it is -1 + 1.5 = 0.5, so zero is crossed above the bound; from vQ = -2 it is
                // -0.5 and the stricter bound is worth trying first.
                const double w = vQ + (b.amaxBackward * b.amaxBackward - aQ * aQ) / (2.0 * b.jmin);
                return {true,
                        w > kConflictVelocityTol ? ConflictRemedy::CrossZeroVelocity
                                                 : ConflictRemedy::EqualizeBoundOrCrossZero,
                        true};
            }
            case PhaseConflictCode::ForwardMinCrossed: {
                const double w = vQ + (b.aminForward * b.aminForward - aQ * aQ) / (2.0 * b.jmax);
                return {true,
                        w < -kConflictVelocityTol ? ConflictRemedy::CrossZeroVelocity
                                                  : ConflictRemedy::EqualizeBoundOrCrossZero,
                        false};
            }
            case PhaseConflictCode::ForwardMaxTooStrict: return {true, ConflictRemedy::EqualizeBound, true};
        }
    }
    return {false, ConflictRemedy::CrossZeroVelocity, false};
}

bool PlanDirectionalTransitionRelative(const PhaseBuffer& buf, const MotionState1D& start,
                                       const MotionState1D& target, const DirectionalLimitBox& box, uint32_t depth) {
    // Levels 0 to 2 may plan; a call at level 3 fails, which ends the recursion when remedies keep
    // finding new conflicts.
    if (depth > kDirectionalMaxDepth || !IsDirectionalLimitBoxValid(box) ||
        !IsStateWithinDirectionalBox(box, start, PlannerTolerance) ||
        !IsStateWithinDirectionalBox(box, target, PlannerTolerance))
        return false;
    ThreePhaseProfile hull;
    const PhaseBuffer h = hull.Buffer();
    if (!PlanVelocityTransition(h, {start.velocity, start.acceleration, 0.0}, target, HullLimitBox(box), true))
        return false;
    const DirectionConflict conflict = FindDirectionConflict(h, box);
    if (!conflict.found) return buf.CopyFrom(h);

    // Only the side in conflict is tightened, for example maxima 2 and 3 both become 2, and the
    // opposite bounds stay as given.
    if (conflict.remedy != ConflictRemedy::CrossZeroVelocity) {
        DirectionalLimitBox strict = box;
        if (conflict.positiveAcceleration) {
            strict.amaxForward = strict.amaxBackward = std::fmin(box.amaxForward, box.amaxBackward);
        } else {
            strict.aminForward = strict.aminBackward = std::fmax(box.aminForward, box.aminBackward);
        }
        // The strict plan is measured against the original box. If it leaves an unsaturated phase
        // there, EqualizeBound gives up, while the combined remedy goes on to the crossing through
        // velocity 0.
        if (PlanDirectionalTransitionRelative(buf, start, target, strict, depth + 1) &&
            !HasUnsaturatedPhase(buf, box, PlannerTolerance))
            return VerifyAgainstBox(buf, box);
        if (conflict.remedy == ConflictRemedy::EqualizeBound) return false;
    }
    return PlanThroughZeroVelocity(buf, start, target, box, depth, conflict.positiveAcceleration);
}

bool PlanDirectionalVelocityTransition(const PhaseBuffer& buf, const MotionState1D& start,
                                       const MotionState1D& target, const DirectionalLimitBox& box) {
    // The relative planner never reads it; a NaN here would spoil every record.
    if (!IsFiniteValue(start.position)) return false;
    if (!PlanDirectionalTransitionRelative(buf, start, target, box, 0)) return false;
    // The end record has to move too, hence <=: three phases mean four shifted records.
    for (uint32_t i = 0; i <= buf.Count(); ++i) buf.records[i].position += start.position;
    return true;
}

bool PlanVelocityTransitionWithLimitSet(const PhaseBuffer& buf, const MotionState1D& start,
                                        const MotionState1D& target, const LimitSet& limits) {
    return PlanDirectionalVelocityTransition(buf, start, target, DirectionalBoxFromLimitSet(limits));
}

bool PlanDirectionalVelocityTransitionIntoProfile(const MotionState1D& start, const MotionState1D& target,
                                                  const DirectionalLimitBox& box, ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (buf.capacity < kDirectionalTransitionPhases) return false;
    if (!PlanDirectionalVelocityTransition(buf, start, target, box)) return false;
    writer.Commit();
    return true;
}

// Brings the motion to velocity 0 and acceleration 0. The position 0.0 in the target is no
// destination; the stop ends wherever the ramp leads.
bool PlanStopWithLimitSetIntoProfile(const MotionState1D& start, const LimitSet& limits, ProfileWriter& writer) {
    const PhaseBuffer buf = writer.BeginWrite();
    if (buf.capacity < kDirectionalTransitionPhases) return false;
    if (!PlanVelocityTransitionWithLimitSet(buf, start, {0.0, 0.0, 0.0}, limits)) return false;
    writer.Commit();
    return true;
}
