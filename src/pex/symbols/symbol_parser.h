// The symbol name parser's contract and the small name operations the
// search and the parser share. Every text is a pointer and a length (a name
// from a client is outside input): nothing is read past its end, and the
// caller's name is never written.
#pragma once

#include <cstdint>

#include "pex/symbols/watch_records.h"

struct PexSymbolData;
struct PexSymbolIndexEntry;

struct PexText {
    const char* p = nullptr;
    uint32_t n = 0;
    bool Empty() const { return n == 0; }
    char At(uint32_t i) const { return i < n ? p[i] : 0; }
    PexText From(uint32_t i) const { return i < n ? PexText{p + i, n - i} : PexText{p + n, 0}; }
    bool StartsWith(const char* prefix) const;
};

// One call of the parser: where the current item lies and what it is.
struct PexParseCall {
    PexSymbolIndexEntry* symbol;  // the symbol the name started from; none behind a dereference
    PexText fullName;             // for messages only
    PexText typeName;             // of the current item
    uint32_t flags;               // parser flags (the data-type flags of a member)
    PexText subName;              // still to resolve
    uint32_t group;
    uint32_t offset;
    uint32_t* error;
    PexSymbolData* block;
    PexDynSymbolArrayEntry* old;  // records to reuse, head first
    int64_t version;              // -1: current names
    const uint8_t* valueBase;     // variant records are read from here when given
    uint32_t valueBaseSize;       // bytes readable at valueBase
};

// Parser flags.
inline constexpr uint32_t kParseReference = 0x4;
inline constexpr uint32_t kParseProperties = 0x8;
inline constexpr uint32_t kParseIsProperty = 0x40;
inline constexpr uint32_t kParseInterfaceGuid = 0x400;
inline constexpr uint32_t kParseAnySize = 0x100000;

// Entry flags the parser writes.
inline constexpr uint32_t kDynBitAddressed = 0x1;
inline constexpr uint32_t kDynAnySizeCount = 0x600;  // the number of any-size dimensions, 1 to 3
inline constexpr uint32_t kDynDerefCopy = 0x10000;
inline constexpr uint32_t kDynVariantData = 0x20000;
inline constexpr uint32_t kDynTypeHandle = 0x40000;
inline constexpr uint32_t kDynOverrideOwner = 0x4000;
inline constexpr uint32_t kDynOverridePointer = 0x8000;
inline constexpr uint32_t kDynOverrideReference = 0xC000;

inline constexpr uint32_t kPexErrInvalidIndex = 0x721;
inline constexpr uint32_t kPexErrDoubleAnySize = 0x734;
inline constexpr uint32_t kPexGroupPointerTarget = 0xF014;
inline constexpr uint32_t kPexGroupReferenceTarget = 0xF016;
inline constexpr uint32_t kPexGroupInvalid = 0xF019;

// The size of an elementary type by its name (4 for any other).
uint32_t GetElementaryTypeSize(PexText name);
// Follows plain aliases until the name starts with the prefix (at most the
// depth limit deep); the last name reached.
PexText ResolveAliasToPrefix(const PexSymbolData* block, const char* prefix, PexText typeName);
bool IsBitAddress(uint32_t group, uint32_t offset);
// The address accepted for an entry (0xF019 and false otherwise).
bool SetEntryAddress(PexDynSymbolArrayEntry* e, uint32_t group, uint32_t offset);
// A sub-item by the name part at the start of `text` (it ends at one of
// ".[^#<$"); its ordinal and the characters matched.
const uint8_t* FindSubItemByName(const PexSymbolData* block, const uint8_t* type, PexText text, uint16_t& ordinal,
                                 uint16_t& matched, int64_t version);
