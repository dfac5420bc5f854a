// The guard's copies of its two neighbours (0 ahead, 1 behind): filled from
// the views the domain entry writes into the exchange block, refreshed with
// the neighbour's snapshot once per cycle.
#pragma once

#include "collision/guard/guard_core.h"

void ApplyNeighbourViews(CaGuardCore& core, const RtOptional<CaNeighbourView>& previous,
                         const RtOptional<CaNeighbourView>& next, const CaPositionRelation& relation,
                         const RtSharedPtr<CSpaceGraph>& graph);
// The slot's snapshot for time t, or null when it has none usable.
const CaSnapshotSlot* RefreshNeighbourSlot(CaGuardCore& core, CaNeighbourSlot& slot, int64_t t);
// The common space of comparisons of the own space a and a neighbour's b.
int32_t ChooseCommonSpace(const CaSpaceSelector& selector, int32_t a, int32_t b);
