#include "planar/mocks/planar_mocks.h"

#include <cstring>

#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {

// A read of `size` bytes: a shorter buffer gets the size needed.
HRESULT PutBytes(uint32_t* length, void* data, const void* value, uint64_t size) {
    if (size > UINT32_MAX) return kHrWrongSize;
    if (*length < size || (size > 0 && !data)) {
        *length = uint32_t(size);
        return kHrWrongSize;
    }
    if (size > 0) std::memcpy(data, value, size_t(size));
    *length = uint32_t(size);
    return S_OK_;
}

// A write of an id the mock does not serve.
HRESULT UnservedWrite(uint32_t pid) { return (pid & kPidOptionalBit) ? S_NOTHING_DONE : kHrUnknownParameter; }

}  // namespace

inline constexpr HRESULT kHrParentNotRegistering = Hr(0x9811070Eu);

// ---- MockParentLink -----------------------------------------------------------

HRESULT MockParentLink::Register() {
    if (disabled) return S_NOTHING_DONE;
    Unregister();
    IObjectServer* server = owner_.Server();
    void* p = nullptr;
    if (!server || Failed(server->GetObjectByOid(owner_.ParentId(), kIidServedObject, &p)) || !p) return kHrNoParent;
    auto* parent = static_cast<IServedObject*>(p);
    void* r = nullptr;
    const HRESULT asked = parent->QueryInterface(kIidClientRegistration, &r);
    parent->Release();
    if (Failed(asked) || !r) return kHrParentNotRegistering;
    auto* registration = static_cast<IClientRegistration*>(r);
    const HRESULT hr = registration->AddClient(static_cast<IServedObject*>(&owner_));
    if (Failed(hr)) {
        registration->Release();
        return hr;
    }
    registration_ = registration;
    return hr;
}

void MockParentLink::Unregister() {
    IClientRegistration* registration = registration_;
    registration_ = nullptr;
    if (!registration) return;
    registration->RemoveClient(static_cast<IServedObject*>(&owner_));
    registration->Release();
}

// ---- Parents ------------------------------------------------------------------

HRESULT ParentMockBase::QueryClassInterface(const Guid& iid, void** out) {
    if (iid != kIidClientRegistration) return kHrInterfaceMissing;
    AddRef();
    *out = static_cast<IClientRegistration*>(this);
    return S_OK_;
}

HRESULT ParentMockBase::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (IsReadOnly(pid)) return kHrUnknownParameter;
    return KComObject::SetObjPara(pid, length, data, flags);
}

HRESULT ParentMockBase::ReadChildIds(uint32_t* length, void* data) {
    clients_.RefreshIds(childIds_, false);
    return PutBytes(length, data, childIds_.Data(), childIds_.Count() * 4);
}

HRESULT ParentMockBase::ReadChildCount(uint32_t* length, void* data) {
    const uint32_t n = clients_.Count();
    return PutBytes(length, data, &n, 4);
}

HRESULT HovrelProcessingUnitMock::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid == kPidUnitPartCount) return ReadChildCount(length, data);
    if (pid == kPidUnitPartIds) return ReadChildIds(length, data);
    return kHrUnknownParameter;
}

HRESULT HovrelProcessingUnitMock::WriteParameter(uint32_t pid, uint32_t, const void*) { return UnservedWrite(pid); }

HRESULT HovrelProcessingUnitMock::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = ApplyInitParameters(list);
    clients_.RefreshIds(childIds_, true);
    return hr;
}

HRESULT HovrelProcessingUnitMock::SetObjStateSP() {
    childIds_.Clear();
    return S_OK_;
}

HRESULT HovrelPartMock::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    switch (pid) {
        case kPidPartTileIds: return ReadChildIds(length, data);
        case kPidPartTileCount: return ReadChildCount(length, data);
        case kPidPartFixed: return PutBytes(length, data, &fixed_, 1);
        case kPidPartActiveIndex: return PutBytes(length, data, &activeIndex_, 2);
        case kPidPartPositions: return PutBytes(length, data, positions_.Data(), positions_.Count() * 12);
        default: return kHrUnknownParameter;
    }
}

HRESULT HovrelPartMock::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid == kPidPartActiveIndex) {
        if (length != 2 || !data) return kHrWrongSize;
        std::memcpy(&activeIndex_, data, 2);
        return S_OK_;
    }
    if (pid == kPidPartPositions) {
        if (length % 12 != 0 || (length > 0 && !data)) return kHrWrongSize;
        RtVector<MockPartPosition> next;
        for (uint32_t i = 0; i < length / 12; ++i) {
            MockPartPosition p;
            std::memcpy(&p, static_cast<const uint8_t*>(data) + 12 * i, 12);
            next.PushBack(p);
        }
        positions_ = static_cast<RtVector<MockPartPosition>&&>(next);
        return S_OK_;
    }
    return UnservedWrite(pid);
}

HRESULT HovrelPartMock::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr)) return hr;
    return link_.Register();
}

HRESULT HovrelPartMock::SetObjStateSP() {
    link_.Unregister();
    return S_OK_;
}

HRESULT QHS9071Mock::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid == kPidTilePosition) return PutBytes(length, data, position_, 8);
    return kHrUnknownParameter;
}

HRESULT QHS9071Mock::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid != kPidTilePosition) return UnservedWrite(pid);
    if (length != 8 || !data) return kHrWrongSize;
    std::memcpy(position_, data, 8);
    return S_OK_;
}

HRESULT QHS9071Mock::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = ApplyInitParameters(list);
    if (Failed(hr)) return hr;
    return link_.Register();
}

HRESULT QHS9071Mock::SetObjStateSP() {
    link_.Unregister();
    return S_OK_;
}

namespace {

template <class T>
IComponentBase* CreateMock() {
    T* object = NewComObject<T>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

}  // namespace

IComponentBase* CreateProcessingUnitMock() { return CreateMock<HovrelProcessingUnitMock>(); }
IComponentBase* CreatePartMock() { return CreateMock<HovrelPartMock>(); }
IComponentBase* CreateTileMock() { return CreateMock<QHS9071Mock>(); }
