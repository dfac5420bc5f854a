/*
 * Compares the offset routines with products of 4x4 jets, in which every derivative follows from
 * the product rule, so the reference shares no twist formula with the code under test. The fixture
 * samples one random motion and keeps it in two forms, as a jet for the expected result and as a
 * FrameState for the input. The tests apply and remove the offsets under each combination of the
 * two flags. The last test covers the copy and fill helpers, mainly empty counts, overruns and
 * overlapping arguments.
 */
#include "math/frames/frame_state_offsets.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "math/frames/frame_algebra.h"
#include "math/motion_jets.h"

using namespace geotest;

namespace {

// Only the value is filled in, so the jet stands for a frame at rest as long as a new H4Jet starts
// with zero derivatives.
H4Jet Constant(const Frame3x4& f) {
    H4Jet j;
    j.d[0] = ToH4(f);
    return j;
}

// Stricter than a zero difference: 0.0 and -0.0 count as different here.
bool Identical(const FrameState& a, const FrameState& b) { return std::memcmp(&a, &b, sizeof(FrameState)) == 0; }

double MaxDiffState(const FrameState& a, const FrameState& b) {
    return std::fmax(std::fmax(MaxDiff(a.pose, b.pose), MaxDiff(a.vel, b.vel)),
                     std::fmax(MaxDiff(a.acc, b.acc), MaxDiff(a.jerk, b.jerk)));
}

struct OffsetFixture : ::testing::Test {
    Rng rng{1000};
    TrafoOffsetSettings settings{};
    H4Jet motion;
    FrameState input{};

    void SetUp() override {
        settings.baseFrame = rng.Frame();
        // InvertFrame works in place, so the frame is copied first and the inverse taken of the
        // copy.
        settings.baseFrameInverse = settings.baseFrame;
        InvertFrame(settings.baseFrameInverse);
        settings.toolFrame = rng.Frame();
        motion = Motion::Random(rng, 2, 1).At(0.3);
        input = StateOf(motion);
    }
    H4Jet ToolInverse() const {
        Frame3x4 t = settings.toolFrame;
        InvertFrame(t);
        return Constant(t);
    }
};

}  // namespace

TEST_F(OffsetFixture, ApplyIsBaseTimesStateTimesInverseTool) {
    const struct {
        bool base, tool;
    } flags[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& f : flags) {
        settings.baseOffsetActive = f.base;
        settings.toolOffsetActive = f.tool;
        H4Jet expected = motion;
        // The tool acts from the right and the base from the left; with both flags set the
        // reference is base * motion * inverse tool.
        if (f.tool) expected = expected * ToolInverse();
        if (f.base) expected = Constant(settings.baseFrame) * expected;
        FrameState out;
        ApplyBaseAndToolOffsets(settings, input, out);
        EXPECT_LT(MaxDiffState(out, StateOf(expected)), 1e-11) << f.base << f.tool;
        if (!f.base && !f.tool) {
            EXPECT_TRUE(Identical(out, input));
        }

        Frame3x4 pose;
        ApplyBaseAndToolOffsetsToPose(settings, input.pose, pose);
        EXPECT_LT(MaxDiff(pose, ToFrame(expected.d[0])), 1e-14);

        // Removing the offsets again gives back the input.
        FrameState back;
        RemoveBaseAndToolOffsets(settings, out, back);
        EXPECT_LT(MaxDiffState(back, input), 1e-12);
        // A constant factor on the right moves only the pose, so the twists must come back exactly
        // and not merely within rounding.
        if (!f.base) {
            // Without the base the twists never change.
            EXPECT_EQ(MaxDiff(back.vel, input.vel) + MaxDiff(back.acc, input.acc) + MaxDiff(back.jerk, input.jerk), 0.0);
        }
        if (!f.base && !f.tool) {
            EXPECT_TRUE(Identical(back, input));
        }
    }
}

TEST_F(OffsetFixture, TranslatedBaseAddsTheMomentArm) {
    settings.baseOffsetActive = 1;
    settings.baseFrame = {kIdentityRotation, {1, -2, 0.5}};
    FrameState out;
    ApplyBaseAndToolOffsets(settings, input, out);
    const Vec3 t = settings.baseFrame.t;
    for (auto [o, i] : {std::pair{&out.vel, &input.vel}, {&out.acc, &input.acc}, {&out.jerk, &input.jerk}}) {
        EXPECT_EQ(MaxDiff(o->w, i->w), 0.0);
        // With an identity rotation the base leaves w alone and adds t x w to v. For w = (0, 0, 1)
        // and t = (1, -2, 0.5) that is (-2, -1, 0). As t is constant, the same holds at each
        // order.
        EXPECT_LT(MaxDiff(o->v, i->v + Cross(t, i->w)), 1e-15);
    }
}

TEST_F(OffsetFixture, PreMultiplicationByTheStatesOwnPose) {
    FrameState s = input;
    // The operand lies inside the state being changed, so its old value has to be used throughout,
    // even once the pose is overwritten.
    PreMultiplyFrameStateByFrame(s, s.pose);
    EXPECT_LT(MaxDiffState(s, StateOf(Constant(input.pose) * motion)), 1e-11);
}

TEST(ValueBlockCopies, JetsPositionsFillsAndTwists) {
    const CoordinateJet src[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    CoordinateJet dst[4];
    // The -1 marks untouched entries: a count of 0 must leave them all, a count of 3 must leave
    // the fourth.
    for (CoordinateJet& j : dst) j = {-1, -1, -1, -1};
    CopyCoordinateJets(dst, src, 0);
    EXPECT_EQ(dst[0].pos, -1.0);
    CopyCoordinateJets(dst, src, 3);
    EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);
    EXPECT_EQ(dst[3].pos, -1.0);

    double pos[4] = {-1, -1, -1, -1};
    GatherJetPositions(src, pos, 0);
    EXPECT_EQ(pos[0], -1.0);
    GatherJetPositions(src, pos, 3);
    EXPECT_EQ(pos[0], 1.0);
    EXPECT_EQ(pos[1], 5.0);
    EXPECT_EQ(pos[2], 9.0);
    EXPECT_EQ(pos[3], -1.0);    // nothing written beyond

    double buf[5] = {0, 1, 2, 3, 4};
    // The return value is the end of the filled range; with a count of 0 that is the start, and
    // the value pointer may be null.
    EXPECT_EQ(FillDoubles(buf, 0, nullptr), buf);
    EXPECT_EQ(buf[0], 0.0);
    EXPECT_EQ(FillDoubles(buf + 1, 3, &buf[3]), buf + 4);    // value inside the range
    EXPECT_EQ(buf[0], 0.0);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(buf[k], 3.0);
    EXPECT_EQ(buf[4], 4.0);
    EXPECT_EQ(FillDoubles(buf, 5, &buf[0]), buf + 5);    // value at the destination
    for (double v : buf) EXPECT_EQ(v, 0.0);

    Twist t = {{1, 2, 3}, {4, 5, 6}};
    ClearTwist(t);
    EXPECT_EQ(MaxDiff(t, Twist{{0, 0, 0}, {0, 0, 0}}), 0.0);

    Rng rng(1001);
    const FrameState s = StateOf(Motion::Random(rng, 0, 1).At(0.0));
    FrameState d;
    CopyFrameState(d, s);
    EXPECT_EQ(std::memcmp(&d, &s, sizeof s), 0);
}
