/*
 * Ramps a load set-point towards its target and hands the cycle over to a limiting motion when
 * that one engages. Start seeds the ramp from the start pair. Evaluate then feeds the limit
 * motion, checks the measured load and sends out either the limiter's motion or the ramp's value.
 * While the limiter leads, the ramp is restarted from the measured load, so both paths share one
 * ramp state. Failures reach the caller as an error code, and states go to the status object if
 * there is one.
 */
#include "axis/commands/external/load_control_command.h"

#include <cmath>
#include <utility>

#include "axis/requests/request_status.h"

namespace {
namespace load_control_detail {

bool IsFiniteMotion(const LimiterState& s) {
    return std::isfinite(s.velocity) && std::isfinite(s.acceleration) && std::isfinite(s.position);
}

}  // namespace load_control_detail
}  // namespace

int64_t FoldStampNs(int64_t ns, double remainder) {
    // The marker passes through unchanged, so adding a remainder cannot turn it into an ordinary
    // time. Otherwise 100 ns with a remainder of 2.6e-9 s gives 103.
    if (ns == kNoStateTime) return kNoStateTime;
    const double scaled = remainder * 1e9;
    // Beyond this no count of nanoseconds is meant.
    if (!(std::fabs(scaled) < 9e18)) return kNoStateTime;
    int64_t folded = 0;
    // A sum outside the 64-bit range becomes the no-time marker instead of wrapping round.
    if (__builtin_add_overflow(ns, std::llround(scaled), &folded)) return kNoStateTime;
    return folded;
}

LoadControlCommand::LoadControlCommand(StatusRef status, const LoadRampInputs& inputs,
                                       RtSharedPtr<LimitMotion> limitMotion, AxisStateReader& axis)
    : limitMotion_(std::move(limitMotion)), status_(std::move(status)), axis_(axis) {
    drivesFromOutside_ = true;
    ramp_.target = inputs.load;
    ramp_.rateLimit = inputs.loadRamp;
    ramp_.rateChangeLimit = inputs.rampDerivative;
    status_.slot = 0;
    SetState(kCommandReady, 0);
}

LoadControlCommand::~LoadControlCommand() = default;

void LoadControlCommand::SetState(int32_t state, int32_t error) {
    if (CommandStatus* s = status_.status.Get()) s->SetState(state, error, 0);
}

void LoadControlCommand::SetInLoad(bool inLoad) {
    CommandStatus* s = status_.status.Get();
    // The class is checked before the cast, because only a load-control status has this record.
    if (!s || s->ClassFlag() != kStatusClassLoadControl) return;
    auto& record = static_cast<LoadControlStatus*>(s)->RecordData();
    const uint32_t value = inLoad ? 1u : 0u;
    // An unchanged flag returns here, so calling this every cycle notifies only on a change.
    if (record.output == value) return;
    record.output = value;
    s->OnInfoChanged();
}

HRESULT LoadControlCommand::Start(const AxisState5&, const AxisStartPair& pair) {
    // The pair of a load set-point: (load value, load rate).
    const HRESULT hr = ramp_.StartRamp({pair.position, pair.velocity, FoldStampNs(pair.time, pair.offset)});
    // A ramp that cannot start completes the status with the error, and the command never reports
    // Active.
    if (hr < 0) {
        if (CommandStatus* s = status_.status.Get()) s->Complete(hr, 0);
        return hr;
    }
    if (limitMotion_) limitMotion_->LimitMotionCycle(axis_.CurrentMotion());
    SetState(kCommandActive, 0);
    return S_OK_;
}

AxisSetpointResult LoadControlCommand::Evaluate(int64_t t) {
    const LimiterState m = axis_.CurrentMotion();
    if (limitMotion_) limitMotion_->LimitMotionCycle(m);
    const RampState measured = axis_.MeasuredLoad();
    const bool overshoot = ramp_.MustRestartRamp(measured);
    // The marker time means that the limiter gave no set-point in this cycle; the branch below
    // tests for it.
    LimiterState lm = {0.0, 0.0, 0.0, kLimitMotionNoTime};
    if (limitMotion_ && limitMotion_->Active() && limitMotion_->Engaged() != 0 && limitMotion_->Limiter())
        lm = limitMotion_->Limiter()->Evaluate(t);
    // The ramp's answer goes before the limiter: its output for this cycle is dropped and the ramp
    // set-point goes out.
    if (overshoot) {
        if (limitMotion_) limitMotion_->ResetLimitMotion();
    } else if (lm.time != kLimitMotionNoTime && load_control_detail::IsFiniteMotion(lm)) {
        // A ramp that cannot restart would leave no load set-point to
        // resume with: the cycle fails instead.
        const HRESULT hr = ramp_.StartRamp(measured);
        if (hr < 0) return AxisSetpointResult::Failed(hr);
        SetInLoad(false);
        return AxisSetpointResult::Of(AxisSetpoint::Motion(lm.velocity, lm.acceleration, lm.position, lm.time, 0.0),
                                      false);
    }
    const RampState r = ramp_.EvaluateRamp(t);
    // Elapsed time is in seconds: 2.5e9 ns after the start gives 2.5, which has ended a ramp of 2
    // s.
    const double elapsed = static_cast<double>(t - ramp_.Start().time) / 1e9;
    const bool ended = elapsed >= ramp_.Duration();
    SetInLoad(ended);
    AxisSetpoint s;
    s.tag = kSetpointFormLoad;
    s.values[0] = r.value;
    s.values[1] = r.rate;
    s.values[2] = m.position;
    s.time = t;
    s.offset = 0.0;
    // An ended ramp keeps sending its set-point until a successor is buffered; only then is the
    // command done.
    return AxisSetpointResult::Of(s, successorBuffered_ && ended);
}

void LoadControlCommand::Abort(int32_t reason) {
    if (CommandStatus* s = status_.status.Get()) {
        // A negative reason is an error code and completes the status with it; other reasons only
        // mark it aborted.
        if (reason >= 0) {
            s->SetState(kCommandAborted, 0, 0);
        } else {
            s->Complete(reason, 0);
        }
    }
    if (limitMotion_) limitMotion_->ResetLimitMotion();
}

void LoadControlCommand::Finish() { SetState(kCommandDone, 0); }
