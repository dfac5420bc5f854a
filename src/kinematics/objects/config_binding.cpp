/*
 * Finds or makes the physical configuration and keeps track of who must end it. config_ is the
 * reference in use and private_ a second, separately counted one, held just for a configuration
 * made here. ReleaseConfig drops the first and leaves the second, so a private configuration can
 * be picked up again by the next Acquire.
 */
#include "kinematics/objects/config_binding.h"


// Success with a null result means that there is none, which Acquire takes as its cue to make a
// private one; two or more are an error and do not lead there.
HRESULT FindPhysicalConfiguration(IObjectServer* server, IPhysConfigA** out) {
    if (out == nullptr) return E_POINTER_;
    *out = nullptr;
    if (server == nullptr) return kHrNoObjectServer;
    IObjectCategoryIndex* index = nullptr;
    if (server->QueryInterface(kIidObjectCategoryIndex, reinterpret_cast<void**>(&index)) < 0 || index == nullptr)
        return S_OK_;
    IObjectIdEnumerator* ids = nullptr;
    HRESULT hr = index->EnumerateCategory(kPhysicalConfigurationCategory, &ids);
    index->Release();
    if (hr < 0) return hr;
    if (ids == nullptr) return S_OK_;
    // Two asked for, so that a second configuration shows.
    uint32_t found[2] = {0, 0};
    uint32_t fetched = 0;
    hr = ids->Next(2, found, &fetched);
    ids->Release();
    if (hr < 0) return hr;
    if (fetched > 1) return kHrConfigAmbiguous;
    if (fetched == 0) return S_OK_;
    hr = server->GetObjectByOid(found[0], kIidPhysConfigA, reinterpret_cast<void**>(out));
    if (hr < 0) {
        if (*out != nullptr) (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// Only references are dropped here, without a state change; an owner that wants the private
// configuration in INIT calls ReleasePrivate first.
CPhysConfigBinding::~CPhysConfigBinding() {
    ReleaseConfig();
    if (private_ != nullptr) private_->Release();
    private_ = nullptr;
}

// A private configuration already held is taken before the server is asked at all, so one that has
// since appeared in the system is not picked up until ReleasePrivate has run.
HRESULT CPhysConfigBinding::Acquire(IObjectServer* server) {
    ReleaseConfig();
    if (private_ != nullptr) {
        return private_->QueryInterface(kIidPhysConfigA, reinterpret_cast<void**>(&config_));
    }
    const HRESULT hr = FindPhysicalConfiguration(server, &config_);
    if (hr < 0 || config_ != nullptr) return hr;
    return CreatePrivate(server);
}

HRESULT CPhysConfigBinding::CreatePrivate(IObjectServer* server) {
    IPhysConfigA* config = nullptr;
    HRESULT hr = CreatePrivatePhysicalConfiguration(server, &config);
    if (hr < 0) return hr;
    IServedObject* served = nullptr;
    hr = config->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&served));
    if (hr < 0 || served == nullptr) {
        // Cannot happen with the configuration's own faces; never leave it up.
        config->Release();
        return hr < 0 ? hr : kHrInterfaceMissing;
    }
    // Members change only after both references are in hand, so an earlier failure leaves a
    // private configuration held before in place.
    ReleaseConfig();
    if (private_ != nullptr) private_->Release();
    private_ = served;
    config_ = config;
    return S_OK_;
}

HRESULT CPhysConfigBinding::StepPrivate(uint32_t state, IObjectServer* server) {
    if (private_ == nullptr) return S_OK_;
    return private_->SetObjState(state, server, nullptr);
}

void CPhysConfigBinding::ReleaseConfig() {
    if (config_ != nullptr) config_->Release();
    config_ = nullptr;
}

// Both references go even when the step to INIT fails. Without a private configuration, config_ is
// left alone.
HRESULT CPhysConfigBinding::ReleasePrivate() {
    if (private_ == nullptr) return S_OK_;
    const HRESULT hr = private_->SetObjState(kObjStateInit, nullptr, nullptr);
    ReleaseConfig();
    private_->Release();
    private_ = nullptr;
    return hr;
}
