/*
 * Samples a grid of actuator positions through a simple linear source and checks the order, number
 * and content of the samples. At each point the source turns actuator values into DOFs, DOFs into
 * a frame and the frame into chart values, and it supplies a determinant. Doubling and pure
 * translation keep the expected numbers easy to follow. Ranges that cannot be counted give an
 * empty result, while a point whose forward step fails keeps its place in the output.
 */
#include "kinematics/base/grid_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace grid_sampler_test_detail {

// DOF = 2 x actuator; the pose translates by the DOFs; fails when the first
// DOF exceeds failAbove.
class LinearSource final : public IGridSampleSource {
public:
    explicit LinearSource(uint32_t n) : n_(n) {}
    uint32_t DofCount() override { return n_; }
    int32_t MapAcsToDof(const CoordinateJet* acs, CoordinateJet* dof) override {
        for (uint32_t k = 0; k < n_; ++k) dof[k] = {2 * acs[k].pos, 0, 0, 0};
        return 0;
    }
    int32_t Forward(const CoordinateJet* dof, FrameState& out) override {
        // The test for n_ comes first because a source without DOFs has no dof[0] to read.
        if (n_ > 0 && dof[0].pos > failAbove) return -1;
        out.pose = kIdentityFrame;
        out.pose.t = {n_ > 0 ? dof[0].pos : 0.0, n_ > 1 ? dof[1].pos : 0.0, 1.0};
        return 0;
    }
    int32_t ToChart(const FrameState& s, CoordinateJet* chart) override {
        // Two entries are written whatever n_ is, so the chart array needs room for two even with
        // one DOF.
        chart[0].pos = s.pose.t.x;
        chart[1].pos = s.pose.t.y;
        return 0;
    }
    bool Determinant(const CoordinateJet*, double& out) override {
        // The value is set even when false is returned, so the sampler has to go by the return
        // value; the NaN check below depends on that.
        out = 4.0;
        return withDeterminant;
    }
    double failAbove = 1e300;
    bool withDeterminant = true;

private:
    uint32_t n_;
};

}  // namespace grid_sampler_test_detail
}  // namespace

namespace gst = grid_sampler_test_detail;

// Two axes with the points 0, 0.5 and 1 give 3 * 3 = 9 samples, the last axis running fastest.
// Sample 5 has 5 / 3 = 1 and 5 % 3 = 2, hence the values 0.5 and 1.0. Multiples of 0.5 are exact
// in binary, so EXPECT_EQ is fine.
TEST(GridSamplerTest, TwoByThreeLastFastest) {
    gst::LinearSource source(2);
    const GridAxisRange grid[2] = {{0, 1, 0.5}, {0, 1, 0.5}};
    RtVector<GridSample> out;
    SampleJointSpaceGrid(out, source, grid, 2);
    ASSERT_EQ(out.Count(), 9u);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(out[i].values[0], 0.5 * (i / 3)) << i;
        EXPECT_EQ(out[i].values[1], 0.5 * (i % 3)) << i;
        EXPECT_EQ(out[i].dofPositions[1], 2 * out[i].values[1]);
        EXPECT_EQ(out[i].chartValues[0], 2 * out[i].values[0]);
        EXPECT_EQ(out[i].pose.t.z, 1.0);
        EXPECT_EQ(out[i].determinant, 4.0);
    }
}

// The finite counts follow (maximum - minimum) / step, cut toward zero, plus one: 0.6 gives 1,
// -0.5 also gives 1, and -1 gives 0. Rounding down instead would lose the point of the half-step
// case.
TEST(GridSamplerTest, CountsAndEmptyGrids) {
    struct Case {
        const char* name;
        GridAxisRange range;
        uint32_t points;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"reversed by one step", {1, 0, 1}, 0},
        {"shorter than a step", {0, 0.3, 0.5}, 1},
        {"reversed by half a step", {1, 0.5, 1}, 1},
        {"reversed by more", {3, 0, 1}, 0},
        {"zero step", {0, 1, 0}, 0},
        {"negative step", {0, 1, -0.5}, 0},
        {"NaN step", {0, 1, nan}, 0},
        {"infinite step", {0, 1, inf}, 0},
        {"NaN bound", {nan, 1, 0.5}, 0},
        {"infinite range", {0, inf, 1}, 0},
        {"beyond 32 bits", {0, 1e10, 1}, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(CountGridPoints(&k.range, 1), k.points) << k.name;
        gst::LinearSource source(1);
        RtVector<GridSample> out;
        SampleJointSpaceGrid(out, source, &k.range, 1);
        EXPECT_EQ(out.Count(), k.points) << k.name;
        if (k.points == 1) {
            EXPECT_EQ(out[0].values[0], k.range.minimum) << k.name;
        }
    }
    // The product of counts beyond 32 bits.
    const GridAxisRange big[2] = {{0, 99999, 1}, {0, 99999, 1}};
    EXPECT_EQ(CountGridPoints(big, 2), 0u);
}

TEST(GridSamplerTest, NoDofOneSampleFailingPointsIdentity) {
    gst::LinearSource none(0);
    RtVector<GridSample> out;
    // Without axes the product of counts is the empty product, 1, so one sample without values
    // results and the grid pointer may be null.
    SampleJointSpaceGrid(out, none, nullptr, 0);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0].count, 0u);

    gst::LinearSource source(1);
    // The actuators 0, 0.5 and 1 give DOFs 0, 1 and 2. The limit must be exceeded, so 1 still
    // passes and only the last point fails.
    source.failAbove = 1.0;  // DOF 2, i.e. actuator 1, fails
    source.withDeterminant = false;
    const GridAxisRange grid = {0, 1, 0.5};
    SampleJointSpaceGrid(out, source, &grid, 1);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out[1].pose.t.x, 1.0);
    EXPECT_EQ(out[2].pose.t.x, 0.0);
    // A successful pose has z = 1, so z = 0 tells the identity from a pose of the source.
    EXPECT_EQ(out[2].pose.t.z, 0.0);
    EXPECT_EQ(out[2].pose.R.m[0], 1.0);
    // The DOF values were computed before the forward step failed and are kept.
    EXPECT_EQ(out[2].dofPositions[0], 2.0);
    EXPECT_TRUE(std::isnan(out[2].determinant));

    // Fewer grid records than DOFs: nothing.
    gst::LinearSource two(2);
    // The three samples of the previous run must be gone as well.
    SampleJointSpaceGrid(out, two, &grid, 1);
    EXPECT_EQ(out.Count(), 0u);
}
