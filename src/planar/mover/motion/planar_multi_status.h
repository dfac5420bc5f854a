// A planar status of up to eight slots that completes its parent once every
// slot is final, with the first error: the halts and stops of several
// planners joined into one command result.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "runtime/services/spin_lock.h"

class PlanarMultiStatus final : public PlanarCommandStatus {
public:
    static constexpr uint32_t kMaxSlots = 8;

    PlanarMultiStatus(uint32_t slots, CommandRef parent);
    ~PlanarMultiStatus() override;

    PlanarStatusSlot* GetPlanarSlot(uint32_t index) override { return index < count_ ? &slots_[index] : nullptr; }
    void OnStatusChanged() override;
    void OnInfoChanged() override {}

    const PlanarStatusSlot& PrimarySlot() const { return primary_; }

private:
    PlanarStatusSlot primary_{{kCommandInit, 0}, {0, 0}};
    PlanarStatusSlot slots_[kMaxSlots]{};
    uint32_t count_;
    uint8_t reported_ = 0;
    CommandRef parent_;
    RtSpinLock lock_{};
};

RtSharedPtr<PlanarMultiStatus> MakePlanarMultiStatus(uint32_t slots, CommandRef parent);
inline CommandRef MultiSlot(const RtSharedPtr<PlanarMultiStatus>& s, uint32_t i) {
    return CommandRef(RtSharedPtr<PlanarCommandStatus>(s), i);
}
