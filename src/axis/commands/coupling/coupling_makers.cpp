/*
 * Turns gear, cam and phasing requests into commands or into changes of a running cam coupling.
 * The table at the end pairs each request type with a maker, which checks the inputs, creates what
 * is to be queued and then applies what acts directly. These steps build on each other: the gear
 * makers keep the limits resolved during validation for creation, and the first cam command
 * registers its coupling in Apply. Later cam and phasing requests find that coupling through the
 * executor and change its manager instead of queueing anything.
 */
#include "axis/commands/coupling/coupling_makers.h"

#include <cmath>
#include <cstring>

#include "axis/commands/command_pool.h"
#include "axis/commands/coupling/cam_coupling_command.h"
#include "axis/commands/coupling/gear_in_commands.h"
#include "axis/requests/input_checks.h"
#include "axis/requests/special_numbers.h"

namespace {
namespace coupling_makers_detail {

template <class... A>
void Log(AxisCommandContext& c, uint32_t type, const char* format, A... args) {
    // Without a logger the message is dropped, and the result code is all the caller gets.
    // Arguments must match the format in number and type; result codes are therefore cast to
    // uint32_t for the %08x field.
    if (c.logger) c.logger->Log(type, format, args...);
}

constexpr char kRatioText[] =
    "%s: Invalid 'RatioNumerator' or 'RatioDenominator' (reason: value must be finite, actual: %f, error ID: "
    "0x%08x)";
constexpr char kUnequalText[] = "%s: 'Acceleration' and 'Deceleration' must have equal value (error ID: 0x%08x)";

// 'ErrorReactionToMaster' 0 reacts to master errors: the slave hears the
// master; 'ErrorReactionToSlave' 0 the other way round.
uint16_t CouplingDirections(uint16_t toMaster, uint16_t toSlave) {
    // Reactions 0 and 1 give kCoupleSlaveAtMaster alone, 0 and 0 give both bits, and two non-zero
    // values give 0.
    uint16_t d = 0;
    if (toMaster == 0) d |= kCoupleSlaveAtMaster;
    if (toSlave == 0) d |= kCoupleMasterAtSlave;
    return d;
}

// The edge from the slave's node to the master's; none when the axis is
// outside the coupling graph.
HRESULT LinkToMaster(AxisCommandContext& c, const RtSharedPtr<AxisObject>& master, uint16_t toMaster,
                     uint16_t toSlave, CouplingResult& edge) {
    // Success here leaves edge as the caller passed it. The makers pass a value-initialised one,
    // so the command is then set up without an edge.
    if (!c.couplingNode) return S_OK_;
    // A missing master is not refused here: CoupleMasterSlave gets a null node and its answer
    // decides.
    const RtSharedPtr<CouplingNode> node = master ? master->GetCouplingNode() : RtSharedPtr<CouplingNode>();
    edge = CoupleMasterSlave(node, *c.couplingNode, CouplingDirections(toMaster, toSlave));
    return edge.ok ? S_OK_ : edge.error;
}

HRESULT CheckRatio(AxisCommandContext& c, double ratio, const char* name) {
    // Finite is the sole condition, so a ratio of 0 or a negative one passes.
    if (std::isfinite(ratio)) return S_OK_;
    Log(c, kLogTypeError, kRatioText, name, ratio, uint32_t(kHrGearRatioNotFinite));
    return kHrGearRatioNotFinite;
}

HRESULT CheckEqualRates(AxisCommandContext& c, const DynamicLimits& d, const char* name) {
    // An exact comparison of the resolved limits, not of the raw inputs, so values that differ by
    // rounding alone are refused.
    if (d.acceleration == d.deceleration) return S_OK_;
    Log(c, kLogTypeError, kUnequalText, name, uint32_t(kHrGearDynamicsUnequal));
    return kHrGearDynamicsUnequal;
}

HRESULT CheckSyncPositions(AxisCommandContext& c, const GearInPosRequest& r, const char* name) {
    if (!IsRegularNumber(r.masterSyncPosition)) {
        Log(c, kLogTypeError,
            "%s: Invalid 'MasterSyncPosition' (reason: value must be valid command value, actual: %f, error ID: "
            "0x%08x)",
            name, r.masterSyncPosition, uint32_t(kHrGearSyncPositionInvalid));
        return kHrGearSyncPositionInvalid;
    }
    if (!IsRegularNumber(r.slaveSyncPosition)) {
        Log(c, kLogTypeError,
            "%s: Invalid 'SlaveSyncPosition' (reason: value must be valid command value, actual: %f, error ID: "
            "0x%08x)",
            name, r.slaveSyncPosition, uint32_t(kHrGearSyncPositionInvalid));
        return kHrGearSyncPositionInvalid;
    }
    // CheckGearInPosHead has already refused values from 4 up; this test turns away 1 to 3, with
    // an error text instead of a warning.
    if (r.slaveSyncPositionInterpretation != 0) {
        Log(c, kLogTypeError, "%s: 'SlaveSyncPositionInterpretation' must have value 'Absolute' (error ID: 0x%08x)",
            name, uint32_t(kHrGearBadParameter));
        return kHrGearBadParameter;
    }
    if (r.slaveSyncPositionReferenceSystem != 0) {
        Log(c, kLogTypeError, "%s: 'SlaveSyncPositionReferenceSystem' must have value 0 (error ID: 0x%08x)", name,
            uint32_t(kHrGearReferenceSystem));
        return kHrGearReferenceSystem;
    }
    return S_OK_;
}

// Steps 1 to 4 of both position forms.
HRESULT CheckGearInPosHead(AxisCommandContext& c, const GearInPosRequest& r, const char* name, DynamicLimits& out) {
    // The order of the checks decides which error is reported when several inputs are wrong, so
    // new checks should be placed with care.
    HRESULT hr = CheckErrorReactions(*c.logger, r.reactionMasterError, r.reactionSlaveError, name);
    if (hr < 0) return hr;
    if (r.slaveSyncPositionInterpretation >= 4) {
        Log(c, kLogTypeWarning, "%s: Invalid '%s' (actual: %d, error ID: 0x%08x)", name,
            "SlaveSyncPositionInterpretation", int32_t(r.slaveSyncPositionInterpretation),
            uint32_t(kHrGearBadParameter));
        return kHrGearBadParameter;
    }
    const DynamicsCheck d = CheckDynamicsInputs(*c.logger, *c.provider, r.dynLimit, name, false);
    if (d.result < 0) return d.result;
    // The limits are handed out before the ratio is checked; on failure the caller must go by the
    // result and not by out.
    out = d.limits;
    return CheckRatio(c, r.gearRatio, name);
}

double ReadF64(const Raw8& raw) {
    // Copying the bytes avoids reading a double through a pointer of another type or alignment.
    double v;
    std::memcpy(&v, raw.bytes, sizeof v);
    return v;
}

CamObjectInput InputOf(const ObjectLink<IComponentBase>& link) { return CamObjectInput{link.ref.Get(), link.oid}; }

// The cam command on the axis's cam coupling command, if there is one.
CamCouplingCommand* SyncCouplingOf(AxisCommandContext& c, RtSharedPtr<AxisCommand>& held) {
    // Only cam coupling commands register as the synchronising coupling.
    held = c.executor->GetCouplingCommand();
    return held ? static_cast<CamCouplingCommand*>(held.Get()) : nullptr;
}

// MC_GearIn

class GearInMaker final : public CommandMaker {
public:
    // The cast is unchecked; it is right because the table pairs this maker with its own request
    // type.
    GearInMaker(AxisCommandContext& c, AxisCommandRequest& r) : c_(c), r_(static_cast<GearInRequest&>(r)) {}

    HRESULT ValidateInputs() override {
        HRESULT hr = CheckErrorReactions(*c_.logger, r_.reactionMasterError, r_.reactionSlaveError, kName);
        if (hr < 0) return hr;
        // The request's velocity is not part of this check, so 0.0 fills its place in the limits.
        const DynamicsCheck d =
            CheckDynamicsInputs(*c_.logger, *c_.provider, {0.0, r_.acceleration, r_.deceleration, r_.jerk}, kName, false);
        if (d.result < 0) return d.result;
        limits_ = d.limits;
        hr = CheckRatio(c_, r_.gearRatio, kName);
        if (hr < 0) return hr;
        // Comes last because it needs the resolved limits stored above.
        return CheckEqualRates(c_, limits_, kName);
    }

    CreateResult CreateCommand() override {
        GearCommandSetup s;
        CouplingResult edge{};
        // The edge is held locally until the setup is complete. A return because of missing feed
        // enables lets it go without a command having received it.
        const HRESULT hr = LinkToMaster(c_, r_.master, r_.reactionMasterError, r_.reactionSlaveError, edge);
        if (hr < 0) return CreateResult::Failed(hr);
        const bool positive = c_.provider->IsFeedEnabledPositive();
        const bool negative = c_.provider->IsFeedEnabledNegative();
        if (!positive && !negative) {
            Log(c_, kLogTypeWarning, "%s: No feed enable in any direction (error ID: 0x%08x)", kName,
                uint32_t(kHrNoFeedEnable));
            return CreateResult::Failed(kHrNoFeedEnable);
        }
        s.master = r_.master;
        s.syncLimits = limits_;
        // The request's limits serve the synchronising phase, the axis maxima the time after it.
        s.coupledLimits = c_.provider->GetMaxDynamics();
        s.parameters.ratio = r_.gearRatio;
        s.parameters.cycleTime = c_.cycleTime;
        // This request has no synchronising positions, and the markers tell the command so.
        s.parameters.masterSyncPosition = kNoValueMarker;
        s.parameters.slaveSyncPosition = kNoValueMarker;
        // Both feed enables give 2, positive alone 0, negative alone 1; neither has already been
        // refused above.
        s.parameters.direction = positive && negative ? 2 : (positive ? 0 : 1);
        s.status = r_.status;
        s.link = std::move(edge.link);
        s.logger = c_.logger;
        RtSharedPtr<GearInCommand> command = MakePooled<GearInCommand>(c_.executor->Pool(), std::move(s));
        return CreateResult::Queue(CommandEntry{RtSharedPtr<AxisCommand>(command), r_.bufferMode, kName, false});
    }
    // Nothing is left to do, since the command takes effect through the queue.
    HRESULT Apply() override { return S_OK_; }

private:
    static constexpr const char* kName = "MC_GearIn";
    AxisCommandContext& c_;
    GearInRequest& r_;
    DynamicLimits limits_{};
};

// MC_GearInPos, both forms

template <bool Tracking>
class GearInPosMaker final : public CommandMaker {
public:
    using Request = std::conditional_t<Tracking, GearInPosTrackingRequest, GearInPosRequest>;
    GearInPosMaker(AxisCommandContext& c, AxisCommandRequest& r) : c_(c), r_(static_cast<Request&>(r)) {}

    HRESULT ValidateInputs() override {
        // Both forms share the head checks and the sync position checks, and differ in what stands
        // between and after them.
        HRESULT hr = CheckGearInPosHead(c_, r_, kName, limits_);
        if (hr < 0) return hr;
        if constexpr (Tracking) {
            // Finite is all that is asked of the tolerance, so 0 and negative values pass this
            // check.
            if (!std::isfinite(r_.inSyncToleranceDistance)) {
                Log(c_, kLogTypeError,
                    "%s: Invalid 'InSyncToleranceDistance' (reason: value must be finite, actual: %f, error ID: "
                    "0x%08x)",
                    kName, r_.inSyncToleranceDistance, uint32_t(kHrGearBadParameter));
                return kHrGearBadParameter;
            }
        }
        hr = CheckSyncPositions(c_, r_, kName);
        if (hr < 0) return hr;
        if constexpr (Tracking) {
            // Selects the limits used after synchronisation: 2 the request's own, 3 the axis
            // maxima, as CreateCommand applies them.
            if (r_.afterInSyncDynLimits != 2 && r_.afterInSyncDynLimits != 3) {
                Log(c_, kLogTypeError,
                    "%s: Invalid 'AfterInSyncDynLimits' (reason: value must be valid command value, actual: %f, "
                    "error ID: 0x%08x)",
                    kName, double(r_.afterInSyncDynLimits), uint32_t(kHrGearBadParameter));
                return kHrGearBadParameter;
            }
            return S_OK_;
        } else {
            // Equal acceleration and deceleration are demanded of the form without tracking alone.
            return CheckEqualRates(c_, limits_, kName);
        }
    }

    CreateResult CreateCommand() override {
        CouplingResult edge{};
        const HRESULT hr = LinkToMaster(c_, r_.master, r_.reactionMasterError, r_.reactionSlaveError, edge);
        if (hr < 0) return CreateResult::Failed(hr);
        GearCommandSetup s;
        s.master = r_.master;
        s.syncLimits = limits_;
        s.parameters.ratio = r_.gearRatio;
        s.parameters.cycleTime = c_.cycleTime;
        s.parameters.masterSyncPosition = r_.masterSyncPosition;
        s.parameters.slaveSyncPosition = r_.slaveSyncPosition;
        s.masterSource = r_.masterReferenceSystem;
        s.status = r_.status;
        s.logger = c_.logger;
        RtSharedPtr<AxisCommand> command;
        if constexpr (Tracking) {
            // Validation has let through just 2 and 3, so the other branch stands for 3.
            s.coupledLimits = r_.afterInSyncDynLimits == 2 ? limits_ : c_.provider->GetMaxDynamics();
            // The tracking command receives the sync direction as requested, while the other form
            // first translates it with DirectionMode and the feed enables.
            s.parameters.direction = r_.syncDirection;
            s.parameters.toleranceDistance = r_.inSyncToleranceDistance;
            s.link = std::move(edge.link);
            command = MakePooled<GearInPosTrackingCommand>(c_.executor->Pool(), std::move(s));
        } else {
            // -1 stands for no usable direction and survives unless DirectionMode finds one.
            int32_t mode = -1;
            const HRESULT d = DirectionMode(mode);
            if (d < 0) return CreateResult::Failed(d);
            s.coupledLimits = c_.provider->GetMaxDynamics();
            s.parameters.direction = mode;
            // The link is moved only after the direction is settled, so a refused direction leaves
            // the setup without it.
            s.link = std::move(edge.link);
            command = MakePooled<GearInPosCommand>(c_.executor->Pool(), std::move(s));
        }
        return CreateResult::Queue(CommandEntry{command, r_.bufferMode, kName, false});
    }
    HRESULT Apply() override { return S_OK_; }

private:
    static constexpr const char* kName = "MC_GearInPos";

    double ReferencePosition() const {
        // The slave will start where the queue leaves it, so the last queued command's target
        // comes first. Without a tail, or with a target that is absent or not finite, the pinned
        // value is used.
        const RtSharedPtr<AxisCommand> tail = c_.executor->TailCommand();
        const std::optional<double> target = tail ? tail->GetTargetPosition() : std::nullopt;
        if (target && std::isfinite(*target)) return *target;
        return c_.executor->Pinned().values[2];
    }

    // 0 positive, 1 negative, 2 either, from the sync direction and the
    // feed enables.
    HRESULT DirectionMode(int32_t& mode) const {
        const bool positive = c_.provider->IsFeedEnabledPositive();
        const bool negative = c_.provider->IsFeedEnabledNegative();
        uint16_t d = r_.syncDirection;
        // Direction 4 is decided by the side on which the sync position lies: at 100 with the
        // reference at 40 it becomes 1, at 40 with the reference at 100 it becomes 2, and on
        // equality 3.
        if (d == 4) {
            const double p = ReferencePosition();
            d = r_.slaveSyncPosition > p ? 1 : (r_.slaveSyncPosition < p ? 2 : 3);
        }
        if (d == 1 && positive) mode = 0;
        if (d == 2 && negative) mode = 1;
        // Either direction will do, so a single feed enable narrows the choice: with the negative
        // one alone the mode is 1, and with none it stays -1.
        if (d == 3) mode = positive && negative ? 2 : (positive ? 0 : (negative ? 1 : -1));
        // Tested before mode, because an unknown direction also leaves mode at -1 and would
        // otherwise be reported as a missing feed enable.
        if (d == 0 || d > 4) {
            Log(c_, kLogTypeWarning, "%s: Invalid sync direction in command (error ID: 0x%08x)", kName,
                uint32_t(kHrGearBadParameter));
            return kHrGearBadParameter;
        }
        // A valid direction whose feed enable is missing ends here, for example direction 1 with
        // the negative enable alone.
        if (mode < 0) {
            Log(c_, kLogTypeWarning, "%s: Command's sync direction is incompatible with axis enable state (error ID: 0x%08x)",
                kName, uint32_t(kHrNoFeedEnable));
            return kHrNoFeedEnable;
        }
        return S_OK_;
    }

    AxisCommandContext& c_;
    Request& r_;
    DynamicLimits limits_{};
};

// The cam commands

template <int32_t Type>
class CamMaker final : public CommandMaker {
public:
    // Rests on the numeric order of the type constants: MC_CamIn and MC_CamAdd before
    // MC_CamExchange, scaling and remove after it. The table check in ValidateInputs uses the same
    // order from the other side.
    static constexpr bool kWithMaster = Type <= kAxisCommandCamExchange;
    using Request = std::conditional_t<kWithMaster, CamWithMasterRequest,
                                       std::conditional_t<Type == kAxisCommandCamScaling, CamScalingRequest,
                                                          CamRemoveRequest>>;

    CamMaker(AxisCommandContext& c, AxisCommandRequest& r) : c_(c), r_(static_cast<Request&>(r)) {
        // The coupling is looked up once, at construction, and CreateCommand and Apply both go by
        // this result. Decoding here as well means that validation already works on request_.
        sync_ = SyncCouplingOf(c_, held_);
        Decode();
    }

    HRESULT ValidateInputs() override {
        const CamCommandData& d = request_.data;
        const int16_t mode = d.activationMode;
        // The position modes must be consecutive values for this range test. The activation
        // position is checked in these modes alone; immediate and cycle-end activation ignore it.
        const bool positioned = mode >= kCamAtCamMasterPosition && mode <= kCamAtMasterPositionNegative;
        if (!(mode == kCamImmediate || mode == kCamAtCycleEnd || positioned) ||
            (positioned && !IsRegularOrNegativeMarker(d.activationPosition))) {
            Log(c_, kLogTypeWarning, "%s: Invalid activation settings (error ID: 0x%08x)", Name(),
                uint32_t(kHrCamActivationSettings));
            return kHrCamActivationSettings;
        }
        // A remove request has no scaling, and Decode leaves that part untouched for it.
        if constexpr (Type != kAxisCommandCamRemove) {
            const CamScalingData& s = d.scaling;
            if (!ValidScaling(s.masterOffsetMode, s.masterOffset, s.masterScaling)) {
                Log(c_, kLogTypeWarning, "%s: Invalid master scaling data (error ID: 0x%08x)", Name(),
                    uint32_t(kHrCamScalingInvalid));
                return kHrCamScalingInvalid;
            }
            if (!ValidScaling(s.slaveOffsetMode, s.slaveOffset, s.slaveScaling)) {
                Log(c_, kLogTypeWarning, "%s: Invalid slave scaling data (error ID: 0x%08x)", Name(),
                    uint32_t(kHrCamScalingInvalid));
                return kHrCamScalingInvalid;
            }
        }
        // Exchange, scaling and remove need the cam table object here. For MC_CamIn and MC_CamAdd
        // this check is left out and the request goes on to the manager.
        if constexpr (Type >= kAxisCommandCamExchange) {
            if (!d.camTable.object) {
                Log(c_, kLogTypeWarning, "%s: Invalid 'CamObject' (error ID: 0x%08x)", Name(),
                    uint32_t(kHrCamObjectMissing));
                return kHrCamObjectMissing;
            }
        }
        // Scaling and remove name no master and create no edge, so their reactions are not
        // checked.
        if constexpr (kWithMaster) return CheckErrorReactions(*c_.logger, toMaster_, toSlave_, Name());
        return S_OK_;
    }

    // With a synchronising coupling nothing is queued; MC_CamIn and MC_CamAdd
    // make the cam coupling command otherwise.
    CreateResult CreateCommand() override {
        // An existing coupling is changed in Apply, which also creates the edge in that case.
        if (sync_) return CreateResult::Nothing();
        if constexpr (Type == kAxisCommandCamIn || Type == kAxisCommandCamAdd) {
            StatusRef status;
            // The coupling command outlasts the single request, so it gets a status of its own.
            // The requester's status travels in request_.data to the manager.
            status.status = MakeLocalCommandStatus();
            RtSharedPtr<CamCouplingCommand> command = MakeCamCouplingCommand(c_.executor->Pool(), c_.logger, status);
            CouplingResult edge{};
            // The edge must exist before the cam is added, as the manager takes it over with the
            // request. On any failure from here on the new command is neither queued nor
            // registered.
            HRESULT hr = LinkToMaster(c_, request_.master, toMaster_, toSlave_, edge);
            if (hr < 0) return CreateResult::Failed(hr);
            hr = Type == kAxisCommandCamIn ? command->Manager().AddCamIn(request_, std::move(edge))
                                           : command->Manager().AddCamAdd(request_, std::move(edge));
            if (hr < 0) return CreateResult::Failed(hr);
            // Marks for Apply that this maker has created the coupling and that the cam is already
            // in its manager.
            created_ = command;
            // Queued with buffer mode 0, whereas the gear makers pass on the mode of their
            // request.
            return CreateResult::Queue(CommandEntry{RtSharedPtr<AxisCommand>(command), 0, Name(), false});
        } else {
            Log(c_, kLogTypeWarning,
                "%s (cam table OID: 0x%08X): Command is not allowed (reason: slave axis not in synchronization state, "
                "error ID: 0x%08x)",
                Name(), request_.data.camTable.oid, uint32_t(kHrNotSynchronising));
            return CreateResult::Failed(kHrNotSynchronising);
        }
    }

    HRESULT Apply() override {
        if (created_) {
            // From now on SyncCouplingOf finds this command, and later cam and phasing requests go
            // to its manager. Returning here also keeps the first cam from being added twice.
            c_.executor->SetCouplingCommand(RtSharedPtr<AxisCommand>(created_));
            return S_OK_;
        }
        if (!sync_) return S_OK_;
        CamCouplingManager& manager = sync_->Manager();
        const CamCommandData& d = request_.data;
        if constexpr (kWithMaster) {
            // A coupling that already runs gets its edge here, since CreateCommand returned before
            // making one.
            CouplingResult edge{};
            const HRESULT hr = LinkToMaster(c_, request_.master, toMaster_, toSlave_, edge);
            if (hr < 0) return hr;
            if constexpr (Type == kAxisCommandCamIn) return manager.AddCamIn(request_, std::move(edge));
            if constexpr (Type == kAxisCommandCamAdd) return manager.AddCamAdd(request_, std::move(edge));
            return manager.AddCamExchange(request_, std::move(edge));
        } else if constexpr (Type == kAxisCommandCamScaling) {
            // The check only yields a verdict; Admit receives it together with the requester's
            // status. Remove follows the same pattern.
            return manager.Admit(manager.CheckCamScaling(d), d.status.Get());
        } else {
            return manager.Admit(manager.CheckCamRemove(d), d.status.Get());
        }
    }

private:
    static const char* Name() {
        switch (Type) {
            case kAxisCommandCamIn: return "MC_CamIn";
            case kAxisCommandCamAdd: return "MC_CamAdd";
            case kAxisCommandCamExchange: return "MC_CamExchange";
            case kAxisCommandCamScaling: return "MC_CamScaling";
            default: return "MC_CamRemove";
        }
    }

    // Mode 0 always; 1 to 3 a regular (or negative marker) non-zero scaling
    // and, but for AutoOffset, such an offset.
    static bool ValidScaling(int16_t mode, double offset, double scaling) {
        // Without an offset mode neither offset nor scaling is looked at, so even a NaN in them
        // passes.
        if (mode == kCamOffsetNone) return true;
        // A mode that did not fit into 16 bits arrives from ReadCamScaling as -1 and is refused
        // here.
        if (mode < kCamOffsetAbsolute || mode > kCamOffsetAuto) return false;
        // A scaling of 0 is refused on its own because it counts as a regular number.
        if (!IsRegularOrNegativeMarker(scaling) || scaling == 0.0) return false;
        return mode == kCamOffsetAuto || IsRegularOrNegativeMarker(offset);
    }

    void Decode() {
        CamCommandData& d = request_.data;
        const CamCommonPart& common = r_.common;
        // The common part has the same layout for all cam requests, so it is read once, before the
        // parts that depend on the type.
        d.activationMode = static_cast<int16_t>(common.u0);
        d.activationPosition = ReadF64(common.raw8);
        d.status = common.status.status;
        d.camTable = InputOf(common.camTable);
        toMaster_ = common.u24;
        toSlave_ = common.u26;
        if constexpr (kWithMaster) {
            request_.master = r_.master;
            request_.masterId = r_.masterAxisOid;
            if constexpr (Type == kAxisCommandCamExchange) {
                // The same request field has two roles: in an exchange it names the table to be
                // removed, in MC_CamIn and MC_CamAdd the reference object.
                d.removeTable = InputOf(r_.secondCamTable);
            } else {
                d.referenceObject = InputOf(r_.secondCamTable);
            }
        } else {
            // Scaling and remove requests carry their reference object in a different field.
            d.referenceObject = InputOf(r_.camTable32);
        }
        if constexpr (Type != kAxisCommandCamRemove) d.scaling = ReadCamScaling(r_.groups);
    }

    AxisCommandContext& c_;
    Request& r_;
    // Keeps the coupling command alive for as long as sync_ points to it.
    RtSharedPtr<AxisCommand> held_;
    CamCouplingCommand* sync_ = nullptr;
    RtSharedPtr<CamCouplingCommand> created_;
    CamCouplingRequest request_;
    uint16_t toMaster_ = 0;
    uint16_t toSlave_ = 0;
};

// Phasing: no command of its own; applied to the synchronising coupling.

class PhasingMaker final : public CommandMaker {
public:
    PhasingMaker(AxisCommandContext& c, AxisCommandRequest& r) : c_(c), r_(static_cast<PhasingRequest&>(r)) {
        // A missing coupling is not refused at this point; it is reported in Apply, after the
        // inputs have passed validation.
        sync_ = SyncCouplingOf(c_, held_);
    }

    HRESULT ValidateInputs() override {
        const char* name = PhasingBlockName(r_.mode);
        const DynamicLimits m = c_.provider->GetMaxDynamics();
        const DynamicLimits& d = r_.dynLimit;
        // Halting needs neither a velocity nor a phase shift, so both are left unchecked for it;
        // acceleration, deceleration and jerk are checked in every mode.
        if (r_.mode != kPhasingHalt) {
            if (!InRange(d.velocity, m.velocity)) return kHrInvalidVelocity;
            // The size limit also turns away the very large marker values, which are finite and
            // would pass the first test.
            if (!std::isfinite(r_.f8) || std::fabs(r_.f8) > 1e200) {
                Log(c_, kLogTypeWarning, "%s: Invalid '%s' (actual: %f, error ID: 0x%08x)", name, "PhaseShift", r_.f8,
                    uint32_t(kHrInvalidFiniteInput));
                return kHrInvalidFiniteInput;
            }
        }
        struct Rule {
            double value;
            double maximum;
            const char* text;
            HRESULT code;
        };
        // The formats must all take name, maximum, actual value and code in this order, because
        // the loop below passes the same arguments for each. The first rule broken is the one
        // reported.
        const Rule rules[] = {
            {d.acceleration, m.acceleration,
             "%s: Invalid 'Acceleration' (expected_min: >0.0, expected_max: %f, actual: %f, reason: value must be "
             "finite and within expected range, error ID: 0x%08x)",
             kHrInvalidAcceleration},
            {d.deceleration, m.deceleration,
             "%s: Invalid 'Deceleration' (expected_min: >0.0, expected_max: %f, actual: %f, reason: value must be "
             "finite and within expected range, error ID: 0x%08x)",
             kHrInvalidDeceleration},
            {d.jerk, m.jerk,
             "%s: Invalid 'Jerk' (expected_min: >0.0, expected_max: %f, actual: %f, reason: value must be finite and "
             "within expected range, error ID: 0x%08x)",
             kHrInvalidJerk},
        };
        for (const Rule& rule : rules) {
            if (!InRange(rule.value, rule.maximum)) {
                Log(c_, kLogTypeWarning, rule.text, name, rule.maximum, rule.value, uint32_t(rule.code));
                return rule.code;
            }
        }
        return S_OK_;
    }
    // Phasing acts on the coupling in Apply, so the queue receives nothing.
    CreateResult CreateCommand() override { return CreateResult::Nothing(); }
    HRESULT Apply() override {
        if (!sync_) {
            Log(c_, kLogTypeWarning,
                "%s: Command is not allowed (reason: slave axis not in synchronization state, error ID: 0x%08x)",
                PhasingBlockName(r_.mode), uint32_t(kHrNotSynchronising));
            return kHrNotSynchronising;
        }
        // The values are copied from the request as they are, without resolving defaults, which is
        // why validation accepts no markers.
        PhasingCommandData p;
        p.masterId = r_.masterAxisOid;
        p.phaseShift = r_.f8;
        p.kind = r_.mode;
        p.velocity = r_.dynLimit.velocity;
        p.acceleration = r_.dynLimit.acceleration;
        p.deceleration = r_.dynLimit.deceleration;
        p.jerk = r_.dynLimit.jerk;
        p.status = r_.status.status;
        p.slot = r_.status.slot;
        return sync_->Manager().StartPhasing(p);
    }

private:
    // Markers are not resolved here: a NaN is not finite, 1e303 too large.
    static bool InRange(double v, double maximum) { return std::isfinite(v) && v > 0.0 && v <= maximum; }

    AxisCommandContext& c_;
    PhasingRequest& r_;
    RtSharedPtr<AxisCommand> held_;
    CamCouplingCommand* sync_ = nullptr;
};

}  // namespace coupling_makers_detail
}  // namespace

CamScalingData ReadCamScaling(const Raw16 groups[3]) {
    // Each group has 16 bytes. The first two hold a mode in bytes 0 to 3 and an offset from byte
    // 8, for the master and then the slave; the third holds both scalings. Bytes 4 to 7 of the
    // first two groups are not read.
    CamScalingData s;
    uint32_t masterMode, slaveMode;
    std::memcpy(&masterMode, groups[0].bytes, 4);
    std::memcpy(&s.masterOffset, groups[0].bytes + 8, 8);
    std::memcpy(&slaveMode, groups[1].bytes, 4);
    std::memcpy(&s.slaveOffset, groups[1].bytes + 8, 8);
    std::memcpy(&s.masterScaling, groups[2].bytes, 8);
    std::memcpy(&s.slaveScaling, groups[2].bytes + 8, 8);
    // A mode beyond i16 stays invalid.
    s.masterOffsetMode = masterMode > 0x7FFF ? int16_t(-1) : static_cast<int16_t>(masterMode);
    // Plain truncation would turn 65537 into 1, which ValidScaling accepts as a mode.
    s.slaveOffsetMode = slaveMode > 0x7FFF ? int16_t(-1) : static_cast<int16_t>(slaveMode);
    return s;
}

// Each type must stand beside the maker written for its request, because the makers cast without a
// check. The cam type appears twice per row, as key and as template argument, and both must agree.
const MakerTableEntry kCouplingMakers[kCouplingMakerCount] = {
    {kAxisCommandGearIn, &BuildMaker<coupling_makers_detail::GearInMaker>},
    {kAxisCommandGearInPos, &BuildMaker<coupling_makers_detail::GearInPosMaker<false>>},
    {kAxisCommandGearInPosTracking, &BuildMaker<coupling_makers_detail::GearInPosMaker<true>>},
    {kAxisCommandCamIn, &BuildMaker<coupling_makers_detail::CamMaker<kAxisCommandCamIn>>},
    {kAxisCommandCamAdd, &BuildMaker<coupling_makers_detail::CamMaker<kAxisCommandCamAdd>>},
    {kAxisCommandCamExchange, &BuildMaker<coupling_makers_detail::CamMaker<kAxisCommandCamExchange>>},
    {kAxisCommandCamScaling, &BuildMaker<coupling_makers_detail::CamMaker<kAxisCommandCamScaling>>},
    {kAxisCommandCamRemove, &BuildMaker<coupling_makers_detail::CamMaker<kAxisCommandCamRemove>>},
    {kAxisCommandPhasing, &BuildMaker<coupling_makers_detail::PhasingMaker>},
};
