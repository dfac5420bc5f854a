// The chart a translating-platform class hands out for its node: with a
// turned tool its forward gives poses [I | p] * tool, so the class's XYZ
// chart must carry the tool's turn. Its coordinates of such a pose give the
// pose back, and the class's inverse takes that pose to the drives it came
// from; a bare XYZ chart gives an unturned pose the inverse refuses. The
// same through a chain over the node, its tool turned after the chain was
// made.
#include "kinematics/models/rotary_delta_model.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/rotary_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triaglide.h"

#include "charts/base/chart_records.h"
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace static_frames_chart_test_detail {

constexpr double kDeg = 0.017453292519943295;

// Each case gives the typed suite the same three things: the class, a point its inverse reaches,
// and a Start that sets the dimensions and starts the core. Start is void because ASSERT needs
// that, so callers must look at HasFatalFailure afterwards.
struct TriaglideCase {
    using Class = KyP3D_3Ztriaglide;
    static constexpr Vec3 kPoint = {20, -10, -100};
    static void Start(CTrafoCore<Class>& core) {
        const double guide = 200, plate = 50, arm = 300;
        for (int i = 0; i < 3; ++i) {
            // The guides stand on a circle of radius 200 at 0, 120 and 240 degrees; i = 1 gives
            // (-100, 173.2, 0).
            const double p[3] = {guide * std::cos(i * 120 * kDeg), guide * std::sin(i * 120 * kDeg), 0.0};
            // Here every coordinate has an id of its own: 3 * i + k covers nine ids up to
            // 0x05010028, and the arm and plate ids follow directly.
            for (int k = 0; k < 3; ++k) ASSERT_EQ(core.SetCoreParameter(0x05010020 + 3 * i + k, 8, &p[k]), 0);
        }
        ASSERT_EQ(core.SetCoreParameter(0x05010029, 8, &arm), 0);
        ASSERT_EQ(core.SetCoreParameter(0x0501002A, 8, &plate), 0);
        ASSERT_EQ(core.Start(), 0);
    }
};

struct ThreeLegsCase {
    using Class = KyP3D_3L;
    static constexpr Vec3 kPoint = {30, 40, -120};
    static void Start(CTrafoCore<Class>& core) {
        const Vec3 b[3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};
        // One id takes a whole point, in contrast to the triaglide, so the size is 24 bytes and
        // Vec3 must be three packed doubles.
        for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010020 + i, 24, &b[i]), 0);
        ASSERT_EQ(core.Start(), 0);
    }
};

struct RailTripodCase {
    using Class = KyP3D_3Xtripod;
    // The depth of 350 stays well within the arm length of 500 set below.
    static constexpr Vec3 kPoint = {20, -10, -350};
    static void Start(CTrafoCore<Class>& core) {
        const double arm = 500, side = 100;
        ASSERT_EQ(core.SetCoreParameter(0x05010020, 8, &arm), 0);
        ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &side), 0);
        ASSERT_EQ(core.Start(), 0);
    }
};

struct DeltaYCase {
    using Class = KyP3D_3CdeltaY;
    static constexpr Vec3 kPoint = {40, -30, -430};
    static void Start(CTrafoCore<Class>& core) {
        {
            // The inner scope ends the edit before the core is started. Only arms 1 and 2 are
            // written; the model derives arm 3 from arm 2.
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            CDeltaYModel& m = edit.block()->model;
            for (int i = 0; i < 2; ++i) {
                m.innerLength[i] = 200.0;
                m.outerLength[i] = 500.0;
                m.jointDisplacement[i][0] = 100.0;
                m.tcpDistance[i] = 50.0;
            }
            // Together with the equal lengths above, 120 degrees makes this a symmetric delta with
            // its arms at 0, 120 and 240.
            m.enclosedAngle = 120.0;
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
    }
};

struct EqualArmDeltaCase {
    using Class = KyP3D_3Cdelta;
    // The point and the four lengths are those of DeltaYCase, so the two classes are tried on
    // matching dimensions.
    static constexpr Vec3 kPoint = {40, -30, -430};
    static void Start(CTrafoCore<Class>& core) {
        {
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            CDeltaEqualArmsModel& m = edit.block()->model;
            // This model takes one value for the three arms, so nothing is indexed here.
            m.innerArmLength = 200.0;
            m.outerArmLength = 500.0;
            m.jointDisplacementParam = 100.0;
            m.tcpDistanceParam = 50.0;
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
    }
};

// Bar arms 1 and 3, the stem arm 2 with its own dimensions, written by id.
struct TeeDeltaCase {
    using Class = KyP3D_3CdeltaT;
    static constexpr Vec3 kPoint = {20, -30, -550};
    static void Start(CTrafoCore<Class>& core) {
        // This case starts the core first and then writes its ids to the running core. Every
        // single write has to be accepted, so each half-changed set of dimensions must pass too,
        // where an edit block would be judged once at its commit.
        ASSERT_EQ(core.Start(), 0);
        const struct {
            uint32_t id;
            double value;
        } values[] = {{0x05010020, 200.0}, {0x05010021, 250.0}, {0x05010022, 500.0}, {0x05010023, 550.0},
                      {0x05010026, 100.0}, {0x05010027, 120.0}, {0x05010028, 30.0},  {0x05010029, 50.0},
                      {0x0501002A, 60.0}};
        // The ids are not contiguous: 0x05010024 and 0x05010025 are left out and keep their
        // defaults.
        for (const auto& v : values) ASSERT_EQ(core.SetCoreParameter(v.id, 8, &v.value), 0) << v.id;
    }
};

}  // namespace static_frames_chart_test_detail

namespace sfc = static_frames_chart_test_detail;
namespace tt = translating_test;

template <class Case>
class StaticFramesChart : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test and type, so the core arrives unstarted. The tests
    // call Start themselves, since one of them needs the core without valid parameters.
    CTrafoCore<typename Case::Class> core;
};

using StaticFramesChartCases =
    ::testing::Types<sfc::TriaglideCase, sfc::ThreeLegsCase, sfc::RailTripodCase, sfc::DeltaYCase,
                     sfc::EqualArmDeltaCase, sfc::TeeDeltaCase>;
TYPED_TEST_SUITE(StaticFramesChart, StaticFramesChartCases);

}  // namespace

// The drives are found first with the straight tool, then the tool is turned while the drives
// stay. From there the path is forward, chart coordinates, chart pose and inverse, which must end
// at the same drives.
TYPED_TEST(StaticFramesChart, NodeChartGivesBackTheTurnedPosesOfTheForward) {
    auto& core = this->core;
    TypeParam::Start(core);
    // A failed ASSERT inside Start returns only from Start, so the test has to stop itself here.
    if (this->HasFatalFailure()) return;
    constexpr uint32_t n = TypeParam::Class::kDofCount;
    CoordinateJet q[n] = {};
    // This must come before the tool is turned: an unturned target is accepted only while the tool
    // has no turn.
    ASSERT_EQ(tt::Inverse(core, tt::At(TypeParam::kPoint), q, {1, 0, 0, 0}), 0);

    // A tool turned about all three axes and shifted.
    const double tool[6] = {5.0, -4.0, 15.0, 30.0, 20.0, -10.0};
    for (uint32_t k = 0; k < 6; ++k) ASSERT_EQ(core.SetCoreParameter(kPidToolCoord1 + k, 8, &tool[k]), 0) << k;
    Frame3x4 t;
    core.GetToolFrame(t);
    // Without a real turn a bare chart would pass the rest of the test as well, so the tool's
    // rotation is checked with its shift left out.
    ASSERT_GT(trafo_test::MaxPoseDiff({t.R, {0, 0, 0}}, kIdentityFrame), 0.1);

    // The forward, composed by hand: the platform point carries the tool.
    FrameState out;
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    // The platform keeps the identity rotation, so the product has the tool's rotation, and its
    // position is kPoint plus the tool's shift.
    Frame3x4 want = {kIdentityFrame.R, TypeParam::kPoint};
    PostMultiplyFrame(want, t);
    ASSERT_LT(trafo_test::MaxPoseDiff(out.pose, want), 1e-8);

    // The chart is made after the tool was set and must carry that turn.
    RtSharedPtr<CMcsChart> chart = core.CreateNodeChart(kIdentityFrame, kIdentityFrame);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), 768u);
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    const McsConfiguration config = MakeMcsConfiguration();
    double xyz[3] = {};
    // The coordinates are the position of the tool tip, not of the platform point; the turn does
    // not appear in them.
    ASSERT_EQ(chart->ConvertFromPose(&request, &out.pose, &config, xyz), 0);
    EXPECT_NEAR(xyz[0], want.t.x, 1e-8);
    EXPECT_NEAR(xyz[1], want.t.y, 1e-8);
    EXPECT_NEAR(xyz[2], want.t.z, 1e-8);
    Frame3x4 back = kIdentityFrame;
    // Three numbers cannot hold a rotation, so the one in back can come only from the chart
    // itself. This comparison is where a bare chart would fail.
    ASSERT_EQ(chart->ConvertToPose(&request, xyz, &config, &back), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(back, want), 1e-8);

    // The chart's pose goes back to the drives.
    CoordinateJet again[n] = {};
    // The counter-check: the same position with an unturned pose is refused. Taking the turned
    // tool off it leaves a turned platform, which this kind of machine cannot reach.
    ASSERT_EQ(tt::Inverse(core, tt::At(back.t), again, {1, 0, 0, 0}), static_cast<int32_t>(0x98118159u));
    FrameState target = tt::At(back.t);
    // Only the pose is replaced; the rest of the state stays as At made it.
    target.pose = back;
    ASSERT_EQ(tt::Inverse(core, target, again, {1, 0, 0, 0}), 0);
    for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(again[i].pos, q[i].pos, 1e-8) << i;
}

// Without valid parameters the chart comes bare: no model to turn it by.
TYPED_TEST(StaticFramesChart, NodeChartIsBareWithoutValidParameters) {
    // Start was not called, so the core has no valid parameters. A chart must still come back, not
    // null, but with no frame on either side.
    RtSharedPtr<CMcsChart> chart = this->core.CreateNodeChart(kIdentityFrame, kIdentityFrame);
    ASSERT_TRUE(chart);
    // The cast is unchecked and relies on CreateNodeChart handing out a framed chart.
    const auto& framed = static_cast<const CMcsFramedChart&>(*chart);
    EXPECT_EQ(framed.left.present, 0);
    EXPECT_EQ(framed.right.present, 0);
}

namespace {
namespace static_frames_chart_test_detail {

class StaticFramesChainTest : public chain_test::ChainFixture {
protected:
    // Runs one direction of the chain in a context of its own. q and state swap roles: forward
    // reads q and writes state, inverse reads state and writes q. The output is copied even when
    // the code is an error, so callers must test the code first.
    static int32_t Run(CKinChain& chain, bool forward, CoordinateJet* q, FrameState& state) {
        CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
        // EXPECT with a return of -1 stands in for ASSERT, which cannot be used in a function that
        // returns a value.
        EXPECT_NE(context, nullptr);
        if (context == nullptr) return -1;
        // For the inverse the jets are zeroed, so values left in the context cannot pass for an
        // answer.
        for (uint32_t i = 0; i < 3; ++i) context->dofJets[i] = forward ? q[i] : CoordinateJet{};
        if (!forward) context->toolFrameState = state;
        const int32_t code = forward ? chain.GetDofSide()->Forward(*context) : chain.GetDofSide()->Inverse(*context);
        // The results are copied out before the release, since the context must not be read after
        // it.
        if (forward) state = context->toolFrameState;
        else
            for (uint32_t i = 0; i < 3; ++i) q[i] = context->dofJets[i];
        chain.GetDofSide()->ReleaseContext(context);
        return code;
    }
};

}  // namespace static_frames_chart_test_detail

using sfc::StaticFramesChainTest;

}  // namespace

// A chain over a triaglide whose tool is turned after the chain was made:
// the chain's XYZ chart turns the chain's coordinates into the poses its
// forward gives, and the chain's inverse takes them back to the drives.
TEST_F(StaticFramesChainTest, ChainChartOfATurnedToolGivesPosesTheChainInverts) {
    RtSharedPtr<CTrafoCore<KyP3D_3Ztriaglide>> core = MakeShared<CTrafoCore<KyP3D_3Ztriaglide>>();
    // The node's id 1 is used three times: to attach the core, to add it to the graph and to build
    // the chain. The core is attached before it is started.
    core->AttachToGraph(graph, 1);
    graph->AddKinematicNode(core, 1);
    sfc::TriaglideCase::Start(*core);
    if (HasFatalFailure()) return;
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 1, 0);
    ASSERT_TRUE(chain);
    // The chart type is chosen while the tool is still straight. The chart fetched later must
    // nevertheless show the turned tool, so a turn fixed at this moment would fail the test.
    ASSERT_EQ(chain->SetChainChartType(768), 0);
    CoordinateJet q[3] = {};
    // The core is asked directly, with the tool still straight; these drives are the reference for
    // the end of the test.
    ASSERT_EQ(tt::Inverse(*core, tt::At(sfc::TriaglideCase::kPoint), q, {1, 0, 0, 0}), 0);
    // The tool is shifted by 20 and turned by 45 degrees in a single angle.
    const double tool[6] = {0.0, 0.0, 20.0, 45.0, 0.0, 0.0};
    for (uint32_t k = 0; k < 6; ++k) ASSERT_EQ(core->SetCoreParameter(kPidToolCoord1 + k, 8, &tool[k]), 0) << k;
    Frame3x4 t;
    core->GetToolFrame(t);
    FrameState out;
    // Going through the chain shows that its forward sees the tool change made on the core.
    ASSERT_EQ(Run(*chain, true, q, out), 0);
    Frame3x4 want = {kIdentityFrame.R, sfc::TriaglideCase::kPoint};
    PostMultiplyFrame(want, t);
    ASSERT_LT(trafo_test::MaxPoseDiff(out.pose, want), 1e-8);

    // The chain keeps the chart, so the test holds a plain pointer and does not release it.
    CMcsChart* chart = chain->GetChainChart();
    ASSERT_NE(chart, nullptr);
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    const McsConfiguration config = MakeMcsConfiguration();
    const double xyz[3] = {want.t.x, want.t.y, want.t.z};
    // At gives a full state, of which the chart then overwrites the pose. The unturned pose it
    // starts with would be refused by the inverse, so the rotation has to come from the chart.
    FrameState target = tt::At(want.t);
    ASSERT_EQ(chart->ConvertToPose(&request, xyz, &config, &target.pose), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(target.pose, want), 1e-8);
    CoordinateJet back[3] = {};
    // The chain's inverse must return to the drives found before the tool was turned, because
    // turning the tool moves the tip and not the platform.
    ASSERT_EQ(Run(*chain, false, back, target), 0);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-8) << i;
}
