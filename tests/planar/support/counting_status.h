// A one-slot status that counts how often its slot became final.
#pragma once

#include "planar/common/command_ref.h"

class CountingStatus final : public PlanarCommandStatus {
public:
    CountingStatus() : PlanarCommandStatus(&slot_, true) {}
    PlanarStatusSlot* GetPlanarSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }
    void OnStatusChanged() override {
        if (slot_.state == kCommandDone || slot_.state == kCommandAborted) ++finals;
    }
    const PlanarStatusSlot& Slot() const { return slot_; }
    int finals = 0;

private:
    PlanarStatusSlot slot_{{kCommandInit, 0}, {0, 0}};
};

struct CountedCommand {
    RtSharedPtr<CountingStatus> status = MakeSharedInPlace<CountingStatus>();
    CommandRef Ref() const { return CommandRef(RtSharedPtr<PlanarCommandStatus>(status), 0); }
    int32_t State() const { return status->Slot().state; }
    int32_t Error() const { return status->Slot().errorId; }
    StatusDetail Detail() const { return status->Slot().detail; }
};
