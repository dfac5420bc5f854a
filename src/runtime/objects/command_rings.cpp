/*
 * Commands wait in one of two bounded rings, chosen by the queue the target names for their type,
 * until Drain executes them. One reference travels with each command: Submit takes it, the ring
 * holds it, and Remember passes it to the history, which releases it when the entry is pushed out
 * or cleared. Each ring and the history have their own lock, held for the container steps and not
 * while a command executes, completes or is released.
 */
#include "runtime/objects/command_rings.h"

McCommandRings::McCommandRings(uint32_t metCapacity, uint32_t mptCapacity) {
    InitializeSpinLock(met_.lock);
    InitializeSpinLock(mpt_.lock);
    InitializeSpinLock(historyLock_);
    met_.ring.SetSize(metCapacity);
    mpt_.ring.SetSize(mptCapacity);
    history_.SetSize(kCommandHistorySize);
}

McCommandRings::~McCommandRings() {
    // Commands still queued are completed with kHrCommandTargetGone, so their holders do not see
    // them pending for good. The locks go last because these steps use them.
    AbandonAll(met_);
    AbandonAll(mpt_);
    ClearHistory();
    DeleteSpinLock(met_.lock);
    DeleteSpinLock(mpt_.lock);
    DeleteSpinLock(historyLock_);
}

void McCommandRings::AbandonAll(RequestRing& ring) {
    IMcCommand* command = nullptr;
    while (PopOne(ring, &command)) {
        if (!command) continue;
        command->CommandComplete(kHrCommandTargetGone);
        command->Release();
    }
}

void McCommandRings::Submit(IMcCommandTarget& target, IMcCommand* command) {
    if (!command) return;
    const uint32_t queue = target.GetCommandQueue(command->GetCommandData()->type);
    if (queue != kCommandQueueMet && queue != kCommandQueueMpt) {
        command->CommandComplete(kHrCommandNotSupported);
        return;
    }
    RequestRing& ring = Of(queue == kCommandQueueMet ? kMet : kMpt);
    // The ring's reference is taken before the push, since another thread may pop, finish and
    // release the command at once. On a full ring it is given back, and the completion that
    // follows relies on the caller's own reference.
    command->AddRef();
    bool queued;
    {
        RtSpinLockGuard guard(ring.lock);
        queued = ring.ring.PushOrDrop(command);
    }
    if (!queued) {
        command->Release();
        command->CommandComplete(kHrCommandQueueFull);
    }
}

bool McCommandRings::PopOne(RequestRing& ring, IMcCommand** command) {
    RtSpinLockGuard guard(ring.lock);
    if (ring.ring.Empty()) return false;
    *command = ring.ring.Pop();
    return true;
}

void McCommandRings::Drain(Ring which, IMcCommandTarget& target, int64_t time) {
    RequestRing& ring = Of(which);
    IMcCommand* command = nullptr;
    // The loop runs until the ring is empty, so commands submitted during execution are executed
    // in the same call.
    while (PopOne(ring, &command)) {
        if (!command) continue;
        const McCommandRequest request{command};
        int32_t result = 0;
        if (which == kMet)
            target.ExecuteCommandMet(&result, request, time);
        else
            target.ExecuteCommandMpt(&result, request, time);
        command->CommandComplete(result);
        if (listener_) listener_->CommandExecuted(request, result);
        // This comes last because it gives the reference away.
        Remember(command, time);
    }
}

void McCommandRings::Remember(IMcCommand* command, int64_t time) {
    IMcCommand* dropped = nullptr;
    {
        RtSpinLockGuard guard(historyLock_);
        // A full history overwrites its oldest entry, so that command is picked up first or its
        // reference would be lost.
        if (history_.Full()) dropped = history_.Front().command;
        history_.PushOverwrite(HistoryEntry{command, time});
    }
    // Released outside the lock: the last reference frees the command.
    if (dropped) dropped->Release();
}

void McCommandRings::GetHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) {
    if (!items || !count) {
        if (code) *code = kHrInterfaceMissing;
        return;
    }
    IMcCommand* previous[kCommandHistorySize] = {};
    uint32_t n = 0;
    {
        RtSpinLockGuard guard(historyLock_);
        const uint64_t held = history_.Count();
        // On entry count is the room in items, on return the number filled in, newest first: with
        // 5 held and room for 3, entries 4, 3 and 2 are copied.
        n = *count < held ? *count : uint32_t(held);
        for (uint32_t i = 0; i < n; ++i) {
            HistoryEntry& entry = history_.At(held - 1 - i);
            // Commands already in items are released after the copy, so the caller must pass null
            // pointers or the counted ones from an earlier call.
            previous[i] = items[i].command;
            entry.command->AddRef();
            items[i].command = entry.command;
            items[i].reserved = 0;
            items[i].time = entry.time;
        }
    }
    for (uint32_t i = 0; i < n; ++i)
        if (previous[i]) previous[i]->Release();
    *count = n;
    if (code) *code = S_OK_;
}

void McCommandRings::ClearHistory() {
    IMcCommand* dropped[kCommandHistorySize] = {};
    uint32_t n = 0;
    {
        RtSpinLockGuard guard(historyLock_);
        while (!history_.Empty()) dropped[n++] = history_.Pop().command;
    }
    for (uint32_t i = 0; i < n; ++i) dropped[i]->Release();
}

uint64_t McCommandRings::QueuedCount(Ring ring) {
    RequestRing& r = Of(ring);
    RtSpinLockGuard guard(r.lock);
    return r.ring.Count();
}
