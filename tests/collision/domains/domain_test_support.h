// A rail of axis members built straight into a domain: each member keeps
// its gap in the domain's space and its status stands where it was placed.
#pragma once

#include <vector>

#include "../collision_test_support.h"
#include "collision/domains/registry.h"

namespace domain_test {

inline constexpr uint32_t kRail = 7;

inline TimedMotionState At(double p, int32_t space = kRail) {
    return MakeTimedMotionState(0.0, 0.0, p, space, collision_test::kT0);
}

inline RtSharedPtr<CaMember> NewMember(double gap, int32_t gapSpace = kRail, uint64_t tag = 1000000) {
    RtSharedPtr<CaMember> m = CreateCollisionMember(gap, {-2, 2, -4, 4, -20, 20, 0}, 0, tag);
    PublishMemberValue(*m, {gap, gapSpace});
    return m;
}

struct Rail {
    explicit Rail(bool loop = false, double period = 0.0, double origin = 0.0)
        : block(MakeSharedInPlace<CaDomainBlock>(true, loop, period, kRail, origin)) {}

    CCaDomain& D() { return block->domain; }

    // An axis standing at p (its status too), moving in `direction`.
    CaDomainEntry* Add(double p, double gap, int32_t direction = 1, uint32_t id = 0) {
        RtSharedPtr<CaMember> m = NewMember(gap);
        RtSharedPtr<CaEntryStatus> s = CreateEntryStatus();
        s->position = p;
        s->positionSpaceId = kRail;
        s->velocity = 0.0;
        s->acceleration = 0.0;
        s->directionCode = direction;
        if (!D().AddAxisMember(m, At(p), s, {}, id ? id : static_cast<uint32_t>(members.size() + 1))) return nullptr;
        members.push_back(m);
        statuses.push_back(s);
        return &D().FindNode(*m)->Entry();
    }
    CaDomainEntry& EntryOf(size_t i) { return D().FindNode(*members[i])->Entry(); }
    CaFreeLimits& LimitsOf(size_t i) { return statuses[i]->freeLimitsSlot->limits; }

    RtSharedPtr<CaDomainBlock> block;
    std::vector<RtSharedPtr<CaMember>> members;
    std::vector<RtSharedPtr<CaEntryStatus>> statuses;
};

}  // namespace domain_test
