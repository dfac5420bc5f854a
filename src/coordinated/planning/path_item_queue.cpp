/*
 * Keeps path items in a ring under one spin lock and settles the status of an item it aborts or
 * refuses, so that its command does not wait on an item that is gone. The public methods take the
 * lock; AbortAllLocked expects it held, which lets Push abort and append as one step.
 */
#include "coordinated/planning/path_item_queue.h"

#include "coordinated/planning/job_sequence.h"

void PathItemQueue::AbortAllLocked(int32_t errorId) {
    while (!ring_.Empty()) {
        const RtSharedPtr<IPathItem> item = ring_.Pop();
        if (errorId != 0)
            CompleteStatus(item->status, errorId);
        else
            SetStatusState(item->status, kCommandAborted, 0);
    }
}

HRESULT PathItemQueue::Push(RtSharedPtr<IPathItem> item) {
    RtSpinLockGuard guard(lock_);
    // Aborting precedes the full test, so the new item finds the places just freed.
    if (item->IsAborting()) AbortAllLocked(0);
    if (ring_.Full()) {
        CompleteStatus(item->status, kHrRingFull);
        return kHrRingFull;
    }
    ring_.PushOrDrop(std::move(item));
    return S_OK_;
}

RtSharedPtr<IPathItem> PathItemQueue::PopFront() {
    RtSpinLockGuard guard(lock_);
    if (ring_.Empty()) return {};
    return ring_.Pop();
}

void PathItemQueue::Resize(uint64_t capacity) {
    RtSpinLockGuard guard(lock_);
    ring_.SetSize(capacity);
}

void PathItemQueue::AbortAll(int32_t errorId) {
    RtSpinLockGuard guard(lock_);
    AbortAllLocked(errorId);
}

bool PathItemQueue::MarkBlockerReleased(uint32_t blockerId) {
    RtSpinLockGuard guard(lock_);
    for (RtSharedPtr<IPathItem>& item : ring_) {
        if (item->GetKind() != kPathItemBlocker) continue;
        auto* blocker = static_cast<BlockerItem*>(item.Get());
        // Released blockers are passed over: with two queued under id 7, a second call marks the
        // second one.
        if (blocker->blockerId == blockerId && !blocker->released) {
            blocker->released = 1;
            return true;
        }
    }
    return false;
}

uint64_t PathItemQueue::Count() {
    RtSpinLockGuard guard(lock_);
    return ring_.Count();
}
