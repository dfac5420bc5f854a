// A halt whose braking runs on into the blended jobs after the active one:
// where a later job refuses the carried stop, the halt is refused whole and
// the motion runs on as planned (no job left braked, every command ends).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coordinated/planning/rectangle_run.h"
#include "coordinated/planning/segment_blend_path_planner.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "runtime/task_fakes.h"
#include "runtime/util/no_value.h"

namespace {
namespace halt_carry_test {

using namespace planning_test;

struct HaltCase {
    int shape;  // 0: the 20 x 15 rectangle; 1: two lines, a half circle of radius 5, a line
    uint16_t kind;
    double distance;
    double deceleration, jerk;
};

struct HaltRun {
    int haltsRefused = 0;
    bool allEnded = true;
    double axisVel = 0, axisAcc = 0, axisJerk = 0;
};

MoveSpec LineTo(double x, double y) {
    MoveSpec m;
    m.dyn = kRectangleMove;
    m.targets = {x, y};
    return m;
}

MoveSpec ArcTo(double x, double y, double cx, double cy) {
    MoveSpec m = LineTo(x, y);
    m.type = kElementCircular;
    m.circleMode = kCircleAboutCentre;
    m.arcKind = 0x3001;
    m.aux = {cx, cy};
    return m;
}

std::vector<MoveSpec> ShapeMoves(int shape) {
    if (shape == 0) return {LineTo(20, 0), LineTo(20, 15), LineTo(0, 15), LineTo(0, 0)};
    return {LineTo(10, 0), LineTo(10, 10), ArcTo(0, 10, 5, 10), LineTo(0, 0)};
}

// The case's path blended at its distance, a halt at `haltAt` (seconds),
// driven at the group's cadence to rest.
HaltRun RunHalted(const HaltCase& c, double haltAt) {
    RuntimeMutexScope mutexes;
    Layout xy;
    SegmentBlendPathPlanner planner(nullptr);
    PathPlannerSettings s = Settings(3);
    s.segmentKind = c.kind;
    EXPECT_EQ(planner.Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(xy);
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    std::vector<MoveSpec> moves = ShapeMoves(c.shape);
    for (size_t k = 0; k < moves.size(); ++k) {
        MoveSpec& m = moves[k];
        m.id = uint32_t(k + 1);
        if (k > 0) {
            m.buffer = kPathBufferBlendingPrevious;
            m.transition = kTransitionCornerDistance;
            m.params = {c.distance};
        }
        RtSharedPtr<PathItem> item = xy.Move(m, statuses.emplace_back(NewStatus()));
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
    }
    HaltRun run;
    const RtSharedPtr<CommandStatus> halt = NewStatus();
    const double dt = kRectangleCycle;
    const int haltCycle = int(std::lround(haltAt / dt));
    CMotionState state;
    std::vector<double> xs, ys;
    int still = 0;
    for (int i = 0; i < 20000 && still < 50; ++i) {
        if (i == haltCycle) planner.EnqueueCommand(Halt(c.deceleration, c.jerk, halt));
        if (i % kRectanglePreparationEvery == 0 && planner.ProcessCommands() < 0) ++run.haltsRefused;
        if (planner.Evaluate(state, (i + 1) * dt, 2) < 0) break;
        xs.push_back(state.position[0]);
        ys.push_back(state.position[1]);
        const bool idle = planner.GetActiveJobInfo().idle;
        still = idle ? still + 1 : 0;
    }
    statuses.push_back(halt);
    for (const auto& st : statuses) {
        const int32_t state = StateOf(st);
        if (state != kCommandDone && state != kCommandAborted) run.allEnded = false;
    }
    std::vector<double> vx, vy, ax, ay;
    for (size_t i = 1; i < xs.size(); ++i) {
        vx.push_back((xs[i] - xs[i - 1]) / dt);
        vy.push_back((ys[i] - ys[i - 1]) / dt);
        run.axisVel = std::fmax(run.axisVel, std::fmax(std::fabs(vx.back()), std::fabs(vy.back())));
    }
    for (size_t i = 1; i < vx.size(); ++i) {
        ax.push_back((vx[i] - vx[i - 1]) / dt);
        ay.push_back((vy[i] - vy[i - 1]) / dt);
        run.axisAcc = std::fmax(run.axisAcc, std::fmax(std::fabs(ax.back()), std::fabs(ay.back())));
    }
    for (size_t i = 1; i < ax.size(); ++i)
        run.axisJerk =
            std::fmax(run.axisJerk, std::fmax(std::fabs(ax[i] - ax[i - 1]), std::fabs(ay[i] - ay[i - 1])) / dt);
    return run;
}

// Halts along blended rectangles and the example's path with its half
// circle, every 50 ms of the run, with the path's own values and at the
// axes' deceleration: every command ends, every axis within its maxima.
TEST(HaltCarryTest, HaltsAlongBlendedPathsKeepTheAxes) {
    std::vector<HaltCase> cases;
    for (int shape : {0, 1})
        for (uint16_t kind : {256, 258, 259})
            for (double dec : {kNoValueMarker, -2000.0})
                cases.push_back({shape, kind, 3.0, dec, std::isnan(dec) ? kNoValueMarker : 20000.0});
    const LimitSet& m = kRectangleAxis;
    for (const HaltCase& c : cases)
        for (double at = 0.05; at < 0.9; at += 0.05) {
            const HaltRun r = RunHalted(c, at);
            const std::string where = "shape " + std::to_string(c.shape) + " kind " + std::to_string(c.kind) +
                                      " dec " + std::to_string(c.deceleration) + " at " + std::to_string(at);
            EXPECT_EQ(r.haltsRefused, 0) << where;
            EXPECT_TRUE(r.allEnded) << where;
            EXPECT_LE(r.axisVel, 1.01 * m.velocity) << where;
            EXPECT_LE(r.axisAcc, 1.01 * m.acceleration) << where;
            EXPECT_LE(r.axisJerk, 1.01 * m.jerk) << where;
        }
}

// Axes' maxima with the case's acceleration on both axes.
RtSharedPtr<DynLimit> MaximaWith(const Layout& layout, double acceleration) {
    RtSharedPtr<DynLimit> limit = ConstructCoordinatesDynLimit();
    limit->BindCharts(layout.chart, 0, {});
    LimitSet axis = kRectangleAxis;
    axis.acceleration = axis.deceleration = acceleration;
    const LimitSet records[2] = {axis, axis};
    static_cast<CoordinatesDynLimit&>(*limit).SetChartLimits(layout.chart, records);
    return limit;
}

struct CarriedRun {
    std::vector<double> xs, ys;
    RtSharedPtr<CommandStatus> first = NewStatus(), second = NewStatus(), halt = NewStatus();
    HRESULT haltResult = S_OK_;
};

// A line to (20, 0) and the quarter circle about (20, 10) on to (30, 10),
// blended at 2, on axes of 200 / 2000 / 20000. At `at` the quarter circle's
// axes (its own limit object) are lowered to 1 in velocity, so that it
// refuses any new law at speed, and with `halt` a halt (-2000, 20000) is
// queued: its stop, taken by the line and the blend, runs on into the arc.
CarriedRun RunCarried(double at, bool halt) {
    RuntimeMutexScope mutexes;
    Layout xy;
    SegmentBlendPathPlanner planner(nullptr);
    EXPECT_EQ(planner.Configure(xy.At({0, 0}), Settings(3), xy.options), S_OK_);
    CarriedRun run;
    MoveSpec first = LineTo(20, 0);
    first.id = 1;
    RtSharedPtr<PathItem> a = xy.Move(first, run.first);
    a->maximumLimit = MaximaWith(xy, 2000);
    MoveSpec second = ArcTo(30, 10, 20, 10);
    second.id = 2;
    second.buffer = kPathBufferBlendingPrevious;
    second.transition = kTransitionCornerDistance;
    second.params = {2.0};
    RtSharedPtr<PathItem> b = xy.Move(second, run.second);
    const RtSharedPtr<DynLimit> arcAxes = MaximaWith(xy, 2000);
    b->maximumLimit = arcAxes;
    planner.EnqueueCommand(a);
    planner.EnqueueCommand(b);
    const double dt = kRectangleCycle;
    CMotionState state;
    int still = 0;
    for (int i = 0; i < 5000 && still < 20; ++i) {
        if (i == int(std::lround(at / dt))) {
            LimitSet slow = kRectangleAxis;
            slow.velocity = 1;
            const LimitSet records[2] = {slow, slow};
            static_cast<CoordinatesDynLimit&>(*arcAxes).SetChartLimits(xy.chart, records);
            if (halt) planner.EnqueueCommand(Halt(-2000, 20000, run.halt));
        }
        if (i % kRectanglePreparationEvery == 0) {
            const HRESULT r = planner.ProcessCommands();
            if (r < 0) run.haltResult = r;
        }
        if (planner.Evaluate(state, (i + 1) * dt, 2) < 0) break;
        run.xs.push_back(state.position[0]);
        run.ys.push_back(state.position[1]);
        still = planner.GetActiveJobInfo().idle ? still + 1 : 0;
    }
    return run;
}

// Where the arc refuses the stop carried into it, the halt is refused
// whole: the motion runs on exactly as without the halt (no job braked into
// a job that runs on) and both moves end Done at their targets.
TEST(HaltCarryTest, AStopALaterJobRefusesLeavesEveryJobAsPlanned) {
    int refused = 0;
    for (double at = 0.2; at < 0.32; at += 0.002) {
        const CarriedRun plain = RunCarried(at, false);
        ASSERT_EQ(StateOf(plain.second), kCommandDone) << at;
        const CarriedRun r = RunCarried(at, true);
        if (r.haltResult >= 0) {
            // The stop rests before the arc.
            EXPECT_EQ(StateOf(r.halt), kCommandDone) << at;
            continue;
        }
        ++refused;
        double acc = 0;
        for (size_t i = 2; i < r.xs.size(); ++i)
            acc = std::fmax(acc, std::fmax(std::fabs(r.xs[i] - 2 * r.xs[i - 1] + r.xs[i - 2]),
                                           std::fabs(r.ys[i] - 2 * r.ys[i - 1] + r.ys[i - 2])) /
                                     (kRectangleCycle * kRectangleCycle));
        EXPECT_LE(acc, 1.01 * kRectangleAxis.acceleration) << at;
        EXPECT_EQ(r.haltResult, kHrPathPastAxes) << at;
        EXPECT_EQ(ErrorOf(r.halt), kHrPathPastAxes) << at;
        EXPECT_EQ(StateOf(r.first), kCommandDone) << at;
        EXPECT_EQ(StateOf(r.second), kCommandDone) << at;
        EXPECT_EQ(ErrorOf(r.second), 0) << at;
        ASSERT_EQ(r.xs.size(), plain.xs.size()) << at;
        double gap = 0;
        for (size_t i = 0; i < r.xs.size(); ++i)
            gap = std::fmax(gap, std::hypot(r.xs[i] - plain.xs[i], r.ys[i] - plain.ys[i]));
        EXPECT_EQ(gap, 0.0) << at;
        EXPECT_NEAR(r.xs.back(), 30.0, 1e-9) << at;
        EXPECT_NEAR(r.ys.back(), 10.0, 1e-9) << at;
    }
    EXPECT_GT(refused, 0);
}

}  // namespace halt_carry_test
}  // namespace
