// The transition of a guard step: whether the classified setpoint keeps the
// required gap to the neighbour its guard state selects, and otherwise its
// replacement (a stop at the free limit first, then a gap query).
#pragma once

#include <cstdint>

#include "collision/members/member.h"

// The neighbour a guard state selects (2 ahead, 4 behind), with its snapshot
// and the common space of comparisons.
struct CaGuardView {
    CaNeighbourSlot* slot = nullptr;
    const CaSnapshotSlot* snapshot = nullptr;
    int32_t side = -1;
    int32_t space = kNoSpaceId;
};

// False when the state selects no neighbour or the neighbour has no snapshot.
bool FindGuardView(CaGuardCore& core, int32_t guardState, int32_t space, CaGuardView& out);

// The required gap towards the view's neighbour in the common space.
CaGapResult RequiredGapOf(const CaGuardCore& core, const CaGuardView& view);

// True only when both members are measured with Fast1D, the member stands
// beyond its free limits (its newer snapshot says so) and the relative
// motion after the instant of equal velocities keeps the (grown) gap.
bool CheckGapKept(CaMember& member);
// Brakes a Fast1D member standing beyond its free limits to the limit;
// false when it produced no setpoint.
bool StopAtFreeLimit(CaMember& member, const TimedMotionState& last);
// Replaces the setpoint by a gap query's answer where it would break the
// gap; an unmeasurable gap or required gap counts as broken.
void EnforceGap(CaMember& member, const TimedMotionState& last);
// The three above in order.
void RunTransition(CaMember& member, const TimedMotionState& last);

// Position beyond bound by 1e-7 and, both finite, by |position + bound|·5e-13.
bool BeyondFreeLimit(double position, double bound);
