/*
 * Runs the main axis's side of a valve characterisation as an axis command. The constructor
 * prepares the curve, the guards and the job runner and then switches off the settings that would
 * disturb the measurement. Evaluate polls the pause word, turns outside changes and client
 * failures into job aborts, steps the runner and publishes the outcome to the run that the clients
 * share. When the runner finishes, End restores the settings, settles the result and passes it to
 * the run. The destructor covers commands that stop without reaching End.
 */
#include "axis/valve/characterization/valve_characterization_command.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "profiles/profile.h"
#include "runtime/services/memory.h"

namespace {
namespace valve_command_detail {

constexpr uint32_t kVerbose = 0;
constexpr uint64_t kChunkChars = 200;

// The table is indexed by the option's number, so its order has to follow the option values; 6 and
// above give "Unknown".
const char* OptionName(uint16_t option) {
    static constexpr const char* kNames[] = {"Default",        "Decompress",     "CopyToPositive",
                                             "CopyToNegative", "LinearPositive", "LinearNegative"};
    return option < 6 ? kNames[option] : "Unknown";
}

// Lines joined by "\n" into chunks of at most 200 characters, each logged
// with "%s"; a longer line stands alone.
class HeaderChunks {
public:
    // The destructor logs what is still collected, so the end of the enclosing scope is what sends
    // the last chunk.
    explicit HeaderChunks(McLogger* logger) : logger_(logger) {}
    ~HeaderChunks() { Flush(); }
    HeaderChunks(const HeaderChunks&) = delete;
    HeaderChunks& operator=(const HeaderChunks&) = delete;

    // Formats into a local buffer first, because the length decides whether the line still fits
    // the current chunk.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[512];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted to write, or a negative value on error. An error
        // counts as 0, and a wanted 600 characters become 511, the most the buffer holds besides
        // its terminator.
        const uint64_t length = n < 0 ? 0 : uint64_t(n) < sizeof line ? uint64_t(n) : sizeof line - 1;
        // The joining newline is counted too. With 150 characters collected, a line of 49 gives
        // exactly 200 and fits, while one of 50 gives 201 and flushes first.
        if (length > kChunkChars || used_ + (used_ ? 1 : 0) + length > kChunkChars) Flush();
        if (length > kChunkChars) {
            // The chunk was flushed just before, so the long line keeps its place in the log
            // order.
            if (logger_) logger_->Log(kVerbose, "%s", line);
            return;
        }
        if (used_) chunk_[used_++] = '\n';
        std::memcpy(chunk_ + used_, line, length);
        used_ += length;
        chunk_[used_] = '\0';
    }
    void Flush() {
        // The text is already formatted and goes out as an argument, so a percent sign in it is
        // not read as a format again.
        if (used_ && logger_) logger_->Log(kVerbose, "%s", chunk_);
        used_ = 0;
        chunk_[0] = '\0';
    }

private:
    McLogger* logger_;
    // One character more than the limit, for the terminator that Line writes after each append.
    char chunk_[kChunkChars + 1] = {};
    uint64_t used_ = 0;
};

}  // namespace valve_command_detail
}  // namespace

// Takes the pause reader out of the request by move, so the request has none afterwards. Links
// that are not set simply leave their guard out, and later code checks each guard for null.
ValveCharacterizationCommand::ValveCharacterizationCommand(StatusRef status, ValveIdentificationRequest& request,
                                                           const ValveCharacterizationSetup& setup)
    : AxisCommandBase(std::move(status)),
      pause_(std::move(request.update.reader)),
      limits_(setup.limits),
      stepsize_(request.outputStepsize),
      curveObject_(request.links.curve),
      controller_(request.links.positionController.ref),
      encoder_(request.links.encoder.ref),
      states_(setup.states),
      logger_(setup.logger),
      run_(setup.run) {
    // Starting from the last known word keeps PollPause from treating an unchanged word as a new
    // request in the first cycle.
    if (request.update.last.Engaged()) {
        word_ = request.update.last.Value();
        wordValid_ = true;
    }
    curve_ = MakeValveCurveTable();
    guards_ = MemNew<KyComParameterGuardSet>();
    if (IValveCharacteristicCurve* c = curveObject_.ref.Get())
        guards_->SetLinearization(MemNew<ValveLinearizationGuard>(logger_, c));
    if (IPositionController* c = controller_.Get())
        guards_->SetPositionController(MemNew<PositionControllerEnableGuard>(logger_, c));
    if (IServedObject* e = encoder_.Get())
        guards_->SetDeadTime(MemNew<DeadTimeCompensationGuard>(logger_, e, request.links.encoder.oid));

    const CharacterizationSettings settings{request.strategy,
                                            setup.referenceVelocity,
                                            request.outputStepsize,
                                            request.minDeltaPosition,
                                            request.positionLimitNegative,
                                            request.positionLimitPositive,
                                            request.settlingTime,
                                            request.recoveryTime,
                                            request.u104,
                                            setup.actualVelocityLimitPositive,
                                            setup.actualVelocityLimitNegative,
                                            setup.limits};
    const CurveBootDataTarget target{curveObject_, request.owner};
    // The runner gets plain pointers to the curve, the guards and the run, so these must exist
    // before it and outlive it. The run serves as its event sink, or null when there are no
    // clients to inform.
    runner_ = MemNew<CharacterizationJobRunner>(settings, target, curve_, guards_,
                                                run_ ? static_cast<CharacterizationEventSink*>(run_.Get()) : nullptr,
                                                logger_);
    // The class flag is checked before the cast, as the cast itself verifies nothing. With another
    // status class the direction flags are not published.
    if (CommandStatus* s = Status(); s && s->ClassFlag() == kStatusClassValveIdentification)
        flags_ = static_cast<ValveIdentificationStatus*>(s);
    if (setup.parameterBlock)
        guards_->SetPositionLimitEnforcement(MemNew<PositionLimitEnforcementGuard>(logger_, setup.parameterBlock));
    if (run_) run_->SetMainReferenceVelocity(setup.referenceVelocity);
    LogHeader(request, setup);
    if (setup.referenceVelocity > 1e-12) curve_->endValue = setup.referenceVelocity;

    // The settings are switched only after all guards are in place, so that each change has a
    // guard able to take it back.
    if (ValveLinearizationGuard* g = guards_->Linearization()) g->Disable();
    if (PositionControllerEnableGuard* g = guards_->PositionController()) g->Disable();
    if (PositionLimitEnforcementGuard* g = guards_->PositionLimitEnforcement()) g->SetFalse();
    if (DeadTimeCompensationGuard* g = guards_->DeadTime()) g->SetNone();
}

// RestoreGuards sets restored_, so a command that went through End does not restore its settings a
// second time here.
ValveCharacterizationCommand::~ValveCharacterizationCommand() {
    // An abort ends the command without a last cycle.
    if (!restored_) guards_->RestoreAll();
    if (run_) run_->MainEnded(kHrValveCharacterizationFailed);
    // The runner goes first because it still points to the guards and the curve.
    MemDelete(runner_);
    MemDelete(guards_);
    FreeValveCurveTable(curve_);
}

// Each block has its own collector, so the three sections are logged separately and in order.
void ValveCharacterizationCommand::LogHeader(const ValveIdentificationRequest& r, const ValveCharacterizationSetup& s) {
    using valve_command_detail::HeaderChunks;
    {
        HeaderChunks c(logger_);
        c.Line("MC_ValveCharacterization: Parameters:");
        c.Line("  Output Stepsize: %.4f", r.outputStepsize);
        c.Line("  Wait time after velocity step: %.3f s", r.settlingTime);
        c.Line("  Wait time at position limit: %.3f s", r.recoveryTime);
        c.Line("  Minimum travel per measurement: %.3f [PosUnit]", r.minDeltaPosition);
        c.Line("  Position limit negative: %.3f [PosUnit]", r.positionLimitNegative);
        c.Line("  Position limit positive: %.3f [PosUnit]", r.positionLimitPositive);
    }
    {
        HeaderChunks c(logger_);
        // A reference velocity of zero would divide by zero and prints 0 instead. A velocity limit
        // of 250 with a reference of 1000 prints 0.2500.
        const double ratio = s.referenceVelocity != 0.0 ? s.limits.velocity / s.referenceVelocity : 0.0;
        c.Line("MC_ValveCharacterization: Options:");
        c.Line("  Strategy: %s", valve_command_detail::OptionName(r.strategy));
        // The requested value comes first and the limit actually in use follows in brackets, so a
        // difference between them shows in the log.
        c.Line("  Acceleration: %f (%.1f) [PosUnit/s^2]", r.dynLimit[0], s.limits.acceleration);
        c.Line("  Deceleration: %f (%.1f) [PosUnit/s^2]", r.dynLimit[1], s.limits.deceleration);
        c.Line("  Jerk: %f (%.1f) [PosUnit/s^3]", r.dynLimit[2], s.limits.jerk);
        c.Line("  Output Limit: %f (%.4f)", r.outputLimit, ratio);
        c.Line("  SetVelo Limit: %.1f [PosUnit/s]", s.limits.velocity);
        c.Line("  ActVelo Limit: %.1f [PosUnit/s]", s.actualVelocityLimitPositive);
    }
    {
        HeaderChunks c(logger_);
        c.Line("MC_ValveCharacterization: Steps:");
        // The index is printed as the step number, so the order of the names carries meaning, and
        // the loop bound of 10 must change along with the table.
        static constexpr const char* kSteps[] = {"Wait",    "InDynamicsChange",        "WaitAfterDynamicsChange",
                                                 "Measure", "MoveToPositionLimit",     "Stop",
                                                 "WaitAfterStop", "Done", "Stop (unexpected error)",
                                                 "Error (unexpected error)"};
        for (int i = 0; i < 10; ++i) c.Line("  %d: %s", i, kSteps[i]);
    }
}

// The job starts from the axis's present velocity and acceleration. The run hears of the start
// only if the job accepted it, so a refused start is not announced as a running main command.
HRESULT ValveCharacterizationCommand::OnStart(const AxisState5& state) {
    CharacterizationJob* job = runner_->Current();
    if (!job || !job->Start(state.velocity, state.acceleration)) return kHrValveStartRefused;
    if (run_) run_->MainStarted();
    return S_OK_;
}

// Acts on changes of the whole word, not on its level: the same eight bytes read again do nothing.
// A nonzero second byte asks for a pause, zero asks to continue.
void ValveCharacterizationCommand::PollPause() {
    if (!pause_) return;
    const RtOptional<Raw8> fresh = pause_();
    if (!fresh.Engaged()) return;
    if (wordValid_ && std::memcmp(fresh.Value().bytes, word_.bytes, sizeof word_.bytes) == 0) return;
    word_ = fresh.Value();
    wordValid_ = true;
    CharacterizationJob* job = runner_->Current();
    if (!job) return;
    if (word_.bytes[1]) {
        // A change in another byte also leads here with the pause byte still set, so a job that is
        // already paused must not be paused again.
        if (job->CanPause() && !job->IsPaused()) job->Pause();
    } else if (job->IsPaused()) {
        job->Continue();
    }
}

// Direction 1 sets the positive flag and 2 the negative one; an invalid direction clears both. The
// status is written and its change signalled only when a flag differs from the last published
// pair.
void ValveCharacterizationCommand::SetDirectionFlags(const CharacterizationStepResult& r) {
    if (!flags_) return;
    const uint8_t positive = r.directionValid && r.direction == 1 ? 1 : 0;
    const uint8_t negative = r.directionValid && r.direction == 2 ? 1 : 0;
    if (positive == flagValues_[0] && negative == flagValues_[1]) return;
    flagValues_[0] = positive;
    flagValues_[1] = negative;
    std::memcpy(&flags_->RecordData().output, flagValues_, sizeof flagValues_);
    flags_->OnInfoChanged();
}

// Marks the settings as restored before trying, so the destructor does not repeat the attempt. The
// clients get their linearization back even if a setting of this axis failed, and the code of the
// reported setting is returned.
HRESULT ValveCharacterizationCommand::RestoreGuards() {
    restored_ = true;
    const KyComRestoreResult r = guards_->RestoreAllReporting();
    if (run_) run_->RestoreClientLinearization();
    if (!r.setting) return S_OK_;
    if (logger_)
        logger_->Log(kLogTypeError,
                     "MC_ValveCharacterization: Restore of KyCom parameter failed (parameter: '%s', error ID: 0x%08x)",
                     r.setting, uint32_t(r.code));
    return r.code;
}

// Does nothing without a linearization guard. A refusal is logged and not returned, since the
// callers are already on their way to a failure.
void ValveCharacterizationCommand::RestoreInitialCurve() {
    ValveLinearizationGuard* g = guards_->Linearization();
    if (!g) return;
    const ValveGuardCopyResult r = g->RestoreInitialData();
    if (!r.ok && logger_)
        logger_->Log(kLogTypeWarning,
                     "MC_ValveCharacterization: Restore initial valve characteristic curve data failed (error: %s)",
                     ValveCopyRefusalText(r.reason));
}

// Settles the result in a fixed order: settings first, then the curve on failure, then the run,
// and last the return value that ends the command.
AxisSetpointResult ValveCharacterizationCommand::End(const CharacterizationStepResult& r, int64_t t) {
    // The settings go back in this cycle, before the command reports.
    const HRESULT restore = RestoreGuards();
    HRESULT result = S_OK_;
    if (r.success) {
        // A good measurement still counts as failed if a setting could not be put back; the new
        // curve is kept in that case.
        if (Failed(restore)) result = kHrValveCharacterizationFailed;
    } else {
        // A partial curve never stays in the curve object.
        RestoreInitialCurve();
        // A client's failure takes precedence over the job's own code, because the job was aborted
        // on its account.
        if (run_ && run_->ClientFailed()) {
            if (logger_) logger_->Log(kLogTypeError, "MC_ValveCharacterization failed (reason: 'client error').");
            result = run_->ClientError();
        } else {
            if (logger_) logger_->Log(kLogTypeError, "MC_ValveCharacterization failed (reason: 'unexpected error').");
            // Only negative codes count as failures. A job that failed with code 0 would otherwise
            // be reported as a success.
            result = r.errorCode < 0 ? r.errorCode : kHrValveCharacterizationFailed;
        }
    }
    // The run gets the result on success and failure alike, as the clients wait for it before they
    // end and restore their own settings.
    if (run_) run_->MainEnded(result);
    if (Failed(result)) return AxisSetpointResult::Failed(result);
    // The second figure is the number of steps across an output span of 2.0, plus one for the
    // starting point: a stepsize of 0.25 gives 8 + 1 = 9.
    if (logger_)
        logger_->Log(valve_command_detail::kVerbose, "MC_ValveCharacterization: Done (identified points: %u/%u)",
                     CountValveCurvePoints(*curve_), uint32_t(std::floor(2.0 / stepsize_)) + 1u);
    return AxisSetpointResult::Of(AxisSetpoint::Motion(r.velocity, r.acceleration, r.position, t, 0.0), true);
}

// Pause and aborts are applied before the step, so they take effect in the same cycle. An abort
// does not end the command here; the runner is stepped on until it reports that it has finished.
AxisSetpointResult ValveCharacterizationCommand::Evaluate(int64_t t) {
    PollPause();
    CharacterizationJob* job = runner_->Current();
    if (job && !guards_->AllUnchanged()) job->Abort({true, 2});
    // The client abort is sent once, although the run's failure flag may stay set while the job
    // winds down.
    if (job && run_ && run_->ClientFailed() && !clientAbortSent_) {
        clientAbortSent_ = true;
        job->Abort({true, 3});
    }
    const ValveActualState state = ReadValveActualState(states_, t);
    // Pairs the setpoint of the previous cycle with the actual state read now. It has to happen
    // before Step, whose events go to the run and may need these records.
    if (run_) run_->SetMainRecords(lastSetpoint_, {state.velocity, state.acceleration, state.position, state.time});

    const CharacterizationStepResult r = runner_->Step(t, state);
    SetDirectionFlags(r);
    lastSetpoint_ = {r.velocity, r.acceleration, r.position, r.time};
    if (run_) {
        ValveIdentification* machine = runner_->Identification();
        run_->SetMainSetpointVelocity(r.velocity);
        // Without an identification the step is published as done and not paused, and an invalid
        // direction as 0.
        run_->SetMainState(machine && machine->IsPaused(), machine ? machine->CurrentStep() : kStepDone,
                           r.directionValid ? r.direction : 0, CountValveCurvePoints(*curve_));
    }
    // The end is handled before the time check below, since End stamps the last setpoint with the
    // cycle time and does not depend on r.time.
    if (r.finished) return End(r, t);
    const MotionState1D m{r.velocity, r.acceleration, r.position};
    if (r.time != kValveNoTime && IsMotionStateFinite(m))
        return AxisSetpointResult::Of(AxisSetpoint::Motion(r.velocity, r.acceleration, r.position, r.time, 0.0), false);
    // Only the curve is put back on this path. restored_ is still false, so the destructor
    // restores the settings and tells the run that the main command failed.
    RestoreInitialCurve();
    return AxisSetpointResult::Failed(kHrValveCharacterizationFailed);
}
