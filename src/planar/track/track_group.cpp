// A track in a planar group: the group's entry for the coordinate system
// the track's part stands on, the group's member count and its id.
#include "planar/environment/parts/coordinate_system.h"
#include "planar/group/group_core.h"
#include "planar/track/track_object.h"

namespace {

constexpr int32_t kErrNoGroup = int32_t(0x98118148u);

PlanarGroupCore* CoreOf(const RtSharedPtr<ITrackGroup>& group) { return dynamic_cast<PlanarGroupCore*>(group.Get()); }

}  // namespace

// A track holds one entry at a time. Attaching the entry it already holds returns neither an error
// nor newlyAttached, so the caller can tell a repeat from a new member; a different entry is
// refused until the first is gone.
TrackObject::GroupAttach TrackObject::AttachGroupEntry(const RtSharedPtr<GroupEntry>& entry) {
    GroupAttach out;
    if ((out.error = CheckMode(true)) != 0) return out;
    if ((planning_ && planning_->HasMovers()) || RegisteredMoverCount() != 0) {
        out.error = kErrTrackNotEditable;
        return out;
    }
    // CheckMode above takes lock_ for itself, so the guard starts only after it has returned.
    RtSpinLockGuard guard(lock_);
    if (groupEntry) {
        if (groupEntry.Get() != entry.Get()) out.error = kErrTrackNotEditable;
        return out;
    }
    groupEntry = entry;
    out.newlyAttached = true;
    return out;
}

void TrackObject::AddToGroup(const CommandRef& slot, const RtSharedPtr<ITrackGroup>& group) {
    const uint16_t state = node ? node->State() : uint16_t(kPlanarEnabled);
    if (state != kPlanarEnabled) {
        ReportCommandSlotState(slot, kErrTrackNotEditable, RejectedDetail(state));
        return;
    }
    PlanarGroupCore* core = CoreOf(group);
    if (!core) {
        ReportCommandSlotState(slot, kErrNoGroup, FailedDetail());
        return;
    }
    // The key stays 0 when the track has no part or the part has no active coordinate system, and
    // the group is then asked for its entry under 0.
    uint32_t key = 0;
    if (path_->part)
        if (RtSharedPtr<CoordinateSystem> cs = path_->part->ActiveCoordinateSystem()) key = cs->frameId;
    RtSharedPtr<GroupEntry> entry = core->FindEntry(key);
    if (!entry) {
        ReportCommandSlotState(slot, kErrNoGroup, FailedDetail());
        return;
    }
    const GroupAttach attached = AttachGroupEntry(entry);
    if (attached.error) {
        ReportCommandSlotState(slot, attached.error, FailedDetail());
        return;
    }
    // Only a new attachment raises the member count and stores the group. Adding the track twice
    // reports success both times but counts it once, which matches the single RemoveMember in
    // RemoveFromGroup.
    if (attached.newlyAttached) {
        core->AddMember();
        RtSpinLockGuard guard(groupLock_);
        group_ = group;
    }
    ReportCommandSlotState(slot, 0, {0, 0});
}

void TrackObject::RemoveFromGroup(const CommandRef& slot) {
    if (const int32_t r = CheckMode(true)) {
        ReportCommandSlotState(slot, r, FailedDetail());
        return;
    }
    // Declared outside the locked block, so the reference to the entry is dropped after lock_ is
    // free.
    RtSharedPtr<GroupEntry> left;
    {
        RtSpinLockGuard guard(lock_);
        left = static_cast<RtSharedPtr<GroupEntry>&&>(groupEntry);
        groupEntry.Reset();
    }
    ReportCommandSlotState(slot, 0, {0, 0});
    // A track that held no entry has already been answered with success and must not lower the
    // member count.
    if (!left) return;
    RtSharedPtr<ITrackGroup> group;
    {
        RtSpinLockGuard guard(groupLock_);
        group = static_cast<RtSharedPtr<ITrackGroup>&&>(group_);
        group_.Reset();
    }
    if (PlanarGroupCore* core = CoreOf(group)) core->RemoveMember();
}

uint32_t TrackObject::GetGroupId() const {
    RtSpinLockGuard guard(groupLock_);
    const PlanarGroupCore* core = dynamic_cast<const PlanarGroupCore*>(group_.Get());
    return core ? core->GroupId() : 0u;
}

void TrackObject::SetPart(RtSharedPtr<ITrackPart> part) {
    // The old part must lose this listener before it is replaced, or it would go on reporting its
    // moves to a track that has left it.
    if (path_->part) path_->part->RemoveListener(this);
    path_->part = static_cast<RtSharedPtr<ITrackPart>&&>(part);
    if (path_->part)
        if (RtSharedPtr<TrackObject> self = Self()) path_->part->InsertListener(RtWeakPtr<IPartListener>(RtSharedPtr<IPartListener>(self)));
}

void TrackObject::OnPartMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) {
    RtSharedPtr<GroupEntry> entry;
    bool moving;
    {
        RtSpinLockGuard guard(lock_);
        ReleaseSlotHandle(slot_);
        // A track outside a group stays outside; one inside changes to the target's entry, or to
        // none when there is no target.
        if (groupEntry) groupEntry = target ? target->groupEntry : RtSharedPtr<GroupEntry>();
        // The path follows its part also outside a group.
        path_->ShiftTrackPath(dx, dy);
        entry = groupEntry;
        moving = mode_ == kTrackMoving;
    }
    // Outside the lock: the table asks the holders.
    if (moving && movementHandle && entry && entry->table && path_->footprint)
        (void)Reserve(*entry->table, RtSharedPtr<CEntity2D>(path_->footprint),
                      RtWeakPtr<IReservationHolder>(movementHandle), slot_, 0);
}
