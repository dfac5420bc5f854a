/*
 * Hands out an owner object's transformation core, graph and chain, and raises the owner to OP on
 * request. Core, configuration binding and state are read through references into the owner at
 * each call, so the owner must outlive the face. A missing core is no failure: callers get success
 * with an empty handle and must test it.
 */
#include "kinematics/objects/kin_axis_link_target.h"

HRESULT FindAxisLinkTarget(IObjectServer* server, uint32_t oid, IKinAxisLinkTarget** out) {
    if (out == nullptr) return E_POINTER_;
    *out = nullptr;
    if (server == nullptr) return kHrNoObjectServer;
    return server->GetObjectByOid(oid, kIidKinAxisLinkTarget, reinterpret_cast<void**>(out));
}

HRESULT CKinAxisLinkTarget::GetCore(RtSharedPtr<ITrafoCore>* out) {
    if (out == nullptr) return E_POINTER_;
    *out = core_;
    return S_OK_;
}

HRESULT CKinAxisLinkTarget::GetCoreOwner(RtSharedPtr<IKinNodeGraph>* out) {
    if (out == nullptr) return E_POINTER_;
    *out = core_ ? core_->Access().GetNodeGraphHandle() : RtSharedPtr<IKinNodeGraph>();
    return S_OK_;
}

// The queried interface is counted and released after either lookup, while `config` is only
// borrowed. Only the plain lookup turns kHrNoChain into kHrConfigAmbiguous; the creating one
// returns its result as it stands.
HRESULT CKinAxisLinkTarget::ResolveNode(KinChainMemberRef* out, uint32_t create) {
    if (out == nullptr) return E_POINTER_;
    IPhysConfigA* config = binding_.Config();
    if (config == nullptr) return kHrConfigAmbiguous;
    IPhysConfigB* chains = nullptr;
    if (config->QueryInterface(kIidPhysConfigB, reinterpret_cast<void**>(&chains)) < 0 || chains == nullptr)
        return kHrConfigAmbiguous;
    HRESULT hr;
    if (create != 0) {
        hr = chains->GetOrCreateChain(owner_.ObjectId(), out);
    } else {
        hr = chains->FindChain(owner_.ObjectId(), out);
        if (hr == kHrNoChain) hr = kHrConfigAmbiguous;
    }
    chains->Release();
    return hr;
}

HRESULT CKinAxisLinkTarget::EnsureOp() {
    uint32_t state = 0;
    const HRESULT hr = owner_.GetObjState(&state);
    if (hr < 0) return hr;
    if (state == kObjStateOp) return S_OK_;
    if (state != kObjStateSafeop) return kHrNotOperational;
    return owner_.SetObjState(kObjStateOp, nullptr, nullptr);
}
