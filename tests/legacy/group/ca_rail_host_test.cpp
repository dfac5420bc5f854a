// The rail host: domains made on demand from the rail settings, members
// registered once under their slot index, and an empty registry after the
// group is rebuilt.
#include <gtest/gtest.h>

#include "axis/support/test_axis.h"
#include "axis/support/track_fixtures.h"
#include "legacy/axis/reference_track_link.h"
#include "legacy/group/ca_group_fakes.h"

namespace {

using namespace ca_group_test;

constexpr int64_t kCycle = 1000000;

struct Joiner {
    explicit Joiner(ICaGroupView* group, int32_t slot, uint32_t ncOid) {
        membership.proxy = MakeSharedInPlace<AxisRefProxy>();
        membership.member = CreateCollisionMember(1.0, {-1, 1, -1, 1, -1, 1, 0}, 0, kCycle);
        membership.group = group;
        membership.memberIndex = slot;
        membership.axisOid = int32_t(ncOid);
        membership.joined = 1;
    }
    CaMembership membership;
};

TimedAxisState At(double position) { return {0.0, 0.0, position, 0, 5 * kCycle}; }

struct Rail : ::testing::Test, GroupWorld {
    CaRailHost& Host() { return *core.RailHost(); }
};

TEST_F(Rail, AxesWithoutModuloProviderShareDomainZeroWithTheRailSettings) {
    Joiner a(&G(), 0, 0x05010310u);
    Joiner b(&G(), 1, 0x05010320u);
    EXPECT_EQ(Host().RegisterMember(a.membership, At(600.0)), S_OK_);
    EXPECT_EQ(Host().RegisterMember(b.membership, At(0.0)), S_OK_);
    ASSERT_EQ(Host().Registry().Domains().Count(), 1u);
    RtSharedPtr<CaDomainBlock> d = Host().Registry().FindDomain(0);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->domain.isLoop);  // "Rail Is Loop" defaults to 1
    EXPECT_EQ(d->domain.period, 3000.0);
    EXPECT_EQ(d->domain.origin, 0.0);
    EXPECT_EQ(d->domain.gapControl, 0);  // "ActiveGapEstablishing" 0
    EXPECT_EQ(d->domain.Count(), 2u);
    EXPECT_EQ(Host().Registry().MemberCount(), 2u);
    // The same slot again is refused and the first registration stays.
    Joiner again(&G(), 0, 0x05010330u);
    EXPECT_EQ(uint32_t(Host().RegisterMember(again.membership, At(1200.0))), 0x98114040u);
    EXPECT_EQ(d->domain.Count(), 2u);
    EXPECT_NE(d->domain.FindEntryId(0x05010310u), nullptr);
    EXPECT_EQ(d->domain.FindEntryId(0x05010330u), nullptr);
    // Without a member handle nothing is registered.
    Joiner empty(&G(), 2, 0x05010340u);
    empty.membership.member = RtSharedPtr<CaMember>();
    EXPECT_EQ(uint32_t(Host().RegisterMember(empty.membership, At(1500.0))), 0x98114040u);
    // The group removes a member through the host.
    G().Processor().RemoveAxisAt(1);
    EXPECT_EQ(d->domain.Count(), 1u);
    EXPECT_FALSE(Host().Registry().ContainsMember(1));
}

TEST_F(Rail, TheRailIsReadFromTheCurrentParameters) {
    EXPECT_TRUE(Host().IsRailLoop());
    EXPECT_EQ(Host().GetRailLength(), 3000.0);
    const double gap = 55.0;
    ASSERT_EQ(core.Parameters().Write(kPidCaDefaultGap, &gap, sizeof gap), S_OK_);
    EXPECT_EQ(Host().ReadParameters().defaultGap, 55.0);
    EXPECT_EQ(Host().ReadParameters().defaultJerk, 10000.0);
}

TEST_F(Rail, ARebuiltGroupStartsWithAnEmptyRegistry) {
    {
        Joiner a(&G(), 0, 0x05010310u);
        ASSERT_EQ(Host().RegisterMember(a.membership, At(600.0)), S_OK_);
        EXPECT_EQ(Host().Registry().Domains().Count(), 1u);
    }
    core.Shut();
    const uint8_t open = 0;
    const double length = 1800.0;
    ASSERT_EQ(core.Parameters().Write(kPidCaRailIsLoop, &open, 1), S_OK_);
    ASSERT_EQ(core.Parameters().Write(kPidCaRailLength, &length, 8), S_OK_);
    ASSERT_EQ(core.Start(kGroupOid, "Group"), S_OK_);
    EXPECT_EQ(Host().Registry().Domains().Count(), 0u);
    EXPECT_EQ(Host().Registry().MemberCount(), 0u);
    Joiner b(&G(), 0, 0x05010320u);
    ASSERT_EQ(Host().RegisterMember(b.membership, At(100.0)), S_OK_);
    RtSharedPtr<CaDomainBlock> d = Host().Registry().FindDomain(0);
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->domain.isLoop);
    EXPECT_EQ(d->domain.period, 1800.0);
}

// A closed track of 450: one axis has gone round it twice (track position
// 930), another joins at 80. It is registered among its neighbours (980,
// 50 ahead, as on the track), and its track link counts it from there, so
// the gap stays the physical one once it moves.
TEST_F(Rail, AnAxisJoiningAClosedTrackKeepsItsPlaceAmongItsNeighbours) {
    constexpr uint32_t kTrack = 0x01010010;
    TestTrackObject track(kTrack, {100.0, 200.0, 150.0}, 0.0, 1, true);
    TestAxis trackAxis(kTrack);
    trackAxis.Answer(kIidComponentObject, static_cast<IComponentObject*>(&track));
    Joiner a(&G(), 0, 0x05010310u);
    Joiner b(&G(), 1, 0x05010320u);
    auto link = [&](Joiner& j, double axisPosition) {
        ReferenceLinkResult built = BuildReferenceTrackLink(&trackAxis, nullptr, {}, At(axisPosition), 0.0);
        ASSERT_EQ(built.result, S_OK_);
        AxisRefProxy& proxy = *j.membership.proxy;
        proxy.axis = built.link;
        proxy.moduloProvider = built.link;
        j.membership.referenceLink = built.link;
        proxy.RefreshSpacePeriod();
        ASSERT_EQ(proxy.SelectSpace(built.link->GetSpaceId()), S_OK_);
    };
    link(a, 30.0);  // then round the track twice
    link(b, 80.0);
    const int32_t space = a.membership.referenceLink->GetSpaceId();
    auto onTrack = [&](Joiner& j, double axisPosition) {
        const CaSpaceConversion c = j.membership.proxy->ConvertToSpace({0.0, 0.0, axisPosition, 0}, space);
        EXPECT_EQ(c.result, S_OK_);
        return c.state.position;
    };
    const double aAt = onTrack(a, 930.0);
    ASSERT_EQ(Host().RegisterMember(a.membership, At(930.0)), S_OK_);
    ASSERT_EQ(Host().RegisterMember(b.membership, At(80.0)), S_OK_);
    RtSharedPtr<CaDomainBlock> d = Host().Registry().FindDomain(uint32_t(space));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->domain.isLoop);
    EXPECT_EQ(d->domain.period, 450.0);
    EXPECT_EQ(onTrack(a, 930.0), aAt);
    EXPECT_NEAR(onTrack(b, 80.0) - aAt, 50.0, 1e-9);
    EXPECT_NEAR(onTrack(b, 95.0) - aAt, 65.0, 1e-9);
    b.membership.referenceLink = {};
    a.membership.referenceLink = {};
}

}  // namespace
