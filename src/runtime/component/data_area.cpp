#include "runtime/component/data_area.h"

#include <cstring>

namespace {

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

HRESULT AccessAreaBytes(uint8_t* buffer, uint64_t size, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    if (!buffer) return kHrAreaWithoutBuffer;
    if (*length != 0 && uint64_t{offset} + *length <= size) {
        if (pointer) *pointer = buffer + offset;
        return S_OK_;
    }
    const uint64_t left = offset < size ? size - offset : 0;
    *length = left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left);
    return kHrWrongSize;
}

HRESULT DataAreaTable::Define(const void* data, uint32_t length) {
    if (length % kDataAreaDefinitionBytes != 0) return kHrWrongSize;
    if (length != 0 && !data) return E_POINTER_;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t at = 0; at < length; at += kDataAreaDefinitionBytes) {
        const uint16_t number = ReadU16(bytes + at);
        const uint32_t size = ReadU32(bytes + at + 4);
        if (size == 0) return kHrAreaSizeZero;
        if (areas_.Find(number)) return kHrUnknownArea;
        const bool fits = size <= maxAreaBytes_ && totalBytes_ <= maxTotalBytes_ && size <= maxTotalBytes_ - totalBytes_;
        // The entry comes first; without its buffer it answers 0x98118152.
        Area& area = areas_.Insert(number, Area(size)).node->value;
        area.buffer = fits ? static_cast<uint8_t*>(MemAlloc(size)) : nullptr;
        if (!area.buffer) return kHrAreaNotAllocated;
        std::memset(area.buffer, 0, size);
        totalBytes_ += size;
    }
    return S_OK_;
}

HRESULT DataAreaTable::Access(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) {
    if (!length) return E_POINTER_;
    if (area > UINT16_MAX) return kHrUnknownArea;
    auto* node = areas_.Find(static_cast<uint16_t>(area));
    if (!node) return kHrUnknownArea;
    return AccessAreaBytes(node->value.buffer, node->value.size, offset, length, pointer);
}

// ---- KDataAreaObject ----------------------------------------------------------

HRESULT KDataAreaObject::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidDataArea) {
        AddRef();
        *out = static_cast<IDataArea*>(this);
        return S_OK_;
    }
    if (iid == kIidObjectParameters) {
        AddRef();
        *out = static_cast<IObjectParameters*>(this);
        return S_OK_;
    }
    return KComObject::QueryClassInterface(iid, out);
}

HRESULT KDataAreaObject::DataAreaAccess(uint32_t, uint32_t, uint32_t*, uint8_t**) { return kHrUnknownArea; }

HRESULT KDataAreaObject::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (!length) return E_POINTER_;
    if (IsDataAreaPid(pid)) return ReadArea(pid, length, data);
    return KComObject::GetObjPara(pid, length, data, flags);
}

HRESULT KDataAreaObject::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (IsDataAreaPid(pid)) return WriteArea(pid, length, data);
    return KComObject::SetObjPara(pid, length, data, flags);
}

HRESULT KDataAreaObject::ReadArea(uint32_t pid, uint32_t* length, void* data) {
    const DataAreaAddress a = DecodeDataAreaPid(pid);
    uint8_t* p = nullptr;
    const HRESULT hr = DataAreaAccess(a.area, a.byteOffset, length, &p);
    if (Failed(hr)) return hr;
    if (!data) return E_POINTER_;
    if (a.bitAccess) {
        *static_cast<uint8_t*>(data) = static_cast<uint8_t>((*p >> a.bit) & 1u);
    } else {
        std::memcpy(data, p, *length);
    }
    return hr;
}

HRESULT KDataAreaObject::WriteArea(uint32_t pid, uint32_t length, const void* data) {
    const DataAreaAddress a = DecodeDataAreaPid(pid);
    uint8_t* p = nullptr;
    const HRESULT hr = DataAreaAccess(a.area, a.byteOffset, &length, &p);
    if (Failed(hr)) return hr;
    if (!data) return E_POINTER_;
    if (a.bitAccess) {
        const uint8_t mask = static_cast<uint8_t>(1u << a.bit);
        if (*static_cast<const uint8_t*>(data) != 0) {
            *p = static_cast<uint8_t>(*p | mask);
        } else {
            *p = static_cast<uint8_t>(*p & ~mask);
        }
    } else {
        std::memcpy(p, data, length);
    }
    return hr;
}

HRESULT KDataAreaObject::TypedAccess(uint32_t pid, uint32_t* length, uint8_t** pointer) {
    if (!IsDataAreaPid(pid)) return kHrUnknownParameter;
    if (!length) return E_POINTER_;
    const DataAreaAddress a = DecodeDataAreaPid(pid);
    return DataAreaAccess(a.area, a.byteOffset, length, pointer);
}

HRESULT KDataAreaObject::CheckParameterRange(uint32_t pid, uint32_t length) {
    uint8_t* dropped = nullptr;
    return TypedAccess(pid, &length, &dropped);
}

HRESULT KDataAreaObject::GetObjPara(uint32_t pid, uint32_t* length, void* data) {
    return GetObjPara(pid, length, data, 0);
}

HRESULT KDataAreaObject::SetObjPara(uint32_t pid, uint32_t length, const void* data) {
    return SetObjPara(pid, length, data, 0);
}

HRESULT KDataAreaObject::MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) {
    if (!pointer) return E_POINTER_;
    HRESULT hr = HoldOrGoOp();
    if (Failed(hr)) return hr;
    hr = DataAreaAccess(area, offset, &length, pointer);
    if (Failed(hr)) {
        if (State() == kObjStateOp) OpRelease();
        return hr;
    }
    mappings_.fetch_add(1, std::memory_order_acq_rel);
    return S_OK_;
}

HRESULT KDataAreaObject::UnmapArea() {
    uint32_t n = mappings_.load(std::memory_order_acquire);
    do {
        if (n == 0) return kHrInvalidState;
    } while (!mappings_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return OpRelease();
}

HRESULT KDataAreaObject::QueryArea(uint32_t area, uint32_t* size) {
    if (!size) return E_POINTER_;
    uint32_t length = 0;
    const HRESULT hr = DataAreaAccess(area, 0, &length, nullptr);
    if (Failed(hr) && hr != kHrWrongSize) return hr;
    *size = length;
    return S_OK_;
}
