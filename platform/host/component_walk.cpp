#include "host/component_walk.h"

namespace {

constexpr uint32_t kStates[] = {kHostStateInit, kHostStatePreop, kHostStateSafeop, kHostStateOp};
constexpr int kStateCount = 4;

int IndexOf(uint32_t state) {
    for (int i = 0; i < kStateCount; ++i)
        if (kStates[i] == state) return i;
    return -1;
}

}  // namespace

HRESULT CreateComponentObject(ObjectServer& server, const Guid& classId, uint32_t oid, uint32_t parentId,
                              const char* name, IComponentObject** out) {
    if (!out) return E_POINTER_;
    *out = nullptr;
    void* created = nullptr;
    HRESULT hr = server.CreateInstance(classId, kIidComponentObject, &created);
    if (Failed(hr)) return hr;
    if (!created) return kHrNullObject;
    auto* object = static_cast<IComponentObject*>(created);
    hr = object->SetObjectId(oid);
    if (Succeeded(hr)) hr = object->SetParentId(parentId);
    if (Succeeded(hr)) hr = object->SetObjectName(name ? name : "");
    if (Failed(hr)) {
        object->Release();
        return hr;
    }
    *out = object;
    return S_OK_;
}

uint32_t NextComponentState(uint32_t state, uint32_t target) {
    const int from = IndexOf(state);
    const int to = IndexOf(target);
    if (from < 0 || to < 0) return 0;
    if (from == to) return target;
    return kStates[from < to ? from + 1 : from - 1];
}

HRESULT WalkComponentObject(ObjectServer& server, IComponentObject* object, uint32_t target,
                            const InitParameterList* list) {
    if (!object) return E_POINTER_;
    if (IndexOf(target) < 0) return kHrInvalidState;
    for (;;) {
        uint32_t state = 0;
        HRESULT hr = object->GetObjState(&state);
        if (Failed(hr)) return hr;
        if (state == target) return S_OK_;
        const uint32_t next = NextComponentState(state, target);
        if (next == 0) return kHrInvalidState;
        const bool initToPreop = state == kHostStateInit && next == kHostStatePreop;
        hr = object->SetObjState(next, &server, initToPreop ? list : nullptr);
        if (Failed(hr)) return hr;
        // A step that succeeded without moving (OP held by a mapping) ends
        // the walk for now: done, but not there yet.
        uint32_t reached = 0;
        object->GetObjState(&reached);
        if (reached == state) return S_NOTHING_DONE;
    }
}
