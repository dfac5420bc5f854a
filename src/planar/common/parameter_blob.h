// What SAFEOP to OP leaves for tools in a planar object: keyed byte values
// (key 1 the object id, 2 the class id, 4 the name with its zero).
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/result_codes.h"

class PlanarParameterBlob {
public:
    // Replaces the key's value; key 0 answers 0x98110706.
    HRESULT Set(uint32_t key, const void* data, uint32_t length);
    // Null when the key was never set.
    const uint8_t* Get(uint32_t key, uint32_t* length) const;
    void Clear() { entries_.Clear(); }

private:
    struct Entry {
        uint32_t key = 0;
        RtVector<uint8_t> bytes;
    };
    RtVector<Entry> entries_;
};

// Keys 1, 4 and 2 in this order; a null name is stored as one zero byte.
HRESULT StorePlanarIdentity(PlanarParameterBlob& blob, uint32_t objectId, const char* name, const Guid& classId);
