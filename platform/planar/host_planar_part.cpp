#include "planar/host_planar_part.h"

#include <cstring>

#include "runtime/component/init_parameter_list.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/objects/mc_cyclic_lists.h"

namespace {
namespace host_planar_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr uint32_t kStateSafeop = 4;
constexpr HRESULT kHrHostPartNoParent = Hr(0x9811070Cu);
constexpr HRESULT kHrHostPartParentNotRegistering = Hr(0x9811070Eu);

}  // namespace host_planar_detail
}  // namespace

using namespace host_planar_detail;

HostPlanarPart::~HostPlanarPart() {
    UnregisterFromParent();
    for (IComponentBase* t : tiles_) t->Release();
}

HRESULT HostPlanarPart::QueryInterface(const Guid& iid, void** out) {
    return HandFace(iid, out, iid == kIidClientRegistration ? static_cast<IClientRegistration*>(this) : nullptr);
}

HRESULT HostPlanarPart::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        HRESULT hr = Configure(list);
        if (Succeeded(hr)) hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Failed(hr)) return hr;
        server_ = server;
    } else if (state_ == kStatePreop && target == kStateSafeop) {
        const HRESULT hr = RegisterWithParent();
        if (Failed(hr)) return hr;
    } else if (state_ == kStateSafeop && target == kStatePreop) {
        UnregisterFromParent();
    } else if (state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
    } else if (target < 1 || target > 8) {
        return kHrInvalidState;
    }
    state_ = target;
    return S_OK_;
}

HRESULT HostPlanarPart::Configure(const InitParameterList* list) {
    InitParameterReader reader(list);
    InitParameterRecord r;
    HRESULT hr;
    while ((hr = reader.Next(&r)) == S_OK_) {
        const HRESULT w = Write(r.pid, r.length, r.data, true);
        if (Failed(w)) return MarkInitParameterFailure(w, r.index);
    }
    return Failed(hr) ? hr : S_OK_;
}

HRESULT HostPlanarPart::Write(uint32_t pid, uint32_t length, const void* data, bool init) {
    if (length > 0 && !data) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    switch (pid) {
        case kPidHostPartPositions:
            if (!init) break;
            if (length % 12 != 0 || length / 12 > kHostPlanarPartMaxPositions) return kHrWrongSize;
            positions_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
            hasPositions_ = true;
            return S_OK_;
        case kPidHostPartActiveIndex:
            // The environment writes it back when it activates a position.
            if (length != 2) return kHrWrongSize;
            std::memcpy(&activeIndex_, data, 2);
            return S_OK_;
        case kPidHostPartFixed:
            if (!init) break;
            if (length != 1) return kHrWrongSize;
            fixed_ = static_cast<const uint8_t*>(data)[0] != 0;
            return S_OK_;
        case kPidHostPartControlWord: {
            if (init) break;
            if (length != 2) return kHrWrongSize;
            uint16_t word = 0;
            std::memcpy(&word, data, 2);
            drive_.WriteControl(word);
            ++controlWrites_;
            return S_OK_;
        }
        case kPidHostPartDriveDelay: {
            if (!init) break;
            if (length != 4) return kHrWrongSize;
            uint32_t cycles = 0;
            std::memcpy(&cycles, data, 4);
            drive_.SetDelay(cycles);
            return S_OK_;
        }
        case kPidHostPartDriveFault:
            if (length != 1) return kHrWrongSize;
            drive_.SetFault(static_cast<const uint8_t*>(data)[0] != 0);
            return S_OK_;
        case kPidHostPartTarget:
            if (!init) break;
            if (length != 8) return kHrWrongSize;
            std::memcpy(target_, data, 8);
            hasTarget_ = true;
            return S_OK_;
        default: break;
    }
    return kHrUnknownParameter;
}

HRESULT HostPlanarPart::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (!length) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    switch (pid) {
        case kPidHostPartPositions:
            // Without configured positions the part is the environment's
            // default part.
            if (!hasPositions_) return kHrUnknownParameter;
            return HostPutBytes(length, data, positions_.data(), positions_.size());
        case kPidHostPartActiveIndex: return HostPutBytes(length, data, &activeIndex_, 2);
        case kPidHostPartTarget:
            if (!hasTarget_) return kHrUnknownParameter;
            return HostPutBytes(length, data, target_, 8);
        case kPidHostPartFixed: return HostPutBytes(length, data, &fixed_, 1);
        case kPidHostPartTileCount: {
            const uint32_t n = static_cast<uint32_t>(tiles_.size());
            return HostPutBytes(length, data, &n, 4);
        }
        case kPidHostPartTileIds: {
            std::vector<uint32_t> ids;
            ids.reserve(tiles_.size());
            for (IComponentBase* t : tiles_) ids.push_back(ServedObjectId(t));
            return HostPutBytes(length, data, ids.data(), ids.size() * 4);
        }
        case kPidHostPartStatusWord: {
            if (*length < 2 || !data) return HostPutBytes(length, data, nullptr, 2);
            const uint16_t word = drive_.ReadStatus();
            ++statusReads_;
            return HostPutBytes(length, data, &word, 2);
        }
        case kPidHostPartControlWord: {
            const uint16_t word = drive_.Control();
            return HostPutBytes(length, data, &word, 2);
        }
        case kPidHostPartDriveFault: {
            const uint8_t on = drive_.Fault() ? 1 : 0;
            return HostPutBytes(length, data, &on, 1);
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT HostPlanarPart::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return Write(pid, length, data, false);
}

HRESULT HostPlanarPart::AddClient(IComponentBase* client) {
    if (!client) return E_POINTER_;
    client->AddRef();
    std::lock_guard<std::mutex> hold(lock_);
    tiles_.push_back(client);
    return S_OK_;
}

HRESULT HostPlanarPart::RemoveClient(IComponentBase* client) {
    std::vector<IComponentBase*> gone;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (size_t i = 0; i < tiles_.size();) {
            if (SameObject(tiles_[i], client)) {
                gone.push_back(tiles_[i]);
                tiles_.erase(tiles_.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
    }
    for (IComponentBase* t : gone) t->Release();
    return S_OK_;
}

HRESULT HostPlanarPart::RegisterWithParent() {
    UnregisterFromParent();
    void* p = nullptr;
    if (!server_ || Failed(server_->GetObjectByOid(parent_, kIidServedObject, &p)) || !p) return kHrHostPartNoParent;
    auto* parent = static_cast<IServedObject*>(p);
    void* r = nullptr;
    const HRESULT asked = parent->QueryInterface(kIidClientRegistration, &r);
    parent->Release();
    if (Failed(asked) || !r) return kHrHostPartParentNotRegistering;
    auto* registration = static_cast<IClientRegistration*>(r);
    const HRESULT hr = registration->AddClient(static_cast<IServedObject*>(this));
    if (Failed(hr)) {
        registration->Release();
        return hr;
    }
    registration_ = registration;
    return hr;
}

void HostPlanarPart::UnregisterFromParent() {
    IClientRegistration* parent = registration_;
    registration_ = nullptr;
    if (!parent) return;
    parent->RemoveClient(static_cast<IServedObject*>(this));
    parent->Release();
}

SimulatedCia402Drive::State HostPlanarPart::DriveState() {
    std::lock_guard<std::mutex> hold(lock_);
    return drive_.Current();
}

uint64_t HostPlanarPart::StatusReads() {
    std::lock_guard<std::mutex> hold(lock_);
    return statusReads_;
}

uint64_t HostPlanarPart::ControlWrites() {
    std::lock_guard<std::mutex> hold(lock_);
    return controlWrites_;
}
