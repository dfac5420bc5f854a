/*
 * Stores a value of any type in a 32-byte record: up to 8 bytes lie in `data` itself, and anything
 * larger lies in a zeroed heap block whose address `data` then holds. The external flag decides
 * how `data` is read, and the owned flag decides whether the block is freed with the record. Init,
 * copy and count changes keep the flags, size and storage in step, so callers reach the bytes
 * through VariantData rather than through `data`.
 */
#include "pex/symbols/variant_record.h"

#include <cstring>

#include "runtime/services/memory.h"

namespace {

constexpr uint8_t kElementaryPrefix[4] = {0x95, 0x19, 0x07, 0x18};

// The address is moved by memcpy because `data` is a plain byte array that need not be aligned for
// a pointer.
uint8_t* External(const PexVariantRecord& r) {
    uint8_t* p;
    std::memcpy(&p, r.data, sizeof p);
    return p;
}

void SetExternal(PexVariantRecord& r, uint8_t* p) { std::memcpy(r.data, &p, sizeof p); }

uint8_t* ZeroedBlock(uint32_t size) {
    auto* p = static_cast<uint8_t*>(MemAlloc(size));
    if (p) std::memset(p, 0, size);
    return p;
}

// Leaves the flags and the old address in place, so the caller must overwrite both afterwards or
// the block could be freed twice.
void FreeOwned(PexVariantRecord& r) {
    if ((r.flags & kVariantOwned) && (r.flags & kVariantExternal)) MemFree(External(r));
}

}  // namespace

uint8_t VariantTypeCode(const uint8_t* guid) {
    if (std::memcmp(guid, kElementaryPrefix, 4) != 0) return kVariantByGuid;
    static constexpr uint8_t kZero[11] = {};
    // This test has to precede the all-zero test below, which a 1 in byte 11 would fail. Bytes 12
    // to 15 are not looked at, so GUIDs that differ only there all give the string code.
    if (std::memcmp(guid + 4, kZero, 4) == 0 && guid[8] == 0 && guid[9] == 0 && guid[10] == 0 && guid[11] == 1)
        return kVariantStringCode;
    if (std::memcmp(guid + 4, kZero, 11) != 0) return kVariantByGuid;
    switch (guid[15]) {
    case 1: case 2: return 16;
    case 3: return 17;
    case 4: case 5: return 18;
    case 6: return 2;
    case 7: case 8: return 19;
    case 9: return 3;
    case 10: case 11: return 21;
    case 12: return 20;
    case 13: return 4;
    case 14: return 5;
    case 30: return 11;
    default: return kVariantByGuid;
    }
}

uint8_t* VariantData(PexVariantRecord& r) { return r.flags & kVariantExternal ? External(r) : r.data; }
const uint8_t* VariantData(const PexVariantRecord& r) { return r.flags & kVariantExternal ? External(r) : r.data; }

void ClearVariantRecord(PexVariantRecord& r) {
    FreeOwned(r);
    std::memset(&r, 0, sizeof r);
}

// Unless `keepDestination` is set, the old contents of `d` are released first. With it they are
// simply overwritten, so `d` must not own a block that nobody else will free.
void CopyVariantRecord(PexVariantRecord& d, const PexVariantRecord& s, bool keepDestination, bool withoutData,
                       bool zeroInlineTail, bool keepInline) {
    // Clearing `d` would otherwise wipe the source as well.
    if (&d == &s) return;
    if (!keepDestination) ClearVariantRecord(d);
    std::memcpy(d.guid, s.guid, sizeof d.guid);
    d.size = s.size;
    d.count = s.count;
    d.typeCode = s.typeCode;
    d.flags = static_cast<uint8_t>(s.flags & ~(kVariantExternal | kVariantOwned));
    // A 5-byte value, for example, gets data[5] to data[7] zeroed.
    if (zeroInlineTail && s.size < 8) std::memset(d.data + s.size, 0, 8 - s.size);
    if (s.size <= 8 || keepInline) {
        if (!withoutData) std::memcpy(d.data, VariantData(s), s.size < 8 ? s.size : 8);
        return;
    }
    uint8_t* block = ZeroedBlock(s.size);
    if (!block) {
        // A failed allocation shows only as an all-zero record, since nothing is returned.
        std::memset(&d, 0, sizeof d);
        return;
    }
    d.flags = static_cast<uint8_t>(s.flags | kVariantExternal | kVariantOwned);
    SetExternal(d, block);
    if (!withoutData) std::memcpy(block, VariantData(s), s.size);
}

void InitVariantRecord(PexVariantRecord& r, const uint8_t* guid, uint32_t size, const void* data, uint16_t count,
                       bool keepRecord) {
    if (!keepRecord) ClearVariantRecord(r);
    std::memcpy(r.guid, guid, sizeof r.guid);
    r.size = size;
    r.count = count;
    std::memset(r.data, 0, sizeof r.data);
    if (size == 0) {
        r.typeCode = 0;
        return;
    }
    if (size <= 8) {
        if (data) std::memcpy(r.data, data, size);
    } else if (uint8_t* block = ZeroedBlock(size)) {
        r.flags |= kVariantExternal | kVariantOwned;
        SetExternal(r, block);
        if (data) std::memcpy(block, data, size);
    } else {
        std::memset(&r, 0, sizeof r);
    }
    r.typeCode = VariantTypeCode(guid);
}

// Keeps the element size and the existing bytes. With size 12 and count 3 an element has 4 bytes,
// so n = 5 moves the value to a 20-byte block whose last 8 bytes are zero. When false is returned
// the record is unchanged.
bool SetVariantCount(PexVariantRecord& r, uint16_t n) {
    const uint32_t elementSize = r.size / (r.count > 1 ? r.count : 1);
    const uint64_t wanted = uint64_t(n) * elementSize;
    if (wanted > 0xFFFFFFFFull) return false;
    const uint32_t newSize = static_cast<uint32_t>(wanted);
    if ((n == 1 && r.count == 0) || n == r.count) {
        r.size = newSize;
        r.count = n;
        return true;
    }
    if (newSize > r.size) {
        if (newSize > 8) {
            uint8_t* block = ZeroedBlock(newSize);
            if (!block) return false;
            // The old bytes may lie in the very block that FreeOwned releases, so they are copied
            // first.
            std::memcpy(block, VariantData(r), r.size);
            FreeOwned(r);
            r.flags |= kVariantExternal | kVariantOwned;
            SetExternal(r, block);
        }
    } else if ((r.flags & kVariantExternal) && newSize <= 8) {
        // `data` holds the address until the inline bytes replace it, so the address and the owned
        // flag are saved before either is overwritten.
        uint8_t* old = External(r);
        bool owned = (r.flags & kVariantOwned) != 0;
        uint8_t inlineBytes[8] = {};
        std::memcpy(inlineBytes, old, newSize);
        std::memcpy(r.data, inlineBytes, 8);
        r.flags &= static_cast<uint8_t>(~(kVariantExternal | kVariantOwned));
        if (owned) MemFree(old);
    }
    r.size = newSize;
    r.count = n;
    return true;
}

const char* GetVariantString(const PexVariantRecord& r) {
    return r.typeCode == kVariantStringCode ? reinterpret_cast<const char*>(VariantData(r)) : nullptr;
}

// The address is not returned, so the caller must fetch it with VariantData beforehand.
uint32_t DetachVariantStorage(PexVariantRecord& r) {
    if (!(r.flags & kVariantOwned)) return 0;
    SetExternal(r, nullptr);
    return 1;
}
