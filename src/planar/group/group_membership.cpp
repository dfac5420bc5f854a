#include "planar/group/group_membership.h"

#include "planar/environment/parts/part_region.h"

bool JoinGroup(CoordinateSystem& cs, const RtSharedPtr<GroupEntry>& entry, uint64_t identity,
               const CommandRef& command) {
    if (!entry || !entry->table) {
        if (command) command.CompleteWithDetail(kHrGroupRefused, FailedDetail());
        return false;
    }
    LeaveGroup(cs);
    RtSharedPtr<PartRegion> region = MakePartRegion(cs.frameId, cs.environment);
    for (const auto& p : cs.connectedParts) AddPartToRegion(*region, p);
    RebuildRegionOutline(*region);
    region->table = entry->table;
    region->reservationId = identity;
    // A coordinate system without stators holds nothing, but stays a holder:
    // a part moving there reserves its crossings in its name.
    if (!region->outlineSegments.Empty() && !ReserveRegion(*region, entry->table, identity, command)) return false;
    cs.groupEntry = entry;
    cs.groupRegion = region;
    cs.groupIdentity = identity;
    return true;
}

void LeaveGroup(CoordinateSystem& cs) {
    if (cs.groupRegion) ReleaseSlotHandle(cs.groupRegion->slot);
    cs.groupRegion.Reset();
    cs.groupIdentity = 0;
}
