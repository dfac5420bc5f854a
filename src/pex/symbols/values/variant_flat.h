// Values that hold variants: the deep copy, the release, and the flat
// image, where every variant is its 24-byte header (flags 0x1 and 0x2
// cleared) followed by a payload area of max(8, size) bytes, and every
// variant inside an owned payload is in turn its own flat image.
//
// An image is outside input: every read is checked against what is left of
// it (0x705), and no size taken from an image is allocated before the image
// is seen to hold at least that many bytes. Nesting stops at the type
// depth limit (0x706).
#pragma once

#include <cstdint>

#include "pex/symbols/variant_record.h"

struct PexSymbolData;
class CPexWatchServerR0;

// A payload held by address in memory a peer can write is followed only
// when the checker accepts its range (none: every address is the server's own).
struct PexFlatCheck {
    CPexWatchServerR0* checker = nullptr;
    bool Accept(const void* p, uint64_t size) const;
};

// Where an expanded payload goes: owned allocations, or a bump area.
struct PexPayloadArena {
    uint8_t* next = nullptr;  // null: MemAlloc, owned
    uint8_t* end = nullptr;
};

// Flat sizes (64 bits).
uint32_t FlatVariantSize(const PexSymbolData* block, const PexVariantRecord& v, uint64_t& size,
                         PexFlatCheck check = {});
uint32_t FlatValueSize(const PexSymbolData* block, const uint8_t* type, const uint8_t* value, uint64_t& size,
                       PexFlatCheck check = {});

// Writes at `out` with `capacity` bytes; `written` the bytes used.
uint32_t WriteFlatVariantImage(const PexSymbolData* block, const PexVariantRecord& v, uint8_t* out,
                               uint64_t capacity, uint64_t& written, PexFlatCheck check = {});
uint32_t WriteFlatValueImage(const PexSymbolData* block, const uint8_t* type, const uint8_t* value, uint8_t* out,
                             uint64_t capacity, uint64_t& written, PexFlatCheck check = {});

// Reads an image of `length` bytes into a value (null: only measures);
// `used` the image bytes taken. The target's variants take owned payloads
// (or the arena's). A value's old variants are not released here.
uint32_t ReadFlatVariantImage(const PexSymbolData* block, const uint8_t* image, uint64_t length,
                              PexVariantRecord* target, uint64_t& used, PexPayloadArena* arena = nullptr);
uint32_t ReadFlatValueImage(const PexSymbolData* block, const uint8_t* type, const uint8_t* image, uint64_t length,
                            uint8_t* target, uint64_t& used, PexPayloadArena* arena = nullptr);

// The length of a flat image at `image` (what a method call consumes).
uint32_t FlatVariantImageSize(const PexSymbolData* block, const uint8_t* image, uint64_t length, uint64_t& size);
uint32_t FlatValueImageSize(const PexSymbolData* block, const uint8_t* type, const uint8_t* image, uint64_t length,
                            uint64_t& size);
// Expands a flat variant image of `size` bytes into a record at `record`
// with its payloads in `data`; the data bytes used.
uint32_t ExpandFlatVariant(const PexSymbolData* block, const uint8_t* image, uint32_t size, uint8_t* record,
                           uint8_t* data);

// Releases a variant and everything its payload owns.
uint32_t ReleaseVariantDeep(const PexSymbolData* block, PexVariantRecord& v);
// Deep copy of `count` elements of the type of `guid`.
uint32_t CopyVariantDataDeep(const PexSymbolData* block, const uint8_t* guid, uint8_t* target,
                             const uint8_t* source, uint32_t count, bool keepInline);
