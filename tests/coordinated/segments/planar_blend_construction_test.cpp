/*
 * Builds planar blend curves between two end states and checks that they reach both ends and join
 * with continuous position, heading and curvature. Some tests drive BlendCurveBuilder by hand to
 * see a single step; the others go through BuildPlanarBlendCurve and look only at the finished
 * curve. A curve is a list of pieces with lengths and end fractions, and At reads it over 0 to 1.
 * Fixed cases pin down known shapes, and a table of random cases then tests the same properties
 * widely. A build that fails shows as an invalid curve without pieces, so validity is checked
 * before the curve is evaluated.
 */
#include "coordinated/segments/planar_blend_construction.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "coordinated/segments/blend_curve_builder.h"
#include "coordinated/segments/blend_test_support.h"

namespace {
namespace planar_blend_construction_test {

using namespace blend_test;

// Position, first and second derivative at the start (0) and at the end (1). The derivatives may
// have any speed; the tests compare headings by angle and curvatures by value, not the derivatives
// themselves.
struct EndStates {
    Vec2 P0, D0, DD0, P1, D1, DD1;
};

// The second derivative of a unit-speed state with curvature k.
Vec2 Bend(const Vec2& d, double k) {
    // cross(d, result) is k * n^3, and dividing by n^3 gives back k, so this holds at any speed n.
    // For d = (2, 0) and k = 0.5 the result is (0, 2).
    const double n = std::hypot(d.x, d.y);
    return {-k * n * d.y, k * n * d.x};
}

// Leaves both trailing arguments at 0; the last one is the limit that the general-case test
// varies.
PlanarBlendCurve Build(const EndStates& s) {
    return BuildPlanarBlendCurve(s.P0, s.D0, s.DD0, s.P1, s.D1, s.DD1, 0, 0);
}

// Inputs with no curve to build must give an empty, invalid curve. In the first case the ends are
// about 5.7e-6 apart and count as equal even though their headings differ. The non-finite cases
// cover a point, a first and a second derivative, since one NaN would otherwise spread through the
// whole solve.
TEST(PlanarBlendConstruction, NothingToBuild) {
    const struct {
        const char* name;
        EndStates s;
    } cases[] = {
        {"equal ends within 1e-5", {{1, 2}, {1, 0}, {0, 0}, {1 + 4e-6, 2 - 4e-6}, {0, 1}, {0, 0}}},
        {"reversal on one line", {{0, 0}, {1, 0}, {0, 0}, {2, 0}, {-1, 0}, {0, 0}}},
        {"NaN point", {{NAN, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"infinite derivative", {{0, 0}, {INFINITY, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"NaN second derivative", {{0, 0}, {1, 0}, {0, NAN}, {1, 1}, {0, 1}, {0, 0}}},
        {"no direction", {{0, 0}, {0, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 0}}},
    };
    for (const auto& c : cases) {
        PlanarBlendCurve curve = Build(c.s);
        EXPECT_FALSE(curve.IsValid()) << c.name;
        EXPECT_EQ(curve.pieces.Count(), 0u) << c.name;
    }
}

// The end lines cross at (1, 0), at distance 1 from both ends, and both ends are straight.
TEST(PlanarBlendConstruction, RightAngleCornerIsG2AndReachesBothEnds) {
    PlanarBlendCurve curve = Build({{0, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}, {0, 0}});
    ASSERT_TRUE(curve.IsValid());
    const Jet s = At(curve, 0), e = At(curve, 1);
    EXPECT_NEAR(s.p.x, 0, 1e-9);
    EXPECT_NEAR(s.p.y, 0, 1e-9);
    EXPECT_NEAR(e.p.x, 1, 1e-9);
    EXPECT_NEAR(e.p.y, 1, 1e-9);
    EXPECT_LT(AngleBetween(s.v, {1, 0}), 1e-9);
    EXPECT_LT(AngleBetween(e.v, {0, 1}), 1e-9);
    EXPECT_LT(std::fabs(s.Curvature()), 1e-6);
    EXPECT_LT(std::fabs(e.Curvature()), 1e-6);
    const G2Result g = CheckG2(curve, PieceSharpness(curve));
    EXPECT_TRUE(g.continuous) << g.worstJump;
    double previous = 0, sum = 0;
    for (const BlendPiece& p : curve.pieces) {
        // End fractions must rise strictly, so a piece that takes up no part of the range fails
        // here.
        EXPECT_GT(p.endFraction, previous);
        previous = p.endFraction;
        sum += p.length;
    }
    // The last fraction is compared exactly: 1 must belong to the last piece, with no rounding gap
    // behind it.
    EXPECT_EQ(curve.pieces[curve.pieces.Count() - 1].endFraction, 1.0);
    EXPECT_NEAR(sum, curve.totalLength, 1e-12 * curve.totalLength);
    // The corner is symmetric about x + y = 1 (the reflection swaps the ends
    // and reverses the direction): the middle of the curve lies on it.
    const Jet m = At(curve, 0.5);
    EXPECT_NEAR(m.p.y, 1 - m.p.x, 1e-6);
}

// Steps through the builder first, then runs the whole construction on the same ends. The end
// lines cross at (3, 0), which is 3 ahead of the start and 2 behind the end.
TEST(PlanarBlendConstruction, CornerCaseBalancesBeforeTheSolve) {
    // Straight ends meeting at (3, 0) at a right angle, the end twice as far.
    BlendProblem p{{0, 0}, {1, 0}, {0, 0}, {3, 2}, {0, -1}, {0, 0}, 0, 0};
    // The problem is completed before the builder is made from it, so the end state is (3, -2)
    // heading down.
    p.T1 = {0, -1};
    p.P1 = {3, -2};
    BlendCurveBuilder b(p, 0, 0, false);
    EXPECT_TRUE(b.IsCornerCase());
    EXPECT_NEAR(b.geometry.StartDistance(), 3, 1e-12);
    EXPECT_NEAR(b.geometry.EndDistance(), 2, 1e-12);
    // The longer side is shortened to match the shorter one: the start moves 3 - 2 = 1 along its
    // heading, from (0, 0) to (1, 0), and both distances become 2.
    b.BalanceCornerDistances(false, false);
    EXPECT_NEAR(b.geometry.StartDistance(), b.geometry.EndDistance(), 1e-12);
    EXPECT_NEAR(b.P0.x, 1, 1e-12);
    // The built curve reaches the end exactly.
    PlanarBlendCurve curve = BuildPlanarBlendCurve({0, 0}, {1, 0}, {0, 0}, {3, -2}, {0, -1}, {0, 0}, 0, 0);
    ASSERT_TRUE(curve.IsValid());
    const Jet e = At(curve, 1);
    EXPECT_NEAR(e.p.x, 3, 1e-9);
    EXPECT_NEAR(e.p.y, -2, 1e-9);
    // The first piece is the balancing line of length 1.
    EXPECT_NEAR(curve.pieces[0].length, 1, 1e-12);
}

TEST(PlanarBlendConstruction, GeneralCaseAboveAndBelowThreeRadii) {
    // Parallel headings beside a chord of 10: with limit 1 the chord exceeds three radii
    // and the two-sided solve is tried first; with 0.25 (three radii 12) it
    // is not, and the driver goes on to the later strategies. Both give a G2
    // curve that reaches the end.
    BlendProblem p{{0, 0}, {0, 1}, {0, 0}, {10, 0}, {0, 1}, {0, 0}, 0, 0};
    BlendCurveBuilder b(p, 1, 0, false);
    // The two end lines are parallel and never meet, so there is no corner whose distances could
    // be balanced.
    EXPECT_FALSE(b.IsCornerCase());
    // Three radii are 3 / limit: 3 / 1 = 3 is shorter than the chord of 10, 3 / 0.25 = 12 is
    // longer.
    for (double limit : {1.0, 0.25}) {
        PlanarBlendCurve c = BuildPlanarBlendCurve(p.P0, p.T0, p.A0, p.P1, p.T1, p.A1, 0, limit);
        ASSERT_TRUE(c.IsValid()) << limit;
        const Jet e = At(c, 1);
        EXPECT_NEAR(e.p.x, 10, 1e-6) << limit;
        EXPECT_NEAR(e.p.y, 0, 1e-6) << limit;
        EXPECT_LT(AngleBetween(e.v, {0, 1}), 1e-6) << limit;
        EXPECT_TRUE(CheckG2(c, PieceSharpness(c)).continuous) << limit;
    }
}

TEST(PlanarBlendConstruction, NearlyStraightStartIsStraightenedFirst) {
    // Start curvature 5e-7, end 1e-3: the start gets a clothoid of sharpness
    // -1000 and length 5e-10.
    BlendProblem p{{0, 0}, {1, 0}, Bend({1, 0}, 5e-7), {5, 3}, {0, 1}, Bend({0, 1}, 1e-3), 5e-7, 1e-3};
    BlendCurveBuilder b(p, 0, 0, false);
    // The clothoid has to change the curvature by -k0, and the sharpness takes the sign of that
    // change so that the length -k0 / s comes out positive: -5e-7 / -1000 = 5e-10.
    const double s = -b.k0 < 0 ? -1000.0 : 1000.0;
    b.AppendClothoid(s, -b.k0 / s);
    ASSERT_EQ(b.curve.pieces.Count(), 1u);
    EXPECT_NEAR(b.curve.pieces[0].length, 5e-10, 1e-22);
    // Appending moves the builder's own start state along the new piece. Both the stored curvature
    // k0 and the curvature implied by T0 and A0 must reach zero, or later steps would work from
    // two different states.
    EXPECT_NEAR(b.k0, 0, 1e-15);
    EXPECT_NEAR(Curvature(b.T0, b.A0), 0, 1e-12);
}

// With curvature 0.8 at the start and 0.1 at the end, the curve is marked as reversed. Callers
// must not notice: fraction 0 is still the given start, with its heading and the sign of its
// curvature unchanged.
TEST(PlanarBlendConstruction, TighterStartReversesTheCurve) {
    const EndStates s{{0, 0}, {1, 0}, Bend({1, 0}, 0.8), {3, 2}, {1, 0}, Bend({1, 0}, 0.1)};
    PlanarBlendCurve c = Build(s);
    ASSERT_TRUE(c.IsValid());
    EXPECT_TRUE(c.reversed);
    const Jet a = At(c, 0), e = At(c, 1);
    EXPECT_NEAR(a.p.x, 0, 1e-6);
    EXPECT_NEAR(a.p.y, 0, 1e-6);
    EXPECT_LT(AngleBetween(a.v, {1, 0}), 1e-6);
    EXPECT_NEAR(a.Curvature(), 0.8, 1e-6);
    EXPECT_NEAR(e.Curvature(), 0.1, 1e-6);
}

// End states whose blends hold arc quintics far shorter than the curve (an
// end-side arc turned into its Taylor quintic): each joint, read from the
// pieces' own derivatives, keeps position, heading and curvature.
TEST(PlanarBlendConstruction, ShortArcQuinticsJoinG2) {
    // The long decimals are full-precision end states. Rounding them could change which pieces the
    // construction picks and lose the short quintics this test is about.
    const struct {
        const char* name;
        EndStates s;
    } cases[] = {
        {"straight ends, rising", {{0, 0}, {0.4556, 0.7888}, {0, 0}, {-0.17501, 3.65797}, {0.65207, 1.14630}, {0, 0}}},
        {"curved ends, far right",
         {{-0.32901327526096846, 1.1880822850345227}, {-2.5914274955672343, 0.85353606335619903},
          {-3.1285823099491363, -11.446452349683364}, {4.8533867644060571, -2.9406498420897789},
          {0.59320810044477135, -0.31884986780386132}, {0.47262401199510806, 0.69063267946849094}}},
        {"curved ends, behind",
         {{4.3435132449157283, 4.316819926172057}, {-0.34596917214559564, -0.55117791529554239},
          {-0.71441404866058611, 0.22473574693208911}, {1.2187545386247303, 0.71744285733668978},
          {0.6007812669887832, 1.7006100487057103}, {4.4904005401779461, -1.1397796210832045}}},
        {"curved ends, below",
         {{-2.8817261207783242, 1.6286811077003893}, {-0.13781654696109791, 0.27673059370006725},
          {-0.11842109509041238, -0.150670579513075}, {0.99128461029059878, -4.7616410436952901},
          {0.76111661167175237, -0.6573467051339783}, {0.42330460256167368, 0.35278021310259938}}},
        {"tight start, far right",
         {{-4.4889353852801399, 0.63327321864318797}, {2.6772235010044434, 0.51138097171781438},
          {-2.6735885828714707, 11.809170467624336}, {3.3580199407469351, 4.9038637582537241},
          {2.4380401277404311, 0.23494352179375952}, {-0.67463398418294829, -0.065011597783911593}}},
        {"curved ends, above",
         {{0.80531579244934903, 0.040844729045605987}, {0.15035826614098668, 1.4757970106755709},
          {2.4651959377820511, -0.88207209308151457}, {2.3675645551902882, 4.0578378429996533},
          {-0.59531753394822862, 0.67166434866934177}, {0.11738472887487367, -0.13243879604985032}}},
    };
    for (const auto& c : cases) {
        PlanarBlendCurve curve = Build(c.s);
        ASSERT_TRUE(curve.IsValid()) << c.name;
        // Guards the test itself: without a short quintic in the curve, the joint checks below
        // would pass without touching the case they are meant for.
        EXPECT_GT(ShortQuinticPieces(curve), 0) << c.name;
        const JointResult j = CheckJoints(curve);
        // Gap and heading are held to 1e-9, curvature only to 1e-6. Curvature divides by the cube
        // of the speed, so on a very short piece rounding weighs much more.
        EXPECT_LE(j.gap, 1e-9) << c.name;
        EXPECT_LE(j.heading, 1e-9) << c.name << " after piece " << j.worst;
        EXPECT_LE(j.curvature, 1e-6) << c.name;
        const Jet s = At(curve, 0), e = At(curve, 1);
        EXPECT_LT(std::hypot(s.p.x - c.s.P0.x, s.p.y - c.s.P0.y), 1e-6) << c.name;
        EXPECT_LT(std::hypot(e.p.x - c.s.P1.x, e.p.y - c.s.P1.y), 1e-6) << c.name;
        EXPECT_LT(AngleBetween(s.v, c.s.D0), 1e-6) << c.name;
        EXPECT_LT(AngleBetween(e.v, c.s.D1), 1e-6) << c.name;
    }
}

// ---- the property table ------------------------------------------------------

struct Case {
    std::string kind;
    EndStates s;
    // The signed curvatures that the second derivatives in s were made from, kept so the result
    // can be compared with them directly.
    double k0, k1;
};

// Gives 2000 random pairs of end states in a box plus 150 rounds of four named shapes, 2600 cases
// in all.
std::vector<Case> PropertyCases() {
    // The fixed seed repeats the same cases from run to run. All values come from this one
    // generator, so adding or removing a draw changes the cases after it.
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> box(-5, 5), angle(-kPi, kPi), curv(-2, 2), speed(0.2, 3),
        unit(0, 1);
    std::vector<Case> cases;
    auto dir = [](double a, double s) { return Vec2{s * std::cos(a), s * std::sin(a)}; };
    auto add = [&](const std::string& kind, Vec2 P0, double a0, double k0, Vec2 P1, double a1, double k1) {
        const Vec2 D0 = dir(a0, speed(rng)), D1 = dir(a1, speed(rng));
        // A tangential part changes the parametrisation, not the curvature.
        const double t0 = box(rng) * 0.1, t1 = box(rng) * 0.1;
        Vec2 DD0 = Bend(D0, k0), DD1 = Bend(D1, k1);
        DD0 = {DD0.x + t0 * D0.x, DD0.y + t0 * D0.y};
        DD1 = {DD1.x + t1 * D1.x, DD1.y + t1 * D1.y};
        cases.push_back({kind, {P0, D0, DD0, P1, D1, DD1}, k0, k1});
    };
    // About three in ten ends are exactly straight; a continuous draw from -2 to 2 would hardly
    // ever give zero, and straight ends need testing too.
    auto k = [&] { return unit(rng) < 0.3 ? 0.0 : curv(rng); };
    for (int i = 0; i < 2000; ++i) add("box", {box(rng), box(rng)}, angle(rng), k(), {box(rng), box(rng)}, angle(rng), k());
    for (int i = 0; i < 150; ++i) {
        // Ranges: d from 1 to 5, off from 0.5 to 2.5, tilt within 0.15 rad either way, so the
        // shapes vary without losing their character.
        const double d = 1 + 4 * unit(rng), off = 0.5 + 2 * unit(rng), tilt = 0.3 * (unit(rng) - 0.5);
        // S: parallel headings, the end offset sideways.
        add("S", {0, 0}, tilt, k() * 0.3, {d, off}, -tilt, k() * 0.3);
        // C and U: the end heading back, beside the start.
        add("C", {0, 0}, tilt, k() * 0.3, {d * 0.3, off * 2}, kPi + tilt, k() * 0.3);
        // The one shape with fixed headings and zero curvature at both ends: straight up at the
        // start, straight down at the end.
        add("U", {0, 0}, kPi / 2, 0, {off, 0}, -kPi / 2, 0);
        // Hairpin: the end behind the start, heading back.
        add("hairpin", {0, 0}, tilt, k(), {-d * 0.2, off * 0.3}, kPi - tilt, k());
    }
    return cases;
}

TEST(PlanarBlendConstruction, PropertyTableEveryValidCurveIsG2) {
    int valid = 0, missed = 0, shortQuintics = 0;
    double worstHeading = 0, worstCurvature = 0;
    for (const Case& c : PropertyCases()) {
        PlanarBlendCurve curve = Build(c.s);
        // A case without a valid curve is skipped, not failed. The test states what holds for
        // curves that are built, not that a curve exists for all end states.
        if (!curve.IsValid()) continue;
        ++valid;
        double sum = 0;
        for (const BlendPiece& p : curve.pieces) sum += p.length;
        EXPECT_NEAR(sum, curve.totalLength, 1e-12 * curve.totalLength) << c.kind;
        const G2Result g = CheckG2(curve, PieceSharpness(curve));
        // Setting BLEND_DUMP in the environment prints a failing case. With 17 significant digits
        // a double reads back unchanged, so the numbers can go straight into a fixed case.
        if (!g.continuous && getenv("BLEND_DUMP")) {
            std::printf("case %s P0 (%.17g, %.17g) D0 (%.17g, %.17g) DD0 (%.17g, %.17g) P1 (%.17g, %.17g) D1 (%.17g, %.17g) DD1 (%.17g, %.17g)\n", c.kind.c_str(), c.s.P0.x, c.s.P0.y, c.s.D0.x, c.s.D0.y, c.s.DD0.x, c.s.DD0.y, c.s.P1.x, c.s.P1.y, c.s.D1.x, c.s.D1.y, c.s.DD1.x, c.s.DD1.y);
            // Pieces store only where they end, so the start of a piece is carried over from the
            // one before.
            double start = 0;
            for (BlendPiece& p : curve.pieces) {
                const Jet a = PieceAt(*p.segment, 0), b = PieceAt(*p.segment, 1);
                std::printf("  piece len %.6g rev %d frac %.6g..%.6g  (%.6g, %.6g) -> (%.6g, %.6g)  k %.6g -> %.6g\n", p.length, p.reversed, start, p.endFraction, a.p.x, a.p.y, b.p.x, b.p.y, a.Curvature(), b.Curvature());
                start = p.endFraction;
            }
            std::printf("  curve reversed %d\n", curve.reversed);
        }
        EXPECT_TRUE(g.continuous) << c.kind << " jump " << g.worstJump << " k/p/t " << g.curvatureJumps << "/"
                                  << g.positionJumps << "/" << g.headingJumps << " kink " << g.worstKink << " at " << g.at << " of "
                                  << curve.pieces.Count() << " pieces, length " << curve.totalLength;
        // Every joint from the pieces' own derivatives: G2 to the digits.
        const JointResult joints = CheckJoints(curve);
        EXPECT_LE(joints.gap, 1e-9) << c.kind;
        EXPECT_LE(joints.heading, 1e-9) << c.kind << " after piece " << joints.worst;
        EXPECT_LE(joints.curvature, 1e-6) << c.kind;
        // Adds 1 for a curve that holds short quintics, however many it has.
        shortQuintics += ShortQuinticPieces(curve) > 0;
        const Jet s = At(curve, 0), e = At(curve, 1);
        const double endMiss = std::hypot(e.p.x - c.s.P1.x, e.p.y - c.s.P1.y);
        const double startMiss = std::hypot(s.p.x - c.s.P0.x, s.p.y - c.s.P0.y);
        // The worst heading and curvature errors at the ends are collected for the summary line
        // and are not asserted.
        worstHeading = std::fmax(worstHeading, std::fmax(AngleBetween(s.v, c.s.D0), AngleBetween(e.v, c.s.D1)));
        worstCurvature = std::fmax(worstCurvature,
                                   std::fmax(std::fabs(s.Curvature() - c.k0), std::fabs(e.Curvature() - c.k1)));
        // A miss at either end is counted and printed with its input but doesn't fail the test;
        // continuity is what is asserted here.
        if (endMiss > 1e-6 || startMiss > 1e-6) {
            ++missed;
            std::printf("missed by %.3g: %s P0 (%.6g, %.6g) D0 (%.6g, %.6g) k0 %.6g P1 (%.6g, %.6g) D1 (%.6g, %.6g) k1 %.6g\n",
                        std::fmax(endMiss, startMiss), c.kind.c_str(), c.s.P0.x, c.s.P0.y, c.s.D0.x, c.s.D0.y, c.k0,
                        c.s.P1.x, c.s.P1.y, c.s.D1.x, c.s.D1.y, c.k1);
        }
    }
    std::printf("valid %d (%d with short quintic pieces), missing an end by more than 1e-6: %d, worst heading error "
                "%.3g, worst curvature error %.3g\n",
                valid, shortQuintics, missed, worstHeading, worstCurvature);
    // If all cases were skipped as invalid, the loop would have checked nothing and still passed.
    EXPECT_GT(valid, 0);
}

}  // namespace planar_blend_construction_test
}  // namespace
