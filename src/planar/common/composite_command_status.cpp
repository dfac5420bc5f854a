/*
 * Merges the sub-slots of concurrent activities into one primary slot and passes the outcome to an
 * optional parent slot. A sub-slot change folds states and errors under the lock, then notifies
 * listeners and the parent after releasing it. Details travel separately through OnInfoChanged.
 */
#include "planar/common/composite_command_status.h"

#include <atomic>

#include "runtime/services/fatal.h"

namespace {

// Precedence is Invalid, then Aborted, then Active, then Ready. Done survives only when both sides
// are Done: Done with Ready gives Active, because part of the work is still open.
int32_t FoldState(int32_t a, int32_t b) {
    if (a == b) return a;
    if (a == kCommandInvalid || b == kCommandInvalid) return kCommandInvalid;
    if (a == kCommandAborted || b == kCommandAborted) return kCommandAborted;
    if (a == kCommandActive || b == kCommandActive || a == kCommandDone || b == kCommandDone) return kCommandActive;
    if (a == kCommandReady || b == kCommandReady) return kCommandReady;
    return a;
}

}  // namespace

// The count is clamped to 2 through kMaxSubSlots, so 0 becomes 2 and 5 becomes 3, and sub_ is
// never indexed past its end.
CompositeCommandStatus::CompositeCommandStatus(uint32_t subSlots)
    : PlanarCommandStatus(&primary_, true), count_(subSlots < 2 ? 2 : subSlots > kMaxSubSlots ? kMaxSubSlots : subSlots) {
    InitializeSpinLock(lock_);
}

CompositeCommandStatus::~CompositeCommandStatus() {
    parent_.Reset();
    DeleteSpinLock(lock_);
}

// The primary slot is not addressable: activities finish their sub-slots.
PlanarStatusSlot* CompositeCommandStatus::GetPlanarSlot(uint32_t index) { return index < count_ ? &sub_[index] : nullptr; }

void CompositeCommandStatus::OnStatusChanged() {
    bool changed = false;
    int32_t state = 0;
    int32_t error = 0;
    {
        RtSpinLockGuard guard(lock_);
        int32_t taken = 0;
        bool found = false;
        int32_t remembered = 0;
        for (uint32_t i = 0; i < count_; ++i) {
            const int32_t e = LoadErrorId(sub_[i]);
            if (e == 0) continue;
            // The reported error is sticky: with sub-slot errors {0, A, B} the primary takes A,
            // and keeps it as long as some sub-slot still carries it. Otherwise the last non-zero
            // error found replaces it.
            if (primary_.errorId == 0 || primary_.errorId == e) {
                taken = e;
                found = true;
                break;
            }
            remembered = e;
        }
        error = found ? taken : remembered;
        std::atomic_ref<int32_t>(primary_.errorId).store(error, std::memory_order_release);

        // Any error makes the result Done at once, even while other sub-slots are still active.
        int32_t result = kCommandDone;
        if (error == 0) {
            result = LoadState(sub_[0]);
            for (uint32_t i = 1; i < count_ && result != kCommandInvalid; ++i) result = FoldState(result, LoadState(sub_[i]));
        }
        const int32_t primary = primary_.state;
        // Done is final, and Aborted can only give way to Invalid.
        const bool blocked = (primary == kCommandAborted && result != kCommandInvalid) || primary == result ||
                             primary == kCommandDone;
        if (!blocked) {
            std::atomic_ref<int32_t>(primary_.state).store(result, std::memory_order_release);
            changed = true;
        }
        state = primary_.state;
    }
    if (!changed) return;
    NotifyListeners();
    // State and error were copied under the lock, so the parent receives a matching pair; with no
    // parent this does nothing.
    parent_.SetState(state, error);
}

void CompositeCommandStatus::OnInfoChanged() {
    // The first sub-slot whose low 16 detail bits are non-zero wins; the last one is the fallback,
    // even when its detail is empty.
    const PlanarStatusSlot* source = &sub_[count_ - 1];
    for (uint32_t i = 0; i + 1 < count_; ++i) {
        if (sub_[i].detail.word & 0xFFFF) {
            source = &sub_[i];
            break;
        }
    }
    primary_.detail = source->detail;
    PlanarCommandStatus* parent = parent_.Status();
    if (!parent || parent->ClassFlag() != kStatusKindCallback) return;
    PlanarStatusSlot* slot = parent->GetPlanarSlot(parent_.Slot());
    if (!slot || slot->detail == primary_.detail) return;
    slot->detail = primary_.detail;
    if (parent->NotifyHook()) parent->OnInfoChanged();
}

RtSharedPtr<CompositeCommandStatus> MakeCompositeCommandStatus(uint32_t subSlots) {
    return MakeSharedInPlace<CompositeCommandStatus>(subSlots);
}
