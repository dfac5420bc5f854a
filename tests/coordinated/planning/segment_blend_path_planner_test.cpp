#include "coordinated/planning/segment_blend_path_planner.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <memory>

#include <gtest/gtest.h>

#include "coordinated/pathdynamics/path_test_support.h"
#include "coordinated/planning/planning_test_support.h"
#include "coordinated/planning/rectangle_run.h"
#include "ortelia/ortelia.h"
#include "runtime/task_fakes.h"

namespace {
namespace segment_blend_path_planner_test {

using namespace planning_test;

constexpr double kDt = 0.002;

struct Fixture {
    RuntimeMutexScope mutexes;
    Layout xy;
    std::unique_ptr<SegmentBlendPathPlanner> planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
    CMotionState state;
    double time = 0;

    explicit Fixture(uint16_t kind = 256) {
        PathPlannerSettings s = Settings(10);
        s.segmentKind = kind;
        EXPECT_EQ(planner->Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    }
    HRESULT Step() {
        time += kDt;
        return planner->Evaluate(state, time, 2);
    }
};

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    double u = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    u = std::fmin(1.0, std::fmax(0.0, u));
    return std::hypot(px - ax - u * dx, py - ay - u * dy);
}

struct BlendCase {
    uint16_t kind;
    int16_t transition;
    std::vector<double> params;
};

class CornerBlendTest : public ::testing::TestWithParam<BlendCase> {};

TEST_P(CornerBlendTest, PolylineCornersAreBlendedOnThePath) {
    const BlendCase& c = GetParam();
    Fixture f(c.kind);
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    const double corner[4][2] = {{0, 0}, {8, 0}, {8, 6}, {0, 6}};
    RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()};
    MoveSpec first;
    first.id = 1;
    first.dyn = dyn;
    first.targets = {8, 0};
    f.planner->EnqueueCommand(f.xy.Move(first, s[0]));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({8, 6}, 2, c.transition, c.params, dyn), s[1]));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({0, 6}, 3, c.transition, c.params, dyn), s[2]));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);

    const double reach = 1.2 * std::fmax(c.params[0], c.params.back()) + 1e-9;
    double previous[2] = {0, 0}, speedBefore = 0, velocityBefore[2] = {0, 0}, maxJump = 0, accelBound = 0;
    int blendCycles = 0;
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(f.Step(), S_OK_) << f.time;
        const JobInfo info = f.planner->GetActiveJobInfo();
        if (info.idle) break;
        const double x = f.state.position[0], y = f.state.position[1];
        double onPath = 1e300;
        for (int k = 0; k < 3; ++k)
            onPath = std::fmin(onPath, DistanceToSegment(x, y, corner[k][0], corner[k][1], corner[k + 1][0],
                                                         corner[k + 1][1]));
        if (info.blend) {
            ++blendCycles;
            const double near = std::fmin(std::hypot(x - 8, y), std::hypot(x - 8, y - 6));
            EXPECT_LE(near, reach) << f.time;
        } else {
            EXPECT_LE(onPath, 1e-9) << f.time << " " << x << " " << y;
        }
        const double speed = std::hypot(f.state.velocity[0], f.state.velocity[1]);
        EXPECT_LE(speed, dyn.v + 1e-9) << f.time;
        // The path speed changes by at most the move's acceleration a cycle.
        EXPECT_LE(std::fabs(speed - speedBefore), dyn.a * kDt + 1e-9) << f.time;
        // The blend segments' length tables hold the speed to about 1e-5.
        EXPECT_LE(std::hypot(x - previous[0], y - previous[1]), dyn.v * kDt * (1 + 1e-4)) << f.time;
        // The velocity vector changes by the acceleration the state reports
        // (tangential and normal), up to a cycle's change of it: no step.
        const double jump = std::hypot(f.state.velocity[0] - velocityBefore[0], f.state.velocity[1] - velocityBefore[1]);
        const double accel = std::hypot(f.state.acceleration[0], f.state.acceleration[1]);
        maxJump = std::fmax(maxJump, jump / kDt);
        accelBound = std::fmax(accelBound, accel);
        previous[0] = x;
        previous[1] = y;
        speedBefore = speed;
        velocityBefore[0] = f.state.velocity[0];
        velocityBefore[1] = f.state.velocity[1];
    }
    EXPECT_GT(blendCycles, 0);
    EXPECT_LE(maxJump, accelBound * 1.05 + 1e-9);
    EXPECT_TRUE(f.planner->GetActiveJobInfo().idle);
    EXPECT_NEAR(f.state.position[0], 0.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 6.0, 1e-9);
    EXPECT_EQ(f.state.velocity[0], 0.0);
    EXPECT_EQ(f.state.velocity[1], 0.0);
    for (auto& st : s) {
        EXPECT_EQ(StateOf(st), kCommandDone);
        EXPECT_EQ(ErrorOf(st), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CornerBlendTest,
                         ::testing::Values(BlendCase{256, kTransitionCornerDistance, {1.5}},
                                           BlendCase{258, kTransitionCornerDistance, {1.5}},
                                           BlendCase{259, kTransitionCornerDistance, {1.5}},
                                           BlendCase{256, kTransitionCornerDistanceAdvanced, {1, 2}},
                                           BlendCase{258, kTransitionCornerDistanceAdvanced, {1, 2}},
                                           BlendCase{259, kTransitionCornerDistanceAdvanced, {1, 2}}));


TEST(SegmentBlendHaltTest, NothingActiveAndDuringADwell) {
    Fixture f;
    RtSharedPtr<CommandStatus> planned = NewStatus(), idle = NewStatus();
    f.planner->EnqueueCommand(Dwell(1.0, 1, false, planned));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    f.planner->EnqueueCommand(Halt(-1, 10, idle));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(StateOf(idle), kCommandDone);
    EXPECT_EQ(StateOf(planned), kCommandAborted);

    RtSharedPtr<CommandStatus> dwell = NewStatus(), next = NewStatus(), halt = NewStatus();
    f.planner->EnqueueCommand(Dwell(5.0, 2, false, dwell));
    f.planner->EnqueueCommand(Dwell(1.0, 3, false, next));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(StateOf(dwell), kCommandActive);
    f.planner->EnqueueCommand(Halt(-1, 10, halt));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(StateOf(next), kCommandAborted);
    EXPECT_EQ(StateOf(dwell), kCommandAborted);
    EXPECT_EQ(StateOf(halt), kCommandActive);
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(StateOf(halt), kCommandDone);
    EXPECT_EQ(f.planner->GetActiveJobInfo().idle, 1);
}

// A halt near the end of a short path with two blended paths behind it:
// braking runs into the following jobs, the motion rests on the path inside
// the halt's deceleration and jerk, and an aborting line afterwards starts
// where it rests.
TEST(SegmentBlendHaltTest, BrakingIntoBlendedJobsAndResumption) {
    Fixture f(256);
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()}, halt = NewStatus();
    MoveSpec first;
    first.id = 1;
    first.dyn = dyn;
    first.targets = {3, 0};
    f.planner->EnqueueCommand(f.xy.Move(first, s[0]));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({3, 4}, 2, kTransitionCornerDistance, {1.0}, dyn), s[1]));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({0, 4}, 3, kTransitionCornerDistance, {1.0}, dyn), s[2]));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    // Shortly before the first cut, at speed.
    while (!(f.state.position.Count() && f.state.position[0] > 1.85)) ASSERT_EQ(f.Step(), S_OK_);
    const double decel = 8.0, jerk = 80.0;
    f.planner->EnqueueCommand(Halt(-decel, jerk, halt));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_EQ(StateOf(halt), kCommandActive);


    // The setpoints' path speed and tangential acceleration, their finite
    // differences inside the halt's deceleration and jerk, and the positions'
    // differences matching the speed.
    std::vector<double> speed, tangential;
    double px = f.state.position[0], py = f.state.position[1];
    int cycles = 0;
    bool brakedInBlend = false;
    while (!f.planner->GetActiveJobInfo().idle && cycles++ < 5000) {
        ASSERT_EQ(f.Step(), S_OK_);
        brakedInBlend = brakedInBlend || f.planner->GetActiveJobInfo().blend;
        const double x = f.state.position[0], y = f.state.position[1];
        // On the first leg, or within the blend distance of the corner.
        EXPECT_TRUE(std::fabs(y) <= 1e-9 || std::hypot(x - 3, y) <= 1.2 + 1e-9) << x << " " << y;
        const double vx = f.state.velocity[0], vy = f.state.velocity[1], v = std::hypot(vx, vy);
        if (!speed.empty()) {
            EXPECT_NEAR(std::hypot(x - px, y - py) / kDt, 0.5 * (v + speed.back()), 2 * jerk * kDt * kDt + 1e-4);
        }
        speed.push_back(v);
        tangential.push_back(v > 0 ? (vx * f.state.acceleration[0] + vy * f.state.acceleration[1]) / v : 0.0);
        px = x;
        py = y;
    }
    ASSERT_TRUE(f.planner->GetActiveJobInfo().idle);
    EXPECT_TRUE(brakedInBlend);
    EXPECT_EQ(StateOf(halt), kCommandDone);
    EXPECT_EQ(ErrorOf(halt), 0);
    for (auto& st : s) EXPECT_EQ(StateOf(st), kCommandAborted);
    EXPECT_EQ(f.state.velocity[0], 0.0);
    EXPECT_EQ(f.state.velocity[1], 0.0);
    for (size_t i = 1; i < speed.size(); ++i) {
        EXPECT_LE(speed[i], speed[i - 1] + 1e-9) << i;
        EXPECT_LE(std::fabs(speed[i] - speed[i - 1]) / kDt, decel + 1e-6) << i;
        EXPECT_LE(std::fabs(tangential[i] - tangential[i - 1]) / kDt, jerk * (1 + 1e-6)) << i;
    }
    const double restX = f.state.position[0], restY = f.state.position[1];

    // Resumption: an aborting line from the rest point.
    RtSharedPtr<CommandStatus> resume = NewStatus();
    MoveSpec line;
    line.id = 9;
    line.dyn = dyn;
    line.buffer = kPathBufferAborting;
    line.targets = {-2, 3};
    f.planner->EnqueueCommand(f.xy.Move(line, resume));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    double vx = 0, vy = 0, lastX = restX, lastY = restY;
    for (int i = 0; i < 10000 && StateOf(resume) != kCommandDone; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        const double step = std::hypot(f.state.position[0] - lastX, f.state.position[1] - lastY);
        // From rest: no step beyond a cycle's jerk-limited travel, then the speed.
        EXPECT_LE(step, dyn.v * kDt * (1 + 1e-9)) << i;
        const double dv = std::hypot(f.state.velocity[0] - vx, f.state.velocity[1] - vy);
        EXPECT_LE(dv, 2 * dyn.a * kDt + 1e-9) << i;
        if (i == 0) {
            EXPECT_LE(step, jerk * kDt * kDt * kDt);
        }
        vx = f.state.velocity[0];
        vy = f.state.velocity[1];
        lastX = f.state.position[0];
        lastY = f.state.position[1];
    }
    EXPECT_EQ(StateOf(resume), kCommandDone);
    EXPECT_NEAR(f.state.position[0], -2.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 3.0, 1e-9);
}

TEST(SegmentBlendPlannerTest, SettingsListsAndEdgeCases) {
    RuntimeMutexScope mutexes;
    Layout xy;
    for (uint16_t kind : {256, 257, 258, 259, 300}) {
        SegmentBlendPathPlanner p(nullptr);
        PathPlannerSettings s = Settings();
        s.segmentKind = kind;
        const HRESULT expected = kind == 257 ? kHrSegmentKindUnsupported
                                 : kind == 300 ? kHrSegmentKindInvalid
                                               : S_OK_;
        EXPECT_EQ(p.Configure(xy.At({0, 0}), s, xy.options), expected) << kind;
    }
    Fixture f(258);
    // The planner's kind goes into items without one.
    RtSharedPtr<PathItem> item = f.xy.Line({1, 0});
    f.planner->EnqueueCommand(item);
    EXPECT_EQ(item->segmentKind, 258);
    RtSharedPtr<PathItem> own = f.xy.Line({2, 0});
    own->segmentKind = 259;
    f.planner->EnqueueCommand(own);
    EXPECT_EQ(own->segmentKind, 259);
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);

    // One parameter for 0x100A.
    RtSharedPtr<CommandStatus> bad = NewStatus();
    f.planner->EnqueueCommand(
        f.xy.Move(CornerMove({2, 2}, 5, kTransitionCornerDistanceAdvanced, {1.0}, Dynamics{}), bad));
    EXPECT_EQ(f.planner->ProcessCommands(), kHrTransitionParameters);

    // The job list: the active job first, at most ten records.
    for (uint32_t i = 0; i < 15; ++i) f.planner->EnqueueCommand(Dwell(1.0, 100 + i));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    ASSERT_EQ(f.Step(), S_OK_);
    JobInfoList list;
    f.planner->GetJobInfoList(list, 20);
    EXPECT_EQ(list.count, 10u);
    EXPECT_EQ(list.records[0].active, 1);
    EXPECT_EQ(list.records[0].jobId, 1u);
    EXPECT_EQ(list.records[1].active, 0);
    f.planner->GetJobInfoList(list, 0);
    EXPECT_EQ(list.count, 1u);

    // Too late to blend: the corner is appended without a blend job.
    Fixture late;
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    MoveSpec first;
    first.dyn = dyn;
    first.targets = {2, 0};
    late.planner->EnqueueCommand(late.xy.Move(first));
    ASSERT_EQ(late.planner->ProcessCommands(), S_OK_);
    // Within two look-ahead times (the preparation cycle) of its end.
    do {
        ASSERT_EQ(late.Step(), S_OK_);
    } while (late.planner->GetActiveJobInfo().remainingTime > 0.015);
    late.planner->EnqueueCommand(late.xy.Move(CornerMove({2, 2}, 2, kTransitionCornerDistance, {1.0}, dyn)));
    ASSERT_EQ(late.planner->ProcessCommands(), S_OK_);
    JobInfoList after;
    late.planner->GetJobInfoList(after, 10);
    ASSERT_EQ(after.count, 2u);
    EXPECT_EQ(after.records[1].jobId, 2u);
    for (int i = 0; i < 5000 && !late.planner->GetActiveJobInfo().idle; ++i) {
        ASSERT_EQ(late.Step(), S_OK_);
        EXPECT_EQ(late.planner->GetActiveJobInfo().blend, 0);
    }
    EXPECT_NEAR(late.state.position[1], 2.0, 1e-9);
}


// Seeded polylines of 2 to 6 coordinates (XY, XYZ, XYZ with up to three
// additional axes), every kind, random corner distances and limits: no step
// of the setpoints, the speed and its change inside the limits, the target
// reached at rest and every command Done. Corners that fell back to a
// junction without a blend are counted.
TEST(SegmentBlendPlannerTest, SeededPolylines) {
    std::mt19937 rng(20261218);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int corners = 0, blended = 0;
    for (int k = 0; k < 12; ++k) {
        const uint32_t n = 2 + uint32_t(k % 5);
        const uint16_t kind = k % 3 == 0 ? 256 : (k % 3 == 1 ? 258 : 259);
        const uint32_t extra = n > 3 ? n - 3 : 0;
        RuntimeMutexScope mutexes;
        Layout layout(n == 2 ? kMcsChartXY : kMcsChartXYZ);
        layout.options.auxCount = extra;
        SegmentBlendPathPlanner planner(nullptr);
        PathPlannerSettings settings = Settings(10);
        settings.segmentKind = kind;
        PositionSet start = layout.At(n == 2 ? std::initializer_list<double>{0, 0} : std::initializer_list<double>{0, 0, 0});
        start.additionalCount = extra;
        ASSERT_EQ(planner.Configure(start, settings, layout.options), S_OK_);
        const Dynamics dyn{1.0 + 2.0 * u(rng), 2.0 + 4.0 * u(rng), 2.0 + 4.0 * u(rng), 20.0 + 40.0 * u(rng)};
        const int legs = 3 + int(2 * u(rng));
        std::vector<double> p(n, 0.0);
        std::vector<RtSharedPtr<CommandStatus>> statuses;
        for (int i = 0; i < legs; ++i) {
            const double th = i * 1.3 + 0.8 * (u(rng) - 0.5), len = 2.0 + 4.0 * u(rng);
            p[0] += len * std::cos(th);
            p[1] += len * std::sin(th);
            for (uint32_t c = 2; c < n; ++c) p[c] += 2.0 * (u(rng) - 0.5);
            MoveSpec m;
            m.id = uint32_t(i + 1);
            m.dyn = dyn;
            m.targets = p;
            if (i > 0) {
                m.buffer = kPathBufferBlendingPrevious;
                const bool advanced = u(rng) < 0.5;
                m.transition = advanced ? kTransitionCornerDistanceAdvanced : kTransitionCornerDistance;
                m.params = advanced ? std::vector<double>{0.2 + 1.3 * u(rng), 0.2 + 1.3 * u(rng)}
                                    : std::vector<double>{0.2 + 1.3 * u(rng)};
            }
            RtSharedPtr<PathItem> item = layout.Move(m, statuses.emplace_back(NewStatus()));
            item->pathDescriptor.additionalAxisCount = item->targetDescriptor.additionalAxisCount = extra;
            ASSERT_EQ(planner.EnqueueCommand(item), S_OK_);
        }
        ASSERT_EQ(planner.ProcessCommands(), S_OK_) << k;
        ASSERT_EQ(planner.ProcessCommands(), S_OK_) << k;
        CMotionState state;
        double t = 0, speedBefore = 0;
        std::vector<double> before(n, 0.0);
        uint8_t blendBefore = 0;
        for (int i = 0; i < 100000; ++i) {
            t += kDt;
            ASSERT_EQ(planner.Evaluate(state, t, 2), S_OK_) << k << " " << t;
            const JobInfo info = planner.GetActiveJobInfo();
            if (info.blend && !blendBefore) ++blended;
            blendBefore = info.blend;
            if (info.idle) break;
            const double speed =
                std::sqrt(state.velocity[0] * state.velocity[0] + state.velocity[1] * state.velocity[1] +
                          (n > 2 ? state.velocity[2] * state.velocity[2] : 0.0));
            EXPECT_LE(speed, dyn.v + 1e-9) << k << " " << t;
            EXPECT_LE(std::fabs(speed - speedBefore), std::fmax(dyn.a, dyn.d) * kDt + 1e-9) << k << " " << t;
            double step = 0;
            for (uint32_t c = 0; c < std::min<uint32_t>(n, 3); ++c)
                step += (state.position[c] - before[c]) * (state.position[c] - before[c]);
            EXPECT_LE(std::sqrt(step), dyn.v * kDt * (1 + 1e-4)) << k << " " << t;
            for (uint32_t c = 0; c < n; ++c) before[c] = state.position[c];
            speedBefore = speed;
        }
        EXPECT_TRUE(planner.GetActiveJobInfo().idle) << k;
        for (uint32_t c = 0; c < n; ++c) EXPECT_NEAR(state.position[c], p[c], 1e-9) << k << " " << c;
        for (auto& s : statuses) EXPECT_EQ(StateOf(s), kCommandDone) << k;
        corners += legs - 1;
    }
    RecordProperty("corners", corners);
    RecordProperty("blended", blended);
    std::printf("seeded polylines: %d corners, %d blended, %d joined without a blend\n", corners, blended,
                corners - blended);
    EXPECT_GT(blended, corners / 2);
}

// Rectangles at full dynamics (v 100, a = d 1000, j 10000, the axes' maxima
// 200, 2000, 20000) with corner distances 1 to 4, at the group's cadence: no
// blend comes to rest (the motion keeps off the corner point) and each
// corner is passed at the speed the quintic's ends allow: there its
// tangents are the chord d sqrt 2 and its accelerations 0, so the curvature
// is 0 and rises at 3 (10 - 4 sqrt 2) / (sqrt 2 d^2), and the normal axis'
// jerk, that rate times v^3, is held to 0.9 of the axes' 20000 by the
// coordinates limit. The motion keeps the path's limits, checked on
// differences of the positions (speed and axis velocities 1e-6, axis
// accelerations 1 %, axis jerks 2 % for the differences' smoothing) and of
// the emitted speed along the path (acceleration and jerk 1e-6). Each
// blended run is printed with the run that stops at every corner.
TEST(SegmentBlendPlannerTest, BlendedRectanglesPassEveryCornerMoving) {
    const double layouts[4][2] = {{20, 15}, {20, 20}, {30, 15}, {20, 10}};
    auto run = [](const RectangleCase& c) {
        RuntimeMutexScope mutexes;
        Layout xy;
        SegmentBlendPathPlanner planner(nullptr);
        PathPlannerSettings s = Settings(3);
        s.executionCycleTime = kRectangleCycle;
        s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
        EXPECT_EQ(planner.Configure(xy.At({0, 0}), s, xy.options), S_OK_);
        return RunRectangle(planner, xy, c);
    };
    auto withinLimits = [](const RectangleRun& x) {
        EXPECT_LE(x.speed, kRectangleMove.v * (1 + 1e-6));
        EXPECT_LE(x.axisVel, kRectangleAxis.velocity * (1 + 1e-6));
        EXPECT_LE(x.tangentialAcc, kRectangleMove.a * (1 + 1e-6));
        EXPECT_LE(x.axisAcc, kRectangleAxis.acceleration * 1.01);
        EXPECT_LE(x.tangentialJerk, kRectangleMove.j * (1 + 1e-6));
        EXPECT_LE(x.axisJerk, kRectangleAxis.jerk * 1.02);
    };
    for (const auto& l : layouts) {
        const RectangleRun stopping = run({l[0], l[1], 0});
        ASSERT_TRUE(stopping.completed) << l[0] << " x " << l[1];
        withinLimits(stopping);
        for (int d = 1; d <= 4; ++d) {
            SCOPED_TRACE(testing::Message() << l[0] << " x " << l[1] << ", d " << d);
            const RectangleRun r = run({l[0], l[1], double(d)});
            ASSERT_TRUE(r.completed);
            std::printf("%2g x %2g d %d: %.3f s (stopping %.3f s), corner speeds %.2f %.2f %.2f\n", l[0], l[1], d,
                        r.finish, stopping.finish, r.cornerSpeed[0], r.cornerSpeed[1], r.cornerSpeed[2]);
            const double rate = 3 * (10 - 4 * std::sqrt(2.0)) / (std::sqrt(2.0) * d * d);
            const double atEnds = std::cbrt(0.9 * kRectangleAxis.jerk / rate);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GT(r.cornerSpeed[k], 0.999 * atEnds) << "corner " << k + 1;
                EXPECT_GT(r.cornerGap[k], 0.1 * d) << "corner " << k + 1;
            }
            withinLimits(r);
        }
    }
}

// The N-coordinate blend (kind 258) on the same rectangles: its arcs are
// passed fast, where an axis' jerk takes most of its terms in the path speed
// and acceleration (the path's jerk at full 10000 with the arc's speed would
// take the axes past 20000). Every axis keeps its velocity, acceleration
// and jerk (third differences of the positions, 1 %), no corner comes to
// rest, and each rectangle still runs faster than with quintic blends.
TEST(SegmentBlendPlannerTest, NCoordinateBlendsKeepTheAxesLimitsOnEveryRectangle) {
    const double layouts[4][2] = {{20, 15}, {20, 20}, {30, 15}, {20, 10}};
    auto run = [](const RectangleCase& c, uint16_t kind) {
        RuntimeMutexScope mutexes;
        Layout xy;
        SegmentBlendPathPlanner planner(nullptr);
        PathPlannerSettings s = Settings(3);
        s.segmentKind = kind;
        s.executionCycleTime = kRectangleCycle;
        s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
        EXPECT_EQ(planner.Configure(xy.At({0, 0}), s, xy.options), S_OK_);
        return RunRectangle(planner, xy, c);
    };
    for (const auto& l : layouts)
        for (int d = 1; d <= 4; ++d) {
            SCOPED_TRACE(testing::Message() << l[0] << " x " << l[1] << ", d " << d);
            const RectangleRun r = run({l[0], l[1], double(d)}, 258);
            ASSERT_TRUE(r.completed);
            std::printf("%2g x %2g d %d: %.3f s, corner speeds %.2f %.2f %.2f, axis jerk %.0f, acceleration %.0f\n",
                        l[0], l[1], d, r.finish, r.cornerSpeed[0], r.cornerSpeed[1], r.cornerSpeed[2], r.axisJerk,
                        r.axisAcc);
            for (int k = 0; k < 3; ++k) {
                EXPECT_GT(r.cornerSpeed[k], 1.0) << "corner " << k + 1;
                EXPECT_GT(r.cornerGap[k], 0.1 * d) << "corner " << k + 1;
            }
            EXPECT_LE(r.speed, kRectangleMove.v * (1 + 1e-6));
            EXPECT_LE(r.tangentialAcc, kRectangleMove.a * (1 + 1e-6));
            EXPECT_LE(r.tangentialJerk, kRectangleMove.j * (1 + 1e-6));
            EXPECT_LE(r.axisVel, kRectangleAxis.velocity * (1 + 1e-6));
            EXPECT_LE(r.axisAcc, kRectangleAxis.acceleration * 1.01);
            EXPECT_LE(r.axisJerk, kRectangleAxis.jerk * 1.01);
            EXPECT_LT(r.finish, run({l[0], l[1], double(d)}, 256).finish);
        }
}

// The junction checks walk back from a position while the job before it
// changed, stop at the ring's first job or at a junction reconciled before
// that did not change, and keep only positions of the ring's window, also
// when the window wraps around the ring's end.
TEST(SegmentBlendPlannerTest, JunctionChecksWalkBackAndFollowTheRingWindow) {
    JunctionCheckSet c;
    c.modulus = 8;
    c.Restrict(6, 5);  // slots 6 7 0 1 2
    c.Add(1);
    c.Add(0);
    c.Add(0);
    ASSERT_EQ(c.pending.Count(), 2u);
    EXPECT_EQ(c.pending[0], 0u);  // ring order from the first job
    EXPECT_EQ(c.pending[1], 1u);
    c.Done(0, false);  // new: the position before is checked next
    ASSERT_EQ(c.pending.Count(), 2u);
    EXPECT_EQ(c.pending[0], 7u);
    c.Done(7, true);
    EXPECT_EQ(c.pending[0], 6u);
    c.Done(6, true);  // the ring's first job: the walk ends
    ASSERT_EQ(c.pending.Count(), 1u);
    EXPECT_EQ(c.pending[0], 1u);
    c.Done(1, false);  // new, next to a reconciled range: merged, walks on
    EXPECT_TRUE(c.IsReconciled(6) && c.IsReconciled(7) && c.IsReconciled(0) && c.IsReconciled(1));
    EXPECT_FALSE(c.IsReconciled(2));
    ASSERT_EQ(c.reconciled.Count(), 1u);
    ASSERT_EQ(c.pending.Count(), 1u);
    EXPECT_EQ(c.pending[0], 0u);
    c.Done(0, false);  // reconciled before and unchanged: the walk ends
    EXPECT_TRUE(c.pending.Empty());

    // Two jobs left the ring and two came: slots 0 1 2 3 4.
    c.Add(7);
    c.Add(2);
    c.Restrict(0, 5);
    ASSERT_EQ(c.pending.Count(), 1u);
    EXPECT_EQ(c.pending[0], 2u);
    EXPECT_FALSE(c.IsReconciled(6));
    EXPECT_FALSE(c.IsReconciled(7));
    EXPECT_TRUE(c.IsReconciled(0) && c.IsReconciled(1));
    EXPECT_FALSE(c.IsReconciled(3));
    c.Restrict(2, 3);  // the reconciled jobs left too
    EXPECT_TRUE(c.reconciled.Empty());
    c.Restrict(2, 0);
    EXPECT_TRUE(c.pending.Empty());
}

TEST(SegmentBlendPlannerTest, AReleasedBlockerBetweenPathJobsPassesWithZeroDuration) {
    Fixture f;
    const Dynamics dyn;
    f.planner->EnqueueCommand(f.xy.Line({2, 0}, 1, dyn));
    RtSharedPtr<CommandStatus> blocker = NewStatus(), after = NewStatus();
    f.planner->EnqueueCommand(Blocker(4, 8, blocker));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({2, 2}, 3, kTransitionCornerDistance, {0.0}, dyn), after));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    EXPECT_TRUE(f.planner->ReleaseBlocker(4));
    EXPECT_EQ(StateOf(blocker), kCommandDone);
    JobInfoList list;
    f.planner->GetJobInfoList(list, 10);
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(list.records[1].jobId, 8u);
    EXPECT_EQ(list.records[1].remainingTime, 0.0);
    for (int i = 0; i < 10000 && StateOf(after) != kCommandDone; ++i) ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_NEAR(f.state.position[1], 2.0, 1e-9);
}

// A blocker between two path jobs released while the first runs: a blend
// takes its place, and the corner is passed without stopping.
TEST(SegmentBlendPlannerTest, AReleasedBlockerGivesWayToABlend) {
    Fixture f;
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    RtSharedPtr<CommandStatus> first = NewStatus(), blocker = NewStatus(), second = NewStatus();
    MoveSpec line;
    line.dyn = dyn;
    line.targets = {4, 0};
    f.planner->EnqueueCommand(f.xy.Move(line, first));
    f.planner->EnqueueCommand(Blocker(6, 8, blocker));
    f.planner->EnqueueCommand(f.xy.Move(CornerMove({4, 4}, 3, kTransitionCornerDistance, {1.0}, dyn), second));
    ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_LT(f.state.position[0], 2.0);
    EXPECT_TRUE(f.planner->ReleaseBlocker(6));
    EXPECT_EQ(StateOf(blocker), kCommandDone);
    bool blended = false;
    double slowest = 1e9;
    for (int i = 0; i < 10000 && !f.planner->GetActiveJobInfo().idle; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        blended = blended || f.planner->GetActiveJobInfo().blend;
        if (std::hypot(f.state.position[0] - 4, f.state.position[1]) < 0.5)
            slowest = std::fmin(slowest, std::hypot(f.state.velocity[0], f.state.velocity[1]));
    }
    EXPECT_TRUE(blended);
    EXPECT_GT(slowest, 0.1);
    EXPECT_NEAR(f.state.position[0], 4.0, 1e-9);
    EXPECT_NEAR(f.state.position[1], 4.0, 1e-9);
    EXPECT_EQ(StateOf(first), kCommandDone);
    EXPECT_EQ(StateOf(second), kCommandDone);
}

TEST(SegmentBlendPlannerTest, AFullRingKeepsThePreviousJobUncutAndShiftsMoveEveryJob) {
    RuntimeMutexScope mutexes;
    Layout xy;
    SegmentBlendPathPlanner planner(nullptr);
    ASSERT_EQ(planner.Configure(xy.At({0, 0}), Settings(10, 2), xy.options), S_OK_);
    planner.EnqueueCommand(xy.Line({4, 0}));
    ASSERT_EQ(planner.ProcessCommands(), S_OK_);
    RtSharedPtr<CommandStatus> s = NewStatus();
    planner.EnqueueCommand(xy.Move(CornerMove({4, 4}, 2, kTransitionCornerDistance, {1.0}), s));
    EXPECT_EQ(planner.ProcessCommands(), kHrRingFull);
    EXPECT_EQ(ErrorOf(s), int32_t(kHrRingFull));
    JobInfoList list;
    planner.GetJobInfoList(list, 10);
    ASSERT_EQ(list.count, 1u);
    EXPECT_NEAR(list.records[0].remainingLength, 4.0, 1e-12);

    // Frame tracking moves the held position and the planned path.
    const double offset[3] = {1, 2, 0};
    ASSERT_EQ(planner.ShiftAllJobs(offset), S_OK_);
    CMotionState state;
    double t = 0;
    for (int i = 0; i < 10000 && (i < 2 || !planner.GetActiveJobInfo().idle); ++i)
        ASSERT_EQ(planner.Evaluate(state, t += kDt, 2), S_OK_);
    EXPECT_NEAR(state.position[0], 5.0, 1e-9);
    EXPECT_NEAR(state.position[1], 2.0, 1e-9);
}

// The execution task's Evaluate at a blended corner, inside the blend job and
// inside the path job after it, allocates nothing.
TEST(SegmentBlendPlannerTest, EvaluateInARunningJobAllocatesNothing) {
    for (const uint8_t blend : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(blend ? "blend job" : "path job");
        RuntimeMutexScope mutexes;
        Layout xy;
        auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
        ASSERT_EQ(planner->Configure(xy.At({0, 0}), Settings(10), xy.options), S_OK_);
        MoveSpec first;
        first.targets = {2.0, 0};
        planner->EnqueueCommand(xy.Move(first));
        planner->EnqueueCommand(xy.Move(CornerMove({2.0, 1e7}, 2, kTransitionCornerDistance, {1.0})));
        ASSERT_EQ(planner->ProcessCommands(), S_OK_);
        CMotionState state;
        double t = 0;
        bool seen = false;
        for (int i = 0; i < 100000; ++i) {
            t += kDt;
            ASSERT_EQ(planner->Evaluate(state, t, 2), S_OK_);
            seen = seen || planner->GetActiveJobInfo().blend;
            if (planner->GetActiveJobInfo().blend == blend && seen) break;
        }
        ASSERT_EQ(planner->GetActiveJobInfo().blend, blend);
        // A few cycles on, then count; times stay near so the job stays active.
        for (int i = 0; i < 5; ++i) ASSERT_EQ(planner->Evaluate(state, t + 1e-6 * i, 2), S_OK_);
        const int64_t before = OrteliaGetMemStats().allocations;
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(planner->Evaluate(state, t + 1e-6 * (i & 63), 2), S_OK_);
        EXPECT_EQ(OrteliaGetMemStats().allocations, before);
        EXPECT_EQ(planner->GetActiveJobInfo().blend, blend);
        EXPECT_GT(state.position[0], 0.0);
    }
}

// The cycles right after blended moves were appended to a running job, when
// Evaluate checks their junctions again, allocate nothing either.
TEST(SegmentBlendPlannerTest, CheckingTheJunctionsAllocatesNothing) {
    RuntimeMutexScope mutexes;
    Layout xy;
    auto planner = std::make_unique<SegmentBlendPathPlanner>(nullptr);
    ASSERT_EQ(planner->Configure(xy.At({0, 0}), Settings(10), xy.options), S_OK_);
    MoveSpec first;
    first.targets = {20.0, 0};
    planner->EnqueueCommand(xy.Move(first));
    ASSERT_EQ(planner->ProcessCommands(), S_OK_);
    CMotionState state;
    double t = 0;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(planner->Evaluate(state, t += kDt, 2), S_OK_);
    planner->EnqueueCommand(xy.Move(CornerMove({20.0, 20}, 2, kTransitionCornerDistance, {1.0})));
    planner->EnqueueCommand(xy.Move(CornerMove({0.0, 20}, 3, kTransitionCornerDistance, {1.0})));
    ASSERT_EQ(planner->ProcessCommands(), S_OK_);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(planner->Evaluate(state, t += kDt, 2), S_OK_);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
}


// The end envelope of a job before a blended junction is the entry envelope
// of the job after it, copied as it is: with the states of strong braking
// (a negative acceleration whose speed, once the jerk has raised it back to
// 0, lies below the best such speed), which a filtered copy would leave out.
TEST(SegmentBlendPlannerTest, AJunctionEnvelopeIsAPlainCopyOfTheEntryEnvelopeAfterIt) {
    RuntimeMutexScope mutexes;
    Layout xy;
    PathPlannerSettings s = Settings(10);
    s.executionCycleTime = kRectangleCycle;
    s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
    SegmentBlendPathPlanner planner(nullptr);
    ASSERT_EQ(planner.Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(xy);
    const double corners[4][2] = {{20, 0}, {20, 15}, {0, 15}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        MoveSpec m = k == 0 ? MoveSpec{} : CornerMove({}, 0, kTransitionCornerDistance, {3});
        m.id = uint32_t(k + 1);
        m.dyn = kRectangleMove;
        m.targets = {corners[k][0], corners[k][1]};
        RtSharedPtr<PathItem> item = xy.Move(m);
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
    }
    ASSERT_EQ(planner.ProcessCommands(), S_OK_);
    // The junctions reconciled, two a cycle.
    CMotionState state;
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(planner.Evaluate(state, i * kRectangleCycle, 2), S_OK_);
    int junctions = 0, strong = 0;
    uint64_t n = 0;
    while (planner.PlannedJob(n)) ++n;
    ASSERT_GE(n, 6u);
    for (uint64_t i = 1; i < n; ++i) {
        const RtSharedPtr<IPathJob> pj = planner.PlannedJob(i - 1), jj = planner.PlannedJob(i);
        auto* p = static_cast<PathMotionJob*>(pj.Get());
        auto* j = static_cast<PathMotionJob*>(jj.Get());
        ASSERT_EQ(p->GetKind(), uint32_t(kJobPathMotion));
        ASSERT_EQ(j->GetKind(), uint32_t(kJobPathMotion));
        if (!p->hasBlendOut || !j->hasBlendIn) continue;
        ++junctions;
        const PathDynamicsPlanner& before = p->Plan();
        const VelocityEnvelope& end = before.Envelope(before.SegmentCount() - 1);
        const VelocityEnvelope& entry = j->Plan().StartEnvelope();
        EXPECT_TRUE(EnvelopeEquals(end, entry)) << "junction " << i;
        // The entry's states on a grid, and how fast each is once its
        // acceleration is back at 0 at the entry segment's jerk.
        const LimitBox box = j->Plan().Segment(0).box;
        double best = 0;
        std::vector<EnvelopeState> braking;
        for (int va = 1; va <= 200; ++va) {
            for (int aa = 1; aa <= 100; ++aa) {
                const EnvelopeState x{box.vmax * va / 200.0, box.amin * aa / 100.0};
                if (!entry.ContainsState(x, 1e-10, 1e-10)) continue;
                best = std::fmax(best, x.velocity - x.acceleration * x.acceleration / (2 * box.jmax));
                braking.push_back(x);
            }
        }
        for (const EnvelopeState& x : braking) {
            if (x.velocity - x.acceleration * x.acceleration / (2 * box.jmax) < 0.5 * best) {
                EXPECT_TRUE(end.ContainsState(x, 1e-10, 1e-10)) << "junction " << i;
                ++strong;
            }
        }
    }
    EXPECT_GE(junctions, 5);
    EXPECT_GT(strong, 0);
}

// A hand-over the axes' check refuses (a state past them, as a transient
// hand-over from a law still to be replanned gives) keeps the job's law: the
// job answers kHrPathPastAxes, keeps the state it was refused from, and
// plans from the next state within the axes.
TEST(SegmentBlendPathPlannerTest, AHandOverPastTheAxesKeepsTheJobsLaw) {
    const LimitBox axes{0, 10, -2, 2, -10, 10};
    PathLimitPair pair = path_test::ConstantLimits(axes);
    RtSharedPtr<DynLimit> outer = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*outer).limits = axes;
    pair.outer = std::move(outer);
    pair.UpdateFlags();
    PathMotionJob job(1, StatusRef{}, nullptr);
    ASSERT_EQ(job.PlanFromRest(path_test::Line(100.0), std::move(pair), 3), S_OK_);
    job.hasBlendIn = 1;
    const RtSharedPtr<PathTrajectory> planned = job.Trajectory();
    EXPECT_EQ(job.UpdateBlendIn({12, 0, 0}), kHrPathPastAxes);
    EXPECT_EQ(job.Trajectory().Get(), planned.Get());
    EXPECT_EQ(job.EntryState().velocity, 0.0);
    EXPECT_TRUE(job.WasRefusedFrom({12, 0, 0}));
    EXPECT_EQ(job.UpdateBlendIn({8, 0, 0}), S_OK_);
    EXPECT_FALSE(job.WasRefusedFrom({12, 0, 0}));
    EXPECT_NEAR(job.EntryState().velocity, 8.0, 1e-12);
}

}  // namespace segment_blend_path_planner_test
}  // namespace

