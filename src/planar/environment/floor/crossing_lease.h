// Crossing leases: a use count on a part-position pair; while any is held,
// neither part may leave its position.
#pragma once

#include "planar/environment/parts/part_position_pair.h"

struct CrossingLease {
    RtSharedPtr<PartPositionPair> pair;
};

// True when the lease holds the pair afterwards; a closed pair leaves the
// lease on its previous pair.
bool AcquireLease(CrossingLease& lease, const RtSharedPtr<PartPositionPair>& pair);
bool ReleaseLease(CrossingLease& lease);
void ResetLeaseHandle(CrossingLease& lease);
