#include "coordinated/pathdynamics/path_dynamics_planner.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "coordinated/pathdynamics/path_test_support.h"
#include "coordinated/segments/segments_test_support.h"
#include "motion/segments/arc_segments.h"
#include "profiles/point_to_point/point_to_point.h"
#include "runtime/util/no_value.h"

namespace {
namespace path_dynamics_planner_test {

using path_test::PlanCase;

struct Sample {
    double x, v, a, j;
};
Sample At(const IMotionLaw& law, double t) {
    Sample s{};
    EXPECT_TRUE(law.EvaluateAtTime(t, s.x, s.v, s.a, s.j)) << t;
    return s;
}

const PathTimeLaw& LawOf(const PathDynamicsPlanner& p) {
    return static_cast<const PathTimeLaw&>(*p.Trajectory()->TimeLaw());
}

TEST(PathDynamicsPlannerTest, StraightLineIsTheTimeOptimalRestToRestMove) {
    PathDynamicsPlanner planner;
    ASSERT_EQ(planner.Plan(path_test::Line(100.0), path_test::ConstantLimits({0, 10, -2, 2, -10, 10}), 1), S_OK_);
    ASSERT_TRUE(planner.IsPlanned());
    ASSERT_EQ(planner.SegmentCount(), 1u);
    const IMotionLaw& law = *planner.Trajectory()->TimeLaw();
    // Jerk 0.2 s to a = 2, 4.8 s at 2, 0.2 s back: v = 10 after 5.2 s over
    // 26; 48 at 10; the mirror image.
    EXPECT_NEAR(law.GetDuration(), 15.2, 1e-9);
    const Sample mid = At(law, 7.6);
    EXPECT_NEAR(mid.x, 50.0, 1e-9);
    EXPECT_NEAR(mid.v, 10.0, 1e-9);
    EXPECT_NEAR(At(law, 5.2).x, 26.0, 1e-9);
    EXPECT_NEAR(At(law, 0.1).x, 10.0 * 0.001 / 6.0, 1e-12);
    EXPECT_NEAR(At(law, 15.2).x, 100.0, 1e-9);
    EXPECT_NEAR(At(law, 15.2).v, 0.0, 1e-9);
}

// Everything a planned law must keep: rest at both ends, each piece inside
// its segment's box (the jerk range opened for a decelerating start), no
// jump between pieces.
void ExpectSoundLaw(const PathDynamicsPlanner& p, double length, const char* what) {
    ASSERT_TRUE(p.IsPlanned()) << what;
    const PathTimeLaw& law = LawOf(p);
    EXPECT_EQ(law.GetStartPosition(), 0.0);
    EXPECT_EQ(law.GetStartState().velocity, 0.0);
    const MotionState1D end = law.GetEndState();
    EXPECT_TRUE(IsNearlyEqual(end.position, length, 1e-8, 1e-6)) << what << " " << end.position << " " << length;
    EXPECT_NEAR(end.velocity, 0.0, 1e-8) << what;
    EXPECT_NEAR(end.acceleration, 0.0, 1e-8) << what;
    ASSERT_EQ(law.PieceCount(), p.SegmentCount()) << what;
    for (uint64_t i = 0; i < law.PieceCount(); ++i) {
        const TimeLawPiece& piece = law.Piece(i);
        const Sample s0 = At(*piece.law, 0.0);
        const LimitBox box = WidenJerkForDeceleration(p.Segment(i).box, {s0.v, s0.a, s0.x});
        const double tol = 1e-8;
        for (int k = 0; k <= 64; ++k) {
            const Sample s = At(*piece.law, piece.duration * k / 64.0);
            EXPECT_GE(s.v, box.vmin - tol) << what << " piece " << i;
            EXPECT_LE(s.v, box.vmax * (1 + tol) + tol) << what << " piece " << i << " at " << k;
            EXPECT_GE(s.a, box.amin * (1 + tol) - tol) << what << " piece " << i;
            EXPECT_LE(s.a, box.amax * (1 + tol) + tol) << what << " piece " << i;
            EXPECT_GE(s.j, box.jmin * (1 + tol) - tol) << what << " piece " << i;
            EXPECT_LE(s.j, box.jmax * (1 + tol) + tol) << what << " piece " << i;
        }
        if (i + 1 < law.PieceCount()) {
            const Sample e = At(*piece.law, piece.duration), n = At(*law.Piece(i + 1).law, 0.0);
            EXPECT_NEAR(e.x, n.x, 1e-9) << what;
            EXPECT_NEAR(e.v, n.v, 1e-9) << what;
            EXPECT_NEAR(e.a, n.a, 1e-9) << what;
        }
    }
}

// The trajectory lies on the path at s(t) and its time derivatives are the
// central differences of its positions.
void ExpectTrajectoryOnPath(const PathTrajectory& trajectory, IPathGeometry& path, std::mt19937& rng,
                            const char* what) {
    const IMotionLaw& law = *trajectory.TimeLaw();
    std::uniform_real_distribution<double> u(0.02, 0.98);
    const double h = 1e-5;
    for (int k = 0; k < 6; ++k) {
        const double t = u(rng) * law.GetDuration();
        CMotionState at, before, after, reference;
        ASSERT_TRUE(trajectory.EvaluateAtTime(t, at, 2)) << what;
        ASSERT_TRUE(trajectory.EvaluateAtTime(t - h, before, 2));
        ASSERT_TRUE(trajectory.EvaluateAtTime(t + h, after, 2));
        HRESULT r = S_OK_;
        EvaluateAtPathLength(path, r, At(law, t).x, reference, 0);
        ASSERT_EQ(r, S_OK_);
        for (uint64_t i = 0; i < at.velocity.Count(); ++i) {
            EXPECT_NEAR(at.position[i], reference.position[i], 1e-12) << what;
            const double v = (after.position[i] - before.position[i]) / (2 * h);
            const double a = (after.velocity[i] - before.velocity[i]) / (2 * h);
            EXPECT_NEAR(at.velocity[i], v, 1e-6 * std::fmax(1.0, std::fabs(v))) << what << " t " << t;
            EXPECT_NEAR(at.acceleration[i], a, 1e-6 * std::fmax(1.0, std::fabs(a))) << what << " t " << t;
        }
    }
}

PathLimitPair LimitsOf(const PlanCase& c) {
    return path_test::MakeLimits({0, 2.0 * c.box.vmax, 2.0 * c.box.amin, 2.0 * c.box.amax, -100, 100}, c.box,
                                 c.centripetal);
}

TEST(PathDynamicsPlannerTest, SeededPathsArePlannedInsideTheirLimits) {
    std::mt19937 rng(2024);
    const std::vector<PlanCase> cases = path_test::SeededCases(99, 16);
    for (size_t k = 0; k < cases.size(); ++k) {
        const PlanCase& c = cases[k];
        const std::string what = "case " + std::to_string(k);
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.Plan(c.path, LimitsOf(c), c.maxSegments), S_OK_) << what;
        ExpectSoundLaw(planner, c.path->GetPathLength(), what.c_str());
        EXPECT_EQ(planner.EnvelopeCount(), planner.SegmentCount());
        ExpectTrajectoryOnPath(*planner.Trajectory(), *c.path, rng, what.c_str());
    }
}

TEST(PathDynamicsPlannerTest, StopsFromSeededTimesComeToRestAndCutThePath) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.05, 0.95);
    const std::vector<PlanCase> cases = path_test::SeededCases(123, 8);
    for (size_t k = 0; k < cases.size(); ++k) {
        const PlanCase& c = cases[k];
        const std::string what = "case " + std::to_string(k);
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.Plan(c.path, LimitsOf(c), c.maxSegments), S_OK_) << what;
        const RtSharedPtr<PathTrajectory> planned = planner.Trajectory();
        const double t = u(rng) * planned->TimeLaw()->GetDuration();
        const Sample s = At(*planned->TimeLaw(), t);
        // While a positive acceleration is released the speed still grows.
        const double jerk = -planner.Segment(planner.FindSegment(s.x)).box.jmin;
        const double vTop = s.v + std::fmax(s.a, 0.0) * std::fmax(s.a, 0.0) / (2.0 * jerk);
        const MotionState1D predicted = planner.PredictStopState({s.v, s.a, s.x}, INFINITY);
        bool stopped = false;
        ASSERT_EQ(planner.PlanStopFromTime(t, stopped, kNoValueMarker, kNoValueMarker, 1.0), S_OK_) << what;
        EXPECT_TRUE(stopped) << what;
        const PathTimeLaw& stop = LawOf(planner);
        const MotionState1D end = stop.GetEndState();
        EXPECT_NEAR(end.velocity, 0.0, 1e-8);
        EXPECT_NEAR(end.acceleration, 0.0, 1e-8);
        EXPECT_NEAR(end.position, predicted.position, 1e-9) << what;
        EXPECT_NEAR(end.velocity, predicted.velocity, 1e-9) << what;
        // Path, segments and envelopes end where the stop ends.
        EXPECT_NEAR(planner.Trajectory()->Path()->GetPathLength(), end.position, 1e-9) << what;
        EXPECT_NEAR(planner.Segment(planner.SegmentCount() - 1).s1, end.position, 1e-9) << what;
        EXPECT_EQ(planner.EnvelopeCount(), planner.SegmentCount());
        // Before t the law is the planned one; after t each stop piece
        // brakes inside the stop box of its segment.
        for (int i = 0; i <= 20; ++i) {
            const double ti = t * i / 20.0;
            const Sample a = At(*planned->TimeLaw(), ti), b = At(stop, ti);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.v, b.v);
        }
        for (int i = 0; i <= 40; ++i) {
            const double ti = t + (stop.GetDuration() - t) * i / 40.0;
            const Sample b = At(stop, ti);
            const uint64_t seg = planner.FindSegment(b.x);
            ASSERT_LT(seg, planner.SegmentCount());
            EXPECT_GE(b.v, -1e-9);
            EXPECT_LE(b.v, vTop + 1e-9) << what;
            EXPECT_GE(b.a, std::fmin(planner.Segment(seg).box.amin, s.a) - 1e-9) << what;
        }
    }
}

TEST(PathDynamicsPlannerTest, ReplanningKeepsTheLawBeforeTheTimeBitForBit) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.1, 0.9);
    const std::vector<PlanCase> cases = path_test::SeededCases(321, 8);
    for (size_t k = 0; k < cases.size(); ++k) {
        const PlanCase& c = cases[k];
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.Plan(c.path, LimitsOf(c), c.maxSegments), S_OK_);
        const RtSharedPtr<PathTrajectory> planned = planner.Trajectory();
        const double t = u(rng) * planned->TimeLaw()->GetDuration();
        ASSERT_EQ(planner.ReplanFromTime(t), S_OK_) << k;
        ASSERT_NE(planner.Trajectory().Get(), planned.Get());
        for (int i = 0; i <= 50; ++i) {
            const double ti = t * i / 50.0;
            const Sample a = At(*planned->TimeLaw(), ti), b = At(*planner.Trajectory()->TimeLaw(), ti);
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.v, b.v);
            EXPECT_EQ(a.a, b.a);
        }
        EXPECT_TRUE(planner.IsPlanned()) << k;
    }
}

TEST(PathDynamicsPlannerTest, RefinedCornersAddUpToSixSegmentsAndLargeCountsDoNotWrap) {
    RtSharedPtr<test_paths::AnalyticPath> corner = path_test::Corner(0.2);
    const LimitBox box{0, 2, -3, 3, -10, 10};
    PathDynamicsPlanner two;
    ASSERT_EQ(two.Plan(corner, path_test::MakeLimits({0, 5, -5, 5, -50, 50}, box, 0.5), 2), S_OK_);
    EXPECT_GT(two.LimitTable().move.Count(), 49u);
    EXPECT_LE(two.SegmentCount(), 8u);
    EXPECT_GE(two.SegmentCount(), 2u);
    ExpectSoundLaw(two, corner->GetPathLength(), "two");
    // A count near 2^32 plus six must not wrap to five: with a speed limit
    // that grows along x no two spans merge for free.
    PathDynamicsPlanner many;
    PathLimitPair sloped = path_test::MakeLimits({0, 5, -5, 5, -50, 50}, box, 0.5, 0.2);
    ASSERT_EQ(many.Plan(corner, std::move(sloped), 0xFFFFFFFFu), S_OK_);
    EXPECT_GT(many.SegmentCount(), 8u);
    ExpectSoundLaw(many, corner->GetPathLength(), "many");
    // Equal limits everywhere: one segment whatever the count.
    PathDynamicsPlanner equal;
    ASSERT_EQ(equal.Plan(path_test::Line(10.0), path_test::ConstantLimits(box), 4), S_OK_);
    EXPECT_EQ(equal.SegmentCount(), 1u);
    // A sharp corner cannot be sampled.
    PathDynamicsPlanner sharp;
    EXPECT_EQ(sharp.Plan(path_test::Corner(0.0), path_test::ConstantLimits(box), 2), kHrPathLimitsRefinement);
}

// One path of many lines joined by arcs of radius 1: the plan keeps the
// centripetal limit at every instant, read from the trajectory's own
// velocity and acceleration (|a - (a.u) u|, u the unit velocity), the speed
// limit too. The arcs are far shorter than the even grid's step.
TEST(PathDynamicsPlannerTest, RoundedPolylinesKeepTheirCentripetalLimitEverywhere) {
    const double centripetal = 3.0, speed = 5.0;
    for (const int lines : {10, 100}) {
        RtSharedPtr<test_paths::AnalyticPath> path = path_test::RoundedZigzag(lines);
        const std::string what = std::to_string(lines) + " lines";
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.Plan(path,
                               path_test::MakeLimits({0, 10, -20, 20, -200, 200}, {0, speed, -4, 4, -40, 40},
                                                     centripetal),
                               20),
                  S_OK_)
            << what;
        ExpectSoundLaw(planner, path->GetPathLength(), what.c_str());
        const PathTrajectory& trajectory = *planner.Trajectory();
        const double duration = trajectory.TimeLaw()->GetDuration();
        const int instants = 40000;
        double worstNormal = 0, worstSpeed = 0;
        for (int k = 0; k <= instants; ++k) {
            CMotionState at;
            ASSERT_TRUE(trajectory.EvaluateAtTime(duration * k / instants, at, 2)) << what;
            const Vec3 v{at.velocity[0], at.velocity[1], 0}, a{at.acceleration[0], at.acceleration[1], 0};
            const double n = std::sqrt(Dot(v, v));
            worstSpeed = std::fmax(worstSpeed, n);
            if (n < 1e-9) continue;
            const Vec3 u = (1 / n) * v;
            const Vec3 normal = a - Dot(a, u) * u;
            worstNormal = std::fmax(worstNormal, std::sqrt(Dot(normal, normal)));
        }
        EXPECT_LE(worstNormal, centripetal * (1 + 1e-6)) << what;
        EXPECT_LE(worstSpeed, speed * (1 + 1e-9)) << what;
        // The arcs are run at their limit, not far below it.
        EXPECT_GT(worstNormal, 0.5 * centripetal) << what;
        std::mt19937 rng(lines);
        ExpectTrajectoryOnPath(trajectory, *path, rng, what.c_str());
    }
}

// Past the sampler's bound (about 4000 pieces) a path is refused with the
// sampler's code, before anything is evaluated; a path that hides its
// pieces is sampled on the even grid alone, as before.
TEST(PathDynamicsPlannerTest, APathOfTooManyPiecesIsRefused) {
    const LimitBox box{0, 5, -4, 4, -40, 40};
    PathDynamicsPlanner planner;
    EXPECT_EQ(planner.Plan(path_test::RoundedZigzag(2100), path_test::MakeLimits(box, box, 3.0), 20),
              kHrPathLimitsRefinement);
    RtSharedPtr<test_paths::AnalyticPath> hidden = path_test::RoundedZigzag(100);
    hidden->HideJoints();
    PathLimitSamples grid = SamplePathLimits(path_test::MakeLimits(box, box, 3.0), *hidden, kPlanSamples);
    ASSERT_TRUE(grid.ok);
    PathLimitSamples pieces = SamplePathLimits(path_test::MakeLimits(box, box, 3.0), *path_test::RoundedZigzag(100),
                                               kPlanSamples);
    ASSERT_TRUE(pieces.ok);
    // Each of the 198 joints and each of the 199 pieces' middles.
    EXPECT_LT(grid.move.Count(), 2 * 198u);
    EXPECT_GE(pieces.move.Count(), 2 * 198u);
}

TEST(PathDynamicsPlannerTest, TruncationInsideTheLawOnly) {
    PathDynamicsPlanner planner;
    ASSERT_EQ(planner.Plan(path_test::Line(10.0), path_test::ConstantLimits({0, 2, -3, 3, -10, 10}), 1), S_OK_);
    const double D = planner.Trajectory()->TimeLaw()->GetDuration();
    EXPECT_EQ(planner.TruncateAtTime(0.0), kHrPathCutOutside);
    EXPECT_EQ(planner.TruncateAtTime(D + 1e-3), kHrPathCutOutside);
    const double x = At(*planner.Trajectory()->TimeLaw(), D / 2).x;
    ASSERT_EQ(planner.TruncateAtTime(D / 2), S_OK_);
    EXPECT_NEAR(planner.Trajectory()->Path()->GetPathLength(), x, 1e-12);
    EXPECT_NEAR(planner.Trajectory()->TimeLaw()->GetDuration(), D / 2, 1e-12);
    EXPECT_NEAR(planner.Segment(0).s1, x, 1e-12);
    EXPECT_EQ(planner.Trajectory()->Path()->GetPathKind(), kPathKindWindow);
}

TEST(PathDynamicsPlannerTest, StopAtRestCutsAtTheRestPosition) {
    PathDynamicsPlanner planner;
    ASSERT_EQ(planner.Plan(path_test::Line(10.0), path_test::ConstantLimits({0, 2, -3, 3, -10, 10}), 1), S_OK_);
    const double D = planner.Trajectory()->TimeLaw()->GetDuration();
    bool stopped = false;
    ASSERT_EQ(planner.PlanStopFromTime(D, stopped, kMaximumMarker, 100.0, 1.0), S_OK_);
    EXPECT_TRUE(stopped);
    EXPECT_NEAR(planner.Trajectory()->TimeLaw()->GetEndPosition(), 10.0, 1e-9);
    // From a moving state at the start, the stop ends before the end.
    ASSERT_EQ(planner.PlanStopFromState({1.0, 0.0, 0.0}, stopped, kNoValueMarker, kNoValueMarker, 1.0), S_OK_);
    EXPECT_TRUE(stopped);
    const double e = planner.Trajectory()->TimeLaw()->GetEndPosition();
    EXPECT_GT(e, 0.0);
    EXPECT_LT(e, 1.0);
    EXPECT_NEAR(planner.Trajectory()->Path()->GetPathLength(), e, 1e-12);
}

TEST(PathDynamicsPlannerTest, IsPlannedHoldsTheEndToAMicron) {
    for (const double gap : {5e-7, 2e-6}) {
        RtSharedPtr<SevenPhaseLaw> move = MakeSevenPhasePiece(nullptr);
        ASSERT_TRUE(
            PlanPointToPointMove(move->profile.BeginWrite(), {0, 0, 0}, {0, 0, 1.0 - gap}, {0, 1, -1, 1, -5, 5}));
        move->profile.Commit();
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.AdoptTrajectory(path_test::Line(1.0), move, path_test::ConstantLimits({0, 1, -1, 1, -5, 5})),
                  S_OK_);
        EXPECT_EQ(planner.SegmentCount(), 1u);
        EXPECT_EQ(planner.IsPlanned(), gap < 1e-6) << gap;
    }
}

TEST(PathDynamicsPlannerTest, CutsBeforeTheEndKeepOrReplaceThePath) {
    PathDynamicsPlanner planner;
    ASSERT_EQ(planner.Plan(path_test::Line(10.0), path_test::ConstantLimits({0, 2, -3, 3, -10, 10}), 1), S_OK_);
    RtSharedPtr<PathTimeLaw> law;
    CMotionState state;
    PositionSet set;
    EXPECT_EQ(planner.TruncateBeforeEnd(11.0, law, state, &set), kHrPathPlanNoMotion);
    ASSERT_EQ(planner.TruncateBeforeEnd(3.0, law, state, &set), S_OK_);
    EXPECT_NEAR(state.position[0], 7.0, 1e-12);
    EXPECT_NEAR(law->GetEndPosition(), 7.0, 1e-12);
    EXPECT_NEAR(planner.Trajectory()->Path()->GetPathLength(), 10.0, 1e-12);  // unchanged
    EXPECT_EQ(planner.ShortenPathEnd(-1.0, law), kHrPathPlanNoMotion);
    ASSERT_EQ(planner.ShortenPathEnd(3.0, law), S_OK_);
    EXPECT_NEAR(planner.Trajectory()->Path()->GetLinearLength(), 7.0, 1e-12);
    EXPECT_TRUE(planner.IsPlanned());
}


namespace planted_law_test {

// The path box {0, 10, -2, 2, -10, 10} both as the move's and the outer
// (axes') limit.
PathLimitPair AxesAndMove(const LimitBox& box) {
    PathLimitPair pair = path_test::ConstantLimits(box);
    RtSharedPtr<DynLimit> outer = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*outer).limits = box;
    pair.outer = std::move(outer);
    pair.UpdateFlags();
    return pair;
}

// A rest-to-rest law of the line planned within its own box.
RtSharedPtr<PathTimeLaw> LawWithin(const LimitBox& box, double length) {
    RtSharedPtr<SevenPhaseLaw> piece = MakeSevenPhasePiece(nullptr);
    EXPECT_TRUE(PlanPointToPointMove(piece->profile.BeginWrite(), {0, 0, 0}, {0, 0, length}, box));
    piece->profile.Commit();
    RtSharedPtr<PathTimeLaw> law = MakePathTimeLaw(nullptr, {0, 0, 0});
    law->AppendWhole(piece);
    return law;
}

}  // namespace planted_law_test

// The straightness test against every middle of the outer spans, each
// evaluated alone: lines in XY (one whose coordinates change sign, whose
// spans after the first repeat its answer) and in XYZ straight; a line in
// polar coordinates (a spiral in space) and an arc curved.
TEST(PathDynamicsPlannerTest, TheStraightnessTestAnswersAsEverySpanMiddle) {
    using segments_test::Descriptor;
    HRESULT r = S_OK_;
    RtSharedPtr<PathSegmentCore> arc = MakePathSegmentCore(Descriptor(kMcsChartXY));
    const double centre[2] = {5, 10};
    CreateArcSegment(r, *arc, centre, 5, 0, 3.0);
    ASSERT_EQ(r, S_OK_);
    const struct {
        RtSharedPtr<PathSegmentCore> core;
        bool curved;
    } cases[] = {{segments_test::LineCore(Descriptor(kMcsChartXY), {0, 0}, {8, 6}), false},
                 {segments_test::LineCore(Descriptor(kMcsChartXY), {-3, 2}, {5, -4}), false},
                 {segments_test::LineCore(Descriptor(kMcsChartXYZ), {-1, 2, 0}, {2, -1, 4}), false},
                 {segments_test::LineCore(Descriptor(kMcsChartRP), {1, 0}, {3, 2}), true},
                 {arc, true}};
    for (size_t k = 0; k < std::size(cases); ++k) {
        PathSegmentCore& core = *cases[k].core;
        PathDynamicsPlanner planner;
        ASSERT_EQ(planner.Plan(cases[k].core, planted_law_test::AxesAndMove({0, 10, -20, 20, -100, 100}), 3),
                  S_OK_)
            << k;
        bool curved = false;
        for (const LimitSpan& span : planner.LimitTable().outer) {
            CMotionState state;
            EvaluateAtPathLength(core, r, 0.5 * (span.s0 + span.s1), state, 3);
            ASSERT_EQ(r, S_OK_);
            for (uint64_t i = 0; i < state.acceleration.Count(); ++i)
                curved = curved || !(std::fabs(state.acceleration[i]) <= kStraightTolerance) ||
                         !(std::fabs(state.jerk[i]) <= kStraightTolerance);
        }
        EXPECT_EQ(curved, cases[k].curved) << k;
        EXPECT_EQ(planner.PathCurves(core), curved) << k;
    }
}

// The check a new job's law passes, against laws planted past the axes: a
// jerk of 50 and a speed of 12 against the axes' 10 (on the outer box, and
// on the axes' own test on samples), where the planner's own law passes.
TEST(PathDynamicsPlannerTest, TheAxesCheckRefusesALawPlantedPastTheAxes) {
    using namespace planted_law_test;
    const LimitBox axes{0, 10, -2, 2, -10, 10};
    PathDynamicsPlanner planner;
    const RtSharedPtr<IPathGeometry> line = path_test::Line(100.0);
    ASSERT_EQ(planner.Plan(line, AxesAndMove(axes), 3), S_OK_);
    const PathTimeLaw& own = LawOf(planner);
    EXPECT_TRUE(planner.IsLawWithinOuterBox(own));
    EXPECT_TRUE(planner.AxesHoldOnSamples(own, *line));
    const struct {
        LimitBox box;
        const char* what;
    } planted[] = {{{0, 10, -2, 2, -50, 50}, "jerk 50"}, {{0, 12, -2, 2, -10, 10}, "speed 12"},
                   {{0, 10, -3, 3, -10, 10}, "acceleration 3"}};
    for (const auto& p : planted) {
        SCOPED_TRACE(p.what);
        const RtSharedPtr<PathTimeLaw> law = LawWithin(p.box, 100.0);
        EXPECT_FALSE(planner.IsLawWithinOuterBox(*law));
        EXPECT_FALSE(planner.AxesHoldOnSamples(*law, *line));
        EXPECT_FALSE(planner.IsLawWithinAxes(*law, *line));
    }
    // Within the box by a rounding: still within.
    const RtSharedPtr<PathTimeLaw> edge = LawWithin({0, 10 * (1 + 1e-12), -2, 2, -10, 10}, 100.0);
    EXPECT_TRUE(planner.IsLawWithinAxes(*edge, *line));
}

// A move whose own box is wider than the axes is planned within the axes:
// the segments take the intersection, the check passes it.
TEST(PathDynamicsPlannerTest, AWiderMoveBoxIsPlannedWithinTheAxes) {
    using namespace planted_law_test;
    PathDynamicsPlanner planner;
    PathLimitPair pair = AxesAndMove({0, 10, -2, 2, -10, 10});
    RtSharedPtr<DynLimit> move = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*move).limits = {0, 20, -4, 4, -40, 40};
    pair.SetMoveLimits(std::move(move));
    ASSERT_EQ(planner.Plan(path_test::Line(100.0), std::move(pair), 3), S_OK_);
    for (double t = 0; t < planner.Trajectory()->TimeLaw()->GetDuration(); t += 0.01) {
        const Sample s = At(*planner.Trajectory()->TimeLaw(), t);
        EXPECT_LE(s.v, 10 + 1e-9);
        EXPECT_LE(std::fabs(s.a), 2 + 1e-9);
        EXPECT_LE(std::fabs(s.j), 10 + 1e-9);
    }
}

// Laws planned from a state the motion already has, planted past the axes:
// a plan and a stop from a state at speed 12 (or braking at 3) against the
// axes' 10 (and 2), and a replan and a stop of a running law that passes 10
// before the time they keep it to (adopted, as a hand-over adopts one). The
// check refuses each with kHrPathPastAxes and leaves the trajectory and its
// segments (their boxes too) as they were; from states within the axes the
// same calls pass.
TEST(PathDynamicsPlannerTest, TheAxesCheckRefusesAReplanOrAStopPlantedPastTheAxes) {
    using namespace planted_law_test;
    const LimitBox axes{0, 10, -2, 2, -10, 10};
    const RtSharedPtr<IPathGeometry> line = path_test::Line(100.0);
    PathDynamicsPlanner planner;
    ASSERT_EQ(planner.Plan(line, AxesAndMove(axes), 3), S_OK_);
    const RtSharedPtr<PathTrajectory> planned = planner.Trajectory();
    const uint64_t segments = planner.SegmentCount();
    const double jerk = planner.Segment(0).box.jmax;
    const struct {
        MotionState1D state;
        const char* what;
    } past[] = {{{12, 0, 0}, "speed 12"}, {{8, -3, 0}, "braking at 3"}};
    for (const auto& p : past) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(planner.PlanFromState(p.state, line), kHrPathPastAxes);
        EXPECT_EQ(planner.Trajectory().Get(), planned.Get());
        bool stopped = true;
        EXPECT_EQ(planner.PlanStopFromState(p.state, stopped, kNoValueMarker, kNoValueMarker, 1.0),
                  kHrPathPastAxes);
        EXPECT_EQ(planner.Trajectory().Get(), planned.Get());
        EXPECT_EQ(planner.SegmentCount(), segments);
        // The narrowing rounds that did not help are taken back.
        EXPECT_EQ(planner.Segment(0).box.jmax, jerk);
    }
    PathDynamicsPlanner adopted;
    ASSERT_EQ(adopted.AdoptTrajectory(line, LawWithin({0, 12, -2, 2, -10, 10}, 100.0), AxesAndMove(axes)), S_OK_);
    const RtSharedPtr<PathTrajectory> running = adopted.Trajectory();
    EXPECT_EQ(adopted.ReplanFromTime(6.0), kHrPathPastAxes);
    EXPECT_EQ(adopted.Trajectory().Get(), running.Get());
    bool stopped = true;
    EXPECT_EQ(adopted.PlanStopFromTime(6.0, stopped, kNoValueMarker, kNoValueMarker, 1.0), kHrPathPastAxes);
    EXPECT_EQ(adopted.Trajectory().Get(), running.Get());
    // Within the axes: the same calls pass, and the stop rests on the line.
    EXPECT_EQ(planner.PlanFromState({8, -1, 0}, line), S_OK_);
    EXPECT_TRUE(planner.IsLawWithinAxes(LawOf(planner), *line));
    EXPECT_EQ(planner.ReplanFromTime(1.0), S_OK_);
    EXPECT_EQ(planner.PlanStopFromTime(1.0, stopped, kNoValueMarker, kNoValueMarker, 1.0), S_OK_);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(planner.IsLawWithinAxes(LawOf(planner), *planner.Trajectory()->Path()));
}

// A box holds a state when its acceleration lies within the box and the
// speed stays within it while the acceleration is ramped to 0 at the box's
// jerk (forward in time from a rising state, backward from a falling one,
// the way it came): against that ramp integrated in small steps, on seeded
// boxes and states, both sides of the bound.
TEST(PathDynamicsPlannerTest, ABoxHoldsTheStatesWhoseRampToZeroAccelerationKeepsItsSpeed) {
    std::mt19937 random(31);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int held = 0, refused = 0;
    for (int k = 0; k < 400; ++k) {
        const LimitBox box{0.0, 10 + 90 * unit(random), -(100 + 900 * unit(random)), 100 + 900 * unit(random),
                           -(1000 + 9000 * unit(random)), 1000 + 9000 * unit(random)};
        const double a = (2 * unit(random) - 1) * 1.2 * (unit(random) < 0.5 ? box.amax : -box.amin);
        const double v = 1.2 * box.vmax * unit(random);
        const double j = a > 0 ? box.jmax : -box.jmin;
        // Ramp |a| down to 0 in 20000 steps; the speed's largest value on the way.
        double top = v, speed = v, acc = a;
        const double dt = std::fabs(a) / j / 20000;
        for (int n = 0; n < 20000; ++n) {
            const double next = acc > 0 ? std::fmax(0.0, acc - j * dt) : std::fmin(0.0, acc + j * dt);
            // Rising: forward in time; falling: backward, so the speed grows by |a| dt.
            speed += 0.5 * (std::fabs(acc) + std::fabs(next)) * dt;
            acc = next;
            top = std::fmax(top, speed);
        }
        const bool within = a <= box.amax && a >= box.amin && v >= box.vmin;
        const bool expected = within && top <= box.vmax;
        // States within a part in 1e6 of the bound are left out (the integration's error).
        if (within && std::fabs(top - box.vmax) <= 1e-6 * box.vmax) continue;
        EXPECT_EQ(BoxHoldsState(box, {v, a, 0.0}), expected) << "v " << v << ", a " << a << ", top " << top;
        (expected ? held : refused) += 1;
    }
    EXPECT_GT(held, 50);
    EXPECT_GT(refused, 50);
}

}  // namespace path_dynamics_planner_test
}  // namespace
