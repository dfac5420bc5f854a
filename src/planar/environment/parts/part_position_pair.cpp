/*
 * Builds the passage between two parts and keeps its junctions in step with the parts that come
 * and go. MakePartPositionPair decides between overlapping sides and a shared border; OpenPairSide
 * and ClosePairSide then change the side flags under the pair's lock. While both sides are open,
 * the junction edges weigh 0 in the graph, otherwise infinity. RegisterJunction brings a junction
 * added later to the same state, and PruneJunctions drops those whose tokens are no longer held
 * elsewhere.
 */
#include "planar/environment/parts/part_position_pair.h"

#include <limits>

namespace {

constexpr double kPairInf = std::numeric_limits<double>::infinity();

// Ids run 1..n: outline bodies are only ever cleared whole.
template <class F>
void ForEachSegment(const CCompositeBody2D& body, F&& f) {
    const uint64_t n = body.ChildCount();
    for (uint32_t id = 1; id <= n; ++id) {
        RtSharedPtr<CEntity2D> e = body.GetEntity(id);
        if (e && e->IsType(geometry_type::kSegment2D)) f(static_cast<const CSegment2D&>(*e));
    }
}

// A gate is an outline segment that both parts have in common as a whole. An edge from 0 to 240
// against one from 0 to 120 gives no gate, although they touch.
void ComputeGate(PartPositionPair& pair, const IFloorPart& a, const IFloorPart& b) {
    pair.gateBody = CreateSharedCompositeBody2D();
    RtSharedPtr<CCompositeBody2D> outlineA = a.OutlineBody(), outlineB = b.OutlineBody();
    // Without an outline the gate stays empty, but the gate body exists already.
    if (!outlineA || !outlineB) return;
    ForEachSegment(*outlineA, [&](const CSegment2D& sa) {
        ForEachSegment(*outlineB, [&](const CSegment2D& sb) {
            if (!sa.IsEqual(sb, 1e-12)) return;
            // The segment list and the gate body share this new copy, so the entities of the
            // parts' outlines are left alone.
            RtSharedPtr<CSegment2D> copy = MakeSharedInPlace<CSegment2D>(sa.GetStart(), sa.GetEnd());
            pair.gateSegments.PushBack(copy);
            pair.gateBody->AddEntity(copy);
        });
    });
}

// Under the pair's lock.
void SwitchJunctions(PartPositionPair& pair, bool on) {
    for (auto& j : pair.junctions) {
        // The order matters: a junction becomes active before its edge gets weight 0, and the edge
        // goes to infinity before the junction is switched off. An inactive junction is thus never
        // given a passable edge here.
        if (on) j->SetActive(true);
        if (pair.network) pair.network->SetJunctionEdgeWeight(*j, on ? 0.0 : kPairInf);
        if (!on) j->SetActive(false);
    }
}

}  // namespace

RtSharedPtr<PartPositionPair> MakePartPositionPair(const IFloorPart& a, const IFloorPart& b) {
    RtSharedPtr<PartPositionPair> pair = MakeSharedInPlace<PartPositionPair>();
    pair->sideAId = a.ObjectId();
    pair->sideBId = b.ObjectId();
    const Vec2 oa = a.FrameOrigin(), ob = b.FrameOrigin();
    // With A's origin at (480, 0) and B's at (240, 0) the offset is (240, 0); adding it to a point
    // in A's frame gives the point in B's frame.
    pair->offset = {oa.x - ob.x, oa.y - ob.y};
    // One overlapping tile is enough, so the loop stops at the first.
    for (uint64_t i = 0; i < a.TileCount() && pair->overlap == 0; ++i)
        if (b.OverlapsTile(a.Tile(i))) pair->overlap = 1;
    if (pair->overlap == 0) ComputeGate(*pair, a, b);
    else pair->gateBody = CreateSharedCompositeBody2D();
    return pair;
}

// Opening a side that is already open succeeds again. A part that is neither side is refused.
bool OpenPairSide(PartPositionPair& pair, uint32_t partId) {
    RtSpinLockGuard guard(pair.lock);
    if (partId == pair.sideAId) {
        // Overlapping sides claim the same floor, so they exclude each other: while B is open, A
        // is refused, and the pair never gets both sides open.
        if (pair.overlap == 1 && pair.sideBOpen) return false;
        pair.sideAOpen = 1;
    } else if (partId == pair.sideBId) {
        if (pair.overlap == 1 && pair.sideAOpen) return false;
        pair.sideBOpen = 1;
    } else {
        return false;
    }
    if (pair.sideAOpen && pair.sideBOpen) SwitchJunctions(pair, true);
    return true;
}

bool ClosePairSide(PartPositionPair& pair, uint32_t partId) {
    RtSpinLockGuard guard(pair.lock);
    // Checked under the same lock as the flags; a held lease keeps both sides where they are.
    if (pair.useCount != 0) return false;
    // A foreign id is refused rather than switching the junctions off.
    if (partId == pair.sideAId) pair.sideAOpen = 0;
    else if (partId == pair.sideBId) pair.sideBOpen = 0;
    else return false;
    // One closed side is enough to shut the passage, whatever the other side does.
    SwitchJunctions(pair, false);
    return true;
}

namespace {

// Switches the pairs in order and undoes the earlier ones on the first refusal. If the third of
// three refuses, i is 2 and pairs 0 and 1 are switched back.
bool SwitchPositionPairs(const PairList& pairs, uint32_t partId, bool (*forward)(PartPositionPair&, uint32_t),
                         bool (*back)(PartPositionPair&, uint32_t)) {
    for (uint64_t i = 0; i < pairs.Count(); ++i) {
        if (forward(*pairs[i], partId)) continue;
        for (uint64_t k = 0; k < i; ++k) (void)back(*pairs[k], partId);
        return false;
    }
    return true;
}

}  // namespace

bool OpenPositionPairs(const PairList& pairs, uint32_t partId) {
    return SwitchPositionPairs(pairs, partId, OpenPairSide, ClosePairSide);
}

bool ClosePositionPairs(const PairList& pairs, uint32_t partId) {
    return SwitchPositionPairs(pairs, partId, ClosePairSide, OpenPairSide);
}

// The answer is a snapshot: a side may close right after its pair was looked at. The lock covers
// only the reading of the two flags, not the growth of the list.
PairList ListOpenPairs(const PairList& pairs) {
    PairList open;
    for (const auto& p : pairs) {
        bool both;
        {
            RtSpinLockGuard guard(p->lock);
            both = p->sideAOpen && p->sideBOpen;
        }
        if (both) open.PushBack(p);
    }
    return open;
}

bool RegisterJunction(PartPositionPair& pair, const RtSharedPtr<IPassageJunction>& junction) {
    RtSpinLockGuard guard(pair.lock);
    const IJunctionToken* s = junction->StartToken().Get();
    const IJunctionToken* e = junction->EndToken().Get();
    for (const auto& j : pair.junctions) {
        const IJunctionToken* js = j->StartToken().Get();
        const IJunctionToken* je = j->EndToken().Get();
        // A token may belong to one junction of the pair only, in either role. With a junction
        // from T1 to T2 registered, one from T2 to T3 is refused.
        if (js == s || je == e || js == e || je == s) return false;
    }
    // The first junction that has a graph supplies it for the whole pair; SwitchJunctions sets the
    // weights of all junctions there.
    if (!pair.network) pair.network = junction->Network();
    const bool open = pair.sideAOpen && pair.sideBOpen;
    if (open) junction->SetActive(true);
    if (pair.network) pair.network->SetJunctionEdgeWeight(*junction, open ? 0.0 : kPairInf);
    pair.junctions.PushBack(junction);
    return true;
}

void PruneJunctions(PartPositionPair& pair) {
    RtSpinLockGuard guard(pair.lock);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < pair.junctions.Count(); ++i) {
        const auto& j = pair.junctions[i];
        // Both tokens need a holder besides a single one; if either is down to a use count of 1,
        // the junction goes.
        if (j->StartToken().UseCount() > 1 && j->EndToken().UseCount() > 1) {
            // Kept entries move down in place and in order. Of four junctions with the second
            // dropped, entries 2 and 3 move to 1 and 2, and the list is cut to 3.
            if (kept != i) pair.junctions[kept] = pair.junctions[i];
            ++kept;
        }
    }
    pair.junctions.Truncate(kept);
}

// One token matching in its own role is enough here. Unlike RegisterJunction, it does not compare
// a start with an end.
RtSharedPtr<IPassageJunction> FindJunctionSharingToken(const PartPositionPair& pair, const IJunctionToken* start,
                                                       const IJunctionToken* end) {
    for (const auto& j : pair.junctions)
        if (j->StartToken().Get() == start || j->EndToken().Get() == end) return j;
    return {};
}

// Both tokens must match in their roles, so a junction running the other way is not found.
RtSharedPtr<IPassageJunction> FindJunctionByTokens(const PartPositionPair& pair, const IJunctionToken* start,
                                                   const IJunctionToken* end) {
    for (const auto& j : pair.junctions)
        if (j->StartToken().Get() == start && j->EndToken().Get() == end) return j;
    return {};
}

uint32_t OppositeSide(const PartPositionPair& pair, uint32_t partId) {
    if (partId == pair.sideAId) return pair.sideBId;
    if (partId == pair.sideBId) return pair.sideAId;
    return 0;
}

bool PairJoinsParts(const PartPositionPair& pair, uint32_t a, uint32_t b) {
    return (pair.sideAId == a && pair.sideBId == b) || (pair.sideAId == b && pair.sideBId == a);
}
