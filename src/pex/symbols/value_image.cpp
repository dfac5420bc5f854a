// The symbol value image: the version byte, then every symbol's value in
// index order (symbols marked as not imaged left out); its save, compare and
// restore, the reference conversion hook, and the digest that names the
// table an image belongs to.
#include <cstring>
#include <initializer_list>

#include "pex/json/json_text.h"
#include "pex/server/pex_records.h"
#include "pex/support/md5.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kHr = 0x98110000u;
constexpr uint32_t kSymExtReference = 0x1;  // an interface reference
constexpr uint32_t kSymExtNotImaged = 0x2;
constexpr uint32_t kDtConverted = 0x800000;  // holds references the hook converts
constexpr uint32_t kDtNotRestored = 0x80000;
constexpr uint32_t kHrFail = 0x80004005u;
constexpr uint32_t kNameRoom = 500;
constexpr char kMsgCompare[] = "CPexWatchServerR0::PexCompareSymbolsData compare symbl '%s' (%x/%x) failed";

bool Skipped(uint32_t flags) { return (flags & kDtNotRestored) && !(flags & kDtConverted); }

// Elements of all dimensions of an array type; 0 for an any-size one.
uint64_t Elements(const uint8_t* t) {
    uint64_t n = 1;
    for (uint32_t d = 0; d < dt::Dimensions(t); ++d) n *= dt::DimCount(t, d);
    return n;
}

// The elements an array's compare or restore visits: none when the element
// type is missing or not restored, or the array has no fixed count.
struct ArrayElements {
    const uint8_t* type = nullptr;
    uint64_t count = 0, size = 0;
};
ArrayElements ElementsOf(const PexSymbolData* block, const uint8_t* t, uint32_t n) {
    const uint8_t* e = FindDataType(block, dt::TypeName(t), dt::TypeLength(t));
    const uint64_t count = Elements(t);
    if (!e || Skipped(dt::Flags(e)) || count == 0) return {};
    return {e, count, n / count};
}

}  // namespace

uint32_t CPexWatchServerR0::ConvertReference(uint32_t, void*) { return kPexErrNotSupported; }

uint32_t CPexWatchServerR0::PersistReference(uint64_t reference) {
    uint64_t v = reference;
    return ConvertReference(1, &v) ? 0 : static_cast<uint32_t>(v);
}

uint64_t CPexWatchServerR0::ResolveReference(uint64_t stored) {
    uint64_t v = stored;
    return ConvertReference(0, &v) ? 0 : v;
}

uint32_t CPexWatchServerR0::ConvertArray(uint32_t direction, const uint8_t* t, uint32_t k, PexSymbolData* block,
                                         uint8_t* value, bool structs) {
    uint64_t stride = dt::Size(t);
    for (uint32_t d = 0; d <= k; ++d)
        if (dt::DimCount(t, d)) stride /= dt::DimCount(t, d);
    const bool last = k + 1 >= dt::Dimensions(t);
    const uint8_t* element = last && structs ? ::FindDataType(block, dt::TypeName(t), dt::TypeLength(t)) : nullptr;
    if (last && structs && !element) return 0;
    for (uint32_t i = 0; i < dt::DimCount(t, k); ++i) {
        uint8_t* at = value + i * stride;
        uint32_t r = 0;
        if (!last) r = ConvertArray(direction, t, k + 1, block, at, structs);
        else if (structs) r = ConvertTypedValue(direction, element, block, at);
        else if (const uint32_t e = ConvertReference(direction, at)) r = kHr | e;
        if (r) return r;
    }
    return 0;
}

uint32_t CPexWatchServerR0::ConvertTypedValue(uint32_t direction, const uint8_t* t, PexSymbolData* block,
                                              uint8_t* value) {
    if (dt::Dimensions(t)) {
        // The hook's failures inside an array are its own; the save goes on.
        ConvertArray(direction, t, 0, block, value, true);
        return 0;
    }
    if (dt::SubItems(t)) {
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s)) {
            if (dt::Flags(s) & kDtStatic) continue;
            const uint8_t* q = ::FindDataType(block, dt::TypeName(s), dt::TypeLength(s));
            uint32_t r = 0;
            if (dt::Flags(s) & kDtConverted) {
                if (q && dt::Dimensions(q)) r = ConvertArray(direction, q, 0, block, value + dt::Offs(s), false);
                else if (const uint32_t e = ConvertReference(direction, value + dt::Offs(s))) r = kHr | e;
            } else if (q && (dt::Flags(q) & kDtConverted)) {
                r = ConvertTypedValue(direction, q, block, value + dt::Offs(s));
            }
            if (r) return r;
        }
        return 0;
    }
    if (dt::Flags(t) & kDtConverted)
        if (const uint32_t e = ConvertReference(1, value)) return kHr | e;
    return 0;
}

uint32_t CPexWatchServerR0::GetSymbolImageSize(uint32_t* size, PexSymbolData* block, bool withEntries) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !size) return 0;
    *size += 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const uint8_t* s = b->pSymbolArray[j].symbol;
        if (GetSymbolExtFlags(s) & kSymExtNotImaged) continue;
        *size += withEntries ? sym::Length(s) : sym::Size(s);
    }
    return 0;
}

uint32_t CPexWatchServerR0::GetSymbolValuesSize(uint32_t* size, PexSymbolData* block) {
    return GetSymbolImageSize(size, block, false);
}

uint32_t CPexWatchServerR0::SaveSymbolValues(uint32_t* remaining, uint8_t** cursor, bool convert,
                                             PexSymbolData* block) {
    return WriteImage(remaining, cursor, convert, block, nullptr, true);
}

uint32_t CPexWatchServerR0::DescribeSymbolValues(uint32_t* remaining, uint8_t** cursor, PexJsonWriter* writer,
                                                 PexSymbolData* block) {
    return WriteImage(remaining, cursor, true, block, writer, false);
}

uint32_t CPexWatchServerR0::WriteImage(uint32_t* remaining, uint8_t** cursor, bool convert, PexSymbolData* block,
                                       PexJsonWriter* w, bool withVersion) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b) return 0;
    if (!remaining || !cursor || *remaining < 1) return kHr | kPexErrBadSize;
    uint8_t* out = *cursor;
    if (withVersion) out[0] = m_nSymbolVersion;
    if (w) {
        w->StartObject();
        w->Key("name");
        w->String("m_nSymbolVersion");
        w->Key("size");
        w->Uint(1);
        w->Key("offset");
        w->Uint(0);
        w->Key("Value");
        w->Int(withVersion ? out[0] : m_nSymbolVersion);
        w->EndObject();
        w->StartObject();
        w->Key("Name");
        w->String("pSymData->pSymbolArray");
        w->Key("Length");
        w->Int(static_cast<int32_t>(b->nSymbolArray));
        w->Key("elements");
        w->StartArray();
    }
    uint64_t position = 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const uint8_t* s = b->pSymbolArray[j].symbol;
        const uint32_t ext = GetSymbolExtFlags(s);
        if (ext & kSymExtNotImaged) continue;
        if (*remaining < position + sym::Size(s)) return kHr | kPexErrBadSize;
        uint32_t length = sym::Size(s);
        // Through the symbol's handle when the block is the current one, so
        // that the memory the server maps serves it.
        const bool current = b == pSymData && b->pSymbolArray[j].handle;
        const uint32_t e = current ? PexReadValue(kPexGroupHandleValue, b->pSymbolArray[j].handle, &length, out + position)
                                   : PexReadValue(sym::Group(s), sym::Offset(s), &length, out + position);
        if (e) return kHr | e;
        if (convert) {
            if (ext & kSymExtReference) {
                if (length != 8) return kHr | kPexErrBadData;
                if (const uint32_t e = ConvertReference(1, out + position)) return kHr | e;
            } else if (const uint8_t* t = ::FindDataType(b, sym::TypeName(s), sym::TypeLength(s));
                       t && (dt::Flags(t) & kDtConverted)) {
                // The conversion's failure is the save's.
                if (const uint32_t r = ConvertTypedValue(1, t, b, out + position)) return r;
            }
        }
        if (w) {
            w->StartObject();
            w->Key("name");
            w->String(sym::Name(s), sym::NameLength(s));
            w->Key("iGroup");
            w->Uint(sym::Group(s));
            w->Key("iOffs");
            w->Uint(sym::Offset(s));
            w->Key("Size");
            w->Uint(length);
            w->Key("Offset");
            w->Uint(static_cast<uint32_t>(position));
            w->EndObject();
        }
        position += length;
    }
    if (w) {
        w->EndArray();
        w->EndObject();
    }
    *remaining -= static_cast<uint32_t>(position);
    *cursor += position;
    return 0;
}

uint32_t CPexWatchServerR0::CompareTypedValue(const uint8_t* t, uint8_t* memory, const uint8_t* image,
                                              uint32_t n, uint32_t depth) {
    if (!t) return kHr | kPexErrNotInTable;
    if (depth > kPexTypeDepthLimit) return kHr | kPexErrNotInTable;
    if (dt::SubItems(t)) {
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s)) {
            const uint32_t f = dt::Flags(s);
            if ((f & kDtStatic) || Skipped(f)) continue;
            const uint32_t offs = dt::Offs(s), size = dt::Size(s);
            if (f & kDtBitSized) {
                if ((uint64_t(offs) + size + 7) / 8 > n) return kHr | kPexErrBadData;
                for (uint32_t k = 0; k < size; ++k) {
                    const uint32_t bit = offs + k;
                    if (((memory[bit / 8] ^ image[bit / 8]) >> (bit % 8)) & 1) return kHr | kPexErrBadData;
                }
                continue;
            }
            if (uint64_t(offs) + size > n) return kHr | kPexErrBadData;
            const uint8_t* q = FindDataType(dt::TypeName(s), dt::TypeLength(s), nullptr);
            if ((f & kDtReference) || !q) {
                if (f & kDtConverted) ConvertReference(0, memory + offs);
                if (std::memcmp(memory + offs, image + offs, size)) return kHr | kPexErrBadData;
                continue;
            }
            if (const uint32_t r = CompareTypedValue(q, memory + offs, image + offs, size, depth + 1)) return r;
        }
        return 0;
    }
    if (dt::Dimensions(t)) {
        const ArrayElements a = ElementsOf(pSymData, t, n);
        for (uint64_t i = 0; i < a.count; ++i)
            if (const uint32_t r = CompareTypedValue(a.type, memory + i * a.size, image + i * a.size,
                                                     static_cast<uint32_t>(a.size), depth + 1))
                return r;
        return 0;
    }
    if (dt::TypeLength(t) && !(dt::Flags(t) & kDtConverted)) {
        const uint8_t* named = ResolveTypeAlias(dt::TypeName(t), pSymData);
        if (!named) return kHr | kPexErrNotInTable;
        if (named != t && (dt::SubItems(named) || dt::Dimensions(named)))
            return CompareTypedValue(named, memory, image, n, depth + 1);
    }
    if (dt::Flags(t) & kDtConverted) ConvertReference(0, memory);
    return std::memcmp(memory, image, n) ? kHr | kPexErrBadData : 0;
}

uint32_t CPexWatchServerR0::PexCompareSymbolsData(uint32_t* remaining, const uint8_t** cursor, uint32_t,
                                                  PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !remaining || !cursor) return 0;
    uint64_t position = 0;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const PexSymbolIndexEntry& index = b->pSymbolArray[j];
        const uint8_t* s = index.symbol;
        if (GetSymbolExtFlags(s) & kSymExtNotImaged) continue;
        const uint32_t size = sym::Size(s);
        if (*remaining < position + size) return kHr | kPexErrBadSize;
        uint32_t n = size;
        uint8_t flags = 0;
        auto* at = static_cast<uint8_t*>(DirectAddress(sym::Group(s), sym::Offset(s), &n, &flags));
        if (at && n >= size) {
            const uint8_t* image = *cursor + position;
            const uint32_t r = CompareTypedValue(index.dataType, at, image, size, 0);
            if (r) {
                char name[kNameRoom + 1];
                const uint32_t l = sym::NameLength(s) < kNameRoom ? sym::NameLength(s) : kNameRoom;
                std::memcpy(name, sym::Name(s), l);
                name[l] = 0;
                uint32_t a = 0, i = 0;
                std::memcpy(&a, at, size < 4 ? size : 4);
                std::memcpy(&i, image, size < 4 ? size : 4);
                Log(kPexLogWarning, kMsgCompare, name, a, i);
                return r;
            }
        }
        position += size;
    }
    *remaining -= static_cast<uint32_t>(position);
    *cursor += position;
    return 0;
}

uint32_t CPexWatchServerR0::RestoreTypedValue(bool hook, const uint8_t* t, uint8_t* to, const uint8_t* from,
                                              uint32_t n, uint32_t depth) {
    if (!t || depth > kPexTypeDepthLimit) return kHr | kPexErrNotInTable;
    if (dt::SubItems(t)) {
        uint64_t end = 0;
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s)) {
            const uint32_t f = dt::Flags(s);
            const uint32_t offs = dt::Offs(s), size = dt::Size(s);
            const uint8_t* q = FindDataType(dt::TypeName(s), dt::TypeLength(s), nullptr);
            if ((f & kDtStatic) || (Skipped(f) && q && Skipped(dt::Flags(q)))) continue;
            if (f & kDtBitSized) {
                if ((uint64_t(offs) + size + 7) / 8 > n) continue;  // not inside the value
                for (uint32_t k = 0; k < size; ++k) {
                    const uint32_t bit = offs + k;
                    const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
                    to[bit / 8] = static_cast<uint8_t>((to[bit / 8] & ~mask) | (from[bit / 8] & mask));
                }
                end = (uint64_t(offs) + size + 7) / 8;
                continue;
            }
            if (uint64_t(offs) + size > n) continue;
            end = uint64_t(offs) + size;
            if ((f & kDtReference) || !q) {
                std::memcpy(to + offs, from + offs, size);
                if (f & kDtConverted) ConvertReference(0, to + offs);
            } else if (!Skipped(dt::Flags(q))) {
                RestoreTypedValue((f & kDtConverted) != 0, q, to + offs, from + offs, size, depth + 1);
            }
        }
        const uint64_t whole = dt::Size(t) < n ? dt::Size(t) : n;
        if (whole > end) std::memcpy(to + end, from + end, whole - end);
        return 0;
    }
    if (dt::Dimensions(t)) {
        const ArrayElements a = ElementsOf(pSymData, t, n);
        for (uint64_t i = 0; i < a.count; ++i)
            RestoreTypedValue(hook, a.type, to + i * a.size, from + i * a.size, static_cast<uint32_t>(a.size),
                              depth + 1);
        return 0;
    }
    if (dt::TypeLength(t)) {
        if (dt::Flags(t) & kDtConverted) {
            std::memcpy(to, from, n);
            ConvertReference(0, to);
            return 0;
        }
        const uint8_t* named = ResolveTypeAlias(dt::TypeName(t), pSymData);
        if (!named) return kHr | kPexErrNotInTable;
        if (named != t) return RestoreTypedValue(hook, named, to, from, n, depth + 1);
    }
    std::memcpy(to, from, n);
    if (hook || (dt::Flags(t) & kDtConverted)) ConvertReference(0, to);
    return 0;
}

uint32_t CPexWatchServerR0::RestoreSymbolValues(uint32_t* remaining, const uint8_t** cursor, void* argument,
                                                PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b) return 0;
    if (!remaining || !cursor || *remaining < 1) return kHr | kPexErrBadSize;
    // First the whole image is measured: a short one changes nothing.
    uint64_t need = 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j)
        if (!(GetSymbolExtFlags(b->pSymbolArray[j].symbol) & kSymExtNotImaged))
            need += sym::Size(b->pSymbolArray[j].symbol);
    if (*remaining < need) return kHr | kPexErrBadSize;
    const uint8_t* in = *cursor;
    m_nSymbolVersion = in[0];
    BeforeRestoreSymbolValues(remaining, cursor, argument);
    if (PexSymbolData* c = pSymData) {
        const uint32_t v = uint32_t(m_nSymbolVersion) << 24;
        m_nStaticHandles = 0;
        for (uint32_t j = 0; j < c->nSymbolArray && j < c->nHandleSlots; ++j) {
            c->pSymbolArray[j].handle = v + m_nStaticHandles;
            c->pHandleTable[m_nStaticHandles++] = &c->pSymbolArray[j];
        }
        for (uint32_t i = 0; i < c->poolCount[0]; ++i) {
            c->poolBase[0][i].handle = v + kPexDynamicHandleBit + i;
            c->poolTable[0][i] = &c->poolBase[0][i];
        }
    }
    uint64_t position = 1;
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) {
        const PexSymbolIndexEntry& index = b->pSymbolArray[j];
        const uint8_t* s = index.symbol;
        const uint32_t ext = GetSymbolExtFlags(s);
        if (ext & kSymExtNotImaged) continue;
        const uint32_t size = sym::Size(s);
        uint32_t n = size;
        uint8_t flags = 0;
        auto* at = static_cast<uint8_t*>(DirectAddress(sym::Group(s), sym::Offset(s), &n, &flags));
        if (at && n >= size) RestoreTypedValue((ext & kSymExtReference) != 0, index.dataType, at, in + position, size, 0);
        position += size;
    }
    *remaining -= static_cast<uint32_t>(position);
    *cursor += position;
    return 0;
}

uint32_t CPexWatchServerR0::GetSymbolDataDigest(uint8_t* digest) {
    PexSymbolData* b = pSymData;
    if (!b) return kHrFail;
    const PexSymbolTables& t = *b->pSymTables;
    uint8_t record[6 * 4 + 3 * 16 + 4];
    uint32_t at = 0;
    for (uint32_t w : {t.nSymbols, t.m_nSymSize, t.nDataTypes, t.m_nDataTSize, t.nPersistent, t.persistentBytes}) {
        StoreU32(record + at, w);
        at += 4;
    }
    auto part = [&](const uint8_t* bytes, uint32_t n) {
        if (!n) return;
        PexMd5Digest(bytes, n, record + at);
        at += 16;
    };
    part(t.symbols, t.m_nSymSize);
    part(t.dataTypes, t.m_nDataTSize);
    part(t.persistent, t.persistentBytes);  // the records, not their locations
    StoreU32(record + at, b->poolCount[0]);
    at += 4;
    uint8_t d[16];
    PexMd5Digest(record, at, d);
    if (digest) std::memcpy(digest, d, 16);
    return 0;
}
