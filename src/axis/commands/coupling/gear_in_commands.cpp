/*
 * Drives a slave axis into step with a master, one setpoint per cycle. Evaluate samples the
 * master, hands that state and the last setpoint to the synchronisation profile, and keeps the
 * result as the input of the next cycle. OnStart has to succeed first: it sets the instant from
 * which profile time counts and builds the profile that Evaluate updates. The in-sync flag, read
 * from the profile after each update, selects the reported limits, feeds the status outputs and
 * lets a buffered successor take over.
 */
#include "axis/commands/coupling/gear_in_commands.h"

#include <cmath>

#include "axis/commands/companions/sync_profile.h"
#include "axis/coupling/coupling_status_outputs.h"
#include "axis/requests/request_status.h"
#include "runtime/util/no_value.h"

namespace {
namespace gear_commands_detail {

// ns + remainder, the remainder rounded to whole ns with halves away from 0.
int64_t FoldTime(int64_t ns, double remainder) { return ns + std::llround(remainder * 1e9); }

}  // namespace gear_commands_detail
}  // namespace

GearCommandBase::GearCommandBase(uint32_t form, GearCommandSetup&& s)
    : AxisCommandBase(s.status),
      form_(form),
      master_(std::move(s.master)),
      link_(std::move(s.link)),
      syncLimits_(s.syncLimits),
      coupledLimits_(s.coupledLimits),
      parameters_(s.parameters),
      masterSource_(form == kGearFormVelocity ? 0 : s.masterSource),
      last_{kNoValueMarker, kNoValueMarker, kNoValueMarker},
      lastTime_(kNoSetpointTime),
      lastMasterPosition_(kNoValueMarker),
      logger_(s.logger) {
    // Only a synchronisation status carries the feedback flags.
    CommandStatus* status = s.status.status.Get();
    // With any other status class feedback_ stays null, and RefreshFeedback and OnAbort then
    // return without writing.
    if (status && status->ClassFlag() == kStatusClassCoupling) feedback_ = status;
}

GearCommandBase::~GearCommandBase() = default;

LimitBox GearCommandBase::BoxOf(const DynamicLimits& l, bool mirrored) {
    // Mirroring swaps the acceleration bounds because speeding up in the negative direction is a
    // negative acceleration. With acceleration 5 and deceleration 3 the plain box is [-3, 5], the
    // mirrored one [-5, 3].
    return mirrored ? LimitBox{-l.velocity, l.velocity, -l.acceleration, l.deceleration, -l.jerk, l.jerk}
                    : LimitBox{-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.jerk, l.jerk};
}

// The velocity form synchronises under the coupled velocity limit, so only acceleration,
// deceleration and jerk can change when it comes into sync.
DynamicLimits GearCommandBase::SyncPhaseLimits() const {
    if (form_ != kGearFormVelocity) return syncLimits_;
    return {coupledLimits_.velocity, syncLimits_.acceleration, syncLimits_.deceleration, syncLimits_.jerk};
}

DynamicLimits GearCommandBase::GetDynamicLimits() const { return inSync_ ? coupledLimits_ : SyncPhaseLimits(); }

AxisStateSample GearCommandBase::QueryMaster(int64_t t) {
    if (!master_) return AxisStateSample{false, kHrGearMasterInvalid, 0, 0, 0};
    // The velocity form keeps no master position: source 0, reference 0.
    const double reference = form_ == kGearFormVelocity ? 0.0 : lastMasterPosition_;
    AxisStateSample m = master_->GetStateAtTime(t, static_cast<int32_t>(masterSource_), reference);
    if (!m.ok) {
        // A failed sample may carry a non-negative code. Passed on by OnStart, it would read as
        // success although no profile was built.
        if (m.error >= 0) m.error = kHrGearMasterInvalid;
        return m;
    }
    // Stored only after a good query, so a failure leaves the reference for the next one
    // untouched.
    if (form_ != kGearFormVelocity) lastMasterPosition_ = m.position;
    return m;
}

HRESULT GearCommandBase::OnStart(const AxisState5& s) {
    // The offset is in seconds: a time of 1000000000 ns with an offset of 0.0004 gives 1000400000
    // ns.
    startTime_ = gear_commands_detail::FoldTime(s.time, s.offset);
    if (form_ != kGearFormTracking && (std::fabs(s.velocity) > 0.0 || std::fabs(s.acceleration) > 0.0)) {
        if (logger_)
            logger_->Log(kLogTypeError, "Invalid initial dynamics. Zero velocity and zero acceleration expected.");
        return kHrGearStartMoving;
    }
    double masterPosition = 0.0;
    // The velocity form does not query the master here, so an invalid master first shows in
    // Evaluate.
    if (form_ != kGearFormVelocity) {
        const AxisStateSample m = QueryMaster(startTime_);
        if (!m.ok) return m.error;
        masterPosition = m.position;
    }
    if (form_ == kGearFormPosition) {
        const HRESULT r = CheckSyncDirection(parameters_.slaveSyncPosition, s.position, parameters_.direction);
        if (r < 0) return r;
    } else if (form_ == kGearFormTracking) {
        const HRESULT r = CheckSyncDirections(parameters_.ratio, parameters_.masterSyncPosition, masterPosition,
                                              parameters_.slaveSyncPosition, s.position, parameters_.direction);
        if (r < 0) {
            if (logger_) logger_->Log(kLogTypeError, "Sync position direction is invalid (error ID: 0x%08x)", uint32_t(r));
            return r;
        }
    }
    // Built after the checks, from the start state they accepted. The same state then seeds last_,
    // which the first update takes as the slave's motion.
    BuildProfile(s);
    last_ = {s.velocity, s.acceleration, s.position};
    lastTime_ = startTime_;
    return S_OK_;
}

// Both failure paths return before last_ and lastTime_ are written, so the next dt spans the
// failed cycle too. With a start at 2.000 s, a last setpoint at 2.003 s and t at 2.004 s, x is
// 0.004 and dt 0.001.
AxisSetpointResult GearCommandBase::Evaluate(int64_t t) {
    const AxisStateSample sample = QueryMaster(t);
    if (!sample.ok) {
        if (form_ == kGearFormTracking && logger_)
            logger_->Log(kLogTypeError, "Invalid master setpoint (error ID: 0x%08x)", uint32_t(sample.error));
        return AxisSetpointResult::Failed(sample.error);
    }
    const MotionState1D m{sample.velocity, sample.acceleration, sample.position};
    const double x = static_cast<double>(t - startTime_) / 1e9;
    const double dt = static_cast<double>(t - lastTime_) / 1e9;
    MotionState1D out;
    const HRESULT r = UpdateProfile(x, m, last_, dt, out);
    if (r < 0) return AxisSetpointResult::Failed(r);
    inSync_ = ProfileState() == kGearInSync;
    last_ = out;
    lastTime_ = t;
    // The successor flag needs both conditions: a buffered command waits until the profile reports
    // sync.
    return AxisSetpointResult::Of(AxisSetpoint::Motion(out.velocity, out.acceleration, out.position, t, 0.0),
                                  successorBuffered_ && inSync_);
}

void GearCommandBase::RefreshFeedback(bool startSync) {
    if (!feedback_) return;
    WriteStartSync(feedback_, startSync ? 1 : 0);
    WriteInSync(feedback_, inSync_ ? 1 : 0);
    WriteMasterHasError(feedback_, master_ && master_->IsUnusable() ? 1 : 0);
}

// A modified setpoint replaces the one this command issued, so the next update continues from
// where the axis really is. Sync is dropped until Evaluate reads the profile state again; without
// a modification only the feedback is refreshed.
HRESULT GearCommandBase::OnSetpointModified(const std::optional<AxisState5>& m) {
    if (m) {
        last_ = {m->velocity, m->acceleration, m->position};
        lastTime_ = gear_commands_detail::FoldTime(m->time, m->offset);
        inSync_ = false;
    }
    RefreshFeedback(!inSync_);
    return S_OK_;
}

void GearCommandBase::OnAbort(int32_t) {
    if (!feedback_) return;
    inSync_ = false;
    WriteInSync(feedback_, 0);
    WriteMasterHasError(feedback_, master_ && master_->IsUnusable() ? 1 : 0);
}

// The three forms.

void GearInCommand::BuildProfile(const AxisState5&) { profile_.Emplace(BoxOf(SyncPhaseLimits(), false), parameters_); }

void GearInPosCommand::BuildProfile(const AxisState5&) { profile_.Emplace(BoxOf(syncLimits_, false), parameters_); }

void GearInPosTrackingCommand::BuildProfile(const AxisState5& s) {
    // Braking towards a sync position below the start runs on the mirrored box.
    const bool mirrored = !(parameters_.slaveSyncPosition > s.position);
    // The comparison is strict, so a sync position equal to the start also takes the mirrored box.
    // Both boxes are mirrored alike, which keeps approach and catch-up in the same sense: from 100
    // to a sync position of 40, both are mirrored.
    profile_.Emplace(BoxOf(syncLimits_, mirrored), parameters_, BoxOf(coupledLimits_, mirrored));
}
