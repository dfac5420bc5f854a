/*
 * Lets a client axis take part in another axis's valve characterisation and builds a working curve
 * for its own valve. The command's Evaluate calls Cycle, which turns the sampled main state into a
 * setpoint, advances a running measurement and watches the lag. Through the event methods a
 * measurement is opened, its held result is recorded once accepted, and the finished curve is
 * copied to the axis's curve object. Cycle and the events share the last actual state and the held
 * result, so the order of steps inside Cycle matters. Failures found here reach the run through
 * Tell, and the command ends when the run is over or its setpoint is unusable.
 */
#include "axis/valve/characterization/client_characterization.h"

#include <cmath>

#include "runtime/services/memory.h"

namespace {
namespace client_characterization_detail {

// Log type used for progress messages, next to the warning and error types used for trouble.
constexpr uint32_t kVerbose = 0;

}  // namespace client_characterization_detail
}  // namespace

// Turns the option into a kind and the one direction that Add accepts for it. The main command's
// status flags treat direction 1 as positive and 2 as negative, so "copy to positive" measures
// direction 2 and derives the positive side from it.
ClientPointRecorder::ClientPointRecorder(uint16_t option, ValveCurveTable* curve,
                                         const MonotonicPointAdjuster* adjuster, double referenceVelocity)
    : curve_(curve), adjuster_(adjuster), factor_(referenceVelocity) {
    switch (option) {
        case kValveOptionDefault: kind_ = kDefault; break;
        case kValveOptionCopyToPositive: kind_ = kCopy, own_ = 2; break;
        case kValveOptionCopyToNegative: kind_ = kCopy, own_ = 1; break;
        case kValveOptionLinearPositive: kind_ = kLinear, own_ = 2; break;
        case kValveOptionLinearNegative: kind_ = kLinear, own_ = 1; break;
        // An option without a case here leaves a recorder that refuses each point with reason 3.
        default: kind_ = kNone; break;
    }
}

// Key is the output and value the velocity. The inserter's reason codes are translated to those of
// Add: 4 becomes 2, 3 becomes 1, and the rest become 3.
bool ClientPointRecorder::AddDefault(double key, double value, uint32_t* reason) {
    OutputStepAdd out{};
    // The curve stores velocity first and output second, so the two arguments swap places.
    if (InsertValvePointWithAdjustment(*curve_, *adjuster_, {value, key}, &out)) return true;
    *reason = out.reason == 4 ? 2u : out.reason == 3 ? 1u : 3u;
    return false;
}

bool ClientPointRecorder::Add(double key, double value, uint32_t* reason) {
    if (kind_ == kNone) {
        *reason = 3;
        return false;
    }
    if (kind_ == kDefault) return AddDefault(key, value, reason);
    // Copy and linear fill the other side themselves, so a point measured there would collide with
    // the derived ones.
    if (direction_ != own_) {
        *reason = 0;
        return false;
    }
    if (!AddDefault(key, value, reason)) return false;
    // The counterpart mirrors the output. With key 0.5, value 120 and factor 1000, copy adds
    // velocity -120 at output -0.5, while linear ignores the measured velocity and adds -500 at
    // -0.5. It goes in directly, without the monotonic adjuster.
    const ValveCurvePair counterpart{kind_ == kLinear ? -key * factor_ : -value, -key};
    if (!InsertValveCurvePointById(*curve_, counterpart).ok) {
        *reason = 1;
        return false;
    }
    return true;
}

// Members are initialised in the order the class declares them, not the order written here. The
// recorder and the provisional holder take curve_ and the address of adjuster_, so those two must
// stay declared ahead of them.
ClientCharacterization::ClientCharacterization(const ValveClientRecord& request,
                                               const ClientCharacterizationSetup& setup)
    : request_(request),
      run_(request.run),
      oid_(request.clientAxisOid),
      referenceVelocity_(setup.referenceVelocity),
      logger_(setup.logger),
      curve_(MakeValveCurveTable()),
      measurements_(request.minDeltaPosition),
      recorder_(request.strategy, curve_, &adjuster_, setup.referenceVelocity),
      last_(ReadValveActualState(setup.states, kValveNoTime)),
      provisional_(curve_, &adjuster_),
      maximumLag_(request.maximumLag),
      parameterBlock_(setup.parameterBlock) {
    // A reference velocity of zero or nearly zero leaves the end value that the new table came
    // with.
    if (referenceVelocity_ > 1e-12) curve_->endValue = referenceVelocity_;
    // Room for two full curve sides and one more point is taken now, so that CurveCopied can
    // refill the vector during the run without growing it.
    flattened_.Reserve(2 * kValveCurveSideCapacity + 1);
    if (IValveCharacteristicCurve* c = request_.links.curve.ref.Get())
        guards_.SetLinearization(MemNew<ValveLinearizationGuard>(logger_, c));
    if (IPositionController* c = request_.links.positionController.ref.Get())
        guards_.SetPositionController(MemNew<PositionControllerEnableGuard>(logger_, c));
    if (IServedObject* e = request_.links.encoder.ref.Get())
        guards_.SetDeadTime(MemNew<DeadTimeCompensationGuard>(logger_, e, request_.links.encoder.oid));
    // Each Poll moves the current row to the previous one. Two calls fill both rows from the run;
    // after one, the previous row would still hold its initial zeros.
    Poll();
    Poll();
    // Registration comes last because the run may call the event methods from then on, and they
    // use the curve, recorder and guards set up above.
    if (run_) registered_ = run_->AddClient(this);
}

// The client leaves the run before its guards are restored and its curve is freed, so that no
// event can reach a partly dismantled object.
ClientCharacterization::~ClientCharacterization() {
    Poll();
    // The rows are indexed from 0 while the notifier's items count from 1, hence the minus one. A
    // main command that still runs has to be told that it lost this client.
    if (flags_[1][kNotifierMainRunning - 1]) {
        if (logger_)
            logger_->Log(kLogTypeWarning,
                         "MC_ValveCharacterization: Aborting characterization (axis oid: 0x%08x, reason: client "
                         "characterization finished unexpectedly)",
                         oid_);
        Tell(kHrValveParameterChanged);
    }
    if (registered_) run_->RemoveClient(this);
    guards_.RestoreAll();
    FreeValveCurveTable(curve_);
}

// The limit enforcement guard is created here and not in the constructor, so a context that never
// gets a command leaves that setting alone. The guard must be in the set before SetFalse can find
// it.
void ClientCharacterization::SwitchForCharacterization() {
    if (parameterBlock_)
        guards_.SetPositionLimitEnforcement(MemNew<PositionLimitEnforcementGuard>(logger_, parameterBlock_));
    if (ValveLinearizationGuard* g = guards_.Linearization()) g->Disable();
    if (PositionLimitEnforcementGuard* g = guards_.PositionLimitEnforcement()) g->SetFalse();
}

// Without a run the flags read as false and the values as 0, so the other methods need no check of
// their own.
void ClientCharacterization::Poll() {
    for (uint32_t i = 0; i < 3; ++i) {
        flags_[0][i] = flags_[1][i];
        values_[0][i] = values_[1][i];
        flags_[1][i] = run_ ? run_->Flag(kNotifierMainStarted + i) : false;
        values_[1][i] = run_ ? run_->Value(kNotifierMainStep + i) : 0;
    }
}

double ClientCharacterization::MainOutput() const { return run_ ? run_->MainOutput() : 0.0; }

// A refused restore is only logged, so the error that the caller is about to return stays the
// reported one.
void ClientCharacterization::RestoreInitialCurve() {
    ValveLinearizationGuard* g = guards_.Linearization();
    if (!g) return;
    const ValveGuardCopyResult r = g->RestoreInitialData();
    if (!r.ok && logger_)
        logger_->Log(kLogTypeWarning,
                     "MC_ValveCharacterization: Restore initial valve characteristic curve data failed (axis oid: "
                     "0x%08x, error: %s)",
                     oid_, ValveCopyRefusalText(r.reason));
}

// A missing or failed main sample returns at once, before the measurement, lag count or last_ are
// touched. Exceeding the lag does not fail the result: the client keeps following while the run is
// told.
ClientCycleResult ClientCharacterization::Cycle(int64_t t, const ValveActualState& a) {
    ScaledAxisSample main{false, kHrValveNoMainSetpoint, {}};
    if (request_.mainState) main = request_.mainState->Sample(t, 0);
    if (!main.ok)
        return {kInvalidMarker, kInvalidMarker, kInvalidMarker, kValveNoTime, false, kHrValveNoMainSetpoint};
    const ClientCycleResult out{main.sample.velocity, main.sample.acceleration, main.sample.position.ToDouble(), t,
                                true, 0};
    Poll();
    if (measuring_) {
        ValveMeasurementResult r{};
        // The measurement is fed last_, the actual state of the previous cycle, since last_ is
        // replaced only at the end. MeasurementStarted takes its starting state from the same
        // member, so start and samples come from one sequence.
        if (slot_.Update(last_, &r)) {
            result_ = r;
            // The output is stored together with the velocity, because the main axis may apply
            // another output by the time the measurement is accepted.
            resultOutput_ = MainOutput();
            resultHeld_ = true;
        } else {
            if (logger_)
                logger_->Log(kLogTypeWarning, "MC_ValveCharacterization: Measure velocity failed (axis oid: 0x%08x)",
                             oid_);
            Tell(kHrValveCharacterizationFailed);
        }
    }
    const double lag = std::fabs(a.position - out.position);
    // A lag equal to the maximum within rounding still counts as inside. With a maximum of 10, a
    // lag of 10.000005 passes, as 5e-6 is below the tolerance of about 1e-5; a lag of 10.00002
    // does not.
    const bool within = lag <= maximumLag_ || std::fabs(lag - maximumLag_) <= 5e-7 * std::fabs(lag + maximumLag_);
    if (within) {
        lagViolations_ = 0;
    } else {
        // The count stops at 255, as an 8-bit wrap to 0 would look like a fresh start. The fifth
        // violation in a row triggers the report, and one cycle inside the limit starts the count
        // again.
        if (lagViolations_ < 255) ++lagViolations_;
        if (lagViolations_ > 4 && !lagReported_) {
            if (logger_)
                logger_->Log(kLogTypeWarning,
                             "MC_ValveCharacterization: Maximum position lag exceeded (axis oid: 0x%08x, actual lag: "
                             "%.3f, maximum lag: %.3f)",
                             oid_, lag, maximumLag_);
            Tell(kHrValveLagExceeded);
            // Reported once per context; nothing here clears the flag again.
            lagReported_ = true;
        }
    }
    last_ = a;
    return out;
}

// The provisional point pairs this axis's last actual velocity with the main output. It stays in
// the working curve until LinearizationDisabled takes it out, so it does not remain among the
// measured points.
void ClientCharacterization::LinearizationEnabled(const ValveEventRecord& r0, const ValveEventRecord& r1) {
    uint32_t reason = 0;
    provisional_.Insert({last_.velocity, MainOutput()}, false, &reason);
    if (ValveLinearizationGuard* g = guards_.Linearization()) g->Enable();
    if (PositionControllerEnableGuard* g = guards_.PositionController()) g->ForwardVelocityDifference(r1.value - r0.value);
    if (logger_)
        logger_->Log(client_characterization_detail::kVerbose,
                     "MC_ValveCharacterization: Enable valve linearization (axis oid: 0x%08x, position: %.3f)", oid_,
                     r1.position);
}

void ClientCharacterization::LinearizationDisabled(const ValveEventRecord&, const ValveEventRecord& r1) {
    provisional_.Remove();
    if (ValveLinearizationGuard* g = guards_.Linearization()) g->Disable();
    if (logger_)
        logger_->Log(client_characterization_detail::kVerbose,
                     "MC_ValveCharacterization: Disable valve linearization (axis oid: 0x%08x, position: %.3f)", oid_,
                     r1.position);
}

void ClientCharacterization::Started() {
    if (logger_)
        logger_->Log(client_characterization_detail::kVerbose, "MC_ValveCharacterization started (axis oid: 0x%08x)",
                     oid_);
    if (ValveLinearizationGuard* g = guards_.Linearization()) g->Disable();
}

// Puts back the linearization alone; the other guards wait for RestoreSettings or the destructor.
void ClientCharacterization::RestoreLinearization() {
    if (ValveLinearizationGuard* g = guards_.Linearization()) g->Restore();
}

// The client measures its own travel: from its own last state, the main
// side's record only places the log line.
void ClientCharacterization::MeasurementStarted(const ValveEventRecord&, const ValveEventRecord& r1) {
    slot_ = measurements_.Create(last_);
    measuring_ = true;
    // An older result must not be recorded for the new measurement. If no cycle delivers a new
    // one, MeasurementAccepted finds nothing held and reports a failure.
    resultHeld_ = false;
    if (logger_)
        logger_->Log(client_characterization_detail::kVerbose,
                     "MC_ValveCharacterization: Start velocity measurement (axis oid: 0x%08x, position: %.3f)", oid_,
                     r1.position);
}

// Stops the updates but keeps the held result, which MeasurementAccepted still needs.
void ClientCharacterization::MeasurementFinished(const ValveEventRecord&, const ValveEventRecord& r1) {
    measuring_ = false;
    if (logger_)
        logger_->Log(client_characterization_detail::kVerbose,
                     "MC_ValveCharacterization: Stop velocity measurement (axis oid: 0x%08x, position: %.3f)", oid_,
                     r1.position);
}

void ClientCharacterization::NewRun(uint32_t direction) { recorder_.SetDirection(direction); }

void ClientCharacterization::MeasurementAccepted() {
    uint32_t reason = 0;
    if (!resultHeld_ || !recorder_.Add(resultOutput_, result_.averageVelocity, &reason))
        Tell(kHrValveCharacterizationFailed);
}

// Flattens the working curve into the reserved vector and hands it over as one array. An axis
// without a curve object has nothing to write and counts as no failure.
void ClientCharacterization::CurveCopied() {
    ValveLinearizationGuard* g = guards_.Linearization();
    if (!g) return;
    CollectValveCurvePoints(*curve_, flattened_);
    const ValveGuardCopyResult r = g->CopyData(flattened_.Data(), static_cast<uint32_t>(flattened_.Count()));
    if (r.ok) return;
    if (logger_)
        logger_->Log(kLogTypeWarning,
                     "MC_ValveCharacterization: Copy data to KyCom object failed (axis oid: 0x%08x, error: %s)", oid_,
                     ValveCopyRefusalText(r.reason));
    Tell(kHrValveCharacterizationFailed);
}

ClientValveCharacterizationCommand::ClientValveCharacterizationCommand(StatusRef status,
                                                                       RtSharedPtr<ClientCharacterization> context,
                                                                       CouplingResult coupling, AxisStateReader* states,
                                                                       McLogger* logger)
    : AxisCommandBase(std::move(status)),
      context_(std::move(context)),
      coupling_(std::move(coupling)),
      states_(states),
      logger_(logger) {
    // The settings are switched as soon as the command exists, ahead of its first Evaluate.
    context_->SwitchForCharacterization();
}

ClientValveCharacterizationCommand::~ClientValveCharacterizationCommand() = default;

// The end of the run is checked first, so no further setpoint is sampled from a main command that
// has finished.
AxisSetpointResult ClientValveCharacterizationCommand::Evaluate(int64_t t) {
    ClientCharacterization& c = *context_;
    const ValveActualState a = ReadValveActualState(states_, t);
    // The run is over: the client ends with it and puts its settings back.
    if (const ValveCharacterizationRun* run = c.Run(); run && run->MainOver()) {
        c.RestoreSettings();
        if (Failed(run->MainResult())) {
            // After a failed run the initial curve returns; after a successful one the newly
            // copied curve stays.
            c.RestoreInitialCurve();
            return AxisSetpointResult::Failed(run->MainResult());
        }
        // Finishes at standstill on the actual position, not on the main axis's last setpoint.
        return AxisSetpointResult::Of(AxisSetpoint::Motion(0.0, 0.0, a.position, t, 0.0), true);
    }
    const ClientCycleResult r = c.Cycle(t, a);
    // A guarded setting changed by someone else does not end this command directly. It tells the
    // run and goes on delivering setpoints until the run is over.
    if (!c.Guards().AllUnchanged()) {
        if (logger_)
            logger_->Log(kLogTypeWarning,
                         "MC_ValveCharacterization: Aborting client characterization (axis oid: 0x%08x, reason: "
                         "unexpected change of a KyCom parameter).",
                         c.AxisOid());
        c.Tell(kHrValveParameterChanged);
    }
    if (!r.ok) {
        c.Tell(r.failure);
        if (logger_)
            logger_->Log(kLogTypeError, "MC_ValveCharacterization failed (axis oid: 0x%08X, reason: client error).",
                         c.AxisOid());
        c.RestoreInitialCurve();
        return AxisSetpointResult::Failed(r.failure);
    }
    const MotionState1D m{r.velocity, r.acceleration, r.position};
    // A setpoint without a time or with a value that is not finite must not reach the axis, so the
    // command fails instead.
    if (r.time != kValveNoTime && IsMotionStateFinite(m))
        return AxisSetpointResult::Of(AxisSetpoint::Motion(r.velocity, r.acceleration, r.position, r.time, 0.0), false);
    c.RestoreInitialCurve();
    return AxisSetpointResult::Failed(kHrValveClientSetpointInvalid);
}
