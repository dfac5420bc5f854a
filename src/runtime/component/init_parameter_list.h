// The init-parameter list: the byte block of initial parameter values that a
// state request may carry, and its reader. Layout (byte offsets):
//   0   u32  total length of the block in bytes, records included
//   4   u16  record count
//   6   6 bytes not read
//   12  the records, back to back: u32 flags, u32 parameter id, u32 data
//       length, the data, padding up to a multiple of 4
// The reader checks every record against the total length, so a block that
// claims more than it holds is refused instead of being read past its end.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"

struct InitParameterList {
    uint32_t totalLength;
    uint16_t recordCount;
    uint8_t unread[6];
    // the records follow
};
static_assert(sizeof(InitParameterList) == 12);

inline constexpr uint32_t kInitListHeaderBytes = 12;
inline constexpr uint32_t kInitRecordHeaderBytes = 12;

// Bytes a record of `length` data bytes takes in the list.
constexpr uint64_t InitRecordSpan(uint32_t length) { return kInitRecordHeaderBytes + ((uint64_t{length} + 3) & ~uint64_t{3}); }

struct InitParameterRecord {
    uint32_t index;  // position in the list, from 0
    uint32_t flags;
    uint32_t pid;
    uint32_t length;
    const void* data;  // 4-aligned within the list, not necessarily more
};

class InitParameterReader {
public:
    // A null list reads as empty.
    explicit InitParameterReader(const InitParameterList* list);

    // 0 with the next record; 1 after the last one; 0x98110705 when the
    // header or the next record does not fit the total length (and from then
    // on).
    HRESULT Next(InitParameterRecord* record);

    // Index of the record Next would read.
    uint32_t Position() const { return index_; }
    uint32_t RecordCount() const { return count_; }

private:
    const uint8_t* bytes_;
    uint64_t total_ = 0;
    uint64_t offset_ = kInitListHeaderBytes;
    uint32_t count_ = 0;
    uint32_t index_ = 0;
    bool broken_ = false;
};

// The first 15 records mark a failure of the runtime's own family
// (0x98110000..0x98110FFF) with their 1-based position in bits 12 to 15;
// other codes and later records pass unchanged.
HRESULT MarkInitParameterFailure(HRESULT code, uint32_t index);
