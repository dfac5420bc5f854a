// The checks of the cam commands against the slave's current couplings and
// the choice of the reference coupling their condition is evaluated on.
#include <cmath>

#include "axis/coupling/cam_coupling_manager.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/memory.h"

namespace {
namespace cam_checks_detail {

// Index into both kCamInMessages and kCamAddMessages. The tables follow this order, so a new value
// needs an entry at the same place in each of them.
enum CheckMessage : uint32_t {
    kMsgAutoOffset = 0,
    kMsgInUse = 1,
    kMsgInvalidParameters = 2,
    kMsgMissingReference = 3,
    kMsgRelativeMaster = 4,
};

// The kMsgInUse entry is null because MC_CamIn does not refuse a table that is already in use: its
// activation clears the coupling list first. Each text takes one argument, the error code that
// Refuse passes.
constexpr const char* kCamInMessages[] = {
    "MC_CamIn failed. Autoffset for MasterOffsetMode is only supported for switching/exchanging cam tables (error ID: 0x%08x).",
    nullptr,
    "MC_CamIn failed. Invalid activation parameters (error ID: 0x%08x).",
    "MC_CamIn failed. Missing or invalid ActivationOptions.ReferenceObject (error ID: 0x%08x).",
    "MC_CamIn failed. Relative MasterOffset and activation modes that depend on the cam table profile are not supported (error ID: 0x%08x).",
};

constexpr const char* kCamAddMessages[] = {
    "MC_CamAdd failed. AutoOffset for MasterOffsetMode not supported to add cam table coupling (error ID: 0x%08x).",
    "MC_CamAdd failed. The cam table to be added is already being used in the slave (error ID: 0x%08x).",
    "MC_CamAdd failed. Invalid activation parameters (error ID: 0x%08x).",
    "MC_CamAdd failed. Missing or invalid ActivationOptions.ReferenceObject (error ID: 0x%08x).",
    "MC_CamAdd failed. Relative offset for the Master and activation modes that depend on the cam table profile are not supported (error ID: 0x%08x).",
};

// An interface pointer or a nonzero object id is enough, so a reference can be given by id alone.
bool Given(const CamObjectInput& input) { return input.object != nullptr || input.oid != 0; }

// Modes 1 and 2 depend on where the master stands in the cam table, which shifts with the
// coupling's masterOffset and masterScaling. Modes 3 to 5 do not count here.
bool DependsOnProfile(int16_t mode) { return mode == kCamAtCycleEnd || mode == kCamAtCamMasterPosition; }

}  // namespace cam_checks_detail
}  // namespace

// Logging is skipped without a logger or a text, but the code is returned either way with an empty
// handle. The command's status is not touched here; Admit completes it with this code.
CamCheckResult CamCouplingManager::Refuse(HRESULT code, const char* format) const {
    if (logger_ && format) logger_->Log(kLogTypeWarning, format, uint32_t(code));
    return CamCheckResult{code, CamActivationHandle()};
}

// The record shares ownership of newCoupling but holds reference and target weakly. A coupling can
// therefore end while the record waits, which is why Activate locks the target again and tests it
// before use.
CamCheckResult CamCouplingManager::MakeRecord(uint32_t kind, const CamCommandData& command,
                                              const CamScalingData& scaling, const RtSharedPtr<CamCoupling>& reference,
                                              const RtSharedPtr<CamCoupling>& target,
                                              RtSharedPtr<CamCoupling> newCoupling) const {
    // Only MC_CamRemove comes without a new coupling; MC_CamScaling passes a temporary one that
    // carries its values. This refusal and the next return their code without logging.
    if (kind != kCamActivationRemove && !newCoupling) return CamCheckResult{kHrCamInvalidSample, CamActivationHandle()};
    // These three kinds change or end an existing coupling, so they need a target. For MC_CamIn
    // and MC_CamAdd it may be empty.
    if ((kind == kCamActivationExchange || kind == kCamActivationScaling || kind == kCamActivationRemove) && !target)
        return CamCheckResult{kHrCamInvalidSample, CamActivationHandle()};
    auto* record = MemNew<CamActivation>(logger_, kind, scaling, command.activationMode, command.activationPosition,
                                         command.status, reference ? RtWeakPtr<CamCoupling>(reference) : RtWeakPtr<CamCoupling>(),
                                         target ? RtWeakPtr<CamCoupling>(target) : RtWeakPtr<CamCoupling>(),
                                         std::move(newCoupling));
    return CamCheckResult{S_OK_, CamActivationHandle(record)};
}

// Picks the coupling whose master the activation condition is tested on, for MC_CamIn and
// MC_CamAdd. An empty result is normal in Immediate mode; in the other modes it leads CheckInOrAdd
// to the missing-reference message.
RtSharedPtr<CamCoupling> CamCouplingManager::SelectReference(const CamCommandData& command,
                                                             const RtSharedPtr<CamCoupling>& newCoupling) const {
    if (command.activationMode == kCamImmediate) return {};
    if (cam_checks_detail::Given(command.referenceObject)) {
        // Compared before the lookup by id, because the new coupling is not yet in the coupling
        // list or in a record and FindCoupling could not find it.
        if (IsSameObject(command.referenceObject.object, command.camTable.object)) return newCoupling;
        return FindCoupling(command.referenceObject.oid);
    }
    // With one running coupling the default is that coupling, unless a single pending Immediate
    // record is about to change the list. Then either coupling could be meant, so none is chosen
    // and the command has to name its reference.
    if (couplings_.Count() == 1) {
        if (FindDefaultReference(activations_, ready_)) return {};
        return couplings_[0];
    }
    // With nothing running, a single pending Immediate coupling is preferred, as it will be
    // running first. Failing that, the new coupling serves as its own reference.
    if (couplings_.Empty()) {
        RtSharedPtr<CamCoupling> pending = FindDefaultReference(activations_, ready_);
        return pending ? pending : newCoupling;
    }
    // Two or more running couplings give no obvious default, so the reference must be named.
    return {};
}

// The reference rule of MC_CamExchange, MC_CamScaling and MC_CamRemove:
// none given, or the command's own table, is the coupling it works on.
RtSharedPtr<CamCoupling> CamCouplingManager::SelectNamedReference(const CamCommandData& command,
                                                                  IComponentBase* ownTable,
                                                                  const RtSharedPtr<CamCoupling>& own) const {
    if (command.activationMode == kCamImmediate) return {};
    if (!cam_checks_detail::Given(command.referenceObject) || IsSameObject(command.referenceObject.object, ownTable))
        return own;
    return FindCoupling(command.referenceObject.oid);
}

// Shared by MC_CamIn and MC_CamAdd after their own tests; messages supplies the wording and is
// indexed by CheckMessage.
CamCheckResult CamCouplingManager::CheckInOrAdd(uint32_t kind, const CamCommandData& command,
                                                RtSharedPtr<CamCoupling> newCoupling, const char* const* messages) {
    using namespace cam_checks_detail;
    RtSharedPtr<CamCoupling> reference = SelectReference(command, newCoupling);
    if (!CheckActivationParameters(command.activationMode, command.activationPosition, reference.Get())) {
        // Separates bad values from a missing reference. Mode 3 with a reference but a position
        // that is not finite gives the invalid-parameters text; mode 3 with no reference found
        // gives the missing-reference text.
        const bool plain = reference || command.activationMode == kCamImmediate;
        return Refuse(kHrCamActivationInvalid, messages[plain ? kMsgInvalidParameters : kMsgMissingReference]);
    }
    // Applies only when the new coupling is its own reference. A relative master offset with mode
    // 1 or 2 is then refused, while the same offset with mode 3 passes.
    if (reference && reference == newCoupling && command.scaling.masterOffsetMode == kCamOffsetRelative &&
        DependsOnProfile(command.activationMode))
        return Refuse(kHrCamBadParameter, messages[kMsgRelativeMaster]);
    // MC_CamIn with master AutoOffset continues from the one running
    // coupling, when there is one.
    RtSharedPtr<CamCoupling> target;
    if (kind == kCamActivationIn && command.scaling.masterOffsetMode == kCamOffsetAuto && couplings_.Count() == 1)
        target = couplings_[0];
    // When reference and newCoupling are the same object, the record's ownership of newCoupling
    // keeps its weak reference lockable while it waits.
    CamCheckResult made = MakeRecord(kind, command, command.scaling, reference, {}, std::move(newCoupling));
    if (made.record && target) made.record.Get()->target = RtWeakPtr<CamCoupling>(target);
    return made;
}

CamCheckResult CamCouplingManager::CheckCamIn(const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling) {
    using namespace cam_checks_detail;
    // With several running couplings there is no single one to continue from. With none,
    // AutoOffset is accepted here and the record gets no target.
    if (couplings_.Count() > 1 && command.scaling.masterOffsetMode == kCamOffsetAuto)
        return Refuse(kHrCamAutoOffsetRefused, kCamInMessages[kMsgAutoOffset]);
    return CheckInOrAdd(kCamActivationIn, command, std::move(newCoupling), kCamInMessages);
}

CamCheckResult CamCouplingManager::CheckCamAdd(const CamCommandData& command, RtSharedPtr<CamCoupling> newCoupling) {
    using namespace cam_checks_detail;
    if (command.scaling.masterOffsetMode == kCamOffsetAuto)
        return Refuse(kHrCamAutoOffsetRefused, kCamAddMessages[kMsgAutoOffset]);
    // FindCoupling also sees pending Immediate records, so a second Immediate add of the same
    // table in one cycle is refused here, before the first is activated.
    if (FindCoupling(command.camTable.oid)) return Refuse(kHrCamTableUse, kCamAddMessages[kMsgInUse]);
    return CheckInOrAdd(kCamActivationAdd, command, std::move(newCoupling), kCamAddMessages);
}

CamCheckResult CamCouplingManager::CheckCamExchange(const CamCommandData& command,
                                                    RtSharedPtr<CamCoupling> newCoupling) {
    // Only active couplings count for the table to be added, whereas the lookup of the table to be
    // removed below also accepts a pending Immediate coupling.
    if (couplings_.FindByCamId(command.camTable.oid).Lock())
        return Refuse(kHrCamTableUse,
                      "MC_CamExchange failed. The cam table to be added is already active in the slave (error ID: 0x%08x).");
    RtSharedPtr<CamCoupling> removed = FindCoupling(command.removeTable.oid);
    if (!removed)
        return Refuse(kHrCamTableUse,
                      "MC_CamExchange failed. The cam table to be removed is not active in the slave (error ID: 0x%08x).");
    RtSharedPtr<CamCoupling> reference;
    // The default reference is the coupling being replaced, not the one SelectReference would
    // pick. The new table can be named as well, and is matched by object since it has no record
    // yet.
    if (command.activationMode != kCamImmediate) {
        if (!cam_checks_detail::Given(command.referenceObject) ||
            IsSameObject(command.referenceObject.object, command.removeTable.object))
            reference = removed;
        else if (IsSameObject(command.referenceObject.object, command.camTable.object))
            reference = newCoupling;
        else
            reference = FindCoupling(command.referenceObject.oid);
    }
    if (!CheckActivationParameters(command.activationMode, command.activationPosition, reference.Get())) {
        const bool plain = reference || command.activationMode == kCamImmediate;
        return Refuse(kHrCamActivationInvalid,
                      plain ? "MC_CamExchange failed. Invalid activation parameters (error ID: 0x%08x)."
                            : "MC_CamExchange failed. Missing or invalid ActivationOptions.ReferenceObject (error ID: 0x%08x).");
    }
    return MakeRecord(kCamActivationExchange, command, command.scaling, reference, removed, std::move(newCoupling));
}

// Scaling changes a coupling in place. The new values travel in a temporary coupling, from which
// Activate copies them to the target.
CamCheckResult CamCouplingManager::CheckCamScaling(const CamCommandData& command) {
    const CamScalingData& s = command.scaling;
    if (!IsValidOffsetScaling(s.masterOffsetMode, s.masterOffset, s.masterScaling) ||
        !IsValidOffsetScaling(s.slaveOffsetMode, s.slaveOffset, s.slaveScaling))
        return Refuse(kHrCamAutoOffsetRefused,
                      "MC_CamScaling failed. Invalid cam scaling parameters (error ID: 0x%08x).");
    RtSharedPtr<CamCoupling> found = FindCoupling(command.camTable.oid);
    if (!found)
        return Refuse(kHrCamTableUse, "MC_CamScaling failed. Invalid cam table. Not active in the slave (error ID: 0x%08x).");
    InterfaceRef<ICamTable> table;
    // Table() returns a plain pointer, so a reference is added before Adopt takes it over; without
    // it the temporary coupling would release a reference it never held.
    if (found->Table()) {
        found->Table()->AddRef();
        table = InterfaceRef<ICamTable>::Adopt(found->Table());
    }
    // The temporary coupling has no status, so its destruction ends no command. It shares source
    // and table with the found coupling, and its constructor turns the modes into offsets and
    // scalings.
    RtSharedPtr<CamCoupling> temporary =
        MakeCamCoupling(found->Source(), std::move(table), found->CamId(), {}, Subscription(), CouplingLink(), s);
    RtSharedPtr<CamCoupling> reference;
    // Any other named reference leaves this empty, and the parameter check then refuses it with
    // the text about a different object.
    if (command.activationMode != kCamImmediate &&
        (!cam_checks_detail::Given(command.referenceObject) ||
         IsSameObject(command.referenceObject.object, command.camTable.object)))
        reference = found;
    if (!CheckActivationParameters(command.activationMode, command.activationPosition, reference.Get())) {
        return Refuse(kHrCamActivationInvalid,
                      reference || command.activationMode == kCamImmediate
                          ? "MC_CamScaling failed. Invalid activation parameters (error ID: 0x%08x)."
                          : "MC_CamScaling failed. ActivationOptions.ReferenceObject different from CamObject is not supported (error ID: 0x%08x).");
    }
    return MakeRecord(kCamActivationScaling, command, s, reference, found, std::move(temporary));
}

CamCheckResult CamCouplingManager::CheckCamRemove(const CamCommandData& command) {
    RtSharedPtr<CamCoupling> found = FindCoupling(command.camTable.oid);
    if (!found)
        return Refuse(kHrCamTableUse,
                      "MC_CamRemove failed. The cam table to be removed is not active in the slave (error ID: 0x%08x).");
    RtSharedPtr<CamCoupling> reference = SelectNamedReference(command, command.camTable.object, found);
    if (!CheckActivationParameters(command.activationMode, command.activationPosition, reference.Get())) {
        const bool plain = reference || command.activationMode == kCamImmediate;
        return Refuse(kHrCamActivationInvalid,
                      plain ? "MC_CamRemove failed. Invalid activation parameters (error ID: 0x%08x)."
                            : "MC_CamRemove failed. Missing or invalid ActivationOptions.ReferenceObject (error ID: 0x%08x).");
    }
    // Removal applies no scaling, so the record carries the defaults: mode 0, offset 0 and scaling
    // 1 on both sides.
    const CamScalingData identity{};
    return MakeRecord(kCamActivationRemove, command, identity, reference, found, {});
}
