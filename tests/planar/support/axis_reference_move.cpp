#include "planar/support/axis_reference_move.h"

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/commands/axis_command_executor.h"
#include "axis/requests/axis_command_makers.h"
#include "axis/requests/request_records.h"
#include "axis/requests/request_status.h"

namespace {

struct Provider final : AxisParameterProvider {
    DynamicLimits limits{};
    DynamicLimits GetMaxDynamics() override { return limits; }
    DynamicLimits GetDefaultDynamics(const char*, const DynamicLimits&) override { return limits; }
    PositionLimits GetPositionLimits() override { return {false, 0.0, 0.0}; }
    bool IsFeedEnabledPositive() override { return true; }
    bool IsFeedEnabledNegative() override { return true; }
    double GetModuloPeriod() override { return 0.0; }
    double GetModuloTolerance() override { return 0.0; }
};

struct Pinned final : AxisSetpointProvider {
    AxisCommandExecutor* executor = nullptr;
    AxisState5 CurrentMotion() override {
        const AxisSetpoint& p = executor->Pinned();
        return {p.values[0], p.values[1], p.values[2], p.time, 0.0};
    }
    AxisStartPair CurrentPair() override { return {executor->Pinned().values[2], executor->Pinned().values[0], 0, 0}; }
};

struct Enabled final : AxisEnableQuery {
    bool IsEnabled() override { return true; }
};

}  // namespace

std::vector<ReferenceSample> RunReferenceMoveAbsolute(double x0, int64_t t0, int64_t cycle, int n, const double (&axis)[4],
                                                      double target, const double (&move)[4]) {
    Provider provider;
    provider.limits = {axis[0], axis[1], axis[2], axis[3]};
    McLogger logger(nullptr, nullptr);
    Pinned pinned;
    AxisCommandExecutor executor(provider, logger, pinned);
    pinned.executor = &executor;
    executor.ResizeQueue(10);
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, x0, t0, 0.0));
    executor.Standstill().SetHoldPosition(x0);
    Enabled enabled;
    AxisCommandContext context{&logger, &executor, &enabled, &provider, AllAxisCommandMakers(), 1000000, {}, nullptr};
    PositionMoveRequest r;
    r.target.SetAbsolute(target);
    r.dynLimit = {move[0], move[1], move[2], move[3]};
    r.blockName = "MC_MoveAbsolute";
    AssignStatusRef(r.status, MakeLocalCommandStatus());
    std::vector<ReferenceSample> out;
    if (CheckAxisCommandRequest(context, r) < 0) return out;
    for (int k = 1; k <= n; ++k) {
        const int64_t now = t0 + k * cycle;
        AxisSetpoint next = executor.Pinned();
        bool written = false;
        if (executor.CyclicUpdate(now, &next, &written) < 0) break;
        if (!written) next = executor.Pinned();
        // Without a new setpoint the axis holds the last one, as the job does.
        const AxisSetpoint at = AxisSetpoint::Motion(next.values[0], next.values[1], next.values[2], now, 0.0);
        executor.Pin(at);
        executor.Standstill().SetHoldPosition(at.values[2]);
        out.push_back({at.values[0], at.values[1], at.values[2]});
    }
    return out;
}
