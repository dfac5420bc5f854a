// Members: creation, the write-on-change discipline of every publishing
// operation, snapshot slot choice and the stop-profile source.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "../collision_test_support.h"
#include "../../runtime/container_test_support.h"
#include "collision/members/member.h"

namespace {

using collision_test::Bits;

// Takes magnitudes and mirrors them, so Limits(2, 4, 20) allows velocities from -2 to 2 and a
// lowest jerk of -20.
CaDynamicLimits Limits(double v, double a, double j, int32_t space = 0) { return {-v, v, -a, a, -j, j, space}; }

RtSharedPtr<CaMember> NewAxis(double gap = 3.0) { return CreateCollisionMember(gap, Limits(2, 4, 20), 0, 1000000); }

// Clears the changed flag, runs f, answers whether it set it again.
template <class F>
bool Writes(CaMember& m, F f) {
    // A flag left set by creation or an earlier publish would make a skipped write look like a
    // real one.
    m.input->changed = 0;
    f();
    return m.input->changed != 0;
}

TEST(CaMember, NewAxisMemberStartsAsPublished) {
    RtSharedPtr<CaMember> m = NewAxis(3.0);
    const CaMemberInput& in = *m->input;
    // A new member starts with one input block behind both pointers.
    EXPECT_EQ(m->input.Get(), m->current.Get());
    EXPECT_EQ(in.config.memberType, kCaMemberTypeAxis);
    EXPECT_EQ(in.config.gapMode.GetKind(), kGapKindStandard1D);
    EXPECT_FALSE(in.config.geometry.engaged);
    EXPECT_EQ(in.active, 1);
    EXPECT_EQ(in.stateCode, 2);
    EXPECT_EQ(in.config.gap, 3.0);
    EXPECT_EQ(in.config.gapSpaceId, kNoSpaceId);
    EXPECT_EQ(in.config.limits.velocityMax, 2.0);
    EXPECT_EQ(in.config.stopProfileSource.Limits().jerkMin, -20.0);
    EXPECT_EQ(m->exchange->tag, 1000000u);
    EXPECT_EQ(m->exchange->guard, &m->guard.core);
    // The no-time value marks a slot as free, which is what the slot choice in PublishSnapshot
    // depends on.
    for (const CaSnapshotSlot& s : m->exchange->snapshotHeader.snapshots->slots) {
        EXPECT_EQ(s.state.time, kCaNoTimeNs);
        EXPECT_FALSE(s.config.Engaged());
    }
    EXPECT_EQ(CreateCollisionMember(1.0, Limits(1, 1, 1), 2, 1)->input->config.memberType, kCaMemberTypeMover);
}

TEST(CaMember, UnknownTypeRaises) {
    EXPECT_EQ(container_test::RaisedCode([] { CreateCollisionMember(1.0, Limits(1, 1, 1), 3, 1); }), kRaiseEmptyValue);
}

TEST(CaMember, PublishingWritesOnlyRealChanges) {
    RtSharedPtr<CaMember> m = NewAxis(3.0);
    CaMember& x = *m;
    // The steps run in sequence on one member, so each comparison is against what the previous
    // step left. This first one repeats the gap and space set at creation.
    EXPECT_FALSE(Writes(x, [&] { PublishMemberValue(x, {3.0, -1}); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberValue(x, {3.0, 7}); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberValue(x, {kNoValueMarker, 7}); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberValue(x, {kNoValueMarker, 7}); }));  // NaN never equals

    CaDynamicLimits near = Limits(2, 4, 20);
    // At these magnitudes a difference of 5e-13 counts as unchanged, while the 1e-9 used further
    // down counts as a change.
    near.velocityMax += 5e-13;
    near.jerkMin -= 5e-13;
    EXPECT_FALSE(Writes(x, [&] { PublishMemberLimits(x, near); }));
    // Only the space differs here. It has to be compared as well, or the stop-profile source would
    // keep planning in space 0.
    EXPECT_TRUE(Writes(x, [&] { PublishMemberLimits(x, Limits(2, 4, 20, 5)); }));
    EXPECT_EQ(x.input->config.stopProfileSource.GetSpaceId(), 5);
    CaDynamicLimits far = Limits(2, 4, 20, 5);
    far.accelerationMin -= 1e-9;
    EXPECT_TRUE(Writes(x, [&] { PublishMemberLimits(x, far); }));
    // The source carries its own copy of the limits, so a limits write must renew both together.
    EXPECT_EQ(x.input->config.stopProfileSource.Limits().accelerationMin, far.accelerationMin);

    EXPECT_FALSE(Writes(x, [&] { PublishMemberState(x, 2); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberState(x, 3); }));
    EXPECT_FALSE(Writes(x, [&] { ResetMemberGapMode(x); }));
    // Mode 0 is the standard calculator the member already has, so neither this nor the reset
    // above writes until Fast1D has been published.
    EXPECT_FALSE(Writes(x, [&] { PublishMemberGapMode(x, GapCalculatorForMode(0)); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberGapMode(x, CaGapCalculator(gap_calculators::Fast1D())); }));
    EXPECT_FALSE(Writes(x, [&] { PublishMemberGapMode(x, CaGapCalculator(gap_calculators::Fast1D())); }));
    EXPECT_TRUE(Writes(x, [&] { ResetMemberGapMode(x); }));
    EXPECT_FALSE(Writes(x, [&] { PublishMemberActive(x, true); }));
    EXPECT_TRUE(Writes(x, [&] { PublishMemberActive(x, false); }));
    // Geometry is not compared with the stored one: the second, identical publish still sets the
    // flag.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Writes(x, [&] { PublishMemberGeometry(x, {}, {}); }));
    EXPECT_TRUE(x.input->config.geometry.engaged);
}

TEST(CaMember, SnapshotsGoToTheSameTimeThenFreeThenOlderSlot) {
    RtSharedPtr<CaMember> m = NewAxis();
    CaMemberSnapshots& block = *m->exchange->snapshotHeader.snapshots;
    auto publish = [&](int64_t t, double p, bool withConfig) {
        CaSnapshotHolder h;
        h.snapshots = &block;
        if (withConfig) h.config.Emplace(CopyMemberConfig(*m));
        CaPublishedState s;
        s.position = p;
        s.time = t;
        PublishSnapshot(h, s);
        // Publishing takes the configuration out of the holder, so a holder cannot deliver the
        // same one twice.
        EXPECT_FALSE(h.config.Engaged());
    };
    // Times 100, 100, 200, 300 land in slots 0, 0, 1, 0: the repeat replaces its own time, 200
    // takes the free slot, and 300 replaces 100 because it is older than 200.
    publish(100, 1.0, true);
    publish(100, 2.0, false);
    EXPECT_EQ(block.slots[0].state.position, 2.0);
    // The second publish carried no configuration, and that clears the one stored with the first
    // instead of leaving it beside a newer state.
    EXPECT_FALSE(block.slots[0].config.Engaged());
    EXPECT_EQ(block.slots[1].state.time, kCaNoTimeNs);
    publish(200, 3.0, true);
    EXPECT_EQ(block.slots[1].state.position, 3.0);
    EXPECT_TRUE(block.slots[1].config.Engaged());
    publish(300, 4.0, false);
    EXPECT_EQ(block.slots[0].state.time, 300);
    EXPECT_EQ(block.slots[1].state.time, 200);
}

TEST(CaMember, AxisPositionOrderHasATolerance) {
    const CaMemberFunctors& axis = MemberFunctorsOf(kCaMemberTypeAxis);
    const CaMemberFunctors& mover = MemberFunctorsOf(kCaMemberTypeMover);
    // A step of 1e-13 is noise for an axis but counts as a real order for a mover, which compares
    // exactly.
    EXPECT_FALSE(axis.positionBefore(1.0 - 1e-13, 1.0));
    EXPECT_TRUE(mover.positionBefore(1.0 - 1e-13, 1.0));
    // A tolerance scaled by an infinite magnitude would itself be infinite and swallow the
    // comparison, so this pins that minus infinity still comes first.
    EXPECT_TRUE(axis.positionBefore(-INFINITY, 0.0));
    EXPECT_FALSE(axis.positionBefore(1e6 - 1e-9, 1e6));  // inside 5e-13 * 2e6
    // The tolerance at this magnitude is 1e-6, so a distance of 1e-5 lies outside it.
    EXPECT_TRUE(axis.positionBefore(1e6 - 1e-5, 1e6));
    // An axis drops the time altogether; a mover passes it on unless it is the no-time value.
    EXPECT_FALSE(axis.timeFilter(5).Engaged());
    EXPECT_FALSE(mover.timeFilter(kCaNoTimeNs).Engaged());
    EXPECT_EQ(mover.timeFilter(5).Value(), 5);
}

TEST(CaStopProfileSource, PlansAStopAndBoundsItsPositions) {
    const CaStopProfileSource source(Limits(5, 2, 10, 4));
    const TimedMotionState s = MakeTimedMotionState(1.5, 0.5, 10.0, 4, collision_test::kT0);
    const CaStopPrediction p = source.PlanStopPrediction(s);
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetStartPosition().value, 10.0);
    EXPECT_EQ(p.GetStartPosition().spaceId, 4);
    const CaPositionRangeEvaluator eval = source.MakeRangeEvaluator();

    // One second at zero velocity: the range must collapse to the single position 3.
    FourPhaseProfile rest;
    rest.BeginWrite().Reset({0.0, 0.0, 3.0});
    rest.Buffer().AppendPhase(1.0, 0.0, 0.0, 0.0, 3.0, false);
    rest.Commit();
    const ValueRange atRest = eval.PositionRange(rest);
    EXPECT_EQ(atRest.lowest, 3.0);
    EXPECT_EQ(atRest.highest, 3.0);

    // Backwards at -1 with a = 0: no reversal, {end, start}.
    ThreePhaseProfile back;
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({-1.0, 0.0, 5.0}, {0.0, 0.0, 0.0}, Limits(5, 2, 10).Box(), back));
    const ValueRange br = eval.PositionRange(back);
    EXPECT_EQ(br.lowest, back.GetEndPosition());
    EXPECT_EQ(br.highest, 5.0);
    EXPECT_LT(br.lowest, br.highest);

    // Braking hard from a slow forward motion overshoots zero velocity: the
    // full scan, checked against samples.
    ThreePhaseProfile rev;
    // Even at full jerk 10, removing the acceleration of -2 takes 0.2 s and changes the velocity
    // by -0.2, so 0.1 becomes -0.1. The position therefore peaks where the velocity crosses zero,
    // inside the profile.
    ASSERT_TRUE(PlanVelocityTransitionIntoProfile({0.1, -2.0, 0.0}, {0.0, 0.0, 0.0}, Limits(5, 2, 10).Box(), rev));
    const ValueRange rr = eval.PositionRange(rev);
    double lo = INFINITY, hi = -INFINITY;
    // The profile lasts about 0.4 s, so a sample lies within 1e-4 s of each turning point. With an
    // acceleration of at most 2 the sampled extreme is off by about 1e-8, well inside the 1e-6
    // allowed.
    for (int i = 0; i <= 2000; ++i) {
        double x, v, a, j;
        ASSERT_TRUE(rev.EvaluateAtTime(rev.GetEndTime() * i / 2000.0, x, v, a, j));
        lo = std::fmin(lo, x);
        hi = std::fmax(hi, x);
    }
    EXPECT_NEAR(rr.lowest, lo, 1e-6);
    EXPECT_NEAR(rr.highest, hi, 1e-6);
    // Shows that the peak exceeds both ends; otherwise a range built from the ends alone would
    // pass too.
    EXPECT_GT(rr.highest, std::fmax(rev.GetStartPosition(), rev.GetEndPosition()) + 1e-6);
}

}  // namespace
