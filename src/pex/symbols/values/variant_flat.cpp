// Flat images of variants and of values that hold them, bounded on every
// read; the deep copy and the release.
#include "pex/symbols/values/variant_flat.h"

#include <cstring>

#include "pex/server/pex_records.h"
#include "pex/support/pex_vectors.h"
#include "pex/symbols/member_lists.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

bool PexFlatCheck::Accept(const void* p, uint64_t size) const {
    if (!p) return false;
    if (!checker) return true;
    return size <= UINT32_MAX && checker->IsValueRangeValid(p, static_cast<uint32_t>(size));
}

namespace {

constexpr uint32_t kHeader = 24;
constexpr uint32_t kRecord = 32;

uint64_t Area(uint32_t size) { return size < 8 ? 8 : size; }

const uint8_t* PayloadType(const PexSymbolData* b, const PexVariantRecord& v) {
    if (!b || v.typeCode == kVariantStringCode) return nullptr;
    return FindDataTypeByGuid(b, v.guid);
}

// The offsets of the variants inside `count` elements of `type`, each
// element `stride` bytes; the block's variant type is an array of records.
bool NestedOffsets(const PexSymbolData* b, const uint8_t* type, uint32_t count, uint32_t stride, PexU32Vector& out) {
    if (!type) return true;
    const uint32_t n = count ? count : 1;
    if (type == b->pVariantType) {
        for (uint32_t k = 0; k < n; ++k) out.Append(k * stride);
        return true;
    }
    if (!(dt::Flags(type) & kDtVariant)) return true;
    PexU32Vector first;
    PexWalkBudget budget;
    WalkVariantOffsets(*b, first, type, 0, budget);
    if (budget.exhausted) return false;
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t i = 0; i < first.Count(); ++i) out.Append(k * stride + first[i]);
    return true;
}

bool IsVariantType(const PexSymbolData* b, const uint8_t* type) {
    return type && (type == b->pVariantType ||
                    (dt::NameLength(type) == 11 && std::memcmp(dt::Name(type), "VARIANTTYPE", 11) == 0));
}

// One writer for measuring and writing: `out` null only measures.
struct Writer {
    uint8_t* out;
    uint64_t left;
    uint64_t used = 0;
    bool Put(const void* p, uint64_t n) {
        if (out) {
            if (n > left) return false;
            if (n) std::memcpy(out + used, p, static_cast<size_t>(n));
            left -= n;
        }
        used += n;
        return true;
    }
    bool Fill(uint64_t n) {
        if (out) {
            if (n > left) return false;
            std::memset(out + used, 0, static_cast<size_t>(n));
            left -= n;
        }
        used += n;
        return true;
    }
};

uint32_t PutVariant(const PexSymbolData* b, const PexVariantRecord& v, Writer& w, PexFlatCheck check,
                    uint32_t depth);

// Plain bytes with the variants at `offsets` (inside [0, size)) replaced.
uint32_t PutWithVariants(const PexSymbolData* b, const uint8_t* value, uint64_t size, const PexU32Vector& offsets,
                         Writer& w, PexFlatCheck check, uint32_t depth) {
    uint64_t at = 0;
    for (uint32_t i = 0; i < offsets.Count(); ++i) {
        const uint64_t off = offsets[i];
        if (off < at || off + kRecord > size) return kPexErrBadData;
        if (!w.Put(value + at, off - at)) return kPexErrBadSize;
        PexVariantRecord nested;
        std::memcpy(&nested, value + off, kRecord);
        if (const uint32_t r = PutVariant(b, nested, w, check, depth + 1)) return r;
        at = off + kRecord;
    }
    return w.Put(value + at, size - at) ? 0 : kPexErrBadSize;
}

uint32_t PutVariant(const PexSymbolData* b, const PexVariantRecord& v, Writer& w, PexFlatCheck check,
                    uint32_t depth) {
    if (depth > kPexTypeDepthLimit) return kPexErrBadData;
    if (w.out && w.left < kHeader) return kPexErrBadSize;
    uint8_t header[kHeader];
    std::memcpy(header, &v, kHeader);
    header[23] = static_cast<uint8_t>(header[23] & ~(kVariantExternal | kVariantOwned));
    w.Put(header, kHeader);
    const uint64_t area = Area(v.size);
    if (!(v.flags & kVariantExternal)) {
        if (v.flags & kVariantOwned) return kPexErrBadData;
        if (!w.Put(v.data, 8)) return kPexErrBadSize;
        return w.Fill(area - 8) ? 0 : kPexErrBadSize;
    }
    const uint8_t* payload = VariantData(v);
    if (!check.Accept(payload, v.size)) return kPexErrBadData;
    const uint8_t* type = (v.flags & kVariantOwned) ? PayloadType(b, v) : nullptr;
    if ((v.flags & kVariantOwned) && v.typeCode != kVariantStringCode && !type) return kPexErrNotInTable;
    PexU32Vector offsets;
    if (type) {
        const uint32_t n = v.count ? v.count : 1;
        if (!NestedOffsets(b, type, v.count, v.size / n, offsets)) return kPexErrBadData;
    }
    if (const uint32_t r = PutWithVariants(b, payload, v.size, offsets, w, check, depth)) return r;
    return w.Fill(area - v.size) ? 0 : kPexErrBadSize;
}

uint32_t PutValue(const PexSymbolData* b, const uint8_t* type, const uint8_t* value, Writer& w, PexFlatCheck check) {
    if (!type || !value) return kPexErrBadData;
    if (IsVariantType(b, type)) {
        PexVariantRecord v;
        std::memcpy(&v, value, kRecord);
        return PutVariant(b, v, w, check, 0);
    }
    PexU32Vector offsets;
    PexWalkBudget budget;
    WalkVariantOffsets(*b, offsets, type, 0, budget);
    if (budget.exhausted) return kPexErrBadData;
    return PutWithVariants(b, value, dt::Size(type), offsets, w, check, 0);
}

// The reader: `target` null only measures.
struct Reader {
    const uint8_t* p;
    uint64_t left;
    uint64_t used = 0;
    bool Take(void* to, uint64_t n) {
        if (n > left) return false;
        if (to && n) std::memcpy(to, p + used, static_cast<size_t>(n));
        used += n;
        left -= n;
        return true;
    }
};

uint32_t TakeVariant(const PexSymbolData* b, Reader& r, PexVariantRecord* target, PexPayloadArena* arena,
                     uint32_t depth);

uint32_t TakeWithVariants(const PexSymbolData* b, Reader& r, uint8_t* to, uint64_t size, const PexU32Vector& offsets,
                          PexPayloadArena* arena, uint32_t depth) {
    uint64_t at = 0;
    uint32_t e = 0, taken = 0;
    for (; taken < offsets.Count(); ++taken) {
        const uint64_t off = offsets[taken];
        if (off < at || off + kRecord > size) {
            e = kPexErrBadData;
            break;
        }
        if (!r.Take(to ? to + at : nullptr, off - at)) {
            e = kPexErrBadSize;
            break;
        }
        PexVariantRecord nested;
        if ((e = TakeVariant(b, r, to ? &nested : nullptr, arena, depth + 1)) != 0) break;
        if (to) std::memcpy(to + off, &nested, kRecord);
        at = off + kRecord;
    }
    if (!e && !r.Take(to ? to + at : nullptr, size - at)) e = kPexErrBadSize;
    if (e && to && !(arena && arena->next)) {
        // A refused image keeps none of what it allocated.
        for (uint32_t i = 0; i < taken; ++i) {
            PexVariantRecord nested;
            std::memcpy(&nested, to + offsets[i], kRecord);
            ReleaseVariantDeep(b, nested);
            std::memcpy(to + offsets[i], &nested, kRecord);
        }
    }
    return e;
}

uint32_t TakeVariant(const PexSymbolData* b, Reader& r, PexVariantRecord* target, PexPayloadArena* arena,
                     uint32_t depth) {
    if (depth > kPexTypeDepthLimit) return kPexErrBadData;
    PexVariantRecord v;
    std::memset(&v, 0, sizeof v);
    if (!r.Take(&v, kHeader)) return kPexErrBadSize;
    v.flags = static_cast<uint8_t>(v.flags & ~(kVariantExternal | kVariantOwned));
    const uint64_t area = Area(v.size);
    // The image must hold the payload area before anything is allocated.
    if (area > r.left) return kPexErrBadSize;
    if (v.size <= 8) {
        if (!r.Take(v.data, 8)) return kPexErrBadSize;
        if (target) *target = v;
        return 0;
    }
    const uint8_t* type = PayloadType(b, v);
    PexU32Vector offsets;
    if (type) {
        const uint32_t n = v.count ? v.count : 1;
        if (!NestedOffsets(b, type, v.count, v.size / n, offsets)) return kPexErrBadData;
    }
    uint8_t* payload = nullptr;
    if (target) {
        if (arena && arena->next) {
            if (uint64_t(arena->end - arena->next) < v.size) return kPexErrBadSize;
            payload = arena->next;
            arena->next += v.size;
            v.flags |= kVariantExternal;
        } else {
            payload = static_cast<uint8_t*>(MemAlloc(v.size));
            if (!payload) return kPexErrNoMemory;
            v.flags |= kVariantExternal | kVariantOwned;
        }
        std::memcpy(v.data, &payload, sizeof payload);
    }
    uint32_t e = TakeWithVariants(b, r, payload, v.size, offsets, arena, depth);
    if (!e && !r.Take(nullptr, area - v.size)) e = kPexErrBadSize;
    if (e) {
        if (payload) ReleaseVariantDeep(b, v);
        return e;
    }
    if (target) *target = v;
    return 0;
}

uint32_t TakeValue(const PexSymbolData* b, const uint8_t* type, Reader& r, uint8_t* target, PexPayloadArena* arena) {
    if (!type) return kPexErrNoClientLists;  // 0x718: no type
    if (IsVariantType(b, type)) {
        PexVariantRecord v;
        const uint32_t e = TakeVariant(b, r, target ? &v : nullptr, arena, 0);
        if (!e && target) std::memcpy(target, &v, kRecord);
        return e;
    }
    PexU32Vector offsets;
    PexWalkBudget budget;
    WalkVariantOffsets(*b, offsets, type, 0, budget);
    if (budget.exhausted) return kPexErrBadData;
    return TakeWithVariants(b, r, target, dt::Size(type), offsets, arena, 0);
}

}  // namespace

uint32_t FlatVariantSize(const PexSymbolData* b, const PexVariantRecord& v, uint64_t& size, PexFlatCheck check) {
    Writer w{nullptr, 0};
    const uint32_t r = PutVariant(b, v, w, check, 0);
    size = r ? 0 : w.used;
    return r;
}

uint32_t FlatValueSize(const PexSymbolData* b, const uint8_t* type, const uint8_t* value, uint64_t& size,
                       PexFlatCheck check) {
    Writer w{nullptr, 0};
    const uint32_t r = b ? PutValue(b, type, value, w, check) : kPexErrNotInTable;
    size = r ? 0 : w.used;
    return r;
}

uint32_t WriteFlatVariantImage(const PexSymbolData* b, const PexVariantRecord& v, uint8_t* out, uint64_t capacity,
                               uint64_t& written, PexFlatCheck check) {
    if (!out) return kPexErrBadData;
    Writer w{out, capacity};
    const uint32_t r = PutVariant(b, v, w, check, 0);
    written = w.used;
    return r;
}

uint32_t WriteFlatValueImage(const PexSymbolData* b, const uint8_t* type, const uint8_t* value, uint8_t* out,
                             uint64_t capacity, uint64_t& written, PexFlatCheck check) {
    if (!out) return kPexErrBadData;
    if (!b) return kPexErrNotInTable;
    Writer w{out, capacity};
    const uint32_t r = PutValue(b, type, value, w, check);
    written = w.used;
    return r;
}

uint32_t ReadFlatVariantImage(const PexSymbolData* b, const uint8_t* image, uint64_t length,
                              PexVariantRecord* target, uint64_t& used, PexPayloadArena* arena) {
    if (!image) return kPexErrBadSize;
    Reader r{image, length};
    const uint32_t e = TakeVariant(b, r, target, arena, 0);
    used = r.used;
    return e;
}

uint32_t ReadFlatValueImage(const PexSymbolData* b, const uint8_t* type, const uint8_t* image, uint64_t length,
                            uint8_t* target, uint64_t& used, PexPayloadArena* arena) {
    if (!b) return kPexErrNotInTable;
    if (!image) return kPexErrBadSize;
    Reader r{image, length};
    const uint32_t e = TakeValue(b, type, r, target, arena);
    used = r.used;
    return e;
}

uint32_t FlatVariantImageSize(const PexSymbolData* b, const uint8_t* image, uint64_t length, uint64_t& size) {
    return ReadFlatVariantImage(b, image, length, nullptr, size);
}

uint32_t FlatValueImageSize(const PexSymbolData* b, const uint8_t* type, const uint8_t* image, uint64_t length,
                            uint64_t& size) {
    return ReadFlatValueImage(b, type, image, length, nullptr, size);
}

uint32_t ExpandFlatVariant(const PexSymbolData* b, const uint8_t* image, uint32_t size, uint8_t* record,
                           uint8_t* data) {
    PexPayloadArena arena{data, data + size};
    PexVariantRecord v;
    uint64_t used = 0;
    if (ReadFlatVariantImage(b, image, size, &v, used, &arena) != 0) return 0;
    std::memcpy(record, &v, kRecord);
    return static_cast<uint32_t>(arena.next - data);
}

uint32_t ReleaseVariantDeep(const PexSymbolData* b, PexVariantRecord& v) {
    // Only an owned payload at a real address holds nested variants; owned
    // flags over a cleared address hold nothing and are a plain reset.
    if ((v.flags & kVariantOwned) && (v.flags & kVariantExternal) && b && VariantData(v)) {
        const uint8_t* type = PayloadType(b, v);
        PexU32Vector offsets;
        const uint32_t n = v.count ? v.count : 1;
        if (type && NestedOffsets(b, type, v.count, v.size / n, offsets)) {
            uint8_t* payload = VariantData(v);
            for (uint32_t i = 0; i < offsets.Count(); ++i) {
                if (uint64_t(offsets[i]) + kRecord > v.size) break;
                PexVariantRecord nested;
                std::memcpy(&nested, payload + offsets[i], kRecord);
                ReleaseVariantDeep(b, nested);
                std::memcpy(payload + offsets[i], &nested, kRecord);
            }
        }
    }
    ClearVariantRecord(v);
    return 0;
}

uint32_t CopyVariantDataDeep(const PexSymbolData* b, const uint8_t* guid, uint8_t* target, const uint8_t* source,
                             uint32_t count, bool keepInline) {
    if (!target || !source) return kPexErrBadData;
    const uint8_t* type = b ? FindDataTypeByGuid(b, guid) : nullptr;
    if (!type) return kPexErrNotInTable;
    const uint64_t total = uint64_t(count ? count : 1) * dt::Size(type);
    PexU32Vector offsets;
    if (!NestedOffsets(b, type, count, dt::Size(type), offsets)) return kPexErrBadData;
    uint64_t at = 0;
    for (uint32_t i = 0; i < offsets.Count(); ++i) {
        const uint64_t off = offsets[i];
        if (off < at || off + kRecord > total) return kPexErrBadData;
        std::memcpy(target + at, source + at, static_cast<size_t>(off - at));
        PexVariantRecord d, s;
        std::memcpy(&d, target + off, kRecord);
        std::memcpy(&s, source + off, kRecord);
        ReleaseVariantDeep(b, d);
        CopyVariantRecord(d, s, false, true, true, keepInline);
        const uint8_t* from = VariantData(s);
        if (s.size <= 8 || keepInline) {
            std::memcpy(d.data, from, s.size < 8 ? s.size : 8);
        } else if (d.flags & kVariantExternal) {
            if (s.typeCode == kVariantStringCode || !FindDataTypeByGuid(b, s.guid)) {
                std::memcpy(VariantData(d), from, s.size);
            } else {
                const uint8_t* pt = FindDataTypeByGuid(b, s.guid);
                const uint32_t n = s.count ? s.count : 1;
                if (dt::Size(pt) && uint64_t(dt::Size(pt)) * n <= s.size)
                    CopyVariantDataDeep(b, s.guid, VariantData(d), from, n, keepInline);
                else
                    std::memcpy(VariantData(d), from, s.size);
            }
        }
        std::memcpy(target + off, &d, kRecord);
        at = off + kRecord;
    }
    std::memcpy(target + at, source + at, static_cast<size_t>(total - at));
    return 0;
}

// ---- the server's slots ---------------------------------------------------

namespace {

constexpr char kVariantTypeName[] = "VARIANTTYPE";

bool NamesVariant(const char* name, uint32_t size) {
    return size == kRecord && name && std::strcmp(name, kVariantTypeName) == 0;
}

}  // namespace

uint32_t CPexWatchServerR0::CopyVariantData(const uint8_t* guid, void* target, const void* source, uint32_t count) {
    return CopyVariantDataDeep(pSymData, guid, static_cast<uint8_t*>(target), static_cast<const uint8_t*>(source),
                               count, false);
}

uint32_t CPexWatchServerR0::ReleaseVariant(PexVariantRecord* variant) {
    if (!variant) return kPexErrBadData;
    return ReleaseVariantDeep(pSymData, *variant);
}

uint32_t CPexWatchServerR0::ReadFlatVariant(const uint8_t* image, uint32_t imageLength, PexVariantRecord* target) {
    if (!target) return kPexErrBadData;
    ReleaseVariantDeep(pSymData, *target);
    if (!image) return 0;
    uint64_t used = 0;
    PexVariantRecord v;
    const uint32_t r = ReadFlatVariantImage(pSymData, image, imageLength, &v, used);
    if (r == 0) *target = v;
    return r;
}

uint32_t CPexWatchServerR0::ReadFlatValue(const uint8_t* image, uint32_t imageLength, const uint8_t* type,
                                          void* target) {
    if (!pSymData) return kPexErrNotInTable;
    uint64_t used = 0;
    return ReadFlatValueImage(pSymData, type, image, imageLength, static_cast<uint8_t*>(target), used);
}

uint32_t CPexWatchServerR0::ReadFlatValueByTypeName(const uint8_t* image, uint32_t imageLength, const char* typeName,
                                                    uint32_t size, void* target) {
    if (NamesVariant(typeName, size)) return ReadFlatVariant(image, imageLength, static_cast<PexVariantRecord*>(target));
    const uint8_t* type = pSymData && typeName
                              ? ::FindDataType(pSymData, typeName, static_cast<uint32_t>(std::strlen(typeName)))
                              : nullptr;
    if (!type) return kPexErrNotInTable;
    return ReadFlatValue(image, imageLength, type, target);
}

uint32_t CPexWatchServerR0::WriteFlatVariant(const PexVariantRecord* variant, uint32_t* length, uint8_t* buffer) {
    if (!variant || !length) return kPexErrBadData;
    uint64_t flat = 0;
    if (!buffer) {
        const uint32_t r = FlatVariantSize(pSymData, *variant, flat);
        if (r == 0) *length = static_cast<uint32_t>(*length + flat);
        return r;
    }
    if (*length < kRecord) return kPexErrBadSize;
    uint64_t written = 0;
    const uint32_t r = WriteFlatVariantImage(pSymData, *variant, buffer, *length, written);
    if (r == 0) {
        *length = static_cast<uint32_t>(written);
    } else if (r == kPexErrBadSize && FlatVariantSize(pSymData, *variant, flat) == 0) {
        *length = static_cast<uint32_t>(*length + flat);
    }
    return r;
}

uint32_t CPexWatchServerR0::WriteFlatValue(const uint8_t* type, uint32_t size, const void* value, uint32_t* length,
                                           uint8_t* buffer) {
    if (!value || !type || !length) return kPexErrBadData;
    if (dt::NameLength(type) == sizeof kVariantTypeName - 1 &&
        std::memcmp(dt::Name(type), kVariantTypeName, sizeof kVariantTypeName - 1) == 0)
        return WriteFlatVariant(static_cast<const PexVariantRecord*>(value), length, buffer);
    (void)size;
    uint64_t n = 0;
    if (!buffer) {
        const uint32_t r = FlatValueSize(pSymData, type, static_cast<const uint8_t*>(value), n);
        if (r == 0) *length = static_cast<uint32_t>(*length + n);
        return r;
    }
    const uint32_t r = WriteFlatValueImage(pSymData, type, static_cast<const uint8_t*>(value), buffer, *length, n);
    if (r == 0) *length -= static_cast<uint32_t>(n);
    return r;
}

uint32_t CPexWatchServerR0::WriteFlatValueByTypeName(const char* typeName, uint32_t size, const void* value,
                                                     uint32_t* length, uint8_t* buffer) {
    if (NamesVariant(typeName, size))
        return WriteFlatVariant(static_cast<const PexVariantRecord*>(value), length, buffer);
    const uint8_t* type = pSymData && typeName
                              ? ::FindDataType(pSymData, typeName, static_cast<uint32_t>(std::strlen(typeName)))
                              : nullptr;
    if (!type) return kPexErrNotInTable;
    return WriteFlatValue(type, size, value, length, buffer);
}
