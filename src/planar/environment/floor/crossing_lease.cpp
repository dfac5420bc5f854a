/*
 * Moves a lease from pair to pair by raising the new pair's use count before lowering the old
 * one's, each under that pair's own lock.
 */
#include "planar/environment/floor/crossing_lease.h"

bool AcquireLease(CrossingLease& lease, const RtSharedPtr<PartPositionPair>& pair) {
    // Taking the held pair again adds no count, and succeeds even if a side has closed since.
    if (lease.pair.Get() == pair.Get()) return true;
    {
        RtSpinLockGuard guard(pair->lock);
        if (!pair->sideAOpen || !pair->sideBOpen) return false;
        ++pair->useCount;
    }
    ReleaseLease(lease);
    lease.pair = pair;
    return true;
}

bool ReleaseLease(CrossingLease& lease) {
    if (!lease.pair) return true;
    {
        RtSpinLockGuard guard(lease.pair->lock);
        --lease.pair->useCount;
    }
    lease.pair.Reset();
    return true;
}

void ResetLeaseHandle(CrossingLease& lease) { ReleaseLease(lease); }
