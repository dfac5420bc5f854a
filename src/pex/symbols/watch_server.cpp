/*
 * Runs the watch server's client lists and the clock choice of each client. InitWatchClientLists
 * must succeed before updates can work; UpdateWatchClients then passes one time stamp to the
 * clients of a task, and DeleteWatchClientLists takes the lists and symbol data down. WriteClock
 * stores clock ids, either by client address in PexClientClockMap or as the default, and holds the
 * clock interface they need. The map takes its nodes from pooled blocks under a spin lock.
 */
#include "pex/symbols/watch_server.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "pex/support/registry_value.h"
#include "runtime/services/memory.h"

namespace {

// The registry can only raise the minimum: a missing value, or one not above kPexMinWatchSize,
// gives the constant.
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
    // If this first allocation fails, `blocks_` stays null and Set refuses every key.
    Grow(kNodesPerBlock);
}

PexClientClockMap::~PexClientClockMap() {
    // Nodes lie inside the blocks, so freeing the blocks frees used and free nodes alike.
    for (Block* b = blocks_; b;) {
        Block* next = b->next;
        MemFree(b);
        b = next;
    }
    DeleteSpinLock(lock_);
}

// Folds the 8 key bytes into 32 bits: halves of 5 and 3 give 6, then 6 % kBuckets.
uint32_t PexClientClockMap::Bucket(const NuxAddress& key) {
    uint64_t k;
    std::memcpy(&k, &key, 8);
    return static_cast<uint32_t>((static_cast<uint32_t>(k >> 32) ^ static_cast<uint32_t>(k)) % kBuckets);
}

// Returns the link that points to the node, or the null link ending the chain, so Remove can
// unlink a first or a later node in the same way. The caller holds the lock.
PexClientClockMap::Node** PexClientClockMap::Find(const NuxAddress& key) {
    Node** at = &buckets_[Bucket(key)];
    while (*at && std::memcmp(&(*at)->key, &key, 8) != 0) at = &(*at)->next;
    return at;
}

// Outside the lock: a block of `nodes` nodes, linked into the free list.
bool PexClientClockMap::Grow(uint32_t nodes) {
    if (nodes == 0 || nodes > 0x100000) return false;
    const uint64_t size = offsetof(Block, node) + uint64_t(nodes) * sizeof(Node);
    auto* b = static_cast<Block*>(MemAlloc(size));
    if (!b) return false;
    std::memset(static_cast<void*>(b), 0, size);
    b->nodes = nodes;
    RtSpinLockGuard guard(lock_);
    // Pushing from the back makes node[0] the first one handed out.
    for (uint32_t i = nodes; i-- > 0;) {
        b->node[i].next = free_;
        free_ = &b->node[i];
    }
    b->next = blocks_;
    blocks_ = b;
    allNodes_ += nodes;
    return true;
}

bool PexClientClockMap::Get(const NuxAddress& key, uint32_t* value) {
    RtSpinLockGuard guard(lock_);
    Node* n = *Find(key);
    if (n && value) *value = n->value;
    return n != nullptr;
}

bool PexClientClockMap::Set(const NuxAddress& key, uint32_t value, uint32_t blockSize) {
    if (!blocks_) return false;
    // The lock is dropped while the pool grows, so another thread may add the same key or use up
    // the new nodes. Each pass therefore searches again from the start.
    for (;;) {
        {
            RtSpinLockGuard guard(lock_);
            Node** at = Find(key);
            if (*at) {
                (*at)->value = value;
                return true;
            }
            if (free_) {
                Node* n = free_;
                free_ = n->next;
                n->key = key;
                n->value = value;
                Node** head = &buckets_[Bucket(key)];
                n->next = *head;
                *head = n;
                ++count_;
                return true;
            }
        }
        // By default the pool grows by five times its size, so 10 nodes become 60. Once that step
        // exceeds Grow's limit of 0x100000 nodes, Set fails.
        if (!Grow(blockSize ? blockSize : 5 * allNodes_)) return false;
    }
}

bool PexClientClockMap::Remove(const NuxAddress& key) {
    RtSpinLockGuard guard(lock_);
    Node** at = Find(key);
    Node* n = *at;
    if (!n) return false;
    *at = n->next;
    // The node returns to the pool; its memory is freed only with the whole map.
    n->next = free_;
    free_ = n;
    --count_;
    return true;
}

CPexWatchServerR0::CPexWatchServerR0() : m_cbMinWatchSize(ReadMinWatchSize()) { m_listUnboundDynSymbols.Reset(); }

CPexWatchServerR0::~CPexWatchServerR0() {
    if (m_pClock) m_pClock->Release();
    m_pClock = nullptr;
}

uint32_t CPexWatchServerR0::InitWatchClientLists(uint32_t cycle, uint32_t n) {
    // A repeated call succeeds without looking at `cycle` or `n`.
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
            // The array stays in place after a failure, and DeleteWatchClientLists walks all of
            // it, so the slots not reached must be null.
            for (uint32_t j = i + 1; j < count; ++j) lists[j] = nullptr;
            return kPexErrNoMemory;
        }
    }
    m_nServerCycleTime = cycle;
    return 0;
}

// `n` is the highest index wanted: with 3 lists and n = 4, lists 0 to 2 are carried over and 3 and
// 4 are created. The old array is replaced only once every new list exists, so a failure leaves
// the server as it was.
uint32_t CPexWatchServerR0::GrowWatchClientLists(uint32_t n) {
    if (n >= UINT32_MAX / sizeof(void*)) return kPexErrNoMemory;
    if (m_nWatchClientLists >= n + 1) return 0;
    auto** lists = static_cast<CPexWatchClientList**>(MemAlloc(sizeof(void*) * (n + 1)));
    if (!lists) return kPexErrNoMemory;
    for (uint32_t i = 0; i < m_nWatchClientLists; ++i) lists[i] = m_pparrWatchClients[i];
    for (uint32_t i = m_nWatchClientLists; i <= n; ++i) {
        lists[i] = NewList();
        if (!lists[i]) {
            // Only the new lists are deleted here; the others still belong to the old array.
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
                // An empty slot is reported, but the remaining lists are still deleted.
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
    // The first test keeps task + 1 from wrapping to 0. With 3 lists, tasks 0 and 1 are accepted.
    if (task >= UINT32_MAX - 1 || task + 1 >= m_nWatchClientLists) return kPexErrOutOfRange;
    if (!m_pparrWatchClients || !m_pparrWatchClients[0] || !m_pparrWatchClients[task + 1])
        return kPexErrNoClientLists;
    LockedPointerArray& clients = m_pparrWatchClients[task + 1]->pClients;
    if (clients.Count() == 0) return 0;
    // Read once before the loop, so all clients in this pass get the same time.
    if (time == 0) time = PexCurrentTime();
    for (int32_t i = 0; i < clients.Count(); ++i)
        if (auto* client = static_cast<CPexWatchClient*>(clients.Get(i))) client->Update(time);
    return 0;
}

namespace {
// {00000066-0000-0000-E000-000000000064}
constexpr Guid kIidPexWatchAux = GuidFrom("00000066-0000-0000-E000-000000000064");
}  // namespace

// The request lies entirely in `offset`: the low byte is the clock id, 0 to 3, and the next byte
// selects the target. Thus 0x0002 gives the requester clock 2, 0x0402 makes clock 2 the default,
// and id 0 clears the setting.
uint32_t CPexWatchServerR0::WriteClock(const NuxAddress* requester, uint32_t offset, uint32_t length) {
    if (length != 0) return kPexErrBadSize;
    const uint32_t n = offset & 0xFF;
    const uint32_t sub = offset & 0xFF00;
    if ((sub != 0x0000 && sub != 0x0400) || n > 3) return kPexErrBadOffset;
    // The clock interface, obtained when a clock id is first set.
    auto obtain = [&]() {
        if (m_pClock) return true;
        IComponentBase* source = ClockSource();
        if (!source) return false;
        // The source is held only during the query; the reference that the query returns is kept
        // in m_pClock.
        source->AddRef();
        void* found = nullptr;
        if (source->QueryInterface(kIidPexWatchAux, &found) >= 0 && found) m_pClock = static_cast<IComponentBase*>(found);
        source->Release();
        return m_pClock != nullptr;
    };
    // The interface is given up only when no client has an entry and no default is set.
    auto releaseUnused = [&]() {
        if (m_mapClientClock.Count() == 0 && m_nDefaultClockId == 0 && m_pClock) {
            m_pClock->Release();
            m_pClock = nullptr;
        }
    };
    if (sub == 0x0000) {
        if (n == 0) {
            if (!m_mapClientClock.Remove(*requester)) return kPexErrNotInTable;
            releaseUnused();
            return 0;
        }
        // Obtaining the clock first means that no id is stored when there is no clock to serve it.
        if (!obtain()) return 0x71A;
        return m_mapClientClock.Set(*requester, n) ? 0 : kPexErrNoMemory;
    }
    if (n == 0) {
        m_nDefaultClockId = 0;
        releaseUnused();
        return 0;
    }
    if (!obtain()) return 0x71A;
    m_nDefaultClockId = n;
    return 0;
}
