#include "planar/group/group_core.h"

#include "planar/environment/model/environment_model.h"

RtSharedPtr<GroupEntry> MakeGroupEntry(uint32_t frameId, bool enabled) {
    RtSharedPtr<GroupEntry> entry = MakeSharedInPlace<GroupEntry>();
    entry->self = entry;
    entry->frameId = frameId;
    entry->enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
    entry->table = MakeReservationTable(int32_t(frameId));
    return entry;
}

RtSharedPtr<PlanarGroupCore> PlanarGroupCore::Create(McLogger* logger) { return MakeShared<PlanarGroupCore>(logger); }

PlanarGroupCore::PlanarGroupCore(McLogger* logger)
    : adapter_(MakePlanarDeviceAdapter()), node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), true), logger_(logger) {
    InitializeSpinLock(lock_);
    InsertEntry(0, MakeGroupEntry(0, false));
    // The adapter's IsEnabled, IsDisabled and IsResetDone keep answering
    // true: the group follows a request in its next Step.
    PlanarGroupCore* self = this;
    RtCallable<void(int32_t*)> enable = [self](int32_t* r) {
        self->SetAllEntries(1);
        *r = 0;
    };
    adapter_->SetStartEnableHook(enable);
    RtCallable<void()> disable = [self] { self->SetAllEntries(0); };
    adapter_->SetDisableHook(disable);
    RtCallable<void(int32_t*)> reset = [self](int32_t* r) {
        self->SetAllEntries(0);
        *r = 0;
    };
    adapter_->SetStartResetHook(reset);
    node_.SetRejectionCode(kHrGroupRefused);
}

PlanarGroupCore::~PlanarGroupCore() {
    entries_.Clear();
    DeleteSpinLock(lock_);
}

void PlanarGroupCore::SetAllEntries(uint8_t enabled) {
    ForEachEntry([enabled](GroupEntry& e) { e.enabled.store(enabled, std::memory_order_relaxed); });
}

RtSharedPtr<GroupEntry> PlanarGroupCore::FindEntry(uint32_t frameId) {
    auto it = entries_.Find(frameId);
    return it.node ? it->Value() : RtSharedPtr<GroupEntry>();
}

GroupEntryInsert PlanarGroupCore::InsertEntry(uint32_t frameId, const RtSharedPtr<GroupEntry>& entry) {
    auto r = entries_.Insert(frameId, entry);
    return {r.position->Value(), r.inserted};
}

void PlanarGroupCore::AssignEntries(PlanarEnvironmentModel& model) {
    const bool enabled = node_.GetEffectiveState() == kPlanarEnabled;
    model.ForEachCoordinateSystem([&](CoordinateSystem& cs) {
        if (cs.frameId == 0) {
            cs.groupEntry = FindEntry(0);
            return;
        }
        if (entries_.Contains(cs.frameId)) return;    // kept as it is, joining looks the id up itself
        cs.groupEntry = InsertEntry(cs.frameId, MakeGroupEntry(cs.frameId, enabled)).entry;
    });
}

uint32_t PlanarGroupCore::MemberCount() {
    RtSpinLockGuard guard(lock_);
    return memberCount_;
}

void PlanarGroupCore::AddMember() {
    RtSpinLockGuard guard(lock_);
    ++memberCount_;
}

void PlanarGroupCore::RemoveMember() {
    RtSpinLockGuard guard(lock_);
    if (memberCount_ > 0) --memberCount_;
}
