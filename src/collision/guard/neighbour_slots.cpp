/*
 * Keeps the guard's copies of its two neighbours and picks the space in which they are compared.
 * New views reset a slot and mark it stale; the next refresh copies the newest usable snapshot
 * under the neighbour's lock and rebuilds the prediction cache from it. Later refreshes return
 * that copy until the guard step clears the fresh mark.
 */
#include "collision/guard/neighbour_slots.h"

#include <limits>

#include "collision/members/member.h"

namespace {

// With period 360, code 0 gives 360 ahead and 0 behind, code 1 gives 0 ahead and -360 behind, and
// code 2 gives 0 on both sides. Any other code gives the no-value marker.
TaggedValue DefaultOffset(int32_t side, const CaPositionRelation& r) {
    const int32_t space = static_cast<int32_t>(r.spaceId);
    if (side == 0) {
        if (r.code == 0) return {r.period, space};
        if (r.code == 1 || r.code == 2) return {0.0, space};
    } else {
        if (r.code == 1) return {-r.period, space};
        if (r.code == 0 || r.code == 2) return {0.0, space};
    }
    return {kNoValueMarker, kNoSpaceId};
}

}  // namespace

void ApplyNeighbourViews(CaGuardCore& core, const RtOptional<CaNeighbourView>& previous,
                         const RtOptional<CaNeighbourView>& next, const CaPositionRelation& relation,
                         const RtSharedPtr<CSpaceGraph>& graph) {
    const RtOptional<CaNeighbourView>* views[2] = {&previous, &next};
    for (int32_t side = 0; side < 2; ++side) {
        CaNeighbourSlot& slot = core.neighbours[side];
        slot.present = false;
        slot.hasSnapshot = false;
        slot.hasCache = false;
        slot.snapshots = RtSharedPtr<CaMemberSnapshots>();
        if (!views[side]->Engaged()) continue;
        const CaNeighbourView& v = views[side]->Value();
        slot.present = true;
        slot.neighbourId = v.memberId;
        slot.snapshots = v.header.snapshots;
        // The view's copy stands until a snapshot carries a configuration.
        slot.headerConfig = v.header.config;
        slot.snapshot.config.Reset();
        slot.selector = v.selector;
        slot.graph = graph;
        slot.snapshotFresh = 0;
        slot.defaultOffset = DefaultOffset(side, relation);
        slot.side = side;
        // A direction state reached against the former neighbour must not carry over to the new
        // one.
        core.DirectionStates()[side] = 1;
    }
}

const CaSnapshotSlot* RefreshNeighbourSlot(CaGuardCore& core, CaNeighbourSlot& slot, int64_t t) {
    if (!slot.present) return nullptr;
    bool copied = false;
    if (!slot.snapshotFresh) {
        const RtOptional<int64_t> filtered = MemberFunctorsOf(core.Config().memberType).timeFilter(t);
        const int64_t limit = filtered.Engaged() ? filtered.Value() : std::numeric_limits<int64_t>::max();
        int pick = -1;
        if (CaMemberSnapshots* b = slot.snapshots.Get()) {
            RtSpinLockGuard hold(b->lock);
            for (int i = 0; i < 2; ++i) {
                const int64_t ti = b->slots[i].state.time;
                // With a limit of 20 and slots at 10 and 30, the slot at 10 is picked; with a
                // limit of 40, the one at 30. An empty filter result sets no limit.
                if (ti == kCaNoTimeNs || ti > limit) continue;
                if (pick < 0 || ti > b->slots[pick].state.time) pick = i;
            }
            if (pick >= 0) {
                slot.snapshot.state = b->slots[pick].state;
                // Only the snapshot after a change carries the configuration:
                // the ones without keep the last the slot saw.
                if (b->slots[pick].config.Engaged()) slot.snapshot.config.Emplace(b->slots[pick].config.Value());
            }
        }
        // The fresh mark stays clear here, so the next call looks again.
        if (pick < 0) {
            slot.hasSnapshot = false;
            slot.hasCache = false;
            return nullptr;
        }
        slot.hasSnapshot = true;
        slot.snapshotFresh = 1;
        copied = true;
    }
    if (!slot.hasSnapshot) return nullptr;
    if (copied || !slot.hasCache) {
        // Read after the copy, so a configuration that came with this snapshot already shapes the
        // cache.
        const CaMemberConfig& c = slot.Config();
        slot.cache.InitPredictionCache(c.stopProfileSource, slot.graph, c.limits, slot.defaultOffset, slot.side);
        slot.hasCache = true;
    }
    return &slot.snapshot;
}

int32_t ChooseCommonSpace(const CaSpaceSelector& selector, int32_t a, int32_t b) {
    const int32_t domain = static_cast<int32_t>(selector.domainId);
    if (a == b || a == domain) return a;
    const RtOptional<SpaceLinkProperties> p = CaSpaceConverter(selector.graph).Properties(a, domain);
    // The own space is kept when its link to the domain maps distances without preserving them.
    // Without link properties the domain space is used.
    if (p.Engaged() && p.Value().mapsDistances && !p.Value().keepsDistances) return a;
    return domain;
}
