/*
 * Validates and carries out the special axis requests through one maker class per command type,
 * which the table at the end connects to the dispatcher. ValidateInputs stops at the first
 * violated rule, CreateCommand builds the command to queue, and Apply has work to do only for
 * limit motion. The makers keep references to the context and the request, so both must outlive
 * them. Update readers are moved out of the request when they are used, so the step that takes one
 * can do so only once per request.
 */
#include "axis/requests/special_requests.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "axis/commands/external/external_setpoint_command.h"
#include "axis/commands/external/load_control_command.h"
#include "axis/commands/holding/bode_hold_command.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/motion_requests.h"
#include "axis/requests/special_numbers.h"

namespace {
namespace special_requests_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Ignore as the NaN marker or +1e301.
bool IsIgnore(double x) { return HasBits(x, kIgnoreBits) || x == kPlcIgnore; }

// A bound Ignore or otherwise not finite is an open side.
bool IsOpenBound(double x) { return HasBits(x, kIgnoreBits) || !std::isfinite(x) || std::fabs(x) == kPlcIgnore; }

// Logs a refused number and hands the code back, so a check can log and return in one statement.
// The format must consume a string, a double and a 32-bit hex value in this order.
HRESULT Refuse(McLogger& logger, HRESULT code, const char* format, const char* name, double value) {
    logger.Log(kLogTypeWarning, format, name, value, uint32_t(code));
    return code;
}

// Type 19.
class LoadControlMaker final : public CommandMaker {
public:
    // The downcast is unchecked; it relies on kSpecialMakers pairing this maker with its own
    // request type.
    LoadControlMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<LoadControlRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "MC_LoadControl";
        McLogger& log = *context_.logger;
        const LoadControlRequest& r = request_;
        if (!IsRegularNumber(r.f0))
            return Refuse(log, kHrInvalidLoad,
                          "%s: Invalid 'Load' (reason: value must be valid command value, actual: %f, error ID: "
                          "0x%08x)",
                          kName, r.f0);
        // The regular-number test is needed beside the comparison: NaN <= 0.0 is false and the
        // marker 1e303 is positive, so both would pass the sign test alone.
        if (!IsRegularNumber(r.f8) || r.f8 <= 0.0)
            return Refuse(log, kHrInvalidLoadRamp,
                          "%s: Invalid 'LoadRamp' (reason: value must be valid command value and greater than 0, "
                          "actual: %f, error ID: 0x%08x)",
                          kName, r.f8);
        // This is the one optional input here: either Ignore form is accepted, while a given value
        // must be above zero, so 0 is refused.
        if (!IsIgnore(r.f24) && !(IsRegularNumber(r.f24) && r.f24 > 0.0))
            return Refuse(log, kHrInvalidLoadRampDerivative,
                          "%s: Invalid 'LoadRampDerivative' (reason: value must be valid command value greater "
                          "than 0, actual: %f, error ID: 0x%08x)",
                          kName, r.f24);
        if (r.u16 != kBufferAborting) {
            log.Log(kLogTypeWarning,
                    "%s: Invalid 'BufferMode' (reason: value must be 'Aborting', actual: '%s', error ID: 0x%08x)",
                    kName, BufferModeText(r.u16), uint32_t(kHrInvalidBufferMode));
            return kHrInvalidBufferMode;
        }
        // The command reads the axis's load and watches its limit motion.
        if (!context_.services || !context_.services->states) return kHrCommandRefusedNow;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        // The services are dereferenced below without a test, so ValidateInputs must have
        // succeeded first.
        LoadRampInputs inputs{request_.f0, request_.f8, {}};
        // +1e301 passes as a value; only the NaN leaves the rate change free.
        if (std::isfinite(request_.f24)) inputs.rampDerivative.Emplace(request_.f24);
        RtSharedPtr<AxisCommand> c = MakePooled<LoadControlCommand>(
            context_.executor->Pool(), request_.status, inputs, context_.services->limitMotion,
            *context_.services->states);
        return CreateResult::Queue(CommandEntry{c, request_.u16, "MC_LoadControl", false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    LoadControlRequest& request_;
};

// Type 20: takes effect in Apply, without a command of its own.
class LimitMotionMaker final : public CommandMaker {
public:
    LimitMotionMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<LimitMotionRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "MC_LimitMotion";
        // Switching off needs no bounds or dynamics, so nothing else is checked. The limits in
        // resolved_ then stay at their defaults, which the switch-off branch of Apply does not
        // read.
        if (!request_.b0) return S_OK_;
        McLogger& log = *context_.logger;
        const double lo = request_.values[0];
        const double hi = request_.values[1];
        // Lets through ordinary values, the Ignore marker and +-1e301. Infinities and other NaNs
        // are refused here, so a bound that later counts as open is one of the Ignore forms.
        if (!IsValueOrIgnore(lo))
            return Refuse(log, kHrInvalidFiniteInput,
                          "%s: Invalid 'MinimalPosition' (reason: value must be valid command value or 'Ignore', "
                          "actual: %f, error ID: 0x%08x)",
                          kName, lo);
        if (!IsValueOrIgnore(hi))
            return Refuse(log, kHrInvalidFiniteInput,
                          "%s: Invalid 'MaximalPosition' (reason: value must be valid command value or 'Ignore', "
                          "actual: %f, error ID: 0x%08x)",
                          kName, hi);
        // One open side is allowed, two are not, since the range would then limit nothing.
        if (IsOpenBound(lo) && IsOpenBound(hi)) {
            log.Log(kLogTypeWarning,
                    "%s: At least one of 'MinimalPosition' or 'MaximalPosition' must be finite (actual "
                    "MinimalPosition: %f, actual MaximalPosition: %f, error ID: 0x%08x)",
                    kName, lo, hi, uint32_t(kHrInvalidFiniteInput));
            return kHrInvalidFiniteInput;
        }
        // Bounds are compared only when both are real values. Otherwise a minimum of +1e301,
        // meaning open, would exceed a maximum of 100 and be refused. Equal bounds pass.
        if (!IsOpenBound(lo) && !IsOpenBound(hi) && lo > hi) {
            log.Log(kLogTypeWarning,
                    "%s: 'MinimalPosition' is greater than 'MaximalPosition' (actual MinimalPosition: %f, actual "
                    "MaximalPosition: %f, error ID: 0x%08x)",
                    kName, lo, hi, uint32_t(kHrInvalidFiniteInput));
            return kHrInvalidFiniteInput;
        }
        const DynamicLimits d{request_.values[2], request_.values[3], request_.values[4], request_.values[5]};
        const DynamicsCheck checked = ResolveCommandDynamics(*context_.logger, *context_.provider, d, kName);
        // Kept for Apply, which activates with these checked limits rather than the raw request
        // values.
        resolved_ = checked.limits;
        return checked.result;
    }
    CreateResult CreateCommand() override { return CreateResult::Nothing(); }
    HRESULT Apply() override {
        // Missing services and a missing limit motion object both end as a null pointer, so one
        // test refuses either case. ValidateInputs does not look at them.
        LimitMotion* motion = context_.services ? context_.services->limitMotion.Get() : nullptr;
        if (!motion) return kHrCommandRefusedNow;
        if (!request_.b0) {
            motion->DeactivateLimitMotion();
            // This request's own status has nothing left to watch.
            if (CommandStatus* s = request_.status.status.Get()) s->Complete(S_OK_, request_.status.slot);
            return S_OK_;
        }
        // Each open side becomes the infinity of its own side, whatever the sign of its marker.
        // Bounds of Ignore and 250 give -infinity to 250, and a maximum of -1e301 gives +infinity.
        const double lo = IsOpenBound(request_.values[0]) ? -kInf : request_.values[0];
        const double hi = IsOpenBound(request_.values[1]) ? kInf : request_.values[1];
        LimitMotionInputSource source;
        if (request_.update.reader) {
            // The reader moves into the callable, which keeps it alive after the request is gone.
            // Without a reader the source stays empty.
            source = LimitMotionInputSource([reader = std::move(request_.update.reader)](LimitMotionInputs& out) {
                const RtOptional<Raw16> fresh = reader();
                // Returning false leaves out untouched and tells the caller that no new update was
                // read.
                if (!fresh.Engaged()) return false;
                // Starts from defaults, so fields the update record does not supply carry nothing
                // over from an earlier call.
                out = LimitMotionInputs{};
                // Byte 0 carries the enable flag and the velocity starts at byte 8. It is copied
                // with memcpy because a raw byte array need not be aligned for it.
                out.enable = fresh.Value().bytes[0];
                std::memcpy(&out.velocity, fresh.Value().bytes + 8, sizeof out.velocity);
                return true;
            });
        }
        // Activation begins with default inputs; the source supplies later ones. The result of the
        // activation becomes the result of the request.
        return motion->ActivateLimitMotion(lo, hi, resolved_, request_.status.status, LimitMotionInputs{},
                                           std::move(source));
    }

private:
    AxisCommandContext& context_;
    LimitMotionRequest& request_;
    DynamicLimits resolved_{};
};

// Type 21.
class BodeplotMaker final : public CommandMaker {
public:
    BodeplotMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<BodeplotRequest&>(r)) {}
    HRESULT ValidateInputs() override {
        static constexpr char kName[] = "Bodeplot";
        McLogger& log = *context_.logger;
        // The axis state is tested before the buffer mode, so a request that violates both is
        // refused for the state.
        if (context_.executor->StateCode() != kKindStandstill) {
            log.Log(kLogTypeWarning, "%s: Command not allowed in current axis state (error ID: 0x%08x)", kName,
                    uint32_t(kHrCommandRefusedNow));
            return kHrCommandRefusedNow;
        }
        if (request_.u0 != kBufferAborting) {
            log.Log(kLogTypeWarning, "%s: 'BufferMode' must have value 'Aborting' (error ID: 0x%08x)", kName,
                    uint32_t(kHrInvalidBufferMode));
            return kHrInvalidBufferMode;
        }
        // CreateCommand dereferences the states without a test of its own.
        if (!context_.services || !context_.services->states) return kHrCommandRefusedNow;
        return S_OK_;
    }
    CreateResult CreateCommand() override {
        BodeTriggerSource trigger;
        // The reader is wrapped only when there is one; otherwise the command receives an empty
        // trigger. The last update value is passed along separately.
        if (request_.update.reader)
            trigger = BodeTriggerSource([reader = std::move(request_.update.reader)] { return reader(); });
        RtSharedPtr<AxisCommand> c =
            MakePooled<BodeHoldCommand>(context_.executor->Pool(), request_.status, *context_.services->states,
                                        request_.update.last, std::move(trigger));
        // The constant can stand in for the requested mode because ValidateInputs accepts no
        // other.
        return CreateResult::Queue(CommandEntry{c, kBufferAborting, "Bodeplot", false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    BodeplotRequest& request_;
};

// Type 22: no parameter rules; the source may refuse the opening.
class ExternalSetpointMaker final : public CommandMaker {
public:
    ExternalSetpointMaker(AxisCommandContext& c, AxisCommandRequest& r)
        : context_(c), request_(static_cast<ExternalSetpointRequest&>(r)) {}
    HRESULT ValidateInputs() override { return S_OK_; }
    CreateResult CreateCommand() override {
        IExternalSetpointSource* source = nullptr;
        // The raw bytes hold the pointer value itself. Copying it out avoids reading the byte
        // array through an unrelated type; a null pointer is refused here, since ValidateInputs
        // accepts everything.
        std::memcpy(&source, request_.raw0.bytes, sizeof source);
        if (!source) return CreateResult::Failed(kHrInvalidInput);
        int64_t handle = 0;
        std::memcpy(&handle, request_.raw16.bytes, sizeof handle);
        ExternalSetpointCreation made =
            CreateExternalSetpointGenerator(context_.executor->Pool(), request_.status, source, handle,
                                            context_.provider->GetMaxDynamics(), request_.b8 != 0);
        // A refusal while the generator is created is passed on with its own code, and nothing is
        // queued.
        if (made.result < 0) return CreateResult::Failed(made.result);
        return CreateResult::Queue(
            CommandEntry{made.command, request_.u10, "MC_ActivateExternalSetpointGeneration", false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    AxisCommandContext& context_;
    ExternalSetpointRequest& request_;
};

// Each row ties a command type to the maker that casts the request to the matching class, so a
// type and its maker must be changed together.
constexpr MakerTableEntry kSpecialMakers[] = {
    {kAxisCommandLoadControl, &BuildMaker<LoadControlMaker>},
    {kAxisCommandLimitMotion, &BuildMaker<LimitMotionMaker>},
    {kAxisCommandBodeplot, &BuildMaker<BodeplotMaker>},
    {kAxisCommandExternalSetpoint, &BuildMaker<ExternalSetpointMaker>},
};

}  // namespace special_requests_detail
}  // namespace

MakerTable SpecialCommandMakers() {
    using special_requests_detail::kSpecialMakers;
    // The table refers to a constant with static storage, and the count follows from the array, so
    // a new row needs no change here.
    return MakerTable{kSpecialMakers, sizeof kSpecialMakers / sizeof kSpecialMakers[0]};
}
