#include "planar/mover/motion/planar_multi_status.h"


PlanarMultiStatus::PlanarMultiStatus(uint32_t slots, CommandRef parent)
    : PlanarCommandStatus(&primary_, true), count_(slots < kMaxSlots ? slots : kMaxSlots), parent_(std::move(parent)) {
    for (uint32_t i = 0; i < count_; ++i) slots_[i] = PlanarStatusSlot{{kCommandInit, 0}, {0, 0}};
    InitializeSpinLock(lock_);
}

PlanarMultiStatus::~PlanarMultiStatus() { DeleteSpinLock(lock_); }

void PlanarMultiStatus::OnStatusChanged() {
    int32_t error = 0;
    bool final = true;
    {
        RtSpinLockGuard guard(lock_);
        if (reported_) return;
        for (uint32_t i = 0; i < count_; ++i) {
            const int32_t s = LoadState(slots_[i]);
            if (s != kCommandDone && s != kCommandAborted) final = false;
        }
        if (!final) return;
        for (uint32_t i = 0; i < count_ && error == 0; ++i) error = LoadErrorId(slots_[i]);
        reported_ = 1;
        primary_.state = kCommandDone;
        primary_.errorId = error;
    }
    // Outside the lock: the parent may be another status with hooks.
    parent_.SetState(kCommandDone, error);
}

RtSharedPtr<PlanarMultiStatus> MakePlanarMultiStatus(uint32_t slots, CommandRef parent) {
    return MakeSharedInPlace<PlanarMultiStatus>(slots, std::move(parent));
}
