// The model base's frames against products formed here, and its parent link.
#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/trafo_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace kin_model_base_test_detail {

// Pi / 180, for the reference rotations built here; chart angles are given in degrees.
constexpr double kDeg = 0.017453292519943295;

// Three translations, then three angles in degrees. Tests pass another type to reach the special
// cases.
ChartCoords6 Coords(double x, double y, double z, double a, double b, double c, int32_t type = 1541) {
    return ChartCoords6{{x, y, z, a, b, c}, type};
}

}  // namespace kin_model_base_test_detail
}  // namespace

namespace kmbt = kin_model_base_test_detail;

// The inputs reach 9e-9 at most, and the frames must still be exactly the identity. A difference
// of 0.0 is demanded because such values are to be dropped, not multiplied in; the used flags stay
// 0 for the same reason.
TEST(KinModelBaseTest, TinyValuesLeaveFramesIdentity) {
    const CKinModelBase defaults;
    EXPECT_EQ(defaults.baseFrameMode, 0);
    EXPECT_EQ(defaults.baseCoords.chartType, 1541);
    EXPECT_EQ(defaults.toolCoords.chartType, 1541);
    for (int32_t mode : {0, 1}) {
        CKinModelBase m;
        m.baseFrameMode = mode;
        m.baseCoords = kmbt::Coords(5e-9, -5e-9, 0, 9e-9, 0, 0);
        m.baseOffset = {0, 9e-9, 0};
        m.toolCoords = kmbt::Coords(0, 0, 1e-9, 0, 0, 0);
        // A null core is accepted when no parent node is set.
        ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
        EXPECT_EQ(m.baseFrameUsed, 0);
        EXPECT_EQ(m.toolFrameUsed, 0);
        EXPECT_EQ(geotest::MaxDiff(m.baseFrame, kIdentityFrame), 0.0);
        EXPECT_EQ(geotest::MaxDiff(m.inverseBaseFrame, kIdentityFrame), 0.0);
        EXPECT_EQ(geotest::MaxDiff(m.toolFrame, kIdentityFrame), 0.0);
    }
}

TEST(KinModelBaseTest, ChartCoordinatesAndTheirAngles) {
    // One angle at a time: A about x, B about y, C about z.
    const int axes[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k) {
        ChartCoords6 c = kmbt::Coords(10, -20, 30, 0, 0, 0);
        // The angles follow the translations, so index 3 + k selects A, B or C.
        c.values[3 + k] = 35.0;
        Frame3x4 f;
        ChartCoords6ToFrame(c, f);
        // Translation stands to the left of the rotation, so x, y and z are not turned by the
        // angles.
        EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f), geotest::Trans(10, -20, 30) * geotest::Rot(axes[k], 35.0 * kmbt::kDeg)), 1e-12) << k;
    }
    // A full set round-trips through the frame.
    ChartCoords6 c = kmbt::Coords(1, 2, 3, 20, -30, 40);
    Frame3x4 f;
    ChartCoords6ToFrame(c, f);
    ChartCoords6 back = kmbt::Coords(0, 0, 0, 0, 0, 0);
    FrameToChartCoords6(back, f);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.values[i], c.values[i], 1e-9) << i;

    // Type 5 is read as 1541 when making the frame, and written so too.
    ChartCoords6 small = kmbt::Coords(0, 0, 0, 0, 0, 35.0, 5);
    ChartCoords6ToFrame(small, f);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(f), geotest::Rot(2, 35.0 * kmbt::kDeg)), 1e-12);
    EXPECT_EQ(FrameToChartCoords6(small, geotest::ToFrame(geotest::Trans(1, 2, 3) * geotest::Rot(2, -20.0 * kmbt::kDeg))),
              0);
    // The record keeps its own type although its values were computed as for 1541.
    EXPECT_EQ(small.chartType, 5);
    EXPECT_NEAR(small.values[0], 1.0, 1e-12);
    EXPECT_NEAR(small.values[5], -20.0, 1e-9);
    // The second write has to replace the -20 left by the first.
    FrameToChartCoords6(small, kIdentityFrame);
    EXPECT_NEAR(small.values[5], 0.0, 1e-12);
    // A type with no chart either way leaves the record as it was.
    ChartCoords6 unknown = kmbt::Coords(0, 0, 0, 0, 0, 35.0, 14);
    EXPECT_EQ(FrameToChartCoords6(unknown, kIdentityFrame), kChartCoordsNoChart);
    // The 35 proves that a refused conversion writes nothing; the return code is the only sign.
    EXPECT_EQ(unknown.values[5], 35.0);
    ChartCoords6 none = kmbt::Coords(4, 0, 0, 0, 0, 0, 77777);
    ChartCoords6ToFrame(none, f);
    // Making a frame from such a type gives the identity and ignores the 4. f held a rotation
    // before, so the identity is actually written.
    EXPECT_EQ(geotest::MaxDiff(f, kIdentityFrame), 0.0);
}

// The two modes place the offset differently. With F the base coordinates and O the offset
// translation, mode 1 forms the base frame as F * O and derives the inverse from it. Mode 0 forms
// the inverse base frame as O^-1 * F and derives the base frame from that. Both frames must
// therefore be computed again when the mode changes.
TEST(KinModelBaseTest, BaseFramesOfBothModes) {
    const double deg = kmbt::kDeg;
    const geotest::H4 f = geotest::Trans(100, -40, 25) * geotest::Rot(2, 30 * deg);
    const Vec3 o = {3, -4, 10};
    const geotest::H4 off = geotest::Trans(o.x, o.y, o.z);
    CKinModelBase m;
    m.baseCoords = kmbt::Coords(100, -40, 25, 0, 0, 30);
    m.baseOffset = o;
    m.toolCoords = kmbt::Coords(0, 0, 50, 0, 10, 0);
    m.baseFrameMode = 1;
    ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
    EXPECT_EQ(m.baseFrameUsed, 1);
    EXPECT_EQ(m.toolFrameUsed, 1);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(m.baseFrame), f * off), 1e-12);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(m.inverseBaseFrame), geotest::RigidInverse(f * off)), 1e-12);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(m.toolFrame), geotest::Trans(0, 0, 50) * geotest::Rot(1, 10 * deg)), 1e-12);

    m.baseFrameMode = 0;
    // Applying again on the same object must start from the parameters, not from the frames of the
    // previous mode.
    ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
    const geotest::H4 inv = geotest::RigidInverse(off) * f;
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(m.inverseBaseFrame), inv), 1e-12);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(m.baseFrame), geotest::RigidInverse(inv)), 1e-12);

    // The case the frames are documented by.
    CKinModelBase e;
    e.baseCoords = kmbt::Coords(100, 0, 0, 0, 0, 0);
    e.baseOffset = {0, 0, 10};
    e.baseFrameMode = 1;
    ASSERT_EQ(e.ApplyModelBaseParams(nullptr), 0);
    EXPECT_LT(geotest::MaxDiff(e.baseFrame.t, Vec3{100, 0, 10}), 1e-12);
    Frame3x4 g;
    // GetBaseFrame returns the frame without the offset, so z is 0 here while baseFrame.t has z =
    // 10.
    e.GetBaseFrame(g);
    EXPECT_LT(geotest::MaxDiff(g.t, Vec3{100, 0, 0}), 1e-12);
    // Mode 2 gives the mode 0 form here: (0, 0, -10) + (100, 0, 0) = (100, 0, -10) for the inverse
    // frame. Without rotation the base frame is the same translation with its signs reversed.
    e.baseFrameMode = 2;
    ASSERT_EQ(e.ApplyModelBaseParams(nullptr), 0);
    EXPECT_LT(geotest::MaxDiff(e.inverseBaseFrame.t, Vec3{100, 0, -10}), 1e-12);
    EXPECT_LT(geotest::MaxDiff(e.baseFrame.t, Vec3{-100, 0, 10}), 1e-12);
}

// The offset is part of the stored frames, so reading the base frame back has to take it out
// again, and differently for each mode. Random rotations make a wrong order of the factors
// visible, which a pure translation would hide.
TEST(KinModelBaseTest, GetBaseFrameGivesWhatSetBaseFrameTook) {
    geotest::Rng rng(61);
    for (int32_t mode : {0, 1, 2}) {
        for (int n = 0; n < 5; ++n) {
            CKinModelBase m;
            m.baseFrameMode = mode;
            m.baseOffset = rng.Vector(20.0);
            const Frame3x4 f = rng.Frame(200.0);
            m.SetBaseFrame(f);
            // The frame that was set goes through the parameters, so they are applied before it is
            // read back.
            ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
            Frame3x4 g;
            m.GetBaseFrame(g);
            EXPECT_LT(geotest::MaxDiff(g, f), 1e-9) << mode;
        }
    }
}

TEST(KinModelBaseTest, OffsetSettingsMapMechanismToMcs) {
    // MCS = B * mechanism * T, and back.
    CKinModelBase m;
    m.baseCoords = kmbt::Coords(10, 20, 30, 15, 25, -35);
    m.baseOffset = {1, 2, 3};
    m.toolCoords = kmbt::Coords(0, 5, 50, 10, 0, 20);
    m.baseFrameMode = 1;
    ASSERT_EQ(m.ApplyModelBaseParams(nullptr), 0);
    geotest::Rng rng(62);
    FrameState mech = {rng.Frame(100.0), {rng.Vector(1), rng.Vector(1)}, {rng.Vector(1), rng.Vector(1)},
                       {rng.Vector(1), rng.Vector(1)}};
    FrameState mcs, back;
    const TrafoOffsetSettings s = m.OffsetSettings();
    // Despite its name this call goes from mechanism to MCS, multiplying by the base frame on the
    // left and the tool frame on the right; ApplyBaseAndToolOffsets is the way back.
    RemoveBaseAndToolOffsets(s, mech, mcs);
    EXPECT_LT(geotest::MaxDiff(geotest::ToH4(mcs.pose),
                      geotest::ToH4(m.baseFrame) * geotest::ToH4(mech.pose) * geotest::ToH4(m.toolFrame)),
              1e-9);
    ApplyBaseAndToolOffsets(s, mcs, back);
    // Only the pose was compared with a product above. The derivatives are covered by this round
    // trip, since the comparison takes the whole state.
    EXPECT_LT(trafo_test::MaxFrameStateDiff(back, mech), 1e-9);
}

// The moving frame is multiplied on the right and then removed with the same r, in place. The
// derivatives of r contribute to those of s, so the whole state has to return to x, not just the
// pose.
TEST(KinModelBaseTest, SubtractMovingFrameUndoesComposition) {
    geotest::Rng rng(63);
    for (int n = 0; n < 10; ++n) {
        FrameState x = {rng.Frame(), {rng.Vector(1), rng.Vector(1)}, {rng.Vector(1), rng.Vector(1)},
                        {rng.Vector(1), rng.Vector(1)}};
        const FrameState r = {rng.Frame(), {rng.Vector(1), rng.Vector(1)}, {rng.Vector(1), rng.Vector(1)},
                              {rng.Vector(1), rng.Vector(1)}};
        FrameState s = x;
        PostMultiplyFrameState(s, r);
        SubtractMovingFrame(s, r);
        EXPECT_LT(trafo_test::MaxFrameStateDiff(s, x), 1e-9);
    }
}

TEST(KinModelBaseTest, ParentLinksOnlyToKinematicNodes) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(20, kKinNodeKindBody, 0);
    trafo_test::FakeNodeGraph::Node* parent = graph->Add(21, kKinNodeKindKinematic, 0);
    parent->core = MakeShared<trafo_test::XyzcCore>();
    trafo_test::XyzcCore child;
    child.AttachToGraph(graph, 30);

    CKinModelBase m;
    m.parentNodeId = 20;
    // Node 20 exists but is a body. That is not an error: the call returns 0 and no parent is
    // linked, so callers have to ask hasParent().
    ASSERT_EQ(m.ApplyModelBaseParams(&child), 0);
    EXPECT_FALSE(m.hasParent());
    EXPECT_EQ(m.linkedParentId, 0);
    FrameState in = {kIdentityFrame, {{1, 2, 3}, {0, 0, 1}}, {}, {}}, out;
    m.ApplyParentMotion(in, out);
    // Without a parent the state is copied through exactly, derivatives included.
    EXPECT_EQ(trafo_test::MaxFrameStateDiff(in, out), 0.0);

    // The same model is applied again with another id, so the link has to follow the current
    // parameter and not the first result.
    m.parentNodeId = 21;
    ASSERT_EQ(m.ApplyModelBaseParams(&child), 0);
    EXPECT_TRUE(m.hasParent());
    EXPECT_EQ(m.linkedParentId, 21);
    // An id of 0 means no parent and must drop the link made just before.
    m.parentNodeId = 0;
    ASSERT_EQ(m.ApplyModelBaseParams(&child), 0);
    EXPECT_FALSE(m.hasParent());
}
