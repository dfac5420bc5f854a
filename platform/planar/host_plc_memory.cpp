#include "planar/host_plc_memory.h"

#include <cstring>

#include "runtime/component/init_parameter_list.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {
constexpr uint32_t kStateInit = 1;
constexpr uint32_t kStatePreop = 2;
constexpr HRESULT kHrOutOfRange = Hr(0x9811070Bu);
}  // namespace

HRESULT HostPlcMemory::QueryInterface(const Guid& iid, void** out) {
    return HandFace(iid, out, iid == kIidDataArea ? static_cast<IDataArea*>(this) : nullptr);
}

HRESULT HostPlcMemory::SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) {
    if (state_ == kStateInit && target == kStatePreop) {
        if (!server) return E_POINTER_;
        InitParameterReader reader(list);
        InitParameterRecord r;
        HRESULT hr;
        while ((hr = reader.Next(&r)) == S_OK_) {
            if (r.pid != kPidHostPlcMovers) return MarkInitParameterFailure(kHrUnknownParameter, r.index);
            if (r.length % 4 != 0 || r.length / 4 > kHostPlcMaxMovers || (r.length && !r.data))
                return MarkInitParameterFailure(kHrWrongSize, r.index);
            movers_.resize(r.length / 4);
            if (r.length) std::memcpy(movers_.data(), r.data, r.length);
        }
        if (Failed(hr)) return hr;
        hr = server->AddObject(oid_, static_cast<IServedObject*>(this));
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

HRESULT HostPlcMemory::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (pid != kPidHostPlcMovers) return kHrUnknownParameter;
    if (!length) return E_POINTER_;
    const uint32_t size = uint32_t(movers_.size() * 4);
    if (*length < size || (size && !data)) {
        *length = size;
        return kHrWrongSize;
    }
    if (size) std::memcpy(data, movers_.data(), size);
    *length = size;
    return S_OK_;
}

// Nothing is written from outside: the pointer variables are the movers'.
HRESULT HostPlcMemory::SetObjPara(uint32_t pid, uint32_t, const void*, uint32_t) {
    return pid == kPidHostPlcMovers ? kHrInvalidState : kHrUnknownParameter;
}

HRESULT HostPlcMemory::MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) {
    if (!pointer) return E_POINTER_;
    *pointer = nullptr;
    const uint64_t size = uint64_t(movers_.size()) * kHostPlcBlockSize;
    if (area != 1 || length == 0 || uint64_t(offset) + length > size) return kHrOutOfRange;
    *pointer = memory_ + offset;
    maps_.fetch_add(1);
    return S_OK_;
}

HRESULT HostPlcMemory::UnmapArea() {
    maps_.fetch_sub(1);
    return S_OK_;
}

HRESULT HostPlcMemory::QueryArea(uint32_t area, uint32_t* size) {
    if (!size) return E_POINTER_;
    if (area != 1) return kHrOutOfRange;
    *size = uint32_t(movers_.size() * kHostPlcBlockSize);
    return S_OK_;
}

void HostPlcMemory::Announce(size_t mover, bool present) {
    if (mover >= movers_.size()) return;
    uint8_t* token = present ? token_ : nullptr;
    std::memcpy(memory_ + mover * kHostPlcBlockSize, &token, sizeof token);
}

bool HostPlcMemory::ReadRecord(size_t mover, uint32_t index, void* out, uint32_t size) const {
    if (mover >= movers_.size() || index > 6) return false;
    const uint8_t* target = nullptr;
    std::memcpy(&target, memory_ + mover * kHostPlcBlockSize + 8 * index, sizeof target);
    if (!target) return false;
    std::memcpy(out, target, size);
    return true;
}
