// Member lists by flag: the walks over a type that count and write the
// persistent-data records, the interface-pointer locations, the tracked
// pointers and the variant places of a value. Member types are found by
// name in the block given; properties and static members are skipped;
// arrays are expanded element by element; pointers are never followed.
//
// A table is outside input: walks through type names stop at the depth
// limit, and every walk takes its places from a budget, so a type that
// names itself or an array of 2^32 empty elements cannot hang a walk.
#pragma once

#include <cstdint>

#include "pex/support/pex_vectors.h"
#include "pex/symbols/symbol_data.h"

// Places and array positions a walk may visit; a walk that runs out
// reports it and its caller leaves its table out.
struct PexWalkBudget {
    uint64_t left = 1u << 20;
    bool exhausted = false;
    bool Take() {
        if (left == 0) return !(exhausted = true);
        --left;
        return true;
    }
};

inline constexpr uint16_t kPersistentBitValue = 0x0800;
inline constexpr uint16_t kPersistentVariant = 0x1000;
inline constexpr uint16_t kPersistentFlag2000 = 0x2000;
inline constexpr uint16_t kPersistentGuid = 0x4000;
inline constexpr uint16_t kPersistentContainer = 0x8000;
inline constexpr uint32_t kPersistentLocationSize = 16;

// The length of a persistent record with a name of `nameLength` characters.
inline uint64_t PersistentRecordLength(uint32_t nameLength, uint64_t valueArea, bool guid) {
    return 12 + ((uint64_t(nameLength) + 4) & ~uint64_t(3)) + valueArea + (guid ? kGuidSize : 0);
}
// The value area of a value of `size` bytes (bits for a bit value).
inline uint64_t PersistentValueArea(uint32_t size, bool bits) {
    uint64_t bytes = bits ? (uint64_t(size) + 7) / 8 : size;
    bytes = (bytes + 3) & ~uint64_t(3);
    return bytes < 4 ? 4 : bytes;
}

// Writes one persistent record at `at` (zeroed beforehand); its length.
uint32_t WritePersistentRecord(uint8_t* at, uint16_t flags, uint32_t size, const char* name, uint32_t nameLength,
                               const uint8_t* guid, bool valueArea);

// Persistent records below a value of `type` at `level`: counted (cursors
// null) or written.
struct PexPersistentCursor {
    uint8_t* entries = nullptr;    // next record
    uint8_t* locations = nullptr;  // next 16-byte location
    uint32_t count = 0;
    uint64_t bytes = 0;
};
void CountPersistentMembers(const PexSymbolData& block, const uint8_t* type, PexPersistentCursor& cursor,
                            PexWalkBudget& budget);
void BuildPersistentMembers(const PexSymbolData& block, uint32_t level, const uint8_t* type, uint32_t group,
                            uint32_t offset, PexPersistentCursor& cursor, PexWalkBudget& budget);

// Interface-pointer locations {u32 group, u32 offset}: counted when `out`
// is null, else written there (and `count` advanced either way).
void ListInterfacePointers(const PexSymbolData& block, const uint8_t* type, uint32_t group, uint32_t offset,
                           uint8_t* out, uint32_t& count, PexWalkBudget& budget);
void ListInterfacePointerElements(const PexSymbolData& block, const uint8_t* arrayType, uint32_t group,
                                  uint32_t offset, uint8_t* out, uint32_t& count, PexWalkBudget& budget);

// Tracked pointers: records[count] filled when records are given.
void ListTrackedPointers(const PexSymbolData& block, const uint8_t* owner, uint32_t& count, const uint8_t* type,
                         uint32_t offset, PexPointerRecord* records, PexWalkBudget& budget);
void ListTrackedPointerElements(const PexSymbolData& block, const uint8_t* owner, uint32_t& count,
                                const uint8_t* arrayType, uint32_t offset, PexPointerRecord* records,
                                PexWalkBudget& budget);
// The pointee size of a pointer type: 1 for "PVOID", else the size of the
// type its type name names (0 when not found).
uint32_t PointeeSize(const PexSymbolData& block, const uint8_t* type);

// Variant members: one PexVariantEntry per place, appended to `out`; the
// path buffer holds the value's path and is restored after each member.
struct PexPathBuffer {
    char* text;
    uint32_t length;
    uint32_t capacity;  // NUL included
    bool Append(const char* s, uint32_t n);
};
void CollectVariantMembers(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out,
                           const uint8_t* type, uint32_t group, uint32_t offset, bool persistent,
                           PexWalkBudget& budget);
// The snapshot of the persistent members of a value of `type` at `value`
// (its `size` bytes, nothing read past them): one persistent record per
// member (depth 0, the full path, its current bytes), appended to `out`,
// which owns them. A record that cannot be allocated is left out.
void CollectPersistentValues(const PexSymbolData& block, PexPathBuffer& path, PexPointerVector& out,
                             const uint8_t* type, const uint8_t* value, uint64_t size, PexWalkBudget& budget);
// One variant entry for the path; null when it cannot be allocated.
PexVariantEntry* NewVariantEntry(const char* path, uint32_t length, uint32_t group, uint32_t offset,
                                 bool persistent);

// Offsets of the variants inside a value of `type`, relative to its start.
void WalkVariantOffsets(const PexSymbolData& block, PexU32Vector& out, const uint8_t* type, uint32_t offset,
                        PexWalkBudget& budget);
