/*
 * Implements one set of group parameters and the holder that reads and writes them through a
 * double buffer. Ids are looked up in the set's map, whose bindings lead to the stored values,
 * several ids sharing one value. A read pins the current set; a write edits the shadow set and
 * commits it, with ValidateTo judging the whole set once the parameters are active. The owner
 * supplies the rail lock, the name and logger for messages, and the word on whether a group is
 * built.
 */
#include "legacy/group/ca_group_parameters.h"

#include <cmath>

#include "runtime/module/mc_logger.h"
#include "runtime/services/fatal.h"

namespace {
namespace ca_group_parameters_detail {

// Not finite counts as failing every check.
bool Below(double x, double limit) { return !std::isfinite(x) || x < limit; }

}  // namespace ca_group_parameters_detail
}  // namespace

using namespace ca_group_parameters_detail;

CaGroupParameterSet::CaGroupParameterSet() {
    // Looks up owner_ when it is called, not here, because the owner is set only after
    // construction. The captured this stays right since a set cannot be copied.
    auto locked = [this]() -> HRESULT { return owner_ && owner_->IsRailLocked() ? kHrInvalidState : S_OK_; };
    railLength_.CheckPolicy().check = locked;
    railIsLoop_.CheckPolicy().check = locked;
    // Alias ids bind to the same storage: a default gap written through 0x05030062 is read back
    // through 0x05094015. The gap control record can be reached whole or by field, so writing
    // 0x050300A0 changes just its mode.
    const struct {
        uint32_t pid;
        ParamBinding* binding;
    } rows[] = {
        {kPidCaRailLength, &railLength_},
        {kPidCaRailIsLoop, &railIsLoop_},
        {kPidCaDefaultGap, &defaultGap_},
        {kPidCaDefaultGapAlias, &defaultGapAlias_},
        {kPidCaDefaultVelocity, &velocityA_},
        {kPidCaDefaultVelocityAlias, &velocityB_},
        {kPidCaDefaultAcceleration, &accelerationA_},
        {kPidCaDefaultAccelerationAlias, &accelerationB_},
        {kPidCaDefaultDeceleration, &decelerationA_},
        {kPidCaDefaultDecelerationAlias, &decelerationB_},
        {kPidCaDefaultJerk, &jerkBinding_},
        {kPidCaGapControl, &gapControl_},
        {kPidCaGapControlAlias, &gapControlAlias_},
        {kPidCaGapControlMode, &gapMode_},
        {kPidCaGapControlSecond, &gapSecond_},
        {kPidCaStandbyGapControl, &standbyGapControl_},
        {kPidCaDynamicsAfterSync, &dynamicsAfterSync_},
        {kPidCaActiveGapEstablishing, &activeGapEstablishing_},
    };
    for (const auto& row : rows) map_.Insert(row.pid, row.binding);
}

// Copies values and leaves bindings, owner, valid and useCount alone, because the bindings point
// into their own set. A new editable value must be added here, or an edit of some other parameter
// would swap in whatever the shadow set last held. Aliases need no line of their own, and the gap
// control record brings its three fields along.
void CaGroupParameterSet::CopyEditableFrom(const CaGroupParameterSet& other) {
    auto& o = const_cast<CaGroupParameterSet&>(other);
    railLength_.Value() = o.railLength_.Value();
    railIsLoop_.Value() = o.railIsLoop_.Value();
    defaultGap_.Value() = o.defaultGap_.Value();
    velocity_ = o.velocity_;
    acceleration_ = o.acceleration_;
    deceleration_ = o.deceleration_;
    jerk_ = o.jerk_;
    gapControl_.Value() = o.gapControl_.Value();
    dynamicsAfterSync_.Value() = o.dynamicsAfterSync_.Value();
    activeGapEstablishing_.Value() = o.activeGapEstablishing_.Value();
}

int32_t CaGroupParameterSet::ValidateTo() {
    // Validation is meant for a built group, so Start emplaces the group before it activates the
    // parameters.
    if (!owner_ || !owner_->IsGroupBuilt()) RaiseFatal(kRaiseEmptyValue);
    McLogger* logger = owner_->ParameterLogger();
    const char* name = owner_->ParameterOwnerName();
    const uint32_t oid = owner_->ParameterOwnerId();
    // Logging is optional, the returned code is not. The arguments must match the format: prefix,
    // name and OID here, plus the limit for the %.0f in failLimit.
    auto fail = [&](HRESULT code, const char* format) {
        if (logger) logger->Log(kLogTypeError, format, "", name, oid);
        return code;
    };
    auto failLimit = [&](HRESULT code, const char* format, double limit) {
        if (logger) logger->Log(kLogTypeError, format, "", name, oid, limit);
        return code;
    };
    const GapControlRecord& gap = gapControl_.Value();
    const double rail = railLength_.Value();
    // The checks run in this order and stop at the first failure, so a set with several bad values
    // logs one message.
    if (gap.mode != 1 && gap.mode != 2)
        return fail(kHrCaParameterInvalid, "%s\"%s\" (OID: 0x%08x): Parameter \"Gap Control Mode\" has invalid value.");
    // A length of 0 passes this check; negative, infinite and NaN values do not.
    if (Below(rail, 0.0))
        return fail(kHrCaParameterInvalid,
                    "%s\"%s\" (OID: 0x%08x): Parameter \"Rail Length\" must have a positive value.");
    // A loop needs a real length: 0 is accepted with the loop flag clear and refused with it set.
    // The defaults, 3000 with the flag set, pass.
    if (railIsLoop_.Value() != 0 && !(rail > 0.0))
        return fail(kHrCaParameterInvalid,
                    "%s\"%s\" (OID: 0x%08x): Parameter \"Rail Length\" must have a positive non-zero value when "
                    "\"Rail Is Loop\" is true.");
    if (Below(defaultGap_.Value(), 0.0))
        return fail(kHrCaParameterInvalid,
                    "%s\"%s\" (OID: 0x%08x): Parameter \"Default Gap\" must not be a negative value.");
    if (Below(velocity_, 0.0))
        return failLimit(kHrCaVelocityTooLow,
                         "%s\"%s\" (OID: 0x%08x): Parameter \"Default Velocity\" cannot be less than %.0f.", 0.0);
    // The limit itself is allowed: 1.0 passes and 0.9 fails, whereas the velocity above may be 0.
    if (Below(acceleration_, 1.0))
        return failLimit(kHrCaDynamicsTooLow,
                         "%s\"%s\" (OID: 0x%08x): Parameter \"Default Acceleration\" cannot be less than %.0f.", 1.0);
    if (Below(deceleration_, 1.0))
        return failLimit(kHrCaDynamicsTooLow,
                         "%s\"%s\" (OID: 0x%08x): Parameter \"Default Deceleration\" cannot be less than %.0f.", 1.0);
    // The missing space is the system's own text.
    if (Below(jerk_, 10.0))
        return failLimit(kHrCaDynamicsTooLow,
                         "%s\"%s\" (OID: 0x%08x): Parameter \"Default Jerk\"cannot be less than %.0f.", 10.0);
    const int32_t afterSync = dynamicsAfterSync_.Value();
    if (afterSync != 0 && afterSync != 1)
        return fail(kHrCaParameterInvalid,
                    "%s\"%s\" (OID: 0x%08x): Parameter \"DefaultDynamicsAfterSync\" must not be \"JobDynamics\" or "
                    "\"MaximumSlaveDynamics\".");
    // Ties two separately written parameters together. While active, a write that sets
    // standbyGapControl is refused if active gap establishing is 0; while inactive, the pair is
    // not judged until Activate.
    if (gap.standbyGapControl != 0 && activeGapEstablishing_.Value() == 0)
        return fail(kHrCaParameterInvalid,
                    "%s\"%s\" (OID: 0x%08x): \"ActiveGapEstablishing\" must be activated in order to be able to use "
                    "\"StandbyGapControl\".");
    return 0;
}

// Returns a copy that no longer depends on the set. The set itself is not pinned here, so the
// caller should hold it, for example through WithCurrent.
CaGroupParameters CaGroupParameterSet::AxisView() {
    CaGroupParameters p;
    const GapControlRecord& gap = gapControl_.Value();
    p.defaultGap = defaultGap_.Value();
    p.gapControlMode = gap.mode;
    p.parameter503009C = gap.second;
    p.standbyGapControl = gap.standbyGapControl;
    p.defaultVelocity = velocity_;
    p.defaultAcceleration = acceleration_;
    p.defaultDeceleration = deceleration_;
    p.defaultJerk = jerk_;
    p.railLength = railLength_.Value();
    p.defaultDynamicsAfterSync = dynamicsAfterSync_.Value();
    return p;
}

// Both sets need the owner, because they swap roles and either may be validated. CaGroupCore
// passes itself while still under construction, so the pointer may only be stored here, not
// called.
CaGroupParameterHolder::CaGroupParameterHolder(ICaParameterOwner* owner) {
    buffer_.blockA().SetOwner(owner);
    buffer_.blockB().SetOwner(owner);
}

HRESULT CaGroupParameterHolder::Read(uint32_t pid, void* data, uint32_t* length) {
    if (!Holds(pid)) return kHrUnknownParameter;
    // A null buffer is let through only with length 0. length itself is dereferenced in that case
    // and must then not be null.
    if (!data && *length != 0) return kHrNoData;
    HRESULT hr = S_OK_;
    // The pin lasts until the return, so the set cannot be taken for an edit while its value is
    // being read out.
    FrontBlockGuard<CaGroupParameterSet> pin(buffer_);
    pin->Map().Read(&hr, pid, data, length);
    return hr;
}

HRESULT CaGroupParameterHolder::Write(uint32_t pid, const void* data, uint32_t length) {
    if (!Holds(pid)) return kHrUnknownParameter;
    if (!data && length != 0) return kHrNoData;
    // Also handed to the binding's write below, so that a binding can tell whether the parameters
    // are active.
    const bool active = buffer_.validateOnCommit();
    ParamEditHandle<CaGroupParameterSet> edit = buffer_.BeginParameterEdit();
    if (!edit.block()) return kParamEditBusy;
    HRESULT hr = S_OK_;
    edit.block()->Map().Write(&hr, pid, data, length, active);
    // Leaving without Commit drops the edit, and readers keep the current set. A rail length
    // refused by the lock check ends here, for instance.
    if (Failed(hr)) return hr;
    // Its result is the caller's result, so a value the binding accepted can still be refused by
    // validation.
    return edit.Commit();
}
