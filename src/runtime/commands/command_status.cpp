#include "runtime/commands/command_status.h"

#include <utility>

namespace {

void StoreField(int32_t& field, int32_t value) {
    std::atomic_ref<int32_t>(field).store(value, std::memory_order_release);
}

// Whether the table lets `current` become `requested`.
bool TransitionAllowed(int32_t current, int32_t requested) {
    if (current == requested) return false;
    if (current == kCommandDone) return false;
    if (current == kCommandAborted) return requested == kCommandInvalid;
    return true;
}

}  // namespace

const char* CommandStateName(int32_t state) {
    switch (state) {
        case kCommandInit: return "Init";
        case kCommandReady: return "Ready";
        case kCommandActive: return "Active";
        case kCommandDone: return "Done";
        case kCommandAborted: return "Aborted";
        default: return "Invalid";
    }
}

CommandStatus::CommandStatus(StatusSlot* primary, bool notifyHook)
    : primary_(primary), notifyHook_(notifyHook ? 1 : 0) {}

void CommandStatus::Complete(int32_t errorId, uint32_t index) { SetState(kCommandDone, errorId, index); }

void CommandStatus::SetState(int32_t state, int32_t errorId, uint32_t index) {
    StatusSlot* slot = GetStatusSlot(index);
    if (!slot) return;
    const bool changed = TransitionAllowed(slot->state, state);
    if (changed) StoreField(slot->state, state);
    if (slot->errorId == 0) StoreField(slot->errorId, errorId);
    if (changed) Change(*slot, state);
}

void CommandStatus::Change(StatusSlot& slot, int32_t) {
    if (&slot == primary_) NotifyListeners();
    if (notifyHook_) OnStatusChanged();
}

void CommandStatus::NotifyListeners() {
    const int32_t state = primary_->state;
    if (state != kCommandDone && state != kCommandAborted) return;
    // By index: a callback may add listeners and move the array.
    for (uint64_t i = 0; i < listeners_.Count(); ++i) {
        ListenerEntry& entry = listeners_[i];
        const bool armed = state == kCommandDone ? entry.armedForDone : entry.armedForAborted;
        if (!armed) continue;
        // Disarmed first, so that a callback that ends up here again cannot
        // fire its entry twice.
        entry.armedForDone = 0;
        entry.armedForAborted = 0;
        if (!entry.callback) continue;
        // Run from a local and put back, so that the array may grow under the
        // running callable; the entry stays in the array.
        RtCallable<void()> callback = std::move(entry.callback);
        callback();
        listeners_[i].callback = std::move(callback);
    }
}

void AddListener(CommandStatus& status, RtCallable<void()> callback) {
    status.Listeners().PushBack(ListenerEntry{std::move(callback), 1, 1});
}
