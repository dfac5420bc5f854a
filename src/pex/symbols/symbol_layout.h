// The downloaded entries as they lie in the symbol table: symbol entries,
// data-type entries (sub-items share their header), method and parameter
// entries. Every field is read through memcpy: entries lie back to back at
// any alignment. The walkers below check one entry inside its own length;
// once a table passed them, every reader may trust its entries.
#pragma once

#include <cstdint>
#include <cstring>

#include "pex/server/pex_records.h"

// Symbol entry flags.
inline constexpr uint16_t kSymPersistent = 0x1;
inline constexpr uint16_t kSymBitAddressed = 0x2;
inline constexpr uint16_t kSymReference = 0x4;
inline constexpr uint16_t kSymTypeGuid = 0x8;
inline constexpr uint16_t kSymInterfacePointer = 0x10;
inline constexpr uint16_t kSymReadOnly = 0x20;
inline constexpr uint16_t kSymAttributes = 0x1000;
inline constexpr uint16_t kSymPersistentFlag2000 = 0x4000;
inline constexpr uint16_t kSymExtended = 0x8000;
// Extended flags.
inline constexpr uint32_t kSymExtHistoricNames = 0x4;
inline constexpr uint32_t kSymExtTrackedPointer = 0x8;
inline constexpr uint32_t kSymExtVariant = 0x10;

// Data-type and sub-item flags.
inline constexpr uint32_t kDtDataItem = 0x2;
inline constexpr uint32_t kDtReference = 0x4;
inline constexpr uint32_t kDtPropertiesBehind = 0x8;
inline constexpr uint32_t kDtBitSized = 0x20;
inline constexpr uint32_t kDtProperty = 0x40;
inline constexpr uint32_t kDtTypeGuid = 0x80;
inline constexpr uint32_t kDtPersistent = 0x100;
inline constexpr uint32_t kDtCopyMask = 0x200;
inline constexpr uint32_t kDtInterfacePointer = 0x400;
inline constexpr uint32_t kDtMethods = 0x800;
inline constexpr uint32_t kDtAttributes = 0x1000;
inline constexpr uint32_t kDtEnums = 0x2000;
inline constexpr uint32_t kDtStatic = 0x20000;
inline constexpr uint32_t kDtCounted = 0x200000;
inline constexpr uint32_t kDtPersistentFlag2000 = 0x400000;
inline constexpr uint32_t kDtAnySize = 0x100000;
inline constexpr uint32_t kDtHistoricNames = 0x1000000;
inline constexpr uint32_t kDtIncomplete = 0x4000000;
inline constexpr uint32_t kDtTrackedPointer = 0x8000000;
inline constexpr uint32_t kDtCopyList = 0x10000000;
inline constexpr uint32_t kDtVariant = 0x40000000;
inline constexpr uint32_t kDtFourBytes = 0x80000000u;

inline constexpr uint32_t kSymHeaderSize = 30;
inline constexpr uint32_t kDtHeaderSize = 42;
inline constexpr uint32_t kMethodHeaderSize = 56;
inline constexpr uint32_t kParamHeaderSize = 48;
inline constexpr uint32_t kGuidSize = 16;
inline constexpr uint32_t kArrayDimSize = 8;

// Nested sub-items and walks through type names stop at this depth.
inline constexpr uint32_t kPexTypeDepthLimit = 64;

struct PexGuid {
    uint8_t bytes[16];
};

namespace sym {

inline uint32_t U32(const uint8_t* p, uint32_t at) { return LoadU32(p + at); }
inline uint16_t U16(const uint8_t* p, uint32_t at) { return LoadU16(p + at); }

// Symbol entry.
inline uint32_t Length(const uint8_t* s) { return U32(s, 0); }
inline uint32_t Group(const uint8_t* s) { return U32(s, 4); }
inline uint32_t Offset(const uint8_t* s) { return U32(s, 8); }
inline uint32_t Size(const uint8_t* s) { return U32(s, 12); }
inline uint32_t DataType(const uint8_t* s) { return U32(s, 16); }
inline uint16_t Flags(const uint8_t* s) { return U16(s, 20); }
inline uint16_t NameLength(const uint8_t* s) { return U16(s, 24); }
inline uint16_t TypeLength(const uint8_t* s) { return U16(s, 26); }
inline uint16_t CommentLength(const uint8_t* s) { return U16(s, 28); }
inline const char* Name(const uint8_t* s) { return reinterpret_cast<const char*>(s + kSymHeaderSize); }
inline const char* TypeName(const uint8_t* s) { return Name(s) + NameLength(s) + 1; }
inline const char* Comment(const uint8_t* s) { return TypeName(s) + TypeLength(s) + 1; }
// Behind the three strings: the GUID, the attributes, the extended part.
inline const uint8_t* AfterStrings(const uint8_t* s) {
    return reinterpret_cast<const uint8_t*>(Comment(s) + CommentLength(s) + 1);
}
inline const uint8_t* Guid(const uint8_t* s) { return Flags(s) & kSymTypeGuid ? AfterStrings(s) : nullptr; }
const uint8_t* Attributes(const uint8_t* s);  // the u16 count, or null
uint32_t ExtFlags(const uint8_t* s);
const uint8_t* HistoricNames(const uint8_t* s);  // the first record, or null

}  // namespace sym

namespace dt {

using sym::U16;
using sym::U32;

inline uint32_t Length(const uint8_t* t) { return U32(t, 0); }
inline uint32_t Version(const uint8_t* t) { return U32(t, 4); }
inline uint16_t Ordinal(const uint8_t* t) { return U16(t, 8); }
inline uint16_t InterfaceKey(const uint8_t* t) { return U16(t, 10); }
inline uint32_t Size(const uint8_t* t) { return U32(t, 16); }
inline uint32_t Offs(const uint8_t* t) { return U32(t, 20); }
inline uint32_t DataType(const uint8_t* t) { return U32(t, 24); }
inline uint32_t Flags(const uint8_t* t) { return U32(t, 28); }
inline uint16_t NameLength(const uint8_t* t) { return U16(t, 32); }
inline uint16_t TypeLength(const uint8_t* t) { return U16(t, 34); }
inline uint16_t CommentLength(const uint8_t* t) { return U16(t, 36); }
inline uint16_t Dimensions(const uint8_t* t) { return U16(t, 38); }
inline uint16_t SubItems(const uint8_t* t) { return U16(t, 40); }
inline const char* Name(const uint8_t* t) { return reinterpret_cast<const char*>(t + kDtHeaderSize); }
inline const char* TypeName(const uint8_t* t) { return Name(t) + NameLength(t) + 1; }
inline const char* Comment(const uint8_t* t) { return TypeName(t) + TypeLength(t) + 1; }
inline const uint8_t* Dims(const uint8_t* t) {
    return reinterpret_cast<const uint8_t*>(Comment(t) + CommentLength(t) + 1);
}
inline int32_t DimLower(const uint8_t* t, uint32_t d) {
    return static_cast<int32_t>(U32(Dims(t), d * kArrayDimSize));
}
inline uint32_t DimCount(const uint8_t* t, uint32_t d) { return U32(Dims(t), d * kArrayDimSize + 4); }
inline const uint8_t* FirstSubItem(const uint8_t* t) { return Dims(t) + Dimensions(t) * kArrayDimSize; }
// Behind the sub-items: the GUID, copy mask, methods, attributes, ...
const uint8_t* AfterSubItems(const uint8_t* t);
inline const uint8_t* Guid(const uint8_t* t) { return Flags(t) & kDtTypeGuid ? AfterSubItems(t) : nullptr; }
const uint8_t* Methods(const uint8_t* t);     // the u16 count, or null
const uint8_t* Attributes(const uint8_t* t);  // the u16 count, or null
const uint8_t* Enums(const uint8_t* t);       // the u16 count, or null
inline uint16_t MethodCount(const uint8_t* t) {
    const uint8_t* m = Methods(t);
    return m ? U16(m, 0) : 0;
}
// The product of all element counts, a count of 0 skipped (64 bits).
uint64_t ElementProduct(const uint8_t* t);

}  // namespace dt

namespace method {

using sym::U16;
using sym::U32;

inline uint32_t Length(const uint8_t* m) { return U32(m, 0); }
inline uint32_t Index(const uint8_t* m) { return U32(m, 8); }
inline uint32_t ReturnSize(const uint8_t* m) { return U32(m, 12); }
inline uint32_t Flags(const uint8_t* m) { return U32(m, 44); }
inline uint16_t NameLength(const uint8_t* m) { return U16(m, 48); }
inline uint16_t ReturnTypeLength(const uint8_t* m) { return U16(m, 50); }
inline uint16_t CommentLength(const uint8_t* m) { return U16(m, 52); }
inline uint16_t Parameters(const uint8_t* m) { return U16(m, 54); }
inline const char* Name(const uint8_t* m) { return reinterpret_cast<const char*>(m + kMethodHeaderSize); }
inline const char* ReturnType(const uint8_t* m) { return Name(m) + NameLength(m) + 1; }

}  // namespace method

// Attribute i of a count block (u16 count, then entries); null past the count.
const uint8_t* AttributeAt(const uint8_t* block, uint32_t i);
inline uint8_t AttributeNameLength(const uint8_t* a) { return a[0]; }
inline uint8_t AttributeValueLength(const uint8_t* a) { return a[1]; }
inline const char* AttributeName(const uint8_t* a) { return reinterpret_cast<const char*>(a + 2); }
inline const char* AttributeValue(const uint8_t* a) { return AttributeName(a) + a[0] + 1; }

// ASCII case folding, as every name comparison of the tables uses it.
inline char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
int CompareNoCase(const char* a, uint32_t aLength, const char* b, uint32_t bLength);
inline bool EqualsNoCase(const char* a, uint32_t aLength, const char* b, uint32_t bLength) {
    return aLength == bLength && CompareNoCase(a, aLength, b, bLength) == 0;
}
inline bool StartsWith(const char* text, uint32_t length, const char* prefix) {
    uint32_t n = static_cast<uint32_t>(std::strlen(prefix));
    return length >= n && std::memcmp(text, prefix, n) == 0;
}

// Why an entry was refused.
enum class PexEntryFault {
    kNone,
    kHeaderPastBytes,  // the length word or header does not fit the rest
    kLengthPastBytes,  // the length runs past the rest
    kBadLength,        // the length is below its header
    kPartPastEntry,    // a string, count or part runs past the entry
    kTooDeep,          // sub-items nested beyond the depth limit
};

// One symbol entry at p with `rest` bytes up to the end of the table.
PexEntryFault CheckSymbolEntry(const uint8_t* p, uint64_t rest);
// One data-type entry (with its sub-items, methods and parts).
PexEntryFault CheckDataTypeEntry(const uint8_t* p, uint64_t rest);
