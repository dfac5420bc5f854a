#include "coordinated/planning/superposition_path_planner.h"

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"
#include "coordinated/planning/rectangle_run.h"
#include "ortelia/ortelia.h"
#include "runtime/task_fakes.h"

namespace {
namespace superposition_path_planner_test {

using namespace planning_test;

constexpr double kDt = 0.002;

struct Fixture {
    RuntimeMutexScope mutexes;
    Layout layout;
    std::unique_ptr<SuperpositionPathPlanner> planner = std::make_unique<SuperpositionPathPlanner>(nullptr);
    CMotionState state;
    double time = 0;

    explicit Fixture(McsChartType type, std::initializer_list<double> start) : layout(type) {
        EXPECT_EQ(planner->Configure(layout.At(start), Settings(10), layout.options), S_OK_);
    }
    HRESULT Step() {
        time += kDt;
        return planner->Evaluate(state, time, 2);
    }
    PathMotionJob& Last() { return static_cast<PathMotionJob&>(*planner->GetLastPlannedJob()); }
    HRESULT Plan(const MoveSpec& m, RtSharedPtr<CommandStatus> s = NewStatus()) {
        planner->EnqueueCommand(layout.Move(m, std::move(s)));
        return planner->ProcessCommands();
    }
};

TEST(SuperpositionTransitions, BlendLengthsFollowThePairAndThePathLengths) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {5, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    // L = 10 entered with blend-in 6.
    ASSERT_EQ(f.Plan(CornerMove({5, 10}, 2, kTransitionCornerDistanceAdvanced, {1, 6})), S_OK_);
    PathMotionJob& second = f.Last();
    EXPECT_NEAR(second.blendInLength, 6, 1e-12);
    // The new path is 4 long, so its blend-in 3 stays.
    ASSERT_EQ(f.Plan(CornerMove({9, 10}, 3, kTransitionCornerDistanceAdvanced, {5, 3})), S_OK_);
    EXPECT_NEAR(second.blendInLength, 5, 1e-12);
    EXPECT_NEAR(second.blendOutLength, 5, 1e-12);
    EXPECT_EQ(second.hasBlendOut, 1);
    EXPECT_NEAR(f.Last().blendInLength, 3, 1e-12);
    // A blend-in longer than the new path: 0.999 of it.
    PathMotionJob& third = f.Last();
    ASSERT_EQ(f.Plan(CornerMove({9, 13}, 4, kTransitionCornerDistanceAdvanced, {1, 3.5})), S_OK_);
    EXPECT_NEAR(f.Last().blendInLength, 0.999 * 3, 1e-12);
    EXPECT_NEAR(third.blendInLength, 3, 1e-12);
    EXPECT_NEAR(third.blendOutLength, 1, 1e-12);
    // A blend-out longer than the path: 0.999 L.
    PathMotionJob& fourth = f.Last();
    ASSERT_EQ(f.Plan(CornerMove({19, 13}, 5, kTransitionCornerDistance, {20})), S_OK_);
    EXPECT_NEAR(fourth.blendOutLength, 0.999 * 3, 1e-12);
    EXPECT_NEAR(f.Last().blendInLength, 0.999 * 10, 1e-12);
}

// The half-path floor of the shortening never raises a shorter blend-in.
TEST(SuperpositionTransitions, AShorteningNeverLengthensTheBlendIn) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {5, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({5, 10}, 2, kTransitionCornerDistanceAdvanced, {1, 3})), S_OK_);
    PathMotionJob& second = f.Last();
    // L = 10 < 8 + 3, max(10 - 8, 5) = 5 would lengthen it.
    ASSERT_EQ(f.Plan(CornerMove({8, 10}, 3, kTransitionCornerDistanceAdvanced, {8, 1})), S_OK_);
    EXPECT_NEAR(second.blendInLength, 3, 1e-12);
    EXPECT_NEAR(second.blendOutLength, 8, 1e-12);
}

TEST(SuperpositionTransitions, SmallOrInvalidPairs) {
    struct Case {
        int16_t transition;
        std::vector<double> params;
        HRESULT result;
        bool blends;
    };
    const Case cases[] = {
        {kTransitionCornerDistanceAdvanced, {1e-12, 1}, S_OK_, false},
        {kTransitionCornerDistanceAdvanced, {1, 1e-13}, S_OK_, false},
        {kTransitionCornerDistance, {1, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1e200, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {-1, 1}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, NAN}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, INFINITY}, kHrTransitionParameters, false},
        {kTransitionCornerDistanceAdvanced, {1, 2}, S_OK_, true},
    };
    for (const Case& c : cases) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec first;
        first.targets = {5, 0};
        ASSERT_EQ(f.Plan(first), S_OK_);
        PathMotionJob& previous = f.Last();
        RtSharedPtr<CommandStatus> s = NewStatus();
        f.Plan(CornerMove({5, 5}, 2, c.transition, c.params), s);
        if (c.result < 0) {
            EXPECT_EQ(ErrorOf(s), int32_t(c.result)) << c.params[0];
            EXPECT_EQ(&f.Last(), &previous);
        } else {
            EXPECT_NE(&f.Last(), &previous);
            EXPECT_EQ(f.Last().hasBlendIn != 0, c.blends);
            EXPECT_EQ(previous.hasBlendOut != 0, c.blends);
        }
    }
}

// The emitted setpoints of a run, one sample a cycle.
struct Trace {
    std::vector<std::array<double, 3>> p, v, a;
    int blendCycles = 0;
    double maxProgress = 0;
};

// Runs until the planner idles; counts the cycles in which a begun blend
// progress shaped the setpoint (until the blend job has its own plan).
HRESULT RunToIdle(Fixture& f, Trace& trace, int maxCycles = 40000) {
    for (int i = 0; i < maxCycles; ++i) {
        const HRESULT r = f.Step();
        if (r < 0) return r;
        std::array<double, 3> p{}, v{}, a{};
        for (uint64_t k = 0; k < 3 && k < f.state.position.Count(); ++k) {
            p[k] = f.state.position[k];
            v[k] = f.state.velocity[k];
            a[k] = f.state.acceleration[k];
        }
        trace.p.push_back(p);
        trace.v.push_back(v);
        trace.a.push_back(a);
        if (const RtSharedPtr<PathMotionJob> b = f.planner->BlendJob();
            b && f.planner->Progress().position > 0 && !f.planner->BlendHandedOver()) {
            // The progress never runs backwards nor off its path.
            EXPECT_GE(f.planner->Progress().velocity, 0);
            EXPECT_LE(f.planner->Progress().position, b->GetPathLength());
            ++trace.blendCycles;
            trace.maxProgress = std::fmax(trace.maxProgress, f.planner->Progress().position);
        }
        if (f.planner->GetActiveJobInfo().idle && i > 10) return S_OK_;
    }
    return E_FAIL_;
}

double Norm(const std::array<double, 3>& x) { return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); }
std::array<double, 3> Diff(const std::array<double, 3>& x, const std::array<double, 3>& y, double k) {
    return {(x[0] - y[0]) * k, (x[1] - y[1]) * k, (x[2] - y[2]) * k};
}

// The largest ratios to the bounds of a blend, from the emitted values and
// from finite differences of consecutive setpoints: the path speed (the
// coordinates as a vector) to the moves' speed, each coordinate to the
// maximum dynamics (twice the moves' box in this layout), and the vectors
// to both moves' boxes added (each move keeps its own); and how far the
// setpoints disagree with their own derivatives.
struct LimitRatios {
    double speed = 0, velocity = 0, acceleration = 0, jerk = 0, sumAcceleration = 0, sumJerk = 0;
    double positionMismatch = 0, velocityMismatch = 0;
};

LimitRatios Measure(const Trace& t, const Dynamics& d, double maximum = 2.0) {
    LimitRatios r;
    const double amax = std::fmax(d.a, d.d);
    auto each = [](double& m, const std::array<double, 3>& x, double limit) {
        for (double c : x) m = std::fmax(m, std::fabs(c) / limit);
    };
    auto whole = [](double& m, const std::array<double, 3>& x, double limit) { m = std::fmax(m, Norm(x) / limit); };
    for (size_t i = 0; i < t.p.size(); ++i) {
        whole(r.speed, t.v[i], d.v);
        each(r.velocity, t.v[i], maximum * d.v);
        each(r.acceleration, t.a[i], maximum * amax);
        whole(r.sumAcceleration, t.a[i], 2 * amax);
        if (i == 0) continue;
        const std::array<double, 3> dp = Diff(t.p[i], t.p[i - 1], 1 / kDt), dv = Diff(t.v[i], t.v[i - 1], 1 / kDt),
                                    da = Diff(t.a[i], t.a[i - 1], 1 / kDt);
        whole(r.speed, dp, d.v);
        each(r.velocity, dp, maximum * d.v);
        each(r.acceleration, dv, maximum * amax);
        each(r.jerk, da, maximum * d.j);
        whole(r.sumAcceleration, dv, 2 * amax);
        whole(r.sumJerk, da, 2 * d.j);
        for (int k = 0; k < 3; ++k) {
            // Trapezoid rule: exact to the jerk's share over one cycle.
            r.positionMismatch = std::fmax(
                r.positionMismatch, std::fabs(t.p[i][k] - t.p[i - 1][k] - kDt * (t.v[i][k] + t.v[i - 1][k]) / 2));
            r.velocityMismatch = std::fmax(
                r.velocityMismatch, std::fabs(t.v[i][k] - t.v[i - 1][k] - kDt * (t.a[i][k] + t.a[i - 1][k]) / 2));
        }
    }
    return r;
}

// slack: what the setpoints may disagree with their derivatives beyond that
// (a path whose length is tabled).
void ExpectWithinLimits(const LimitRatios& r, const Dynamics& d, const std::string& what, double slack = 1e-12) {
    constexpr double kSlack = 1 + 1e-7;
    EXPECT_LE(r.speed, kSlack) << what;
    EXPECT_LE(r.velocity, kSlack) << what;
    EXPECT_LE(r.acceleration, kSlack) << what;
    EXPECT_LE(r.jerk, kSlack) << what;
    EXPECT_LE(r.sumAcceleration, kSlack) << what;
    EXPECT_LE(r.sumJerk, kSlack) << what;
    // Setpoints that agree with their derivatives (the sum of two
    // jerk-limited motions leaves at most 2 J dt^3 / 4 and 2 J dt^2 / 2 over
    // a cycle).
    EXPECT_LE(r.positionMismatch, 2 * d.j * kDt * kDt * kDt / 4 + slack) << what;
    EXPECT_LE(r.velocityMismatch, 2 * d.j * kDt * kDt / 2 + slack) << what;
}

// Two moves through a corner of the given turn: the setpoints of the whole
// run keep the limits, cycle by cycle.
TEST(SuperposedLimits, CornersKeepTheLimitsOfBothMoves) {
    std::mt19937 random(106);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double turns[] = {10, 30, 45, 60, 90, 120, 150, 175};
    int blended = 0;
    for (const double turn : turns) {
        for (int k = 0; k < 3; ++k) {
            Dynamics d;
            d.v = 0.5 + 2.0 * unit(random);
            d.a = 2.0 + 4.0 * unit(random);
            d.d = d.a * (0.5 + unit(random));
            d.j = 20.0 + 40.0 * unit(random);
            const double out = 0.2 + 1.5 * unit(random), in = 0.2 + 1.5 * unit(random);
            const double first = 2.0 + 4.0 * unit(random), second = 2.0 + 4.0 * unit(random);
            const double angle = turn * M_PI / 180;
            const double target[2] = {first + second * std::cos(angle), second * std::sin(angle)};
            Fixture f(kMcsChartXY, {0, 0});
            MoveSpec m;
            m.dyn = d;
            m.targets = {first, 0};
            RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
            ASSERT_EQ(f.Plan(m, s[0]), S_OK_);
            ASSERT_EQ(f.Plan(CornerMove({target[0], target[1]}, 2, kTransitionCornerDistanceAdvanced, {out, in}, d),
                             s[1]),
                      S_OK_);
            Trace trace;
            const std::string what = "turn " + std::to_string(turn) + " case " + std::to_string(k);
            ASSERT_EQ(RunToIdle(f, trace), S_OK_) << what;
            ExpectWithinLimits(Measure(trace, d), d, what);
            EXPECT_NEAR(f.state.position[0], target[0], 1e-9) << what;
            EXPECT_NEAR(f.state.position[1], target[1], 1e-9) << what;
            EXPECT_NEAR(std::hypot(f.state.velocity[0], f.state.velocity[1]), 0, 1e-9) << what;
            EXPECT_LE(trace.maxProgress, in + 1e-12) << what;
            for (auto& st : s) EXPECT_EQ(StateOf(st), kCommandDone) << what;
            blended += trace.blendCycles > 10;
        }
    }
    // The gentle corners do blend.
    EXPECT_GE(blended, 6);
}

// Curved moves blend through the path evaluation: a line into an arc and
// the arc into a line, the arc turning either way at the first corner. An
// arc alone already leaves its tangential limits for a little centripetal
// acceleration; the blends add nothing beyond what the moves do unblended.
TEST(SuperposedLimits, ArcsKeepTheLimitsOfBothMoves) {
    const Dynamics d{1.0, 4.0, 4.0, 40.0};
    auto run = [&](uint16_t kind, bool blend, Trace& trace) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec line1;
        line1.dyn = d;
        line1.targets = {4, 0};
        const int16_t transition = blend ? kTransitionCornerDistanceAdvanced : kTransitionNone;
        const std::vector<double> pair = blend ? std::vector<double>{0.8, 0.8} : std::vector<double>{};
        MoveSpec arc = CornerMove({4, 4}, 2, transition, pair, d), last = CornerMove({0, 4}, 3, transition, pair, d);
        if (!blend) arc.buffer = last.buffer = kPathBufferBuffered;
        arc.type = kElementCircular;
        arc.circleMode = kCircleAboutCentre;
        arc.arcKind = kind;
        arc.aux = {4, 2};
        ASSERT_EQ(f.Plan(line1), S_OK_);
        ASSERT_EQ(f.Plan(arc), S_OK_);
        ASSERT_EQ(f.Plan(last), S_OK_);
        ASSERT_EQ(RunToIdle(f, trace), S_OK_);
        EXPECT_NEAR(f.state.position[0], 0, 1e-9);
        EXPECT_NEAR(f.state.position[1], 4, 1e-9);
    };
    for (const uint16_t kind : {uint16_t(0x3001), uint16_t(0x3000)}) {
        const std::string what = "arc kind " + std::to_string(kind);
        Trace blended, plain;
        run(kind, true, blended);
        run(kind, false, plain);
        const LimitRatios r = Measure(blended, d), alone = Measure(plain, d);
        EXPECT_EQ(plain.blendCycles, 0) << what;
        EXPECT_GT(blended.blendCycles, 10) << what;
        EXPECT_LE(r.speed, std::fmax(1.0, alone.speed) + 1e-7) << what;
        EXPECT_LE(r.acceleration, std::fmax(1.0, alone.acceleration) + 1e-7) << what;
        EXPECT_LE(r.jerk, std::fmax(1.0, alone.jerk) + 1e-7) << what;
        EXPECT_LE(r.positionMismatch, d.j * kDt * kDt * kDt / 4 + 1e-12) << what;
        EXPECT_LE(r.velocityMismatch, d.j * kDt * kDt / 2 + 1e-12) << what;
    }
}

// The look-ahead reads a curved blend path from its table: against the path
// itself (displacement from its start, derivatives by length) at points
// between the nodes.
TEST(SuperposedLimits, CurvedBlendTableFollowsThePath) {
    const Dynamics d{1.0, 4.0, 4.0, 40.0};
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec line1;
    line1.dyn = d;
    line1.targets = {4, 0};
    MoveSpec arc = CornerMove({4, 4}, 2, kTransitionCornerDistanceAdvanced, {0.8, 1.2}, d);
    arc.type = kElementCircular;
    arc.circleMode = kCircleAboutCentre;
    arc.arcKind = 0x3001;
    arc.aux = {4, 2};
    ASSERT_EQ(f.Plan(line1), S_OK_);
    ASSERT_EQ(f.Plan(arc), S_OK_);
    for (int i = 0; i < 5000 && !f.planner->BlendJob(); ++i) ASSERT_EQ(f.Step(), S_OK_);
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    ASSERT_TRUE(blend);
    double q[12], d1[12], d2[12], d3[12];
    EXPECT_FALSE(f.planner->TableAt(1.2 + 1e-6, q, d1, d2, d3));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0.0, 1.2);
    double worst[3] = {0, 0, 0};
    for (int k = 0; k < 200; ++k) {
        const double x = at(random);
        ASSERT_TRUE(f.planner->TableAt(x, q, d1, d2, d3));
        // The circle about (4, 2) through (4, 0), counter-clockwise.
        const double phi = -M_PI / 2 + x / 2;
        const double p[2] = {4 + 2 * std::cos(phi) - 4, 2 + 2 * std::sin(phi)};
        const double v[2] = {-std::sin(phi), std::cos(phi)};
        const double a[2] = {-std::cos(phi) / 2, -std::sin(phi) / 2};
        for (int i = 0; i < 2; ++i) {
            worst[0] = std::fmax(worst[0], std::fabs(q[i] - p[i]));
            worst[1] = std::fmax(worst[1], std::fabs(d1[i] - v[i]));
            worst[2] = std::fmax(worst[2], std::fabs(d2[i] - a[i]));
        }
    }
    EXPECT_LE(worst[0], 1e-12);
    EXPECT_LE(worst[1], 1e-10);
    EXPECT_LE(worst[2], 1e-7);
}

// The XYZ polyline with superposed corners: continuous, within the limits
// and at rest on the target.
TEST(SuperposedCorners, XyzPolylineIsContinuousAndEndsAtRest) {
    Fixture f(kMcsChartXYZ, {0, 0, 0});
    const Dynamics dyn{2.0, 4.0, 4.0, 40.0};
    RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()};
    MoveSpec first;
    first.dyn = dyn;
    first.targets = {6, 0, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({6, 4, 3}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5}, dyn), s[1]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({0, 4, 3}, 3, kTransitionCornerDistanceAdvanced, {1, 1.5}, dyn), s[2]), S_OK_);
    Trace trace;
    ASSERT_EQ(RunToIdle(f, trace), S_OK_);
    const LimitRatios r = Measure(trace, dyn);
    ExpectWithinLimits(r, dyn, "xyz");
    double maxDv = 0;
    for (size_t i = 1; i < trace.v.size(); ++i) maxDv = std::fmax(maxDv, Norm(Diff(trace.v[i], trace.v[i - 1], 1)));
    EXPECT_LE(maxDv, 2 * dyn.a * kDt + 1e-9);
    const double target[3] = {0, 4, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f.state.position[k], target[k], 1e-9);
        EXPECT_NEAR(f.state.velocity[k], 0, 1e-9);
    }
    for (auto& st : s) EXPECT_EQ(StateOf(st), kCommandDone);
}

TEST(SuperposedCorners, ActivatedFromTheRingKeepsNoBlendIn) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {5, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    // Planned with a blend-in, but the first job is done before it comes.
    for (int i = 0; i < 5000 && !f.planner->GetActiveJobInfo().idle; ++i) ASSERT_EQ(f.Step(), S_OK_);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        if (f.planner->GetActiveJobInfo().idle) break;
    }
    ASSERT_EQ(f.Plan(CornerMove({5, 5}, 2, kTransitionCornerDistanceAdvanced, {1, 2})), S_OK_);
    PathMotionJob& second = f.Last();
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(second.hasBlendIn, 0);
    EXPECT_EQ(second.blendInLength, 0);
}

// A blocker between two moves: blended only when released by the time the
// blend is admitted, its status then carried by the active move.
TEST(SuperposedCorners, BlockerBetweenMovesBlendsOnlyWhenReleased) {
    for (const bool release : {false, true}) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec first;
        first.targets = {6, 0};
        ASSERT_EQ(f.Plan(first), S_OK_);
        RtSharedPtr<CommandStatus> blocker = NewStatus();
        f.planner->EnqueueCommand(RtSharedPtr<IPathItem>(Blocker(5, 9, blocker)));
        ASSERT_EQ(f.Plan(CornerMove({6, 6}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5})), S_OK_);
        if (release) {
            EXPECT_TRUE(f.planner->ReleaseBlocker(5));
        }
        bool blended = false;
        for (int i = 0; i < 6000; ++i) {
            ASSERT_EQ(f.Step(), S_OK_);
            blended = blended || f.planner->IsBlendActive();
            if (!release && f.time > 10) break;
        }
        EXPECT_EQ(blended, release);
        if (release) {
            EXPECT_EQ(StateOf(blocker), kCommandDone);
            EXPECT_NEAR(f.state.position[1], 6, 1e-9);
        } else {
            EXPECT_NEAR(f.state.position[0], 6, 1e-9);
            EXPECT_NEAR(f.state.position[1], 0, 1e-9);
        }
    }
}

// (0, 0) -> (6, 0) -> (6, 6), the corner blended with (1, 1.5).
void PlanRightAngle(Fixture& f, RtSharedPtr<CommandStatus> s[2]) {
    MoveSpec first;
    first.targets = {6, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({6, 6}, 2, kTransitionCornerDistanceAdvanced, {1, 1.5}), s[1]), S_OK_);
}

// (0, 0) -> (4, 0) and on at 0.5 rad, the corner blended with (1, 1).
void PlanGentleCorner(Fixture& f) {
    const Dynamics d{2.0, 4.0, 4.0, 40.0};
    MoveSpec first;
    first.dyn = d;
    first.targets = {4, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({4 + 4 * std::cos(0.5), 4 * std::sin(0.5)}, 2, kTransitionCornerDistanceAdvanced,
                                {1, 1}, d)),
              S_OK_);
}

// A halt with nothing to stop is Done at once; the job list during a blend:
// the active job, the blend job flagged as blending, then the ring, at most
// ten records, and the active job even for a count of 0.
TEST(SuperposedCorners, IdleHaltAndTheJobListDuringABlend) {
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> idle = NewStatus();
    ASSERT_EQ(f.planner->Halt(RefOf(idle), -4.0, 40.0, 1.0), S_OK_);
    EXPECT_EQ(StateOf(idle), kCommandDone);
    ASSERT_NO_FATAL_FAILURE(PlanGentleCorner(f));
    for (uint32_t i = 0; i < 12; ++i) f.planner->EnqueueCommand(Dwell(0.5, 100 + i));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
    for (int i = 0; i < 20000 && !(f.planner->IsBlendActive() && f.planner->Progress().position > 0); ++i)
        ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->IsBlendActive());
    JobInfoList list;
    f.planner->GetJobInfoList(list, 20);
    ASSERT_EQ(list.count, 10u);
    EXPECT_EQ(list.records[0].jobId, 1u);
    EXPECT_EQ(list.records[0].active, 1);
    EXPECT_EQ(list.records[1].jobId, 2u);
    EXPECT_EQ(list.records[1].active, 1);
    EXPECT_EQ(list.records[2].jobId, 100u);
    EXPECT_EQ(list.records[2].active, 0);
    f.planner->GetJobInfoList(list, 0);
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(f.planner->GetActiveJobInfo().blend, 1);
}

// From the blend's first step to the end of the path (the hand-over to the
// blend job's own plan included) Evaluate allocates nothing: it runs in the
// execution task.
TEST(SuperposedCorners, TheBlendAndItsHandOverAllocateNothing) {
    Fixture f(kMcsChartXY, {0, 0});
    ASSERT_NO_FATAL_FAILURE(PlanGentleCorner(f));
    int i = 0;
    for (; i < 20000 && !(f.planner->BlendJob() && f.planner->Progress().position > 0); ++i)
        ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_LT(i, 20000);
    const OrteliaMemStats before = OrteliaGetMemStats();
    bool handedOver = false;
    for (i = 0; i < 20000 && !f.planner->GetActiveJobInfo().idle; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        handedOver = handedOver || f.planner->BlendHandedOver();
    }
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(f.planner->GetActiveJobInfo().idle);
    EXPECT_EQ(OrteliaGetMemStats().allocations - before.allocations, 0);
}

TEST(SuperposedCorners, HaltBeforeTheBlendBeginsAbortsTheBlendJob) {
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
    ASSERT_NO_FATAL_FAILURE(PlanRightAngle(f, s));
    for (int i = 0; i < 20; ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->BlendJob());
    ASSERT_FALSE(f.planner->IsBlendActive());
    RtSharedPtr<CommandStatus> halt = NewStatus();
    ASSERT_EQ(f.planner->Halt(RefOf(halt), -4.0, 40.0, 1.0), S_OK_);
    EXPECT_FALSE(f.planner->BlendJob());
    EXPECT_EQ(StateOf(s[1]), kCommandAborted);
    for (int i = 0; i < 5000 && !f.planner->GetActiveJobInfo().idle; ++i) ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_NEAR(f.state.position[1], 0, 1e-12);
    EXPECT_LT(f.state.position[0], 6);
    EXPECT_NEAR(std::hypot(f.state.velocity[0], f.state.velocity[1]), 0, 1e-9);
    EXPECT_EQ(StateOf(halt), kCommandDone);
}

TEST(SuperposedCorners, HaltDuringABlendComesToRestAndStays) {
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
    ASSERT_NO_FATAL_FAILURE(PlanRightAngle(f, s));
    int i = 0;
    for (; i < 20000 && !f.planner->IsBlendActive(); ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->IsBlendActive());
    for (int k = 0; k < 20; ++k) ASSERT_EQ(f.Step(), S_OK_);
    RtSharedPtr<CommandStatus> halt = NewStatus();
    ASSERT_EQ(f.planner->Halt(RefOf(halt), -4.0, 40.0, 1.0), S_OK_);
    double last[2] = {0, 0};
    int still = 0;
    for (i = 0; i < 20000 && still < 200; ++i) {
        ASSERT_EQ(f.Step(), S_OK_);
        const bool rest = std::hypot(f.state.velocity[0], f.state.velocity[1]) < 1e-12 &&
                          std::hypot(f.state.position[0] - last[0], f.state.position[1] - last[1]) < 1e-12;
        still = rest ? still + 1 : 0;
        last[0] = f.state.position[0];
        last[1] = f.state.position[1];
    }
    EXPECT_GE(still, 200);
    // Came to rest short of the second target.
    EXPECT_LT(f.state.position[1], 6 - 1e-6);
}

// The blend job's plan for a halt from a progress at rest short of its end:
// a window of positive length (L - s) 1e-15 that begins where the progress
// stands; at the end there is nothing left to plan.
TEST(SuperposedCorners, AHaltPlanFromAProgressAtRestHasAWindow) {
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {4, 3};
    ASSERT_EQ(f.Plan(first), S_OK_);
    PathMotionJob& job = f.Last();
    const double length = job.GetPathLength();
    ASSERT_NEAR(length, 5, 1e-12);
    for (const double s : {0.0, 2.0, 4.5}) {
        RtSharedPtr<IPathGeometry> view;
        RtSharedPtr<IMotionLaw> law;
        BlendProgress rest;
        rest.position = s;
        ASSERT_EQ(f.planner->PlanBlendRest(job, rest, true, view, law), S_OK_) << s;
        // s + (L - s) 1e-15 rounds to the spacing of doubles near s.
        EXPECT_GT(view->GetPathLength(), 0) << s;
        EXPECT_NEAR(view->GetPathLength(), (length - s) * 1e-15, 2.3e-16 * s + 1e-30) << s;
        CMotionState at;
        HRESULT r = S_OK_;
        EvaluateAtPathLength(*view, r, 0.0, at, 0);
        ASSERT_EQ(r, S_OK_);
        EXPECT_NEAR(at.position[0], 4 * s / 5, 1e-12) << s;
        EXPECT_NEAR(at.position[1], 3 * s / 5, 1e-12) << s;
    }
    RtSharedPtr<IPathGeometry> view;
    RtSharedPtr<IMotionLaw> law;
    BlendProgress end;
    end.position = length;
    EXPECT_EQ(f.planner->PlanBlendRest(job, end, true, view, law), kHrPathNotPlanned);
}

// A gentle corner (pair 1, 0.8) run until its blend job is admitted and its
// progress has reached `progress`.
void RunGentleCornerTo(Fixture& f, double progress) {
    MoveSpec first;
    first.targets = {4, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({4 + 4 * std::cos(0.3), 4 * std::sin(0.3)}, 2, kTransitionCornerDistanceAdvanced,
                                {1, 0.8}, Dynamics())),
              S_OK_);
    for (int i = 0; i < 5000 && (!f.planner->BlendJob() || f.planner->Progress().position < progress); ++i)
        ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->BlendJob());
}

// Two evaluations at one time leave the progress as it was; the progress
// reaches no further than the blend-in before the active move ends, and the
// blend move then runs on a plan of its own (handed over) from there.
TEST(SuperposedCorners, ProgressStandsForAZeroStepAndHandsOverAtTheActiveEnd) {
    Fixture f(kMcsChartXY, {0, 0});
    ASSERT_NO_FATAL_FAILURE(RunGentleCornerTo(f, 0.1));
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    const BlendProgress before = f.planner->Progress();
    ASSERT_EQ(f.planner->Evaluate(f.state, f.time, 2), S_OK_);
    EXPECT_EQ(f.planner->Progress().position, before.position);
    EXPECT_EQ(f.planner->Progress().velocity, before.velocity);
    EXPECT_EQ(f.planner->Progress().acceleration, before.acceleration);
    double reached = 0;
    while (f.planner->BlendJob()) {
        reached = f.planner->Progress().position;
        ASSERT_EQ(f.Step(), S_OK_);
    }
    EXPECT_LE(reached, blend->blendInLength + 1e-12);
    EXPECT_GT(reached, 0.1);
    // Now the active job, on its own plan over the rest of its path.
    EXPECT_EQ(f.planner->ActiveJob().Get(), static_cast<IPathJob*>(blend.Get()));
    EXPECT_TRUE(f.planner->BlendHandedOver());
    EXPECT_NEAR(blend->GetPathLength(), 4 - f.planner->Progress().position, 1e-9);
}

// A move appended while the blend runs shortens the blend job's blend-in
// (its own blend-out takes the rest of the path): the timing request it
// raises comes after the progress moved and is dropped.
TEST(SuperposedCorners, ATimingRequestAfterTheProgressMovedIsDropped) {
    const Dynamics d;
    Fixture f(kMcsChartXY, {0, 0});
    MoveSpec first;
    first.targets = {6, 0};
    ASSERT_EQ(f.Plan(first), S_OK_);
    // A blend-out window long enough for the whole blend-in.
    const double corner[2] = {6 + 3 * std::cos(0.3), 3 * std::sin(0.3)};
    ASSERT_EQ(f.Plan(CornerMove({corner[0], corner[1]}, 2, kTransitionCornerDistanceAdvanced, {4, 2.5}, d)), S_OK_);
    for (int i = 0; i < 5000 && f.planner->Progress().position < 0.05; ++i) ASSERT_EQ(f.Step(), S_OK_);
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    ASSERT_TRUE(blend);
    const double start = f.planner->BlendStartTime(), blendIn = blend->blendInLength;
    EXPECT_NEAR(blendIn, 2.5, 1e-12);
    // L = 3 < 2 + 2.5: the blend-in becomes max(3 - 2, 1.5).
    ASSERT_EQ(f.Plan(CornerMove({corner[0], corner[1] + 3}, 3, kTransitionCornerDistanceAdvanced, {2, 1}, d)), S_OK_);
    EXPECT_NEAR(blend->blendInLength, 1.5, 1e-12);
    ASSERT_EQ(f.Step(), S_OK_);
    EXPECT_EQ(f.planner->BlendStartTime(), start);
    Trace trace;
    ASSERT_EQ(RunToIdle(f, trace), S_OK_);
    ExpectWithinLimits(Measure(trace, d), d, "shortened");
    EXPECT_NEAR(f.state.position[0], corner[0], 1e-9);
    EXPECT_NEAR(f.state.position[1], corner[1] + 3, 1e-9);
}

// A blend-in shortened to where a running progress already is: the next
// cycle hands the blend over at its blend-in while the active job still
// runs, its own plan superposed on the active job's tail up to that end.
// Run out, or halted during that overlap: continuous, at rest at the end, and
// with the halt one stop that keeps the halt's values.
TEST(SuperposedCorners, ABlendInReachedBeforeTheActiveEndHandsOverThere) {
    const Dynamics d;
    for (const bool halted : {false, true}) {
        const std::string what = halted ? "halted" : "run out";
        Fixture f(kMcsChartXY, {0, 0});
        RtSharedPtr<CommandStatus> s[3] = {NewStatus(), NewStatus(), NewStatus()};
        MoveSpec first;
        first.targets = {6, 0};
        ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
        // A short second move, so that its blend-in can be shortened below
        // where its progress gets before the first move ends.
        const double corner[2] = {6 + 0.45 * std::cos(0.3), 0.45 * std::sin(0.3)};
        ASSERT_EQ(
            f.Plan(CornerMove({corner[0], corner[1]}, 2, kTransitionCornerDistanceAdvanced, {4, 0.4}, d), s[1]),
            S_OK_);
        Trace trace;
        auto record = [&] {
            std::array<double, 3> p{}, v{}, a{};
            for (int k = 0; k < 2; ++k) {
                p[k] = f.state.position[k];
                v[k] = f.state.velocity[k];
                a[k] = f.state.acceleration[k];
            }
            trace.p.push_back(p);
            trace.v.push_back(v);
            trace.a.push_back(a);
        };
        for (int i = 0; i < 5000 && f.planner->Progress().position < 0.25; ++i) {
            ASSERT_EQ(f.Step(), S_OK_);
            record();
        }
        const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
        ASSERT_TRUE(blend) << what;
        const double reached = f.planner->Progress().position;
        // L = 0.45 < 0.4 + 0.4: max(0.45 - 0.4, 0.225) = 0.225, but not below
        // the progress.
        ASSERT_EQ(f.Plan(CornerMove({corner[0], corner[1] + 3}, 3, kTransitionCornerDistanceAdvanced, {0.4, 0.2}, d),
                         s[2]),
                  S_OK_);
        EXPECT_EQ(blend->blendInLength, reached) << what;
        ASSERT_EQ(f.Step(), S_OK_);
        record();
        EXPECT_TRUE(f.planner->BlendHandedOver()) << what;
        EXPECT_EQ(f.planner->BlendJob().Get(), blend.Get()) << what;
        EXPECT_EQ(f.planner->StepCounts().overlapping, 1u) << what;
        EXPECT_EQ(f.planner->StepCounts().atBlendIn, 1u) << what;
        for (int i = 0; i < 5 && f.planner->BlendJob(); ++i) {
            ASSERT_EQ(f.Step(), S_OK_);
            record();
        }
        ASSERT_TRUE(f.planner->BlendJob()) << what;
        RtSharedPtr<CommandStatus> halt = NewStatus();
        if (halted) {
            ASSERT_EQ(f.planner->Halt(RefOf(halt), -d.d, d.j, 1.0), S_OK_) << what;
            EXPECT_EQ(StateOf(s[1]), kCommandAborted) << what;
        }
        ASSERT_EQ(RunToIdle(f, trace), S_OK_) << what;
        const LimitRatios r = Measure(trace, d);
        EXPECT_LE(r.positionMismatch, 2 * d.j * kDt * kDt * kDt / 4 + 1e-6) << what;
        EXPECT_LE(r.velocityMismatch, 2 * d.j * kDt * kDt / 2 + 1e-6) << what;
        EXPECT_NEAR(std::hypot(f.state.velocity[0], f.state.velocity[1]), 0, 1e-12) << what;
        if (halted) {
            EXPECT_EQ(StateOf(halt), kCommandDone) << what;
            EXPECT_GT(std::hypot(f.state.position[0] - corner[0], f.state.position[1] - corner[1] - 3), 1e-3) << what;
        } else {
            EXPECT_LE(r.speed, 1 + 1e-7) << what;
            EXPECT_NEAR(f.state.position[0], corner[0], 1e-9) << what;
            EXPECT_NEAR(f.state.position[1], corner[1] + 3, 1e-9) << what;
            for (auto& st : s) EXPECT_EQ(StateOf(st), kCommandDone) << what;
        }
    }
}

// AbortAll during a running blend: both jobs Aborted; the next blend is
// admitted with a fresh progress and timing and keeps the limits.
TEST(SuperposedCorners, AnAdmissionAfterAbortAllStartsClean) {
    const Dynamics d;
    Fixture f(kMcsChartXY, {0, 0});
    RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
    MoveSpec first;
    first.targets = {4, 0};
    ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({4 + 4 * std::cos(0.3), 4 * std::sin(0.3)}, 2, kTransitionCornerDistanceAdvanced,
                                {1, 1}, d),
                     s[1]),
              S_OK_);
    for (int i = 0; i < 5000 && f.planner->Progress().position < 0.1; ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->BlendJob());
    f.planner->AbortAll(0, f.layout.At({1, 1}));
    EXPECT_EQ(StateOf(s[0]), kCommandAborted);
    EXPECT_EQ(StateOf(s[1]), kCommandAborted);
    EXPECT_FALSE(f.planner->BlendJob());
    // From rest at the standstill again.
    ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->ResetTimeBaseIfIdle());
    f.time = 0;
    first.targets = {5, 1};
    ASSERT_EQ(f.Plan(first), S_OK_);
    ASSERT_EQ(f.Plan(CornerMove({5 + 4 * std::cos(0.3), 1 + 4 * std::sin(0.3)}, 3,
                                kTransitionCornerDistanceAdvanced, {1, 1}, d)),
              S_OK_);
    Trace trace;
    ASSERT_EQ(RunToIdle(f, trace), S_OK_);
    ExpectWithinLimits(Measure(trace, d), d, "after AbortAll");
    EXPECT_GT(trace.blendCycles, 10);
    EXPECT_NEAR(f.state.position[0], 5 + 4 * std::cos(0.3), 1e-9);
    EXPECT_NEAR(f.state.position[1], 1 + 4 * std::sin(0.3), 1e-9);
}

// A halt while the blend progress runs: one stop along the path both moves
// trace from there; the setpoints keep the limits (the halt's own
// deceleration and jerk where they are larger), the blend move's command is
// Aborted, the halt Done, and nothing moves after the rest.
TEST(SuperposedCorners, HaltDuringARunningBlendStopsWithinTheLimits) {
    const Dynamics d{2.0, 4.0, 4.0, 40.0};
    const struct {
        double progress, deceleration, jerk;
    } cases[] = {{0.02, -4.0, 40.0}, {0.2, -4.0, 40.0}, {0.3, -8.0, 80.0}, {0.45, -3.0, 30.0}};
    for (const auto& c : cases) {
        const std::string what = "halt at progress " + std::to_string(c.progress);
        Fixture f(kMcsChartXY, {0, 0});
        RtSharedPtr<CommandStatus> s[2] = {NewStatus(), NewStatus()};
        MoveSpec first;
        first.targets = {4, 0};
        ASSERT_EQ(f.Plan(first, s[0]), S_OK_);
        const double angle = 30 * M_PI / 180;
        const double target[2] = {4 + 4 * std::cos(angle), 4 * std::sin(angle)};
        ASSERT_EQ(f.Plan(CornerMove({target[0], target[1]}, 2, kTransitionCornerDistanceAdvanced, {1, 1}, d), s[1]),
                  S_OK_);
        Trace trace;
        for (int i = 0; i < 5000 && f.planner->Progress().position < c.progress; ++i) {
            ASSERT_EQ(f.Step(), S_OK_);
            trace.p.push_back({f.state.position[0], f.state.position[1], 0});
            trace.v.push_back({f.state.velocity[0], f.state.velocity[1], 0});
            trace.a.push_back({f.state.acceleration[0], f.state.acceleration[1], 0});
        }
        ASSERT_TRUE(f.planner->BlendJob()) << what;
        ASSERT_GE(f.planner->Progress().position, c.progress) << what;
        RtSharedPtr<CommandStatus> halt = NewStatus();
        ASSERT_EQ(f.planner->Halt(RefOf(halt), c.deceleration, c.jerk, 1.0), S_OK_) << what;
        EXPECT_EQ(StateOf(s[1]), kCommandAborted) << what;
        ASSERT_EQ(RunToIdle(f, trace), S_OK_) << what;
        Dynamics bounds = d;
        bounds.d = std::fmax(d.d, -c.deceleration);
        bounds.j = std::fmax(d.j, c.jerk);
        // The stop's path is the sum of both moves, its length tabled: a few
        // 1e-7 per cycle between the setpoints and their derivatives.
        ExpectWithinLimits(Measure(trace, bounds), bounds, what, 1e-6);
        EXPECT_EQ(StateOf(halt), kCommandDone) << what;
        EXPECT_NE(StateOf(s[0]), kCommandDone) << what;
        EXPECT_EQ(StateOf(s[1]), kCommandAborted) << what;
        const double rest[2] = {f.state.position[0], f.state.position[1]};
        EXPECT_NEAR(std::hypot(f.state.velocity[0], f.state.velocity[1]), 0, 1e-12) << what;
        for (int i = 0; i < 200; ++i) ASSERT_EQ(f.Step(), S_OK_);
        EXPECT_EQ(f.state.position[0], rest[0]) << what;
        EXPECT_EQ(f.state.position[1], rest[1]) << what;
        // Short of the second target, past the corner.
        EXPECT_LT(std::hypot(rest[0] - target[0], rest[1] - target[1]), 4 - 1e-3) << what;
        EXPECT_GT(rest[1], 0) << what;
    }
}

// The step inside bounds from the active job's dynamic limits, driven on its
// own from a running blend: a zero step leaves the progress alone, and each
// step that the switch-time search accepts leaves a progress that moves
// forwards on the blend path.
TEST(SuperposedCorners, TheBoundedStepKeepsItsProgressOnThePath) {
    Fixture f(kMcsChartXY, {0, 0});
    ASSERT_NO_FATAL_FAILURE(RunGentleCornerTo(f, 0.02));
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    const RtSharedPtr<IPathJob> active = f.planner->ActiveJob();
    const double length = blend->GetPathLength();
    CMotionState state;
    double local = f.time - f.planner->TimeBase();
    ASSERT_GE(active->Evaluate(local, state, 3), 0);

    const BlendProgress before = f.planner->Progress();
    ASSERT_EQ(f.planner->AdvanceBlendProgress(0.0, *blend, *active, state, local), S_OK_);
    EXPECT_EQ(f.planner->Progress().position, before.position);
    EXPECT_EQ(f.planner->Progress().velocity, before.velocity);
    EXPECT_EQ(f.planner->Progress().acceleration, before.acceleration);
    EXPECT_EQ(f.planner->Progress().jerk, before.jerk);

    int solved = 0;
    for (int i = 0; i < 400 && !f.planner->BlendHandedOver() && local + kDt < active->GetDuration(); ++i) {
        const BlendProgress p = f.planner->Progress();
        const ProgressBounds B = f.planner->BlendLimitsAhead(kDt, *blend, *active, state, local);
        const ProgressState current{p.velocity, p.acceleration, p.position};
        ProgressState P = IntegrateProgressTowardLimit(current, kDt, B, B.accelerationCap);
        const bool usable = B.vmax >= 1e-10 && IsLimitBoxValidWithMinimum(B.Box(), 1e-8, 1e-4);
        const bool accepted = usable && SolveBlendSwitchTime(P, current, B, kDt, blend->blendInLength,
                                                              active->GetDuration() - local, length);
        ASSERT_EQ(f.planner->AdvanceBlendProgress(kDt, *blend, *active, state, local), S_OK_);
        local += kDt;
        ASSERT_GE(active->Evaluate(local, state, 3), 0);
        if (!accepted) continue;
        ++solved;
        const BlendProgress& q = f.planner->Progress();
        EXPECT_GE(q.velocity, 0.0) << i;
        EXPECT_GE(q.position, 0.0) << i;
        EXPECT_LE(q.position, length) << i;
        EXPECT_NEAR(q.jerk, (q.acceleration - p.acceleration) / kDt, 1e-9) << i;
    }
    EXPECT_GT(solved, 10);
}

// Where no dynamic limit forms a bound (an active job without limits) the
// bounds stay NaN: the bounded step waits while the progress is at rest and
// coasts with jerk 0 once it moves.
TEST(SuperposedCorners, WithoutBoundsTheBoundedStepWaitsOrCoasts) {
    Fixture f(kMcsChartXY, {0, 0});
    ASSERT_NO_FATAL_FAILURE(RunGentleCornerTo(f, 0.0));
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    StandstillJob still(f.layout.At({4, 0}), 9, StatusRef{}, 10.0);
    CMotionState state;
    ASSERT_GE(still.Evaluate(0.0, state, 3), 0);
    const ProgressBounds B = f.planner->BlendLimitsAhead(kDt, *blend, still, state, 0.0);
    EXPECT_TRUE(std::isnan(B.vmax));
    EXPECT_TRUE(std::isnan(B.amax));
    EXPECT_EQ(B.accelerationCap, 0.0);
    if (f.planner->Progress().position == 0 && f.planner->Progress().velocity == 0) {
        ASSERT_EQ(f.planner->AdvanceBlendProgress(kDt, *blend, still, state, 0.0), S_OK_);
        EXPECT_EQ(f.planner->Progress().position, 0.0);
        EXPECT_EQ(f.planner->Progress().velocity, 0.0);
    }
    for (int i = 0; i < 5000 && f.planner->Progress().position < 0.05; ++i) ASSERT_EQ(f.Step(), S_OK_);
    ASSERT_TRUE(f.planner->BlendJob());
    const BlendProgress p = f.planner->Progress();
    ASSERT_GT(p.velocity, 0.0);
    ASSERT_EQ(f.planner->AdvanceBlendProgress(kDt, *blend, still, state, 0.0), S_OK_);
    const BlendProgress& q = f.planner->Progress();
    EXPECT_EQ(q.jerk, 0.0);
    EXPECT_NEAR(q.acceleration, p.acceleration, 1e-12);
    EXPECT_NEAR(q.velocity, p.velocity + p.acceleration * kDt, 1e-12);
    EXPECT_NEAR(q.position, p.position + p.velocity * kDt + p.acceleration * kDt * kDt / 2, 1e-12);
}

// A fast progress that would reach its blend-in long before the active job
// ends (the active job read a second earlier than the blend runs): no switch
// time is safe, no slow-down onto the blend-in fits, and the rest of the
// blend path becomes the blend job's own plan from the progress.
TEST(SuperposedCorners, TheBoundedStepHandsOverWhenNoSwitchIsSafe) {
    Fixture f(kMcsChartXY, {0, 0});
    ASSERT_NO_FATAL_FAILURE(RunGentleCornerTo(f, 0.5));
    const RtSharedPtr<PathMotionJob> blend = f.planner->BlendJob();
    ASSERT_FALSE(f.planner->BlendHandedOver());
    const RtSharedPtr<IPathJob> active = f.planner->ActiveJob();
    const double length = blend->GetPathLength();
    const BlendProgress p = f.planner->Progress();
    const double local = f.time - f.planner->TimeBase() - 1.0;
    CMotionState state;
    ASSERT_GE(active->Evaluate(local, state, 3), 0);
    const ProgressBounds B = f.planner->BlendLimitsAhead(kDt, *blend, *active, state, local);
    const ProgressState current{p.velocity, p.acceleration, p.position};
    ProgressState P = IntegrateProgressTowardLimit(current, kDt, B, B.accelerationCap);
    ASSERT_FALSE(
        SolveBlendSwitchTime(P, current, B, kDt, blend->blendInLength, active->GetDuration() - local, length));
    ASSERT_EQ(f.planner->AdvanceBlendProgress(kDt, *blend, *active, state, local), S_OK_);
    ASSERT_TRUE(f.planner->BlendHandedOver());
    EXPECT_NEAR(blend->GetPathLength(), length - p.position, 1e-9);
    EXPECT_EQ(f.planner->BlendStartTime(), f.time);
}

// The cycle proposes the bounded step and takes it where the check passes
// it, else the searched jerk: on a gentle corner the bounded step alone
// carries the progress; at a near reversal its bounds (the blend job's own
// box once it moves) leave the sum's jerk unbounded and the check refuses
// it. Either way the setpoints keep the limits.
TEST(SuperposedCorners, TheCycleTakesTheBoundedStepWhereTheCheckPassesIt) {
    const Dynamics d{2.0, 4.0, 4.0, 40.0};
    for (const double turn : {20.0, 175.0}) {
        Fixture f(kMcsChartXY, {0, 0});
        MoveSpec first;
        first.dyn = d;
        first.targets = {4, 0};
        const double angle = turn * M_PI / 180;
        ASSERT_EQ(f.Plan(first), S_OK_);
        ASSERT_EQ(f.Plan(CornerMove({4 + 4 * std::cos(angle), 4 * std::sin(angle)}, 2,
                                    kTransitionCornerDistanceAdvanced, {1, 1}, d)),
                  S_OK_);
        Trace trace;
        const std::string what = "turn " + std::to_string(turn);
        ASSERT_EQ(RunToIdle(f, trace), S_OK_) << what;
        ExpectWithinLimits(Measure(trace, d), d, what);
        const SuperpositionPathPlanner::ProgressStepCounts n = f.planner->StepCounts();
        EXPECT_GT(trace.blendCycles, 10) << what;
        EXPECT_GT(n.bounded, 0u) << what;
        // The bounded step alone but for a cycle: taken as a step of one
        // jerk it may end where the box could no longer take its
        // acceleration to zero below the speed limit.
        if (turn < 90)
            EXPECT_LE(n.searched, 1u) << what;
        else
            EXPECT_GT(n.searched, 0u) << what;
    }
}

// The bounds a blend keeps, read from the limits themselves when the blend
// is admitted: the path speed of the moves, and per coordinate the axes'
// maxima (the smaller of acceleration and deceleration), each velocity also
// within the moves' speed; the same from the moves' boxes alone when the
// maximum dynamics is a box.
TEST(SuperposedLimits, TheBoundsArePerAxisFromTheLimits) {
    const Dynamics d{100, 1000, 1000, 10000};
    for (const bool perAxis : {true, false}) {
        Fixture f(kMcsChartXY, {0, 0});
        RtSharedPtr<DynLimit> maxima;
        if (perAxis) {
            maxima = ConstructCoordinatesDynLimit();
            maxima->BindCharts(f.layout.chart, 0, {});
            // X: its acceleration the smaller, Y: its deceleration; neither
            // equal to the box's.
            const LimitSet records[2] = {{200, 1500, 3000, 16000}, {80, 700, 500, 5000}};
            static_cast<CoordinatesDynLimit&>(*maxima).SetChartLimits(f.layout.chart, records);
        }
        for (int k = 0; k < 2; ++k) {
            MoveSpec m = k == 0 ? MoveSpec{} : CornerMove({10, 10}, 2, kTransitionCornerDistance, {3}, d);
            m.id = uint32_t(k + 1);
            m.dyn = d;
            if (k == 0) m.targets = {10, 0};
            RtSharedPtr<PathItem> item = f.layout.Move(m);
            if (maxima) item->maximumLimit = maxima;
            f.planner->EnqueueCommand(item);
        }
        ASSERT_EQ(f.planner->ProcessCommands(), S_OK_);
        for (int i = 0; i < 5000 && !f.planner->BlendJob(); ++i) ASSERT_EQ(f.Step(), S_OK_);
        ASSERT_TRUE(f.planner->BlendJob());
        const BlendAxisLimits& b = f.planner->BlendBounds();
        EXPECT_EQ(b.speed, 100);
        // Without coordinates the fixture's maximum is twice the moves' box.
        const double velocity[2] = {100, perAxis ? 80.0 : 100.0};
        const double acceleration[2] = {perAxis ? 1500.0 : 2000.0, perAxis ? 500.0 : 2000.0};
        const double jerk[2] = {perAxis ? 16000.0 : 20000.0, perAxis ? 5000.0 : 20000.0};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(b.velocity[i], velocity[i]) << perAxis << " " << i;
            EXPECT_EQ(b.acceleration[i], acceleration[i]) << perAxis << " " << i;
            EXPECT_EQ(b.jerk[i], jerk[i]) << perAxis << " " << i;
        }
    }
}

// The 20 x 15 rectangle of two host axes (200 / 2000 / 2000 / 20000) at v 100,
// a = d 1000, j 10000 with corner distances 1 to 4: the progress starts as
// the blend-out window opens (the braking axis holds its deceleration, the
// other is idle), so every corner is passed moving and off its point, and
// the run is faster than stopping at each corner. Each blend hands over at
// its blend-in. Checked on differences of
// the positions: the path speed within 100, each axis within its maxima
// (1e-6; the jerk 1 % for the differences' smoothing).
TEST(SuperposedCorners, TheRectangleIsRoundedWithinTheAxesMaxima) {
    auto run = [](double d, SuperpositionPathPlanner::ProgressStepCounts* counts, int* blending = nullptr) {
        RuntimeMutexScope mutexes;
        Layout xy;
        SuperpositionPathPlanner planner(nullptr);
        PathPlannerSettings s = Settings(3);
        s.executionCycleTime = kRectangleCycle;
        s.preparationCycleTime = kRectanglePreparationEvery * kRectangleCycle;
        EXPECT_EQ(planner.Configure(xy.At({0, 0}), s, xy.options), S_OK_);
        // The progress within the blend job's own box (the move's).
        double worst = 0;
        const RectangleRun r = RunRectangle(planner, xy, {20, 15, d}, [&] {
            if (!planner.BlendJob() || planner.BlendHandedOver()) return;
            const BlendProgress& p = planner.Progress();
            if (blending && p.position > 0) ++*blending;
            worst = std::fmax(worst, std::fmax(p.velocity / kRectangleMove.v,
                                               std::fmax(p.acceleration / kRectangleMove.a,
                                                         -p.acceleration / kRectangleMove.d)));
            worst = std::fmax(worst, std::fabs(p.jerk) / kRectangleMove.j);
            EXPECT_GE(p.velocity, 0);
        });
        EXPECT_LE(worst, 1 + 1e-9);
        if (counts) *counts = planner.StepCounts();
        return r;
    };
    const RectangleRun stopping = run(0, nullptr);
    ASSERT_TRUE(stopping.completed);
    for (int d = 1; d <= 4; ++d) {
        SCOPED_TRACE(testing::Message() << "d " << d);
        SuperpositionPathPlanner::ProgressStepCounts counts;
        int blending = 0;
        const RectangleRun r = run(d, &counts, &blending);
        ASSERT_TRUE(r.completed);
        std::printf("20 x 15 d %d: %.3f s (stopping %.3f s), corner speeds %.2f %.2f %.2f, gaps %.3f %.3f %.3f, "
                    "axis v %.2f a %.1f j %.0f, speed %.4f; hand-overs %llu, at the blend-in %llu; %.0f ms a blend\n",
                    d, r.finish, stopping.finish, r.cornerSpeed[0], r.cornerSpeed[1], r.cornerSpeed[2], r.cornerGap[0],
                    r.cornerGap[1], r.cornerGap[2], r.axisVel, r.axisAcc, r.axisJerk, r.speed,
                    (unsigned long long)counts.finished, (unsigned long long)counts.atBlendIn, blending / 3.0);
        EXPECT_LT(r.finish, stopping.finish);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(r.cornerSpeed[k], 0) << "corner " << k + 1;
            EXPECT_GT(r.cornerGap[k], 0.01) << "corner " << k + 1;
        }
        EXPECT_LE(r.speed, kRectangleMove.v * (1 + 1e-6));
        EXPECT_LE(r.axisVel, kRectangleAxis.velocity * (1 + 1e-6));
        EXPECT_LE(r.axisAcc, kRectangleAxis.acceleration * (1 + 1e-6));
        EXPECT_LE(r.axisJerk, kRectangleAxis.jerk * 1.01);
        // Each progress reaches its blend-in with the active job's last
        // sample and hands over there.
        EXPECT_EQ(counts.atBlendIn, 3u);
        EXPECT_EQ(counts.finished, 3u);
    }
}

}  // namespace superposition_path_planner_test
}  // namespace
