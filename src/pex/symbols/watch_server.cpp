#include "pex/symbols/watch_server.h"

#include <cstring>
#include <new>

#include "pex/support/registry_value.h"
#include "runtime/services/memory.h"

namespace {

uint32_t ReadMinWatchSize() {
    uint32_t value = 0;
    if (ReadRegistryDword(kPexSystemRegistryKey, kPexMinWatchSizeValue, &value) && value > kPexMinWatchSize)
        return value;
    return kPexMinWatchSize;
}

CPexWatchClientList* NewList() {
    void* p = MemAlloc(sizeof(CPexWatchClientList));
    return p ? ::new (p) CPexWatchClientList : nullptr;
}

}  // namespace

PexClientClockMap::PexClientClockMap() {
    InitializeSpinLock(lock_);
    blocks_ = static_cast<Block*>(MemAlloc(sizeof(Block)));
    if (!blocks_) return;
    std::memset(static_cast<void*>(blocks_), 0, sizeof(Block));
    for (uint32_t i = kNodesPerBlock; i-- > 0;) {
        blocks_->nodes[i].next = free_;
        free_ = &blocks_->nodes[i];
    }
}

PexClientClockMap::~PexClientClockMap() {
    for (Block* b = blocks_; b;) {
        Block* next = b->next;
        MemFree(b);
        b = next;
    }
    DeleteSpinLock(lock_);
}

CPexWatchServerR0::CPexWatchServerR0() : m_cbMinWatchSize(ReadMinWatchSize()) { m_listUnboundDynSymbols.Reset(); }

CPexWatchServerR0::~CPexWatchServerR0() {
    if (m_pClock) m_pClock->Release();
    m_pClock = nullptr;
}

uint32_t CPexWatchServerR0::InitWatchClientLists(uint32_t cycle, uint32_t n) {
    if (m_pparrWatchClients) return 0;
    if (n >= UINT32_MAX / sizeof(void*)) return kPexErrNoMemory;
    m_nNextNotificationHandle = 1;
    // Element 0 stays unused, so even no task count gives task 0 its list.
    uint32_t count = n < 1 ? 2 : n + 1;
    auto** lists = static_cast<CPexWatchClientList**>(MemAlloc(sizeof(void*) * count));
    if (!lists) return kPexErrNoMemory;
    m_pparrWatchClients = lists;
    m_nWatchClientLists = count;
    for (uint32_t i = 0; i < count; ++i) {
        lists[i] = NewList();
        if (!lists[i]) {
            for (uint32_t j = i + 1; j < count; ++j) lists[j] = nullptr;
            return kPexErrNoMemory;
        }
    }
    m_nServerCycleTime = cycle;
    return 0;
}

uint32_t CPexWatchServerR0::GrowWatchClientLists(uint32_t n) {
    if (n >= UINT32_MAX / sizeof(void*)) return kPexErrNoMemory;
    if (m_nWatchClientLists >= n + 1) return 0;
    auto** lists = static_cast<CPexWatchClientList**>(MemAlloc(sizeof(void*) * (n + 1)));
    if (!lists) return kPexErrNoMemory;
    for (uint32_t i = 0; i < m_nWatchClientLists; ++i) lists[i] = m_pparrWatchClients[i];
    for (uint32_t i = m_nWatchClientLists; i <= n; ++i) {
        lists[i] = NewList();
        if (!lists[i]) {
            for (uint32_t j = m_nWatchClientLists; j < i; ++j) MemDelete(lists[j]);
            MemFree(lists);
            return kPexErrNoMemory;
        }
    }
    MemFree(m_pparrWatchClients);
    m_pparrWatchClients = lists;
    m_nWatchClientLists = n + 1;
    return 0;
}

uint32_t CPexWatchServerR0::DeleteWatchClientLists() {
    m_nNextNotificationHandle = 1;
    uint32_t result = 0;
    if (m_pparrWatchClients) {
        for (uint32_t i = 0; i < m_nWatchClientLists; ++i) {
            CPexWatchClientList* list = m_pparrWatchClients[i];
            m_pparrWatchClients[i] = nullptr;
            if (!list) {
                result = kPexErrNoMemory;
                continue;
            }
            MemDelete(list);
        }
        MemFree(m_pparrWatchClients);
        m_pparrWatchClients = nullptr;
        m_nWatchClientLists = 0;
    }
    ReleaseSymbolData();
    m_listUnboundDynSymbols.Reset();
    return result;
}

uint32_t CPexWatchServerR0::UpdateWatchClients(uint64_t time, uint32_t task) {
    if (m_bSymbolDownload) return kPexErrNoFreeEntry;
    if (task >= UINT32_MAX - 1 || task + 1 >= m_nWatchClientLists) return kPexErrOutOfRange;
    if (!m_pparrWatchClients || !m_pparrWatchClients[0] || !m_pparrWatchClients[task + 1])
        return kPexErrNoClientLists;
    LockedPointerArray& clients = m_pparrWatchClients[task + 1]->pClients;
    if (clients.Count() == 0) return 0;
    if (time == 0) time = PexCurrentTime();
    for (int32_t i = 0; i < clients.Count(); ++i)
        if (auto* client = static_cast<CPexWatchClient*>(clients.Get(i))) client->Update(time);
    return 0;
}
