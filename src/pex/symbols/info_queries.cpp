// The server's information queries for other modules: the data type at an
// address, symbol and data-type entries by name, GUIDs and sizes, the type
// name of a symbol and the data types a type depends on. None of them
// changes the table; every answer follows the length protocol.
#include <string.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "pex/support/sorted_name_map.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/symbol_parser.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kPexErrNotDescribable = 0x70E;

uint32_t Text(const char* name) { return name ? static_cast<uint32_t>(strnlen(name, 0xFFFF)) : 0; }

// The answer protocol of a whole entry or area: no buffer reports the
// length; a buffer too small gets 0x705 with the length needed.
uint32_t CopyAnswer(const void* data, uint32_t size, uint32_t* length, void* buffer) {
    if (!length) return kPexErrBadSize;
    if (buffer && *length < size) {
        *length = size;
        return kPexErrBadSize;
    }
    if (buffer) std::memcpy(buffer, data, size);
    *length = size;
    return 0;
}

// A NUL-terminated text: the capacity must exceed its length.
uint32_t CopyText(const char* text, uint32_t n, uint32_t* length, char* buffer, bool reportOnShort) {
    if (!length) return kPexErrBadSize;
    if (buffer && *length <= n) {
        if (reportOnShort) *length = n + 1;
        return kPexErrBadSize;
    }
    if (buffer) {
        std::memcpy(buffer, text, n);
        buffer[n] = 0;
    }
    *length = n + 1;
    return 0;
}

// The bytes of an attribute block behind its u16 count.
uint32_t AttributeBytes(const uint8_t* block) {
    uint32_t n = 0;
    for (uint32_t i = 0; const uint8_t* a = AttributeAt(block, i); ++i)
        n += AttributeNameLength(a) + AttributeValueLength(a) + 4u;
    return n;
}

// The set of dependent types: each type is walked once, at most the depth
// limit deep, so a table whose types name each other cannot run away.
struct DependentWalk {
    const PexSymbolData* block;
    const uint8_t* start;
    bool all;
    SortedNameMap names;
    SortedNameMap visited;

    void Take(const char* name, uint32_t length, uint32_t depth) {
        if (!length || names.Find(name).found) return;
        const uint8_t* found = FindDataType(block, name, length);
        if (!found || found == start) return;
        const char* own = dt::Name(found);
        if (depth < kPexTypeDepthLimit && dt::NameLength(found) && !visited.Find(own).found) {
            visited.Insert(own);
            Collect(found, depth + 1);
        }
        if (all || dt::TypeLength(found) || dt::SubItems(found))
            names.Insert(name).node->value = const_cast<uint8_t*>(found);
    }
    void Collect(const uint8_t* entry, uint32_t depth) {
        Take(dt::TypeName(entry), dt::TypeLength(entry), depth);
        const uint8_t* item = dt::FirstSubItem(entry);
        for (uint16_t i = 0; i < dt::SubItems(entry); ++i, item += dt::Length(item))
            Take(dt::TypeName(item), dt::TypeLength(item), depth);
    }
};

// The symbol a query names: a static one's entry, or a dynamic handle
// with its entry in use (null when none); 0 with the error when the search
// found nothing. The caller releases a dynamic handle.
uint32_t SearchForQuery(CPexWatchServerR0& server, const char* name, uint32_t length, const uint8_t*& symbol,
                        const PexDynSymbolArrayEntry*& entry, uint32_t& error) {
    error = kPexErrSymbolNotFound;
    uint32_t found = 0;
    const uint32_t h = server.PexSearchSymbol(name, length, &found, nullptr, nullptr, 0, -1);
    if (!h) {
        if (found) error = found;
        return 0;
    }
    if (!(h & kPexDynamicHandleBit)) {
        symbol = server.GetSymbolByHandle(h, nullptr);
        return symbol ? h : 0;
    }
    entry = server.PexGetDynSymbolArrayEntry(h, nullptr);
    if (entry && !entry->refCnt) entry = nullptr;
    return h;
}

}  // namespace

const uint8_t* CPexWatchServerR0::ResolveTypeAlias(const char* name, uint32_t length, PexSymbolData* block) {
    if (!block) return nullptr;
    const uint8_t* t = ::FindDataType(block, name, length);
    for (uint32_t depth = 0; t && dt::TypeLength(t) && !dt::Dimensions(t) && !dt::SubItems(t) &&
                             !(dt::Flags(t) & kDtEnums);
         ++depth) {
        if (depth >= kPexTypeDepthLimit) return nullptr;
        t = NamedType(block, t);
    }
    return t;
}

uint32_t CPexWatchServerR0::GetDataTypeGuidAt(uint32_t group, uint32_t offset, uint32_t size, uint8_t* guid) {
    const uint8_t* t = FindDataTypeByAddress(group, offset, size, false, nullptr);
    if (!t) return kPexErrNotInTable;
    if (guid) std::memcpy(guid, GetTypeGuid(t), kGuidSize);
    return 0;
}

uint32_t CPexWatchServerR0::GetDataTypeNameAt(uint32_t group, uint32_t offset, uint32_t size, uint32_t* length,
                                              char* buffer, PexSymbolData* block) {
    const uint8_t* t = FindDataTypeByAddress(group, offset, size, false, block);
    if (!t) return kPexErrNotInTable;
    return CopyText(dt::Name(t), dt::NameLength(t), length, buffer, false);
}

uint32_t CPexWatchServerR0::GetSymbolEntry(const char* name, uint32_t* length, uint8_t* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    const uint32_t nameLength = Text(name);
    if (!nameLength) {
        const PexSymbolTables* t = pSymData->pSymTables;
        if (!t || !t->symbols) return kPexErrSymbolNotFound;
        return CopyAnswer(t->symbols, t->m_nSymSize, length, buffer);
    }
    const uint8_t* s = nullptr;
    const PexDynSymbolArrayEntry* e = nullptr;
    uint32_t error = 0;
    const uint32_t h = SearchForQuery(*this, name, nameLength, s, e, error);
    if (!h) return error;
    if (s) return CopyAnswer(s, sym::Length(s), length, buffer);
    uint32_t result = 0;
    const auto* t = e ? static_cast<const uint8_t*>(e->pDType) : nullptr;
    if (!e) {
        result = kPexErrSymbolNotFound;
    } else if (e->pidOffs || !t || e->pDeRef) {
        result = kPexErrNotDescribable;
    } else {
        const bool item = (dt::Flags(t) & kDtDataItem) || dt::Dimensions(t);
        const char* typeText = item ? dt::TypeName(t) : dt::Name(t);
        const uint32_t typeLength = item ? dt::TypeLength(t) : dt::NameLength(t);
        const uint16_t persistent = item && (dt::Flags(t) & kDtPersistent) ? kSymPersistent : 0;
        const uint8_t* guid = dt::Guid(t);
        const uint8_t* attributes = dt::Attributes(t);
        const uint32_t attributeBytes = attributes ? AttributeBytes(attributes) : 0;
        const uint32_t nl = e->symNameLength, cl = dt::CommentLength(t);
        const uint64_t size = uint64_t(nl) + typeLength + cl + 33 + (guid ? kGuidSize : 0) +
                              (attributes ? 2 + attributeBytes : 0);
        if (!length || nl > 0xFFFF || size > 0xFFFFFFFFu) {
            result = kPexErrBadSize;
        } else if (!buffer) {
            *length = static_cast<uint32_t>(size);
        } else if (*length < size) {
            *length = static_cast<uint32_t>(size);
            result = kPexErrBadSize;
        } else {
            std::memset(buffer, 0, size);
            uint16_t flags = persistent;
            if (const auto* owner = static_cast<const PexSymbolIndexEntry*>(e->pSym); owner && owner->symbol)
                flags |= sym::Flags(owner->symbol) & 0x0F00;
            StoreU32(buffer, static_cast<uint32_t>(size));
            StoreU32(buffer + 4, e->iGroup);
            StoreU32(buffer + 8, e->iOffs);
            StoreU32(buffer + 12, e->size);
            StoreU32(buffer + 16, dt::DataType(t));
            StoreU16(buffer + 24, static_cast<uint16_t>(nl));
            StoreU16(buffer + 26, static_cast<uint16_t>(typeLength));
            StoreU16(buffer + 28, static_cast<uint16_t>(cl));
            uint8_t* p = buffer + kSymHeaderSize;
            // The name as the table rebuilds it; else the name searched.
            char* rebuilt = reinterpret_cast<char*>(p);
            if (GetDynSymbolName(e, rebuilt, nl + 1, pSymData) != nl) {
                std::memset(p, 0, nl + 1);
                std::memcpy(p, name, nameLength < nl ? nameLength : nl);
            }
            p += nl + 1;
            std::memcpy(p, typeText, typeLength);
            p += typeLength + 1;
            std::memcpy(p, dt::Comment(t), cl);
            p += cl + 1;
            if (guid) {
                flags |= kSymTypeGuid;
                std::memcpy(p, guid, kGuidSize);
                p += kGuidSize;
            }
            if (attributes) {
                flags |= kSymAttributes;
                std::memcpy(p, attributes, 2 + attributeBytes);
            }
            StoreU16(buffer + 20, flags);
            *length = static_cast<uint32_t>(size);
        }
    }
    ReleaseDynSymbolHandle(h, nullptr);
    return result;
}

// A bit member right below its symbol, by its bit offset; 0 when the entry
// is no such member or the name does not fit.
uint32_t CPexWatchServerR0::BitMemberName(const PexDynSymbolArrayEntry* e, char* buffer, uint32_t capacity) {
    const auto* index = static_cast<const PexSymbolIndexEntry*>(e->pSym);
    if (!index || !index->symbol || !index->dataType || e->pDeRef || !(e->flags & kDynBitAddressed)) return 0;
    const uint8_t* s = index->symbol;
    if (sym::Flags(s) & kSymBitAddressed) return 0;
    const uint64_t base = uint64_t(sym::Offset(s)) * 8;
    if (e->iOffs < base) return 0;
    const uint64_t at = e->iOffs - base;
    const uint8_t* item = dt::FirstSubItem(index->dataType);
    for (uint16_t i = 0; i < dt::SubItems(index->dataType); ++i, item += dt::Length(item)) {
        if (!(dt::Flags(item) & kDtBitSized) || dt::Offs(item) != at || dt::Size(item) != e->size) continue;
        const uint32_t nl = sym::NameLength(s), il = dt::NameLength(item);
        if (uint64_t(nl) + il + 2 > capacity) return 0;
        std::memcpy(buffer, sym::Name(s), nl);
        buffer[nl] = '.';
        std::memcpy(buffer + nl + 1, dt::Name(item), il);
        buffer[nl + 1 + il] = 0;
        return nl + 1 + il;
    }
    return 0;
}

namespace {

constexpr uint32_t kPexGroupBitPointerTarget = 0xF01A;
constexpr uint32_t kDynOverrideMask = 0xC000;

// A name written piece by piece: a piece that does not fit fails it all.
struct NameWriter {
    char* text;
    uint32_t capacity;  // NUL included
    uint32_t length = 0;
    bool ok = true;

    void Put(const char* s, uint32_t n) {
        if (!ok || uint64_t(length) + n + 1 > capacity) {
            ok = false;
            return;
        }
        std::memcpy(text + length, s, n);
        length += n;
        text[length] = 0;
    }
    void Put(const char* s) { Put(s, static_cast<uint32_t>(std::strlen(s))); }
    void Enclosed(const char* open, const char* name, uint32_t n, const char* close) {
        Put(open);
        Put(name, n);
        Put(close);
    }
    // The member path of a place inside a value of `type`; nothing for the
    // whole value.
    void Path(const PexSymbolData* block, const uint8_t* type, uint32_t offset, uint32_t size) {
        if (!ok || (offset == 0 && size >= dt::Size(type))) return;
        const uint32_t n = BuildMemberPath(block, type, offset, size, text + length, capacity - length, true);
        if (!n) {
            text[length] = 0;
            ok = false;
        }
        length += n;
    }
    // "(" the bytes as two hex digits each ")", nothing without bytes.
    void Hex(const uint8_t* bytes, uint32_t n) {
        if (!n) return;
        Put("(");
        for (uint32_t i = 0; i < n && ok; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            Put(two, 2);
        }
        Put(")");
    }
};

bool IsPointerOrReference(const char* name, uint32_t n) {
    return StartsWith(name, n, "POINTER TO ") || StartsWith(name, n, "REFERENCE TO ");
}

bool IsMethodEntry(const PexDynSymbolArrayEntry* x) {
    return (x->flags & kDynNotificationMethod) || ((x->flags & kDynViaMethod) && !(x->flags & kDynProperty));
}

// The bytes a place names: a method's are its owner's value.
uint32_t PlaceSize(const PexDynSymbolArrayEntry* x) {
    const auto* type = static_cast<const uint8_t*>(x->pDType);
    return IsMethodEntry(x) && type ? dt::Size(type) : x->size;
}

// "#", the owner override and interface, the method's name.
void MethodName(NameWriter& w, const PexDynSymbolArrayEntry* x, const uint8_t* method) {
    w.Put("#");
    const auto* owner = static_cast<const uint8_t*>(x->pDType);
    if ((x->flags & kDynOverrideMask) == kDynOverrideOwner && owner)
        w.Enclosed("<", dt::Name(owner), dt::NameLength(owner), ">");
    if (const auto* iface = static_cast<const uint8_t*>(x->ownerType))
        w.Enclosed("<<", dt::Name(iface), dt::NameLength(iface), ">>");
    w.Put(method::Name(method), method::NameLength(method));
}

// A member that fills the whole of `type` and stands for `want` (its own
// type, or what it points or refers to): ".name" down to it. False when no
// member at offset 0 of that size leads there.
bool WholeMember(NameWriter& w, const PexSymbolData* b, const uint8_t* type, uint32_t size, const uint8_t* want,
                 uint32_t depth) {
    if (!type || depth > kPexTypeDepthLimit || dt::Dimensions(type)) return false;
    const uint8_t* sub = dt::FirstSubItem(type);
    for (uint32_t i = 0, n = dt::SubItems(type); i < n; ++i, sub += dt::Length(sub)) {
        if ((dt::Flags(sub) & (kDtStatic | kDtBitSized | kDtProperty)) || dt::Offs(sub) != 0 || dt::Size(sub) != size)
            continue;
        const uint8_t* st = NamedType(b, sub);
        if (!st) continue;
        const uint32_t mark = w.length;
        w.Put(".");
        w.Put(dt::Name(sub), dt::NameLength(sub));
        if (!w.ok) return false;
        if (st == want) return true;
        const char* tn = dt::Name(st);
        const uint32_t tl = dt::NameLength(st);
        for (const char* prefix : {"POINTER TO ", "REFERENCE TO "}) {
            const uint32_t pl = static_cast<uint32_t>(std::strlen(prefix));
            if (StartsWith(tn, tl, prefix) && tl - pl == dt::NameLength(want) &&
                std::memcmp(tn + pl, dt::Name(want), tl - pl) == 0)
                return true;
        }
        if (WholeMember(w, b, st, size, want, depth + 1)) return true;
        w.length = mark;
        w.text[mark] = 0;
    }
    return false;
}

bool IsPropertyEntry(const PexDynSymbolArrayEntry* x) {
    return (x->flags & (kDynViaMethod | kDynProperty)) == (kDynViaMethod | kDynProperty);
}

// The data type whose entry holds a method entry (its owner).
const uint8_t* TypeHolding(const PexSymbolData* b, const uint8_t* method) {
    for (uint32_t i = 0; b && method && i < b->nDataTypes; ++i) {
        const uint8_t* t = b->pDataTypeIndex[i].type;
        if (method > t && method < t + dt::Length(t)) return t;
    }
    return nullptr;
}

// ".", the owner override, the property's name: the place of the object
// that has it inside `host` at `offset` (the property member's own place
// for a property item of the type), its accessor's name without
// "__get"/"__set". False when the name cannot be written.
bool PropertyName(NameWriter& w, const PexSymbolData* b, const PexDynSymbolArrayEntry* x, const uint8_t* host,
                  uint32_t offset) {
    const uint8_t* accessor = static_cast<const uint8_t*>(x->method);
    if (!accessor) std::memcpy(&accessor, x->selection, sizeof accessor);
    if (!accessor || x->ownerType || x->pDeRef || !host) return false;
    const char* name = method::Name(accessor);
    const uint32_t length = method::NameLength(accessor);
    if (length <= 5 || (std::memcmp(name, "__get", 5) != 0 && std::memcmp(name, "__set", 5) != 0)) return false;
    const auto* item = static_cast<const uint8_t*>(x->pDType);
    if (item && (dt::Flags(item) & kDtProperty)) {
        if (offset < dt::Offs(item)) return false;
        offset -= dt::Offs(item);
    }
    const uint8_t* owner = TypeHolding(b, accessor);
    if (!owner) return false;
    const bool override = (x->flags & kDynOverrideMask) == kDynOverrideOwner;
    if (override) {
        w.Path(b, host, offset, dt::Size(owner));
    } else {
        uint32_t n = 0;
        if (!w.ok || !BuildOwnerPath(b, host, offset, name, length, w.text + w.length, w.capacity - w.length, &n))
            return false;
        w.length += n;
    }
    w.Put(".");
    if (override) w.Enclosed("<", dt::Name(owner), dt::NameLength(owner), ">");
    w.Put(name + 5, length - 5);
    return w.ok;
}

}  // namespace

uint32_t CPexWatchServerR0::GetDynSymbolName(const PexDynSymbolArrayEntry* e, char* buffer, uint32_t capacity,
                                             PexSymbolData* block) {
    char scratch[kPexDynNameRoom];
    if (!buffer) {
        buffer = scratch;
        capacity = sizeof scratch;
    }
    if (!e || !capacity) return 0;
    buffer[0] = 0;
    const auto* index = static_cast<const PexSymbolIndexEntry*>(e->pSym);
    const uint8_t* s = index ? index->symbol : nullptr;
    if (!s) return 0;
    const char* symbolType = sym::TypeName(s);
    const uint32_t symbolTypeLength = sym::TypeLength(s);
    NameWriter w{buffer, capacity};
    auto finish = [&]() -> uint32_t {
        if (!w.ok) {
            buffer[0] = 0;
            return 0;
        }
        if (e->symNameLength && w.length > e->symNameLength) {
            w.length = e->symNameLength;
            buffer[w.length] = 0;
        }
        return w.length;
    };
    if (!e->pDType) {
        // A pointer whose target type the table lacks: the symbol, then "^".
        if (!StartsWith(symbolType, symbolTypeLength, "POINTER TO ") || !e->pDeRef || e->pDeRef->pDeRef) return 0;
        w.Put(sym::Name(s), sym::NameLength(s));
        w.Put("^");
        return finish();
    }
    uint32_t depth = 0;
    for (const PexDynSymbolArrayEntry* x = e; x; x = x->pDeRef)
        if (++depth > kPexTypeDepthLimit) return 0;

    // The head: the symbol, its group and offset holding the entry's.
    const bool bitSymbol = sym::Flags(s) & kSymBitAddressed;
    if ((e->flags & kDynBitAddressed) && !bitSymbol) {
        if (!e->pDeRef) {
            w.length = BitMemberName(e, buffer, capacity);
            w.ok = w.length != 0;
            return finish();
        }
        return 0;  // member paths count bytes
    }
    if (sym::Group(s) != e->iGroup || e->iOffs < sym::Offset(s)) return 0;
    const uint32_t at = e->iOffs - sym::Offset(s), size = PlaceSize(e);
    const uint32_t nl = sym::NameLength(s);
    // A property item of the type may lie past the value's own bytes.
    if (IsPropertyEntry(e)) {
        w.Put(sym::Name(s), nl);
        if (!PropertyName(w, block ? block : pSymData, e, index->dataType, at)) return 0;
        return finish();
    }
    if (sym::Size(s) ? at >= sym::Size(s) : at != 0) return 0;
    w.Put(sym::Name(s), nl);
    const bool whole = at == 0 && size >= sym::Size(s);
    const bool plain = !e->pDeRef && !IsMethodEntry(e) && !(e->flags & kDynDerefCopy);
    if ((!whole || (plain && e->symNameLength > nl)) && index->dataType &&
        !IsPointerOrReference(symbolType, symbolTypeLength)) {
        const uint32_t n = BuildMemberPath(block, index->dataType, at, size, buffer + w.length, capacity - w.length, true);
        if (!n && !whole) return 0;
        w.length += n;
    }
    // The chain: "^" behind a pointer, a type override, the place inside
    // what the element before points to.
    const PexDynSymbolArrayEntry* last = e;
    for (const PexDynSymbolArrayEntry* x = e->pDeRef; x && w.ok; last = x, x = x->pDeRef) {
        const auto* target = static_cast<const uint8_t*>(last->pDType);
        if (x->iGroup == kPexGroupPointerTarget || x->iGroup == kPexGroupBitPointerTarget) w.Put("^");
        if (!target) return 0;
        if (last->flags & kDynOverrideMask) w.Enclosed("<", dt::Name(target), dt::NameLength(target), ">");
        // A variant's value type gives no path.
        if (dt::Flags(target) & kDtDataItem) return 0;
        if (IsPropertyEntry(x)) {
            if (!PropertyName(w, block ? block : pSymData, x, target, x->iOffs)) return 0;
            continue;
        }
        if (IsPointerOrReference(dt::Name(target), dt::NameLength(target))) continue;
        if (x->iGroup == kPexGroupBitPointerTarget) {
            // Bits behind a pointer: the path counts bits.
            const uint64_t whole = dt::Flags(target) & kDtBitSized ? dt::Size(target) : uint64_t(dt::Size(target)) * 8;
            if (x->iOffs == 0 && x->size >= whole) continue;
            const uint32_t n = w.ok ? BuildBitMemberPath(block ? block : pSymData, target, x->iOffs, x->size,
                                                         w.text + w.length, w.capacity - w.length)
                                    : 0;
            if (!n) return 0;
            w.length += n;
            continue;
        }
        // A member that fills what the element before points to is told
        // from that whole value by the type it stands for.
        if (x->iOffs == 0 && PlaceSize(x) >= dt::Size(target) && x->pDType && x->pDType != target &&
            !IsMethodEntry(x) && !(x->flags & kDynDerefCopy)) {
            if (!WholeMember(w, block ? block : pSymData, target, PlaceSize(x), static_cast<const uint8_t*>(x->pDType),
                             0))
                return 0;
            continue;
        }
        w.Path(block, target, x->iOffs, PlaceSize(x));
    }
    // The end of the chain: a notification pair, a method, "DEREF OF".
    if (last->flags & kDynNotificationMethod) {
        uint8_t* args = nullptr;
        std::memcpy(&args, last->selection, sizeof args);
        if (!args) return 0;
        const uint8_t *sample = nullptr, *change = nullptr;
        std::memcpy(&sample, args, sizeof sample);
        std::memcpy(&change, args + 8, sizeof change);
        const uint32_t n = LoadU32(args + 16), m = LoadU32(args + 20);
        if (!sample) return 0;
        MethodName(w, last, sample);
        w.Hex(args + 32, n);
        if (change) {
            w.Put("#");
            w.Put(method::Name(change), method::NameLength(change));
            w.Hex(args + 32 + n, m);
        }
    } else if (IsMethodEntry(last) && last->method) {
        MethodName(w, last, static_cast<const uint8_t*>(last->method));
    } else if (last->flags & kDynDerefCopy) {
        w.Put("^");
    }
    return finish();
}

uint32_t CPexWatchServerR0::DynSymbolEntryAnswer(const NuxAddress* source, uint32_t invokeId, bool readWrite,
                                                 uint32_t readLength, uint32_t handle, const char* name,
                                                 uint32_t nameLength) {
    PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(handle, nullptr);
    if (!e || !e->refCnt) return kPexErrSymbolNotFound;
    if (e->pidOffs) return kPexErrNotDescribable;
    const auto* owner = static_cast<const PexSymbolIndexEntry*>(e->pSym);
    const uint8_t* symbol = owner ? owner->symbol : nullptr;
    const bool property = e->flags & kDynProperty, method = (e->flags & kDynViaMethod) && !property;
    // The data type: a method's owner, a property's getter result, else the
    // entry's own; an item of a structure stands for the type it names.
    const uint8_t* t = static_cast<const uint8_t*>(method && e->ownerType ? e->ownerType : e->pDType);
    if (property && e->method && method::ReturnTypeLength(static_cast<const uint8_t*>(e->method)))
        if (const uint8_t* r = ::FindDataType(pSymData, method::ReturnType(static_cast<const uint8_t*>(e->method)),
                                              method::ReturnTypeLength(static_cast<const uint8_t*>(e->method))))
            t = r;
    const char* typeText = nullptr;
    uint32_t typeLength = 0, typeId = 0;
    const PexDynSymbolArrayEntry* last = e;
    uint32_t chain = 0;
    while (last->pDeRef && chain <= kPexTypeDepthLimit) last = last->pDeRef, ++chain;
    if (t) {
        const bool indexed = ::FindDataType(pSymData, dt::Name(t), dt::NameLength(t)) == t;
        const uint8_t* named = indexed || !dt::TypeLength(t) ? nullptr
                                                             : ::FindDataType(pSymData, dt::TypeName(t), dt::TypeLength(t));
        typeText = indexed || !dt::TypeLength(t) ? dt::Name(t) : dt::TypeName(t);
        typeLength = indexed || !dt::TypeLength(t) ? dt::NameLength(t) : dt::TypeLength(t);
        typeId = dt::DataType(named ? named : t);
    } else if (symbol) {
        // A pointer or reference symbol whose target type the table lacks.
        const char* x = sym::TypeName(symbol);
        const uint32_t n = sym::TypeLength(symbol);
        if (chain == 1 && StartsWith(x, n, "POINTER TO ")) {
            typeText = x + 11, typeLength = n - 11;
        } else if (StartsWith(x, n, "REFERENCE TO ")) {
            typeText = x + 13, typeLength = n - 13;
        } else {
            return kPexErrSymbolNotFound;
        }
        typeId = GetElementaryTypeId(typeText, typeLength);
    } else {
        return kPexErrSymbolNotFound;
    }
    // The name as the table rebuilds it, else the one the client gave.
    char text[kPexDynNameRoom];
    uint32_t nl = GetDynSymbolName(e, text, sizeof text, pSymData);
    if (!nl && name && nameLength && nameLength < sizeof text) {
        nl = e->symNameLength && nameLength > e->symNameLength ? e->symNameLength : nameLength;
        std::memcpy(text, name, nl);
    }
    if (!nl) return kPexErrNotDescribable;
    text[nl] = 0;
    const uint8_t* guid = t ? dt::Guid(t) : nullptr;
    if (t && !guid && dt::TypeLength(t))
        if (const uint8_t* named = ::FindDataType(pSymData, dt::TypeName(t), dt::TypeLength(t))) guid = dt::Guid(named);
    const char* comment = t ? dt::Comment(t) : "";
    const uint32_t cl = t ? dt::CommentLength(t) : 0;
    const uint64_t base = uint64_t(kSymHeaderSize) + nl + typeLength + cl + 3 + (guid ? kGuidSize : 0);
    if (base > 0xFFFFFFu) return kPexErrBadSize;
    // As many of the attributes as the read length holds.
    const uint8_t* attributes = t ? dt::Attributes(t) : nullptr;
    uint32_t taken = 0, attributeBytes = 0;
    for (uint32_t i = 0; attributes; ++i) {
        const uint8_t* a = AttributeAt(attributes, i);
        if (!a) break;
        const uint32_t n = AttributeNameLength(a) + AttributeValueLength(a) + 4u;
        if (base + 2 + attributeBytes + n > readLength) break;
        attributeBytes += n;
        ++taken;
    }
    const uint32_t size = static_cast<uint32_t>(base + (taken ? 2 + attributeBytes : 0));
    auto* entry = static_cast<uint8_t*>(MemAlloc(size));
    if (!entry) return kPexErrNoMemory;
    std::memset(entry, 0, size);
    uint16_t flags = symbol ? static_cast<uint16_t>(sym::Flags(symbol) & 0x0F00) : 0;
    if (t && (dt::Flags(t) & kDtDataItem) && (dt::Flags(t) & kDtPersistent)) flags |= kSymPersistent;
    StoreU32(entry, size);
    StoreU32(entry + 4, property && !e->pDeRef ? kPexGroupInvalid : last->iGroup);
    StoreU32(entry + 8, property && !e->pDeRef ? 0 : last->iOffs);
    StoreU32(entry + 12, last->size);
    StoreU32(entry + 16, typeId);
    StoreU16(entry + 24, static_cast<uint16_t>(nl));
    StoreU16(entry + 26, static_cast<uint16_t>(typeLength));
    StoreU16(entry + 28, static_cast<uint16_t>(cl));
    uint8_t* p = entry + kSymHeaderSize;
    std::memcpy(p, text, nl);
    p += nl + 1;
    std::memcpy(p, typeText, typeLength);
    p += typeLength + 1;
    std::memcpy(p, comment, cl);
    p += cl + 1;
    if (guid) {
        flags |= kSymTypeGuid;
        std::memcpy(p, guid, kGuidSize);
        p += kGuidSize;
    }
    if (taken) {
        flags |= kSymAttributes;
        StoreU16(p, static_cast<uint16_t>(taken));
        std::memcpy(p + 2, attributes + 2, attributeBytes);
    }
    StoreU16(entry + 20, flags);
    const uint32_t n = size < readLength ? size : readLength;
    if (readWrite)
        PexReadWriteAnswer(source, invokeId, 0, n, entry);
    else
        PexReadAnswer(source, invokeId, 0, n, entry);
    MemFree(entry);
    return 0;
}

uint32_t CPexWatchServerR0::GetDataTypeEntry(const char* name, uint32_t* length, uint8_t* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    const uint32_t nameLength = Text(name);
    if (!nameLength) {
        const PexSymbolTables* t = pSymData->pSymTables;
        if (!t || !t->dataTypes) return kPexErrNotDescribable;
        return CopyAnswer(t->dataTypes, t->m_nDataTSize, length, buffer);
    }
    const uint8_t* t = ::FindDataType(pSymData, name, nameLength);
    if (!t) return kPexErrSymbolNotFound;
    return CopyAnswer(t, dt::Length(t), length, buffer);
}

uint32_t CPexWatchServerR0::GetDataTypeGuid(const char* name, uint8_t* guid) {
    uint32_t size = 0;
    return GetDataTypeGuidAndSize(name, guid, &size);
}

uint32_t CPexWatchServerR0::GetDataTypeGuidAndSize(const char* name, uint8_t* guid, uint32_t* size) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    const uint32_t nameLength = Text(name);
    if (!nameLength) return kPexErrBadData;
    const uint8_t* t = ::FindDataType(pSymData, name, nameLength);
    if (!t) return kPexErrSymbolNotFound;
    if (guid) std::memcpy(guid, GetTypeGuid(t), kGuidSize);
    if (size) *size = dt::Size(t);
    return 0;
}

uint32_t CPexWatchServerR0::GetDependentDataTypeNames(const char* name, bool all, uint32_t* count, uint32_t* length,
                                                      char* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    const uint32_t nameLength = Text(name);
    if (!nameLength) return 0;
    const uint8_t* t = ::FindDataType(pSymData, name, nameLength);
    if (!t) return kPexErrSymbolNotFound;
    DependentWalk walk{pSymData, t, all, {}, {}};
    walk.Collect(t, 0);
    uint64_t needed = 1;
    for (const SortedNameMap::Node* n = walk.names.First(); n; n = walk.names.Next(n))
        needed += dt::NameLength(static_cast<const uint8_t*>(n->value)) + 1u;
    if (count) *count = walk.names.Count();
    if (!length || needed > 0xFFFFFFFFu) return kPexErrBadSize;
    if (!buffer) {
        *length = walk.names.Count() ? static_cast<uint32_t>(needed) : 0;
        return 0;
    }
    if (*length < needed) return kPexErrBadSize;
    char* p = buffer;
    for (const SortedNameMap::Node* n = walk.names.First(); n; n = walk.names.Next(n)) {
        const auto* found = static_cast<const uint8_t*>(n->value);
        std::memcpy(p, dt::Name(found), dt::NameLength(found));
        p += dt::NameLength(found);
        *p++ = 0;
    }
    *p = 0;
    *length = static_cast<uint32_t>(needed);
    return 0;
}

uint32_t CPexWatchServerR0::GetSymbolTypeName(const char* name, uint32_t* length, char* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    const uint32_t nameLength = Text(name);
    if (!nameLength) return kPexErrSymbolNotFound;
    const uint8_t* s = nullptr;
    const PexDynSymbolArrayEntry* e = nullptr;
    uint32_t error = 0;
    const uint32_t h = SearchForQuery(*this, name, nameLength, s, e, error);
    if (!h) return error;
    if (s) return CopyText(sym::TypeName(s), sym::TypeLength(s), length, buffer, true);
    uint32_t result;
    const auto* t = e ? static_cast<const uint8_t*>(e->pDType) : nullptr;
    if (!e) {
        result = kPexErrSymbolNotFound;
    } else if (e->pidOffs || !t) {
        result = kPexErrNotDescribable;
    } else if (dt::Flags(t) & kDtDataItem) {
        result = CopyText(dt::TypeName(t), dt::TypeLength(t), length, buffer, true);
    } else {
        result = CopyText(dt::Name(t), dt::NameLength(t), length, buffer, true);
    }
    ReleaseDynSymbolHandle(h, nullptr);
    return result;
}
