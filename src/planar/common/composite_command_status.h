// A command status whose primary slot follows two or three sub-slots, one
// per concurrent activity of a command; it may report into a parent slot.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "runtime/services/spin_lock.h"

class CompositeCommandStatus final : public PlanarCommandStatus {
public:
    static constexpr uint32_t kMaxSubSlots = 3;

    explicit CompositeCommandStatus(uint32_t subSlots);
    ~CompositeCommandStatus() override;

    uint32_t ClassFlag() const override { return kStatusKindCallback; }
    // Folds the sub-slots into the primary slot (Recompute).
    void OnStatusChanged() override;
    // The primary detail from the sub-slots, passed on to a composite parent
    // (RefreshDetail).
    void OnInfoChanged() override;
    // Sub-slot i; null outside 0 to N - 1.
    PlanarStatusSlot* GetPlanarSlot(uint32_t index) override;

    const PlanarStatusSlot& PrimarySlot() const { return primary_; }
    uint32_t SubSlotCount() const { return count_; }
    void SetParent(CommandRef parent) { parent_ = static_cast<CommandRef&&>(parent); }

private:
    PlanarStatusSlot primary_{{kCommandInit, 0}, {0, 0}};
    PlanarStatusSlot sub_[kMaxSubSlots]{};
    uint32_t count_;
    CommandRef parent_;
    RtSpinLock lock_{};
};

// Two or three sub-slots; 0xE8910102 is raised when the allocation fails.
RtSharedPtr<CompositeCommandStatus> MakeCompositeCommandStatus(uint32_t subSlots);
