/*
 * Alternates between two legs, each a planned move followed by a timed dwell, and never reports
 * itself done. The phase selects the leg, and PlanNextMove builds a planner from the last state
 * sent out. Evaluate runs that planner until the target is reached, drops it, dwells, then
 * advances the phase and plans again. The velocity, position and time fields carry the motion
 * across these changes, so they must be current before each planning.
 */
#include "axis/commands/holding/reversing_sequence_command.h"

#include <cmath>

#include "axis/planner/foundation/extended_position.h"
#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"

ReversingSequenceCommand::ReversingSequenceCommand(StatusRef status, const ReversingLeg& a, const ReversingLeg& b,
                                                   std::optional<DynamicLimits> transitionLimits)
    : AxisCommandBase(std::move(status)), a_(a), b_(b), transitionLimits_(transitionLimits) {}

HRESULT ReversingSequenceCommand::OnStart(const AxisState5& s) {
    velocity_ = s.velocity;
    acceleration_ = s.acceleration;
    position_ = s.position;
    timeNs_ = s.time;
    timeOffset_ = s.offset;
    phase_ = 0;
    PlanNextMove();
    return S_OK_;
}

void ReversingSequenceCommand::PlanNextMove() {
    const DynamicLimits& d = Leg().dynamics;
    const double v = d.velocity * override_;
    // Written as negations so that NaN is refused too. The planner is then left as it is; if there
    // is none, the next Evaluate in a moving phase fails.
    if (!(v > 0.0) || !(d.acceleration > 0.0) || !(d.deceleration > 0.0) || !(d.jerk > 0.0)) return;
    const LimitRecord own{v, d.acceleration, d.deceleration, d.jerk};
    LimitRecord force = own;
    if (transitionLimits_) {
        const DynamicLimits& t = *transitionLimits_;
        // The limits in force can only be wider than the leg's own: velocities of 100 and 150 plan
        // with 100 and allow 150.
        force = {std::fmax(v, t.velocity), std::fmax(d.acceleration, t.acceleration),
                 std::fmax(d.deceleration, t.deceleration), std::fmax(d.jerk, t.jerk)};
    }
    if (!(force.velocity > 0.0) || !(force.acceleration > 0.0) || !(force.deceleration > 0.0) || !(force.jerk > 0.0))
        RaiseFatal(kRaiseEmptyValue);
    planner_.reset();
    planner_.emplace(KnotSample{MakeExtendedPosition(position_), velocity_, acceleration_},
                     PlannerTime{timeNs_, timeOffset_}, MakeExtendedPosition(Leg().target), own, force);
    // Used up by the first successful planning, after which GetDynamicLimits reports the leg's own
    // limits for phase 0.
    transitionLimits_.reset();
}

AxisSetpointResult ReversingSequenceCommand::Evaluate(int64_t t) {
    // A phase ends only at its target or once time has passed in it, so a
    // cycle takes a few turns at most; the bound only guards that.
    for (int step = 0; step < 8; ++step) {
        if (phase_ == 0 || phase_ == 2) {
            if (!planner_) return AxisSetpointResult::Failed(kHrReversingNotPlanned);
            const PlannerOutput out = planner_->Evaluate(t);
            velocity_ = out.state.velocity;
            acceleration_ = out.state.acceleration;
            position_ = out.state.position.ToDouble();
            // The planner gives its time either as a base with an offset or as whole nanoseconds,
            // so the second form clears the offset.
            if (out.time.index() == 0) {
                timeNs_ = std::get<0>(out.time).base;
                timeOffset_ = std::get<0>(out.time).offset;
            } else {
                timeNs_ = std::get<1>(out.time);
                timeOffset_ = 0.0;
            }
            // Arrival needs velocity and acceleration of exactly 0; only the position is compared
            // with a tolerance.
            if (velocity_ != 0.0 || acceleration_ != 0.0 || !IsNearlyEqual(position_, Leg().target, 1e-10, 1e-9)) break;
            planner_.reset();
            // Chosen before the phase advances, while the phase still names the move that has just
            // ended.
            dwellDuration_ = phase_ == 0 ? a_.dwellNs : b_.dwellNs;
            ++phase_;
            if (!dwelling_) {
                dwelling_ = true;
                // The dwell counts from the time the planner reported, not from the cycle time. An
                // arrival at 7000 seen in a cycle at 10000 has already dwelt 3000 ns.
                dwellStart_ = FoldTime(timeNs_, timeOffset_);
            }
            velocity_ = 0.0;
            acceleration_ = 0.0;
            continue;
        }
        timeNs_ = t;
        timeOffset_ = 0.0;
        // The dwell must be strictly exceeded, so one of 0 stays in its phase while the cycle time
        // equals the arrival time.
        if (!dwelling_ || dwellDuration_ >= t - dwellStart_) break;
        dwelling_ = false;
        dwellStart_ = 0;
        // Phase 3 wraps to 0. The step comes before the planning because Leg() reads the phase,
        // and the new move starts at the cycle time set above.
        phase_ = (phase_ + 1) % 4;
        PlanNextMove();
    }
    return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity_, acceleration_, position_, timeNs_, timeOffset_),
                                  false);
}

HRESULT ReversingSequenceCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    return modified ? kHrCommandNotAllowed : S_OK_;
}

void ReversingSequenceCommand::SetOverride(double k) {
    if (k == override_) return;
    override_ = k;
    // No planner exists during a dwell; the stored factor then takes effect in the next
    // PlanNextMove.
    if (!planner_) return;
    const DynamicLimits& d = Leg().dynamics;
    const double v = d.velocity * k;
    if (!(v > 0.0) || !(d.acceleration > 0.0) || !(d.deceleration > 0.0) || !(d.jerk > 0.0)) return;
    // The factor scales the velocity only. The running planner keeps its object and has both flags
    // cleared along with the new limits.
    planner_->commandLimits = LimitRecord{v, d.acceleration, d.deceleration, d.jerk};
    planner_->planned = false;
    planner_->complete = false;
}

DynamicLimits ReversingSequenceCommand::GetDynamicLimits() const {
    if (phase_ == 0) return transitionLimits_ ? *transitionLimits_ : a_.dynamics;
    if (phase_ == 2) return b_.dynamics;
    return kNoOwnLimits;
}

void ReversingSequenceCommand::OnAbort(int32_t) {
    planner_.reset();
    dwelling_ = false;
    dwellStart_ = 0;
}
