// An executor owner as an axis bridge would be one: it takes the requests
// of its MET (MoveAbsolute, MoveRelative, MoveModulo, Halt, Stop), converts
// and dispatches them, and runs the owner's cycle. Its makers: a test move
// on the axis planner for position moves, the stop command from the pool
// for Halt and Stop.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/planner/moves/axis_planner.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/request_converters.h"
#include "axis/support/command_fixtures.h"

// A position move on the axis planner, finished at the planner's end
// instant.
class TestMoveCommand final : public AxisCommandBase {
public:
    TestMoveCommand(StatusRef status, const PositionTarget& target, const DynamicLimits& limits)
        : AxisCommandBase(std::move(status)), target_(target.Value()), relative_(target.Which() == PositionTarget::kDistance),
          limits_(limits) {}

    AxisSetpointResult Evaluate(int64_t t) override {
        if (!planner_) return AxisSetpointResult::Failed(kHrCommandNotAllowed);
        const PlannerOutput out = planner_->Evaluate(t);
        const double p = out.state.position.ToDouble();
        if (out.time.index() == 0 && planner_->complete) {
            const PlannerTime end = std::get<0>(out.time);
            return AxisSetpointResult::Of(AxisSetpoint::Motion(out.state.velocity, out.state.acceleration, p,
                                                               end.base, end.offset),
                                          true);
        }
        return AxisSetpointResult::Of(AxisSetpoint::Motion(out.state.velocity, out.state.acceleration, p, t, 0.0),
                                      false);
    }
    HRESULT OnSetpointModified(const std::optional<AxisState5>& m) override { return m ? kHrCommandNotAllowed : 0; }
    int32_t GetKind() const override { return kKindMotion; }
    DynamicLimits GetDynamicLimits() const override { return limits_; }
    std::optional<double> GetTargetPosition() const override { return target_; }

protected:
    HRESULT OnStart(const AxisState5& s) override {
        KnotSample start;
        start.position.remainder = s.position;
        start.position.Normalize();
        start.velocity = s.velocity;
        start.acceleration = s.acceleration;
        ExtendedPosition target;
        target.remainder = relative_ ? s.position + target_ : target_;
        target.Normalize();
        target_ = target.ToDouble();
        const LimitRecord limits{limits_.velocity, limits_.acceleration, limits_.deceleration, limits_.jerk};
        planner_.emplace(start, PlannerTime{s.time, s.offset}, target, limits, limits);
        return S_OK_;
    }

private:
    double target_;
    bool relative_;
    DynamicLimits limits_;
    std::optional<AxisPlanner> planner_;
};

class TestAxisOwner;

// The Halt payload as the planar mover reads it.
struct HaltPayloadForTest {
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};

class TestAxisOwner final : public AxisEnableQuery, public AxisSetpointProvider {
public:
    TestAxisOwner() : executor(provider, logger, *this) {
        executor.ResizeQueue(10);
        executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
        context = AxisCommandContext{&logger, &executor, this, &provider, MakerTable{kMakers, 3}, 1000000, {}};
        Current() = this;
    }
    ~TestAxisOwner() override { Current() = nullptr; }

    bool IsEnabled() override { return enabled; }
    AxisState5 CurrentMotion() override {
        const AxisSetpoint& p = executor.Pinned();
        return {p.values[0], p.values[1], p.values[2], p.time, p.offset};
    }
    AxisStartPair CurrentPair() override { return {executor.Pinned().values[2], executor.Pinned().values[0], 0, 0}; }

    // The drain of a motion object: the handler's result goes into the
    // command.
    HRESULT Execute(IMcCommand* command) {
        const HRESULT hr = Handle(command);
        command->CommandComplete(hr);
        return hr;
    }

    HRESULT Handle(IMcCommand* command) {
        const QueuedRequest request{command, 0};
        const uint32_t type = command->GetCommandData()->type;
        HRESULT hr = kHrCommandNotSupported;
        if (type == 4232 || type == 4256 || type == 4258) {
            PositionMoveRequest record;
            hr = Dispatch(ConvertPositionMove(request, record), record, record.status);
        } else if (type == 4110) {
            StopRequest record;
            hr = Dispatch(ConvertStop(request, record), record, record.status);
        } else if (type == 4244) {
            HaltRequest record;
            auto view = UnpackRequest<4244>(request);
            if (!view.Engaged()) {
                hr = view.Error();
            } else {
                AssignStatusRef(record.status, ConstructRequestStatus(std::move(view.feedback)));
                HaltPayloadForTest p;
                std::memcpy(&p, view.PayloadBytes(), sizeof p);
                record.dynLimit = p.dynLimit;
                record.bufferMode = p.bufferMode;
                hr = Dispatch(S_OK_, record, record.status);
            }
        }
        return hr;
    }

    HRESULT Cycle(int64_t t) {
        AxisSetpoint out;
        const HRESULT hr = executor.RunOwnerCycle(t, &out);
        results.push_back(hr);
        if (hr >= 0) outputs.push_back(out);
        return hr;
    }

    TestParameterProvider provider;
    CapturingLogger logger;
    AxisCommandExecutor executor;
    AxisCommandContext context{};
    bool enabled = true;
    bool stopBlocking = true;
    std::vector<HRESULT> results;
    std::vector<AxisSetpoint> outputs;

    static TestAxisOwner*& Current() {
        static TestAxisOwner* owner = nullptr;
        return owner;
    }

private:
    // A converter that failed after storing the status completes it, as a
    // planar mover does.
    HRESULT Dispatch(HRESULT converted, AxisCommandRequest& record, StatusRef& status) {
        if (converted < 0) {
            if (status.status) status.status->Complete(converted, status.slot);
            return converted;
        }
        return CheckAxisCommandRequest(context, record);
    }

    class MoveMaker final : public CommandMaker {
    public:
        MoveMaker(AxisCommandContext& c, AxisCommandRequest& r)
            : context_(c), request_(static_cast<PositionMoveRequest&>(r)) {}
        HRESULT ValidateInputs() override {
            const DynamicsCheck d = CheckDynamicsInputs(*context_.logger, *context_.provider, request_.dynLimit,
                                                        request_.blockName, false);
            limits_ = d.limits;
            return d.result;
        }
        CreateResult CreateCommand() override {
            RtSharedPtr<AxisCommand> c = MakeShared<TestMoveCommand>(request_.status, request_.target, limits_);
            return CreateResult::Queue(CommandEntry{c, request_.bufferMode, request_.blockName, false});
        }
        HRESULT Apply() override { return S_OK_; }

    private:
        AxisCommandContext& context_;
        PositionMoveRequest& request_;
        DynamicLimits limits_{};
    };

    template <bool IsStop>
    class StopMaker final : public CommandMaker {
    public:
        StopMaker(AxisCommandContext& c, AxisCommandRequest& r) : context_(c), request_(r) {}
        HRESULT ValidateInputs() override {
            const DynamicsCheck d = CheckDynamicsInputs(*context_.logger, *context_.provider, Dynamics(),
                                                        IsStop ? "MC_Stop" : "MC_Halt", false);
            limits_ = d.limits;
            return d.result;
        }
        CreateResult CreateCommand() override {
            std::optional<RtCallable<bool()>> blocking;
            if (IsStop) blocking.emplace([] { return Current()->stopBlocking; });
            // The transition limits: those of the command in force, else the
            // axis's maximum.
            DynamicLimits transition = context_.executor->ActiveLimits();
            if (!(transition.acceleration > 0 && transition.deceleration > 0 && transition.jerk > 0))
                transition = context_.provider->GetMaxDynamics();
            RtSharedPtr<AxisCommand> c =
                MakePooled<StopCommand>(context_.executor->Pool(), Status(), limits_, transition,
                                        RtCallable<bool()>([] { return true; }), std::move(blocking));
            const uint16_t mode = IsStop ? 0 : static_cast<HaltRequest&>(request_).bufferMode;
            return CreateResult::Queue(CommandEntry{c, mode, IsStop ? "MC_Stop" : "MC_Halt", IsStop});
        }
        HRESULT Apply() override { return S_OK_; }

    private:
        DynamicLimits Dynamics() const {
            return IsStop ? static_cast<StopRequest&>(request_).dynLimit : static_cast<HaltRequest&>(request_).dynLimit;
        }
        StatusRef Status() const {
            return IsStop ? static_cast<StopRequest&>(request_).status : static_cast<HaltRequest&>(request_).status;
        }
        AxisCommandContext& context_;
        AxisCommandRequest& request_;
        DynamicLimits limits_{};
    };

    static constexpr MakerTableEntry kMakers[] = {
        {kAxisCommandPositionMove, &BuildMaker<MoveMaker>},
        {kAxisCommandHalt, &BuildMaker<StopMaker<false>>},
        {kAxisCommandStop, &BuildMaker<StopMaker<true>>},
    };
};
