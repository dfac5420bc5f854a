#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "charts/base/test_charts.h"
#include "ortelia/ortelia.h"

namespace {
namespace chart_adapters_test {

using chart_test::TestXYChart;

constexpr double kMark = -55.0;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

McsChartRequest Request(uint8_t p, uint8_t v, uint8_t a, uint8_t j) {
    McsChartRequest r = MakeMcsChartRequest(kMcsModeCached, kMcsWrapOnce, 0);
    r.orders[0] = p, r.orders[1] = v, r.orders[2] = a, r.orders[3] = j;
    return r;
}

PositionState2D MarkedPoint() { return {{kMark, kMark}, {kMark, kMark}, {kMark, kMark}, {kMark, kMark}}; }

TEST(ChartAdapters, JetsFormsPromoteToEveryOrderUpToTheHighest) {
    TestXYChart chart;
    const CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    McsChartRequest velocityOnly = Request(0, 1, 0, 0);
    PositionState2D out = MarkedPoint();
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetJets(&velocityOnly, jets, nullptr, &out), 0);
    EXPECT_EQ(chart.lastOrders, kMcsOrdersPosVel);
    EXPECT_EQ(out.p.x, 1.0);
    EXPECT_EQ(out.v.y, 6.0);
    EXPECT_EQ(out.a.x, kMark);
    // The caller's request keeps its flags and its one-time wrap word.
    EXPECT_EQ(velocityOnly.orders[0], 0);
    EXPECT_EQ(velocityOnly.wrap, kMcsWrapOnce);

    McsChartRequest posAndJerk = Request(1, 0, 0, 1);
    CoordinateJet back[2] = {};
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetJets(&posAndJerk, &out, nullptr, back), 0);
    EXPECT_EQ(chart.lastOrders, kMcsOrdersPosToJerk);

    McsChartRequest none = Request(0, 0, 0, 0);
    const int calls = chart.calls;
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetJets(&none, nullptr, nullptr, &out), 0);
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetSplit(&none, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chart.calls, calls);
}

TEST(ChartAdapters, NullPointersAreRefusedBeforeAnyCall) {
    TestXYChart chart;
    McsChartRequest r = Request(1, 0, 0, 0);
    const Vec2 point = {1, 2};
    Vec2 out;
    const int calls = chart.calls;
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetPositions(&r, &point, nullptr, nullptr), kHrMcsNullPointer);
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetPositions(&r, nullptr, nullptr, &out), kHrMcsNullPointer);
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetPositions(nullptr, &out.x, nullptr, &out), kHrMcsNullPointer);
    McsSplitJets noPositions = {nullptr, nullptr, nullptr, nullptr};
    PositionState2D jets;
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetSplit(&r, &noPositions, nullptr, &jets), kHrMcsNullPointer);
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetSplit(&r, &jets, nullptr, &noPositions), kHrMcsNullPointer);
    EXPECT_EQ(chart.calls, calls);

    double positions[2] = {};
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetPositions(&r, &point, nullptr, positions), 0);
    EXPECT_EQ(positions[1], 2.0);
    EXPECT_TRUE(chart.Point2DAdapter()->DeterminesAllCoordinates());
    EXPECT_FALSE(chart.PointAdapter()->DeterminesAllCoordinates());
    EXPECT_FALSE(chart.Frame2DAdapter()->DeterminesAllCoordinates());
}

TEST(ChartAdapters, SplitFormsGatherAndScatter) {
    TestXYChart chart;
    double pos[2] = {1, 2}, acc[2] = {5, 6};
    const McsSplitJets in = {pos, nullptr, acc, nullptr};
    McsChartRequest r = Request(0, 0, 1, 0);
    PositionState2D out = MarkedPoint();
    EXPECT_EQ(chart.Point2DAdapter()->ToTargetSplit(&r, &in, nullptr, &out), 0);
    EXPECT_EQ(chart.lastOrders, kMcsOrdersPosVelAcc);
    EXPECT_EQ(out.v.x, 0.0);    // a null velocity array reads 0.0
    EXPECT_EQ(out.a.y, 6.0);
    EXPECT_EQ(out.j.x, kMark);

    const PositionState2D target = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    double p[2] = {kMark, kMark}, v[2] = {kMark, kMark}, a[2] = {kMark, kMark};
    McsSplitJets split = {p, v, a, nullptr};
    McsChartRequest positionOnly = Request(1, 0, 0, 0);
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetSplit(&positionOnly, &target, nullptr, &split), 0);
    EXPECT_EQ(p[1], 2.0);
    EXPECT_EQ(v[0], 0.0);    // orders above the request receive 0.0
    EXPECT_EQ(a[1], 0.0);

    // A failing target conversion leaves every array as it was.
    const PositionState2D failing = {{kNan, 0}, {}, {}, {}};
    double fp[2] = {kMark, kMark}, fv[2] = {kMark, kMark};
    McsSplitJets keep = {fp, fv, nullptr, nullptr};
    McsChartRequest full = Request(1, 1, 1, 1);
    EXPECT_EQ(chart.Point2DAdapter()->FromTargetSplit(&full, &failing, nullptr, &keep), chart.failure);
    EXPECT_EQ(fp[0], kMark);
    EXPECT_EQ(fv[1], kMark);
}

TEST(ChartAdapters, ComposedPoseRunsThePointThenTheRotation) {
    TestXYChart chart;
    McsChartRequest r = Request(1, 0, 0, 0);
    const double positions[2] = {3, 4};
    Pose2D pose = {0.0, 1.0, kMark, kMark};
    EXPECT_EQ(chart.Pose2DComposedAdapter()->ToTargetPositions(&r, positions, nullptr, &pose), 0);
    EXPECT_EQ(pose.x, 3.0);
    EXPECT_EQ(pose.y, 4.0);
    EXPECT_EQ(pose.s, 0.0);    // the XY test chart writes no rotation
    EXPECT_EQ(pose.c, 1.0);

    const CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    McsChartRequest toAcc = Request(0, 0, 1, 0);
    FrameState2D state = {};
    state.jx = kMark;
    EXPECT_EQ(chart.Pose2DComposedAdapter()->ToTargetJets(&toAcc, jets, nullptr, &state), 0);
    EXPECT_EQ(state.x, 1.0);
    EXPECT_EQ(state.vy, 6.0);
    EXPECT_EQ(state.ax, 3.0);
    EXPECT_EQ(state.c, 1.0);
    EXPECT_EQ(state.jx, kMark);

    const Pose2D from = {0.6, 0.8, 9, 10};
    double back[2] = {};
    EXPECT_EQ(chart.Pose2DComposedAdapter()->FromTargetPositions(&r, &from, nullptr, back), 0);
    EXPECT_EQ(back[0], 9.0);
    // A failing point conversion ends the composed call.
    const double failing[2] = {kNan, 0};
    EXPECT_EQ(chart.Pose2DComposedAdapter()->ToTargetPositions(&r, failing, nullptr, &pose), chart.failure);
}

TEST(ChartAdapters, CallsAllocateNothing) {
    TestXYChart chart;
    const CoordinateJet jets[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    double p[2] = {1, 2}, v[2] = {3, 4};
    McsSplitJets split = {p, v, nullptr, nullptr};
    PositionState2D out;
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 1000; ++n) {
        McsChartRequest r = Request(1, 1, 1, 1);
        chart.Point2DAdapter()->ToTargetJets(&r, jets, nullptr, &out);
        chart.Point2DAdapter()->ToTargetSplit(&r, &split, nullptr, &out);
        chart.Point2DAdapter()->FromTargetSplit(&r, &out, nullptr, &split);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace chart_adapters_test
}  // namespace
