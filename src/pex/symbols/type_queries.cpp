// Questions other modules ask about the table: the type at an address, a
// symbol's entry and type name, a type's entry, GUID and size, and the
// types a type depends on. Answers follow the length protocol; nothing here
// changes the table.
#include <cstring>

#include "pex/server/pex_records.h"
#include "pex/support/sorted_name_map.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/watch_server.h"

namespace {

constexpr uint32_t kNameRoom = 512;
constexpr uint8_t kNoGuid[16] = {};

// Copies `n` bytes when the capacity holds them; the needed length is
// reported either way (the entry and area copies).
uint32_t CopyReporting(const void* from, uint32_t n, uint32_t* length, void* buffer) {
    if (!length) return kPexErrBadSize;
    const uint32_t capacity = *length;
    *length = n;
    if (!buffer) return 0;
    if (capacity < n) return kPexErrBadSize;
    std::memcpy(buffer, from, n);
    return 0;
}

// A text and its NUL; the length unchanged when it does not fit.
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

uint32_t Length(const char* s) { return s ? static_cast<uint32_t>(std::strlen(s)) : 0; }

// The dependent-type walk: every type visited once, nesting bounded, so a
// table whose types name each other ends.
class Dependents {
public:
    Dependents(const PexSymbolData* b, bool all) : b_(b), all_(all) {}
    SortedNameMap listed;

    bool Collect(const uint8_t* t, uint32_t depth) {
        if (depth > kPexTypeDepthLimit) return dt::TypeLength(t) || dt::SubItems(t);
        if (dt::TypeLength(t)) Name(dt::TypeName(t), depth);
        const uint8_t* s = dt::FirstSubItem(t);
        for (uint32_t i = 0; i < dt::SubItems(t); ++i, s += dt::Length(s))
            if (dt::TypeLength(s)) Name(dt::TypeName(s), depth);
        return dt::TypeLength(t) || dt::SubItems(t);
    }

private:
    void Name(const char* name, uint32_t depth) {
        if (seen_.Find(name).found) return;
        seen_.Insert(name);
        const uint8_t* found = FindDataType(b_, name, Length(name));
        if (!found) return;
        const bool structured = Collect(found, depth + 1);
        if (all_ || structured) listed.Insert(name).node->value = const_cast<uint8_t*>(found);
    }

    const PexSymbolData* b_;
    bool all_;
    SortedNameMap seen_;
};

}  // namespace

uint32_t CPexWatchServerR0::SearchForQuery(const char* name, uint32_t* handle, const uint8_t** symbol) {
    uint32_t error = 0;
    *handle = PexSearchSymbol(name, Length(name), &error, nullptr, nullptr, 0, -1);
    if (!*handle) return error ? error : kPexErrSymbolNotFound;
    if (*handle & kPexDynamicHandleBit) return 0;
    *symbol = GetSymbolByHandle(*handle, nullptr);
    return *symbol ? 0 : kPexErrSymbolNotFound;
}

const uint8_t* CPexWatchServerR0::ResolveTypeAlias(const char* typeName, PexSymbolData* block) {
    if (!block || !typeName) return nullptr;
    const uint8_t* t = ::FindDataType(block, typeName, Length(typeName));
    for (uint32_t depth = 0; t && depth < kPexTypeDepthLimit; ++depth) {
        if (!dt::TypeLength(t) || dt::Dimensions(t) || dt::SubItems(t) || (dt::Flags(t) & kDtEnums)) return t;
        t = ::FindDataType(block, dt::TypeName(t), dt::TypeLength(t));
    }
    return nullptr;
}

uint32_t CPexWatchServerR0::GetDataTypeGuidAt(uint32_t group, uint32_t offset, uint32_t size, uint8_t* guid) {
    const uint8_t* t = FindDataTypeByAddress(group, offset, size, false, nullptr);
    if (!t) return kPexErrNotInTable;
    const uint8_t* g = dt::Guid(t);
    if (guid) std::memcpy(guid, g ? g : kNoGuid, 16);
    return 0;
}

uint32_t CPexWatchServerR0::GetDataTypeNameAt(uint32_t group, uint32_t offset, uint32_t size, uint32_t* length,
                                              char* buffer, PexSymbolData* block) {
    const uint8_t* t = FindDataTypeByAddress(group, offset, size, false, block);
    if (!t) return kPexErrNotInTable;
    if (!length || *length <= dt::NameLength(t)) return kPexErrBadSize;
    return CopyText(dt::Name(t), dt::NameLength(t), length, buffer, false);
}

uint32_t CPexWatchServerR0::GetSymbolEntry(const char* name, uint32_t* length, uint8_t* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if (!name || !*name)
        return CopyReporting(pSymData->SymbolBytes(), pSymData->pSymTables->m_nSymSize, length, buffer);
    uint32_t h = 0;
    const uint8_t* s = nullptr;
    if (const uint32_t r = SearchForQuery(name, &h, &s)) return r;
    if (s) return CopyReporting(s, sym::Length(s), length, buffer);
    const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
    uint32_t r = 0;
    char text[kNameRoom];
    uint32_t nameLength = 0;
    if (!e || !e->refCnt) r = kPexErrSymbolNotFound;
    else if (e->pidOffs || !e->pDType || e->pDeRef) r = kPexErrNoHandleInfo;
    // The name as the table rebuilds it; one it cannot is not described.
    else if ((nameLength = RebuildDynName(e, pSymData, text, sizeof text)) != e->symNameLength || !nameLength)
        r = kPexErrNoHandleInfo;
    if (!r) {
        const auto* t = static_cast<const uint8_t*>(e->pDType);
        const bool item = (dt::Flags(t) & kDtDataItem) || dt::Dimensions(t);
        const char* typeText = item ? dt::TypeName(t) : dt::Name(t);
        const uint32_t typeLength = item ? dt::TypeLength(t) : dt::NameLength(t);
        const uint8_t* guid = dt::Guid(t);
        const uint8_t* attributes = (dt::Flags(t) & kDtAttributes) ? dt::Attributes(t) : nullptr;
        uint32_t attributeBytes = 0;
        if (attributes) {
            attributeBytes = 2;
            for (uint32_t i = 0; const uint8_t* a = AttributeAt(attributes, i); ++i)
                attributeBytes += AttributeNameLength(a) + AttributeValueLength(a) + 4;
        }
        const uint32_t n = nameLength + typeLength + dt::CommentLength(t) + 33 + (guid ? 16 : 0) + attributeBytes;
        if (!length) {
            r = kPexErrBadSize;
        } else if (!buffer || *length < n) {
            r = buffer ? kPexErrBadSize : 0;
            *length = n;
        } else {
            std::memset(buffer, 0, n);
            uint16_t flags = item && (dt::Flags(t) & kDtPersistent) ? kSymPersistent : 0;
            if (const auto* index = static_cast<const PexSymbolIndexEntry*>(e->pSym); index && index->symbol)
                flags |= sym::Flags(index->symbol) & 0x0F00;
            if (guid) flags |= kSymTypeGuid;
            if (attributes) flags |= kSymAttributes;
            StoreU32(buffer, n);
            StoreU32(buffer + 4, e->iGroup);
            StoreU32(buffer + 8, e->iOffs);
            StoreU32(buffer + 12, e->size);
            StoreU32(buffer + 16, dt::DataType(t));
            StoreU16(buffer + 20, flags);
            StoreU16(buffer + 24, static_cast<uint16_t>(nameLength));
            StoreU16(buffer + 26, static_cast<uint16_t>(typeLength));
            StoreU16(buffer + 28, dt::CommentLength(t));
            uint8_t* at = buffer + kSymHeaderSize;
            std::memcpy(at, text, nameLength);
            at += nameLength + 1;
            std::memcpy(at, typeText, typeLength);
            at += typeLength + 1;
            std::memcpy(at, dt::Comment(t), dt::CommentLength(t));
            at += dt::CommentLength(t) + 1;
            if (guid) {
                std::memcpy(at, guid, 16);
                at += 16;
            }
            if (attributes) std::memcpy(at, attributes, attributeBytes);
            *length = n;
        }
    }
    ReleaseDynSymbolHandle(h, nullptr);
    return r;
}

uint32_t CPexWatchServerR0::GetDataTypeEntry(const char* typeName, uint32_t* length, uint8_t* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if (!typeName || !*typeName)
        return CopyReporting(pSymData->DataTypeBytes(), pSymData->pSymTables->m_nDataTSize, length, buffer);
    const uint8_t* t = FindDataType(typeName, Length(typeName), nullptr);
    if (!t) return kPexErrSymbolNotFound;
    return CopyReporting(t, dt::Length(t), length, buffer);
}

uint32_t CPexWatchServerR0::GetDataTypeGuidAndSize(const char* typeName, uint8_t* guid, uint32_t* size) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if (!typeName || !*typeName) return kPexErrBadData;
    const uint8_t* t = FindDataType(typeName, Length(typeName), nullptr);
    if (!t) return kPexErrSymbolNotFound;
    const uint8_t* g = dt::Guid(t);
    if (guid) std::memcpy(guid, g ? g : kNoGuid, 16);
    if (size) *size = dt::Size(t);
    return 0;
}

uint32_t CPexWatchServerR0::GetDataTypeGuid(const char* typeName, uint8_t* guid) {
    return GetDataTypeGuidAndSize(typeName, guid, nullptr);
}

uint32_t CPexWatchServerR0::GetDependentDataTypeNames(const char* typeName, bool all, uint32_t* count,
                                                      uint32_t* length, char* buffer) {
    if (!IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if (!typeName || !*typeName) return 0;
    const uint8_t* t = FindDataType(typeName, Length(typeName), nullptr);
    if (!t) return kPexErrSymbolNotFound;
    Dependents walk(pSymData, all);
    walk.Collect(t, 0);
    uint64_t need = 1;
    uint32_t n = 0;
    for (const SortedNameMap::Node* node = walk.listed.First(); node; node = walk.listed.Next(node), ++n)
        need += dt::NameLength(static_cast<const uint8_t*>(node->value)) + 1u;
    if (count) *count = n;
    if (!length) return 0;
    if (!buffer) {
        *length = n ? static_cast<uint32_t>(need) : 0;
        return 0;
    }
    if (*length < need) return kPexErrBadSize;
    char* at = buffer;
    for (const SortedNameMap::Node* node = walk.listed.First(); node; node = walk.listed.Next(node)) {
        const auto* found = static_cast<const uint8_t*>(node->value);
        std::memcpy(at, dt::Name(found), dt::NameLength(found));
        at += dt::NameLength(found);
        *at++ = 0;
    }
    *at = 0;
    *length = static_cast<uint32_t>(need);
    return 0;
}

uint32_t CPexWatchServerR0::GetSymbolTypeName(const char* name, uint32_t* length, char* buffer) {
    if (!IsSymbolTableLoaded() || !name || !*name) return kPexErrSymbolNotFound;
    uint32_t h = 0;
    const uint8_t* s = nullptr;
    if (const uint32_t r = SearchForQuery(name, &h, &s)) return r;
    if (s) return CopyText(sym::TypeName(s), sym::TypeLength(s), length, buffer, true);
    const PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(h, nullptr);
    uint32_t r;
    if (!e || !e->refCnt) {
        r = kPexErrSymbolNotFound;
    } else if (e->pidOffs || !e->pDType) {
        r = kPexErrNoHandleInfo;
    } else {
        const auto* t = static_cast<const uint8_t*>(e->pDType);
        const bool item = (dt::Flags(t) & kDtDataItem) != 0;
        r = CopyText(item ? dt::TypeName(t) : dt::Name(t), item ? dt::TypeLength(t) : dt::NameLength(t), length,
                     buffer, true);
    }
    ReleaseDynSymbolHandle(h, nullptr);
    return r;
}
