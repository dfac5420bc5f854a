// The passage between two part positions: part A at one of its positions
// and part B at one of its. Movers pass only while both sides stand there;
// a side may not leave while crossing leases are held.
#pragma once

#include <cstdint>

#include "planar/environment/environment_faces.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

struct PartPositionPair {
    RtVector<RtSharedPtr<CSegment2D>> gateSegments;    // global; empty for overlapping sides
    RtSharedPtr<CCompositeBody2D> gateBody;
    uint32_t sideAId = 0;
    uint32_t sideBId = 0;
    Vec2 offset{0.0, 0.0};    // A's frame origin minus B's
    uint8_t sideAOpen = 0;
    uint8_t sideBOpen = 0;
    int32_t useCount = 0;     // crossing leases held; "in use" when not 0
    RtSpinLock lock{};
    uint8_t overlap = 0;
    RtVector<RtSharedPtr<IPassageJunction>> junctions;
    RtSharedPtr<IJunctionGraph> network;
};


RtSharedPtr<PartPositionPair> MakePartPositionPair(const IFloorPart& a, const IFloorPart& b);
bool OpenPairSide(PartPositionPair& pair, uint32_t partId);
bool ClosePairSide(PartPositionPair& pair, uint32_t partId);
// The side of each pair in list order, all or nothing.
bool OpenPositionPairs(const PairList& pairs, uint32_t partId);
bool ClosePositionPairs(const PairList& pairs, uint32_t partId);
PairList ListOpenPairs(const PairList& pairs);
bool RegisterJunction(PartPositionPair& pair, const RtSharedPtr<IPassageJunction>& junction);
void PruneJunctions(PartPositionPair& pair);
RtSharedPtr<IPassageJunction> FindJunctionSharingToken(const PartPositionPair& pair, const IJunctionToken* start,
                                                       const IJunctionToken* end);
RtSharedPtr<IPassageJunction> FindJunctionByTokens(const PartPositionPair& pair, const IJunctionToken* start,
                                                   const IJunctionToken* end);
// The side opposite to partId, 0 when partId is neither side.
uint32_t OppositeSide(const PartPositionPair& pair, uint32_t partId);
// Whether the pair's sides are the parts a and b, in either order.
bool PairJoinsParts(const PartPositionPair& pair, uint32_t a, uint32_t b);
