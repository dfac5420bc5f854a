/*
 * Turns actuator-to-DOF parameter sets into entries of the physical configuration. Each
 * constructor builds a parameter table of byte offsets into the object's own struct, so a write by
 * parameter id lands in the fields that the attach step later hands over. Attaching puts the
 * parent's id into the set as its node and registers it. For the kinds with a model, the coupling
 * id from that step is the shared state: detaching, readiness and online writes go by it. The
 * linear kind and the stub keep no id and are ready as soon as a configuration exists.
 */
#include "kinematics/objects/acs_dof_coupling_object.h"

#include <cstddef>

#include "runtime/component/cm_class_patterns.h"

namespace {
namespace acs_dof_coupling_object_detail {

// A kind without a case of its own falls to the linear class id.
uint32_t ClassOfKind(int32_t kind) {
    switch (kind) {
        case kAcsDofSpiral: return kAcsDofSpiralClass;
        case kAcsDofDrum: return kAcsDofDrumClass;
        case kAcsDofHydraulic: return kAcsDofHydraulicClass;
        case kAcsDofCrank: return kAcsDofCrankClass;
        case kAcsDofRatio: return kAcsDofRatioClass;
        case kAcsDofProject: return kAcsDofProjectClass;
        default: return kAcsDofLinearClass;
    }
}

// The values after the indices: `count` doubles from the first of `first`.
void RegisterValues(FieldTable& table, uint32_t pidFrom, uint64_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) RegisterArrayParam8(table, pidFrom + i, first, i);
}

// The offsets count from the start of CAcsDofParams, so the table only fits objects whose
// ParamArea returns such a struct.
void RegisterKindTable(FieldTable& t, int32_t kind) {
    constexpr uint32_t v = kPidCouplingValues;
    RegisterOneBasedIndexParam(t, kPidCouplingAcsIndexA, offsetof(CAcsDofParams, acsIndexA));
    // Only these two kinds take a second actuator index; for the others the id of index B stays
    // unregistered.
    if (kind == kAcsDofRatio || kind == kAcsDofProject)
        RegisterOneBasedIndexParam(t, kPidCouplingAcsIndexB, offsetof(CAcsDofParams, acsIndexB));
    RegisterOneBasedIndexParam(t, kPidCouplingDofIndex, offsetof(CAcsDofParams, dofIndex));
    const uint64_t p = offsetof(CAcsDofParams, p);
    // Where a kind has a ratio, it takes the first value id and further values follow from the
    // next id; hydraulic and crank register no ratio and start with p at once.
    switch (kind) {
        case kAcsDofLinear:
            RegisterArrayParam8(t, v, offsetof(CAcsDofParams, ratio), 0);
            break;
        case kAcsDofSpiral:
            RegisterArrayParam8(t, v, offsetof(CAcsDofParams, ratio), 0);
            RegisterValues(t, v + 1, p, 3);
            break;
        case kAcsDofDrum:
            RegisterArrayParam8(t, v, offsetof(CAcsDofParams, ratio), 0);
            // p[0] to p[5] land on 0x05010181 to 0x05010186, behind the ratio on 0x05010180.
            RegisterValues(t, v + 1, p, 6);
            break;
        case kAcsDofHydraulic:
            RegisterValues(t, v, p, 4);
            break;
        case kAcsDofCrank:
            RegisterValues(t, v, p, 3);
            RegisterParam1(t, v + 3, offsetof(CAcsDofParams, branch));
            break;
        case kAcsDofRatio:
        case kAcsDofProject:
            RegisterArrayParam8(t, v, offsetof(CAcsDofParams, ratio), 0);
            RegisterArrayParam8(t, v + 1, offsetof(CAcsDofParams, scaleB), 0);
            if (kind == kAcsDofProject) RegisterArrayParam8(t, v + 2, offsetof(CAcsDofParams, scaleC), 0);
            break;
        default:
            break;
    }
}

template <int32_t Kind>
IComponentBase* CreateModelCoupling() {
    KyAcsToDofModelCoupling* object = NewComObject<KyAcsToDofModelCoupling>(Kind);
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

}  // namespace acs_dof_coupling_object_detail
}  // namespace

// ---- kinds with a model ----

KyAcsToDofModelCoupling::KyAcsToDofModelCoupling(int32_t kind)
    : CKinLinkElement(ClassIdFrom(acs_dof_coupling_object_detail::ClassOfKind(kind))) {
    InitAcsDofParams(params_, kind);
    CmOwnedTable fresh;
    acs_dof_coupling_object_detail::RegisterKindTable(*fresh.table, kind);
    SwapParameterTable(fresh.table);
}

HRESULT KyAcsToDofModelCoupling::AttachLink() {
    if (ParentId() == 0) return kHrElementNotBound;
    IPhysConfigA* config = PhysConfig();
    if (config == nullptr) return kHrElementNotBound;
    // IsValid and AddCoupling get the whole set, so the node id must be in place before them.
    params_.nodeId = ParentId();
    if (!params_.IsValid()) return kHrElementNotBound;
    uint32_t id = 0;
    HRESULT hr = config->AddCoupling(&params_, &id);
    if (hr < 0) return hr;
    couplingId_ = id;
    // The model's check decides: a refused set leaves no coupling behind.
    hr = config->ConfigureCoupling(id, &params_);
    // The result of the removal is dropped so that the caller gets the reason of the refusal; the
    // cleared id makes the readiness check fail.
    if (hr < 0) {
        (void)config->RemoveCoupling(id);
        couplingId_ = 0;
    }
    return hr;
}

HRESULT KyAcsToDofModelCoupling::DetachLink() {
    IPhysConfigA* config = PhysConfig();
    // An object that never got a coupling has nothing to remove, which counts as success.
    if (config == nullptr || couplingId_ == 0) return S_OK_;
    // The id stays until the next attach.
    return config->RemoveCoupling(couplingId_);
}

HRESULT KyAcsToDofModelCoupling::AcsToDofReadiness() { return couplingId_ != 0 ? S_OK_ : kHrCouplingRefused; }

HRESULT KyAcsToDofModelCoupling::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    // The write goes straight into params_, so the copy has to be taken first to undo a set the
    // model refuses.
    const CAcsDofParams before = params_;
    const HRESULT hr = WriteParamById(ParameterTable(), &params_, pid, length, data);
    if (hr < 0) return hr;
    IPhysConfigA* config = PhysConfig();
    // Before the first attach a new value is only stored; the model's check then comes with
    // AttachLink.
    if (config == nullptr || couplingId_ == 0) return hr;
    const HRESULT configured = config->ConfigureCoupling(couplingId_, &params_);
    // The model kept its parameters; so does the object.
    if (configured < 0) params_ = before;
    return configured;
}

// ---- linear ----

KyAcsToDofLinear::KyAcsToDofLinear() : CKinLinkElement(ClassIdFrom(kAcsDofLinearClass)) {
    InitAcsDofParams(params_, kAcsDofLinear);
    CmOwnedTable fresh;
    acs_dof_coupling_object_detail::RegisterKindTable(*fresh.table, kAcsDofLinear);
    SwapParameterTable(fresh.table);
}

HRESULT KyAcsToDofLinear::AttachLink() {
    if (ParentId() == 0) return kHrElementNotBound;
    IPhysConfigA* config = PhysConfig();
    if (config == nullptr) return kHrElementNotBound;
    // Unlike the kinds with a model, the set is not tested with IsValid here and no id is kept;
    // the result of AddDofLink is the step's result.
    params_.nodeId = ParentId();
    return config->AddDofLink(&params_);
}

HRESULT KyAcsToDofLinear::AcsToDofReadiness() { return PhysConfig() != nullptr ? S_OK_ : kHrElementNotBound; }

// ---- stub ----

KyAcsToDofStub::KyAcsToDofStub() : CKinLinkElement(ClassIdFrom(kAcsDofStubClass)) {
    CmOwnedTable fresh;
    // Same parameter ids as the other couplings, but offsets into AcsDofStubParams, the struct the
    // stub's ParamArea returns.
    RegisterOneBasedIndexParam(*fresh.table, kPidCouplingDofIndex, offsetof(AcsDofStubParams, dofIndex));
    RegisterArrayParam8(*fresh.table, kPidCouplingValues, offsetof(AcsDofStubParams, value), 0);
    SwapParameterTable(fresh.table);
}

HRESULT KyAcsToDofStub::AttachLink() { return ParentId() == 0 ? kHrElementNotBound : S_OK_; }

HRESULT KyAcsToDofStub::AcsToDofReadiness() { return PhysConfig() != nullptr ? S_OK_ : kHrElementNotBound; }

// ---- creators ----

IComponentBase* CreateAcsToDofStub() { return CreateCmObject<KyAcsToDofStub>(); }
IComponentBase* CreateAcsToDofLinear() { return CreateCmObject<KyAcsToDofLinear>(); }
IComponentBase* CreateAcsToDofSpiral() { return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofSpiral>(); }
IComponentBase* CreateAcsToDofDrum() { return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofDrum>(); }
IComponentBase* CreateAcsToDofHydraulic() {
    return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofHydraulic>();
}
IComponentBase* CreateAcsToDofCrank() { return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofCrank>(); }
IComponentBase* CreateAcsToDofRatio() { return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofRatio>(); }
IComponentBase* CreateAcsToDofProject() {
    return acs_dof_coupling_object_detail::CreateModelCoupling<kAcsDofProject>();
}
