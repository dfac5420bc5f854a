#include "pex/server/pending_requests.h"

#include "pex/server/pex_records.h"

PexPendingRequests::PexPendingRequests() : free_(nullptr), active_(nullptr), count_(0), buckets_{} {
    for (uint32_t i = kNodes; i-- > 0;) {
        nodes_[i] = Node{nullptr, free_, nullptr, 0, nullptr, nullptr};
        free_ = &nodes_[i];
    }
    InitializeSpinLock(lock_);
}

PexPendingRequests::~PexPendingRequests() { DeleteSpinLock(lock_); }

PexPendingRequests::Node* PexPendingRequests::FindLocked(uint32_t key) {
    for (Node* n = buckets_[key % kBuckets]; n; n = n->nextInBucket)
        if (n->key == key) return n;
    return nullptr;
}

bool PexPendingRequests::InsertOrUpdate(uint32_t key, PexWaitingRecord* waiting, const NuxAddress* requester) {
    RtSpinLockGuard guard(lock_);
    if (Node* n = FindLocked(key)) {
        n->waiting = waiting;
        n->requester = requester;
        return true;
    }
    Node* n = free_;
    if (!n) return false;
    free_ = n->nextFree;
    Node*& bucket = buckets_[key % kBuckets];
    *n = Node{bucket, nullptr, active_, key, waiting, requester};
    bucket = n;
    active_ = n;
    ++count_;
    return true;
}

bool PexPendingRequests::Remove(uint32_t key) {
    RtSpinLockGuard guard(lock_);
    Node** link = &buckets_[key % kBuckets];
    while (*link && (*link)->key != key) link = &(*link)->nextInBucket;
    Node* n = *link;
    if (!n) return false;
    *link = n->nextInBucket;
    for (Node** a = &active_; *a; a = &(*a)->nextActive) {
        if (*a == n) {
            *a = n->nextActive;
            break;
        }
    }
    --count_;
    n->nextFree = free_;
    free_ = n;
    return true;
}

uint32_t PexPendingRequests::Complete(uint32_t key, uint32_t result, uint32_t value) {
    PexWaitingRecord* waiting = nullptr;
    {
        RtSpinLockGuard guard(lock_);
        Node* n = FindLocked(key);
        if (!n) return kPexErrNotPending;
        waiting = n->waiting;
    }
    if (waiting) {
        waiting->result = result;
        waiting->lengthOrValue = result == 0 ? value : 0;
    }
    return 0;
}

bool PexPendingRequests::Find(uint32_t key, PexWaitingRecord** waiting, const NuxAddress** requester) {
    RtSpinLockGuard guard(lock_);
    Node* n = FindLocked(key);
    if (!n) return false;
    if (waiting) *waiting = n->waiting;
    if (requester) *requester = n->requester;
    return true;
}
