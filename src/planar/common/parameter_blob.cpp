#include "planar/common/parameter_blob.h"

#include <cstring>

HRESULT PlanarParameterBlob::Set(uint32_t key, const void* data, uint32_t length) {
    if (key == 0) return Hr(0x98110706u);
    if (length && !data) return Hr(0x98110705u);
    Entry* slot = nullptr;
    for (Entry& e : entries_)
        if (e.key == key) slot = &e;
    if (!slot) {
        entries_.PushBack(Entry{key, {}});
        slot = &entries_[entries_.Count() - 1];
    }
    slot->bytes.Resize(length);
    if (length) std::memcpy(slot->bytes.Data(), data, length);
    return S_OK_;
}

const uint8_t* PlanarParameterBlob::Get(uint32_t key, uint32_t* length) const {
    for (const Entry& e : entries_) {
        if (e.key != key || key == 0) continue;
        if (length) *length = uint32_t(e.bytes.Count());
        static const uint8_t kEmpty = 0;
        return e.bytes.Count() ? e.bytes.Data() : &kEmpty;
    }
    return nullptr;
}

HRESULT StorePlanarIdentity(PlanarParameterBlob& blob, uint32_t objectId, const char* name, const Guid& classId) {
    const char* text = name ? name : "";
    HRESULT hr = blob.Set(1, &objectId, 4);
    if (Succeeded(hr)) hr = blob.Set(4, text, uint32_t(std::strlen(text) + 1));
    if (Succeeded(hr)) hr = blob.Set(2, &classId, sizeof classId);
    return hr;
}
