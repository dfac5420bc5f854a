// The pieces of a symbol data block that the download and the online change
// of symbol sets share: its region layout, the orders of its indexes and
// its release.
#pragma once

#include <cstdint>

#include "pex/symbols/symbol_data.h"

// Types with this many sub-items (or methods) get name-sorted arrays.
inline constexpr uint32_t kPexSortedThreshold = 4;

inline uint64_t Align8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

// Region offsets inside one block allocation.
struct PexBlockLayout {
    uint64_t symbols, handles, pool, poolTable, types, guids, scratch, nodes, sets, total;
};
PexBlockLayout LayBlock(uint32_t nSymbols, uint64_t handleSlots, uint32_t poolEntries, uint32_t nTypes,
                        bool addressNodes, uint32_t setSlots);

bool LessDataTypeName(const PexDataTypeIndexEntry& a, const PexDataTypeIndexEntry& b);
bool LessDataTypeGuid(const uint8_t* a, const uint8_t* b);
bool LessSymbolName(const PexSymbolIndexEntry& a, const PexSymbolIndexEntry& b);
bool LessItemName(const uint8_t* a, const uint8_t* b);
bool LessMethodName(const uint8_t* a, const uint8_t* b);

// One reference of the entry record; the last frees it.
void ReleaseSymbolTables(PexSymbolTables* t);
// What a block owns and the block itself (no pools beyond pool 0).
void DestroySymbolBlock(PexSymbolData* b);
// Over the types of the index: the GUID order and the name-sorted sub-item
// and method arrays (their ordinal words become their places). An array
// that cannot be allocated is left out.
void BuildTypeArrays(PexSymbolData& b);

// Whether two data-type entries agree for a merge: size, dimensions,
// sub-item count, type id, offset, name and type-name lengths, type names,
// then the sub-items the same way (names by length only; bounds, comments,
// GUIDs, attributes and enums not compared). 0 when they agree.
int CompareDataTypeDefinitions(const uint8_t* a, const uint8_t* b, uint32_t depth = 0);
