// The records the symbol and watch server shares between its parts: the
// watch-client lists, the watch clients and their watches, the dynamic
// symbol entries and the symbol data block. Fields stand in their order;
// the names are those the server's state images print.
#pragma once

#include <cstdint>

#include "pex/support/locked_pointer_array.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/services/spin_lock.h"

class CPexWatchServerR0;
class CPexWatchClient;

// Static handles: version byte << 24 | index; dynamic: | 0x800000.
inline constexpr uint32_t kPexHandleIndexMask = 0xFFFFFF;
inline constexpr uint32_t kPexDynamicHandleBit = 0x800000;
inline constexpr uint32_t kPexFreeWatch = 0x80000000u;

// A list of watch clients: element t + 1 of the server's lists holds the
// clients sampled by the update of task t.
class CPexWatchClientList {
public:
    CPexWatchClientList();
    // Deletes every client, which releases every watch.
    virtual ~CPexWatchClientList();
    CPexWatchClientList(const CPexWatchClientList&) = delete;
    CPexWatchClientList& operator=(const CPexWatchClientList&) = delete;

    LockedPointerArray pClients;  // CPexWatchClient*
};

// One device notification.
struct PexWatch {
    uint32_t m_hNotification = 0xFFFFFFFFu;  // bit 31 set: a free slot
    uint32_t m_pexTransMode = 0;
    uint32_t m_nPexDataType = 0;
    uint32_t m_cbLength = 0;
    uint32_t m_nInvokeId = 0;
    uint32_t m_nCycleTime = 0;
    uint32_t m_nCountDelayCycles = 0;
    uint32_t m_nDelayFactor = 1;
    uint64_t m_nLastTime = 0;
    uint32_t m_nMaxDelay = 0;
    uint64_t m_nStartTime = 0;
    uint32_t m_nIndexGroup = 0;
    uint32_t m_nIndexOffset = 0;
    uint8_t* m_pCmpData = nullptr;
    uint8_t m_nCmpMax[8] = {};
    uint8_t m_nCmpMin[8] = {};
    uint8_t m_bDirty = 0;
    CPexWatchServerR0* server = nullptr;
    CPexWatchClient* client = nullptr;
    uint32_t m_ovFactor = 0;
    uint32_t m_ovOffset = 0;
    int32_t m_ovStartBit = -1;
    uint8_t* ovBuffer = nullptr;
    uint32_t m_hDynEntry = 0;

    bool IsFree() const { return (m_hNotification & kPexFreeWatch) != 0; }
};

// The watches of one client address and its notification buffer.
class CPexWatchClient {
public:
    CPexWatchClient(CPexWatchServerR0* server, const NuxAddress& client, uint64_t minWatchSize,
                    int32_t sourceSelector);
    virtual ~CPexWatchClient();                          // 0
    virtual uint32_t AddWatch(const PexWatch& watch);    // 1: a copy as it is
    virtual uint32_t Update(uint64_t time);              // 2
    // A new watch initialised from an add request (its 32-byte attributes);
    // one that fails is taken out again.
    uint32_t AddWatch(uint32_t handle, uint32_t invokeId, uint32_t group, uint32_t offset, const uint8_t* attributes,
                      uint32_t dynHandle);
    void RemoveWatchAt(int32_t index);
    CPexWatchClient(const CPexWatchClient&) = delete;
    CPexWatchClient& operator=(const CPexWatchClient&) = delete;

    NuxAddress m_nuxClientAddr;
    LockedPointerArray m_pWatches;  // PexWatch*
    uint8_t* notificationBuffer = nullptr;
    uint8_t* writePosition = nullptr;
    CPexWatchServerR0* server;
    int32_t m_nIndexToSend = -1;
    uint64_t m_cbWatchSize;
    uint64_t m_cbNoteBufSize;
    IComponentBase* clock = nullptr;
    uint32_t clockId = 0;
    int32_t sourceSelector;
    RtSpinLock lock;
    uint32_t updates = 0;  // update passes seen
    bool m_bExceptionLogged = false;  // a sampling exception was logged

private:
    bool NewBuffer();
    void SendBuffer(uint32_t invokeId, uint32_t used);
};

// A watch from an add request; 0 or a Pex error.
uint32_t PexWatchInit(PexWatch& w, uint32_t handle, uint32_t invokeId, uint32_t group, uint32_t offset,
                      const uint8_t* attributes, CPexWatchServerR0* server, CPexWatchClient* client,
                      uint32_t dynHandle);
// Releases its compare copy and dynamic handle, and the watch.
void PexDestroyWatch(PexWatch* w);

// A circular doubly linked list head; empty when it points to itself.
struct PexListHead {
    PexListHead* next;
    PexListHead* prev;
    void Reset() { next = prev = this; }
    bool Empty() const { return next == this; }
};

// A dynamic symbol handle record. Its links are the list node while it is
// free or unbound, its children while it lies in a symbol's tree.
struct PexDynSymbolArrayEntry {
    union {
        PexDynSymbolArrayEntry* links[2];
        PexListHead node;
    };
    int32_t height;
    uint32_t handle;
    uint32_t refCnt;
    uint32_t iGroup;
    uint32_t iOffs;
    uint32_t pidOffs;
    uint32_t size;
    uint32_t symNameLength;
    void* valueAddress;
    void* pSym;
    void* pDType;
    PexDynSymbolArrayEntry* pDeRef;
    PexDynSymbolArrayEntry* held;
    void* ownerType;
    void* method;
    uint8_t selection[16];
    uint64_t selectionWords[2];
    uint32_t flags;
};

// The argument block of a notification-method pair (an entry with flag
// 0x800 owns it, its address in the first 8 bytes of `selection`): the
// sample and change methods, the lengths of their parameters and of the
// change method's result, then the stored parameters (sample, change) and
// their working copies (sample, change), which every call is given.
struct PexNotifyArgs {
    uint8_t* block;
    const uint8_t* sample;
    const uint8_t* change;
    uint32_t sampleParams, changeParams, changeResult;
};
inline constexpr uint32_t kPexNotifyArgsHeader = 32;
// False when the entry holds no block.
bool ReadNotifyArgs(const PexDynSymbolArrayEntry* e, PexNotifyArgs& a);

// The symbol data block: its fields come with the download that builds it.
struct PexSymbolData;
