/*
 * Checks how planar positions move between the frame of a coordinate system and the frames of the
 * parts connected to it. A fixture gives two parts different origins but lays their tiles over the
 * same area, so a point there could belong to either. The tests convert positions back and forth
 * and look up the part for a point, including unknown frames, frame 0 and points off the tiles.
 */
#include <gtest/gtest.h>

#include "../floor_test_objects.h"

using namespace floor_test;

namespace {

class Environment final : public IFloorEnvironment {
public:
    bool IsSingleStaticFrame() const override { return single; }
    bool single = true;
};

constexpr uint32_t kSystem = 0x0A000001, kA = 0x01050001, kB = 0x01050002;

struct Frames {
    RtSharedPtr<Environment> env = MakeShared<Environment>();
    RtSharedPtr<Part> a = MakePart(kA, {100, 0}), b = MakePart(kB, {0, 240});
    CoordinateSystem cs;
    Frames() {
        a->AddTile(0, 0, 100, 240);    // x 100..200, y 0..240
        b->AddTile(100, -240, 100, 240);    // x 100..200, y 0..240 as well
        cs.frameId = kSystem;
        RtSharedPtr<IFloorEnvironment> e = env;
        cs.environment = e;
        cs.connectedParts.PushBack(a);
        cs.connectedParts.PushBack(b);
    }
};

TEST(PositionFrames, ConversionsAreTranslationsByPartOrigins) {
    Frames f;
    PlanarPosition state{10, 20, kA};
    // Worked through the system frame: (10, 20) on A with origin (100, 0) is (110, 20) there, and
    // taking off B's origin (0, 240) leaves (110, -220).
    ASSERT_TRUE(ChangeStateFrame(f.cs, state, kB));
    EXPECT_EQ(state.x, 110.0);
    EXPECT_EQ(state.y, -220.0);
    EXPECT_EQ(state.frameId, kB);
    // Round trip through the position frame.
    ASSERT_TRUE(ChangeStateFrame(f.cs, state, kSystem));
    EXPECT_EQ(state.x, 110.0);
    EXPECT_EQ(state.y, 20.0);
    ASSERT_TRUE(ChangeStateFrame(f.cs, state, kA));
    EXPECT_EQ(state.x, 10.0);
    PlanarPosition stuck{1, 2, kA};
    // An id that matches no connected part must fail and leave x as it was, since the state is
    // changed in place.
    EXPECT_FALSE(ChangeStateFrame(f.cs, stuck, 0x0105FFFF));
    EXPECT_EQ(stuck.x, 1.0);

    FramePositionResult r = ConvertToPositionFrame(f.cs, {5, 6, kB});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.position.x, 5.0);
    EXPECT_EQ(r.position.y, 246.0);
    EXPECT_EQ(r.position.frameId, kSystem);
    r = ConvertToPositionFrame(f.cs, {5, 6, kSystem});
    EXPECT_EQ(r.position.x, 5.0);
    EXPECT_EQ(ConvertToPositionFrame(f.cs, {5, 6, 0x0105FFFF}).code, kErrPointNotOnPart);

    // Frame 0 is the position's frame only in a single static environment.
    r = ConvertToPositionFrame(f.cs, {5, 6, 0});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.position.frameId, kSystem);
    EXPECT_EQ(r.position.x, 5.0);
    f.env->single = false;
    EXPECT_EQ(ConvertToPositionFrame(f.cs, {5, 6, 0}).code, kErrPointNotOnPart);
    // The fixture lets go of its own reference while single is already false; the answer for frame
    // 0 must stay false.
    f.env.Reset();
    EXPECT_FALSE(IsEquivalentFrame(f.cs, 0));
}

TEST(PositionFrames, LocateOnConnectedPart) {
    Frames f;
    // On A's tiles and given in A's frame: unchanged.
    FramePositionResult r = LocateOnConnectedPart(f.cs, {150, 100, kA});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.position.frameId, kA);
    EXPECT_EQ(r.position.x, 150.0);
    // Both parts hold the point; the first in list order takes it.
    r = LocateOnConnectedPart(f.cs, {150, 100, kSystem});
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.position.frameId, kA);
    // System x 150 less A's origin 100 gives 50; B, with origin x 0, would have given 150.
    EXPECT_EQ(r.position.x, 50.0);
    EXPECT_EQ(LocateOnConnectedPart(f.cs, {500, 100, kSystem}).code, kErrNoPartUnderPoint);
    EXPECT_EQ(FindConnectedPartContaining(f.cs, {500, 100, kSystem}).code, kErrNoPartUnderPoint);
    EXPECT_EQ(FindConnectedPartById(f.cs, kB).Get(), f.b.Get());
}

}  // namespace
