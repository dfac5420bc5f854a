/*
 * Binds a solid element to its parent's core on PREOP to SAFEOP and lets it go on the way back;
 * parameter reads and writes go through the class's table. The derived class attaches its shape
 * only once the core is held, because a link index is resolved against that core's DOF count.
 */
#include "kinematics/objects/solid_element.h"

uint32_t SelectSolidLink(uint32_t index, uint32_t dofCount) {
    uint32_t link = kSolidLinkOutOfChain;
    // On 3 DOFs, 0 to 3 pass as they are, 8 becomes 4, and 4 itself gives 10.
    if (index < dofCount + 1) link = index;
    // After the first test on purpose: 8 is the end link on every core.
    if (index == kSolidLinkEndIndex) link = dofCount + 1;
    return link;
}

CSolidElement::CSolidElement(const Guid& classId) : CKinConfigElement(classId) {}

CSolidElement::~CSolidElement() = default;

HRESULT CSolidElement::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (length == nullptr) return E_POINTER_;
    return ReadParamById(ParameterTable(), Block(), pid, *length, data);
}

HRESULT CSolidElement::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return WriteParamById(ParameterTable(), Block(), pid, length, data);
}

HRESULT CSolidElement::BindToParent() {
    core_.Reset();
    IKinAxisLinkTarget* target = nullptr;
    HRESULT hr = FindAxisLinkTarget(Server(), ParentId(), &target);
    if (hr >= 0 && target == nullptr) hr = kHrInterfaceMissing;
    if (hr >= 0) hr = target->GetCore(&core_);
    // The target served only to fetch the core, so its reference is given back on failure too.
    if (target != nullptr) target->Release();
    if (hr >= 0 && !core_) hr = kHrSolidNotAttached;
    if (hr >= 0) hr = AttachSolid();
    if (hr < 0) core_.Reset();
    return hr;
}

HRESULT CSolidElement::UnbindFromParent() {
    (void)DetachSolid();
    core_.Reset();
    return S_OK_;
}

HRESULT CSolidElement::SetObjStatePS(const InitParameterList*) { return BindToParent(); }

HRESULT CSolidElement::SetObjStateSP() { return UnbindFromParent(); }

uint32_t CSolidElement::SelectLinkIndex(uint32_t index) const {
    if (!core_) return kSolidLinkOutOfChain;
    ITrafoDofSide* side = core_->Access().GetDofSide();
    return SelectSolidLink(index, side != nullptr ? side->GetCount() : 0);
}
