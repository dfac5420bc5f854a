// Dynamic symbol pools: growth through the runtime's memory service, the
// lookup of an entry by handle and the release of a handle; and the
// server's lookups on its current block.
#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint32_t kPoolInvokeId = 0xFE0000;
constexpr uint32_t kMemoryServiceGroup = 4;
constexpr uint32_t kPoolRequestLength = 12;
constexpr uint32_t kPoolAnswerLength = 16;
constexpr uint8_t kMemoryServiceNetId[6] = {127, 0, 0, 1, 1, 1};
constexpr uint16_t kMemoryServicePort = 1;

NuxAddress MemoryService() {
    NuxAddress a{};
    std::memcpy(a.netId, kMemoryServiceNetId, 6);
    a.port = kMemoryServicePort;
    return a;
}

bool IsMemoryService(const NuxAddress* a) {
    return a && a->port == kMemoryServicePort && std::memcmp(a->netId, kMemoryServiceNetId, 6) == 0;
}

bool AllPoolsPresent(const PexSymbolData* b) {
    for (uint32_t p = 1; p < kPexDynPools; ++p)
        if (!b->poolBase[p]) return false;
    return true;
}

// The size the outstanding request asked for: what the next growth asks.
uint64_t WantedEntries(const PexSymbolData* b) {
    uint64_t n = b->nDynSymbolPools;
    if (n >= kPexMaxDynSymbols) return 0;
    uint64_t four = 4 * n;
    uint64_t room = kPexMaxDynSymbols - n;
    return four < room ? four : room;
}

// Returns one element to the back of the free list.
void ToFreeList(PexSymbolData* b, PexDynSymbolArrayEntry* e) {
    e->links[0] = e->links[1] = nullptr;
    e->height = 0;
    ListAppend(b->listFreeDynSymbol, e);
    --b->nUsedDynSymbol;
}

void FreeArguments(PexDynSymbolArrayEntry* e) {
    if (!(e->flags & kDynNotificationMethod)) return;
    void* block;
    std::memcpy(&block, e->selection, sizeof block);
    MemFree(block);
    std::memset(e->selection, 0, sizeof block);
}

}  // namespace

void CPexWatchServerR0::PexIncreaseDynSymPool() {
    if (m_bDynPoolRequested || !pSymData) return;
    if (AllPoolsPresent(pSymData)) {
        Log(kPexLogWarning, "CPexWatchServerR0::PexIncreaseDynSymPool no pool available");
        return;
    }
    const uint64_t e = WantedEntries(pSymData);
    if (e == 0) return;
    Log(kPexLogNote, "CPexWatchServerR0::PexIncreaseDynSymPool Req nNewDynSymbols(%d)", static_cast<int32_t>(e));
    const NuxAddress target = MemoryService();
    PexReadRequest(&target, kPoolInvokeId, kMemoryServiceGroup, static_cast<uint32_t>(e * kPexDynSlotSize),
                   kPoolRequestLength);
    m_bDynPoolRequested = 1;
}

void CPexWatchServerR0::PexReadConfirm(const NuxAddress* source, uint32_t invokeId, uint32_t result,
                                       uint32_t length, const void* data) {
    // Only the answer to the outstanding request, from the service asked.
    if (invokeId != kPoolInvokeId || !m_bDynPoolRequested || !IsMemoryService(source)) return;
    if (result != 0 || length != kPoolAnswerLength || !data) {
        Log(kPexLogError, "CPexWatchServerR0::PexIncreaseDynSymPool Con Failed! Result(%d), cbLength(%d)",
            static_cast<int32_t>(result), static_cast<int32_t>(length));
        m_bDynPoolRequested = 0;
        return;
    }
    Log(kPexLogNote, "CPexWatchServerR0::PexIncreaseDynSymPool Con");
    PexSymbolData* b = pSymData;
    if (!b || AllPoolsPresent(b)) {
        m_bDynPoolRequested = 0;
        return;
    }
    const auto* answer = static_cast<const uint8_t*>(data);
    uint64_t address;
    std::memcpy(&address, answer, 8);
    const uint32_t size = LoadU32(answer + 8);
    const uint64_t count = size / kPexDynSlotSize;
    // A block larger than asked, or none, is not taken.
    if (!address || count > WantedEntries(b) || count == 0) {
        Log(kPexLogError, "CPexWatchServerR0::PexIncreaseDynSymPool Con Failed! Result(%d), cbLength(%d)",
            static_cast<int32_t>(result), static_cast<int32_t>(length));
        m_bDynPoolRequested = 0;
        return;
    }
    uint32_t p = 1;
    while (b->poolBase[p]) ++p;
    auto* base = reinterpret_cast<PexDynSymbolArrayEntry*>(static_cast<uintptr_t>(address));
    auto** table = reinterpret_cast<PexDynSymbolArrayEntry**>(base + count);
    std::memset(static_cast<void*>(base), 0, count * sizeof(PexDynSymbolArrayEntry));
    b->poolBase[p] = base;
    b->poolTable[p] = table;
    b->poolCount[p] = static_cast<uint32_t>(count);
    for (uint32_t j = 0; j < count; ++j) {
        PexDynSymbolArrayEntry* e = &base[j];
        e->handle = (uint32_t(m_nSymbolVersion) << 24) + b->nDynSymbolPools + j + kPexDynamicHandleBit;
        table[j] = e;
        ListAppend(b->listFreeDynSymbol, e);
    }
    b->nDynSymbolPools += static_cast<uint32_t>(count);
    m_bDynPoolRequested = 0;
}

PexDynSymbolArrayEntry* CPexWatchServerR0::PexGetDynSymbolArrayEntry(uint32_t handle, PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b) return nullptr;
    uint32_t i = handle & 0x7FFFFF;
    for (uint32_t k = 0; k < kPexDynPools && b->poolCount[k]; ++k) {
        if (i < b->poolCount[k]) return b->poolTable[k][i];
        i -= b->poolCount[k];
    }
    Log(kPexLogError, "CPexWatchServerR0::PexGetDynSymbolArrayEntry, Handle(0x%x), m_nDynSymbolPools(%d)\n", handle,
        static_cast<int32_t>(b->nDynSymbolPools));
    return nullptr;
}

uint32_t CPexWatchServerR0::ReleaseDynSymbolHandle(uint32_t handle, PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!(handle & kPexDynamicHandleBit)) return 0;
    if (!b) return 0x722;
    PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(handle, b);
    if (!e || e->refCnt == 0) return kPexErrBadOffset;
    if (--e->refCnt > 0) return 0;
    if (e->pSym) {
        DynTreeRemove(static_cast<PexSymbolIndexEntry*>(e->pSym)->dynRoot, e);
    } else {
        ListUnlink(e);
    }
    for (PexDynSymbolArrayEntry* c = e->pDeRef; c;) {
        PexDynSymbolArrayEntry* next = c->pDeRef;
        if (PexDynSymbolArrayEntry* held = c->held) {
            --held->refCnt;
            ToFreeList(b, held);
            c->held = nullptr;
        }
        FreeArguments(c);
        c->pDeRef = nullptr;
        if (c->refCnt) --c->refCnt;
        ToFreeList(b, c);
        c = next;
    }
    if (PexDynSymbolArrayEntry* held = e->held) {
        if (held->refCnt) --held->refCnt;
        ToFreeList(b, held);
        e->held = nullptr;
    }
    FreeArguments(e);
    e->pDeRef = nullptr;
    if (!e->pSym && m_nUnboundDynSymbols) --m_nUnboundDynSymbols;
    e->pSym = nullptr;
    ToFreeList(b, e);
    return 0;
}

const uint8_t* CPexWatchServerR0::GetSymbolByHandle(uint32_t handle, PexSymbolData* block) {
    PexSymbolData* b = block ? block : pSymData;
    if (!b || !IsStaticHandleInRange(handle)) return nullptr;
    uint32_t i = handle & kPexHandleIndexMask;
    if (i >= b->nHandleSlots || !b->pHandleTable[i]) return nullptr;
    return b->pHandleTable[i]->symbol;
}

PexSymbolIndexEntry* CPexWatchServerR0::GetSymbolIndexByHandle(uint32_t handle) {
    if (!pSymData || !IsStaticHandleInRange(handle)) return nullptr;
    uint32_t i = handle & kPexHandleIndexMask;
    return i < pSymData->nHandleSlots ? pSymData->pHandleTable[i] : nullptr;
}

const uint8_t* CPexWatchServerR0::FindSymbolByName(const char* name, uint32_t length, PexSymbolData* block,
                                                   bool prefix) {
    return ::FindSymbolByName(block ? block : pSymData, name, length, prefix);
}

const uint8_t* CPexWatchServerR0::FindDataType(const char* name, uint32_t length, PexSymbolData* block) {
    return ::FindDataType(block ? block : pSymData, name, length);
}

const uint8_t* CPexWatchServerR0::FindDataTypeByGuid(const uint8_t* guid, PexSymbolData* block) {
    return ::FindDataTypeByGuid(block ? block : pSymData, guid);
}

uint32_t CPexWatchServerR0::GetHandleAddress(uint32_t handle, uint32_t out[3]) {
    if (handle == 0) return kPexErrSymbolNotFound;
    if (!(handle & kPexDynamicHandleBit)) {
        const uint8_t* s = GetSymbolByHandle(handle, nullptr);
        if (!s) return kPexErrSymbolNotFound;
        out[0] = sym::Group(s);
        out[1] = sym::Offset(s);
        out[2] = sym::Size(s);
        return 0;
    }
    PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(handle, nullptr);
    if (!e || !e->refCnt) return kPexErrSymbolNotFound;
    if (e->pidOffs || e->method) return 0x70E;
    while (e->pDeRef) e = e->pDeRef;
    out[0] = e->iGroup;
    out[1] = e->iOffs;
    out[2] = e->size;
    return 0;
}

uint32_t CPexWatchServerR0::NameAtAddress(uint32_t offset, uint32_t size, char* buffer, uint32_t capacity,
                                          PexSymbolData* block) {
    return ::NameAtAddress(block ? block : pSymData, offset, size, buffer, capacity);
}
