// The parallel machines on the shared class core, typed over the triangle,
// the two-wheel machine and the triaglide: a fresh object refuses Init with its first
// check message traced once and answers every calculation and getter with
// the invalid defaults; valid parameters start it (twice); parameter writes
// refuse wrong sizes and unknown ids; a path is sampled at 25 lengths and
// refused at its first unreachable one; a forward without orders derives the
// output from the unchanged mechanism frame; no torque model.
#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel2/two_wheel.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel3/triangle.h"
#include "math/frames/frame_algebra.h"
#include "runtime/util/no_value.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {
namespace parallel_family_test_detail {

// The expected first messages below contain this id as 0x0a0b0c0d, so the two have to change
// together.
constexpr uint32_t kOid = 0x0A0B0C0D;
constexpr int32_t kInvalidParameter = static_cast<int32_t>(0x98118156u);

// Each traits struct gives the typed tests the same set: the class, its first refusal text, valid
// parameters, a path that leaves the workspace, and drives for a forward.
struct TriangleTraits {
    using Class = KyP3D_3Ztriangle;
    static constexpr const char* kFreshMessage =
        "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x0a0b0c0d)! Triangle side 1 must be > 0!";
    static void WriteValid(CTrafoCore<Class>& core) {
        const double values[4] = {300.0, 350.0, 400.0, 20.0};
        for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010020 + i, 8, &values[i]), 0) << i;
    }
    // Tilting about y at 100 above the base: level at B = 0, the platform
    // normal level beyond pi/2, first at sample 16 (B = 1.6).
    static parallel_test::LinePath Path(double length) {
        return {kMcsChartTypeZba, {100.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, length};
    }
    // Samples lie 2.4 / 24 = 0.1 apart, so sample 15 at 1.5 is still below pi/2 and sample 16 at
    // 1.6 is past it.
    static constexpr double kLength = 2.4;
    static constexpr size_t kFirstUnreachable = 16;
    static void Drives(CoordinateJet* q) { q[0] = {90, 0, 0, 0}, q[1] = {110, 0, 0, 0}, q[2] = {70, 0, 0, 0}; }
};

struct TwoWheelTraits {
    using Class = KyP2D_2C;
    static constexpr const char* kFreshMessage =
        "Invalid parameter in KyP2D_2C (OID: 0x0a0b0c0d)! 1st wheel radius must be > 0!";
    static void WriteValid(CTrafoCore<Class>& core) {
        const double r[2] = {100.0, 50.0};
        ASSERT_EQ(core.SetCoreParameter(0x05010020, 8, &r[0]), 0);
        ASSERT_EQ(core.SetCoreParameter(0x05010021, 8, &r[1]), 0);
    }
    // Along x from the centre: beyond R1 = 100 first at sample 21 (x = 105).
    static parallel_test::LinePath Path(double length) { return {kMcsChartTypeXy, {0.0, 25.0}, {1.0, 0.0}, length}; }
    // Samples lie 5 apart, which puts sample 20 exactly on x = 100. The limit itself must
    // therefore count as reachable.
    static constexpr double kLength = 120.0;
    static constexpr size_t kFirstUnreachable = 21;
    static void Drives(CoordinateJet* q) { q[0] = {0.5, 0, 0, 0}, q[1] = {1.0, 0, 0, 0}; }
};

struct TriaglideTraits {
    using Class = KyP3D_3Ztriaglide;
    static constexpr const char* kFreshMessage =
        "Invalid parameter in KyP3D_3Ztriaglide (OID: 0x0a0b0c0d)! Arm length must be > 0!";
    // Guides at radius 200, plate 50, arms 300.
    static void WriteValid(CTrafoCore<Class>& core) {
        // Guides stand 120 degrees apart. Each one owns three consecutive ids, of which x and y
        // are written here and the third is left alone.
        for (uint32_t i = 0; i < 3; ++i) {
            const double p[2] = {200.0 * std::cos(i * 2.0943951023931953), 200.0 * std::sin(i * 2.0943951023931953)};
            ASSERT_EQ(core.SetCoreParameter(0x05010020 + 3 * i, 8, &p[0]), 0);
            ASSERT_EQ(core.SetCoreParameter(0x05010021 + 3 * i, 8, &p[1]), 0);
        }
        const double arm = 300.0, plate = 50.0;
        ASSERT_EQ(core.SetCoreParameter(0x05010029, 8, &arm), 0);
        ASSERT_EQ(core.SetCoreParameter(0x0501002A, 8, &plate), 0);
    }
    // Along x at z = -100: arm 1 loses reach beyond x = 195.4, first at
    // sample 8 (x = 200).
    static parallel_test::LinePath Path(double length) { return {768, {0.0, 0.0, -100.0}, {1.0, 0.0, 0.0}, length}; }
    // Samples lie 25 apart. For the guide at (-100, 173.2) the plate joint is 129.9 off in y and x
    // + 75 off in x; with arms of 300 this allows x + 75 up to sqrt(300^2 - 129.9^2) = 270.4,
    // hence x = 195.4. Sample 7 at 175 passes and sample 8 at 200 fails.
    static constexpr double kLength = 600.0;
    static constexpr size_t kFirstUnreachable = 8;
    // Guide and plate joint are 200 - 50 = 150 apart, so an arm spans sqrt(300^2 - 150^2) = 259.8
    // in height; 159.8 thus fits a level plate at the path's z of -100.
    static void Drives(CoordinateJet* q) { q[0] = q[1] = q[2] = {159.8, 0, 0, 0}; }
};

}  // namespace parallel_family_test_detail

namespace pft = parallel_family_test_detail;

// GoogleTest builds the fixture anew for each test, so every test begins with a core that has no
// parameters.
template <class Traits>
class ParallelFamily : public ::testing::Test {
protected:
    using Class = typename Traits::Class;
    CTrafoCore<Class> core;
};

using ParallelFamilyClasses = ::testing::Types<pft::TriangleTraits, pft::TwoWheelTraits, pft::TriaglideTraits>;
TYPED_TEST_SUITE(ParallelFamily, ParallelFamilyClasses);

}  // namespace

TYPED_TEST(ParallelFamily, FreshObjectRefusesInitAndAnswersTheInvalidDefaults) {
    // The base class depends on the template parameter, so the member is found just through this.
    auto& core = this->core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(pft::kOid);
    EXPECT_EQ(core.Start(), pft::kInvalidParameter);
    EXPECT_EQ(sink.lines, 1);
    EXPECT_EQ(sink.lastTrace, 148u);
    EXPECT_STREQ(sink.lastText, TypeParam::kFreshMessage);

    parallel_test::OrderContext<CTrafoCore<typename TestFixture::Class>> side(core, {1, 1, 1, 1});
    ASSERT_NE(side.context, nullptr);
    // The drives are usable values, so the refusals that follow come from the invalid model and
    // not from the input.
    TypeParam::Drives(side.context->dofJets);
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), kParamNoValidModel);
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), kParamNoValidModel);
    // Compared as bits because the value is a NaN, which never equals itself; this also pins its
    // payload.
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetOffsetX()), 0x7FF800001CCA11D0ull);
    EXPECT_EQ(core.GetBaseChartType(), 1541);
    EXPECT_EQ(core.GetFrameMode(), 1);
    EXPECT_FALSE(core.HasDynamicsModel());
}

TYPED_TEST(ParallelFamily, ValidParametersStartAndWritesAreChecked) {
    auto& core = this->core;
    TypeParam::WriteValid(core);
    EXPECT_EQ(core.Start(), 0);
    // Starting again without a change must succeed as well.
    EXPECT_EQ(core.Start(), 0);
    EXPECT_FALSE(core.HasDynamicsModel());
    const int32_t word = 7;
    // The id is known but the size is 4 instead of 8 bytes. The unknown id below gets a different
    // code, so callers can tell the two apart.
    EXPECT_EQ(core.SetCoreParameter(0x05010020, 4, &word), static_cast<int32_t>(0x98110705u));
    const double value = 1.0;
    EXPECT_EQ(core.SetCoreParameter(0x0501002F, 8, &value), static_cast<int32_t>(0x98110703u));
    double back = 0.0;
    ASSERT_EQ(core.GetCoreParameter(0x05010020, 8, &back), 0);
    // The first parameter is 300, 100 or 200 depending on the class, so a value above 99 shows
    // that the refused write of 7 left it alone.
    EXPECT_GT(back, 99.0);
}

TYPED_TEST(ParallelFamily, PathIsSampledAtTwentyFiveLengthsUpToTheFirstUnreachable) {
    auto& core = this->core;
    TypeParam::WriteValid(core);
    ASSERT_EQ(core.Start(), 0);
    parallel_test::LinePath path = TypeParam::Path(TypeParam::kLength);
    EXPECT_FALSE(core.IsPathReachable(path));
    // The path records each length it is asked for. Sampling stops at the first failure, and
    // sample 0 counts too: the triangle, failing at sample 16, is asked 17 times.
    ASSERT_EQ(path.asked.size(), TypeParam::kFirstUnreachable + 1);
    for (size_t i = 0; i < path.asked.size(); ++i)
        EXPECT_DOUBLE_EQ(path.asked[i], i * TypeParam::kLength / 24.0) << i;

    // Ending on the last reachable sample: all 25, the last at the full length.
    const double shorter = (TypeParam::kFirstUnreachable - 1) * TypeParam::kLength / 24.0;
    // A new path is needed because the first one still holds its record. For the triangle the
    // length is 15 * 0.1 = 1.5, again split into 24 steps.
    parallel_test::LinePath inside = TypeParam::Path(shorter);
    EXPECT_TRUE(core.IsPathReachable(inside));
    ASSERT_EQ(inside.asked.size(), 25u);
    EXPECT_EQ(inside.asked.front(), 0.0);
    EXPECT_DOUBLE_EQ(inside.asked.back(), shorter);
}

TYPED_TEST(ParallelFamily, ForwardWithoutOrdersKeepsTheMechanismFrameAndDerivesTheOutput) {
    auto& core = this->core;
    TypeParam::WriteValid(core);
    ASSERT_EQ(core.Start(), 0);
    Frame3x4 base = kIdentityFrame;
    base.t = {5.0, 6.0, 7.0};
    ASSERT_EQ(core.SetBaseFrame(base), 0);
    parallel_test::OrderContext<CTrafoCore<typename TestFixture::Class>> side(core, {0, 0, 0, 0});
    ASSERT_NE(side.context, nullptr);
    // The drives are set although no order is requested; a forward that used them anyway would
    // overwrite the mechanism frame set below.
    TypeParam::Drives(side.context->dofJets);
    Frame3x4 mechanism = kIdentityFrame;
    RotationAboutZ(mechanism.R, 0.4);
    mechanism.t = {1.0, -2.0, 3.0};
    // Resets the whole state first, so it has to come before the pose is stored.
    IdentityFrameState(side.context->mechanismFrameState);
    side.context->mechanismFrameState.pose = mechanism;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    EXPECT_LT(trafo_test::MaxPoseDiff(side.context->mechanismFrameState.pose, mechanism), 1e-15);
    // Base times mechanism: the base has no rotation, so the positions add to (5 + 1, 6 - 2, 7 +
    // 3) = (6, 4, 10) and the turn of 0.4 remains.
    Frame3x4 want = base;
    PostMultiplyFrame(want, mechanism);
    EXPECT_LT(trafo_test::MaxPoseDiff(side.context->localToolFrameState.pose, want), 1e-12);
    // No tool is set, so the tool frame and the local tool frame must both equal the product.
    EXPECT_LT(trafo_test::MaxPoseDiff(side.context->toolFrameState.pose, want), 1e-12);
}

namespace {
namespace parallel_family_test_detail {

// A class whose XYZ chart carries static frames, as the classes after the
// triangle declare it.
struct FramedXyzClass : KyParallelFamily {
    using Model = CTriangleModel;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 768;
    // Together with the chart type this makes the factory build a CMcsFramedChart, which the casts
    // in the test below rely on.
    static constexpr bool kChartStaticFrames = true;
    static constexpr int32_t kMissingInput = kTriangleMissingInput;
    static const uint16_t* DofCodes() { return KyP3D_3Ztriangle::DofCodes(); }
    // Both directions do nothing, as the test needs just a class that starts and yields a chart.
    static int32_t Forward(const Model&, CalcContext&) { return 0; }
    static int32_t Inverse(const Model&, CalcContext&) { return 0; }
};

}  // namespace parallel_family_test_detail
}  // namespace

TEST(ParallelClassChart, StaticFramesOnlyWhileTheParametersAreValid) {
    CTrafoCore<pft::FramedXyzClass> core;
    Frame3x4 g = kIdentityFrame;
    RotationAboutZ(g.R, 0.5);
    g.t = {1, 2, 3};
    RtSharedPtr<CMcsChart> chart = NewParallelClassChart(core, kIdentityFrame, g);
    ASSERT_TRUE(chart);
    // The core has not been started, so the frame g passed in must not reach the chart.
    EXPECT_EQ(static_cast<CMcsFramedChart&>(*chart).right.present, 0);

    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    for (double& s : edit.block()->model.sides) s = 100.0;
    ASSERT_EQ(edit.Commit(), 0);
    // The edit object lives until the end of the test, so it is released here, ahead of Start.
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
    chart = NewParallelClassChart(core, kIdentityFrame, g);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), 768u);
    const auto& framed = static_cast<CMcsFramedChart&>(*chart);
    // Both sides are present although one of the frames passed in is the identity.
    EXPECT_EQ(framed.left.present, 1);
    EXPECT_EQ(framed.right.present, 1);
    // Just the rotation of g is expected: its translation (1, 2, 3) must not appear in the right
    // frame.
    Frame3x4 want = kIdentityFrame;
    RotationAboutZ(want.R, 0.5);
    EXPECT_LT(trafo_test::MaxPoseDiff(framed.right.frame, want), 1e-15);
}
