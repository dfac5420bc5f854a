/*
 * Folds the states and errors of several sub-records into one primary record. OnStatusChanged does
 * the work under the spin lock: a sub-error decides the result alone, otherwise the states are
 * folded pair by pair, and only a permitted change of state is stored. Listeners and the parent
 * are told outside the lock, so a change can climb through nested statuses.
 */
#include "axis/valve/multi_command_status.h"

#include <atomic>
#include <new>

#include "runtime/services/memory.h"

namespace {
namespace multi_status_detail {

void Store(int32_t& field, int32_t value) { std::atomic_ref<int32_t>(field).store(value, std::memory_order_release); }

}  // namespace multi_status_detail
}  // namespace

int32_t FoldCommandStates(int32_t a, int32_t b, bool* stop) {
    if (a == b) return a;
    if (a == kCommandInvalid || b == kCommandInvalid) {
        *stop = true;
        return kCommandInvalid;
    }
    if (a == kCommandAborted || b == kCommandAborted) return kCommandAborted;
    // Done survives only when all parts agree; beside Ready it gives Active, because one part has
    // finished and another has not.
    if (a == kCommandActive || b == kCommandActive || a == kCommandDone || b == kCommandDone) return kCommandActive;
    if (a == kCommandReady || b == kCommandReady) return kCommandReady;
    return a;
}

bool CombinedStateMayBecome(int32_t current, int32_t requested) {
    if (current == requested || current == kCommandDone) return false;
    if (current == kCommandAborted) return requested == kCommandInvalid;
    return true;
}

int32_t FoldSubErrors(const StatusSlot* records, uint32_t n, int32_t kept) {
    int32_t error = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t e = LoadErrorId(records[i]);
        if (e == 0) continue;
        error = e;
        // Stays with the reported error while a record still has it: kept 7 with errors 0, 5, 7
        // passes over 5 and returns 7. With kept 0 the first error wins.
        if (kept == 0 || kept == e) break;
    }
    return error;
}

MultiCommandStatus::MultiCommandStatus(uint32_t n)
    : CommandStatus(&primary_, true), records_(inline_), count_(n), capacity_(kInlineRecords) {
    if (n > kInlineRecords) {
        records_ = static_cast<StatusSlot*>(MemAllocOrRaise(sizeof(StatusSlot) * n));
        capacity_ = n;
    }
    for (uint32_t i = 0; i < n; ++i) records_[i] = StatusSlot{kCommandInit, 0};
    InitializeSpinLock(lock_);
}

MultiCommandStatus::~MultiCommandStatus() {
    DeleteSpinLock(lock_);
    parent_.Reset();
    if (records_ != inline_) MemFree(records_);
}

void MultiCommandStatus::OnStatusChanged() {
    using namespace multi_status_detail;
    if (count_ == 0) return;
    bool changed = false;
    int32_t state = 0;
    int32_t error = 0;
    {
        RtSpinLockGuard guard(lock_);
        error = FoldSubErrors(records_, count_, primary_.errorId);
        // Stored before the state, so a reader that loads the new state with acquire order also
        // sees its error id.
        Store(primary_.errorId, error);
        if (error != 0) {
            // One failed part finishes the whole, whatever the others are doing; as Done is final,
            // their later changes no longer move the state.
            state = kCommandDone;
        } else {
            state = LoadState(records_[0]);
            bool stop = false;
            for (uint32_t i = 1; i < count_ && !stop; ++i) state = FoldCommandStates(state, LoadState(records_[i]), &stop);
        }
        // Tested and stored under the same lock, so of two racing writers only one reports a given
        // change.
        if (CombinedStateMayBecome(primary_.state, state)) {
            Store(primary_.state, state);
            changed = true;
        }
    }
    // Told after the lock: a parent that is itself such a status takes its
    // own lock without nesting.
    if (!changed) return;
    // Only the change to Done or Aborted can fire a listener; leaving the
    // others out keeps a writer that lost the race from firing one twice.
    if (state == kCommandDone || state == kCommandAborted) NotifyListeners();
    if (parent_) parent_->SetState(state, error, parentSlot_);
}

void MultiCommandStatus::SetParentStatus(RtSharedPtr<CommandStatus>&& parent) {
    parent_ = std::move(parent);
    parentSlot_ = 0;
}

void MultiCommandStatus::AssignTargetRef(StatusRef&& target) {
    parent_ = std::move(target.status);
    parentSlot_ = target.slot;
}

MultiCommandStatus* InitMultiStatus(void* storage, uint32_t n) { return ::new (storage) MultiCommandStatus(n); }

RtSharedPtr<MultiCommandStatus> MakeMultiCommandStatus(uint32_t n) { return MakeSharedInPlace<MultiCommandStatus>(n); }
