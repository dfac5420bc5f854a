// The variant value record: 32 bytes that carry a value of any type by its
// GUID, held inline up to 8 bytes and in an owned allocation beyond. The
// layout is also the memory image of a "VARIANTTYPE" value.
#pragma once

#include <cstddef>
#include <cstdint>

struct PexVariantRecord {
    uint8_t guid[16];
    uint32_t size;   // of all elements
    uint16_t count;  // 0: a single value
    uint8_t typeCode;
    uint8_t flags;
    uint8_t data[8];  // the value, or its address with kVariantExternal
};
static_assert(sizeof(PexVariantRecord) == 32 && offsetof(PexVariantRecord, size) == 16 &&
              offsetof(PexVariantRecord, typeCode) == 22 && offsetof(PexVariantRecord, data) == 24);

inline constexpr uint8_t kVariantExternal = 0x1;
inline constexpr uint8_t kVariantOwned = 0x2;
inline constexpr uint8_t kVariantStringCode = 30;
// The code of a value of a type known by its GUID alone (no elementary type).
inline constexpr uint8_t kVariantByGuid = 65;

// The type code a GUID gives (65 for any other).
uint8_t VariantTypeCode(const uint8_t* guid);
// The address of the data (inline or external).
uint8_t* VariantData(PexVariantRecord& r);
const uint8_t* VariantData(const PexVariantRecord& r);

void ClearVariantRecord(PexVariantRecord& r);
void CopyVariantRecord(PexVariantRecord& destination, const PexVariantRecord& source, bool keepDestination,
                       bool withoutData, bool zeroInlineTail, bool keepInline);
void InitVariantRecord(PexVariantRecord& r, const uint8_t* guid, uint32_t size, const void* data, uint16_t count,
                       bool keepRecord);
bool SetVariantCount(PexVariantRecord& r, uint16_t count);
const char* GetVariantString(const PexVariantRecord& r);
// 1 when the storage was owned (the caller has taken it over), else 0.
uint32_t DetachVariantStorage(PexVariantRecord& r);
