// The planners' queue of path items, a ring of item handles behind a spin
// lock: the preparation task pushes and pops, blocker releases scan it.
#pragma once

#include <cstdint>

#include "coordinated/planning/path_items.h"
#include "runtime/containers/rt_ring.h"
#include "runtime/services/spin_lock.h"

class PathItemQueue {
public:
    PathItemQueue() { InitializeSpinLock(lock_); }
    ~PathItemQueue() { DeleteSpinLock(lock_); }
    PathItemQueue(const PathItemQueue&) = delete;
    PathItemQueue& operator=(const PathItemQueue&) = delete;

    // An aborting item first aborts everything queued; a full queue (or one
    // of capacity 0) completes the item with 0x98118144.
    HRESULT Push(RtSharedPtr<IPathItem> item);
    // Empty when nothing is queued.
    RtSharedPtr<IPathItem> PopFront();
    void Resize(uint64_t capacity);
    // Every queued item's status: Aborted for 0, else completed with the id.
    void AbortAll(int32_t errorId);
    // The first queued blocker item with the id is marked released.
    bool MarkBlockerReleased(uint32_t blockerId);
    uint64_t Count();

private:
    void AbortAllLocked(int32_t errorId);

    RtSpinLock lock_{};
    RtRing<RtSharedPtr<IPathItem>> ring_;
};
