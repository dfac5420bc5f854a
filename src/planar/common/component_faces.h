// What the planar component shells answer alike: the direct pointer into
// their one status area and the three ids of their category listing.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"

// Area 1 only (else 0x9811070B). Size 0 asks the bytes left after the
// offset (a given pointer or an offset past the end: 0x9811070B); a
// missing pointer 0x80004003; an offset at or past the end 0x98110706;
// flags bit 0 shortens a size that runs past the end, else 0x98110705.
inline HRESULT StatusAreaPointer(uint8_t* block, uint32_t blockSize, uint32_t area, uint32_t offset, uint32_t* size,
                                 uint8_t** out, uint32_t flags) {
    if (area != 1 || !size) return kHrNullObject;
    if (*size == 0) {
        if (out || offset > blockSize) return kHrNullObject;
        *size = blockSize - offset;
        return S_OK_;
    }
    if (!out) return E_POINTER_;
    if (offset >= blockSize) return Hr(0x98110706u);
    if (uint64_t(offset) + *size > blockSize && (flags & 1u)) *size = blockSize - offset;
    if (uint64_t(offset) + *size > blockSize) return kHrWrongSize;
    *out = block + offset;
    return S_OK_;
}

// The id at the index, advancing it; a negative index or the end: 1.
inline HRESULT NextListedId(const uint32_t (&ids)[3], uint32_t* index, uint32_t* id) {
    if (!index || !id) return E_POINTER_;
    if (int32_t(*index) < 0) return S_NOTHING_DONE;
    const uint32_t i = (*index)++;
    if (i >= 3) return S_NOTHING_DONE;
    *id = ids[i];
    return S_OK_;
}
