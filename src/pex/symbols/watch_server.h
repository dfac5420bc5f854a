// The symbol and watch server: a Pex server that publishes a program's
// variables as named symbols, hands out handles and samples watches for its
// clients. This part holds the server's members, its construction and its
// one configuration value, and the watch-client lists with their update
// pass. The transport (sending, time, the own address, the log target) is
// the device's (CPexDevice).
#pragma once

#include <cstdint>

#include "pex/server/pending_requests.h"
#include "pex/server/pex_server.h"
#include "pex/support/log_message.h"
#include "pex/symbols/watch_records.h"

// The notification buffer of a client never holds less than this.
inline constexpr uint32_t kPexMinWatchSize = 4096;
inline constexpr char kPexMinWatchSizeValue[] = "MinPexWatchSize";

// NuxAddress to clock id, filled by the write indication.
class PexClientClockMap {
public:
    static constexpr uint32_t kBuckets = 97;
    static constexpr uint32_t kNodesPerBlock = 4;

    PexClientClockMap();
    ~PexClientClockMap();
    PexClientClockMap(const PexClientClockMap&) = delete;
    PexClientClockMap& operator=(const PexClientClockMap&) = delete;

    bool HasBlock() const { return blocks_ != nullptr; }
    uint32_t Count() const { return count_; }

private:
    struct Node {
        Node* next;
        NuxAddress key;
        uint32_t value;
    };
    // One allocation: a chain word, the buckets, the nodes.
    struct Block {
        Block* next;
        Node* buckets[kBuckets];
        Node nodes[kNodesPerBlock];
    };

    Block* blocks_ = nullptr;
    Node* free_ = nullptr;
    uint32_t count_ = 0;
    RtSpinLock lock_;
};

class CPexWatchServerR0 : public CPexServer {
public:
    CPexWatchServerR0();
    // Frees neither the client lists nor the symbol data: the owner calls
    // DeleteWatchClientLists first.
    ~CPexWatchServerR0() override;

    // 56: the time of the time stamps.
    virtual uint64_t PexCurrentTime() { return 0; }
    virtual uint32_t GetServerCycleTime() { return m_nServerCycleTime; }  // 57
    virtual void SetServerCycleTime(uint32_t cycle) { m_nServerCycleTime = cycle; }  // 58
    // 60: lists for tasks 0 .. n - 1 (elements 1 .. n) and element 0.
    virtual uint32_t InitWatchClientLists(uint32_t cycle, uint32_t n);
    virtual uint32_t GrowWatchClientLists(uint32_t n);  // 61
    // 62: every list, client and watch, then the symbol table.
    virtual uint32_t DeleteWatchClientLists();
    // The symbol data block goes with its pools.
    virtual void ReleaseSymbolData() { pSymData = nullptr; }
    // 116: where log messages go.
    virtual CLogTarget* LogTarget() { return &defaultLogTarget_; }
    // 134: the server's own address.
    virtual void OwnAddress(NuxAddress* address) { ClearNuxAddress(*address); }
    // 207
    virtual const char* DeviceName() { return ""; }
    // 208: the answer of a pending sub-request; 0x709 when not pending.
    virtual uint32_t CompletePendingSubRequest(uint32_t key, uint32_t result, uint32_t value) {
        return pending_.Complete(key, result, value);
    }

    // One pass over the clients of task t; time 0 takes the current time.
    uint32_t UpdateWatchClients(uint64_t time, uint32_t task);

    uint32_t MinWatchSize() const { return m_cbMinWatchSize; }
    uint32_t WatchClientLists() const { return m_nWatchClientLists; }
    CPexWatchClientList* WatchClientList(uint32_t element) const {
        return m_pparrWatchClients && element < m_nWatchClientLists ? m_pparrWatchClients[element] : nullptr;
    }
    uint32_t NextNotificationHandle() const { return m_nNextNotificationHandle; }
    PexPendingRequests& PendingSubRequests() { return pending_; }
    void SetSymbolDownload(bool active) { m_bSymbolDownload = active ? 1 : 0; }

protected:
    uint32_t m_nStaticHandles = 0;
    uint8_t m_nSymbolVersion = 0;
    uint32_t m_nUnboundDynSymbols = 0;
    uint32_t m_bDynPoolRequested = 0;
    uint32_t m_bSymbolDownload = 0;
    PexSymbolData* pSymData = nullptr;
    PexListHead m_listUnboundDynSymbols;
    PexPendingRequests pending_;
    uint32_t activeRequests_ = 0;
    PexClientClockMap m_mapClientClock;
    IComponentBase* m_pClock = nullptr;
    uint32_t m_nDefaultClockId = 0;
    uint32_t m_nNextNotificationHandle = 1;
    CPexWatchClientList** m_pparrWatchClients = nullptr;
    uint32_t m_nWatchClientLists = 0;
    uint32_t m_nServerCycleTime = 0;
    uint32_t m_cbMinWatchSize = kPexMinWatchSize;
    uint32_t m_nPersistentRestore = 0;
    uint32_t m_nOptions = 0;
    int32_t m_nSourceSelector = -1;

private:
    CLogTarget defaultLogTarget_;
};
