/*
 * Checks how the collision records are built, linked and released: a fresh proxy holds markers
 * instead of values, a legacy monitor pairs its own member with each proxy in both directions, and
 * a member frees what it owns. Ownership runs through shared pointers, so the tests watch use
 * counts and live blocks.
 */
#include <gtest/gtest.h>

#include "axis/commands/companions/collision_records.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

TEST(CollisionRecordsProxy, ConstructedEmpty) {
    RtSharedPtr<AxisRefProxy> p = MakeAxisRefProxy();
    EXPECT_TRUE(IsNoValueMarker(p->position));
    EXPECT_TRUE(IsNoValueMarker(p->upperPosition));
    EXPECT_EQ(p->memberId, -1);
    EXPECT_EQ(p->proxyId, -1);
    ASSERT_TRUE(p->state);
    for (uint8_t b : p->state->bytes) EXPECT_EQ(b, 0);
    EXPECT_FALSE(p->registryLink);
    RtSpinLockGuard guard(p->lock);  // usable
}

TEST(CollisionRecordsMonitor, LegacyAxisViewsAndMerge) {
    RtSharedPtr<AxisRefProxy> proxies[2] = {MakeAxisRefProxy(), MakeAxisRefProxy()};
    proxies[0]->proxyId = 11;
    proxies[1]->proxyId = 12;
    RtSharedPtr<NeighbourMonitor> m = MakeLegacyNeighbourMonitor(5, proxies, 2);
    ASSERT_EQ(m->Views().Count(), 4u);
    EXPECT_EQ(m->Views()[0].first, 5);
    EXPECT_EQ(m->Views()[0].second, 11);
    EXPECT_EQ(m->Views()[1].first, 11);
    EXPECT_EQ(m->Views()[1].second, 5);
    EXPECT_EQ(m->Views()[3].first, 12);
    // One reference belongs to the local array, which leaves two for the monitor.
    EXPECT_EQ(proxies[1].UseCount(), 3u);  // the merged monitor was released
    RtSharedPtr<NeighbourMonitor> none = MakeLegacyNeighbourMonitor(5, nullptr, 0);
    EXPECT_EQ(none->Views().Count(), 0u);
    EXPECT_EQ(none->MemberId(), 5);
}

TEST(CollisionRecordsMember, ReleasedWithItsState) {
    // Taken before the inner scope opens, so the comparison after it sees what the destructors of
    // member and holder left allocated.
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    {
        RtSharedPtr<CollisionMember> m = MakeCollisionMember(3, 1.5);
        EXPECT_EQ(m->id, 3);
        EXPECT_EQ(m->startValue, 1.5);
        m->innerState = MakeShared<AxisRefProxyState>();
        m->links.PushBack(RtSharedPtr<void>(MakeAxisRefProxy()));
        LegacyAxisReferenceHolder holder;
        holder.map.Insert(1, 2);
        holder.handles[6] = m->innerState;
        holder.link = RtSharedPtr<void>(MakeAxisRefProxy());
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
}
