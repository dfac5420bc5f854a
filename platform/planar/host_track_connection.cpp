#include "planar/host_track_connection.h"

#include <cmath>
#include <cstring>

#include "runtime/component/init_parameter_list.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {
namespace host_connection_detail {

constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr HRESULT kHrOutOfRange = Hr(0x9811070Bu);

}  // namespace host_connection_detail
}  // namespace

using namespace host_connection_detail;

HostTrackConnection::~HostTrackConnection() { DropHolder(); }

HRESULT HostTrackConnection::QueryInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidTrackConnectionSource)
        face = static_cast<ITrackConnectionSource*>(this);
    else if (iid == kIidSavedMessageSink)
        face = static_cast<ISavedMessageSink*>(this);
    else if (iid == kIidHostTrackConnection)
        face = this;
    return HandFace(iid, out, face);
}

HRESULT HostTrackConnection::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        InitParameterReader reader(list);
        InitParameterRecord r;
        HRESULT hr;
        while ((hr = reader.Next(&r)) == S_OK_) {
            const HRESULT w = Write(r.pid, r.length, r.data, true);
            if (Failed(w)) return MarkInitParameterFailure(w, r.index);
        }
        if (Failed(hr)) return hr;
        hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
        if (Failed(hr)) return hr;
        server_ = server;
    } else if (state_ == kStatePreop && target == kStateInit) {
        // The planar side's connection is let go before the object leaves.
        DropHolder();
        if (server_) server_->RemoveObject(oid_);
        server_ = nullptr;
    } else if (target < 1 || target > 8) {
        return kHrInvalidState;
    }
    state_ = target;
    return S_OK_;
}

HRESULT HostTrackConnection::Write(uint32_t pid, uint32_t length, const void* data, bool init) {
    if (length > 0 && !data) return E_POINTER_;
    switch (pid) {
        case kPidHostConnectionPose:
        case kPidHostConnectionTangent: {
            if (!init) break;
            if (length != 24) return kHrWrongSize;
            double v[3];
            std::memcpy(v, data, 24);
            for (double x : v)
                if (!std::isfinite(x)) return kHrOutOfRange;
            std::memcpy(pid == kPidHostConnectionPose ? pose_ : pose_ + 3, v, 24);
            return S_OK_;
        }
        case kPidHostConnectionTrack:
            if (!init) break;
            if (length != 4) return kHrWrongSize;
            std::memcpy(&track_, data, 4);
            return S_OK_;
        case kPidHostConnectionInData: {
            if (length != 16) return kHrWrongSize;
            uint8_t in[16];
            std::memcpy(in, data, 16);
            WriteInData(in);
            return S_OK_;
        }
        case kPidHostConnectionOutReady:
            if (length != 1) return kHrWrongSize;
            outReady_.store(static_cast<const uint8_t*>(data)[0] != 0 ? 1 : 0);
            return S_OK_;
        default: break;
    }
    return kHrUnknownParameter;
}

HRESULT HostTrackConnection::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    switch (pid) {
        case kPidHostConnectionPose: return HostPutBytes(length, data, pose_, 24);
        case kPidHostConnectionTangent: return HostPutBytes(length, data, pose_ + 3, 24);
        case kPidHostConnectionTrack: return HostPutBytes(length, data, &track_, 4);
        case kPidHostConnectionInData: {
            std::lock_guard<std::mutex> hold(lock_);
            return HostPutBytes(length, data, inData_, 16);
        }
        case kPidHostConnectionOutReady: {
            const uint8_t ready = outReady_.load();
            return HostPutBytes(length, data, &ready, 1);
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT HostTrackConnection::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return Write(pid, length, data, false);
}

HRESULT HostTrackConnection::GetConfiguredPose(double* values) {
    if (!values) return E_POINTER_;
    std::memcpy(values, pose_, sizeof pose_);
    return S_OK_;
}

HRESULT HostTrackConnection::ReadInConnectionData(uint8_t* data) {
    if (!data) return E_POINTER_;
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(data, inData_, 16);
    return S_OK_;
}

HRESULT HostTrackConnection::SetHolder(IComponentBase* holder) {
    if (holder) holder->AddRef();
    IComponentBase* old;
    {
        std::lock_guard<std::mutex> hold(lock_);
        old = holder_;
        holder_ = holder;
    }
    if (old) old->Release();
    return S_OK_;
}

IComponentBase* HostTrackConnection::GetHolder() {
    std::lock_guard<std::mutex> hold(lock_);
    if (holder_) holder_->AddRef();
    return holder_;
}

void HostTrackConnection::DropHolder() { SetHolder(nullptr); }

void HostTrackConnection::WriteInData(const uint8_t (&data)[16]) {
    std::lock_guard<std::mutex> hold(lock_);
    std::memcpy(inData_, data, 16);
}

HRESULT HostTrackConnection::TakeSavedMessage(const uint8_t* record, uint32_t length) {
    if (!record) return E_POINTER_;
    if (length != 20) return kHrWrongSize;
    HostSavedMessage m;
    std::memcpy(&m.value, record, 8);
    std::memcpy(&m.type, record + 8, 2);
    std::memcpy(&m.sendingMover, record + 12, 4);
    std::memcpy(&m.sequence, record + 16, 4);
    std::function<void(const HostSavedMessage&)> listener;
    {
        std::lock_guard<std::mutex> hold(lock_);
        messages_.push_back(m);
        listener = listener_;
    }
    if (listener) listener(m);
    return S_OK_;
}

std::vector<HostSavedMessage> HostTrackConnection::SavedMessages() {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
}

void HostTrackConnection::SetMessageListener(std::function<void(const HostSavedMessage&)> listener) {
    std::lock_guard<std::mutex> hold(lock_);
    listener_ = std::move(listener);
}
