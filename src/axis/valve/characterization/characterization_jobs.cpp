#include "axis/valve/characterization/characterization_jobs.h"

#include <cstring>

#include "axis/requests/request_status.h"
#include "runtime/services/memory.h"

namespace {
namespace characterization_jobs_detail {

// The step machine behind the job interface.
class IdentificationJob final : public CharacterizationJob {
public:
    IdentificationJob(const ValveIdentificationSetup& setup, const ValveIdentificationParts& parts)
        : machine(setup, parts, true) {}
    CharacterizationStepResult Step(int64_t t, const ValveActualState& state) override { return machine.Step(t, state); }
    bool Start(double velocity, double acceleration) override { return machine.Start(velocity, acceleration); }
    bool CanPause() const override { return machine.CanPause(); }
    bool IsPaused() const override { return machine.IsPaused(); }
    bool Pause() override { return machine.Pause(); }
    bool Continue() override { return machine.Continue(); }
    void Abort(AbortReason reason) override { machine.Abort(reason); }
    uint32_t Kind() const override { return 1; }

    ValveIdentification machine;
};

}  // namespace characterization_jobs_detail
}  // namespace

CurveBootDataWriteJob::CurveBootDataWriteJob(const CurveBootDataTarget& target, McLogger* logger)
    : status_(MakeLocalCommandStatus()), logger_(logger) {
    if (logger_)
        logger_->Log(kValveLogVerbose, "MC_ValveCharacterization: Write valve characteristic curve data to .bootdata file");
    ValveCurveFileRequest request;
    request.name = RtString("MC_ValveCharacterization");
    request.operation = 1;
    request.curve = target.curve;
    request.owner = target.owner;
    request.status.status = status_;
    BootDataPath path = MakeBootDataPath(RtString(), target.curve.oid);
    request.filePath = std::move(path.path);
    if (logger_) {
        const char* p = request.filePath.CStr();
        const bool named = request.filePath.CharCount() >= 9 && std::strstr(p, ".bootdata") != nullptr;
        logger_->Log(kValveLogVerbose, "%s%s%s'", "MC_ValveCharacterization:   File: '[Korvant Boot folder]", p,
                     named ? "" : ".bootdata");
    }
    BootDataStart started = StartBootDataWrite(request, path.defaultFolder, logger_);
    startResult_ = started.result;
    write_ = std::move(started.job);
    if (Failed(startResult_) && logger_)
        logger_->Log(kLogTypeWarning,
                     "MC_ValveCharacterization: Write valve characteristic curve data to .bootdata file failed (error "
                     "ID: 0x%08x)",
                     uint32_t(startResult_));
}

CharacterizationStepResult CurveBootDataWriteJob::Step(int64_t t, const ValveActualState& s) {
    CharacterizationStepResult r{0.0, 0.0, s.position, t, true, 0, 0, 0, false};
    if (Failed(startResult_) || !write_) {
        r.success = false;
        r.errorCode = Failed(startResult_) ? startResult_ : kHrValveCharacterizationFailed;
        r.finished = 1;
        return r;
    }
    write_->Poll(t);
    if (!write_->IsFinished()) return r;
    r.finished = 1;
    // The store completes our status; its failure is the job's.
    const int32_t error = status_->PrimaryErrorId();
    if (error < 0) {
        r.success = false;
        r.errorCode = error;
    }
    return r;
}

CharacterizationJobRunner::CharacterizationJobRunner(const CharacterizationSettings& s,
                                                     const CurveBootDataTarget& target, ValveCurveTable* curve,
                                                     KyComParameterGuardSet* guards, CharacterizationEventSink* sink,
                                                     McLogger* logger)
    : target_(target), logger_(logger), measurements_(s.minimumTravel) {
    using characterization_jobs_detail::IdentificationJob;
    const PositionWindowStopPlanner planner(s.referenceVelocity);
    generator_ = MemNew<CharacterizationMotionGenerator>(logger, s.limits, s.positionLimitNegative,
                                                         s.positionLimitPositive, s.decelerationStrategy, planner,
                                                         curve, s.referenceVelocity, &adjuster_);
    stepper_ = MakeOutputStepper(s.option, logger, curve, &adjuster_, s.outputStepsize, s.referenceVelocity);
    // The checks let no option without a stepper through; without one there
    // is no job and the command fails.
    if (!stepper_) return;
    const ValveIdentificationSetup setup{s.positionLimitNegative, s.positionLimitPositive, s.settlingTime,
                                         s.recoveryTime, s.referenceVelocity, s.actualVelocityLimitPositive,
                                         s.actualVelocityLimitNegative, s.limits};
    IdentificationJob* job = MemNew<IdentificationJob>(
        setup, ValveIdentificationParts{logger, guards, curve, &measurements_, stepper_, &adjuster_, generator_, sink});
    identification_ = &job->machine;
    job_ = job;
}

CharacterizationJobRunner::~CharacterizationJobRunner() {
    MemDelete(job_);
    FreeOutputStepper(stepper_);
    MemDelete(generator_);
}

CharacterizationJob* CharacterizationJobRunner::MakeNext() {
    if (!job_ || job_->Kind() != 1) return nullptr;
    return MemNew<CurveBootDataWriteJob>(target_, logger_);
}

CharacterizationStepResult CharacterizationJobRunner::Step(int64_t t, const ValveActualState& state) {
    if (!job_) return {0.0, 0.0, state.position, t, false, kHrValveOptionInvalid, 1, 0, false};
    CharacterizationStepResult r = job_->Step(t, state);
    if (r.finished && r.success) {
        if (CharacterizationJob* next = MakeNext()) {
            MemDelete(job_);
            identification_ = nullptr;
            job_ = next;
            r.finished = 0;
        }
    }
    return r;
}
