// The restore of one persistent record: a symbol record makes its symbol
// current, member records extend its name; a value whose type changed is
// restored element by element, guided by the saved type descriptions.
#include <cstdio>
#include <cstring>

#include "pex/symbols/persistent_data.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/copy_list.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kDtNeverCopied = 0x80000;
constexpr uint32_t kDepthMask = 0x3FF;

bool NeverCopied(const uint8_t* t) { return t && (dt::Flags(t) & kDtNeverCopied); }

// The type a data item or alias stands for, at most the depth limit deep.
const uint8_t* Resolved(const PexSymbolData* block, const uint8_t* t) {
    for (uint32_t depth = 0; t && !dt::Dimensions(t) && !dt::SubItems(t) && dt::TypeLength(t) &&
                             !(dt::Flags(t) & kDtEnums);
         ++depth) {
        const uint8_t* next = NamedType(block, t);
        if (!next || depth >= kPexTypeDepthLimit) return t;
        t = next;
    }
    return t;
}

// A variant record whose address came with saved data: that address was
// another run's, so the record keeps its header and holds nothing.
void ForgetHeldAddress(PexVariantRecord& v) {
    if (v.flags & kVariantExternal) std::memset(v.data, 0, sizeof v.data);
    v.flags = static_cast<uint8_t>(v.flags & ~(kVariantExternal | kVariantOwned));
}

// The variant record itself (not a type that merely contains variants).
bool IsVariantItem(const PexSymbolData* block, const uint8_t* t) {
    if (!t || !block->pVariantType) return false;
    return t == block->pVariantType || Resolved(block, t) == block->pVariantType;
}

// A sub-item's GUID, or that of the type it names: compilers leave it off
// most members.
const uint8_t* ItemGuid(const PexSymbolData* block, const uint8_t* item) {
    if (const uint8_t* g = dt::Guid(item)) return g;
    const uint8_t* t = dt::TypeLength(item) ? NamedType(block, item) : nullptr;
    return t ? dt::Guid(t) : nullptr;
}

bool SameGuid(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, kGuidSize) == 0; }

// The name buffer of a pass: appends that do not fit fail and change nothing.
struct NameCursor {
    char* text;
    uint32_t length;
    bool Append(const char* s, uint32_t n) {
        if (uint64_t(length) + n + 1 > kPexRestoreNameRoom) return false;
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = 0;
        return true;
    }
    void Cut(uint32_t n) {
        length = n;
        text[n] = 0;
    }
};

class TypedRestore {
public:
    TypedRestore(CPexWatchServerR0& server, PexSymbolData* saved) : s_(server), saved_(saved) {}

    uint32_t ByType(NameCursor& n, const uint8_t* guid, const uint8_t* p, uint32_t room, uint32_t depth);

private:
    uint32_t Search(const NameCursor& n) {
        uint32_t error = 0;
        return s_.PexSearchSymbol(n.text, n.length, &error, nullptr, nullptr, 0, -1);
    }
    void Release(uint32_t h) { s_.ReleaseDynSymbolHandle(h, nullptr); }
    bool Write(uint32_t h, const uint8_t* p, uint32_t size) {
        return s_.PexWriteValue(kPexGroupConvertValue, h, size, p) == 0;
    }
    const PexSymbolData* Current() const { return s_.SymbolData(); }
    // The current type of the value a handle names.
    const uint8_t* CurrentType(uint32_t h) {
        if (h & kPexDynamicHandleBit) {
            const PexDynSymbolArrayEntry* e = s_.PexGetDynSymbolArrayEntry(h, nullptr);
            const auto* d = e ? static_cast<const uint8_t*>(e->pDType) : nullptr;
            return d ? Resolved(Current(), d) : nullptr;
        }
        const uint8_t* sym = s_.GetSymbolByHandle(h, nullptr);
        return sym ? Resolved(Current(), ::FindDataType(Current(), sym::TypeName(sym), sym::TypeLength(sym)))
                   : nullptr;
    }
    uint32_t Element(NameCursor& n, const uint8_t* savedType, const uint8_t* p, uint32_t room, uint32_t depth);
    uint32_t Dimension(NameCursor& n, const uint8_t* array, const uint8_t* element, uint32_t stride, uint32_t dim,
                       const uint8_t* p, uint32_t room, uint32_t depth);
    uint32_t Other(NameCursor& n, const uint8_t* S, const uint8_t* p, uint32_t room);

    CPexWatchServerR0& s_;
    PexSymbolData* saved_;
};

const uint8_t* SavedByGuid(const PexSymbolData* saved, const uint8_t* guid) {
    for (uint32_t i = 0; saved && i < saved->nDataTypes; ++i) {
        const uint8_t* t = saved->pDataTypeIndex[i].type;
        if ((dt::Flags(t) & kDtTypeGuid) && SameGuid(dt::Guid(t), guid)) return t;
    }
    return nullptr;
}

// The value of a member or element named by n, of saved type `item` at p:
// copied when its type is the same, else restored by its saved type.
uint32_t TypedRestore::Element(NameCursor& n, const uint8_t* item, const uint8_t* p, uint32_t room, uint32_t depth) {
    const uint32_t size = dt::Size(item);
    const uint32_t h = Search(n);
    if (!h) return 0;
    uint32_t count = 0;
    const uint8_t* current = CurrentType(h);
    const uint8_t* savedGuid = ItemGuid(saved_, item);
    const uint8_t* currentGuid = current ? dt::Guid(current) : nullptr;
    if (!current) {
        count = 0;
    } else if (savedGuid && currentGuid && !SameGuid(savedGuid, currentGuid)) {
        count = ByType(n, savedGuid, p, room, depth + 1);
    } else if (size <= room && !NeverCopied(current) && size == dt::Size(current) && Write(h, p, size)) {
        count = CountPersistentElements(Current(), current);
    }
    Release(h);
    return count;
}

uint32_t TypedRestore::Dimension(NameCursor& n, const uint8_t* array, const uint8_t* element, uint32_t stride,
                                 uint32_t dim, const uint8_t* p, uint32_t room, uint32_t depth) {
    const uint32_t dims = dt::Dimensions(array);
    const uint32_t c = dt::DimCount(array, dim);
    if (!c) return 0;
    const uint32_t step = stride / c;
    uint32_t sum = 0;
    const uint32_t mark = n.length;
    for (uint32_t i = 0; i < c && uint64_t(i) * step <= room; ++i) {
        char index[24];
        const int k = std::snprintf(index, sizeof index, dim + 1 == dims ? "%ld]" : "%ld,",
                                    static_cast<long>(dt::DimLower(array, dim)) + i);
        if (n.Append(index, static_cast<uint32_t>(k))) {
            const uint8_t* q = p + uint64_t(i) * step;
            const uint32_t left = room - i * step;
            sum += dim + 1 == dims ? Element(n, element, q, left < step ? left : step, depth)
                                   : Dimension(n, array, element, step, dim + 1, q, left, depth);
        }
        n.Cut(mark);
    }
    return sum;
}

// An enumerator of the value: its entry (u8 name length, u8, name, value).
const uint8_t* FindEnumerator(const uint8_t* t, uint64_t value) {
    const uint8_t* e = dt::Enums(t);
    const uint32_t size = dt::Size(t);
    if (!e || size > 8) return nullptr;
    const uint8_t* q = e + 2;
    for (uint32_t i = 0; i < LoadU16(e); ++i) {
        const uint32_t nl = q[0];
        uint64_t x = 0;
        std::memcpy(&x, q + 2 + nl, size);
        if (x == value) return q;
        q += 2 + nl + size;
    }
    return nullptr;
}

uint32_t TypedRestore::Other(NameCursor& n, const uint8_t* S, const uint8_t* p, uint32_t room) {
    const uint32_t h = Search(n);
    if (!h) return 0;
    uint32_t count = 0;
    const uint8_t* G = CurrentType(h);
    const uint32_t sSize = dt::Size(S), gSize = G ? dt::Size(G) : 0;
    const bool sameName = G && EqualsNoCase(dt::Name(S), dt::NameLength(S), dt::Name(G), dt::NameLength(G));
    const bool sEnum = dt::Flags(S) & kDtEnums, gEnum = G && (dt::Flags(G) & kDtEnums);
    if (!G || sSize > room) {
        count = 0;
    } else if (sameName && sEnum && gEnum) {
        // Restored when the value's name still stands for the same value.
        uint64_t v = 0;
        if (sSize == 1 || sSize == 2 || sSize == 4 || sSize == 8) std::memcpy(&v, p, sSize);
        const uint8_t* se = sSize == 1 || sSize == 2 || sSize == 4 || sSize == 8 ? FindEnumerator(S, v) : nullptr;
        const uint8_t* ge = se ? FindEnumerator(G, v) : nullptr;
        if (se && ge && se[0] == ge[0] && std::memcmp(se + 2, ge + 2, se[0]) == 0 &&
            Write(h, ge + 2 + ge[0], gSize))
            count = 1;
    } else if (!sameName || gEnum || sEnum) {
        const bool narrow = StartsWith(dt::Name(S), dt::NameLength(S), "STRING") &&
                            StartsWith(dt::Name(G), dt::NameLength(G), "STRING");
        const bool wide = StartsWith(dt::Name(S), dt::NameLength(S), "WSTRING") &&
                          StartsWith(dt::Name(G), dt::NameLength(G), "WSTRING");
        // Cut to the new length; either way the last character's place
        // keeps the terminator, so a saved text without its NUL does not
        // run on into whatever follows.
        const uint32_t end = wide ? 2u : 1u;
        if ((narrow || wide) && gSize > end && sSize > end) {
            const uint32_t n = gSize < sSize ? gSize : sSize;
            auto* cut = static_cast<uint8_t*>(MemAllocOrRaise(n));
            std::memset(cut, 0, n);
            std::memcpy(cut, p, n - end);
            if (Write(h, cut, n)) count = 1;
            MemFree(cut);
        }
    } else if (sSize == gSize && Write(h, p, gSize)) {
        count = CountPersistentElements(Current(), G);
    }
    Release(h);
    return count;
}

uint32_t TypedRestore::ByType(NameCursor& n, const uint8_t* guid, const uint8_t* p, uint32_t room, uint32_t depth) {
    if (depth > kPexTypeDepthLimit) return 0;
    const uint8_t* S = SavedByGuid(saved_, guid);
    if (!S) return 0;
    if (dt::Dimensions(S)) {
        const uint8_t* E = NamedType(saved_, S);
        if (!E || !dt::DimCount(S, 0)) return 0;
        const uint32_t mark = n.length;
        uint32_t sum = 0;
        if (n.Append("[", 1)) sum = Dimension(n, S, E, dt::Size(S), 0, p, room, depth);
        n.Cut(mark);
        return sum;
    }
    if (dt::SubItems(S)) {
        const uint32_t mark = n.length;
        uint32_t sum = 0;
        const uint8_t* item = dt::FirstSubItem(S);
        for (uint16_t i = 0; i < dt::SubItems(S); ++i, item += dt::Length(item)) {
            if (dt::Flags(item) & (kDtStatic | kDtNeverCopied | kDtProperty)) continue;
            const uint32_t offs = dt::Offs(item);
            if (offs > room) continue;
            if (n.Append(".", 1) && n.Append(dt::Name(item), dt::NameLength(item)))
                sum += Element(n, item, p + offs, room - offs, depth);
            n.Cut(mark);
        }
        return sum;
    }
    return Other(n, S, p, room);
}

}  // namespace

bool ReadPersistentRecord(const uint8_t* record, uint32_t length, PexPersistentView& v) {
    if (!record || length < 12) return false;
    v.length = LoadU32(record);
    if (v.length < 12 || v.length > length) return false;
    v.dataSize = LoadU32(record + 4);
    v.flags = LoadU16(record + 8);
    v.depth = v.flags & kDepthMask;
    v.nameLength = LoadU16(record + 10);
    v.name = reinterpret_cast<const char*>(record + 12);
    const uint64_t dataStart = 12 + ((uint64_t(v.nameLength) + 4) & ~uint64_t(3));
    const uint64_t bytes = v.flags & kPersistentBitValue ? (uint64_t(v.dataSize) + 7) / 8 : v.dataSize;
    if (dataStart + bytes > v.length) return false;
    v.data = record + dataStart;
    v.dataBytes = static_cast<uint32_t>(bytes);
    v.guid = nullptr;
    if (v.flags & kPersistentGuid) {
        const uint64_t at = dataStart + ((bytes + 3) & ~uint64_t(3));
        if (at + kGuidSize > v.length) return false;
        v.guid = record + at;
    }
    return true;
}

uint32_t CountPersistentElements(const PexSymbolData* block, const uint8_t* t) {
    uint64_t r = 1;
    for (uint32_t depth = 0; t; ++depth) {
        if (depth > kPexTypeDepthLimit) return 0;
        if (dt::Dimensions(t)) {
            const uint8_t* e = NamedType(block, t);
            if (!e) return static_cast<uint32_t>(r);
            if (NeverCopied(e)) return 0;
            r *= dt::ElementProduct(t);
            if (r > 0xFFFFFFFFu) return 0xFFFFFFFFu;
            t = e;
            continue;
        }
        if (!dt::SubItems(t)) {
            const uint8_t* named = dt::TypeLength(t) && !(dt::Flags(t) & kDtEnums) ? NamedType(block, t) : nullptr;
            if (!named) return static_cast<uint32_t>(r);
            t = named;
            continue;
        }
        uint64_t sum = 0;
        const uint8_t* item = dt::FirstSubItem(t);
        for (uint16_t i = 0; i < dt::SubItems(t); ++i, item += dt::Length(item)) {
            if (dt::Flags(item) & (kDtStatic | kDtNeverCopied | kDtProperty)) continue;
            const uint8_t* it = dt::TypeLength(item) ? NamedType(block, item) : nullptr;
            if (!it) sum += 1;
            else if (!NeverCopied(it)) sum += CountPersistentElements(block, depth < kPexTypeDepthLimit ? it : nullptr);
        }
        r *= sum;
        return r > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
    }
    return 0;
}

uint32_t GetEnumCount(const uint8_t* t) {
    const uint8_t* e = t ? dt::Enums(t) : nullptr;
    return e ? LoadU16(e) : 0;
}

int32_t CPexWatchServerR0::RestorePersistentRecord(const uint8_t* record, uint32_t length,
                                                   PexRestoreContext& c, PexSymbolData* savedTypes) {
    PexPersistentView v{};
    if (!ReadPersistentRecord(record, length, v) || v.nameLength >= kPexRestoreNameRoom ||
        v.depth >= kPexRestoreDepths) {
        // An unreadable symbol record leaves no symbol for the members behind it.
        if (!record || length < 12 || (LoadU16(record + 8) & kDepthMask) == 0) c.symbol = nullptr;
        return kPexRestoreNotFound;
    }
    const bool container = v.flags & kPersistentContainer;
    NameCursor n{c.name, 0};
    if (v.depth == 0) {
        c.depth = 0;
        c.symbol = FindSymbolIndexEntry(pSymData, v.name, v.nameLength);
        if (!c.symbol || (sym::Flags(c.symbol->symbol) & kSymInterfacePointer)) {
            c.symbol = nullptr;
            return kPexRestoreNotFound;
        }
        const uint8_t* s = c.symbol->symbol;
        if (!n.Append(sym::Name(s), sym::NameLength(s))) {
            c.symbol = nullptr;  // no room for the names of its members
            return kPexRestoreNotFound;
        }
        c.depthLength[0] = static_cast<uint16_t>(n.length);
        if (container) return 0;
        if (!(sym::Flags(s) & kSymPersistent)) return kPexRestoreNotPersistent;
        const uint8_t* current = ::FindDataType(pSymData, sym::TypeName(s), sym::TypeLength(s));
        if (savedTypes && savedTypes->nDataTypes && sym::Guid(s) && v.guid && !SameGuid(v.guid, sym::Guid(s))) {
            const uint32_t total = CountPersistentElements(pSymData, current);
            TypedRestore restore(*this, savedTypes);
            const uint32_t r = restore.ByType(n, v.guid, v.data, v.dataBytes, 0);
            return r == total ? 0 : r > 0 ? 1 : kPexRestoreNotFound;
        }
        if (sym::Flags(s) & kSymBitAddressed) {
            // Its own bits only: the neighbours in the same bytes keep theirs.
            const uint32_t first = sym::Offset(s) % 8;
            const uint32_t count = sym::Size(s) < v.dataBytes * 8 ? sym::Size(s) : v.dataBytes * 8;
            uint32_t room = (first + count + 7) / 8;
            uint8_t flags = 0;
            auto* at = static_cast<uint8_t*>(GetValueMemory(sym::Group(s), sym::Offset(s), &room, &flags));
            if (!at || room < (first + count + 7) / 8) return 0;
            BeginValueAccess();
            for (uint32_t j = 0; j < count; ++j) {
                const uint32_t bit = first + j;
                const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
                const bool set = (v.data[j / 8] >> (j % 8)) & 1u;
                at[bit / 8] = static_cast<uint8_t>(set ? at[bit / 8] | mask : at[bit / 8] & ~mask);
            }
            EndValueAccess();
            return 0;
        }
        uint32_t size = sym::Size(s);
        uint8_t flags = 0;
        auto* memory = static_cast<uint8_t*>(GetValueMemory(sym::Group(s), sym::Offset(s), &size, &flags));
        if (!memory) return 0;
        if (v.dataSize == 0) {
            if (uint64_t(v.data - record) + 1 > v.length) return 0;
            BeginValueAccess();
            const uint32_t bit = sym::Offset(s) % 8;
            *memory = static_cast<uint8_t>((*memory & ~(1u << bit)) | ((v.data[0] & 1u) << bit));
            EndValueAccess();
            return 0;
        }
        if (!current || NeverCopied(current)) return 0;
        const uint32_t copy = v.dataBytes < size ? v.dataBytes : size;
        const bool variant = (GetSymbolExtFlags(s) & kSymExtVariant) && sym::Size(s) == 32 && copy == 32;
        BeginValueAccess();
        if (variant) ReleaseVariantDeep(pSymData, *reinterpret_cast<PexVariantRecord*>(memory));
        const uint32_t r = CopyTypedValue(pSymData, current, memory, v.data, copy);
        EndValueAccess();
        if (static_cast<int32_t>(r) < 0) return static_cast<int32_t>(r);
        if (variant && (memory[23] & kVariantOwned)) ForgetHeldAddress(*reinterpret_cast<PexVariantRecord*>(memory));
        return 0;
    }
    if (!c.symbol) return 0;
    // A member record extends the name of the depth above it.
    if (v.depth > c.depth + 1) return kPexRestoreNotFound;
    c.depth = v.depth - 1;
    n.length = c.depthLength[c.depth];
    if (!n.Append(v.name, v.nameLength)) {
        n.Cut(c.depthLength[c.depth]);
        return kPexRestoreNotFound;
    }
    c.depth = v.depth;
    c.depthLength[c.depth] = static_cast<uint16_t>(n.length);
    if (container) return 0;
    uint32_t error = 0;
    const uint32_t h = PexSearchSymbol(n.text, n.length, &error, nullptr, nullptr, 0, -1);
    if (!h) return kPexRestoreNotFound;
    if (!(h & kPexDynamicHandleBit)) return 0;
    int32_t result = 0;
    const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
    const auto* d = e ? static_cast<const uint8_t*>(e->pDType) : nullptr;
    if (!d) {
        result = kPexRestoreNotFound;
    } else if (!(dt::Flags(d) & kDtPersistent)) {
        result = kPexRestoreNotPersistent;
    } else if (const uint8_t* g = ItemGuid(pSymData, d); g && v.guid && !SameGuid(g, v.guid)) {
        if (!savedTypes || !savedTypes->nDataTypes) {
            result = kPexRestoreIncompatible;
        } else {
            const uint32_t total = CountPersistentElements(pSymData, d);
            TypedRestore restore(*this, savedTypes);
            const uint32_t r = restore.ByType(n, v.guid, v.data, v.dataBytes, 0);
            result = r == total ? 0 : r > 0 ? 1 : kPexRestoreNotFound;
        }
    } else if (v.dataBytes == sizeof(PexVariantRecord) && IsVariantItem(pSymData, d)) {
        // A variant: what it holds goes, the saved record comes without the
        // saved run's address (its flat image follows in the second section).
        PexDynSymbolArrayEntry* x = PexGetDynSymbolArrayEntry(h, nullptr);
        void* address = nullptr;
        uint32_t want = sizeof(PexVariantRecord), size = 0;
        if (x && ResolveDynValueAddress(&x, &address, &want, &size, 0) == 0 && address &&
            want >= sizeof(PexVariantRecord))
            ReleaseVariantDeep(pSymData, *static_cast<PexVariantRecord*>(address));
        PexVariantRecord saved;
        std::memcpy(&saved, v.data, sizeof saved);
        ForgetHeldAddress(saved);
        PexWriteValue(kPexGroupConvertValue, h, sizeof saved, &saved);
    } else {
        PexWriteValue(kPexGroupConvertValue, h, v.dataBytes, v.data);
    }
    ReleaseDynSymbolHandle(h, nullptr);
    return result;
}

int32_t CPexWatchServerR0::RestoreDynamicRecord(const uint8_t* record, uint32_t length, PexRestoreContext& c,
                                                PexSymbolData*) {
    PexPersistentView v;
    if (!ReadPersistentRecord(record, length, v) || v.nameLength >= kPexRestoreNameRoom) return kPexRestoreNotFound;
    NameCursor n{c.name, 0};
    n.Append(v.name, v.nameLength);
    const bool flat = n.length && n.text[n.length - 1] == '^';
    if (flat) n.Cut(n.length - 1);
    uint32_t error = 0;
    const uint32_t h = PexSearchSymbol(n.text, n.length, &error, nullptr, nullptr, 0, -1);
    if (!h) return kPexRestoreNotFound;
    if (h & kPexDynamicHandleBit) {
        PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
        if (!e) return kPexRestoreNotFound;
        void* address = nullptr;
        uint32_t want = flat ? 32 : v.dataBytes, size = 0;
        if (ResolveDynValueAddress(&e, &address, &want, &size, 0) == 0 && address) {
            if (flat && want >= 32) {
                auto* variant = static_cast<PexVariantRecord*>(address);
                ForgetHeldAddress(*variant);
                ReadFlatVariant(v.data, v.dataBytes, variant);
            } else if (!flat && (v.flags & kPersistentBitValue)) {
                // A bit member: its own bits only, from its bit position.
                const uint32_t count = v.dataSize < e->size ? v.dataSize : e->size;
                if (count && IsValueRangeValid(address, (e->iOffs % 8 + count + 7) / 8)) {
                    BeginValueAccess();
                    CopyBits(count, address, v.data, e->iOffs % 8, 0);
                    EndValueAccess();
                }
            } else if (!flat && e->pDType) {
                const uint32_t copy = v.dataBytes < want ? v.dataBytes : want;
                CopyTypedValue(pSymData, static_cast<const uint8_t*>(e->pDType), static_cast<uint8_t*>(address),
                               v.data, copy);
            }
        }
        ReleaseDynSymbolHandle(h, nullptr);
        return 0;
    }
    if (IsStaticHandleInRange(h))
        if (const uint8_t* s = GetSymbolByHandle(h, nullptr)) {
            uint32_t size = sym::Size(s);
            uint8_t flags = 0;
            auto* memory = static_cast<uint8_t*>(GetValueMemory(sym::Group(s), sym::Offset(s), &size, &flags));
            if (memory && flat && size >= 32) {
                ForgetHeldAddress(*reinterpret_cast<PexVariantRecord*>(memory));
                ReadFlatVariant(v.data, v.dataBytes, reinterpret_cast<PexVariantRecord*>(memory));
            } else if (memory && !flat) {
                const uint8_t* t = ::FindDataType(pSymData, sym::TypeName(s), sym::TypeLength(s));
                if (t) CopyTypedValue(pSymData, t, memory, v.data, v.dataBytes < size ? v.dataBytes : size);
            }
        }
    return 0;
}
