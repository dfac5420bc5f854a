// Curved paths at full dynamics on two host axes (the path box v 100,
// a = d 1000, j 10000; the axes 200, 2000, 20000): every axis keeps its
// maximum velocity, acceleration and jerk at every cycle, the terms the
// path speed and acceleration add on a curve included (an arc's
// 3 d2 s' s'', which path limits taken at rest leave out, can pass the
// axes' jerk by 1.4 times). Held on the emitted values exactly and on differences of
// the emitted velocities (acceleration 1e-6, jerk 1 %), over a seeded sweep
// of arcs and polygons, blended and not, on every planner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <memory>
#include <random>
#include <vector>

#include "coordinated/pathdynamics/path_time_law.h"
#include "coordinated/planning/path_jobs.h"
#include "coordinated/planning/path_segment_build.h"
#include "coordinated/planning/rectangle_run.h"
#include "coordinated/planning/segment_blend_path_planner.h"
#include "coordinated/planning/superposition_path_planner.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/task_fakes.h"

namespace {
namespace curved_axis_limits_test {

using namespace planning_test;

struct CurveRun {
    bool completed = false;
    double finish = 0;
    double emitted[3] = {};       // largest |velocity|, |acceleration|, |jerk| of any axis
    double differenced[2] = {};   // acceleration and jerk from differences of the velocities
    int32_t haltState = 0, haltError = 0;
    int32_t failure = 0;  // what ended the run early (a refused item, a failed cycle)
    bool blendAtHalt = false;    // a blend job ran in the cycle the halt (or abort) came
    bool brakedInBlend = false;  // after the halt, a blend job ran while the motion still moved
    double rest[2] = {};         // where the run came to rest
};

struct CurvePath {
    std::vector<MoveSpec> moves;
    double end[2];
};

MoveSpec LineTo(double x, double y, const Dynamics& dyn = kRectangleMove) {
    MoveSpec m;
    m.dyn = dyn;
    m.targets = {x, y};
    return m;
}

MoveSpec ArcTo(double x, double y, double cx, double cy, const Dynamics& dyn = kRectangleMove) {
    MoveSpec m = LineTo(x, y, dyn);
    m.type = kElementCircular;
    m.circleMode = kCircleAboutCentre;
    m.arcKind = 0x3001;
    m.aux = {cx, cy};
    return m;
}

// Blended into the move before it at corner distance d (none: buffered).
void Blend(MoveSpec& m, double d) {
    if (!(d > 0)) return;
    m.buffer = kPathBufferBlendingPrevious;
    m.transition = kTransitionCornerDistance;
    m.params = {d};
}

// A line to (r, 0) and the counter-clockwise arc about the origin to angle phi.
CurvePath Arc(double r, double phi, double d) {
    CurvePath p{{LineTo(r, 0), ArcTo(r * std::cos(phi), r * std::sin(phi), 0, 0)}, {}};
    Blend(p.moves[1], d);
    p.end[0] = r * std::cos(phi);
    p.end[1] = r * std::sin(phi);
    return p;
}

// The regular n-gon of radius r about the origin from (r, 0), reached by a line.
CurvePath Polygon(int n, double r, double d, const Dynamics& dyn = kRectangleMove) {
    CurvePath p{{LineTo(r, 0, dyn)}, {r, 0}};
    for (int k = 1; k <= n; ++k) {
        const double a = 2 * M_PI * k / n;
        p.moves.push_back(LineTo(k == n ? r : r * std::cos(a), k == n ? 0 : r * std::sin(a), dyn));
        if (k > 1) Blend(p.moves.back(), d);
    }
    return p;
}

// A halt queued before the given cycle (none at -1), with its deceleration
// and jerk, or an aborting line to the target; the run then ends once that
// command has ended and the planner rests.
struct HaltAt {
    int cycle = -1;
    double deceleration = 0, jerk = 0;
    bool aborting = false;
    double target[2] = {};
    // Sent instead of the aborting line (its buffer mode as given).
    const MoveSpec* move = nullptr;
};

template <class Planner>
CurveRun RunCurve(Planner& planner, const Layout& layout, const CurvePath& path, const HaltAt& halt = {}) {
    const RtSharedPtr<DynLimit> maxima = AxisMaxima(layout);
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    uint32_t id = 1;
    for (MoveSpec m : path.moves) {
        m.id = id++;
        RtSharedPtr<PathItem> item = layout.Move(m, statuses.emplace_back(NewStatus()));
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
    }
    CurveRun run;
    CMotionState state;
    const double dt = kRectangleCycle;
    std::vector<double> vx, vy;
    const RtSharedPtr<CommandStatus> halted = NewStatus();
    for (int i = 0; i < 60000; ++i) {
        if (i == halt.cycle && !halt.aborting) planner.EnqueueCommand(Halt(-halt.deceleration, halt.jerk, halted));
        if (i == halt.cycle && halt.aborting) {
            MoveSpec m = LineTo(halt.target[0], halt.target[1]);
            m.buffer = kPathBufferAborting;
            if (halt.move) m = *halt.move;
            m.id = 99;
            RtSharedPtr<PathItem> item = layout.Move(m, halted);
            item->maximumLimit = maxima;
            planner.EnqueueCommand(item);
        }
        // The command's own refusal is its status's.
        if (i == halt.cycle) planner.ProcessCommands();
        if (i % kRectanglePreparationEvery == 0 && (run.failure = planner.ProcessCommands()) < 0) return run;
        if ((run.failure = planner.Evaluate(state, (i + 1) * dt, 3)) < 0) return run;
        const bool inBlend = planner.GetActiveJobInfo().blend != 0;
        if (i + 1 == halt.cycle) run.blendAtHalt = inBlend;
        if (halt.cycle >= 0 && i > halt.cycle && inBlend && (state.velocity[0] != 0 || state.velocity[1] != 0))
            run.brakedInBlend = true;
        for (int k = 0; k < 2; ++k) {
            run.emitted[0] = std::fmax(run.emitted[0], std::fabs(state.velocity[k]));
            run.emitted[1] = std::fmax(run.emitted[1], std::fabs(state.acceleration[k]));
            if (state.jerk.Count() > uint64_t(k)) run.emitted[2] = std::fmax(run.emitted[2], std::fabs(state.jerk[k]));
        }
        vx.push_back(state.velocity[0]);
        vy.push_back(state.velocity[1]);
        const bool done = halt.cycle >= 0 ? i > halt.cycle && StateOf(halted) >= kCommandDone &&
                                                planner.GetActiveJobInfo().idle
                                          : std::all_of(statuses.begin(), statuses.end(),
                                                        [](const auto& s) { return StateOf(s) == kCommandDone; });
        const bool there = halt.cycle >= 0 ||
                           std::hypot(state.position[0] - path.end[0], state.position[1] - path.end[1]) < 1e-9;
        if (done && state.velocity[0] == 0 && state.velocity[1] == 0 && there) {
            run.completed = true;
            run.finish = (i + 1) * dt;
            run.rest[0] = state.position[0];
            run.rest[1] = state.position[1];
            run.haltState = StateOf(halted);
            run.haltError = ErrorOf(halted);
            break;
        }
    }
    for (const std::vector<double>* v : {&vx, &vy}) {
        const std::vector<double>& q = *v;
        for (size_t i = 1; i < q.size(); ++i) {
            run.differenced[0] = std::fmax(run.differenced[0], std::fabs(q[i] - q[i - 1]) / dt);
            if (i >= 2)
                run.differenced[1] =
                    std::fmax(run.differenced[1], std::fabs(q[i] - 2 * q[i - 1] + q[i - 2]) / (dt * dt));
        }
    }
    return run;
}

enum class PlannerKind { kSegmentBlend, kBuffered, kSuperposition };

template <class Planner>
CurveRun RunWith(const CurvePath& path, const HaltAt& halt) {
    RuntimeMutexScope mutexes;
    Layout xy;
    PathPlannerSettings s = Settings(3);
    s.executionCycleTime = kRectangleCycle;
    s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
    const auto planner = std::make_unique<Planner>(nullptr);
    EXPECT_EQ(planner->Configure(xy.At({0, 0}), s, xy.options), S_OK_);
    return RunCurve(*planner, xy, path, halt);
}

CurveRun RunOn(PlannerKind kind, const CurvePath& path, const HaltAt& halt = {}) {
    if (kind == PlannerKind::kBuffered) return RunWith<BufferedPathPlanner>(path, halt);
    if (kind == PlannerKind::kSuperposition) return RunWith<SuperpositionPathPlanner>(path, halt);
    return RunWith<SegmentBlendPathPlanner>(path, halt);
}

// Emitted values within the maxima exactly, or (a halt braking at an axis's
// own jerk on a line, 20000.000000000004) within the rounding.
void ExpectWithinAxisLimits(const CurveRun& r, double rounding = 0) {
    ASSERT_TRUE(r.completed) << "ended with 0x" << std::hex << uint32_t(r.failure);
    EXPECT_LE(r.emitted[0], kRectangleAxis.velocity * (1 + rounding));
    EXPECT_LE(r.emitted[1], kRectangleAxis.acceleration * (1 + rounding));
    EXPECT_LE(r.emitted[2], kRectangleAxis.jerk * (1 + rounding)) << std::setprecision(17) << r.emitted[2];
    EXPECT_LE(r.differenced[0], kRectangleAxis.acceleration * (1 + 1e-6));
    EXPECT_LE(r.differenced[1], kRectangleAxis.jerk * 1.01);
}

TEST(CurvedPathAxisLimitsTest, TheExamplesHalfCircleOnEveryPlanner) {
    // The half circle of radius 5 the group example runs, from rest.
    CurvePath half{{LineTo(10, 0), LineTo(10, 10), ArcTo(0, 10, 5, 10)}, {0, 10}};
    for (PlannerKind kind : {PlannerKind::kSegmentBlend, PlannerKind::kBuffered, PlannerKind::kSuperposition}) {
        SCOPED_TRACE(int(kind));
        const CurveRun r = RunOn(kind, half);
        ExpectWithinAxisLimits(r);
        // The jerk is what holds it: within a few per cent of the axes'.
        EXPECT_GT(r.differenced[1], 0.85 * kRectangleAxis.jerk);
        // The buffered planner emits no jerk.
        if (kind != PlannerKind::kBuffered) {
            EXPECT_GT(r.emitted[2], 0.85 * kRectangleAxis.jerk);
        }
    }
}

TEST(CurvedPathAxisLimitsTest, ASeededSweepOfArcsAndPolygons) {
    std::mt19937 random(186);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 16; ++k) {
        const double r = 1 + 19 * unit(random);
        const double phi = (0.3 + 1.6 * unit(random)) * M_PI;
        const double d = k % 2 ? 0.05 * r * unit(random) : 0.0;
        SCOPED_TRACE(testing::Message() << "arc r " << r << ", phi " << phi << ", d " << d);
        // Blended arcs on the segment-blend planner, the others on each.
        const PlannerKind kind = k % 2 ? PlannerKind::kSegmentBlend
                                   : (k % 6 == 0 ? PlannerKind::kBuffered
                                                 : (k % 6 == 2 ? PlannerKind::kSuperposition : PlannerKind::kSegmentBlend));
        const CurveRun run = RunOn(kind, Arc(r, phi, d));
        ExpectWithinAxisLimits(run);
        std::printf("arc r %.2f phi %.2f d %.3f: %.3f s, axis jerk %.0f\n", r, phi, d, run.finish,
                    run.differenced[1]);
    }
    for (int k = 0; k < 10; ++k) {
        const int n = 8 + int(52 * unit(random));
        const double r = 3 + 17 * unit(random);
        const double side = 2 * r * std::sin(M_PI / n);
        const double d = (0.1 + 0.3 * unit(random)) * side;
        SCOPED_TRACE(testing::Message() << n << "-gon r " << r << ", d " << d);
        const CurveRun run = RunOn(PlannerKind::kSegmentBlend, Polygon(n, r, d));
        ExpectWithinAxisLimits(run);
        std::printf("%d-gon r %.2f d %.3f: %.3f s, axis jerk %.0f\n", n, r, d, run.finish, run.differenced[1]);
    }
}

// The polygons of many short legs, blended at 0.1 to 0.3 (100 sides,
// radius 10) and 0.5 (40 sides, radius 20), and stopping at every corner.
TEST(CurvedPathAxisLimitsTest, BlendedPolygonsOfShortLegs) {
    const struct {
        int n;
        double r, d;
    } cases[] = {{100, 10, 0.1}, {100, 10, 0.2}, {100, 10, 0.3}, {40, 20, 0.5}, {40, 20, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "-gon r " << c.r << ", d " << c.d);
        const CurveRun run = RunOn(PlannerKind::kSegmentBlend, Polygon(c.n, c.r, c.d));
        ExpectWithinAxisLimits(run);
        std::printf("%d-gon r %g d %g: %.3f s, axis jerk %.0f\n", c.n, c.r, c.d, run.finish, run.differenced[1]);
    }
}

// Superposed polygons at moves of 150 / 1500 / 1500 / 15000: each job's
// jerk alone keeps the axes' 20 000, both at once on neighbouring legs do
// not. Where the progress's bounded step turns its jerk within a cycle (up
// at 15 000, then down), the check must take the sum between the samples,
// not a step of the mean jerk. The four seeded cases drive the differences
// of the set velocities to the axes' jerk (asserted: above 0.99 of it), so
// that a check that misses the sum between samples passes them by.
TEST(CurvedPathAxisLimitsTest, SuperposedPolygonsAtFasterMovesKeepTheAxesJerk) {
    const Dynamics faster{150, 1500, 1500, 15000};
    struct Gon {
        int n;
        double r, d;
    };
    std::vector<Gon> gons = {{37, 12.261425467733339, 0.53663320258555602},
                             {20, 15.538932200069103, 1.598174653255436},
                             {25, 1.4163363909549738, 0.082028208468435476},
                             {17, 15.234544006540828, 2.1469722607125972}};
    std::mt19937 random(150);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 6; ++k) {
        const int n = 8 + int(30 * unit(random));
        const double r = 1 + 19 * unit(random);
        gons.push_back({n, r, (0.1 + 0.3 * unit(random)) * 2 * r * std::sin(M_PI / n)});
    }
    for (const Gon& g : gons) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << g.n << "-gon r " << g.r << ", d " << g.d);
        const CurveRun run = RunOn(PlannerKind::kSuperposition, Polygon(g.n, g.r, g.d, faster));
        ExpectWithinAxisLimits(run);
        if (&g - gons.data() < 4) {
            EXPECT_GT(run.differenced[1], 0.99 * kRectangleAxis.jerk);
        }
        std::printf("superposed %d-gon r %.2f d %.3f: %.3f s, axis jerk %.0f\n", g.n, g.r, g.d, run.finish,
                    run.differenced[1]);
    }
}

// A halt on an arc brakes with its own deceleration and jerk where the
// axes allow them: with the axes' own values (or more) at full speed, the
// tangential braking at the axes' maximum plus what the turning adds took
// the axes' jerk to 27 335 against 20 000 on every planner when the outer
// box bounded the stop at rest. Halted from the line into the arc's end.
TEST(CurvedPathAxisLimitsTest, HaltsOnArcsKeepTheAxesLimits) {
    const double radii[] = {13.98, 16.54, 19.75};
    const HaltAt halts[] = {{0, 2000, 20000}, {0, 1e5, 1e6}, {0, 1000, 10000}};
    for (PlannerKind kind : {PlannerKind::kSegmentBlend, PlannerKind::kBuffered, PlannerKind::kSuperposition}) {
        double acceleration = 0, jerk = 0;
        for (double r : radii) {
            for (HaltAt h : halts) {
                for (int cycle = 250; cycle <= 850; cycle += 100) {
                    h.cycle = cycle;
                    SCOPED_TRACE(testing::Message() << "planner " << int(kind) << ", r " << r << ", halt "
                                                    << h.deceleration << " / " << h.jerk << " at " << cycle);
                    const CurveRun run = RunOn(kind, Arc(r, 1.5 * M_PI, 0), h);
                    ExpectWithinAxisLimits(run, 1e-12);
                    acceleration = std::fmax(acceleration, run.differenced[0]);
                    jerk = std::fmax(jerk, run.differenced[1]);
                }
            }
        }
        std::printf("planner %d halted on arcs: axis acceleration %.0f, jerk %.0f\n", int(kind), acceleration, jerk);
    }
}

// A halt gentler than the moves' own braking into the path's end: its stop
// cannot rest before the end, and a stop cut there would leave speed and
// acceleration at the end; the plan that rests at that end stands instead
// (asserted: every halt rests exactly at the arc's end). The buffered
// planner refuses the blended arc (0x98118143); with the arc buffered every
// move rests at its end within its own braking, which a gentler halt only
// widens.
TEST(CurvedPathAxisLimitsTest, AHaltThatCannotRestBeforeThePathsEndKeepsTheAxesLimits) {
    const Dynamics faster{150, 1500, 1500, 15000};
    const double r = 11.679384680128553;
    CurvePath arc{{LineTo(r, 0, faster), ArcTo(1.9784929630994852, 11.510586088526829, 0, 0, faster)}, {}};
    Blend(arc.moves[1], 0.13982091592752718);
    for (PlannerKind kind : {PlannerKind::kSegmentBlend, PlannerKind::kSuperposition}) {
        double jerk = 0;
        for (int cycle = 480; cycle <= 560; cycle += 8) {
            HaltAt h{cycle, 1000, 10000};
            SCOPED_TRACE(testing::Message() << "planner " << int(kind) << ", halt at " << cycle);
            const CurveRun run = RunOn(kind, arc, h);
            ExpectWithinAxisLimits(run, 1e-12);
            EXPECT_EQ(run.haltState, kCommandDone);
            EXPECT_EQ(run.haltError, 0);
            EXPECT_NEAR(run.rest[0], 1.9784929630994852, 1e-9);
            EXPECT_NEAR(run.rest[1], 11.510586088526829, 1e-9);
            jerk = std::fmax(jerk, run.differenced[1]);
        }
        std::printf("planner %d halted into the arc's end: axis jerk %.0f\n", int(kind), jerk);
    }
}

// A halt's stop carried from a line into the blend after it: a stop
// planned within each job's own box brakes on the line at the axes' jerk
// along the line and enters the blend, which turns the path towards one
// axis, in a state only a larger jerk brings to rest. The stop's jerk is
// capped where a later job needs it, never below the moves' own (the 26-gon
// at 484: a cap below the moves' jerk enters the blend at speed). Each case
// carries the braking into a blend job (asserted: a blend runs after the
// halt while the motion still moves).
TEST(CurvedPathAxisLimitsTest, AHaltCarriedIntoABlendKeepsTheAxesJerk) {
    struct Case {
        int n;  // sides; 0: an arc
        double r, d, phi;
        HaltAt halt;
    };
    const Case cases[] = {
        {23, 14.688021144795492, 1.4806105273672774, 0, {1220, 1e5, 1e6}},
        {26, 19.846461724964414, 1.7127036664482729, 0, {2572, 1e5, 1e6}},
        {26, 19.846461724964414, 1.7127036664482729, 0, {484, 1e5, 1e6}},
        {12, 14.929061223972758, 2.2875983942732314, 0, {1940, 1e5, 1e6}},
        {30, 4.8575506730743871, 0.19565265984216937, 0, {1996, 2000, 20000}},
        {0, 1.1098587961797199, 0.11978844575899014, 3.4035288597056801, {128, 2000, 20000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << "-gon r " << c.r << ", d " << c.d << ", halt "
                                        << c.halt.deceleration << " at " << c.halt.cycle);
        const CurvePath path = c.n ? Polygon(c.n, c.r, c.d) : Arc(c.r, c.phi, c.d);
        const CurveRun run = RunOn(PlannerKind::kSegmentBlend, path, c.halt);
        ExpectWithinAxisLimits(run, 1e-12);
        EXPECT_EQ(run.haltState, kCommandDone);
        EXPECT_EQ(run.haltError, 0);
        EXPECT_TRUE(run.brakedInBlend);
        std::printf("halt carried into a blend, %d-gon r %.2f: axis jerk %.3f emitted, %.3f from differences\n",
                    c.n, c.r, run.emitted[2], run.differenced[1]);
    }
}

// An aborting line while a superposed blend runs on an octagon: the stop
// along the path both moves trace from there turns so sharply that the
// gentlest stop at rest would take an axis far past its jerk. No stop past
// the axes' maxima is planned: where none keeps them the abort is refused
// (0x98118F4A) and the blend runs to rest within them. The aborts from
// 690 ms on arrive while the blend runs (asserted).
TEST(CurvedPathAxisLimitsTest, AnAbortDuringASuperposedBlendKeepsTheAxesLimits) {
    HaltAt abort;
    abort.aborting = true;
    abort.target[0] = -3;
    abort.target[1] = 4;
    int refused = 0;
    for (int cycle = 680; cycle <= 710; cycle += 2) {
        abort.cycle = cycle;
        SCOPED_TRACE(testing::Message() << "abort at " << cycle);
        const CurveRun run = RunOn(PlannerKind::kSuperposition, Polygon(8, 5.6015318818743456, 1.3821163150251898),
                                   abort);
        ExpectWithinAxisLimits(run, 1e-12);
        if (cycle >= 690) {
            EXPECT_TRUE(run.blendAtHalt);
        }
        if (run.haltError != 0) {
            EXPECT_EQ(run.haltError, int32_t(kHrPathNotPlanned));
            ++refused;
        } else {
            EXPECT_EQ(run.haltState, kCommandDone);
        }
    }
    std::printf("aborts during the octagon's blend: %d of 16 refused\n", refused);
}

// A half circle of radius r from rest at the origin about (r, 0), or the
// full circle as two halves joined at their tangent joint.
CurvePath Circle(double r, bool full, const Dynamics& dyn) {
    CurvePath p{{ArcTo(2 * r, 0, r, 0, dyn)}, {2 * r, 0}};
    if (full) {
        p.moves.push_back(ArcTo(0, 0, r, 0, dyn));
        Blend(p.moves.back(), 0.5);
        p.end[0] = 0;
    }
    return p;
}

// Arcs alone, where only the curve's terms bind the axes: radii 1 to 20,
// moves of 0.3 to 1 of the path box, half and full circles.
TEST(CurvedPathAxisLimitsTest, ArcsOfSeveralRadiiAndSpeedsKeepTheAxes) {
    for (double r : {1.0, 2.5, 5.0, 10.0, 20.0}) {
        for (double share : {0.3, 0.6, 1.0}) {
            const Dynamics dyn{kRectangleMove.v * share, kRectangleMove.a * share, kRectangleMove.d * share,
                               kRectangleMove.j * share};
            for (bool full : {false, true}) {
                SCOPED_TRACE(testing::Message() << "r " << r << ", share " << share << ", full " << full);
                const CurveRun run = RunOn(PlannerKind::kSegmentBlend, Circle(r, full, dyn));
                ExpectWithinAxisLimits(run);
                std::printf("circle r %.1f share %.1f %s: %.3f s, axis acceleration %.0f, jerk %.0f\n", r, share,
                            full ? "full" : "half", run.finish, run.differenced[0], run.differenced[1]);
            }
        }
    }
    // The buffered planner takes no blend: the half circle there.
    ExpectWithinAxisLimits(RunOn(PlannerKind::kBuffered, Circle(5, false, kRectangleMove)));
    ExpectWithinAxisLimits(RunOn(PlannerKind::kSuperposition, Circle(5, false, kRectangleMove)));
    ExpectWithinAxisLimits(RunOn(PlannerKind::kSuperposition, Circle(5, true, kRectangleMove)));
}

// The group example's axes on the half circle and the full circle of
// radius 5 (bound 0.391 s and 0.585 s): no slower than the box scaled in
// time as a whole (0.449 s and 0.679 s at 1 ms cycles).
TEST(CurvedPathAxisLimitsTest, CirclesOfRadiusFiveAreNoSlowerThanTheScaledBox) {
    const CurveRun half = RunOn(PlannerKind::kSegmentBlend, Circle(5, false, kRectangleMove));
    const CurveRun full = RunOn(PlannerKind::kSegmentBlend, Circle(5, true, kRectangleMove));
    ExpectWithinAxisLimits(half);
    ExpectWithinAxisLimits(full);
    std::printf("half circle %.3f s (%.3f of 0.391), full circle %.3f s (%.3f of 0.585)\n", half.finish,
                half.finish / 0.391, full.finish, full.finish / 0.585);
    EXPECT_LE(half.finish, 0.449 + 1e-9);
    EXPECT_LE(full.finish, 0.679 + 1e-9);
}

// The fastest rest-to-rest motion along the circle of radius r (length l,
// from angle pi counter-clockwise) that one box (speed, acceleration, jerk;
// the seven-phase move inside it) gives within the path box and every
// axis's maxima, by a search over a grid of boxes, each motion checked
// every 1/80 of a phase on the axes' own terms: the tangent's a and j, the
// normal's v^2 / r and 3 v a / r, the tangent's -v^3 / r^2.
double FastestSingleBoxMotion(double r, double l) {
    const Dynamics& box = kRectangleMove;
    const double axisA = kRectangleAxis.acceleration, axisJ = kRectangleAxis.jerk;
    auto within = [&](double s, double v, double a, double j) {
        const double phi = M_PI + s / r, c = std::cos(phi), n = std::sin(phi);
        // Tangent (-sin, cos), inward normal (-cos, -sin).
        const double ax = -n * a - c * v * v / r, ay = c * a - n * v * v / r;
        const double jt = j - v * v * v / (r * r), jn = 3 * v * a / r;
        const double jx = -n * jt - c * jn, jy = c * jt - n * jn;
        return std::fabs(v) <= kRectangleAxis.velocity && std::fabs(ax) <= axisA && std::fabs(ay) <= axisA &&
               std::fabs(jx) <= axisJ && std::fabs(jy) <= axisJ;
    };
    double best = INFINITY;
    for (int iv = 0; iv <= 70; ++iv) {
        const double vc = 30 + iv;
        for (int ia = 1; ia <= 20; ++ia) {
            for (int ij = 1; ij <= 20; ++ij) {
                double am = box.a * ia / 20;
                const double jm = box.j * ij / 20;
                if (vc * jm < am * am) am = std::sqrt(vc * jm);
                const double t1 = am / jm, t2 = vc / am - am / jm, ta = 2 * t1 + t2, da = vc * ta / 2;
                if (2 * da > l) continue;
                const double total = 2 * ta + (l - 2 * da) / vc;
                if (!(total < best)) continue;
                // The launch, the cruise and the mirrored braking (s' ends at l).
                bool ok = true;
                for (int k = 0; k <= 400 && ok; ++k) ok = within(da + (l - 2 * da) * k / 400, vc, 0, 0);
                for (int k = 0; k <= 240 && ok; ++k) {
                    const double t = ta * k / 240;
                    double a = 0, v = 0, s = 0, j = 0;
                    if (t < t1) {
                        j = jm, a = jm * t, v = jm * t * t / 2, s = jm * t * t * t / 6;
                    } else if (t < t1 + t2) {
                        const double u = t - t1, s1 = jm * t1 * t1 * t1 / 6, v1 = jm * t1 * t1 / 2;
                        j = 0, a = am, v = v1 + am * u, s = s1 + v1 * u + am * u * u / 2;
                    } else {
                        const double u = ta - t;
                        j = -jm, a = jm * u, v = vc - jm * u * u / 2, s = da - vc * u + jm * u * u * u / 6;
                    }
                    ok = within(s, v, a, j) && within(l - s, v, -a, j);
                }
                if (ok) best = total;
            }
        }
    }
    return best;
}

// The group example's axes on the half circle and the full circle of
// radius 5: faster than any one box would make them, the launch and the
// landing taking the acceleration and jerk the curve's terms leave at low
// speed, and the full circle cruising and passing its joint in the cruise
// box; both within 1.05 of the time-optimal motion (0.391 s and 0.585 s, an
// LP over an arc-length grid under the same limits) and no faster.
TEST(CurvedPathAxisLimitsTest, CirclesOfRadiusFiveBeatEveryOneBoxMotion) {
    const CurveRun half = RunOn(PlannerKind::kSegmentBlend, Circle(5, false, kRectangleMove));
    const CurveRun full = RunOn(PlannerKind::kSegmentBlend, Circle(5, true, kRectangleMove));
    ExpectWithinAxisLimits(half);
    ExpectWithinAxisLimits(full);
    const double oneBoxHalf = FastestSingleBoxMotion(5, 5 * M_PI), oneBoxFull = FastestSingleBoxMotion(5, 10 * M_PI);
    std::printf("half circle %.3f s (one box %.4f s), full circle %.3f s (one box %.4f s)\n", half.finish, oneBoxHalf,
                full.finish, oneBoxFull);
    EXPECT_LT(half.finish, oneBoxHalf);
    EXPECT_LT(full.finish, oneBoxFull);
    EXPECT_LE(half.finish, 1.05 * 0.391);
    EXPECT_GE(half.finish, 0.391);
    EXPECT_LE(full.finish, 1.05 * 0.585);
    EXPECT_GE(full.finish, 0.585);
}

// Halts from every 10 ms of the half circle's launch, cruise and landing,
// with the moves' own values, the axes' and far past them, and the second
// half sent blended at every 10 ms of the first's run (its plan replanned
// from launch states, the blend entered from the cruise): every axis within
// its maxima, every command Done at the circle's end.
TEST(CurvedPathAxisLimitsTest, HaltsAndAStreamedHalfDuringALaunchKeepTheAxes) {
    const HaltAt halts[] = {{0, 1000, 10000}, {0, 2000, 20000}, {0, 1e5, 1e6}};
    const CurvePath half = Circle(5, false, kRectangleMove);
    int runs = 0;
    for (int cycle = 0; cycle <= 400; cycle += 10) {
        for (const HaltAt& h : halts) {
            HaltAt at = h;
            at.cycle = cycle;
            SCOPED_TRACE(testing::Message() << "halt " << h.deceleration << " at " << cycle);
            const CurveRun run = RunOn(PlannerKind::kSegmentBlend, half, at);
            ExpectWithinAxisLimits(run, 1e-12);
            EXPECT_EQ(run.haltState, kCommandDone);
            EXPECT_EQ(run.haltError, 0);
            ++runs;
        }
        // The corner distance of the circle's own run (0.5) and the host
        // run's (2), whose blend curve carries less speed than the arcs.
        for (double d : {0.5, 2.0}) {
            CurvePath both = Circle(5, true, kRectangleMove);
            Blend(both.moves[1], d);
            HaltAt streamed;
            streamed.aborting = true;
            streamed.move = &both.moves[1];
            streamed.cycle = cycle;
            SCOPED_TRACE(testing::Message() << "second half at corner distance " << d << " sent at " << cycle);
            const CurveRun run = RunOn(PlannerKind::kSegmentBlend, half, streamed);
            ExpectWithinAxisLimits(run, 1e-12);
            EXPECT_EQ(run.haltState, kCommandDone);
            EXPECT_EQ(run.haltError, 0);
            EXPECT_NEAR(run.rest[0], 0, 1e-9);
            EXPECT_NEAR(run.rest[1], 0, 1e-9);
            ++runs;
        }
    }
    EXPECT_EQ(runs, 41 * 5);
}

// A seeded hunt on every planner: arcs, blended polygons (buffered on the
// buffered planner), each run alone, halted (the moves' own values, the
// axes', far past them) or aborted by a line at a drawn cycle. Every axis
// within its maxima, emitted and by differences; a halt or abort ends Done,
// or is refused with the planner's code while the motion runs on within
// the axes. KV_HUNT=n runs n cases.
TEST(CurvedPathAxisLimitsTest, ASeededHuntOnEveryPlanner) {
    std::mt19937 random(192);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const HaltAt halts[] = {{0, 1000, 10000}, {0, 2000, 20000}, {0, 1e5, 1e6}};
    int refused = 0, stopped = 0;
    double acceleration = 0, jerk = 0;
    const int hunt = std::getenv("KV_HUNT") ? std::atoi(std::getenv("KV_HUNT")) : 120;
    for (int k = 0; k < hunt; ++k) {
        const PlannerKind kind = PlannerKind(k % 3);
        const bool blended = kind != PlannerKind::kBuffered;
        CurvePath path;
        testing::Message what;
        what << std::setprecision(17) << "planner " << int(kind) << ", ";
        if (k % 2 == 0) {
            const double r = 1 + 19 * unit(random), phi = (0.3 + 1.6 * unit(random)) * M_PI;
            const double d = blended ? 0.05 * r * unit(random) : 0.0;
            path = Arc(r, phi, d);
            what << "arc r " << r << ", phi " << phi << ", d " << d;
        } else {
            const int n = 5 + int(40 * unit(random));
            const double r = 3 + 17 * unit(random);
            const double d = blended ? (0.1 + 0.3 * unit(random)) * 2 * r * std::sin(M_PI / n) : 0.0;
            path = Polygon(n, r, d);
            what << n << "-gon r " << r << ", d " << d;
        }
        // None, one of the halts, or an aborting line.
        const int event = int(5 * unit(random));
        HaltAt h = event >= 1 && event <= 3 ? halts[event - 1] : HaltAt{};
        h.aborting = event == 4;
        h.target[0] = -3;
        h.target[1] = 4;
        h.cycle = event ? 50 + int(1500 * unit(random)) : -1;
        what << ", event " << event << " at " << h.cycle;
        SCOPED_TRACE(what);
        const CurveRun run = RunOn(kind, path, h);
        ExpectWithinAxisLimits(run, 1e-12);
        if (event) {
            if (run.haltError != 0 && kind == PlannerKind::kBuffered && h.aborting) {
                // The buffered planner takes no aborting move.
                EXPECT_EQ(run.haltError, int32_t(kHrPathKindUnsupported));
            } else if (run.haltError != 0) {
                EXPECT_EQ(run.haltError, int32_t(kHrPathPastAxes));
                ++refused;
            } else {
                EXPECT_EQ(run.haltState, kCommandDone);
                ++stopped;
            }
        }
        acceleration = std::fmax(acceleration, run.differenced[0]);
        jerk = std::fmax(jerk, run.differenced[1]);
    }
    std::printf("hunt on every planner: %d halts or aborts Done, %d refused; axis acceleration %.0f, jerk %.0f\n",
                stopped, refused, acceleration, jerk);
}

// The axes' check on the host axes (their coordinate limits on the XY
// chart, read by the samples' coordinates route): the group example's half
// circle of radius 5 passes with its own law, and a rest-to-rest law over
// the arc within the path box unscaled (v 100, j 10000: the curve's
// d3 v^3 alone is 40 000 against the axes' 20 000) is refused, as is a
// slow one launched at 3000 along the start's tangent (the y axis, 2000);
// a slow law within the axes passes.
TEST(CurvedPathAxisLimitsTest, TheAxesCheckOnHostAxesRefusesALawPlantedPastThem) {
    RuntimeMutexScope mutexes;
    Layout xy;
    SegmentBlendPathPlanner planner(nullptr);
    planner.Configure(xy.At({10, 10}), Settings(200, 1000), xy.options);
    MoveSpec arc = ArcTo(0, 10, 5, 10);
    arc.id = 1;
    RtSharedPtr<PathItem> item = xy.Move(arc);
    item->maximumLimit = AxisMaxima(xy);
    planner.EnqueueCommand(item);
    ASSERT_EQ(planner.ProcessCommands(), S_OK_);
    const RtSharedPtr<IPathJob> job = planner.PlannedJob(0);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->GetKind(), uint32_t(kJobPathMotion));
    const PathDynamicsPlanner& plan = static_cast<PathMotionJob*>(job.Get())->Plan();
    const RtSharedPtr<IPathGeometry> path = plan.Trajectory()->Path();
    // The route's conditions: the chart lays its coordinates out, the axes
    // are coordinate limits.
    ASSERT_NE(path->GetStateDescriptor(0.0).chart->DirectFrameLayout(), nullptr);
    const double length = path->GetPathLength();
    EXPECT_NEAR(length, 5 * M_PI, 1e-9);
    EXPECT_TRUE(plan.AxesHoldOnSamples(static_cast<const PathTimeLaw&>(*plan.Trajectory()->TimeLaw()), *path));
    auto lawWithin = [&](const LimitBox& box) {
        RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(nullptr);
        EXPECT_TRUE(PlanPointToPointMove(piece->profile.BeginWrite(), {0, 0, 0}, {0, 0, length}, box));
        piece->profile.Commit();
        RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(nullptr, {0, 0, 0});
        law->AppendWhole(piece);
        return law;
    };
    EXPECT_FALSE(plan.AxesHoldOnSamples(*lawWithin({0, 100, -1000, 1000, -10000, 10000}), *path));
    EXPECT_FALSE(plan.AxesHoldOnSamples(*lawWithin({0, 40, -3000, 3000, -1e6, 1e6}), *path));
    EXPECT_TRUE(plan.AxesHoldOnSamples(*lawWithin({0, 20, -200, 200, -2000, 2000}), *path));
}


// The axes' check on two axes along lines and arcs, against the full
// route (a fill given: the frame converted, the jet set filled, every entry
// looked up) and against the closed form of the path sampled every 10 us:
// seeded laws about the axes' limits (boxes scaled in time around the first
// that reaches them) get the same answer on both routes, pass where the
// dense closed form stays within every axis's maxima and are refused where
// it passes one by 1 %.
TEST(CurvedPathAxisLimitsTest, TheAxesCheckAgreesWithTheFullRouteAndDenseClosedForms) {
    RuntimeMutexScope mutexes;
    Layout xy;
    std::mt19937_64 random(192);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int within = 0, past = 0, near = 0;
    for (int k = 0; k < 32; ++k) {
        const bool arc = k % 2 == 0;
        const double x0 = -20 + 40 * unit(random), y0 = -20 + 40 * unit(random);
        const double r = 1 + 19 * unit(random), phi = (0.2 + 0.7 * unit(random)) * M_PI;
        const double heading = 2 * M_PI * unit(random), length = 1 + 39 * unit(random);
        // An arc from (x0, y0) about (x0 - r, y0) counter-clockwise to phi; a
        // line of the length along the heading.
        const double cx = x0 - r, cy = y0;
        MoveSpec m = arc ? ArcTo(cx + r * std::cos(phi), cy + r * std::sin(phi), cx, cy)
                         : LineTo(x0 + length * std::cos(heading), y0 + length * std::sin(heading));
        m.id = 1;
        SegmentBlendPathPlanner planner(nullptr);
        planner.Configure(xy.At({x0, y0}), Settings(200, 1000), xy.options);
        RtSharedPtr<PathItem> item = xy.Move(m);
        // Each axis its own maxima, its deceleration apart from its
        // acceleration.
        LimitSet axes[2];
        for (LimitSet& l : axes)
            l = {150 + 100 * unit(random), 1500 + 1000 * unit(random), 1000 + 2000 * unit(random),
                 15000 + 10000 * unit(random)};
        RtSharedPtr<DynLimit> maxima = ConstructCoordinatesDynLimit();
        maxima->BindCharts(xy.chart, 0, {});
        static_cast<CoordinatesDynLimit&>(*maxima).SetChartLimits(xy.chart, axes);
        item->maximumLimit = maxima;
        planner.EnqueueCommand(item);
        ASSERT_EQ(planner.ProcessCommands(), S_OK_);
        const RtSharedPtr<IPathJob> job = planner.PlannedJob(0);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->GetKind(), uint32_t(kJobPathMotion));
        const PathDynamicsPlanner& plan = static_cast<PathMotionJob*>(job.Get())->Plan();
        const RtSharedPtr<IPathGeometry> path = plan.Trajectory()->Path();
        const double total = path->GetPathLength();
        ASSERT_NEAR(total, arc ? r * phi : length, 1e-9);
        EXPECT_EQ(plan.PathCurves(*path), arc);
        PathLimitPair pair;
        pair.outer = plan.Limits().outer;
        pair.move = plan.Limits().move;
        pair.fill = [](const CMotionState& state, const PositionSet& set, JetSet& jets) {
            return FillConstraintStateFromChart(state, set, jets);
        };
        pair.UpdateFlags();
        PathDynamicsPlanner full;
        ASSERT_EQ(full.Plan(path, std::move(pair), 3), S_OK_);
        // The path's unit tangent and its derivatives in s at s.
        auto tangents = [&](double s, double (&d)[3][2]) {
            if (!arc) {
                d[0][0] = std::cos(heading), d[0][1] = std::sin(heading);
                d[1][0] = d[1][1] = d[2][0] = d[2][1] = 0;
                return;
            }
            const double t = s / r, c = std::cos(t), n = std::sin(t);
            d[0][0] = -n, d[0][1] = c;
            d[1][0] = -c / r, d[1][1] = -n / r;
            d[2][0] = n / (r * r), d[2][1] = -c / (r * r);
        };
        {
            // The closed form is the path's.
            HRESULT hr = S_OK_;
            CMotionState at;
            EvaluateAtPathLength(*path, hr, 0.5 * total, at, 3);
            ASSERT_GE(hr, 0);
            double d[3][2];
            tangents(0.5 * total, d);
            for (int i = 0; i < 2; ++i)
                for (int q = 0; q < 3; ++q)
                    ASSERT_NEAR((q == 0 ? at.velocity : q == 1 ? at.acceleration : at.jerk)[i], d[q][i], 1e-9);
        }
        // The largest share of an axis's maximum velocity, acceleration and
        // jerk over the law, each order apart.
        auto peaks = [&](const PathTimeLaw& law, double (&rho)[3]) {
            rho[0] = rho[1] = rho[2] = 0;
            const double end = law.GetDuration();
            // Every 10 us, and the middle of every phase (a phase shorter
            // than the step keeps its jerk).
            std::vector<double> times;
            for (double t = 0; t <= end; t += 1e-5) times.push_back(t);
            double t0 = 0;
            for (uint64_t i = 0; i < law.PieceCount(); ++i) {
                const TimeLawPiece& piece = law.Piece(i);
                const Profile* phases = piece.law->Phases();
                for (uint32_t n = 0; phases && n < phases->Count(); ++n)
                    times.push_back(t0 + std::fmin(0.5 * (phases->records[n].time + phases->records[n + 1].time),
                                                   piece.duration));
                t0 += piece.duration;
            }
            for (const double t : times) {
                double s = 0, v = 0, a = 0, j = 0;
                ASSERT_TRUE(law.EvaluateAtTime(t, s, v, a, j));
                double d[3][2];
                tangents(s, d);
                for (int i = 0; i < 2; ++i) {
                    const double xv = d[0][i] * v, xa = d[0][i] * a + d[1][i] * v * v;
                    const double xj = d[0][i] * j + 3 * d[1][i] * v * a + d[2][i] * v * v * v;
                    // Speeding up within the acceleration, slowing within the
                    // deceleration.
                    const double speeding = xa * xv > 0 ? axes[i].acceleration : axes[i].deceleration;
                    rho[0] = std::fmax(rho[0], std::fabs(xv) / axes[i].velocity);
                    if (std::fabs(xv) > 1e-10) rho[1] = std::fmax(rho[1], std::fabs(xa) / speeding);
                    rho[2] = std::fmax(rho[2], std::fabs(xj) / axes[i].jerk);
                }
            }
        };
        const double launch = k % 4 < 2 ? 0.0 : 0.5;
        // Null where the launch cannot come to rest within the path.
        auto lawIn = [&](const LimitBox& box) {
            RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(nullptr);
            if (!PlanPointToPointMove(piece->profile.BeginWrite(), {launch * box.vmax, 0, 0}, {0, 0, total}, box))
                return RtSharedPtr<PathTimeLaw>();
            piece->profile.Commit();
            RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(nullptr, {launch * box.vmax, 0, 0});
            law->AppendWhole(piece);
            return law;
        };
        const double v = 20 + 280 * unit(random), a = 200 + 5800 * unit(random), j = 2000 + 98000 * unit(random);
        const RtSharedPtr<PathTimeLaw> first = lawIn({0, v, -a, a, -j, j});
        if (!first) continue;
        double rho[3];
        peaks(*first, rho);
        // Scaled in time by f: the shares by f, f^2 and f^3.
        const double reach = std::fmin(1 / rho[0], std::fmin(1 / std::sqrt(rho[1]), 1 / std::cbrt(rho[2])));
        for (int q = 0; q < 3; ++q) {
            const double f = reach * (1 + 0.03 * (2 * unit(random) - 1));
            const double f2 = f * f, f3 = f2 * f;
            const RtSharedPtr<PathTimeLaw> law = lawIn({0, f * v, -f2 * a, f2 * a, -f3 * j, f3 * j});
            if (!law) continue;
            double shares[3];
            peaks(*law, shares);
            const double worst = std::fmax(shares[0], std::fmax(shares[1], shares[2]));
            const bool held = plan.AxesHoldOnSamples(*law, *path);
            SCOPED_TRACE(testing::Message() << std::setprecision(17) << (arc ? "arc r " : "line ")
                                            << (arc ? r : length) << " box " << f * v << " worst " << worst);
            EXPECT_EQ(held, full.AxesHoldOnSamples(*law, *path));
            EXPECT_EQ(plan.IsLawWithinAxes(*law, *path), full.IsLawWithinAxes(*law, *path));
            if (worst <= 1 - 1e-6) {
                EXPECT_TRUE(held);
                ++within;
            } else if (worst >= 1.01) {
                EXPECT_FALSE(held);
                ++past;
            } else {
                ++near;
            }
        }
    }
    std::printf("axes check: %d laws within, %d past, %d within 1 %% above\n", within, past, near);
    EXPECT_GE(within, 20);
    EXPECT_GE(past, 20);
}

}  // namespace curved_axis_limits_test
}  // namespace
