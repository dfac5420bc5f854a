// A scriptable axis command, a set-point source, an enable switch and a
// maker table for the executor and dispatcher tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/commands/axis_command_executor.h"
#include "axis/support/test_axis.h"

// Moves at a constant velocity from its start and ends at `finishAt` (ns) at
// rest or moving, as told.
class ScriptedCommand final : public AxisCommandBase {
public:
    explicit ScriptedCommand(StatusRef status = {}) : AxisCommandBase(std::move(status)) {}

    HRESULT startResult = S_OK_;
    int64_t finishAt = INT64_MAX;
    double velocity = 0.0;
    double endVelocity = 0.0;
    int32_t kind = kKindMotion;
    int successorsBuffered = 0;
    std::vector<int32_t> aborts;
    std::vector<int64_t> evaluatedAt;
    bool started = false;
    AxisState5 startedFrom;
    // Blending: the target it reports, whether BlendInto answers, and the
    // references of the envelopes it was handed, in call order.
    std::optional<double> target;
    bool blends = true;
    std::vector<std::optional<double>> blendedWith;
    std::vector<int> log;
    int id = 0;
    std::vector<int>* order = nullptr;
    // A finished set-point later than the cycle by this much.
    int64_t finishLateBy = 0;
    // From this time on every evaluation fails with `failWith`.
    int64_t failFrom = INT64_MAX;
    HRESULT failWith = S_OK_;

    AxisSetpointResult Evaluate(int64_t t) override {
        evaluatedAt.push_back(t);
        if (t >= failFrom) return AxisSetpointResult::Failed(failWith);
        const double p0 = StartState().position;
        if (t >= finishAt) {
            const double p = p0 + velocity * double(finishAt - StartState().time) / 1e9;
            return AxisSetpointResult::Of(AxisSetpoint::Motion(endVelocity, 0.0, p, finishAt + finishLateBy, 0.0),
                                          true);
        }
        const double p = p0 + velocity * double(t - StartState().time) / 1e9;
        return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity, 0.0, p, t, 0.0), false);
    }
    HRESULT OnSetpointModified(const std::optional<AxisState5>&) override { return S_OK_; }
    int32_t GetKind() const override { return kind; }
    DynamicLimits GetDynamicLimits() const override { return {100, 1000, 1000, 10000}; }
    void OnSuccessorBuffered() override { ++successorsBuffered; }
    std::optional<double> GetTargetPosition() const override { return target; }
    std::optional<EntryEnvelope> BlendInto(const EntryEnvelope& from) override {
        blendedWith.push_back(from.reference.Engaged() ? std::optional<double>(from.reference.Value()) : std::nullopt);
        if (order) order->push_back(id);
        if (!blends) return std::nullopt;
        return target ? EntryEnvelope::MakeStandstill(*target) : EntryEnvelope::MakeStandstill();
    }

protected:
    HRESULT OnStart(const AxisState5& s) override {
        started = true;
        startedFrom = s;
        return startResult;
    }
    void OnAbort(int32_t reason) override { aborts.push_back(reason); }
};

class TestSetpointSource final : public AxisSetpointProvider {
public:
    AxisState5 current{0, 0, 0, kNoSetpointTime, 0};
    AxisState5 CurrentMotion() override { return current; }
    AxisStartPair CurrentPair() override { return {current.position, current.velocity, current.time, 0.0}; }
};

class TestEnableQuery final : public AxisEnableQuery {
public:
    bool enabled = true;
    bool group = false;
    bool IsEnabled() override { return enabled; }
    bool IsGroupControlled() override { return group; }
};

// An executor over the test provider, with a requester's status for each
// command it makes.
struct ExecutorWorld {
    // As the owner's first cycle does: the axis pinned at rest at 0.
    ExecutorWorld() : executor(provider, logger, source) {
        executor.ResizeQueue(10);
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    }

    struct Made {
        RtSharedPtr<ScriptedCommand> command;
        RtSharedPtr<CommandStatus> status;
    };
    Made Make() {
        Made m;
        m.status = MakeLocalCommandStatus();
        StatusRef ref;
        ref.status = m.status;
        m.command = MakeShared<ScriptedCommand>(std::move(ref));
        return m;
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    TestSetpointSource source;
    AxisCommandExecutor executor;
};
