#include "planar/host_processing_unit.h"

#include <cstring>

#include "planar/host_planar_part.h"

#include "runtime/component/init_parameter_list.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {
namespace host_unit_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;

}  // namespace host_unit_detail
}  // namespace

using namespace host_unit_detail;

HostProcessingUnit::~HostProcessingUnit() {
    for (IServedObject* c : children_) c->Release();
}

HRESULT HostProcessingUnit::QueryInterface(const Guid& iid, void** out) {
    return HandFace(iid, out, iid == kIidClientRegistration ? static_cast<IClientRegistration*>(this) : nullptr);
}

HRESULT HostProcessingUnit::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        InitParameterReader reader(list);
        InitParameterRecord r;
        // It has no parameters of its own.
        if (reader.Next(&r) == S_OK_) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
        const HRESULT hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Failed(hr)) return hr;
        server_ = server;
    } else if (state_ == kStatePreop && target == kStateInit) {
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
    } else if (target < 1 || target > 8) {
        return kHrInvalidState;
    }
    state_ = target;
    return S_OK_;
}

HRESULT HostProcessingUnit::AddClient(IComponentBase* client) {
    void* p = nullptr;
    if (!client || Failed(client->QueryInterface(kIidServedObject, &p)) || !p) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    children_.push_back(static_cast<IServedObject*>(p));
    return S_OK_;
}

HRESULT HostProcessingUnit::RemoveClient(IComponentBase* client) {
    void* p = nullptr;
    if (!client || Failed(client->QueryInterface(kIidServedObject, &p)) || !p) return E_POINTER_;
    auto* served = static_cast<IServedObject*>(p);
    IServedObject* gone = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto it = children_.begin(); it != children_.end(); ++it)
            if (*it == served) {
                gone = *it;
                children_.erase(it);
                break;
            }
    }
    served->Release();
    if (gone) gone->Release();
    return gone ? S_OK_ : S_NOTHING_DONE;
}

std::vector<uint32_t> HostProcessingUnit::Ids(bool areas) {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<uint32_t> ids;
    for (IServedObject* c : children_) {
        uint8_t target[8];
        uint32_t length = sizeof target;
        const bool area = Succeeded(c->GetObjPara(kPidHostPartTarget, &length, target, 0));
        uint32_t oid = 0;
        if (area == areas && Succeeded(c->GetObjectId(&oid))) ids.push_back(oid);
    }
    return ids;
}

HRESULT HostProcessingUnit::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (pid != kPidHostUnitPartCount && pid != kPidHostUnitPartIds && pid != kPidHostUnitAreaCount &&
        pid != kPidHostUnitAreaIds)
        return kHrUnknownParameter;
    const std::vector<uint32_t> ids = Ids(pid == kPidHostUnitAreaCount || pid == kPidHostUnitAreaIds);
    if (pid == kPidHostUnitPartCount || pid == kPidHostUnitAreaCount) {
        const uint32_t n = uint32_t(ids.size());
        return HostPutBytes(length, data, &n, 4);
    }
    return HostPutBytes(length, data, ids.data(), ids.size() * 4);
}
