// The two per-cycle passes over a domain of axes: the free limits (how far
// each member may move before it comes closer to a neighbour than the gap
// allows) and the standstill gap resolution (by how much standing members
// must move so that every gap holds). Both run under the domain's lock and
// keep their storage between cycles, so a warm pass allocates nothing.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_vector.h"

class CCaDomain;
class CaDomainEntry;
struct CaListNode;

struct CaFreeLimitItem {
    double lower;
    double upper;
    double position;
    int32_t directionCode;
    uint32_t spaceId;
    CaDomainEntry* entry;
};

struct CaFreeLimitPass {
    RtInlineVector<CaFreeLimitItem, 50> items;
    uint32_t passSpaceId = 0xFFFFFFFFu;
    CCaDomain* domain = nullptr;
};

struct CaStandstillItem {
    double distance;
    CaListNode* node;
};

struct CaStandstillList {
    RtVector<CaStandstillItem> items;
};

// Largest finite double: an unbounded free limit.
inline constexpr double kCaUnboundedLimit = 1.7976931348623157e308;

void UpdateFreeLimits(CCaDomain& domain);
void ResolveStandstillGaps(CCaDomain& domain);

// By distance, ascending: straight insertion below 16 items (stable), a
// quicksort above.
void SortStandstillList(CaStandstillItem* items, uint64_t count);
