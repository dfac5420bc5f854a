#include "axis/valve/identification/characterization_motion.h"

#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "runtime/util/no_value.h"

namespace {
namespace characterization_motion_detail {

bool NearZero(double x) { return std::fabs(x) <= 1e-12; }

bool IsFiniteState(const ValveActualState& s) {
    return std::isfinite(s.velocity) && std::isfinite(s.acceleration) && std::isfinite(s.position);
}

// The box widened to hold a state it must start from.
LimitBox WidenedFor(LimitBox box, double velocity, double acceleration) {
    box.vmin = std::fmin(box.vmin, velocity);
    box.vmax = std::fmax(box.vmax, velocity);
    box.amin = std::fmin(box.amin, acceleration);
    box.amax = std::fmax(box.amax, acceleration);
    return box;
}

}  // namespace characterization_motion_detail
}  // namespace

bool FindProfilePassing(const Profile& profile, double position, double* time, double* velocity,
                        double* acceleration) {
    const double start = profile.GetStartPosition();
    double jerk = 0.0;
    if (ValveValuesClose(start, position)) {
        double p = 0.0;
        *time = 0.0;
        return profile.EvaluateAtTime(0.0, p, *velocity, *acceleration, jerk);
    }
    if (profile.GetEndPosition() >= start) return profile.EvaluateAtPosition(position, *time, *velocity, *acceleration, jerk);
    return profile.EvaluateAtDescendingPosition(position, *time, *velocity, *acceleration, jerk);
}

bool SetpointStopStrategy::Setpoint(int64_t t, const ValveActualState& st, ValveActualState* out, uint32_t* reason) {
    MotionState1D s{0.0, 0.0, 0.0};
    const double tau = g_->ProfileTime(t);
    if (!EvaluateWithExtrapolation(g_->ActiveProfile(), tau, s, g_->LimitWindow(g_->CurrentState().velocity)) ||
        !std::isfinite(s.velocity) || !std::isfinite(s.acceleration)) {
        *reason = 0;
        return false;
    }
    *out = {s.velocity, s.acceleration, st.position, t};
    return true;
}

bool SetpointStopStrategy::Stopped(int64_t, const ValveActualState&) {
    const ValveActualState& s = g_->CurrentState();
    return characterization_motion_detail::NearZero(s.velocity) &&
           characterization_motion_detail::NearZero(s.acceleration);
}

bool ActualStopStrategy::Setpoint(int64_t t, const ValveActualState& st, ValveActualState* out, uint32_t* reason) {
    if (phase_ == 1) {
        double time = 0.0, v = 0.0, a = 0.0;
        if (!FindProfilePassing(g_->ActiveProfile(), st.position, &time, &v, &a)) {
            *reason = 1;
            return false;
        }
        *out = {v, a, st.position, t};
        return true;
    }
    // Travelling, and following the stop in time once the actual position
    // has left it.
    SetpointStopStrategy inTime(g_);
    return inTime.Setpoint(t, st, out, reason);
}

bool ActualStopStrategy::Stopped(int64_t t, const ValveActualState& st) {
    if (g_->CurrentState().time == kValveNoTime || stopped_) return true;
    lastCheckTime_ = t;
    if (lastPositionTime_ == kValveNoTime || std::fabs(st.position - lastPosition_) >= positionStep_) {
        lastPosition_ = st.position;
        lastPositionTime_ = t;
    }
    const ValveActualState& s = g_->CurrentState();
    const bool resting = characterization_motion_detail::NearZero(s.velocity) &&
                         characterization_motion_detail::NearZero(s.acceleration);
    stopped_ = (resting || t - lastPositionTime_ > standstillTime_) &&
               characterization_motion_detail::NearZero(g_->TargetVelocity()) &&
               characterization_motion_detail::NearZero(g_->TargetAcceleration());
    return stopped_;
}

void ActualStopStrategy::NewTarget(double x) {
    positionStep_ = 1.0;
    standstillTime_ = 1000000000;
    lastCheckTime_ = kValveNoTime;
    lastPositionTime_ = kValveNoTime;
    lastPosition_ = kInvalidMarker;
    if (x != 0.0) {
        stopped_ = false;
        phase_ = 0;
    } else {
        phase_ = 1;
    }
}

bool PositionWindowStopPlanner::Plan(const MotionState1D& e, double w, double limitAhead, const LimitBox& window,
                                     double n, double p, ThreePhaseProfile& out, bool* braking) const {
    *braking = false;
    const bool outside = e.position < n || e.position > p;
    const bool backInPositive = e.position > p + 1e-12 && e.velocity < -1e-12;
    const bool backInNegative = e.position < n - 1e-12 && e.velocity > 1e-12;
    const bool slowOutside = outside && std::fabs(w) < threshold_ - 1e-12;
    const PhaseBuffer buffer = out.BeginWrite();
    if (!PlanVelocityTransition(buffer, e, {0.0, 0.0, 0.0}, window, false)) return false;
    const double shift = limitAhead - buffer.EndRecord().position;
    for (uint32_t k = 0; k <= buffer.Count(); ++k) buffer.records[k].position += shift;
    out.Commit();
    const ValueRange range = out.GetPositionRange();
    const double low = std::fmax(range.lowest, n), high = std::fmin(range.highest, p);
    if (e.position >= low && e.position <= high) {
        *braking = true;
        return true;
    }
    if (outside && !backInPositive && !backInNegative && !slowOutside) {
        if (!PlanStopIntoProfile(e, window, out)) return false;
        *braking = true;
    }
    return true;
}

CharacterizationMotionGenerator::CharacterizationMotionGenerator(
    McLogger* logger, const LimitSet& limits, double positionLimitNegative, double positionLimitPositive,
    uint32_t decelerationStrategy, const PositionWindowStopPlanner& planner, ValveCurveTable* curve,
    double referenceVelocity, const MonotonicPointAdjuster* adjuster)
    : logger_(logger),
      state_{0.0, 0.0, kInvalidMarker, kValveNoTime},
      negativeLimit_(positionLimitNegative),
      positiveLimit_(positionLimitPositive),
      limits_(limits),
      target_(kInvalidMarker),
      targetAcceleration_(kInvalidMarker),
      limitAhead_(positionLimitPositive),
      setpointStrategy_(this),
      actualStrategy_(this),
      strategy_(decelerationStrategy == 1 ? static_cast<CharacterizationStopStrategy*>(&actualStrategy_)
                                          : &setpointStrategy_),
      planner_(planner),
      curve_(curve),
      scale_(referenceVelocity > 0.0 ? referenceVelocity : 1.0),
      provisional_(curve, adjuster) {
    state_.velocity = 0.0;
    state_.acceleration = 0.0;
    target_ = 0.0;
    targetAcceleration_ = 0.0;
    SetTargetValue(0.0);
}

void CharacterizationMotionGenerator::RecreateStopStrategy(uint32_t decelerationStrategy) {
    if (decelerationStrategy == 1) {
        actualStrategy_ = ActualStopStrategy(this);
        strategy_ = &actualStrategy_;
    } else {
        setpointStrategy_ = SetpointStopStrategy(this);
        strategy_ = &setpointStrategy_;
    }
}

LimitBox CharacterizationMotionGenerator::LimitWindow(double x) const {
    const double signed_ = target_ == 0.0 ? x : target_;
    LimitBox box{-limits_.velocity, limits_.velocity, 0.0, 0.0, -limits_.jerk, limits_.jerk};
    if (signed_ < 0.0) {
        box.amin = -limits_.acceleration;
        box.amax = limits_.deceleration;
    } else {
        box.amin = -limits_.deceleration;
        box.amax = limits_.acceleration;
    }
    return box;
}

double CharacterizationMotionGenerator::CurveVelocity(double nominal) const {
    return EvaluateValveCurve(*curve_, nominal / scale_);
}

bool CharacterizationMotionGenerator::Start(double v, double a) {
    if (!std::isfinite(v) || !std::isfinite(a) || state_.time != kValveNoTime) return false;
    state_.velocity = v;
    state_.acceleration = a;
    targetAcceleration_ = a;
    // Unset first, so the strategy and the limit ahead learn the target.
    target_ = kInvalidMarker;
    const double applied = SetTargetValue(v);
    return ValveValuesClose(applied, v);
}

double CharacterizationMotionGenerator::SetTargetValue(double x) {
    for (int i = 0; i < 2 && !IsStateAllowedByLimitSet(limits_, x, 0.0); ++i)
        x = (x < 0.0 ? -1.0 : 1.0) * limits_.velocity;
    if (std::isfinite(target_) && std::isfinite(targetAcceleration_) && std::fabs(target_ - x) <= 1e-12)
        return target_;
    strategy_->NewTarget(x);
    planned_ = false;
    target_ = x;
    const double heading = x == 0.0 ? state_.velocity : x;
    limitAhead_ = heading < 0.0 ? negativeLimit_ : positiveLimit_;
    return x;
}

double CharacterizationMotionGenerator::SetTarget(double x, bool takeActual) {
    const bool wasStopping = strategy_->Stopping();
    const double applied = SetTargetValue(x);
    if (takeActual && !wasStopping && strategy_->Stopping()) takeActual_ = true;
    return applied;
}

bool CharacterizationMotionGenerator::BrakeCheck(const ValveActualState& st, ThreePhaseProfile& braking, bool* brake) {
    *brake = false;
    if (strategy_->Stopping()) return true;
    const MotionState1D expected{CurveVelocity(state_.velocity), 0.0, st.position};
    const LimitBox window = LimitWindow(state_.velocity);
    for (int i = 0; i < 2; ++i)
        if (planner_.Plan(expected, st.velocity, limitAhead_, window, negativeLimit_, positiveLimit_, braking, brake))
            return true;
    return false;
}

BrakeDecision CharacterizationMotionGenerator::MustBrakeNow(int64_t, const ValveActualState& st) {
    bool brake = false;
    if (!BrakeCheck(st, braking_, &brake)) return {false, false};
    return {brake, true};
}

bool CharacterizationMotionGenerator::Advance(int64_t t, const ValveActualState& st, int depth) {
    using characterization_motion_detail::WidenedFor;
    if (!planned_) {
        const MotionState1D from{state_.velocity, state_.acceleration, state_.position};
        const MotionState1D to{target_, targetAcceleration_, 0.0};
        const LimitBox box = LimitWindow(state_.velocity);
        profileStart_ = state_.time;
        offset_ = 0.0;
        bool ok = PlanVelocityTransitionIntoProfile(from, to, box, profile_);
        if (!ok) ok = PlanVelocityTransitionIntoProfile(from, to, WidenedFor(box, from.velocity, from.acceleration), profile_);
        if (!ok) return false;
        planned_ = true;
    }
    bool brake = false;
    if (!BrakeCheck(st, braking_, &brake)) return false;
    if (brake) {
        uint32_t reason = 0;
        const double key = state_.velocity / scale_;
        provisional_.Insert({CurveVelocity(state_.velocity), key}, false, &reason);
        SetTargetValue(0.0);
        profile_ = braking_;
        planned_ = true;
        double time = 0.0, v = 0.0, a = 0.0;
        if (!FindProfilePassing(profile_, st.position, &time, &v, &a)) time = 0.0;
        profileStart_ = t;
        offset_ = -time;
    }
    ValveActualState next{};
    uint32_t reason = 0;
    if (!strategy_->Setpoint(t, st, &next, &reason)) {
        strategy_->OnRefusal(reason);
        if (reason == 0 || depth > 0) return false;
        planned_ = false;
        return Advance(t, st, depth + 1);
    }
    state_ = next;
    return true;
}

void CharacterizationMotionGenerator::Classify(int64_t t, const ValveActualState& st) {
    using characterization_motion_detail::NearZero;
    const bool stopped = strategy_->Stopped(t, st);
    const uint32_t before = code_;
    if ((before == kMotionStandstill || before == kMotionConstantVelocity || before == kMotionBraking) &&
        NearZero(target_) && stopped && strategy_->Kind() == 1) {
        state_.velocity = 0.0;
        state_.acceleration = 0.0;
    }
    const double e = ProfileTime(t);
    const double end = profile_.GetEndTime();
    const bool inTransition = e < end || (strategy_->Kind() == 1 && NearZero(target_) &&
                                          NearZero(targetAcceleration_) && strategy_->Stopping() && !stopped);
    uint32_t code;
    if (inTransition) {
        code = strategy_->Stopping() ? kMotionBraking : kMotionChangingVelocity;
    } else {
        code = (std::fabs(state_.velocity) > 1e-12 || std::fabs(state_.acceleration) > 1e-12)
                   ? kMotionConstantVelocity
                   : kMotionStandstill;
    }
    previousCode_ = before;
    code_ = code;
    if (before == kMotionBraking && code != kMotionBraking) provisional_.Remove();
}

bool CharacterizationMotionGenerator::Setpoint(int64_t t, const ValveActualState& st, CharacterizationSetpoint* out) {
    if (st.time == kValveNoTime || !characterization_motion_detail::IsFiniteState(st)) return false;
    if (state_.time == kValveNoTime) {
        state_.time = t;
        state_.position = st.position;
    }
    if (takeActual_) {
        state_.velocity = st.velocity;
        takeActual_ = false;
    }
    if (!characterization_motion_detail::IsFiniteState(state_) || state_.time > t) return false;
    if (!Advance(t, st, 0)) return false;
    Classify(t, st);
    *out = {state_.velocity, state_.acceleration, state_.position, state_.time, previousCode_, code_};
    return true;
}
