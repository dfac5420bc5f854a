/*
 * Walks the items of a path record by the size each one states. CheckPathRecord keeps the walk
 * inside the record, CheckElement then tests an element's fixed part by its type, and ListInside
 * tests its lists. The first failure ends the walk with its code.
 */
#include "coordinated/group/core/path_record_check.h"

#include <cstring>

namespace {
namespace path_record_check_detail {

// Copies the bytes, since an item may start at an address that is not aligned for uint32_t.
uint32_t U32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

// A list of `count` f64 at `offset` inside the element (empty lists pass).
bool ListInside(const uint8_t* e, uint32_t size, uint32_t countField, uint32_t offsetField) {
    // Held in 64 bits so the sum cannot wrap: offset 0xFFFFFFF8 with one value would come to 0 in
    // 32 bits and pass.
    const uint64_t count = U32(e, countField);
    const uint64_t offset = U32(e, offsetField);
    return count == 0 || (offset >= 8 && offset + 8 * count <= size);
}

HRESULT CheckElement(const uint8_t* e, uint32_t size) {
    const uint32_t type = U32(e, 0);
    uint32_t head = 0;
    switch (type) {
        case 58: return size >= 16 ? S_OK_ : kHrPathElementBad;
        case 103: return size >= 32 ? S_OK_ : kHrPathElementBad;
        case 107: return size >= 24 ? S_OK_ : kHrPathElementBad;
        case 109: head = 72; break;
        case 110: head = 88; break;
        case 111: head = 64; break;
        default: return S_OK_;  // the command answers unknown types in order
    }
    // The head has to fit before the offsets stored in it are read; the last list field of type
    // 109 ends at byte 72.
    if (size < head) return kHrPathElementBad;
    const uint32_t descriptor = U32(e, 52);
    if (descriptor != 0 && (descriptor < head || descriptor >= size)) return kHrPathElementBad;
    if (!ListInside(e, size, 56, 60)) return kHrPathElementBad;
    if (type == 109 && !ListInside(e, size, 64, 68)) return kHrPathElementBad;
    if (type == 110 && (!ListInside(e, size, 68, 72) || !ListInside(e, size, 76, 80))) return kHrPathElementBad;
    return S_OK_;
}

}  // namespace path_record_check_detail
}  // namespace

using namespace path_record_check_detail;

HRESULT CheckPathRecord(const uint8_t* items, uint32_t bytes, uint32_t count) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 8 > bytes) return kHrPathRecordSize;
        const uint32_t itemSize = U32(items, uint32_t(at) + 4);
        // A size of 0 would leave `at` standing on the same item.
        if (itemSize < 8 || at + itemSize > bytes) return kHrPathRecordSize;
        if (const HRESULT hr = CheckElement(items + at, itemSize); hr < 0) return hr;
        at += itemSize;
    }
    return S_OK_;
}
