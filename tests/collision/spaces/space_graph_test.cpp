/*
 * Checks conversions of values, states and displacements between numbered position spaces, from
 * single links up to a whole graph. The link tests run each kind alone and in chains, comparing
 * with the closed forms of FakeSpace. The graph tests then add links between pairs of spaces and
 * follow a conversion along the direct link or, failing that, through the hub. Results come back
 * as optionals, so a range miss, a failing provider or an absent link shows as a disengaged
 * result. The last tests cover the displacement mode, merging and resetting, and memory use.
 */
#include "collision/spaces/space_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collision/spaces/fake_spaces.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

using namespace collision_test;
using namespace space_links;

constexpr double kInf = std::numeric_limits<double>::infinity();

// The bounds apply to the incoming value, before c is added; left out, they are infinite.
SpaceLink Offset(double c, double lo = -kInf, double hi = kInf) { return SpaceLink(OffsetInRange(c, lo, hi)); }

// ASSERT_TRUE leaves this helper before an empty optional is read, but the calling test goes on
// with its next line.
void ExpectValue(const RtOptional<TaggedValue>& got, double value, int32_t space, double tol = 1e-12) {
    ASSERT_TRUE(got.Engaged());
    EXPECT_NEAR(got.Value().value, value, tol);
    EXPECT_EQ(got.Value().spaceId, space);
}

TEST(SpaceLinkTest, EveryKindConvertsAndAnswersItsProperties) {
    const RtSharedPtr<FakeSpace> cubic = MakeFakeSpace(5, MapKind::Cubic, 0.1);
    const RtSharedPtr<PositionSpace> provider = cubic;
    const MotionState1D s{0.4, -0.2, 1.5};
    // SpaceState lists velocity, acceleration, position, space id, whereas MotionState1D starts
    // with the velocity too but carries no id. Forward ignores the incoming id.
    const SpaceState forward = cubic->Forward({s.velocity, s.acceleration, s.position, 5});
    const SpaceState inverse = cubic->Inverse({s.velocity, s.acceleration, s.position, 0});
    // One link with its expected results: scalar for the input 1.5, state for the input s, the two
    // distance properties, and the space id the provider should see.
    struct Case {
        SpaceLink link;
        double scalar;
        MotionState1D state;
        bool keeps, maps;
        int32_t askedSpace;  // -99: the provider is not asked
    };
    // The rows stand in the order of the link kinds, since the loop expects row n to have kind n.
    // With c = 0.1 the forward position is 1.5 + 0.1 * 3.375 = 1.8375, the velocity 1.675 * 0.4 =
    // 0.67 and the acceleration 1.675 * -0.2 + 0.9 * 0.16 = -0.191.
    const Case cases[] = {
        {Offset(2.0, 0.0, 3.0), 3.5, {0.4, -0.2, 3.5}, true, false, -99},
        {SpaceLink(ProviderForward(provider)), 1.8375, {forward.velocity, forward.acceleration, 1.8375}, true, false, 5},
        {SpaceLink(ProviderInverse(provider)), inverse.position, {inverse.velocity, inverse.acceleration, inverse.position}, true, false, 0},
        {SpaceLink(Identity()), 1.5, s, true, true, -99},
        {SpaceLink(ProviderForwardMapped(provider)), 1.8375, {forward.velocity, forward.acceleration, 1.8375}, false, true, 5},
        {SpaceLink(ProviderInverseMapped(provider)), inverse.position, {inverse.velocity, inverse.acceleration, inverse.position}, false, true, 0},
    };
    // The inverse really inverts: f(f^-1(1.5)) = 1.5.
    EXPECT_NEAR(cubic->F(inverse.position), 1.5, 1e-12);
    uint32_t kind = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(LinkKind(c.link), kind++);
        const SpaceLinkProperties p = LinkProperties(c.link);
        EXPECT_EQ(p.keepsDistances, c.keeps);
        EXPECT_EQ(p.mapsDistances, c.maps);
        // All rows share one provider, so the mark of the previous row has to go before this link
        // is tried.
        cubic->asked.spaceId = -99;
        const RtOptional<MotionState1D> st = ConvertLinkState(c.link, s);
        ASSERT_TRUE(st.Engaged());
        EXPECT_EQ(cubic->asked.spaceId, c.askedSpace);
        EXPECT_NEAR(st.Value().velocity, c.state.velocity, 1e-12);
        EXPECT_NEAR(st.Value().acceleration, c.state.acceleration, 1e-12);
        EXPECT_NEAR(st.Value().position, c.state.position, 1e-12);
        const RtOptional<double> x = ConvertLinkScalar(c.link, 1.5);
        ASSERT_TRUE(x.Engaged());
        EXPECT_NEAR(x.Value(), c.scalar, 1e-12);
        // A failing provider converts nothing.
        cubic->failing = true;
        // Links that do not ask the provider must still convert while it fails, hence the
        // comparison with -99 in place of a plain false.
        EXPECT_EQ(ConvertLinkState(c.link, s).Engaged(), c.askedSpace == -99);
        EXPECT_EQ(ConvertLinkScalar(c.link, 1.5).Engaged(), c.askedSpace == -99);
        cubic->failing = false;
    }
    // A link without a provider is allowed to exist; converting through it gives an empty result.
    EXPECT_FALSE(ConvertLinkScalar(SpaceLink(ProviderForward(RtSharedPtr<PositionSpace>())), 1.0).Engaged());
}

// Both bounds belong to the range: with [-1, 2] and offset 10, -1 gives 9 and 2 gives 12.
TEST(SpaceLinkTest, OffsetInRangeAcceptsBothBoundsOnly) {
    const SpaceLink link = Offset(10.0, -1.0, 2.0);
    for (double x : {-1.0, 2.0, 0.5}) {
        EXPECT_TRUE(ConvertLinkScalar(link, x).Engaged()) << x;
        EXPECT_TRUE(ConvertLinkState(link, {1, 1, x}).Engaged()) << x;
    }
    // nextafter yields the closest double outside each bound, so a tolerance in the range check
    // would be noticed. NaN must be refused as well, although it compares neither below nor above
    // a bound.
    for (double x : {std::nextafter(-1.0, -2.0), std::nextafter(2.0, 3.0), std::nan("")}) {
        EXPECT_FALSE(ConvertLinkScalar(link, x).Engaged()) << x;
        EXPECT_FALSE(ConvertLinkState(link, {1, 1, x}).Engaged()) << x;
    }
}

// A chain feeds each element's result to the next one. Its properties are those that all its
// elements share.
TEST(SpaceLinkTest, ChainAppliesItsElementsInOrderAndStopsAtTheFirstNone) {
    const RtSharedPtr<FakeSpace> scale = MakeFakeSpace(3, MapKind::Scale, 2.0);
    const RtSharedPtr<PositionSpace> provider = scale;
    const SpaceLink chain(Chain(OffsetInRange(1.0, 0.0, 10.0), ProviderForward(provider)));
    EXPECT_EQ(LinkKind(chain), kSpaceLinkChain);
    // 2 (x + 1), not 2 x + 1.
    EXPECT_NEAR(ConvertLinkScalar(chain, 3.0).Value(), 8.0, 1e-15);
    // The offset leaves velocity and acceleration alone and the scale doubles them: 0.5 becomes
    // 1.0, 0.25 becomes 0.5, and the position is 2 * (3 + 1) = 8.
    const RtOptional<MotionState1D> s = ConvertLinkState(chain, {0.5, 0.25, 3.0});
    EXPECT_NEAR(s.Value().velocity, 1.0, 1e-15);
    EXPECT_NEAR(s.Value().acceleration, 0.5, 1e-15);
    EXPECT_NEAR(s.Value().position, 8.0, 1e-15);
    // Counting restarts here because the conversions above asked the provider. Both inputs below
    // miss the range [0, 10] of the first element, so the second element must not be reached.
    scale->calls = 0;
    EXPECT_FALSE(ConvertLinkScalar(chain, -3.0).Engaged());
    EXPECT_FALSE(ConvertLinkState(chain, {0, 0, 11.0}).Engaged());
    EXPECT_EQ(scale->calls, 0);
    EXPECT_TRUE(LinkProperties(chain).keepsDistances);
    EXPECT_FALSE(LinkProperties(chain).mapsDistances);

    // A chain without elements hands its input back and has both properties, since no element
    // takes one away.
    const SpaceLink empty{Chain()};
    EXPECT_EQ(ConvertLinkScalar(empty, 4.5).Value(), 4.5);
    EXPECT_TRUE(LinkProperties(empty).keepsDistances);
    EXPECT_TRUE(LinkProperties(empty).mapsDistances);

    // Identity and a mapped link: maps, does not keep.
    const SpaceLink mapped{Chain(Identity(), ProviderForwardMapped(provider))};
    // One element that does not keep distances is enough to lose the property, even beside
    // Identity, which has both.
    EXPECT_FALSE(LinkProperties(mapped).keepsDistances);
    EXPECT_TRUE(LinkProperties(mapped).mapsDistances);

    // Past the inline elements, still in order.
    Chain longer(OffsetInRange(1.0, -kInf, kInf), ProviderForward(provider));
    // Six elements in the end. From 0: + 1 is 1, doubled is 2, three times + 1 is 5, doubled is
    // 10; any other order of the steps would show in the result.
    for (int k = 0; k < 3; ++k) longer.elements.PushBack(ElementarySpaceLink(OffsetInRange(1.0, -kInf, kInf)));
    longer.elements.PushBack(ElementarySpaceLink(ProviderForward(provider)));
    EXPECT_FALSE(longer.elements.IsInline());
    EXPECT_NEAR(ConvertLinkScalar(SpaceLink(longer), 0.0).Value(), 2.0 * (2.0 + 3.0), 1e-15);
}

TEST(SpaceLinkTest, LinksAreValuesThatHoldTheirProvider) {
    const RtSharedPtr<FakeSpace> space = MakeFakeSpace(3, MapKind::Scale, 2.0);
    const RtSharedPtr<PositionSpace> provider = space;
    // The count already includes the two pointers above, so the checks below are relative to it.
    const uint32_t base = space.UseCount();
    {
        SpaceLink a{ProviderForward(provider)};
        SpaceLink b = a;
        // Copying a link shares the provider and does not clone it: a and b hold one reference
        // each.
        EXPECT_EQ(space.UseCount(), base + 2);
        // Assigning another kind must release the provider that b held.
        b = Offset(1.0);
        EXPECT_EQ(space.UseCount(), base + 1);
        CSpaceGraph g(10);
        g.AddLink(a, 3, 10);
        g.AddLink(SpaceLink(Chain(ProviderInverse(provider), Identity())), 10, 3);
        // One reference in a, one in the graph's copy of a, one inside the stored chain.
        EXPECT_EQ(space.UseCount(), base + 3);
        // Reset drops the stored links and with them two references; a keeps its own.
        g.Reset(11);
        EXPECT_EQ(space.UseCount(), base + 1);
    }
    EXPECT_EQ(space.UseCount(), base);
}

// Source and target being the same needs no link: both the graph and the bare store are empty
// here, and space 3 is unknown to them.
TEST(SpaceGraphTest, ValueInItsOwnSpaceComesBackUnchanged) {
    const CSpaceGraph g(10);
    const SpaceLinkStore store;
    ExpectValue(g.ConvertValue({1.25, 3}, 3), 1.25, 3, 0.0);
    ExpectValue(store.ConvertValue({1.25, 3}, 3), 1.25, 3, 0.0);
    const RtOptional<TaggedState> s = g.ConvertState({1, 2, 3, 4}, 4);
    ASSERT_TRUE(s.Engaged());
    // The fields are velocity 1, acceleration 2, position 3 and space id 4.
    EXPECT_EQ(s.Value().position, 3.0);
    EXPECT_FALSE(g.ConvertValue({1.25, 3}, 4).Engaged());
    EXPECT_FALSE(g.ConvertState({1, 2, 3, 4}, 10).Engaged());
}

// The conversion goes source to hub to target when the pair itself has no link, and needs both
// halves.
TEST(SpaceGraphTest, WithoutADirectLinkTheHubCarriesTheConversion) {
    const RtSharedPtr<FakeSpace> scale = MakeFakeSpace(2, MapKind::Scale, 4.0);
    const RtSharedPtr<FakeSpace> offset = MakeFakeSpace(1, MapKind::Offset, 1.0);
    CSpaceGraph g(10);
    g.AddLink(SpaceLink(ProviderForward(offset)), 1, 10);
    g.AddLink(SpaceLink(ProviderInverse(scale)), 10, 2);
    // 1 -> 10: out of the offset provider's space, x + 1; 10 -> 2: into the
    // scaling provider's space, / 4.
    ExpectValue(g.ConvertValue({3.0, 1}, 2), 1.0, 2);
    // The offset changes the position alone and the inverse scale divides all three by 4: velocity
    // 2 / 4, acceleration 4 / 4, position (3 + 1) / 4.
    const RtOptional<TaggedState> s = g.ConvertState({2.0, 4.0, 3.0, 1}, 2);
    ASSERT_TRUE(s.Engaged());
    EXPECT_NEAR(s.Value().velocity, 0.5, 1e-15);
    EXPECT_NEAR(s.Value().acceleration, 1.0, 1e-15);
    EXPECT_NEAR(s.Value().position, 1.0, 1e-15);
    EXPECT_EQ(s.Value().spaceId, 2);
    // The qualified name picks the hub layer's version of Properties, whatever CSpaceGraph
    // declares under that name. Both halves keep distances and neither maps them, so the pair does
    // the same.
    const RtOptional<SpaceLinkProperties> p = g.SpaceHubGraph::Properties(1, 2);
    ASSERT_TRUE(p.Engaged());
    EXPECT_TRUE(p.Value().keepsDistances);
    EXPECT_FALSE(p.Value().mapsDistances);
    // Links have a direction: nothing leads from 2 to the hub.
    EXPECT_FALSE(g.SpaceHubGraph::Properties(2, 1).Engaged());
    // The store alone has no way from 1 to 2.
    EXPECT_FALSE(g.SpaceLinkStore::ConvertValue({3.0, 1}, 2).Engaged());

    // A step that yields nothing ends the conversion.
    scale->failing = true;
    EXPECT_FALSE(g.ConvertValue({3.0, 1}, 2).Engaged());
    EXPECT_FALSE(g.ConvertState({0, 0, 3.0, 1}, 2).Engaged());
    scale->failing = false;
    CSpaceGraph ranged(10);
    ranged.AddLink(Offset(1.0, 0.0, 5.0), 1, 10);
    ranged.AddLink(Offset(2.0), 10, 2);
    // 5 is the upper bound itself and passes: 5 + 1 + 2 = 8. The 6 after it is stopped by the
    // first half, and space 3 has no link at all.
    ExpectValue(ranged.ConvertValue({5.0, 1}, 2), 8.0, 2);
    EXPECT_FALSE(ranged.ConvertValue({6.0, 1}, 2).Engaged());
    EXPECT_FALSE(ranged.ConvertValue({1.0, 3}, 2).Engaged());

    // A direct link goes first.
    g.AddLink(Offset(100.0), 1, 2);
    // 3 + 100 by the new link; the way through the hub, still in place, would give 1.
    ExpectValue(g.ConvertValue({3.0, 1}, 2), 103.0, 2);
}

// The ordered pair is the key: (1, 2) and (2, 1) are two entries, and adding (1, 2) again replaces
// its link without adding an entry.
TEST(SpaceGraphTest, OnePairHoldsOneLink) {
    CSpaceGraph g(10);
    g.AddLink(Offset(1.0), 1, 2);
    g.AddLink(Offset(2.0), 2, 1);
    g.AddLink(SpaceLink(Identity()), 1, 2);
    EXPECT_EQ(g.Links().Count(), 2u);
    ExpectValue(g.ConvertValue({3.0, 1}, 2), 3.0, 2, 0.0);
    EXPECT_EQ(LinkKind(g.FindLink(1, 2)->link), 3u);
}

TEST(SpaceGraphTest, ComposeChainsTwoElementaryLinksOnly) {
    CSpaceGraph g(10);
    g.AddLink(Offset(1.0), 1, 10);
    g.AddLink(Offset(5.0), 10, 2);
    g.AddLink(Offset(7.0), 2, 3);
    EXPECT_EQ(g.Compose(1, 10, 2), kComposeAdded);
    EXPECT_EQ(LinkKind(g.FindLink(1, 2)->link), kSpaceLinkChain);
    // Asked of the store, which does not go through the hub, so 3 + 1 + 5 = 9 can come from the
    // composed link alone.
    ExpectValue(g.SpaceLinkStore::ConvertValue({3.0, 1}, 2), 9.0, 2);
    EXPECT_EQ(g.Compose(1, 10, 2), kComposeExists);
    EXPECT_EQ(g.Compose(1, 2, 3), kComposeRefused);  // (1 -> 2) is a chain
    // This triple and the next lack a link to chain: there is no (2 -> 2), no (10 -> 3) and no (3
    // -> 3).
    EXPECT_EQ(g.Compose(2, 2, 10), kComposeRefused);
    EXPECT_EQ(g.Compose(10, 3, 3), kComposeRefused);
    EXPECT_EQ(g.Compose(3, 10, 1), kComposeRefused);  // no (3 -> 10)
    EXPECT_EQ(g.FindLink(1, 3), nullptr);
    // Three links added by hand and one composed; neither the repeated nor the refused calls left
    // anything behind.
    EXPECT_EQ(g.Links().Count(), 4u);
}

// In this mode a displacement keeps its value and takes the target's space id, without its
// reference position being converted.
TEST(SpaceGraphTest, DistanceKeepingLinksLeaveDisplacementsAlone) {
    CSpaceGraph g(10);
    g.AddLink(SpaceLink(Identity()), 1, 10);
    g.AddLink(Offset(4.0, 0.0, 1.0), 10, 2);
    // The graph's link is the last owner of this provider once the statement ends.
    g.AddLink(SpaceLink(ProviderForward(MakeFakeSpace(2, MapKind::Cubic, 1.0))), 2, 10);
    EXPECT_EQ(g.Mode(), kSpaceGraphKeepsDistances);
    // Mode 0 passes every displacement, whatever the links.
    ExpectValue(g.ConvertDisplacement({0.5, 1}, {100.0, 1}, 2), 0.5, 2, 0.0);
    // None of the spaces 7, 8 and 9 has a link, and the displacement passes all the same.
    ExpectValue(g.ConvertDisplacement({0.5, 7}, {100.0, 8}, 9), 0.5, 9, 0.0);
    const RtOptional<SpaceLinkProperties> p = g.Properties(1, 2);
    EXPECT_TRUE(p.Value().keepsDistances);
    EXPECT_FALSE(p.Value().mapsDistances);
}

// Hub 10; space 1 maps to the hub by f(p) = p + 0.1 p^3 (both ways), the
// hub to space 2 by halving.
class MappedGraph : public ::testing::Test {
protected:
    // The mode is not set by hand: it follows from the mapped links added here. There is no link
    // out of space 2, which the tests use as the dead end.
    MappedGraph() : g(10) {
        const RtSharedPtr<PositionSpace> cubic = MakeFakeSpace(1, MapKind::Cubic, 0.1);
        const RtSharedPtr<PositionSpace> scale = MakeFakeSpace(2, MapKind::Scale, 2.0);
        g.AddLink(SpaceLink(ProviderForwardMapped(cubic)), 1, 10);
        g.AddLink(SpaceLink(ProviderInverseMapped(cubic)), 10, 1);
        g.AddLink(SpaceLink(ProviderInverseMapped(scale)), 10, 2);
    }
    CSpaceGraph g;
};

// In this mode a displacement is converted as the difference of two mapped positions, the
// reference and the reference plus the displacement. The result therefore depends on where it
// starts: 0.5 at 0 would give f(0.5) = 0.5125, not the 1.2625 it gives at 2.0.
TEST_F(MappedGraph, DisplacementsMapBothEndsThroughTheHub) {
    EXPECT_EQ(g.Mode(), kSpaceGraphMapsDistances);
    const RtOptional<SpaceLinkProperties> p = g.Properties(1, 10);
    EXPECT_FALSE(p.Value().keepsDistances);
    EXPECT_TRUE(p.Value().mapsDistances);
    // 0.5 at 2.0 in space 1: f(2.5) - f(2.0) = 4.0625 - 2.8.
    ExpectValue(g.ConvertDisplacement({0.5, 1}, {2.0, 1}, 10), 1.2625, 10);
    // On to space 2 (no direct link): the hub's ends 2.8 and 4.0625 halved.
    ExpectValue(g.ConvertDisplacement({0.5, 1}, {2.0, 1}, 2), 0.63125, 2);
    // The reference given in the hub: f^-1(2.8) = 2.0 again.
    ExpectValue(g.ConvertDisplacement({0.5, 1}, {2.8, 10}, 2), 0.63125, 2);
    // Into the own space: unchanged.
    ExpectValue(g.ConvertDisplacement({0.5, 1}, {2.0, 1}, 1), 0.5, 1, 0.0);
    // No way from space 2 back.
    EXPECT_FALSE(g.ConvertDisplacement({0.5, 2}, {2.0, 2}, 1).Engaged());
}

TEST_F(MappedGraph, MergeTakesTheModeAndTheLinksResetDropsThem) {
    CSpaceGraph other(10);
    other.AddLink(Offset(1.0), 3, 10);
    other.AddLink(Offset(9.0), 1, 10);
    EXPECT_EQ(other.Mode(), kSpaceGraphKeepsDistances);
    other.Merge(g);
    EXPECT_EQ(other.Mode(), kSpaceGraphMapsDistances);
    // Two links here and three from g share the pair (1, 10): 2 + 3 - 1 = 4.
    EXPECT_EQ(other.Links().Count(), 4u);
    EXPECT_EQ(LinkKind(other.FindLink(1, 10)->link), 4u);  // replaced by g's
    // A mode-0 graph merged in leaves the mode.
    CSpaceGraph plain(10);
    plain.Merge(other.Mode() == 1 ? CSpaceGraph(10) : other);
    EXPECT_EQ(plain.Mode(), kSpaceGraphKeepsDistances);

    // Reset also brings the mode back and takes a new hub, so the graph is as if newly built with
    // 20.
    g.Reset(20);
    EXPECT_EQ(g.Links().Count(), 0u);
    EXPECT_EQ(g.Mode(), kSpaceGraphKeepsDistances);
    EXPECT_EQ(g.Hub(), 20);
    EXPECT_FALSE(g.ConvertValue({1.0, 1}, 10).Engaged());
}

TEST(SpaceGraphTest, StoreGrowsPastItsInlineLinks) {
    CSpaceGraph g(1000);
    // The offset equals the space number, so a link lost or mixed up while the storage moves gives
    // a wrong value for its k.
    for (int32_t k = 0; k < 30; ++k) g.AddLink(Offset(k), k, 1000);
    EXPECT_FALSE(g.Links().IsInline());
    for (int32_t k = 0; k < 30; ++k) ExpectValue(g.ConvertValue({1.0, k}, 1000), 1.0 + k, 1000, 0.0);

    CSpaceGraph h(1000);
    for (int32_t k = 0; k < 24; ++k) h.AddLink(Offset(k), k, 1000);
    // Armed after the 24 links are stored, so that the addition of the 25th is the one that meets
    // the failure.
    OrteliaInjectAllocFailure(0, 1);
    // Without this flag the test would pass when AddLink does not raise, since the catch block
    // would just be skipped.
    bool raised = false;
    try {
        h.AddLink(Offset(1.0), 24, 1000);
    } catch (const KyRaised& r) {
        raised = true;
        EXPECT_EQ(r.code, kRaiseAllocationFailed);
    }
    // The injection is global and would outlast this graph, so it is taken back before the
    // remaining checks.
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_TRUE(raised);
}

TEST_F(MappedGraph, ConversionsAllocateNothing) {
    // The fixture has already built graph and providers, so their allocations lie before this
    // reading.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int k = 0; k < 10; ++k) {
        (void)g.ConvertState({0.1, 0.2, 1.0 + k, 1}, 2);
        (void)g.ConvertValue({1.0 + k, 1}, 2);
        (void)g.ConvertDisplacement({0.5, 1}, {2.0, 1}, 2);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}

}  // namespace
