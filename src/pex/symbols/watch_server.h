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
#include "pex/symbols/symbol_data.h"
#include "pex/symbols/symbol_parser.h"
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
    friend class PexParser;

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
    virtual void ReleaseSymbolData() { FreeSymbolData(&pSymData); }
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

    // 36-44: the pool confirmation; writes confirm nothing.
    void PexReadConfirm(const NuxAddress* source, uint32_t invokeId, uint32_t result, uint32_t length,
                        const void* data) override;
    void PexWriteConfirm(const NuxAddress*, uint32_t, uint32_t) override {}

    // 64: the address of a value; by default GetValueMemory (65), which has
    // none in this class. Bit 0x2 of the flags on return: do not cache.
    virtual void* DirectAddress(uint32_t group, uint32_t offset, uint32_t* size, uint8_t* flags) {
        return GetValueMemory(group, offset, size, flags);
    }
    virtual void* GetValueMemory(uint32_t, uint32_t, uint32_t*, uint8_t*) { return nullptr; }

    // Symbol tables. A new block from a download header and its two entry
    // areas, which the caller guarantees to hold the sizes the header
    // declares; every entry is checked inside them before anything is built.
    // Null when the table is refused (nothing stays allocated).
    virtual PexSymbolData* AllocSymbolData(const uint8_t* header, const uint8_t* symbols, const uint8_t* dataTypes);
    // The 24-byte information record and its optional 64-byte extension.
    virtual PexSymbolData* AllocSymbolDataFromInfo(const uint8_t* info, const uint8_t* symbols,
                                                   const uint8_t* dataTypes, uint32_t extensionLength,
                                                   const uint8_t* extension);
    // A download as written: the header, then the entries, all within length.
    PexSymbolData* AllocSymbolDataFromDownload(const uint8_t* download, uint32_t length);
    // Returns pools 1 to 7 to the memory service; the block pointer becomes null.
    virtual void FreeSymbolData(PexSymbolData** block);
    virtual void ReleaseInterfacePointers(bool clear);
    virtual void ClearVariantValues();
    virtual bool DecompressSymbolData(const uint8_t*, uint32_t, uint8_t*, uint32_t) { return false; }
    virtual uint32_t GetSymbolExtFlags(const uint8_t* symbol) { return sym::ExtFlags(symbol); }

    // Dynamic symbol pools (114, 105, 112).
    virtual void PexIncreaseDynSymPool();
    virtual PexDynSymbolArrayEntry* PexGetDynSymbolArrayEntry(uint32_t handle, PexSymbolData* block);
    virtual uint32_t ReleaseDynSymbolHandle(uint32_t handle, PexSymbolData* block);

    // Lookups on the current block (or the one given).
    virtual bool IsSymbolTableLoaded() { return pSymData && pSymData->bTableInstalled; }  // 126
    virtual bool IsStaticHandleInRange(uint32_t handle) {                                 // 139
        return (handle & kPexHandleIndexMask) < m_nStaticHandles;
    }
    virtual const uint8_t* GetSymbolByHandle(uint32_t handle, PexSymbolData* block);  // 140
    virtual PexSymbolIndexEntry* GetSymbolIndexByHandle(uint32_t handle);              // 141
    virtual const uint8_t* FindSymbolByName(const char* name, uint32_t length, PexSymbolData* block,
                                            bool prefix);  // 115
    virtual const uint8_t* FindDataType(const char* name, uint32_t length, PexSymbolData* block);  // 103
    virtual const uint8_t* FindDataTypeByGuid(const uint8_t* guid, PexSymbolData* block);          // 104
    // 205: group, offset and size of a handle's value.
    virtual uint32_t GetHandleAddress(uint32_t handle, uint32_t out[3]);
    // 97: the name of the value at an address.
    virtual uint32_t NameAtAddress(uint32_t offset, uint32_t size, char* buffer, uint32_t capacity,
                                   PexSymbolData* block);

    // Symbol names. A name from a client, of `length` characters (not
    // necessarily terminated, never read past its length), into a static
    // handle or the handle of a shared dynamic entry; 0 when not found.
    virtual uint32_t PexSearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                                     PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version);
    // The rest of a name behind a symbol into an entry chain; null on failure
    // (every entry taken is given back).
    virtual PexDynSymbolArrayEntry* PexParseSymbol(const PexParseCall& call);
    // The data type that covers an address.
    virtual const uint8_t* FindDataTypeByAddress(uint32_t group, uint32_t offset, uint32_t size, bool exact,
                                                 PexSymbolData* block);
    // Takes an entry (the old entry's own when given), cleared behind its
    // handle and counted; null when none is free.
    virtual PexDynSymbolArrayEntry* TakeDynSymbolEntry(PexSymbolData* block, PexDynSymbolArrayEntry* old);
    virtual void NoteDynSymbolUsed(PexSymbolData* block);
    // The address of a value for the parser's variant records; none here.
    virtual void* GetSymbolValueAddress(uint32_t, uint32_t, uint32_t*) { return nullptr; }
    // Whether a pointer read from symbol memory may be followed over
    // [address, address + size): a peer can write any pointer value.
    virtual bool IsValueRangeValid(const void*, uint32_t) { return false; }
    void SetOptions(uint32_t options) { m_nOptions = options; }

    // The server's block and the bookkeeping the symbol parts share.
    PexSymbolData* SymbolData() const { return pSymData; }
    uint8_t SymbolVersion() const { return m_nSymbolVersion; }
    uint32_t StaticHandles() const { return m_nStaticHandles; }
    uint32_t UnboundDynSymbols() const { return m_nUnboundDynSymbols; }
    bool DynPoolRequested() const { return m_bDynPoolRequested != 0; }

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

    // Log messages of the symbol tables (always) and of the search.
    // The search's and the parser's messages: only with bit 0 of the
    // options and outside a persistent restore.
    void ParseLog(const char* format, const char* a, const char* b);
    uint32_t SearchSymbol(const char* name, uint32_t length, uint32_t* error, PexSymbolData* block,
                          PexDynSymbolArrayEntry* old, uint32_t alwaysNew, int64_t version, uint32_t depth);
    uint32_t ReferencePair(PexSymbolData* block, PexSymbolIndexEntry* symbol, PexText target, uint32_t trimmed,
                           PexDynSymbolArrayEntry* old);

    template <class... Args>
    void Log(uint32_t kind, const char* format, Args... args) {
        if (CLogTarget* target = LogTarget()) SendLogMessage(target, kind, format, args...);
    }

private:
    CLogTarget defaultLogTarget_;
};
