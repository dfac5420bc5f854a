// The pending sub-request table: the batch id of a sum-up request (the
// invoke id of its sub-requests) to the record that waits for their answers
// and the address of the client that sent the request. A fixed pool of 10
// nodes, 97 buckets; its own spin lock, held for one lookup or change.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"
#include "runtime/services/spin_lock.h"

// Owned by the caller that waits; written after the table's lock is let go.
struct PexWaitingRecord {
    uint32_t result;
    uint32_t lengthOrValue;  // preset to the capacity for data answers
    void* data;
};

class PexPendingRequests {
public:
    static constexpr uint32_t kNodes = 10;
    static constexpr uint32_t kBuckets = 97;

    PexPendingRequests();
    ~PexPendingRequests();
    PexPendingRequests(const PexPendingRequests&) = delete;
    PexPendingRequests& operator=(const PexPendingRequests&) = delete;

    // False when no node is left for a new key.
    bool InsertOrUpdate(uint32_t key, PexWaitingRecord* waiting, const NuxAddress* requester);
    bool Remove(uint32_t key);
    // 0x709 when no node has the key; else the record takes the result and,
    // for result 0, the value (0 otherwise).
    uint32_t Complete(uint32_t key, uint32_t result, uint32_t value);
    // The waiting record and requester of a key; false when not pending.
    bool Find(uint32_t key, PexWaitingRecord** waiting, const NuxAddress** requester);
    uint32_t Count() const { return count_; }

private:
    struct Node {
        Node* nextInBucket;
        Node* nextFree;
        Node* nextActive;
        uint32_t key;
        PexWaitingRecord* waiting;
        const NuxAddress* requester;
    };

    Node* FindLocked(uint32_t key);

    Node nodes_[kNodes];
    Node* free_;
    Node* active_;
    uint32_t count_;
    Node* buckets_[kBuckets];
    RtSpinLock lock_;
};
