#include "charts/base/mcs_chart.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include <gtest/gtest.h>

#include "charts/base/chart_commit.h"
#include "charts/base/test_charts.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {
namespace chart_base_test {

using chart_test::TestXCChart;
using chart_test::TestXYChart;

constexpr double kPi = std::numbers::pi;

// A chart with any codes, to try the base operations on.
class CodesChart final : public CMcsChart {
public:
    CodesChart(std::initializer_list<uint16_t> codes) {
        uint16_t list[8];
        uint32_t n = 0;
        for (uint16_t c : codes) list[n++] = c;
        InitChart(list, n);
    }
    McsChartType GetChartType() const override { return 0; }
};

Frame3x4 TurnedAboutZ(double x, double y, double z, double angle) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    f.R(0, 0) = f.R(1, 1) = std::cos(angle);
    f.R(1, 0) = std::sin(angle);
    f.R(0, 1) = -std::sin(angle);
    return f;
}

TEST(ChartBase, CodesCountAndIndexLookup) {
    CodesChart chart({kMcsDofX, kMcsDofY, kMcsDofC, kMcsDofY});
    EXPECT_EQ(chart.GetDofCount(), 4u);
    EXPECT_EQ(chart.GetDofCode(2), kMcsDofC);
    EXPECT_EQ(chart.GetDofCode(4), 0u);
    uint32_t index = 7;
    EXPECT_EQ(chart.FindDofIndex(kMcsDofY, &index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(chart.FindDofIndex(kMcsDofZ, &index), kHrMcsDofNotFound);
    EXPECT_EQ(index, 0xFFFFFFFFu);
    RtVector<uint16_t> codes;
    EXPECT_EQ(chart.GetDofCodes(&codes), &codes);
    ASSERT_EQ(codes.Count(), 4u);
    EXPECT_EQ(codes[3], kMcsDofY);
    EXPECT_EQ(chart.Reference()->descriptors.Count(), 4u);
    EXPECT_EQ(chart.Reference()->valid, 0);
    ASSERT_NE(chart.JetCache(), nullptr);
}

TEST(ChartBase, UnitsScaleOnlyRotaryCoordinates) {
    CodesChart xyzc({kMcsDofX, kMcsDofY, kMcsDofZ, kMcsDofC});
    double p[4] = {1, 2, 3, 4};
    EXPECT_EQ(xyzc.ConvertPositionUnits(p, false), 0);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[2], 3.0);
    EXPECT_EQ(p[3], 4 * 0.017453292519943295);
    double q[4] = {1, 2, 3, 4};
    xyzc.ConvertPositionUnits(q, true);
    EXPECT_EQ(q[3], 4 * 57.29577951308232);

    CodesChart polar({0x71, 0x72, 0x81, 0x91});
    CoordinateJet j[4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 2, 3, 4}, {1, 1, 1, 1}};
    polar.ConvertJetUnits(j, true);
    EXPECT_EQ(j[0].jerk, 1.0);
    EXPECT_EQ(j[1].pos, 1.0);
    EXPECT_EQ(j[2].jerk, 4 * 57.29577951308232);
    EXPECT_EQ(j[3].pos, 57.29577951308232);
}

TEST(ChartBase, LinearComponentAndBaseProjection) {
    CodesChart xyc({kMcsDofX, kMcsDofY, kMcsDofC});
    const double v = 2.5;
    double out = -1;
    EXPECT_EQ(xyc.GetLinearComponent(1, &v, &out), 0);
    EXPECT_EQ(out, 2.5);
    EXPECT_EQ(xyc.GetLinearComponent(2, &v, &out), 0);
    EXPECT_EQ(out, 0.0);
    out = -1;
    EXPECT_EQ(xyc.GetLinearComponent(3, &v, &out), kHrMcsIndexWithoutMeaning);
    EXPECT_EQ(out, -1.0);
    Frame3x4 pose = TurnedAboutZ(1, 2, 3, 0.5);
    const Frame3x4 before = pose;
    EXPECT_EQ(xyc.ProjectPose(&pose), 0);
    EXPECT_EQ(std::memcmp(&pose, &before, sizeof(pose)), 0);
    double twist[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(xyc.GetDofUnitTwist(0, nullptr, twist), kHrMcsIndexWithoutMeaning);
    EXPECT_EQ(twist[0], 9.0);
}

TEST(ChartCommit, WrapWordOnceIsConsumedAndOtherValuesPersist) {
    TestXCChart chart;
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapNone, kMcsOrdersPos);
    double p[2];
    const Frame3x4 at10 = TurnedAboutZ(1, 2, 3, 10 * kPi / 180);
    ASSERT_EQ(chart.ConvertFromPose(&commit, &at10, nullptr, p), 0);
    EXPECT_EQ(chart.Reference()->valid, 1);
    EXPECT_NEAR(chart.Reference()->descriptors[1]->reference.pos, 10 * kPi / 180, 1e-15);

    // 190 degrees away from a reference of 10: the wrap gives -170 once.
    McsChartRequest once = MakeMcsChartRequest(kMcsModeCached, kMcsWrapOnce, kMcsOrdersPos);
    const Frame3x4 at190 = TurnedAboutZ(1, 2, 3, 190 * kPi / 180);
    chart.ConvertFromPose(&once, &at190, nullptr, p);
    EXPECT_NEAR(p[1], -170 * kPi / 180, 1e-12);
    EXPECT_EQ(once.wrap, kMcsWrapNone);
    McsChartRequest always = MakeMcsChartRequest(kMcsModeCached, kMcsWrapAlways, kMcsOrdersPos);
    chart.ConvertFromPose(&always, &at190, nullptr, p);
    chart.ConvertFromPose(&always, &at190, nullptr, p);
    EXPECT_EQ(always.wrap, kMcsWrapAlways);
    // Mode 1 stores nothing.
    EXPECT_NEAR(chart.Reference()->descriptors[1]->reference.pos, 10 * kPi / 180, 1e-15);
    EXPECT_NEAR(chart.JetCache()->sets[0][3].pos, 10 * kPi / 180, 1e-15);
}

TEST(ChartCommit, MissingCoordinatesComeFromTheCacheByMode) {
    TestXCChart chart;
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapNone, kMcsOrdersPos);
    double p[2];
    const Frame3x4 solution = TurnedAboutZ(1, 2, 3, 0.25);
    chart.ConvertFromPose(&commit, &solution, nullptr, p);
    const Frame3x4 preset = TurnedAboutZ(7, 8, 9, -0.5);
    chart.SetPresetFromPose(&preset);

    const double mine[2] = {5.0, 0.1};
    Frame3x4 out{};
    McsChartRequest cached = MakeMcsChartRequest(kMcsModeCached, kMcsWrapNone, kMcsOrdersPos);
    chart.ConvertToPose(&cached, mine, nullptr, &out);
    EXPECT_EQ(out.t.x, 5.0);
    EXPECT_EQ(out.t.y, 2.0);
    EXPECT_EQ(out.t.z, 3.0);
    McsChartRequest fromPreset = MakeMcsChartRequest(kMcsModePreset, kMcsWrapNone, kMcsOrdersPos);
    chart.ConvertToPose(&fromPreset, mine, nullptr, &out);
    EXPECT_EQ(out.t.y, 8.0);
    EXPECT_EQ(out.t.z, 9.0);
    McsChartRequest zero = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos);
    chart.ConvertToPose(&zero, mine, nullptr, &out);
    EXPECT_EQ(out.t.y, 0.0);

    // The stacked read: set 0 whole in modes 1 and 2, set 1 positions with
    // every derivative zero in mode 3, nothing in any other mode.
    chart.JetCache()->sets[0][4] = {1, 2, 3, 4};
    chart.JetCache()->sets[1][4] = {5, 6, 7, 8};
    StackedJets6 s;
    for (double& x : s.v) x = -1;
    GetCachedJetsStacked(&chart, &cached, s);
    EXPECT_EQ(s.v[4], 1.0);
    EXPECT_EQ(s.v[22], 4.0);
    GetCachedJetsStacked(&chart, &fromPreset, s);
    EXPECT_EQ(s.v[4], 5.0);
    EXPECT_EQ(s.v[10], 0.0);
    EXPECT_EQ(s.v[22], 0.0);
    for (double& x : s.v) x = -1;
    GetCachedJetsStacked(&chart, &zero, s);
    EXPECT_EQ(s.v[4], -1.0);
    EXPECT_EQ(LoadCachedJetsStacked(&chart, &zero).v[4], 0.0);
}

TEST(ChartCommit, StackedCommitStoresAllOrdersAndTheReferenceJets) {
    TestXCChart chart;
    StackedJets6 result;
    for (int i = 0; i < 24; ++i) result.v[i] = i;
    CoordinateJet jets[2] = {{0, 6, 12, 18}, {3, 9, 15, 21}};
    McsChartRequest commit = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapOnce, kMcsOrdersPosToJerk);
    EXPECT_EQ(CommitStackedJetsResult(&chart, &commit, jets, result), 0);
    EXPECT_EQ(commit.wrap, kMcsWrapNone);
    EXPECT_EQ(chart.JetCache()->sets[0][5].acc, 17.0);
    EXPECT_EQ(chart.Reference()->descriptors[1]->reference.jerk, 21.0);
    EXPECT_EQ(chart.Reference()->valid, 1);

    // Null jets: the cache store still runs, the reference stays.
    TestXCChart other;
    McsChartRequest again = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapOnce, kMcsOrdersPosToJerk);
    EXPECT_EQ(CommitStackedJetsResult(&other, &again, nullptr, result), 0);
    EXPECT_EQ(other.JetCache()->sets[0][5].acc, 17.0);
    EXPECT_EQ(other.Reference()->valid, 0);
}

TEST(ChartCommit, LayoutCopiesTouchOnlyTheirOrders) {
    StackedJets6 s;
    for (int i = 0; i < 24; ++i) s.v[i] = 100 + i;
    CoordinateJet j[8];
    for (CoordinateJet& x : j) x = {-1, -1, -1, -1};
    UnpackStackedJetsVelAcc(s, j, 8);
    EXPECT_EQ(j[5].pos, -1.0);
    EXPECT_EQ(j[5].vel, 111.0);
    EXPECT_EQ(j[5].acc, 117.0);
    EXPECT_EQ(j[5].jerk, -1.0);
    EXPECT_EQ(j[6].vel, -1.0);    // six coordinates at most
    UnpackStackedJetsPosToJerk(s, nullptr, 6);
    StackedJets6 d = {};
    PackCoordinateJetsPosVel(d, j, 2);
    EXPECT_EQ(d.v[7], 107.0);
    EXPECT_EQ(d.v[13], 0.0);
    int32_t range[2] = {3, 1};
    EXPECT_TRUE(IsOrderRangeVelToJerk(range));
    EXPECT_FALSE(IsOrderRangePosToJerk(range));
}

TEST(ChartBase, CreationRaisesOnEveryFailedAllocationAndLeaksNothing) {
    const OrteliaMemStats start = OrteliaGetMemStats();
    int raised = 0;
    for (int skip = 0; skip < 40; ++skip) {
        OrteliaInjectAllocFailure(skip, 1);
        bool made = false;
        try {
            // Owned first, initialised second: a raise releases the chart.
            RtSharedPtr<TestXYChart> chart = MakeShared<TestXYChart>(false);
            chart->Init();
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_NE(chart->JetCache(), nullptr);
            EXPECT_EQ(chart->Reference()->descriptors.Count(), 2u);
            made = true;
        } catch (const KyRaised& r) {
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
            ++raised;
        }
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks) << "failure at " << skip;
        if (made) break;
    }
    EXPECT_GT(raised, 3);
}

TEST(ChartCommit, CommitsAndCacheReadsAllocateNothing) {
    TestXCChart chart;
    StackedJets6 result = {};
    CoordinateJet jets[2] = {};
    double p[2];
    const Frame3x4 pose = TurnedAboutZ(1, 2, 3, 0.4);
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 500; ++n) {
        McsChartRequest r = MakeMcsChartRequest(kMcsModeCommit, kMcsWrapAlways, kMcsOrdersPosToJerk);
        CommitStackedJetsResult(&chart, &r, jets, result);
        chart.ConvertFromPose(&r, &pose, nullptr, p);
        StackedJets6 s = LoadCachedJetsStacked(&chart, &r);
        result.v[0] = s.v[0] + 1;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace chart_base_test
}  // namespace
