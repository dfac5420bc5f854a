// The axis's graph into the domain's space, against the providers' own
// conversions: closed-form fakes and a track space of a closed track.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "collision/axis/axis_ref_proxy.h"
#include "collision/axis/fake_providers.h"

namespace {

using namespace axis_proxy_test;

// The domain's space, kept different from 0. Providers speak of the common space as 0 while the
// graph speaks of it as kHub, so the tests have to translate the tag between the two.
constexpr int32_t kHub = 7;

// A length provider over a track space: periods are the track's own.
class TrackLength final : public ICaLengthProvider {
public:
    // The cast to an rvalue reference moves the handle in, so the caller's reference is handed
    // over instead of being counted twice.
    explicit TrackLength(RtSharedPtr<TrackSpace> s) : space(static_cast<RtSharedPtr<TrackSpace>&&>(s)) {}
    HRESULT ToAxisSpace(SpaceState& s) override { return space->ToAxisSpace(s); }
    HRESULT SetReference(const SpaceState& s) override { return space->SetReference(s); }
    HRESULT FromAxisSpace(const SpaceState& s, SpaceState& out) override { return space->FromAxisSpace(s, out); }
    HRESULT ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) override {
        return space->ToAxisSpaceChecked(s, out);
    }
    ValueResult ConvertValue(double v, double at) override { return space->ConvertValue(v, at); }
    ValueResult ConvertValueBack(double v, double at) override { return space->ConvertValueBack(v, at); }
    HRESULT ValidateState(const SpaceState& s) override { return space->ValidateState(s); }
    bool IsKnownSpace(int32_t id) override { return space->IsKnownSpace(id); }
    HRESULT ConvertForTarget(SpaceState& s, int32_t* r) override { return space->ConvertForTarget(s, r); }
    HRESULT ConvertForTargetSecond(SpaceState& s, int32_t* r) override { return space->ConvertForTargetSecond(s, r); }
    int32_t GetSpaceId() override { return space->GetSpaceId(); }
    // Passes the length through unchanged and reports success with 0, because this track space
    // shifts positions and does not scale them.
    int32_t ConvertLength(double common, double& out) override {
        out = common;
        return 0;
    }
    RtSharedPtr<TrackSpace> space;
};

// A closed track of three parts (450 long, starting at 10), bound with the
// axis 12.5 ahead of the track.
RtSharedPtr<TrackSpace> ClosedTrack(int32_t id) {
    RtSharedPtr<TrackDescription> d = MakeShared<TrackDescription>();
    double total = 0.0;
    uint32_t part = 1;
    for (double length : {100.0, 200.0, 150.0}) {
        // Part numbers run from 1, and the lengths add up to the totalLength of 450 set below, so
        // the description agrees with its own parts.
        d->parts.PushBack({part++, 0, 0.0, length});
        total += length;
    }
    d->closed = true;
    d->startOffset = 10.0;
    d->trackId = id;
    d->totalLength = total;
    RtSharedPtr<TrackSpace> s = MakeShared<TrackSpace>(RtSharedPtr<SpaceParameterSource>());
    s->ownSpaceId = id;
    // Both slots share one description. The space also needs its id, offset and bound flag set by
    // hand here, since no binding step runs in these tests.
    s->track = d;
    s->activeTrack = d;
    s->offset = 12.5;
    s->bound = true;
    return s;
}

// Compares the numbers only. Space tags are left to the caller, because a provider answers in
// space 0 where the graph answers in kHub.
void ExpectSame(const RtOptional<TaggedState>& got, const SpaceState& truth) {
    ASSERT_TRUE(got.Engaged());
    EXPECT_NEAR(got.Value().position, truth.position, 1e-12);
    EXPECT_NEAR(got.Value().velocity, truth.velocity, 1e-12);
    EXPECT_NEAR(got.Value().acceleration, truth.acceleration, 1e-12);
}

// Both ways through the graph against the provider, over seeded states.
void ExpectGraphMatchesProvider(const RtSharedPtr<CSpaceGraph>& graph, PositionSpace& provider) {
    const CaSpaceConverter c(graph);
    const int32_t own = provider.GetSpaceId();
    // The fixed seed repeats the same states on each run, so a failure can be reproduced. The
    // positions from -50 to 500 reach past both ends of a track that covers 10 to 460.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> p(-50.0, 500.0), v(-3.0, 3.0);
    for (int i = 0; i < 50; ++i) {
        // Braces fix the order of the draws from left to right: velocity, acceleration, position.
        // With function arguments the order would be open and the states could differ between
        // compilers.
        const SpaceState inOwn{v(rng), v(rng), p(rng), own};
        SpaceState truth{};
        ASSERT_EQ(provider.ToAxisSpaceChecked(inOwn, truth), S_OK_);
        const RtOptional<TaggedState> toHub = c.ConvertState(inOwn, kHub);
        ExpectSame(toHub, truth);
        EXPECT_EQ(toHub.Value().spaceId, kHub);
        const SpaceState inHub{v(rng), v(rng), p(rng), kHub};
        // The same numbers are handed over tagged 0 instead of kHub, because the providers accept
        // only their common space here.
        ASSERT_EQ(provider.FromAxisSpace({inHub.velocity, inHub.acceleration, inHub.position, 0}, truth), S_OK_);
        ExpectSame(c.ConvertState(inHub, own), truth);
        // And back where it came from.
        const RtOptional<TaggedState> round = c.ConvertState(c.ConvertState(inHub, own).Value(), kHub);
        ExpectSame(round, {inHub.velocity, inHub.acceleration, inHub.position, kHub});
    }
}

TEST(AxisSpaceGraphTest, WithoutALengthProviderTheGraphIsEmpty) {
    AxisRefProxy proxy;
    // A plain axis can convert states itself but is not a length provider, so it contributes no
    // link. The result is still a valid graph that knows its hub, not an empty handle.
    proxy.AttachAxis(MakeShared<FakeAxis>(4, 2.0, 1.0));
    const RtSharedPtr<CSpaceGraph> g = BuildAxisSpaceGraph(proxy, kHub);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->Hub(), kHub);
    EXPECT_EQ(g->Links().Count(), 0u);
}

TEST(AxisSpaceGraphTest, ALengthProviderLinksTheHubBothWays) {
    AxisRefProxy proxy;
    // Own position is 2 * hub + 1, so hub position 3 is 7 in space 5. Each direction is a link of
    // its own, which makes two for one provider.
    RtSharedPtr<FakeLength> length = MakeShared<FakeLength>(5, 2.0, 1.0);
    proxy.AttachLengthProvider(length);
    const RtSharedPtr<CSpaceGraph> g = BuildAxisSpaceGraph(proxy, kHub);
    ASSERT_EQ(g->Links().Count(), 2u);
    ASSERT_NE(g->FindLink(kHub, 5), nullptr);
    ASSERT_NE(g->FindLink(5, kHub), nullptr);
    EXPECT_EQ(g->Mode(), kSpaceGraphMapsDistances);
    ExpectGraphMatchesProvider(g, *length);
}

TEST(AxisSpaceGraphTest, ThePreviousLengthProviderIsMergedIn) {
    AxisRefProxy proxy;
    RtSharedPtr<FakeLength> before = MakeShared<FakeLength>(5, 2.0, 1.0), now = MakeShared<FakeLength>(6, 0.5, -3.0);
    proxy.AttachLengthProvider(before);
    // The second attach moves the first provider into the previous slot. The graph must then hold
    // two links for each of them, four in all.
    proxy.AttachLengthProvider(now);
    ASSERT_EQ(proxy.previousLengthProvider.Get(), before.Get());
    const RtSharedPtr<CSpaceGraph> g = BuildAxisSpaceGraph(proxy, kHub);
    EXPECT_EQ(g->Links().Count(), 4u);
    EXPECT_EQ(g->Mode(), kSpaceGraphMapsDistances);
    ExpectGraphMatchesProvider(g, *now);
    // The older provider's space must stay reachable, so that values still tagged with space 5 can
    // be converted after the switch to space 6.
    ExpectGraphMatchesProvider(g, *before);
}

TEST(AxisSpaceGraphTest, OverATrackSpaceOfAClosedTrack) {
    AxisRefProxy proxy;
    // 0x0101 serves as both the track's id and the id of its space, and is the target space of the
    // conversion below.
    RtSharedPtr<TrackLength> track = MakeShared<TrackLength>(ClosedTrack(0x0101));
    proxy.AttachLengthProvider(track);
    const RtSharedPtr<CSpaceGraph> g = BuildAxisSpaceGraph(proxy, kHub);
    ExpectGraphMatchesProvider(g, *track);
    // The proxy converts axis states into the track the same way.
    const CaSpaceConversion c = proxy.ConvertToSpace({1.0, 0.0, 30.0, 0}, 0x0101);
    ASSERT_EQ(c.result, S_OK_);
    EXPECT_NEAR(c.state.position, 17.5, 1e-12);
}

}  // namespace
