#include <algorithm>
#include <cstring>
#include <new>

#include "pex/support/avl_tree.h"
#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_block.h"
#include "pex/symbols/member_lists.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr char kMsgDataTypeOver[] = "CPexWatchServerR0::AllocSymbolData, offs > m_nDataTSize!";
constexpr char kMsgDataTypeTotal[] = "CPexWatchServerR0::AllocSymbolData, offs != m_nDataTSize!";
constexpr char kMsgSymbolOver[] = "CPexWatchServerR0::AllocSymbolData, offs > m_nSymSize!";
constexpr char kMsgSymbolTotal[] = "CPexWatchServerR0::AllocSymbolData, offs != m_nSymSize!";
constexpr char kMsgFailed[] = "CPexWatchServerR0::AllocSymbolData, failed!";
constexpr uint32_t kVariantSize = 32;
constexpr uint32_t kMemoryServiceGroup = 4;
constexpr uint32_t kPoolInvokeId = 0xFE0000;
constexpr uint32_t kPexMaxExpandedTable = 64u << 20;

struct Header {
    uint32_t nSymbols, symBytes, nDataTypes, dtBytes, requested, reported, flags, expSym, expDt, version;
    const uint8_t* guid;
};

Header ReadHeader(const uint8_t* h) {
    return Header{LoadU32(h + 4),  LoadU32(h + 8),  LoadU32(h + 12), LoadU32(h + 16), LoadU32(h + 20), LoadU32(h + 24),
                  LoadU32(h + 28), LoadU32(h + 32), LoadU32(h + 36), LoadU32(h + 40), h + 48};
}

// The entries of one area, each inside its own length; a message on refusal.
const char* CheckDataTypes(const uint8_t* p, uint32_t count, uint32_t bytes) {
    uint64_t offs = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (CheckDataTypeEntry(p + offs, bytes - offs) != PexEntryFault::kNone) return kMsgDataTypeOver;
        offs += dt::Length(p + offs);
    }
    return offs == bytes ? nullptr : kMsgDataTypeTotal;
}

const char* CheckSymbols(const uint8_t* p, uint32_t count, uint32_t bytes) {
    uint64_t offs = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (CheckSymbolEntry(p + offs, bytes - offs) != PexEntryFault::kNone) return kMsgSymbolOver;
        offs += sym::Length(p + offs);
    }
    return offs == bytes ? nullptr : kMsgSymbolTotal;
}

// Steps 11 to 14: the derived tables. A table that cannot be had (no memory,
// or a walk that runs out of places) is left out.
void BuildDerivedTables(PexSymbolData& b) {
    const PexSymbolIndexEntry* index = b.pSymbolArray;
    const bool pointerRecords = (b.tableFlags & kPexTablePointerRecords) != 0;
    PexPersistentCursor persistent;
    uint32_t interfaces = 0, pointers = 0;
    PexWalkBudget persistentBudget, interfaceBudget, pointerBudget, variantBudget;

    for (uint32_t j = 0; j < b.nSymbolArray; ++j) {
        const uint8_t* s = index[j].symbol;
        const uint8_t* t = FindDataType(&b, sym::TypeName(s), sym::TypeLength(s));
        const uint16_t flags = sym::Flags(s);
        const uint32_t ext = sym::ExtFlags(s);
        if (flags & kSymPersistent) {
            ++persistent.count;
            persistent.bytes += PersistentRecordLength(sym::NameLength(s), PersistentValueArea(sym::Size(s), false),
                                                       (flags & kSymTypeGuid) != 0);
        } else if (t && (dt::Flags(t) & kDtPersistent)) {
            ++persistent.count;
            persistent.bytes += PersistentRecordLength(sym::NameLength(s), 0, false);
            CountPersistentMembers(b, t, persistent, persistentBudget);
        }
        if (flags & kSymInterfacePointer) {
            if (t && dt::Dimensions(t))
                ListInterfacePointerElements(b, t, 0, 0, nullptr, interfaces, interfaceBudget);
            else
                ++interfaces;
        } else if (t && (dt::Flags(t) & kDtInterfacePointer)) {
            ListInterfacePointers(b, t, 0, 0, nullptr, interfaces, interfaceBudget);
        }
        // Variant entries: appended now, the name as the path's prefix.
        const bool persistentSymbol = (flags & kSymPersistent) || (t && (dt::Flags(t) & kDtPersistent));
        PexPathBuffer path{b.typeNameBuffer, 0, sizeof b.typeNameBuffer};
        b.typeNameBuffer[0] = 0;
        if (path.Append(sym::Name(s), sym::NameLength(s))) {
            if (ext & kSymExtVariant) {
                if (t && dt::Dimensions(t)) {
                    CollectVariantMembers(b, path, b.variantEntries, t, sym::Group(s), sym::Offset(s),
                                          persistentSymbol, variantBudget);
                } else if (PexVariantEntry* e = NewVariantEntry(path.text, path.length, sym::Group(s),
                                                                sym::Offset(s), persistentSymbol)) {
                    b.variantEntries.Resize(b.variantEntries.Count() + 1, e);
                }
            } else if (t && (dt::Flags(t) & kDtVariant)) {
                CollectVariantMembers(b, path, b.variantEntries, t, sym::Group(s), sym::Offset(s), persistentSymbol,
                                      variantBudget);
            }
        }
        if (pointerRecords) {
            if ((ext & kSymExtTrackedPointer) && t) {
                if (dt::Dimensions(t))
                    ListTrackedPointerElements(b, s, pointers, t, 0, nullptr, pointerBudget);
                else
                    ++pointers;
            } else if (!(ext & kSymExtTrackedPointer) && t && (dt::Flags(t) & kDtTrackedPointer)) {
                ListTrackedPointers(b, s, pointers, t, 0, nullptr, pointerBudget);
            }
        }
    }

    PexSymbolTables& tables = *b.pSymTables;
    uint64_t persistentBlock = uint64_t(persistent.count) * kPersistentLocationSize + persistent.bytes;
    if (persistent.count && !persistentBudget.exhausted && persistentBlock <= 0xFFFFFFFFull) {
        auto* block = static_cast<uint8_t*>(MemAlloc(persistentBlock));
        if (block) {
            std::memset(block, 0, persistentBlock);
            tables.persistent = block;
            tables.persistentLocations = block + persistent.bytes;
            tables.nPersistent = persistent.count;
            tables.persistentBytes = static_cast<uint32_t>(persistent.bytes);
            PexPersistentCursor c{block, tables.persistentLocations, 0, 0};
            PexWalkBudget budget;
            for (uint32_t j = 0; j < b.nSymbolArray; ++j) {
                const uint8_t* s = index[j].symbol;
                const uint8_t* t = FindDataType(&b, sym::TypeName(s), sym::TypeLength(s));
                const uint16_t flags = sym::Flags(s);
                if (flags & kSymPersistent) {
                    uint16_t rf = 0;
                    if (flags & kSymPersistentFlag2000) rf |= kPersistentFlag2000;
                    if (t && (dt::Flags(t) & kDtVariant)) rf |= kPersistentVariant;
                    const uint8_t* guid = sym::Guid(s);
                    if (guid) rf |= kPersistentGuid;
                    c.entries += WritePersistentRecord(c.entries, rf, sym::Size(s), sym::Name(s), sym::NameLength(s),
                                                       guid, true);
                    StoreU32(c.locations, sym::Group(s));
                    StoreU32(c.locations + 4, sym::Offset(s));
                    c.locations += kPersistentLocationSize;
                    ++c.count;
                } else if (t && (dt::Flags(t) & kDtPersistent)) {
                    c.entries += WritePersistentRecord(c.entries, kPersistentContainer, 0, sym::Name(s),
                                                       sym::NameLength(s), nullptr, false);
                    c.locations += kPersistentLocationSize;
                    ++c.count;
                    BuildPersistentMembers(b, 0, t, sym::Group(s), sym::Offset(s), c, budget);
                }
            }
        }
    }

    if (interfaces && !interfaceBudget.exhausted) {
        auto* out = static_cast<uint8_t*>(MemAlloc(uint64_t(interfaces) * 8));
        if (out) {
            uint32_t n = 0;
            PexWalkBudget budget;
            for (uint32_t j = 0; j < b.nSymbolArray; ++j) {
                const uint8_t* s = index[j].symbol;
                const uint8_t* t = FindDataType(&b, sym::TypeName(s), sym::TypeLength(s));
                if (sym::Flags(s) & kSymInterfacePointer) {
                    if (t && dt::Dimensions(t)) {
                        ListInterfacePointerElements(b, t, sym::Group(s), sym::Offset(s), out, n, budget);
                    } else {
                        StoreU32(out + 8 * uint64_t(n), sym::Group(s));
                        StoreU32(out + 8 * uint64_t(n) + 4, sym::Offset(s));
                        ++n;
                    }
                } else if (t && (dt::Flags(t) & kDtInterfacePointer)) {
                    ListInterfacePointers(b, t, sym::Group(s), sym::Offset(s), out, n, budget);
                }
            }
            b.pAddressRecords = out;
            b.nAddressRecords = n;
        }
    }

    if (pointers && !pointerBudget.exhausted) {
        auto* records = static_cast<PexPointerRecord*>(MemAlloc(uint64_t(pointers) * sizeof(PexPointerRecord)));
        if (records) {
            std::memset(static_cast<void*>(records), 0, uint64_t(pointers) * sizeof(PexPointerRecord));
            uint32_t n = 0;
            PexWalkBudget budget;
            for (uint32_t j = 0; j < b.nSymbolArray; ++j) {
                const uint8_t* s = index[j].symbol;
                const uint8_t* t = FindDataType(&b, sym::TypeName(s), sym::TypeLength(s));
                const uint32_t ext = sym::ExtFlags(s);
                if ((ext & kSymExtTrackedPointer) && t) {
                    if (dt::Dimensions(t)) {
                        ListTrackedPointerElements(b, s, n, t, 0, records, budget);
                    } else {
                        records[n].symbol = s;
                        records[n].offset = 0;
                        records[n].size = PointeeSize(b, t);
                        ++n;
                    }
                } else if (!(ext & kSymExtTrackedPointer) && t && (dt::Flags(t) & kDtTrackedPointer)) {
                    ListTrackedPointers(b, s, n, t, 0, records, budget);
                }
            }
            b.pPointerRecords = records;
            b.nPointerRecords = n;
        }
    }
}

}  // namespace

PexBlockLayout LayBlock(uint32_t nSymbols, uint64_t handleSlots, uint32_t poolEntries, uint32_t nTypes,
                        bool addressNodes, uint32_t setSlots) {
    PexBlockLayout l{};
    uint64_t at = Align8(sizeof(PexSymbolData));
    l.symbols = at;
    at = Align8(at + uint64_t(nSymbols) * sizeof(PexSymbolIndexEntry));
    l.handles = at;
    at = Align8(at + handleSlots * sizeof(void*));
    l.pool = at;
    at = Align8(at + uint64_t(poolEntries) * sizeof(PexDynSymbolArrayEntry));
    l.poolTable = at;
    at = Align8(at + uint64_t(poolEntries) * sizeof(void*));
    l.types = at;
    at = Align8(at + uint64_t(nTypes) * sizeof(PexDataTypeIndexEntry));
    l.guids = at;
    at = Align8(at + uint64_t(nTypes) * sizeof(void*));
    l.scratch = at;
    at = Align8(at + kPexChainScratchEntries * sizeof(PexDynSymbolArrayEntry));
    l.nodes = at;
    if (addressNodes) at = Align8(at + uint64_t(nSymbols) * sizeof(PexAddressNode));
    l.sets = at;
    at = Align8(at + uint64_t(setSlots) * sizeof(void*));
    l.total = at;
    return l;
}

bool LessDataTypeName(const PexDataTypeIndexEntry& a, const PexDataTypeIndexEntry& b) {
    int c = CompareNoCase(dt::Name(a.type), dt::NameLength(a.type), dt::Name(b.type), dt::NameLength(b.type));
    if (c) return c < 0;
    return !(dt::Flags(a.type) & kDtIncomplete) && (dt::Flags(b.type) & kDtIncomplete);
}

bool LessDataTypeGuid(const uint8_t* a, const uint8_t* b) {
    const uint8_t* ga = dt::Guid(a);
    const uint8_t* gb = dt::Guid(b);
    if (!ga || !gb) return !ga && gb;
    uint32_t a0 = LoadU32(ga), b0 = LoadU32(gb);
    if (a0 != b0) return a0 < b0;
    for (uint32_t at = 4; at < 8; at += 2)
        if (LoadU16(ga + at) != LoadU16(gb + at)) return LoadU16(ga + at) < LoadU16(gb + at);
    return std::memcmp(ga + 8, gb + 8, 8) < 0;
}

bool LessSymbolName(const PexSymbolIndexEntry& a, const PexSymbolIndexEntry& b) {
    return CompareNoCase(sym::Name(a.symbol), sym::NameLength(a.symbol), sym::Name(b.symbol),
                         sym::NameLength(b.symbol)) < 0;
}

bool LessItemName(const uint8_t* a, const uint8_t* b) {
    return CompareNoCase(dt::Name(a), dt::NameLength(a), dt::Name(b), dt::NameLength(b)) < 0;
}

bool LessMethodName(const uint8_t* a, const uint8_t* b) {
    return CompareNoCase(method::Name(a), method::NameLength(a), method::Name(b), method::NameLength(b)) < 0;
}

void ReleaseTables(PexSymbolTables* t) {
    if (!t || --t->refCount > 0) return;
    MemFree(t->persistent);
    MemFree(t);
}

void ReleaseSymbolTables(PexSymbolTables* t) {
    if (!t || --t->refCount > 0) return;
    MemFree(t->persistent);
    MemFree(t);
}

namespace {

void FreeRecords(PexPointerVector& v) {
    for (uint32_t i = 0; i < v.Count(); ++i) MemFree(v[i]);
    v.Resize(0, nullptr);
}

}  // namespace

void DestroySymbolBlock(PexSymbolData* b) {
    ReleaseSymbolTables(b->pSymTables);
    MemFree(b->pPointerRecords);
    MemFree(b->pAddressRecords);
    FreeRecords(b->variantEntries);
    FreeRecords(b->ownedRecords);
    MemFree(b->sortedSubItems);
    MemFree(b->sortedMethods);
    b->~PexSymbolData();
    MemFree(b);
}

void BuildTypeArrays(PexSymbolData& block) {
    PexSymbolData* b = &block;
    const uint32_t n0 = b->nDataTypes;
    uint64_t subItems = 0, methods = 0;
    for (uint32_t i = 0; i < n0; ++i) {
        const uint8_t* t = b->pDataTypeIndex[i].type;
        b->typesByGuid[i] = t;
        if (dt::SubItems(t) >= kPexSortedThreshold) subItems += dt::SubItems(t);
        if (dt::MethodCount(t) >= kPexSortedThreshold) methods += dt::MethodCount(t);
    }
    if (n0 >= 2) std::sort(b->typesByGuid, b->typesByGuid + n0, LessDataTypeGuid);
    // Sorted sub-items: their ordinal words become their places.
    if (subItems && subItems * sizeof(void*) <= SIZE_MAX) {
        b->sortedSubItems = static_cast<const uint8_t**>(MemAlloc(subItems * sizeof(void*)));
        const uint8_t** at = b->sortedSubItems;
        for (uint32_t i = 0; at && i < n0; ++i) {
            auto* t = const_cast<uint8_t*>(b->pDataTypeIndex[i].type);
            const uint32_t n = dt::SubItems(t);
            if (n < kPexSortedThreshold) continue;
            b->pDataTypeIndex[i].subItems = at;
            uint8_t* sub = const_cast<uint8_t*>(dt::FirstSubItem(t));
            for (uint32_t k = 0; k < n; ++k, sub += dt::Length(sub)) {
                StoreU16(sub + 8, static_cast<uint16_t>(k));
                at[k] = sub;
            }
            std::sort(at, at + n, LessItemName);
            at += n;
        }
    }
    if (methods) {
        b->sortedMethods = static_cast<const uint8_t**>(MemAlloc(methods * sizeof(void*)));
        const uint8_t** at = b->sortedMethods;
        for (uint32_t i = 0; at && i < n0; ++i) {
            const uint8_t* t = b->pDataTypeIndex[i].type;
            const uint32_t n = dt::MethodCount(t);
            if (n < kPexSortedThreshold) continue;
            b->pDataTypeIndex[i].methodCount = static_cast<uint16_t>(n);
            b->pDataTypeIndex[i].methods = at;
            const uint8_t* m = dt::Methods(t) + 2;
            for (uint32_t k = 0; k < n; ++k, m += method::Length(m)) at[k] = m;
            std::sort(at, at + n, LessMethodName);
            at += n;
        }
    }
}

PexSymbolData* CPexWatchServerR0::AllocSymbolData(const uint8_t* header, const uint8_t* symbols,
                                                  const uint8_t* dataTypes) {
    if (!header) return nullptr;
    const Header h = ReadHeader(header);
    const uint32_t symSize = h.expSym ? h.expSym : h.symBytes;
    const uint32_t dtSize = h.expDt ? h.expDt : h.dtBytes;
    // An expanded size is the sender's word: it is bounded before it
    // sizes an allocation.
    if ((h.symBytes && !symbols) || (h.dtBytes && !dataTypes) || h.expSym > kPexMaxExpandedTable ||
        h.expDt > kPexMaxExpandedTable) {
        Log(kPexLogError, kMsgFailed);
        return nullptr;
    }

    // The record: header, symbol bytes, a 4-byte gap, data-type bytes, 4 spare.
    const uint64_t recordHeader = Align8(sizeof(PexSymbolTables));
    const uint64_t recordSize = recordHeader + uint64_t(symSize) + 4 + dtSize + 4;
    auto* tables = static_cast<PexSymbolTables*>(MemAlloc(recordSize));
    if (!tables) {
        Log(kPexLogError, kMsgFailed);
        return nullptr;
    }
    std::memset(static_cast<void*>(tables), 0, recordSize);
    tables->refCount = 1;
    tables->nSymbols = h.nSymbols;
    tables->m_nSymSize = symSize;
    tables->nDataTypes = h.nDataTypes;
    tables->m_nDataTSize = dtSize;
    tables->symbols = reinterpret_cast<uint8_t*>(tables) + recordHeader;
    tables->dataTypes = tables->symbols + symSize + 4;
    auto fill = [this](uint8_t* to, uint32_t expanded, const uint8_t* from, uint32_t transferred) {
        if (expanded) return DecompressSymbolData(from, transferred, to, expanded);
        if (transferred) std::memcpy(to, from, transferred);
        return true;
    };
    if (!fill(tables->symbols, h.expSym, symbols, h.symBytes) ||
        !fill(tables->dataTypes, h.expDt, dataTypes, h.dtBytes)) {
        ReleaseSymbolTables(tables);
        Log(kPexLogError, kMsgFailed);
        return nullptr;
    }

    // Every entry inside its bytes, the counts agreeing with them.
    const char* refusal = CheckDataTypes(tables->dataTypes, h.nDataTypes, dtSize);
    if (!refusal) refusal = CheckSymbols(tables->symbols, h.nSymbols, symSize);
    if (refusal) {
        ReleaseSymbolTables(tables);
        Log(kPexLogError, refusal);
        Log(kPexLogError, kMsgFailed);
        return nullptr;
    }

    // Pool 0 carries every entry the block in use has, so that an online
    // change keeps every handle; a download asks for a bounded number.
    uint32_t poolEntries = std::min(h.requested, kPexMaxRequestedDynSymbols);
    if (pSymData) poolEntries = std::max(poolEntries, std::min(pSymData->nDynSymbolPools, kPexMaxDynSymbols));
    const uint64_t handleSlots = uint64_t(h.nSymbols) + m_nStaticHandles;
    const PexBlockLayout l = LayBlock(h.nSymbols, handleSlots, poolEntries, h.nDataTypes, true, 0);
    auto* raw = static_cast<uint8_t*>(MemAlloc(l.total));
    if (!raw) {
        ReleaseSymbolTables(tables);
        return nullptr;
    }
    std::memset(raw, 0, l.total);
    auto* b = ::new (raw) PexSymbolData{};
    b->pSymTables = tables;
    b->pServer = this;
    b->bDownloadFlag0 = h.flags & 1;
    b->nDynSymbolsRequested = h.requested;
    b->tableFlags = (h.flags >> 1) & 0x7F;
    b->reportedWord = h.reported;
    b->tableVersion = h.version;
    std::memcpy(b->tableGuid.bytes, h.guid, 16);
    b->listFreeDynSymbol.Reset();
    b->nSymbolArray = h.nSymbols;
    b->nDataTypes = h.nDataTypes;
    b->nHandleSlots = static_cast<uint32_t>(handleSlots);
    b->pSymbolArray = reinterpret_cast<PexSymbolIndexEntry*>(raw + l.symbols);
    b->pHandleTable = reinterpret_cast<PexSymbolIndexEntry**>(raw + l.handles);
    b->poolBase[0] = poolEntries ? reinterpret_cast<PexDynSymbolArrayEntry*>(raw + l.pool) : nullptr;
    b->poolTable[0] = reinterpret_cast<PexDynSymbolArrayEntry**>(raw + l.poolTable);
    b->poolCount[0] = poolEntries;
    b->nDynSymbolPools = b->nDynSymbolsInitial = poolEntries;
    for (uint32_t i = 0; i < poolEntries; ++i) b->poolTable[0][i] = &b->poolBase[0][i];
    b->pDataTypeIndex = reinterpret_cast<PexDataTypeIndexEntry*>(raw + l.types);
    b->typesByGuid = reinterpret_cast<const uint8_t**>(raw + l.guids);
    b->pChainScratch = reinterpret_cast<PexDynSymbolArrayEntry*>(raw + l.scratch);
    b->addressCompare = CompareSymbolAddress;
    auto* nodes = reinterpret_cast<PexAddressNode*>(raw + l.nodes);
    for (uint32_t i = h.nSymbols; i-- > 0;) {
        nodes[i].left = b->freeNodes;
        b->freeNodes = &nodes[i];
    }

    // Data types, in download order.
    uint64_t offs = 0;
    for (uint32_t i = 0; i < h.nDataTypes; ++i) {
        const uint8_t* t = tables->dataTypes + offs;
        b->pDataTypeIndex[i].type = t;
        if (dt::Flags(t) & kDtCounted) {
            ++b->nCountedTypes;
            b->nCountedBytes += dt::Length(t);
        }
        if (dt::NameLength(t) == 11 && std::memcmp(dt::Name(t), "VARIANTTYPE", 11) == 0) b->pVariantType = t;
        offs += dt::Length(t);
    }

    BuildTypeArrays(*b);
    if ((b->tableFlags & kPexTableSorted) && h.nDataTypes >= 2)
        std::stable_sort(b->pDataTypeIndex, b->pDataTypeIndex + h.nDataTypes, LessDataTypeName);

    // Symbols, in download order, into the index and the address tree.
    offs = 0;
    for (uint32_t j = 0; j < h.nSymbols; ++j) {
        const uint8_t* s = tables->symbols + offs;
        PexSymbolIndexEntry& e = b->pSymbolArray[j];
        e.symbol = s;
        e.dataType = ::FindDataType(b, sym::TypeName(s), sym::TypeLength(s));
        PexAddressNode* node = b->freeNodes;
        b->freeNodes = node->left;
        node->symbol = s;
        if (!AvlInsert(b->addressRoot, node, CompareSymbolAddress)) {
            node->left = b->freeNodes;
            b->freeNodes = node;
        }
        offs += sym::Length(s);
    }
    if ((b->tableFlags & kPexTableSorted) && h.nSymbols >= 2)
        std::stable_sort(b->pSymbolArray, b->pSymbolArray + h.nSymbols, LessSymbolName);

    BuildDerivedTables(*b);
    return b;
}

PexSymbolData* CPexWatchServerR0::AllocSymbolDataFromInfo(const uint8_t* info, const uint8_t* symbols,
                                                          const uint8_t* dataTypes, uint32_t extensionLength,
                                                          const uint8_t* extension) {
    if (!info) return nullptr;
    uint8_t header[kPexDownloadHeaderSize] = {3, 0, kPexDownloadHeaderSize, 0};
    std::memcpy(header + 4, info, 20);
    uint32_t flags = LoadU32(info + 20) & 1;
    if (extension && extensionLength >= kPexInfoExtensionSize) {
        // The sort request never comes this way.
        flags |= (LoadU32(extension + 4) & 0x7B) << 1;
        std::memcpy(header + 24, extension, 4);
        std::memcpy(header + 48, extension + 16, 16);
        std::memcpy(header + 32, extension + 32, 8);
        std::memcpy(header + 40, extension + 40, 4);
    }
    StoreU32(header + 28, flags);
    return AllocSymbolData(header, symbols, dataTypes);
}

PexSymbolData* CPexWatchServerR0::AllocSymbolDataFromDownload(const uint8_t* download, uint32_t length) {
    if (!download || length < kPexDownloadHeaderSize) return nullptr;
    const Header h = ReadHeader(download);
    if (uint64_t(kPexDownloadHeaderSize) + h.symBytes + h.dtBytes > length) {
        Log(kPexLogError, kMsgFailed);
        return nullptr;
    }
    const uint8_t* symbols = download + kPexDownloadHeaderSize;
    return AllocSymbolData(download, symbols, symbols + h.symBytes);
}

void CPexWatchServerR0::FreeSymbolData(PexSymbolData** block) {
    if (!block || !*block) return;
    PexSymbolData* b = *block;
    // The argument blocks of notification pairs still in use go with it.
    for (uint32_t p = 0; p < kPexDynPools; ++p)
        for (uint32_t i = 0; b->poolBase[p] && i < b->poolCount[p]; ++i) {
            PexDynSymbolArrayEntry& e = b->poolBase[p][i];
            if (!(e.flags & kDynNotificationMethod)) continue;
            void* arguments;
            std::memcpy(&arguments, e.selection, sizeof arguments);
            MemFree(arguments);
            std::memset(e.selection, 0, sizeof arguments);
        }
    NuxAddress memory{};
    const uint8_t net[6] = {127, 0, 0, 1, 1, 1};
    std::memcpy(memory.netId, net, 6);
    memory.port = 1;
    for (uint32_t p = 1; p < kPexDynPools; ++p) {
        if (!b->poolBase[p]) continue;
        uint64_t address = reinterpret_cast<uintptr_t>(b->poolBase[p]);
        PexWriteRequest(&memory, kPoolInvokeId, kMemoryServiceGroup, 0, 8, &address);
    }
    DestroySymbolBlock(b);
    *block = nullptr;
}

void CPexWatchServerR0::ReleaseInterfacePointers(bool clear) {
    if (!pSymData || !pSymData->pAddressRecords) return;
    for (uint32_t i = 0; i < pSymData->nAddressRecords; ++i) {
        const uint8_t* r = pSymData->pAddressRecords + 8 * uint64_t(i);
        uint32_t size = 8;
        uint8_t flags = 0;
        void* at = DirectAddress(LoadU32(r), LoadU32(r + 4), &size, &flags);
        if (!at) continue;
        IComponentBase* object;
        std::memcpy(&object, at, sizeof object);
        if (!object) continue;
        object->Release();
        if (clear) std::memset(at, 0, sizeof object);
    }
}

void CPexWatchServerR0::ClearVariantValues() {
    if (!pSymData) return;
    for (uint32_t i = 0; i < pSymData->variantEntries.Count(); ++i) {
        auto* e = static_cast<PexVariantEntry*>(pSymData->variantEntries[i]);
        uint32_t size = kVariantSize;
        uint8_t flags = 0;
        if (void* at = DirectAddress(e->group, e->offset, &size, &flags))
            ClearVariantRecord(*static_cast<PexVariantRecord*>(at));
    }
}
