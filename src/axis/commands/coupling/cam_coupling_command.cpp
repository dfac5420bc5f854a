/*
 * Adapts the cam coupling manager to the life cycle of an axis command. The start state seeds the
 * manager, each cycle with a newer time runs it once, and the summed slave state becomes the
 * setpoint. A failed cycle returns its error before the sum is read.
 */
#include "axis/commands/coupling/cam_coupling_command.h"

#include "axis/commands/command_pool.h"
#include "axis/requests/special_numbers.h"

// manager_ must stay declared before query_, because the query is built from its address.
CamCouplingCommand::CamCouplingCommand(McLogger* logger, StatusRef status)
    : AxisCommandBase(std::move(status)), manager_(logger), query_(MakeCamQueryObject(&manager_)) {}

CamCouplingCommand::~CamCouplingCommand() = default;

DynamicLimits CamCouplingCommand::GetDynamicLimits() const {
    return {kMaximumMarker, kMaximumMarker, kMaximumMarker, kMaximumMarker};
}

HRESULT CamCouplingCommand::OnStart(const AxisState5& s) {
    manager_.StartFrom({s.velocity, s.acceleration, s.position});
    return S_OK_;
}

void CamCouplingCommand::OnAbort(int32_t reason) { manager_.Abort(reason); }

AxisSetpointResult CamCouplingCommand::Evaluate(int64_t t) {
    // A second cycle with the same time runs the manager no more.
    if (t > manager_.SummedTime()) {
        const HRESULT hr = manager_.RunCycle(t);
        if (hr < 0) return AxisSetpointResult::Failed(hr);
    }
    const CamSlaveState& sum = manager_.Summed();
    if (!manager_.Idle())
        return AxisSetpointResult::Of(AxisSetpoint::Motion(sum.velocity, sum.acceleration, sum.position, t, 0.0),
                                      false);
    // Once idle, the slave holds the last summed position at zero velocity and acceleration, and
    // the result is flagged as finished.
    return AxisSetpointResult::Of(AxisSetpoint::Motion(0.0, 0.0, sum.position, t, 0.0), true);
}

HRESULT CamCouplingCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    return modified ? kHrModifiedSetpointRefused : S_OK_;
}

RtSharedPtr<CamCouplingCommand> MakeCamCouplingCommand(CommandPool& pool, McLogger* logger, StatusRef status) {
    return MakePooled<CamCouplingCommand>(pool, logger, std::move(status));
}
