// Persistent data: the record format's reader, the restore context of one
// pass and the data-type-only block that saved type descriptions become.
// The saved data is outside input: every record is checked inside its own
// length before a field of it is used.
#pragma once

#include <cstdint>

#include "pex/symbols/member_lists.h"
#include "pex/symbols/symbol_data.h"

inline constexpr uint32_t kPexRestoreNameRoom = 500;  // NUL included
inline constexpr uint32_t kPexRestoreDepths = 200;
// Longer records end their section: no variable saves more.
inline constexpr uint32_t kPexMaxPersistentRecord = 16u << 20;
inline constexpr uint32_t kPexPersistentPiece = 65536;

inline constexpr int32_t kPexRestoreNotFound = static_cast<int32_t>(0x9811070Cu);
inline constexpr int32_t kPexRestoreNotPersistent = static_cast<int32_t>(0x98110712u);
inline constexpr int32_t kPexRestoreIncompatible = static_cast<int32_t>(0x98110706u);

// The 900 bytes of one restore pass: the full name and its length per depth.
struct PexRestoreContext {
    char name[kPexRestoreNameRoom];
    uint16_t depthLength[kPexRestoreDepths];
    uint32_t depth = 0;
    const PexSymbolIndexEntry* symbol = nullptr;
};

// One persistent record, its fields checked against its length.
struct PexPersistentView {
    uint32_t length;
    uint32_t dataSize;  // bits with kPersistentBitValue
    uint16_t flags;
    uint32_t depth;
    const char* name;
    uint32_t nameLength;
    const uint8_t* data;
    uint32_t dataBytes;
    const uint8_t* guid;  // or null
};
// False when a field lies outside the record.
bool ReadPersistentRecord(const uint8_t* record, uint32_t length, PexPersistentView& view);

// Elementary elements of a value of the type (in the block given).
uint32_t CountPersistentElements(const PexSymbolData* block, const uint8_t* type);
uint32_t GetEnumCount(const uint8_t* type);

// A data-type-only block over `bytes` of `count` entries (copied); null
// when an entry is refused or runs past the bytes.
PexSymbolData* NewPersistentTypes(const uint8_t* bytes, uint32_t size, uint32_t count);
void FreePersistentTypes(PexSymbolData* block);
