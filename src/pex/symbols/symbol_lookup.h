// Lookups on a symbol data block: symbols by name, handle and address,
// data types by name and GUID, alias resolution, attributes, the sub-item
// at an offset, the bit address of a byte address, and the names of values
// by their address. Names are compared without regard to ASCII case; the
// elementary type names exactly. Every name comes with its length and is
// never read past it.
#pragma once

#include <cstdint>

#include "pex/symbols/symbol_data.h"

// The Pex data type id of an elementary type name (65 for any other).
uint32_t GetElementaryTypeId(const char* name, uint32_t length);

// The symbol of that name; `version` other than -1 compares the names valid
// at that table version (historic names).
const PexSymbolIndexEntry* FindSymbolIndexEntry(const PexSymbolData* block, const char* name, uint32_t length,
                                                int64_t version = -1);
// The whole name, or with `prefix` the shortest leading part before one of
// ".[^#<$" that is a symbol.
const uint8_t* FindSymbolByName(const PexSymbolData* block, const char* name, uint32_t length, bool prefix);

const PexDataTypeIndexEntry* FindDataTypeIndex(const PexSymbolData* block, const char* name, uint32_t length);
const uint8_t* FindDataType(const PexSymbolData* block, const char* name, uint32_t length);
const uint8_t* FindDataTypeByGuid(const PexSymbolData* block, const uint8_t* guid);
// The type its type name names (sub-items, array elements, aliases).
inline const uint8_t* NamedType(const PexSymbolData* block, const uint8_t* entry) {
    return FindDataType(block, dt::TypeName(entry), dt::TypeLength(entry));
}
// Follows plain aliases of the same size, at most the depth limit deep.
const PexDataTypeIndexEntry* ResolveDataType(const PexSymbolData* block, const char* name, uint32_t length);
// The GUID of a type, or 16 zero bytes.
const uint8_t* GetTypeGuid(const uint8_t* type);

// A sub-item of a type by name: the sorted array when the type has one.
const uint8_t* FindSubItem(const PexSymbolData* block, const uint8_t* type, const char* name, uint32_t length);
// A method of a type by name (case-insensitive).
const uint8_t* FindMethod(const PexSymbolData* block, const uint8_t* type, const char* name, uint32_t length);

// The type of the value of `size` bytes at `offset` inside `type`; `mode`
// compares the offs word instead of the size.
const uint8_t* SubItemAtOffset(const PexSymbolData* block, const uint8_t* type, uint32_t offset, uint32_t size,
                               bool mode);

bool ToBitAddress(uint32_t& group, uint32_t& offset);
// A byte address plus `bits` as a bit address.
bool AddBitOffset(uint32_t& group, uint32_t& offset, uint32_t bits);

// A signed decimal number at [cursor, end): the cursor moves past it.
bool ReadIndexNumber(const char*& cursor, const char* end, int64_t& value);

// Offset of the element at zero-based `indices` (n of them) of an array
// with `dims` dimensions, in 64 bits; false when an index is out of range.
bool ArrayOffset(uint32_t n, uint64_t& stride, const uint8_t* arrayType, const uint32_t* indices, uint64_t& offset,
                 uint32_t extra);

// The symbol whose address range holds [offset, offset + size).
const uint8_t* FindSymbolAtAddress(const PexSymbolData* block, uint32_t offset, uint32_t size);
// Appends the path of the value at `offset`, `size` inside a value of
// `type`; the characters appended, 0 when none fits or it is ambiguous.
uint32_t BuildMemberPath(const PexSymbolData* block, const uint8_t* type, uint32_t offset, uint32_t size,
                         char* buffer, uint32_t capacity, bool exact);
// The same in bits (a bit member, or bits of a member, behind a pointer):
// offsets and sizes of types that are not bit-sized count × 8.
uint32_t BuildBitMemberPath(const PexSymbolData* block, const uint8_t* type, uint32_t bitOffset, uint32_t bits,
                            char* buffer, uint32_t capacity);
// The path to the object at `offset` inside `type` whose type has the
// method (a property's accessor); empty for `type` itself. False when no
// such object lies there or the path does not fit.
bool BuildOwnerPath(const PexSymbolData* block, const uint8_t* type, uint32_t offset, const char* method,
                    uint32_t methodLength, char* buffer, uint32_t capacity, uint32_t* written);
// The name of the value at an address; 0 when there is none or it does
// not fit (capacity includes the NUL).
uint32_t NameAtAddress(const PexSymbolData* block, uint32_t offset, uint32_t size, char* buffer, uint32_t capacity);
