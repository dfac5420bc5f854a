/*
 * Wraps the axis command executor so that a track job can use it through AxisJobSetpoint and
 * IAxisJobHost alone. Small adapters answer the executor's questions: Environment gives fixed
 * limits, ActualValues reads the job's motion, and LaneGuard lets the job change a setpoint. Impl
 * owns the adapters and the executor together, and the public methods translate setpoints and
 * forward to it.
 */
#include "planar/motion/track/jobs/axis_job_processor.h"

#include <new>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/commands/axis_command_executor.h"
#include "axis/requests/axis_command_makers.h"
#include "runtime/services/memory.h"

namespace {

// The command's limits serve both as maximum and as default, so a requested default resolves to
// the same figures that bound the motion.
class Environment final : public AxisParameterProvider {
public:
    explicit Environment(const AxisJobLimits& l) : limits{l.velocity, l.acceleration, l.deceleration, l.jerk} {}
    DynamicLimits GetMaxDynamics() override { return limits; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return limits; }
    // The route bounds the motion, not an axis range.
    PositionLimits GetPositionLimits() override { return {false, 0.0, 0.0}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 0.0; }
    double GetModuloTolerance() override { return 0.0; }
    DynamicLimits limits;
};

class ActualValues final : public AxisSetpointProvider {
public:
    explicit ActualValues(IAxisJobHost& host) : host_(host) {}
    // The host is asked again at every call, so the executor sees the job's present state and not
    // a copy from construction.
    AxisState5 CurrentMotion() override {
        int64_t t = 0;
        const AxisJobSetpoint s = host_.CurrentMotion(t);
        return {s.velocity, s.acceleration, s.position, t, 0.0};
    }
    AxisStartPair CurrentPair() override {
        int64_t t = 0;
        const AxisJobSetpoint s = host_.CurrentMotion(t);
        return {s.position, s.velocity, 0, 0};
    }

private:
    IAxisJobHost& host_;
};

class LaneGuard final : public SetpointModifier {
public:
    explicit LaneGuard(IAxisJobHost& host) : host_(host) {}
    void SetLimits(const DynamicLimits&) override {}
    bool Modify(AxisState5& state, int64_t timeNs) override {
        AxisJobSetpoint s{state.velocity, state.acceleration, state.position};
        // False means the host left the setpoint alone, and the executor's state is then not
        // written. LaneGuard keeps no history, so Follow and Reset have nothing to do.
        if (!host_.GuardSetpoint(s, timeNs)) return false;
        state.velocity = s.velocity;
        state.acceleration = s.acceleration;
        state.position = s.position;
        return true;
    }
    void Follow(const AxisState5&) override {}
    void Reset(const AxisState5&) override {}

private:
    IAxisJobHost& host_;
};

// The job's axis takes commands while the job runs.
class AlwaysEnabled final : public AxisEnableQuery {
public:
    bool IsEnabled() override { return true; }
};

AxisSetpoint MotionAt(const AxisJobSetpoint& s, int64_t now) {
    return AxisSetpoint::Motion(s.velocity, s.acceleration, s.position, now, 0.0);
}

}  // namespace

struct AxisJobProcessor::Impl {
    // The member order matters: environment and actual are handed to the executor's constructor,
    // so they must be declared, and thereby built, before it. They are also destroyed after it.
    Impl(IAxisJobHost& host, McLogger& logger, const AxisJobLimits& limits)
        : environment(limits), actual(host), executor(environment, logger, actual) {
        executor.ResizeQueue(10);
        executor.AddModifier(MakeSharedInPlace<LaneGuard>(host));
        // The context points at sibling members, so an Impl must stay at the address where it was
        // built; the processor holds it through a pointer.
        context = AxisCommandContext{&logger, &executor, &enable, &environment, AllAxisCommandMakers(), 1000000, {},
                                     nullptr};
    }
    Environment environment;
    ActualValues actual;
    AxisCommandExecutor executor;
    AlwaysEnabled enable;
    AxisCommandContext context{};
};

AxisJobProcessor::AxisJobProcessor(IAxisJobHost& host, McLogger& logger, const AxisJobLimits& limits) {
    void* p = MemAllocOrRaise(sizeof(Impl));
    // Covers the constructor call: if Impl throws, the guard still holds the raw block. Release
    // hands the block over to impl_ once construction has succeeded.
    MemBlockGuard guard(p);
    impl_ = ::new (p) Impl(host, logger, limits);
    guard.Release();
}

AxisJobProcessor::~AxisJobProcessor() {
    // Placement new needs the destructor called by hand before the memory goes back.
    impl_->~Impl();
    MemFree(impl_);
}

int32_t AxisJobProcessor::Evaluate(int64_t now, AxisJobSetpoint& out, bool& written) {
    AxisSetpoint next;
    written = false;
    const HRESULT hr = impl_->executor.CyclicUpdate(now, &next, &written);
    if (hr < 0) return hr;
    // The executor's values are ordered velocity, acceleration, position. When nothing is written,
    // out keeps what the caller put there.
    if (written) out = {next.values[0], next.values[1], next.values[2]};
    return 0;
}

int32_t AxisJobProcessor::CheckPositionLimits(const AxisJobSetpoint& s, int64_t now) {
    return impl_->executor.CheckPositionLimits(MotionAt(s, now));
}

void AxisJobProcessor::Pin(const AxisJobSetpoint& s, int64_t now) {
    impl_->executor.Pin(MotionAt(s, now));
    // Without a command the standstill answers: it holds where the job is.
    impl_->executor.Standstill().SetHoldPosition(s.position);
}

void AxisJobProcessor::AbortAll(int32_t reason) { impl_->executor.AbortAll(reason); }

bool AxisJobProcessor::Target(double& target) const {
    const RtSharedPtr<AxisCommand>& active = impl_->executor.Active();
    // Without an active command, or with one that has no target position, the caller's variable
    // stays untouched.
    const std::optional<double> t = active ? active->GetTargetPosition() : std::nullopt;
    if (!t) return false;
    target = *t;
    return true;
}

AxisJobSetpoint AxisJobProcessor::Pinned() const {
    const AxisSetpoint& p = impl_->executor.Pinned();
    return {p.values[0], p.values[1], p.values[2]};
}

AxisCommandExecutor& AxisJobProcessor::Executor() { return impl_->executor; }

int32_t AxisJobProcessor::Dispatch(AxisCommandRequest& request) { return CheckAxisCommandRequest(impl_->context, request); }
