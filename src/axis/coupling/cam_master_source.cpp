/*
 * Samples a master axis and adds a moving phase shift, so that cams follow the sum of both.
 * StartPhasing plans the shift as a profile over time, Update evaluates it each cycle and stores
 * the sum as the current sample, and SampleAt answers for other times from the last two samples or
 * from the axis itself. Update also drives the phasing command's status. A new phasing starts from
 * the state the last Update left, so the two depend on each other's order.
 */
#include "axis/coupling/cam_master_source.h"

#include <cmath>
#include <limits>

#include "profiles/directional/directional_transition.h"
#include "profiles/point_to_point/point_to_point.h"

namespace {
namespace cam_master_source_detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Holds the start state before the profile and the end state behind it, also when the evaluation
// fails. The evaluation yields position first, while MotionState1D takes velocity, acceleration,
// position.
MotionState1D StateAt(const Profile& profile, double seconds) {
    if (seconds <= 0) return profile.GetStartState();
    if (seconds >= profile.GetEndTime()) return profile.GetEndState();
    double p = 0, v = 0, a = 0, j = 0;
    if (!profile.EvaluateAtTime(seconds, p, v, a, j)) return profile.GetEndState();
    return MotionState1D{v, a, p};
}

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0; }

}  // namespace cam_master_source_detail
}  // namespace

MasterSample InvalidMasterSample() {
    using cam_master_source_detail::kNaN;
    // The missing time matters as much as the NaNs: SampleAt uses it to recognise that there is
    // nothing to interpolate from.
    return MasterSample{kNaN, kNaN, kNaN, -1, kCamNoTime};
}

const char* PhasingCommandName(uint16_t kind) {
    switch (kind) {
        case kPhasingAbsolute: return "MC_PhasingAbsolute ";
        case kPhasingRelative: return "MC_PhasingRelative ";
        case kPhasingHalt: return "MC_PhasingHalt ";
        default: return "";
    }
}

CamMasterSource::CamMasterSource(RtSharedPtr<AxisObject> master, uint32_t masterId)
    : master_(std::move(master)), masterId_(masterId), current_(InvalidMasterSample()),
      previous_(InvalidMasterSample()) {}

CamMasterSource::~CamMasterSource() {
    if (active_) AbortPhasingCommand();
}

bool CamMasterSource::MasterHasError() const { return master_ && master_->IsUnusable(); }

// Touches the command's status only. The profile and active_ stay as they are, so the shift itself
// does not change here.
void CamMasterSource::AbortPhasingCommand() {
    if (phasingStatus_) phasingStatus_->SetState(kCommandAborted, 0, phasingSlot_);
}

// Everything that can refuse the command comes before the first member is written, so a refused
// phasing leaves a running one moving undisturbed.
HRESULT CamMasterSource::StartPhasing(uint16_t kind, double phaseShift, double velocity, double acceleration,
                                      double deceleration, double jerk, const RtSharedPtr<CommandStatus>& status,
                                      uint32_t slot) {
    using cam_master_source_detail::PositiveFinite;
    auto fail = [&](HRESULT hr) {
        if (status) status->Complete(hr, slot);
        return hr;
    };
    if ((kind == kPhasingAbsolute || kind == kPhasingRelative) && !std::isfinite(phaseShift))
        return fail(kHrPhaseShiftInvalid);
    // A halt may leave its velocity open: NaN or infinity becomes a limit too large to matter. A
    // finite zero or negative value is still refused below.
    if (kind == kPhasingHalt && !std::isfinite(velocity)) velocity = 1e100;
    // Later tests overwrite earlier ones, so with both velocity and jerk at 0 the jerk error is
    // reported.
    HRESULT bad = S_OK_;
    if (!PositiveFinite(velocity)) bad = kHrPhaseVelocityInvalid;
    if (!PositiveFinite(acceleration)) bad = kHrPhaseAccelerationInvalid;
    if (!PositiveFinite(deceleration)) bad = kHrPhaseDecelerationInvalid;
    if (!PositiveFinite(jerk)) bad = kHrPhaseJerkInvalid;
    if (Failed(bad)) return fail(bad);

    // Planned on the stack and copied in: a start allocates nothing.
    ElevenPhaseProfile plan;
    const LimitSet limits{velocity, acceleration, deceleration, jerk};
    const MotionState1D start = phaseState_;
    if (kind == kPhasingAbsolute || kind == kPhasingRelative) {
        // From a shift of 30, a phaseShift of 10 leads to 10 when absolute and to 40 when
        // relative.
        const double targetPosition = kind == kPhasingAbsolute ? phaseShift : start.position + phaseShift;
        const MotionState1D target{0, 0, targetPosition};
        if (!PlanMoveIntoProfile11(start, target, limits, plan)) {
            const PhaseBuffer buffer = plan.BeginWrite();
            const bool up = targetPosition >= start.position;
            // The limits follow the direction of travel: with acceleration 100 and deceleration 50
            // the range is -50 to 100 going up and -100 to 50 going down.
            const LimitBox box{-velocity, velocity, up ? -deceleration : -acceleration,
                               up ? acceleration : deceleration, -jerk, jerk};
            if (PlanPointToPointMove(buffer, start, target, box)) plan.Commit();
        }
    } else if (kind == kPhasingHalt) {
        PlanStopWithLimitSetIntoProfile(start, limits, plan);
    } else {
        return fail(kHrCamBadParameter);
    }
    // An at-target plan has no phase; it is still a valid plan (the phasing
    // is done at once) and only a failed plan is refused.
    if (!plan.IsValid()) return fail(kHrCamBadParameter);

    if (active_) {
        AbortPhasingCommand();
        // The replaced profile is kept because PhaseStateAt can still be asked for times before
        // the new start. One is kept; a further takeover overwrites it.
        previousPhase_ = phase_;
        previousStart_ = phaseStart_;
        hasPrevious_ = 1;
        phasingStatus_.Reset();
        active_ = 0;
    }
    if (status) {
        status->SetState(kCommandActive, 0, slot);
        WritePhasingOutput(status.Get(), kind == kPhasingRelative ? 0.0 : start.position);
    }
    phase_ = plan;
    // After a successful Update, phaseState_ belongs to exactly this time, so the new profile
    // continues the shift without a jump.
    phaseStart_ = current_.time;
    phasingStatus_ = status;
    phasingSlot_ = slot;
    relative_ = kind == kPhasingRelative ? 1 : 0;
    // Stays set after the phasing is done, because PhaseStateAt returns a zero shift when
    // inactive; clearing it would drop the shift just reached.
    active_ = 1;
    return S_OK_;
}

// Times are in nanoseconds, profiles in seconds: 500000000 after phaseStart_ evaluates at 0.5.
// Earlier times fall back to the replaced profile if there is one, else to the start state.
MotionState1D CamMasterSource::PhaseStateAt(int64_t time) const {
    using cam_master_source_detail::StateAt;
    if (!active_) return MotionState1D{0, 0, 0};
    if (time == phaseStart_) return phase_.GetStartState();
    if (time > phaseStart_) return StateAt(phase_, double(time - phaseStart_) / 1e9);
    if (hasPrevious_) {
        if (time <= previousStart_) return previousPhase_.GetStartState();
        return StateAt(previousPhase_, double(time - previousStart_) / 1e9);
    }
    return phase_.GetStartState();
}

void CamMasterSource::ReportPhasing() {
    if (!active_ || !phasingStatus_) return;
    if (LoadState(*phasingStatus_->GetStatusSlot(phasingSlot_)) == kCommandDone) return;
    // A relative phasing reports the distance covered: started at 30 and now at 34, it reports 4.
    // The other kinds report the shift itself.
    const double reached = phaseState_.position - (relative_ ? phase_.GetStartPosition() : 0.0);
    WritePhasingOutput(phasingStatus_.Get(), reached);
    if (std::fabs(phaseState_.position - phase_.GetEndPosition()) <= 1e-12)
        phasingStatus_->SetState(kCommandDone, 0, phasingSlot_);
}

HRESULT CamMasterSource::Update(int64_t time) {
    const AxisStateSample s = master_ ? master_->GetStateAtTime(time, 0) : AxisStateSample{false, kHrCamInvalidSample, 0, 0, 0};
    if (s.ok) {
        // The shift is set before ReportPhasing, which reads it from phaseState_.
        phaseState_ = PhaseStateAt(time);
        ReportPhasing();
        previous_ = current_;
        current_ = MasterSample{s.velocity + phaseState_.velocity, s.acceleration + phaseState_.acceleration,
                                s.position + phaseState_.position, 0, time};
        return S_OK_;
    }
    if (active_ && phasingStatus_) {
        // An invalid sample without an error code aborts the command instead of completing it, and
        // the returned 0 lets UpdateAll go on to the next source.
        if (s.error != 0) phasingStatus_->Complete(s.error, phasingSlot_);
        else phasingStatus_->SetState(kCommandAborted, 0, phasingSlot_);
    }
    // previous_ is left alone. The next good cycle moves this invalid sample there, so
    // interpolation needs two good cycles in a row again.
    current_ = InvalidMasterSample();
    return s.error;
}

MasterSampleResult CamMasterSource::SampleAt(int64_t time) {
    if (time == current_.time) return {S_OK_, current_};
    if (time > previous_.time && time < current_.time && previous_.time != kCamNoTime) {
        // Interpolates with constant jerk from the previous sample: accelerations 0 and 2 at 0.01
        // s apart give j = 200, so halfway the acceleration is 1 and a velocity of 10 has become
        // 10.0025.
        const double dt = double(current_.time - previous_.time) / 1e9;
        const double j = (current_.acceleration - previous_.acceleration) / dt;
        const double h = double(time - previous_.time) / 1e9;
        const double V = previous_.velocity, A = previous_.acceleration, P = previous_.position;
        return {S_OK_, MasterSample{V + (j / 2 * h + A) * h, A + j * h, P + ((j / 6 * h + A / 2) * h + V) * h,
                                    previous_.status, time}};
    }
    if (time == previous_.time) return {S_OK_, previous_};
    // Outside the stored interval the axis is asked directly and the shift added as in Update, but
    // the stored samples and the command's status stay unchanged.
    const AxisStateSample s = master_ ? master_->GetStateAtTime(time, 0) : AxisStateSample{false, kHrCamInvalidSample, 0, 0, 0};
    if (!s.ok) return {s.error, InvalidMasterSample()};
    const MotionState1D phase = PhaseStateAt(time);
    return {S_OK_, MasterSample{s.velocity + phase.velocity, s.acceleration + phase.acceleration,
                                s.position + phase.position, 0, time}};
}

RtSharedPtr<CamMasterSource> MakeCamMasterSource(RtSharedPtr<AxisObject> master, uint32_t masterId) {
    return MakeSharedInPlace<CamMasterSource>(std::move(master), masterId);
}

void CamMasterSourceList::Add(const RtWeakPtr<CamMasterSource>& source) {
    if (!source.Block()) return;
    sources_.PushBack(source);
}

RtSharedPtr<CamMasterSource> CamMasterSourceList::Find(uint32_t masterId) const {
    if (masterId == 0) return {};
    // Expired entries are skipped here and stay in the list until UpdateAll removes them.
    for (const auto& weak : sources_) {
        RtSharedPtr<CamMasterSource> s = weak.Lock();
        if (s && s->MasterId() == masterId) return s;
    }
    return {};
}

HRESULT CamMasterSourceList::UpdateAll(int64_t time) {
    uint64_t i = 0;
    while (i < sources_.Count()) {
        RtSharedPtr<CamMasterSource> s = sources_[i].Lock();
        if (!s) {
            sources_.Erase(sources_.begin() + i);
            // The index stays put, since the following entry has moved into the erased place.
            continue;
        }
        const HRESULT hr = s->Update(time);
        // Sources behind the failed one are not updated in this cycle and keep their older
        // samples.
        if (Failed(hr)) return hr;
        ++i;
    }
    return S_OK_;
}
