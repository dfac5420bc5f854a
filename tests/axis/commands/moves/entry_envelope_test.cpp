#include <gtest/gtest.h>

#include <cmath>

#include "axis/commands/axis_command.h"
#include "profiles/directional/directional_transition.h"

namespace {
namespace entry_envelope_test_detail {

// A move's box {-v k, v k, -d, a, -a, d, -j, j}.
DirectionalLimitBox MoveBox(double v, double a, double d, double j) { return {-v, v, -d, a, -a, d, -j, j}; }

bool SamePieces(const VelocityEnvelope& x, const VelocityEnvelope& y) {
    if (x.upper.Count() != y.upper.Count()) return false;
    for (uint64_t i = 0; i < x.upper.Count(); ++i) {
        const EnvelopePiece& p = x.upper[i];
        const EnvelopePiece& q = y.upper[i];
        if (p.c0 != q.c0 || p.c1 != q.c1 || p.c2 != q.c2 || p.begin != q.begin || p.end != q.end) return false;
    }
    return x.lower.c0 == y.lower.c0 && x.lower.begin == y.lower.begin;
}

}  // namespace entry_envelope_test_detail
}  // namespace

using entry_envelope_test_detail::MoveBox;
using entry_envelope_test_detail::SamePieces;

TEST(EntryEnvelopeExtend, ReferenceSectionAndReset) {
    const DirectionalLimitBox box = MoveBox(10.0, 5.0, 4.0, 50.0);
    EntryEnvelope e = EntryEnvelope::MakeStandstill();
    e.Extend(10.0, box);
    EXPECT_EQ(e.reference.Value(), 10.0);
    EXPECT_TRUE(e.direction);
    EXPECT_TRUE(e.envelope.IsAtRest());  // a section of length 0
    e.Extend(4.0, box);
    VelocityEnvelope six;
    six.AppendSection(6.0, LimitBox{0.0, 10.0, -4.0, 5.0, -50.0, 50.0});
    EXPECT_TRUE(SamePieces(e.envelope, six));
    EXPECT_TRUE(e.direction);
    e.admissible.Emplace(EndDynamics{1.0, 0.0});
    e.Extend(12.0, box);  // the other way: reset first
    VelocityEnvelope eight;
    eight.AppendSection(8.0, LimitBox{0.0, 10.0, -4.0, 5.0, -50.0, 50.0});  // in the frame of travel
    EXPECT_TRUE(SamePieces(e.envelope, eight));
    EXPECT_FALSE(e.direction);
    EXPECT_EQ(e.reference.Value(), 12.0);
    EXPECT_FALSE(e.admissible.Engaged());
}

TEST(EntryEnvelopeEvaluate, StandstillAwayAndNoReference) {
    DirectionalLimitBox box = MoveBox(10.0, 5.0, 4.0, 50.0);
    EntryEnvelope still = EntryEnvelope::MakeStandstill(3.0);
    EXPECT_EQ(still.Evaluate({2.0, 0.0, 0.0}, box).velocity, 0.0);
    EntryEnvelope e = EntryEnvelope::MakeStandstill();
    e.Extend(100.0, box);
    e.Extend(50.0, box);
    const EndDynamics away = e.Evaluate({-1.0, 0.0, 40.0}, box);  // r = 50 ahead, moving back
    EXPECT_EQ(away.velocity, 0.0);
    EXPECT_EQ(away.acceleration, 0.0);
    EntryEnvelope free;
    free.envelope = MakeEnvelopeFromLimitBox({-7.0, 7.0, -4.0, 5.0, -50.0, 50.0});
    const EndDynamics corner = free.Evaluate({1.0, 0.0, 0.0}, box);
    EXPECT_EQ(corner.velocity, free.envelope.CornerVelocity());
    EXPECT_EQ(corner.acceleration, 0.0);
}

TEST(EntryEnvelopeEvaluate, AlongTheDirectionAndItsMirror) {
    DirectionalLimitBox box = MoveBox(10.0, 5.0, 4.0, 50.0);
    EntryEnvelope forward = EntryEnvelope::MakeStandstill();
    forward.Extend(100.0, box);
    forward.Extend(50.0, box);
    const EndDynamics f = forward.Evaluate({2.0, 0.0, 45.0}, box);
    EXPECT_GT(f.velocity, 0.0);
    EXPECT_LE(f.velocity, 10.0 + 1e-9);
    EXPECT_TRUE(forward.admissible.Engaged());
    EXPECT_EQ(forward.Evaluate({2.0, 0.0, 45.0}, box).velocity, f.velocity);  // the cache answers

    // The same chain mirrored: positions and the result negated, the box mirrored for the caller.
    DirectionalLimitBox mirroredBox = box;
    EntryEnvelope backward = EntryEnvelope::MakeStandstill();
    backward.Extend(-100.0, mirroredBox);
    backward.Extend(-50.0, mirroredBox);
    ASSERT_FALSE(backward.direction);
    const EndDynamics b = backward.Evaluate({-2.0, 0.0, -45.0}, mirroredBox);
    EXPECT_NEAR(b.velocity, -f.velocity, 1e-12);
    EXPECT_NEAR(b.acceleration, -f.acceleration, 1e-12);
    EXPECT_EQ(mirroredBox.vmin, -10.0);
    EXPECT_EQ(mirroredBox.aminForward, -4.0);  // was the backward range {-a, d} negated and swapped
    EXPECT_EQ(mirroredBox.amaxForward, 5.0);
    EXPECT_EQ(mirroredBox.aminBackward, -5.0);
}

TEST(EntryEnvelopeEvaluate, AgainstTheDirectionArrivesAtRest) {
    DirectionalLimitBox box = MoveBox(10.0, 5.0, 4.0, 50.0);
    EntryEnvelope e = EntryEnvelope::MakeStandstill();
    e.Extend(100.0, box);
    e.Extend(50.0, box);
    e.Extend(60.0, box);  // now negative travel towards 60
    // A point below 60 moving up approaches against the stored direction.
    const EndDynamics slow = e.Evaluate({0.5, 0.0, 50.0}, box);
    EXPECT_EQ(slow.velocity, 0.0);
    EXPECT_LE(slow.acceleration, 0.0);
    EXPECT_GE(slow.acceleration, -4.0);
    // From that state the move to (0, a) fits into the distance.
    FivePhaseProfile plan;
    ASSERT_TRUE(PlanDirectionalVelocityTransitionIntoProfile({0.5, 0.0, 50.0}, {0.0, slow.acceleration, 0.0}, box, plan));
    const ValueRange range = plan.GetPositionRange();
    EXPECT_LE(range.highest - range.lowest, 10.0 + 1e-9);
    // Too fast to stop within the distance: no candidate fits.
    EntryEnvelope f = EntryEnvelope::MakeStandstill();
    f.Extend(100.0, box);
    f.Extend(50.0, box);
    f.Extend(50.01, box);
    const EndDynamics none = f.Evaluate({9.0, 0.0, 50.0}, box);
    EXPECT_EQ(none.velocity, 0.0);
    EXPECT_EQ(none.acceleration, 0.0);
}
