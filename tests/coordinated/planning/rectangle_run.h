// A rectangle driven through a planner at the group's cadence (items taken
// in every 4 ms, three a cycle; evaluated every 1 ms), with the dynamics an
// XY group of two host axes gives its moves: the path box of the moves and
// the axes' maxima as the maximum-dynamics limit. The run keeps what the
// checks need: the finish time, the slowest speed near each corner, and the
// largest speed, acceleration and jerk from finite differences of the
// positions, along the path and per axis.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "coordinated/planning/planning_test_support.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"

namespace planning_test {

struct RectangleCase {
    double width, height;
    double distance;  // corner distance (0x1003); 0: buffered, no blend
};

// The moves' path box and the axes' maxima.
inline constexpr Dynamics kRectangleMove{100.0, 1000.0, 1000.0, 10000.0};
inline constexpr LimitSet kRectangleAxis{200.0, 2000.0, 2000.0, 20000.0};
inline constexpr double kRectangleCycle = 0.001;
inline constexpr int kRectanglePreparationEvery = 4;

struct RectangleRun {
    bool completed = false;
    double finish = 0;           // first cycle at rest at the last corner
    double cornerSpeed[3] = {};  // slowest speed within the distance of corners 1..3
    double cornerGap[3] = {};    // nearest any sample comes to corners 1..3 (0: through the corner)
    double speed = 0, tangentialAcc = 0, tangentialJerk = 0;  // from differences of the positions
    double axisVel = 0, axisAcc = 0, axisJerk = 0;
};

inline RtSharedPtr<DynLimit> AxisMaxima(const Layout& layout) {
    RtSharedPtr<DynLimit> limit = ConstructCoordinatesDynLimit();
    limit->BindCharts(layout.chart, 0, {});
    const LimitSet records[2] = {kRectangleAxis, kRectangleAxis};
    static_cast<CoordinatesDynLimit&>(*limit).SetChartLimits(layout.chart, records);
    return limit;
}

// The planner must be configured at (0, 0) with the layout's options; each
// (when given) is called after every cycle.
inline RectangleRun RunRectangle(PathPlannerBase& planner, const Layout& layout, const RectangleCase& c,
                                 const std::function<void()>& each = {}) {
    const double w = c.width, h = c.height;
    const double corners[4][2] = {{w, 0}, {w, h}, {0, h}, {0, 0}};
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(layout);
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    for (int k = 0; k < 4; ++k) {
        MoveSpec m = k == 0 || c.distance == 0
                         ? MoveSpec{}
                         : CornerMove({}, 0, kTransitionCornerDistance, {c.distance});
        m.id = uint32_t(k + 1);
        m.dyn = kRectangleMove;
        m.targets = {corners[k][0], corners[k][1]};
        RtSharedPtr<PathItem> item = layout.Move(m, statuses.emplace_back(NewStatus()));
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
    }
    RectangleRun run;
    for (double& s : run.cornerSpeed) s = 1e300;
    CMotionState state;
    const double dt = kRectangleCycle;
    std::vector<double> xs, ys, speeds;
    for (int i = 0; i < 20000; ++i) {
        if (i % kRectanglePreparationEvery == 0 && planner.ProcessCommands() < 0) return run;
        if (planner.Evaluate(state, (i + 1) * dt, 2) < 0) return run;
        if (each) each();
        const double x = state.position[0], y = state.position[1];
        const double speed = std::hypot(state.velocity[0], state.velocity[1]);
        xs.push_back(x);
        ys.push_back(y);
        speeds.push_back(speed);
        for (int k = 0; k < 3; ++k) {
            const double near = std::hypot(x - corners[k][0], y - corners[k][1]);
            if (near < c.distance) run.cornerSpeed[k] = std::fmin(run.cornerSpeed[k], speed);
        }
        const bool done = std::all_of(statuses.begin(), statuses.end(),
                                      [](const auto& s) { return StateOf(s) == kCommandDone; });
        if (done && speed == 0 && std::hypot(x, y) < 1e-9) {
            run.completed = true;
            run.finish = (i + 1) * dt;
            break;
        }
    }
    // Differences of the sampled positions (velocity at half steps, and so
    // on); along the path, of the emitted speed, since a chord across a
    // corner passed between two samples is shorter than the path.
    const size_t n = xs.size();
    std::vector<double> vx, vy;
    for (size_t i = 1; i < n; ++i) {
        vx.push_back((xs[i] - xs[i - 1]) / dt);
        vy.push_back((ys[i] - ys[i - 1]) / dt);
        run.speed = std::fmax(run.speed, std::hypot(vx.back(), vy.back()));
        run.axisVel = std::fmax(run.axisVel, std::fmax(std::fabs(vx.back()), std::fabs(vy.back())));
    }
    std::vector<double> ax, ay, at;
    for (size_t i = 1; i < vx.size(); ++i) {
        ax.push_back((vx[i] - vx[i - 1]) / dt);
        ay.push_back((vy[i] - vy[i - 1]) / dt);
        run.axisAcc = std::fmax(run.axisAcc, std::fmax(std::fabs(ax.back()), std::fabs(ay.back())));
    }
    for (size_t i = 1; i < n; ++i) at.push_back((speeds[i] - speeds[i - 1]) / dt);
    for (double a : at) run.tangentialAcc = std::fmax(run.tangentialAcc, std::fabs(a));
    for (size_t i = 1; i < ax.size(); ++i)
        run.axisJerk = std::fmax(run.axisJerk,
                                 std::fmax(std::fabs(ax[i] - ax[i - 1]), std::fabs(ay[i] - ay[i - 1])) / dt);
    for (size_t i = 1; i < at.size(); ++i)
        run.tangentialJerk = std::fmax(run.tangentialJerk, std::fabs(at[i] - at[i - 1]) / dt);
    // How far the motion keeps off each corner point.
    for (int k = 0; k < 3; ++k) {
        double nearest = 1e300;
        for (size_t i = 0; i < n; ++i)
            nearest = std::fmin(nearest, std::hypot(xs[i] - corners[k][0], ys[i] - corners[k][1]));
        run.cornerGap[k] = nearest;
    }
    return run;
}

}  // namespace planning_test
