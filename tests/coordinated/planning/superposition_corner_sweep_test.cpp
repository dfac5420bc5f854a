// Sharp superposed corners at full dynamics: blended triangles and
// quadrilaterals (interior angles 20 to 160 degrees) on two axes of
// 200 / 2000 / 2000 / 20000, their moves at 0.5 to 1.0 of those maxima, at
// the group's cadence (1 ms evaluation, 4 ms preparation). Each axis is
// judged on the emitted velocity alone: its first difference within the
// acceleration, its second difference within the jerk (1 %, as a trace is
// judged), and its emitted jerk within the maximum; every command ends Done
// back at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coordinated/planning/planning_test_support.h"
#include "coordinated/planning/rectangle_run.h"
#include "coordinated/planning/superposition_path_planner.h"
#include "ortelia/ortelia.h"
#include "runtime/task_fakes.h"

namespace {
namespace superposition_corner_sweep_test {

using namespace planning_test;

// Generates seeded random convex polygons, drives each through the planner cycle by cycle and
// checks the peak axis values against the axis maxima. The test draws corners and filters them by
// interior angle and shortest side, then passes each accepted polygon to the runner, which plans
// one move per side and steps preparation and evaluation in a fixed cadence. The result struct
// carries peaks taken over both axes, the number of cycles with a moving blend, and a completion
// flag that stays false when the planner fails or the cycle budget runs out.
struct PolygonRun {
    bool completed = false;
    double velocity = 0, acceleration = 0, jerk = 0;
    // The largest emitted jerk.
    double emittedJerk = 0;
    int blended = 0;
};

// The corners in order; the path starts and ends at the first.
PolygonRun RunPolygon(const std::vector<std::array<double, 2>>& corners, double fraction, double distance) {
    RuntimeMutexScope mutexes;
    Layout xy;
    SuperpositionPathPlanner planner(nullptr);
    PathPlannerSettings s = Settings(3);
    s.executionCycleTime = kRectangleCycle;
    s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
    EXPECT_EQ(planner.Configure(xy.At({corners[0][0], corners[0][1]}), s, xy.options), S_OK_);
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(xy);
    // The moves get the scaled dynamics while the maxima stay unscaled, so at fraction 0.5 a blend
    // of two moves has headroom up to the full axis values.
    const Dynamics d{kRectangleAxis.velocity * fraction, kRectangleAxis.acceleration * fraction,
                     kRectangleAxis.deceleration * fraction, kRectangleAxis.jerk * fraction};
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    const size_t n = corners.size();
    for (size_t k = 1; k <= n; ++k) {
        // The first move has no corner before it and stays plain; a triangle therefore has three
        // moves and two blended corners, and the path stops at its start.
        MoveSpec m = k == 1 ? MoveSpec{} : CornerMove({}, 0, kTransitionCornerDistance, {distance});
        m.id = uint32_t(k);
        m.dyn = d;
        // The modulo closes the path: with three corners the targets are 1, 2, 0.
        m.targets = {corners[k % n][0], corners[k % n][1]};
        RtSharedPtr<PathItem> item = xy.Move(m, statuses.emplace_back(NewStatus()));
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
    }
    PolygonRun run;
    CMotionState state;
    const double dt = kRectangleCycle;
    // Zero history matches the start at rest, so the first cycles' differences count as real
    // acceleration and jerk.
    double v1[2] = {0, 0}, v2[2] = {0, 0};
    for (int i = 0; i < 30000; ++i) {
        // Preparation runs before evaluation in its cycle, so cycle 0 already has planned moves to
        // evaluate.
        if (i % kRectanglePreparationEvery == 0 && planner.ProcessCommands() < 0) return run;
        if (planner.Evaluate(state, (i + 1) * dt, 2) < 0) return run;
        // A blend job can be admitted before its progress starts, hence the position test.
        if (planner.BlendJob() && planner.Progress().position > 0) ++run.blended;
        for (int c = 0; c < 2; ++c) {
            const double v = state.velocity[c];
            run.velocity = std::fmax(run.velocity, std::fabs(v));
            run.emittedJerk = std::fmax(run.emittedJerk, std::fabs(state.jerk[c]));
            run.acceleration = std::fmax(run.acceleration, std::fabs(v - v1[c]) / dt);
            // Velocities 0, 0, 0.02 at 1 ms give 0.02 / 1e-6 = 20000, exactly the jerk maximum.
            run.jerk = std::fmax(run.jerk, std::fabs(v - 2 * v1[c] + v2[c]) / (dt * dt));
            // Shift the older sample first, or both would hold the current velocity.
            v2[c] = v1[c];
            v1[c] = v;
        }
        const bool done = std::all_of(statuses.begin(), statuses.end(),
                                      [](const auto& st) { return StateOf(st) == kCommandDone; });
        // The start position alone also holds before any motion, so all statuses must be Done as
        // well.
        if (done && state.velocity[0] == 0 && state.velocity[1] == 0 &&
            std::hypot(state.position[0] - corners[0][0], state.position[1] - corners[0][1]) < 1e-9) {
            run.completed = true;
            break;
        }
    }
    return run;
}

// Interior angles of a polygon, degrees.
std::vector<double> InteriorAngles(const std::vector<std::array<double, 2>>& p) {
    std::vector<double> out;
    const size_t n = p.size();
    for (size_t k = 0; k < n; ++k) {
        // Adding n before subtracting keeps the unsigned index from wrapping at k = 0.
        const auto& a = p[(k + n - 1) % n];
        const auto& b = p[k];
        const auto& c = p[(k + 1) % n];
        const double ux = a[0] - b[0], uy = a[1] - b[1], wx = c[0] - b[0], wy = c[1] - b[1];
        // Coincident corners give 0 / 0, a NaN that fails the caller's range test and rejects the
        // polygon.
        out.push_back(std::acos((ux * wx + uy * wy) / (std::hypot(ux, uy) * std::hypot(wx, wy))) * 180 / M_PI);
    }
    return out;
}

double ShortestSide(const std::vector<std::array<double, 2>>& p) {
    double s = 1e300;
    for (size_t k = 0; k < p.size(); ++k)
        s = std::fmin(s, std::hypot(p[(k + 1) % p.size()][0] - p[k][0], p[(k + 1) % p.size()][1] - p[k][1]));
    return s;
}

TEST(SuperposedCornerSweep, TrianglesAndQuadrilateralsAtFullDynamicsKeepEveryAxis) {
    std::mt19937 random(192);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int runs = 0, blended = 0;
    for (const size_t sides : {size_t(3), size_t(4)}) {
        // Only accepted polygons advance k, so each side count yields exactly 50 runs.
        for (int k = 0; k < 50;) {
            // A convex polygon: corners at increasing angles on an ellipse.
            std::vector<double> at;
            for (size_t c = 0; c < sides; ++c) at.push_back(unit(random) * 2 * M_PI);
            // Sorted angles keep the corners in order round the ellipse, so the sides cannot
            // cross.
            std::sort(at.begin(), at.end());
            const double rx = 5 + 15 * unit(random), ry = 5 + 15 * unit(random);
            std::vector<std::array<double, 2>> p;
            for (double t : at) p.push_back({rx * std::cos(t), ry * std::sin(t)});
            const std::vector<double> angles = InteriorAngles(p);
            double sum = 0;
            bool inside = true;
            for (double a : angles) {
                sum += a;
                inside = inside && a >= 20 && a <= 160;
            }
            if (!inside || std::fabs(sum - 180.0 * double(sides - 2)) > 1e-6 || ShortestSide(p) < 3) continue;
            ++k;
            const double fraction = 0.5 + 0.5 * unit(random);
            // At most 0.4 of the shortest side, so the distances at both ends of a side take up to
            // 0.8 of it and never overlap.
            const double distance = (0.1 + 0.3 * unit(random)) * ShortestSide(p);
            std::string what = std::to_string(sides) + " sides, fraction " + std::to_string(fraction) + ", d " +
                               std::to_string(distance) + ", angles";
            for (double a : angles) what += " " + std::to_string(a);
            const PolygonRun r = RunPolygon(p, fraction, distance);
            ++runs;
            // Adds one per polygon with at least one blending cycle, however many corners blended.
            blended += r.blended > 0;
            EXPECT_TRUE(r.completed) << what;
            EXPECT_LE(r.velocity, kRectangleAxis.velocity * (1 + 1e-9)) << what;
            EXPECT_LE(r.acceleration, kRectangleAxis.acceleration * 1.01) << what;
            EXPECT_LE(r.jerk, kRectangleAxis.jerk * 1.01) << what;
            EXPECT_LE(r.emittedJerk, kRectangleAxis.jerk * (1 + 1e-9)) << what;
        }
    }
    EXPECT_EQ(runs, 100);
    // Most corners do blend.
    EXPECT_GE(blended, 75);
}

}  // namespace superposition_corner_sweep_test
}  // namespace
