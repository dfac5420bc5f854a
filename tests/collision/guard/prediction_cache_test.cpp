/*
 * Checks a ring of four cached stop predictions that lookups match by motion rather than by place
 * or time. A hit shifts and retimes the stored entry in place; a miss overwrites the next slot in
 * the ring. The handle a lookup returns keeps the cache busy until it is destroyed, so the tests
 * close each handle's scope before the next lookup unless reentrancy is the subject. Later tests
 * feed in states evaluated along a prediction or extrapolated from a neighbour, which go through
 * the same matching.
 */
#include "collision/guard/prediction_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collision/collision_test_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace collision_test;

constexpr int32_t kSpace = 3;

CaDynamicLimits Limits() { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, kSpace}; }

// The argument order is velocity, acceleration, position, so At(1.0, 0.0, 3.5) moves at 1 and
// stands at 3.5.
TimedMotionState At(double v, double a, double p, CaTimeStamp t = kT0, int32_t space = kSpace) {
    return MakeTimedMotionState(v, a, p, space, t);
}

struct CacheFixture : ::testing::Test {
    // The graph pointer is null, so no space converts into another and states must already be in
    // space 3 to get a prediction.
    CacheFixture() { cache.ResetCache(CaStopProfileSource(Limits()), RtSharedPtr<CSpaceGraph>()); }
    CaPredictionCache cache;
};

TEST_F(CacheFixture, AHitIsTheSameEntryShiftedAndRetimed) {
    const CaTimeStamp later{kT0.ns + 3'000'000, 0.0};
    CaCachedPrediction* first = nullptr;
    double firstEnd = 0.0;
    {
        // The inner scope releases the handle before the second lookup. The address and end
        // position are copied out because the hit below rewrites this same entry.
        const CaPredictionHandle h = cache.Lookup(At(1.0, 0.0, 1.0), kSpace);
        ASSERT_TRUE(h->IsValid());
        first = h.Get();
        firstEnd = h->GetEndPosition().value;
    }
    const CaPredictionHandle h = cache.Lookup(At(1.0, 0.0, 3.5, later), kSpace);
    EXPECT_EQ(h.Get(), first);
    EXPECT_EQ(cache.Count(), 1);
    // The start moves from 1.0 to 3.5 with the same velocity and acceleration, so the end moves by
    // the same 2.5.
    EXPECT_NEAR(h->GetEndPosition().value, firstEnd + 2.5, 1e-15);
    EXPECT_EQ(h->GetStartPosition().value, 3.5);
    EXPECT_EQ(h->GetReferenceTime().ns, later.ns);
    EXPECT_EQ(h->GetReferenceTime().offset, later.offset);
    // Against a plan made afresh at the new place and time.
    const CaStopPrediction fresh = Braking({1.0, 0.0, 3.5}, Limits().Box(), kSpace, later);
    EXPECT_NEAR(h->GetEndPosition().value, fresh.GetEndPosition().value, 1e-12);
    EXPECT_EQ(StampDifference(h->GetEndTime(), fresh.GetEndTime()), 0.0);
    // Braking from forward motion with zero acceleration never reverses, so the range runs exactly
    // from start to end.
    const CaPositionRange r = h->GetPositionRange();
    EXPECT_NEAR(r.min, 3.5, 1e-12);
    EXPECT_NEAR(r.max, fresh.GetEndPosition().value, 1e-12);
}

TEST_F(CacheFixture, KeysAreExactAndNaNNeverMatches) {
    // The two velocities are adjacent doubles. Any tolerance in the key comparison would turn the
    // second lookup into a hit and leave the count at 1.
    const double v = 1.0, vNext = std::nextafter(1.0, 2.0);
    { const CaPredictionHandle h = cache.Lookup(At(v, 0.0, 0.0), kSpace); }
    { const CaPredictionHandle h = cache.Lookup(At(vNext, 0.0, 0.0), kSpace); }
    EXPECT_EQ(cache.Count(), 2);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only the address is kept, for comparison. An invalid result still takes a slot, and since
    // NaN is unequal to itself the repeated lookup takes another one.
    CaCachedPrediction* a = nullptr;
    { const CaPredictionHandle h = cache.Lookup(At(nan, 0.0, 0.0), kSpace); a = h.Get(); EXPECT_FALSE(h->IsValid()); }
    { const CaPredictionHandle h = cache.Lookup(At(nan, 0.0, 0.0), kSpace); EXPECT_NE(h.Get(), a); }
    EXPECT_EQ(cache.Count(), 4);
    { const CaPredictionHandle h = cache.Lookup(At(0.5, nan, 0.0), kSpace); EXPECT_FALSE(h->IsValid()); }
    // The NaN entries did not hide the exact one.
    { const CaPredictionHandle h = cache.Lookup(At(vNext, 0.0, 2.0), kSpace); }
    // The NaN acceleration was the fifth miss and overwrote slot 0. The lookup for vNext then hit
    // slot 1 in spite of its new position; a miss would have moved the index to 1.
    EXPECT_EQ(cache.RingIndex(), 0);
}

TEST_F(CacheFixture, TheFifthMissEvictsTheOldest) {
    // The velocities 0.1 to 0.5 fill slots 0 to 3 and then slot 0 again. The index names the slot
    // written last.
    for (int i = 0; i < 5; ++i) {
        const CaPredictionHandle h = cache.Lookup(At(0.1 * (i + 1), 0.0, 0.0), kSpace);
        EXPECT_EQ(cache.RingIndex(), (i + 0) % 4);
    }
    EXPECT_EQ(cache.RingIndex(), 0);
    EXPECT_EQ(cache.Count(), 4);
    // Keys compare exactly, so the literals must equal the computed products: 0.1 * 5 rounds to
    // 0.5 and 0.1 * 2 is the double 0.2, whereas 0.1 * 3 is not the double 0.3.
    EXPECT_EQ(cache.EntryAt(0).Key().velocity, 0.5);
    // 0.1 was evicted, 0.2 still hits.
    { const CaPredictionHandle h = cache.Lookup(At(0.2, 0.0, 0.0), kSpace); }
    EXPECT_EQ(cache.RingIndex(), 0);
    { const CaPredictionHandle h = cache.Lookup(At(0.1, 0.0, 0.0), kSpace); }
    // Eviction follows insertion order, not use: the entry for 0.2 in slot 1 was hit just before,
    // yet this miss replaces it.
    EXPECT_EQ(cache.RingIndex(), 1);
}

TEST_F(CacheFixture, LookupAtAnswersTheStateReachedAndKeepsItsSource) {
    const CaTimeStamp t = StampPlusSeconds(kT0, 0.05);
    // Fill so that the source (v = 1.5) becomes the oldest of four.
    { const CaPredictionHandle h = cache.Lookup(At(1.5, 0.0, 0.0), kSpace); }
    for (double v : {0.2, 0.3, 0.4}) { const CaPredictionHandle h = cache.Lookup(At(v, 0.0, 0.0), kSpace); }
    // With the index at 3, a plain miss would now overwrite slot 0, which holds the source.
    ASSERT_EQ(cache.RingIndex(), 3);
    const CaStopPrediction truth = Braking({1.5, 0.0, 0.0}, Limits().Box(), kSpace);
    const CaEvaluation reached = truth.EvaluateAt(t);
    ASSERT_TRUE(reached.valid);
    {
        const CaPredictionHandle h = cache.LookupAt(At(1.5, 0.0, 0.0), kSpace, t);
        ASSERT_TRUE(h->IsValid());
        EXPECT_NE(h.Get(), &cache.EntryAt(0));
        // The new entry is keyed by the state evaluated at t, bit for bit, so the same request can
        // hit it later.
        EXPECT_EQ(h->Key().velocity, reached.state.state.velocity);
        EXPECT_NEAR(h->GetStartPosition().value, reached.state.state.position, 1e-12);
        // Stopping anew from a point on a braking curve under the same limits follows the rest of
        // that curve, so both plans end at the same place.
        EXPECT_NEAR(h->GetEndPosition().value, truth.GetEndPosition().value, 1e-12);
        const CaEvaluation atEnd = h->EvaluateAt(truth.GetEndTime());
        ASSERT_TRUE(atEnd.valid);
        EXPECT_NEAR(atEnd.state.state.position, truth.GetEndPosition().value, 1e-12);
        EXPECT_NEAR(atEnd.state.state.velocity, 0.0, 1e-12);
    }
    // The source entry is untouched and still hits at its own key.
    EXPECT_EQ(cache.EntryAt(0).Key().velocity, 1.5);
    EXPECT_EQ(cache.EntryAt(0).GetStartPosition().value, 0.0);
    // The index went from 3 to 1, passing over slot 0 because the prediction being evaluated lives
    // there.
    EXPECT_EQ(cache.RingIndex(), 1);
    {
        const CaPredictionHandle h = cache.Lookup(At(1.5, 0.0, 0.0), kSpace);
        EXPECT_EQ(h.Get(), &cache.EntryAt(0));
    }
}

TEST_F(CacheFixture, ReentrantUseStopsTheModule) {
    const CaPredictionHandle held = cache.Lookup(At(1.0, 0.0, 0.0), kSpace);
    uint32_t code = 0;
    try {
        (void)cache.Lookup(At(1.0, 0.0, 1.0), kSpace);
    } catch (const KyRaised& r) {
        code = r.code;
    }
    EXPECT_EQ(code, 0xE8810004u);
    // The refused lookup hands out no handle and leaves the hold of the first one in place.
    EXPECT_EQ(cache.Busy(), 1);
}

TEST(PredictionCacheDeathTest, ALookupWhileAHandleIsHeldStopsTheModule) {
    // Nothing catches the raise on the guard's path: the module stops.
    const auto guardPath = []() noexcept {
        CaPredictionCache cache;
        cache.ResetCache(CaStopProfileSource(Limits()), RtSharedPtr<CSpaceGraph>());
        const CaPredictionHandle held = cache.Lookup(At(1.0, 0.0, 0.0), kSpace);
        (void)cache.LookupAt(At(2.0, 0.0, 0.0), kSpace, kT0);
    };
    // The lambda runs in a child process and the pattern is matched against its standard error, so
    // the code has to be printed before the process ends.
    EXPECT_DEATH(guardPath(), "0xE8810004");
}

TEST(PredictionCacheTest, AnUnconvertibleStateGivesAnEntryWithoutPrediction) {
    CaPredictionCache cache;  // no graph: space 9 cannot reach space 3
    cache.ResetCache(CaStopProfileSource(Limits()), RtSharedPtr<CSpaceGraph>());
    {
        const CaPredictionHandle h = cache.Lookup(At(1.0, 0.0, 0.0, kT0, 9), kSpace);
        EXPECT_FALSE(h->IsValid());
        EXPECT_EQ(h->GetSpaceId(), kNoSpaceId);
        // Without a prediction the getters answer NaN instead of raising, so callers must test
        // IsValid or expect NaN.
        EXPECT_TRUE(std::isnan(h->GetEndPosition().value));
        EXPECT_TRUE(std::isnan(h->MinimumGapTo(Standing(0.0, kSpace)).gap));
    }
    const CaPredictionHandle h = cache.LookupAt(At(1.0, 0.0, 0.0, kT0, 9), kSpace, StampPlusSeconds(kT0, 0.01));
    EXPECT_FALSE(h->IsValid());
    // Even with no source prediction to evaluate, LookupAt returns a handle, and that handle holds
    // the cache like any other.
    EXPECT_EQ(cache.Busy(), 1);
}

TEST(PredictionCacheTest, ANeighbourIsExtrapolatedTowardsTheMemberUnlessItStands) {
    const CaDynamicLimits lim = Limits();
    const int64_t t = kT0.ns + 10'000'000;  // 10 ms after its published state
    struct Case {
        int32_t side;
        bool standstill;
        double jerk;
    };
    // Side 0 extrapolates with the lowest jerk and side 1 with the highest; standstill sets the
    // jerk to zero.
    for (const Case& c : {Case{0, false, lim.jerkMin}, Case{1, false, lim.jerkMax}, Case{1, true, 0.0}}) {
        CaPredictionCache cache;
        cache.InitPredictionCache(CaStopProfileSource(lim), RtSharedPtr<CSpaceGraph>(), lim, {0.0, kSpace}, c.side);
        const TimedMotionState n = At(0.0, 0.0, 5.0, {kT0.ns, 0.0});
        const CaPredictionHandle h = cache.LookupNeighbourAt(n, t, c.standstill, kSpace);
        ASSERT_TRUE(h->IsValid());
        // From rest with jerk -20 over 0.01 s the acceleration becomes -0.2, the velocity -0.001
        // and the position 5 - 3.3e-6.
        const double tau = 0.01;
        const TimedMotionState s = h->GetStartState();
        EXPECT_NEAR(s.state.acceleration, c.jerk * tau, 1e-12) << c.side;
        EXPECT_NEAR(s.state.velocity, c.jerk * tau * tau / 2.0, 1e-12);
        EXPECT_NEAR(s.state.position, 5.0 + c.jerk * tau * tau * tau / 6.0, 1e-12);
        EXPECT_EQ(h->GetReferenceTime().ns, t);
    }
}

TEST(PredictionCacheTest, ANeighbourHitIsShiftedByTheExtrapolatedPosition) {
    const CaDynamicLimits lim = Limits();
    CaPredictionCache cache;
    cache.InitPredictionCache(CaStopProfileSource(lim), RtSharedPtr<CSpaceGraph>(), lim, {0.0, kSpace}, 0);
    const int64_t t = kT0.ns + 1'000'000;
    CaCachedPrediction* first = nullptr;
    double end = 0.0;
    {
        // Both calls extrapolate over exactly 1 ms, so they reach the same velocity and
        // acceleration and therefore the same key.
        const CaPredictionHandle h = cache.LookupNeighbourAt(At(1.0, 0.0, 5.0, {kT0.ns, 0.0}), t, false, kSpace);
        first = h.Get();
        end = h->GetEndPosition().value;
    }
    // The same motion published 2 m further on and 1 ms later.
    const CaPredictionHandle h =
        cache.LookupNeighbourAt(At(1.0, 0.0, 7.0, {kT0.ns + 1'000'000, 0.0}), t + 1'000'000, false, kSpace);
    EXPECT_EQ(h.Get(), first);
    // The distance covered during extrapolation is equal in both calls and cancels, leaving the
    // published difference 7 - 5 = 2.
    EXPECT_NEAR(h->GetEndPosition().value, end + 2.0, 1e-12);
    EXPECT_EQ(h->GetReferenceTime().ns, t + 1'000'000);
}

}  // namespace
