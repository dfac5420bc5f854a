#include "axis/valve/characterization/valve_command_requests.h"

#include <cmath>
#include <cstring>

#include "axis/commands/command_pool.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/request_status.h"
#include "axis/valve/characterization/characterization_checks.h"
#include "axis/valve/characterization/client_characterization.h"
#include "axis/valve/characterization/valve_characterization_command.h"

namespace {
namespace valve_command_requests_detail {

constexpr char kName[] = "MC_ValveCharacterization";

bool HasHydraulicServices(const AxisCommandContext& c) {
    return c.services && c.services->states && c.services->hydraulic;
}

// Type 16.
class ValveCharacterizationMaker final : public CommandMaker {
public:
    ValveCharacterizationMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<ValveIdentificationRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        McLogger& log = *context_.logger;
        HRESULT hr = CheckValveCharacterizationRequest(request_, *context_.provider, log);
        if (Failed(hr)) return hr;
        const DynamicLimits d{0.0, request_.dynLimit[0], request_.dynLimit[1], request_.dynLimit[2]};
        const DynamicsCheck checked = ResolveCommandDynamics(log, *context_.provider, d, kName);
        if (Failed(checked.result)) return checked.result;
        dynamics_ = checked.limits;
        return HasHydraulicServices(context_) ? S_OK_ : kHrCommandRefusedNow;
    }
    CreateResult CreateCommand() override {
        const HydraulicAxisServices& h = *context_.services->hydraulic;
        const double refV = h.referenceVelocity;
        const double out = request_.outputLimit;
        const LimitSet limits{std::isfinite(out) ? refV * out : refV, dynamics_.acceleration, dynamics_.deceleration,
                              dynamics_.jerk};
        // The payload's limits, where the requester gave finite ones.
        const double vmax = context_.provider->GetMaxDynamics().velocity;
        double positive = vmax, negative = 0.0;
        double raw = 0.0;
        std::memcpy(&raw, request_.raw88.bytes, sizeof raw);
        if (std::isfinite(raw)) positive = std::fmin(vmax, std::fabs(raw));
        std::memcpy(&raw, request_.raw96.bytes, sizeof raw);
        negative = std::isfinite(raw) ? std::fmin(vmax, std::fabs(raw)) : positive;
        if (!request_.clients.Empty()) run_ = MakeShared<ValveCharacterizationRun>();
        const ValveCharacterizationSetup setup{refV,         limits,           positive,       negative,
                                               h.parameters, context_.services->states, context_.logger, run_};
        StatusRef status = request_.status;
        RtSharedPtr<AxisCommand> c =
            MakePooled<ValveCharacterizationCommand>(context_.executor->Pool(), std::move(status), request_, setup);
        return CreateResult::Queue(CommandEntry{c, kBufferAborting, kName, false});
    }
    // One type-17 request per client axis; a refused one ends the run
    // through the notifier.
    HRESULT Apply() override {
        for (uint64_t i = 0; i < request_.clients.Count(); ++i) {
            ValveClientEntry& e = request_.clients[i];
            if (!e.record) continue;
            ValveClientRecord& client = *e.record;
            client.run = run_;
            client.status.status = MakeLocalCommandStatus();
            client.status.slot = 0;
            const HRESULT hr = e.clientAxis ? e.clientAxis->DispatchRequest(client) : kHrValveAxisIncomplete;
            if (Failed(hr) && run_) run_->ReportClientFailure(hr);
        }
        return S_OK_;
    }

private:
    AxisCommandContext& context_;
    ValveIdentificationRequest& request_;
    DynamicLimits dynamics_{};
    RtSharedPtr<ValveCharacterizationRun> run_;
};

// Type 17, on the client axis.
class ValveClientMaker final : public CommandMaker {
public:
    ValveClientMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<ValveClientRecord&>(r)) {}
    HRESULT ValidateInputs() override {
        const HRESULT hr = CheckValveClientRequest(request_, *context_.provider, *context_.logger);
        if (Failed(hr)) return hr;
        return HasHydraulicServices(context_) ? S_OK_ : kHrCommandRefusedNow;
    }
    CreateResult CreateCommand() override {
        const HydraulicAxisServices& h = *context_.services->hydraulic;
        const ClientCharacterizationSetup setup{h.referenceVelocity, h.parameters, context_.services->states,
                                                context_.logger};
        RtSharedPtr<ClientCharacterization> client = MakeShared<ClientCharacterization>(request_, setup);
        CouplingResult edge{true, S_OK_, {}, {}};
        if (context_.couplingNode) {
            const RtSharedPtr<CouplingNode> master =
                request_.mainAxis ? request_.mainAxis->GetCouplingNode() : RtSharedPtr<CouplingNode>();
            uint16_t directions = 0;
            if (request_.u160 == 0) directions |= kCoupleSlaveAtMaster;
            if (request_.u162 == 0) directions |= kCoupleMasterAtSlave;
            edge = CoupleMasterSlave(master, *context_.couplingNode, directions);
            if (!edge.ok) return CreateResult::Failed(edge.error);
        }
        StatusRef status = request_.status;
        RtSharedPtr<AxisCommand> c = MakeShared<ClientValveCharacterizationCommand>(
            std::move(status), std::move(client), std::move(edge), context_.services->states, context_.logger);
        return CreateResult::Queue(CommandEntry{c, kBufferAborting, kName, false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    ValveClientRecord& request_;
};

constexpr MakerTableEntry kValveMakers[] = {
    {kAxisCommandValveIdentification, &BuildMaker<ValveCharacterizationMaker>},
    {kAxisCommandValveClient, &BuildMaker<ValveClientMaker>},
};

}  // namespace valve_command_requests_detail
}  // namespace

MakerTable ValveCommandMakers() {
    using valve_command_requests_detail::kValveMakers;
    return MakerTable{kValveMakers, sizeof kValveMakers / sizeof kValveMakers[0]};
}
