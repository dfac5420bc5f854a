/*
 * Finds the state a member takes at the setpoint time with respect to one neighbour and the
 * required gap. RunGapQuery picks a strategy: follow the neighbour, stop at the gap, push on and
 * brake from a switch time, or simply brake. The strategies start from the member's cached stop
 * prediction and report whether they produced a state; braking is the fallback when they did not.
 * On side 0 the neighbour is ahead and goes to the calculator as A, on side 1 the member does,
 * which keeps the sign of the gap.
 */
#include "collision/guard/gap_queries.h"

#include "axis/planner/timeline/limit_box_advance.h"
#include "collision/members/member.h"
#include "profiles/point_to_point/point_to_point.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace {

constexpr double kSetpointTimeTolerance = 1e-14;

CaQueryAnswer Nothing() { return {kCaNoQueryState, false}; }

// Changes only the time stamp; the motion values and the space are carried over.
TimedMotionState WithTime(const TimedMotionState& s, const CaTimeStamp& t) {
    return MakeTimedMotionState(s.state.velocity, s.state.acceleration, s.state.position, s.state.spaceId, t);
}

// The prediction's state at the setpoint time, when it answers that instant.
CaQueryAnswer EvaluatedAtSetpoint(const ICaPrediction& p, const CaTimeStamp& t) {
    const CaEvaluation r = p.EvaluateAt(t);
    // A prediction may answer for a slightly different instant. The negated comparison also
    // rejects a NaN time difference, and an accepted state is restamped with exactly the setpoint
    // time.
    if (!r.valid || !(std::fabs(StampDifference(StampOf(r.state), t)) <= kSetpointTimeTolerance)) return Nothing();
    return {WithTime(r.state, t), true};
}

CaPredictionHandle NeighbourPrediction(const CaGapQuery& q) {
    return q.neighbourCache->LookupNeighbourAt(q.neighbourState, q.exchangeTime, q.neighbourStanding != 0, q.space);
}

TimedMotionState Advanced(const TimedMotionState& s0, double s, double jerk, const CaDynamicLimits& limits) {
    // Applies one constant jerk for s within the given limits and moves the time stamp by the same
    // s.
    const ProfileState x = AdvanceStateWithJerk({s0.state.velocity, s0.state.acceleration, s0.state.position}, s,
                                                jerk, limits.Box());
    return MakeTimedMotionState(x.velocity, x.acceleration, x.position, s0.state.spaceId,
                                StampPlusSeconds(StampOf(s0), s));
}

}  // namespace

CaQueryAnswer BrakeQuery(const CaGapQuery& q) {
    const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
    const CaEvaluation r = o->EvaluateAt(q.setpointTime);
    // Reported as produced even without a state, because braking is the last resort and nothing
    // follows it.
    if (!r.valid) return {kCaNoQueryState, true};
    return {WithTime(r.state, q.setpointTime), true};
}

CaQueryAnswer StopAtGapQuery(const CaGapQuery& q) {
    const CaPredictionHandle n = NeighbourPrediction(q);
    const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
    const double f = o->GetEndPosition().value;
    const CaPositionRange range = n->GetPositionRange();
    double g = f;
    if (q.side == 0) {
        // The stop position that keeps the gap: a neighbour reaching back to 100 with a required
        // gap of 10 gives 90. Braking that ends at 80 may then be stretched to 90, while an end at
        // 95 is already past the bound and stays. In a different space the bound is NaN, the
        // comparison fails and the braking end is kept.
        const double bound = range.minSpaceId == q.required.spaceId ? range.min - q.required.gap : kNoValueMarker;
        if (f <= bound) g = bound;
    } else {
        const double bound = range.maxSpaceId == q.required.spaceId ? q.required.gap + range.max : kNoValueMarker;
        // Mirror case: a neighbour reaching up to 20 with a gap of 10 gives 30, and a braking end
        // at 50 is moved to 30.
        if (bound <= f) g = bound;
    }
    // Without a better stop position the plain braking prediction is the answer.
    if (g == f || std::isnan(g)) return EvaluatedAtSetpoint(*o, q.setpointTime);

    const TimedMotionState s0 = o->GetStartState();
    SevenPhaseProfile plan;
    if (!PlanMoveIntoProfile({s0.state.velocity, s0.state.acceleration, s0.state.position}, {0.0, 0.0, g},
                             q.ownLimits.Box(), plan))
        return Nothing();
    const double dt = StampDifference(q.setpointTime, StampOf(s0));
    // The plan counts time from the start state. Once it has ended the member stands at g, so no
    // evaluation is needed.
    if (dt > plan.GetEndTime()) return {MakeTimedMotionState(0.0, 0.0, g, o->GetSpaceId(), q.setpointTime), true};
    double p = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!plan.EvaluateAtTime(dt, p, v, a, j)) return Nothing();
    return {MakeTimedMotionState(v, a, p, o->GetSpaceId(), q.setpointTime), true};
}

CaQueryAnswer SwitchTimeQuery(const CaGapQuery& q) {
    TimedMotionState s0;
    {
        const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
        s0 = o->GetStartState();
    }
    const CaPredictionHandle n = NeighbourPrediction(q);
    // Jerk towards the neighbour: forwards when it is ahead, backwards when it is behind.
    const double jerk = q.side == 1 ? q.ownLimits.jerkMin : q.ownLimits.jerkMax;
    const double T = StampDifference(q.setpointTime, StampOf(s0));
    const CaTimeStamp exchange{q.exchangeTime, 0.0};
    // How far the gap falls short if the member pushes on for s and then brakes: required 10 and
    // measured 8 gives 2, measured 13 gives -3. A gap in another space gives NaN.
    const auto violation = [&](double s) {
        const TimedMotionState x = Advanced(s0, s, jerk, q.ownLimits);
        const CaPredictionHandle p = q.ownCache->LookupAt(x, q.space, exchange);
        const CaGapResult gap = q.side == 0
                                    ? q.calculator->ComputeGap(*n, *p, q.neighbourGeometry, q.ownGeometry)
                                    : q.calculator->ComputeGap(*p, *n, q.ownGeometry, q.neighbourGeometry);
        return gap.spaceId == q.required.spaceId ? q.required.gap - gap.gap : kNoValueMarker;
    };
    const double switchTime = FindSwitchTime(violation, T);
    const TimedMotionState x = Advanced(s0, switchTime, jerk, q.ownLimits);
    // Brakes from the state reached at the switch time and reads that prediction at the setpoint
    // time.
    const CaPredictionHandle p = q.ownCache->Lookup(x, q.space);
    return EvaluatedAtSetpoint(*p, q.setpointTime);
}

namespace {

constexpr double kFollowMargin = 1e-14;
constexpr double kFollowRelative = 1.00000000000001;
constexpr double kFollowUnbounded = 1e30;

// Kind 0 carries a state to use, 1 asks the dispatch to brake, 2 asks it to try the switch time.
CaFollowAnswer Follow(int32_t kind, const TimedMotionState& s) { return {kind, s}; }

// The closed-form bound of a follow whose plan failed or takes too long,
// measured in the neighbour's direction (side 1 mirrored).
CaFollowAnswer FollowBound(const CaGapQuery& q, const TimedMotionState& s0, double T, double vn, double an,
                           double target) {
    const CaDynamicLimits& l = q.ownLimits;
    const bool behind = q.side == 1;
    const double vS = behind ? -s0.state.velocity : s0.state.velocity;
    // Mirroring negates the limits and swaps minimum and maximum: accelerations of -3 and 2 become
    // A = 3 and d = -2 for a neighbour behind, so the formulas can treat it as lying in the
    // positive direction.
    const double A = behind ? -l.accelerationMin : l.accelerationMax;
    const double d = behind ? -l.accelerationMax : l.accelerationMin;
    const double vcap = behind ? -l.velocityMin : l.velocityMax;
    const double X = behind ? -(target - s0.state.position) : target - s0.state.position;
    const TimedMotionState none = kCaNoQueryState;
    if (!(vS >= 0.0)) return Follow(2, none);
    const double stopTime = -vS / d;
    // Distance covered by full braking within T, which stops growing at standstill. With vS 4 and
    // d -2 the stop takes 2: T = 1 gives 3 and T = 3 gives 4.
    const double sB = stopTime < T ? -vS * vS / (2.0 * d) : d / 2.0 * T * T + vS * T;
    const double D = A - d;
    // From braking at d until tau and accelerating at A until T, covering X. With T 1, vS 4, A 2,
    // d -2 and X 3.5, D is 4 and E is 8 - 32 + 28 = 4, so tau is 1 - 2 / 4 = 0.5.
    const double E = -(d * A - d * d) * T * T - 2.0 * D * T * vS + 2.0 * D * X;
    // X must lie between full braking and full acceleration, here between 3 and 5. A NaN target
    // fails the test as well and leads to the switch time query.
    if (!(sB < X && X < A / 2.0 * T * T + vS * T && E >= 0.0)) return Follow(2, none);
    const double tau = T - std::sqrt(E) / D;
    double v;
    if (stopTime <= tau) {
        v = A * (T - tau) + tau * d + vS;
    } else {
        const double w = 2.0 * (X - sB) / A;
        if (w < -1e-10) return Follow(2, none);
        v = w < 0.0 ? 0.0 : A * std::sqrt(w);
    }
    v = std::fmin(v, vcap);
    if (!(d * T + vS <= vn)) return Follow(2, none);
    const int32_t space = s0.state.spaceId;
    if (v >= vn) return Follow(0, MakeTimedMotionState(vn, an, target, space, q.setpointTime));
    if (v > 0.0) return Follow(0, MakeTimedMotionState(behind ? -v : v, an, target, space, q.setpointTime));
    return Follow(0, MakeTimedMotionState(0.0, an, s0.state.position, space, q.setpointTime));
}

}  // namespace

CaFollowAnswer FollowNeighbourQuery(const CaGapQuery& q) {
    TimedMotionState s0;
    {
        const CaPredictionHandle o = q.ownCache->Lookup(q.lastState, q.space);
        s0 = o->GetStartState();
    }
    const double T = StampDifference(q.setpointTime, StampOf(s0));
    const TimedMotionState& n = q.neighbourState;
    const RtOptional<TaggedState> inSpace = q.neighbourCache->Converter().ConvertState(
        {n.state.velocity, n.state.acceleration, n.state.position, n.state.spaceId}, q.space);
    // Nothing to follow: the dispatch brakes.
    if (!inSpace.Engaged()) return Follow(1, kCaNoQueryState);
    const TaggedState& c = inSpace.Value();
    // Carries the neighbour's state to the setpoint time without jerk, within the neighbour's own
    // limits.
    const ProfileState m = AdvanceStateWithJerk({c.velocity, c.acceleration, c.position},
                                                StampDifference(q.setpointTime, StampOf(n)), 0.0,
                                                q.neighbourLimits.Box());
    const double vn = m.velocity, an = m.acceleration, pn = m.position;

    double target = kNoValueMarker;
    {
        // Measures the gap as if the member had the neighbour's own motion state, then shifts the
        // position by the surplus or shortfall. With pn 100, gap 0 and required gap 10 the target
        // is 90 on side 0 and 110 on side 1. The calculator must be set here, and it gets empty
        // geometry references. A gap in another space leaves the target NaN.
        const CaPredictionHandle nb = NeighbourPrediction(q);
        const CaPredictionHandle own =
            q.ownCache->Lookup(MakeTimedMotionState(vn, an, pn, c.spaceId, q.setpointTime), q.space);
        const CaGapResult gap = q.side == 0 ? q.calculator->ComputeGap(*nb, *own, {}, {})
                                            : q.calculator->ComputeGap(*own, *nb, {}, {});
        if (gap.spaceId == q.required.spaceId && gap.spaceId == c.spaceId)
            target = q.side == 0 ? pn + (gap.gap - q.required.gap) : pn - (gap.gap - q.required.gap);
    }

    // One derivative lower: positions as values, velocities as their rates,
    // accelerations as the rates' jerks; planned in the neighbour's frame.
    const CaDynamicLimits& l = q.ownLimits;
    // Only motion towards the neighbour is allowed, with a tiny margin around zero. The box below
    // subtracts vn, so a maximum velocity of 5 and vn 3 allow rates of about -3 to 2.
    const double rateMin = q.side == 0 ? -kFollowMargin : l.velocityMin * kFollowRelative - kFollowMargin;
    const double rateMax = q.side == 0 ? l.velocityMax * kFollowRelative + kFollowMargin : kFollowMargin;
    const LimitBox box{-kFollowUnbounded, kFollowUnbounded, rateMin - vn, rateMax - vn, l.accelerationMin,
                       l.accelerationMax};
    ThreePhaseProfile plan;
    // The frame moves with the neighbour, so the target is taken back by the way it covers: target
    // 90, vn 3 and T 2 give 84. A final rate of 0 means equal velocity.
    const bool planned =
        PlanVelocityTransition(plan.BeginWrite(), {s0.state.position, s0.state.velocity - vn, 0.0}, {target - vn * T, 0.0, 0.0},
                               box, false);
    if (planned) {
        plan.Commit();
        // Back to absolute coordinates; in the lowered plan the frame's
        // velocity is a constant rate of the values.
        if (vn != 0.0) plan.AddConstantAcceleration(vn);
        // The member can catch up in time, so it takes over the neighbour's velocity and
        // acceleration at the target.
        if (plan.GetEndTime() <= T)
            return Follow(0, MakeTimedMotionState(vn, an, target, s0.state.spaceId, q.setpointTime));
    }
    return FollowBound(q, s0, T, vn, an, target);
}

TimedMotionState RunGapQuery(const CaGapQuery& q) {
    CaQueryAnswer answer = Nothing();
    // A transition request is tried before the calculator's kind is looked at, and each of the
    // kinds 0, 1 and 2 returns from here.
    if (q.transitionRequest) {
        const CaFollowAnswer f = FollowNeighbourQuery(q);
        if (f.kind == 0) return f.state;
        if (f.kind == 1) return BrakeQuery(q).state;
        if (f.kind == 2) {
            answer = SwitchTimeQuery(q);
            return answer.produced ? answer.state : BrakeQuery(q).state;
        }
    }
    // An absent calculator is treated as Standard1D.
    switch (q.calculator ? q.calculator->GetKind() : kGapKindStandard1D) {
        case kGapKindStandard1D:
            answer = StopAtGapQuery(q);
            break;
        case kGapKindFast2DGeometries:
            answer = BrakeQuery(q);
            break;
        case kGapKindFast1D:
            // A stop position is planned only against a standing neighbour; with a moving one an
            // axis brakes and other members search for a switch time.
            if (q.neighbourStanding)
                answer = StopAtGapQuery(q);
            else
                answer = q.memberType == kCaMemberTypeAxis ? BrakeQuery(q) : SwitchTimeQuery(q);
            break;
        default:
            answer = SwitchTimeQuery(q);
            break;
    }
    if (!answer.produced) answer = BrakeQuery(q);
    return answer.state;
}
