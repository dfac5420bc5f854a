/*
 * Reports a command's outcome into one slot of a shared status, in two steps: first the state and
 * error, then the detail. Code that runs during the first step therefore still sees the old
 * detail.
 */
#include "planar/common/command_ref.h"

void SetSlotDetail(PlanarCommandStatus& status, uint32_t slot, StatusDetail detail) {
    PlanarStatusSlot* s = status.GetPlanarSlot(slot);
    // An equal detail returns early, so repeating a report does not run the hook again.
    if (!s || s->detail == detail) return;
    s->detail = detail;
    if (status.NotifyHook()) status.OnInfoChanged();
}

void CommandRef::Finish(int32_t error, StatusDetail detail) const {
    if (!status_) return;
    if (error != 0)
        status_->Complete(error, slot_);
    else
        status_->SetState(kCommandAborted, 0, slot_);
    // A slot index the status does not know yields null in SetSlotDetail and is ignored there.
    SetSlotDetail(*status_, slot_, detail);
}

void CommandRef::CompleteWithDetail(int32_t error, StatusDetail detail) const { ReportCommandSlotState(*this, error, detail); }

PlanarStatusSlot ReportCommandSlotState(const CommandRef& ref, int32_t error, StatusDetail detail) {
    PlanarCommandStatus* status = ref.Status();
    if (!status) return PlanarStatusSlot{{0, 0}, {0, 0}};
    status->Complete(error, ref.Slot());
    SetSlotDetail(*status, ref.Slot(), detail);
    const PlanarStatusSlot* slot = status->GetPlanarSlot(ref.Slot());
    // Returned by value, so the caller's record does not depend on the status staying alive.
    return slot ? *slot : PlanarStatusSlot{{0, 0}, {0, 0}};
}
