/*
 * Checks derivative kernels of scalar functions against the plain functions they differentiate,
 * and small frame and flag helpers against products and tables. A table pairs each listed kernel
 * with its function; one loop feeds both the same random quartics and compares the kernel's orders
 * with central differences. The tests after it use fixed inputs to pin down the edges: norms at
 * zero, the ends of the arccosine's range, orders above those computed, and forms that read lower
 * orders from their own output. Where a test must tell an untouched entry from a written one, it
 * fills the output with a mark before the call.
 */
#include "charts/kernels/scalar_jets.h"

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "charts/kernels/axis_turns.h"
#include "charts/kernels/derivative_orders.h"
#include "math/motion_jets.h"

namespace {
namespace scalar_jets_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Put into outputs before a call and compared exactly afterwards, so it has to stay a value that
// no kernel produces for the inputs used here.
constexpr double kMark = -777.0;

// Central differences of a scalar function of time (the stencils of
// FiniteDifferenceJet in tests/math/motion_jets.h).
void DifferenceJet(const std::function<double(double)>& f, double t, double h, double out[4]) {
    // s[k + 3] holds f at t + k h, so s[3] is the centre and s[0] and s[6] are the outermost
    // samples.
    double s[7];
    for (int k = -3; k <= 3; ++k) s[k + 3] = f(t + k * h);
    out[0] = s[3];
    // On f = t the three differences are 6h, 4h and 2h, giving 6 - 36 + 90 = 60 over 60, which is
    // 1.
    out[1] = ((s[6] - s[0]) - 9.0 * (s[5] - s[1]) + 45.0 * (s[4] - s[2])) / (60 * h);
    out[2] = (2.0 * (s[6] + s[0]) - 27.0 * (s[5] + s[1]) + 270.0 * (s[4] + s[2]) - 490.0 * s[3]) / (180 * h * h);
    // On f = t^3 the differences are 54, 16 and 2 times h^3, giving -54 + 128 - 26 = 48 over 8,
    // which is 6. The division by h^3 makes this order the most sensitive to rounding.
    out[3] = (-(s[6] - s[0]) + 8.0 * (s[5] - s[1]) - 13.0 * (s[4] - s[2])) / (8 * h * h * h);
}

// A quartic argument with its value in [lo, hi] at t = 0.
geotest::Poly4 Argument(geotest::Rng& rng, double lo, double hi) {
    geotest::Poly4 p;
    for (double& c : p.c) c = rng.Uniform(-0.5, 0.5);
    // Replaces the value drawn for c[0] in the loop. That draw still advances the generator, so
    // leaving it out would change the arguments that follow for a given seed.
    p.c[0] = rng.Uniform(lo, hi);
    return p;
}
double ValueAt(const geotest::Poly4& p, double t) {
    double v[4];
    p.At(t, v);
    return v[0];
}

// One row of the comparison: args[i][k] is order k of argument i for the kernel, while the plain
// function gets the arguments' values alone.
struct JetCase {
    const char* name;
    int arity;
    double lo, hi;    // range of the arguments' values
    int highest;      // highest order written
    void (*jet)(double* out, const double* const* args);
    double (*value)(const double* args);
};

// The name is more than a label: the comparison looks at its first two letters, and a row
// beginning with "At" is expected to zero the orders above its highest one instead of leaving
// them. The ranges keep the arguments inside the functions' domains, for example arccosine at most
// 0.9 from zero, where its derivatives are still moderate.
const JetCase kJetCases[] = {
    {"Atan2JetPosVel", 2, 0.3, 1.5, 1, [](double* o, const double* const* a) { Atan2JetPosVel(o, a[0], a[1]); },
     [](const double* a) { return std::atan2(a[0], a[1]); }},
    {"Atan2JetPosVelAcc", 2, -1.5, -0.3, 2,
     [](double* o, const double* const* a) { Atan2JetPosVelAcc(o, a[0], a[1]); },
     [](const double* a) { return std::atan2(a[0], a[1]); }},
    {"Atan2JetPosToJerk", 2, 0.3, 1.5, 3, [](double* o, const double* const* a) { Atan2JetPosToJerk(o, a[0], a[1]); },
     [](const double* a) { return std::atan2(a[0], a[1]); }},
    {"Hypot2JetPosVelAcc", 2, -1.5, 1.5, 2,
     [](double* o, const double* const* a) { Hypot2JetPosVelAcc(o, a[0], a[1]); },
     [](const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }},
    {"Hypot2JetPosToJerk", 2, 0.2, 1.5, 3,
     [](double* o, const double* const* a) { Hypot2JetPosToJerk(o, a[0], a[1]); },
     [](const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1]); }},
    {"Norm3JetPosToJerk", 3, 0.3, 1.5, 3,
     [](double* o, const double* const* a) { Norm3JetPosToJerk(o, a[0], a[1], a[2]); },
     [](const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }},
    {"AcosJetPosToJerk", 1, -0.9, 0.9, 3, [](double* o, const double* const* a) { AcosJetPosToJerk(o, a[0]); },
     [](const double* a) { return std::acos(a[0]); }},
    {"AcosJetPosVelAcc", 1, -0.9, 0.9, 2, [](double* o, const double* const* a) { AcosJetPosVelAcc(o, a[0]); },
     [](const double* a) { return std::acos(a[0]); }},
    {"SqrtJetPosToJerk", 1, 0.3, 2.0, 3,
     [](double* o, const double* const* a) {
         // This kernel works on named fields, so the wrapper copies the array form in and out to
         // fit the common signature.
         CoordinateJet out, in = {a[0][0], a[0][1], a[0][2], a[0][3]};
         SqrtJetPosToJerk(out, in);
         o[0] = out.pos, o[1] = out.vel, o[2] = out.acc, o[3] = out.jerk;
     },
     [](const double* a) { return std::sqrt(a[0]); }},
    {"AsinJetPosToJerk", 1, -0.9, 0.9, 3,
     [](double* o, const double* const* a) {
         CoordinateJet out, in = {a[0][0], a[0][1], a[0][2], a[0][3]};
         AsinJetPosToJerk(out, in);
         o[0] = out.pos, o[1] = out.vel, o[2] = out.acc, o[3] = out.jerk;
     },
     [](const double* a) { return std::asin(a[0]); }},
};

TEST(ScalarJets, DerivativesMatchFiniteDifferencesOfPolynomialArguments) {
    // One generator runs through the whole table, so adding or moving a row changes the
    // polynomials of the rows after it.
    geotest::Rng rng(2931);
    for (const JetCase& c : kJetCases) {
        for (int n = 0; n < 25; ++n) {
            geotest::Poly4 args[3];
            double jets[3][4];
            const double* ptr[3];
            for (int i = 0; i < c.arity; ++i) {
                args[i] = Argument(rng, c.lo, c.hi);
                args[i].At(0.0, jets[i]);
                ptr[i] = jets[i];
            }
            double got[4] = {kMark, kMark, kMark, kMark};
            c.jet(got, ptr);
            double want[4];
            // The step balances two errors: the third difference divides rounding by 8 h^3 =
            // 6.4e-8, which leaves it near 1e-7, below the 2e-6 tolerance, and a much smaller step
            // would lose that margin.
            DifferenceJet(
                [&](double t) {
                    double v[3];
                    for (int i = 0; i < c.arity; ++i) v[i] = ValueAt(args[i], t);
                    return c.value(v);
                },
                0.0, 2e-3, want);
            for (int k = 0; k <= c.highest; ++k)
                EXPECT_NEAR(got[k], want[k], 2e-6 * (1 + std::fabs(want[k]))) << c.name << " case " << n << " order " << k;
            // Empty for the rows that go up to the jerk.
            for (int k = c.highest + 1; k < 4; ++k) {
                // atan2 clears what it does not compute; the others leave it.
                const bool clears = c.name[0] == 'A' && c.name[1] == 't';
                EXPECT_EQ(got[k], clears ? 0.0 : kMark) << c.name << " order " << k;
            }
        }
    }
}

TEST(ScalarJets, Atan2ValuesAndItsNearVerticalBranch) {
    const double y[4] = {0.4, 0.3, -0.2, 0.5}, x[4] = {0.9, -0.1, 0.25, -0.3};
    double out[4];
    // The first derivative is (x y' - y x') / (x^2 + y^2) = (0.27 + 0.04) / 0.97 = 0.319587629.
    Atan2JetPosToJerk(out, y, x);
    const double want[4] = {0.418224330, 0.319587629, -0.308428101, 0.407642715};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], want[k], 5e-10);
    const double xv[4] = {1e-13, -0.1, 0.25, -0.3};
    // With x at 1e-13 the angle is a quarter turn to the tolerance, and the first derivative comes
    // to -x' / y = 0.1 / 0.4 = 0.25.
    Atan2JetPosToJerk(out, y, xv);
    const double vertical[4] = {1.570796327, 0.25, -1.0, 3.375};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], vertical[k], 5e-10);
    const double y0[4] = {1e-13, 1, 1, 1}, x0[4] = {-1e-13, 1, 1, 1};
    // With both arguments this close to zero the angle is still that of atan2, three eighths of a
    // turn here, but the derivatives are set to zero instead of being divided by a vanishing
    // radius.
    Atan2JetPosToJerk(out, y0, x0);
    EXPECT_DOUBLE_EQ(out[0], std::atan2(1e-13, -1e-13));
    for (int k = 1; k < 4; ++k) EXPECT_EQ(out[k], 0.0);
    Atan2JetPos(out, y, x);
    EXPECT_EQ(out[1], 0.0);
}

// At radius zero the derivatives would need a division by the radius, so the kernel stores the
// value and leaves the rest to the caller, who must not read those entries as results.
TEST(ScalarJets, NormsWriteDerivativesOnlyAwayFromZero) {
    const double a[4] = {0, 1, 1, 1};
    double out[4] = {kMark, kMark, kMark, kMark};
    Hypot2JetPosToJerk(out, a, a);
    EXPECT_EQ(out[0], 0.0);
    for (int k = 1; k < 4; ++k) EXPECT_EQ(out[k], kMark);
    const double b[4] = {0.6, 0.1, 0.2, 0.3}, c[4] = {0.8, -0.1, 0.1, 0.0};
    double pv[4] = {kMark, kMark, kMark, kMark};
    Hypot2JetPosVel(pv, b, c);
    EXPECT_DOUBLE_EQ(pv[0], 1.0);
    EXPECT_EQ(pv[2], kMark);
    EXPECT_EQ(pv[3], kMark);
    // The velocity-to-jerk form takes r0 from its output.
    double full[4], tail[4] = {1.0, kMark, kMark, kMark};
    // With a zero third argument the norm is sqrt(0.36 + 0.64) = 1, the value tail already holds
    // at order 0; another value there would spoil the derivatives.
    const double zero[4] = {0, 0, 0, 0};
    Norm3JetPosToJerk(full, b, c, zero);
    Norm3JetVelToJerk(tail, b, c, zero);
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(tail[k], full[k]);
}

TEST(ScalarJets, AcosClampAndDerivativeBand) {
    // Inputs on both sides of two limits near 1. Going over by 5e-9 is clamped and by 2e-8 gives
    // NaN; below 1, a distance of 5e-9 yields the value alone, while 1e-8 also yields derivatives.
    struct Case {
        double x0;
        bool nan, derivatives;
    } cases[] = {{1.000000005, false, false}, {1.00000002, true, false}, {0.999999995, false, false},
                 {0.99999999, false, true},   {-1.000000005, false, false}};
    for (const Case& c : cases) {
        const double x[4] = {c.x0, 1, 0, 0};
        double out[4] = {kMark, kMark, kMark, kMark};
        AcosJetPosToJerk(out, x);
        EXPECT_EQ(std::isnan(out[0]), c.nan) << c.x0;
        EXPECT_EQ(out[1] != kMark, c.derivatives) << c.x0;
    }
    double v = 1.000000005;
    double value;
    AcosClamped(&value, &v);
    EXPECT_EQ(value, 0.0);
    const double x[4] = {0.99999999, 1, 0, 0};
    double out[4];
    AcosJetPosToJerk(out, x);
    // Near 1 the arccosine is about sqrt(2 (1 - x)) = sqrt(2e-8) = 1.414e-4, and its slope about
    // -1 / 1.414e-4, some -7000.
    EXPECT_NEAR(out[0], 1.414e-4, 1e-6);
    EXPECT_GT(std::fabs(out[1]), 1e3);

    const double y[4] = {0.3, 0.2, -0.1, 0.4};
    double full[4], tail[4] = {kMark, kMark, kMark, kMark};
    AcosJetPosToJerk(full, y);
    AcosJetVelToJerk(tail, y);
    EXPECT_EQ(tail[0], kMark);
    for (int k = 1; k < 4; ++k) EXPECT_DOUBLE_EQ(tail[k], full[k]);
    // This form takes order 1 from its output, so the caller has to fill it first. The true one is
    // -0.2 / sqrt(0.91), about -0.21; the 5 given here must therefore lead to another second
    // derivative.
    double given[4] = {kMark, 5.0, kMark, kMark};
    AcosJetAccJerk(given, y);
    EXPECT_EQ(given[0], kMark);
    EXPECT_EQ(given[1], 5.0);
    EXPECT_NE(given[2], full[2]);    // formed with the first derivative it found
}

TEST(ScalarJets, SquareRootAndArcsineValues) {
    CoordinateJet out;
    // For x = 4 and x' = 1: 1 / (2 * 2) = 0.25, -1 / (4 * 8) = -0.03125 and 3 / (8 * 32) =
    // 0.01171875.
    SqrtJetPosToJerk(out, {4, 1, 0, 0});
    EXPECT_DOUBLE_EQ(out.pos, 2.0);
    EXPECT_DOUBLE_EQ(out.vel, 0.25);
    EXPECT_DOUBLE_EQ(out.acc, -0.03125);
    EXPECT_DOUBLE_EQ(out.jerk, 0.01171875);
    // Unlike the norms, the square root writes its derivatives at zero too, as infinities of
    // alternating sign.
    SqrtJetPosToJerk(out, {0, 1, 1, 1});
    EXPECT_EQ(out.pos, 0.0);
    EXPECT_EQ(out.vel, kInf);
    EXPECT_EQ(out.acc, -kInf);
    EXPECT_EQ(out.jerk, kInf);
    AsinJetPosToJerk(out, {0, 1, 0, 0});
    EXPECT_EQ(out.pos, 0.0);
    EXPECT_EQ(out.vel, 1.0);
    EXPECT_EQ(out.acc, 0.0);
    EXPECT_EQ(out.jerk, 1.0);
    AsinJetPosToJerk(out, {1, 1, 1, 1});
    EXPECT_DOUBLE_EQ(out.pos, std::numbers::pi / 2);
    EXPECT_EQ(out.vel, kInf);
    EXPECT_EQ(out.acc, kInf);
    EXPECT_EQ(out.jerk, kInf);

    out = {kMark, kMark, kMark, kMark};
    // The Make form returns its output and zeroes the orders it does not compute; the plain form
    // below leaves them as they were.
    EXPECT_EQ(&MakeSqrtJetPosVel(out, {4, 1, 0, 0}), &out);
    EXPECT_EQ(out.acc, 0.0);
    EXPECT_EQ(out.jerk, 0.0);
    out = {kMark, kMark, kMark, kMark};
    SqrtJetPosVelAcc(out, {4, 1, 0, 0});
    EXPECT_EQ(out.jerk, kMark);
    MakeAsinJetPos(out, {0.5, 1, 1, 1});
    EXPECT_DOUBLE_EQ(out.pos, std::asin(0.5));
    EXPECT_EQ(out.vel, 0.0);
}

// A turn about the frame's own axis multiplies from the right, m = r * Rot. The tolerance of 1e-15
// allows a few roundings, and two half turns about one axis must lead back to the start.
TEST(AxisTurns, TurnsAboutOwnAxesArePostMultiplications) {
    geotest::Rng rng(2932);
    for (int n = 0; n < 10; ++n) {
        const geotest::H4 r = rng.RotationH();
        const double theta = rng.Uniform(-3, 3);
        RotationMatrix m = geotest::ToRotation(r);
        RotateAxesAboutThird(m, &theta);
        EXPECT_LT(geotest::MaxDiff(m, geotest::ToRotation(r * geotest::Rot(2, theta))), 1e-15);
        m = geotest::ToRotation(r);
        RotateAxesAboutSecond(m, &theta);
        EXPECT_LT(geotest::MaxDiff(m, geotest::ToRotation(r * geotest::Rot(1, theta))), 1e-15);
        m = geotest::ToRotation(r);
        RotateAxesAboutFirstByPi(m);
        EXPECT_LT(geotest::MaxDiff(m, geotest::ToRotation(r * geotest::Rot(0, std::numbers::pi))), 1e-15);
        RotateAxesAboutFirstByPi(m);
        EXPECT_LT(geotest::MaxDiff(m, geotest::ToRotation(r)), 1e-15);
    }
    RotationMatrix m = geotest::ToRotation(rng.RotationH());
    const RotationMatrix before = m;
    const double zero = 0.0;
    // A zero angle must keep the matrix to the last bit, so even a changed sign of a zero entry
    // would fail.
    RotateAxesAboutThird(m, &zero);
    RotateAxesAboutSecond(m, &zero);
    EXPECT_TRUE(geotest::BitwiseEqual(m, before));
    double out[6];
    InterleaveVec3Pair(out, {1, 2, 3}, {4, 5, 6});
    const double want[6] = {1, 4, 2, 5, 3, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]);
}

// The first result is the highest order whose flag is set, the second the lowest. Gaps do not
// matter, {1, 0, 1, 0} gives 2 and 0; a flag counts when it is nonzero, as the 7 shows; and
// without flags both are -1.
TEST(DerivativeOrders, RangeFromTheFlags) {
    struct Case {
        uint8_t flags[4];
        int32_t highest, lowest;
    } cases[] = {{{1, 0, 0, 0}, 0, 0}, {{0, 1, 1, 0}, 2, 1}, {{1, 0, 0, 1}, 3, 0}, {{0, 0, 0, 0}, -1, -1},
                 {{0, 0, 0, 7}, 3, 3}, {{1, 0, 1, 0}, 2, 0}, {{0, 1, 0, 0}, 1, 1}};
    for (const Case& c : cases) {
        int32_t out[2] = {99, 99};
        DecodeDerivativeOrderRange(c.flags, out);
        EXPECT_EQ(out[0], c.highest);
        EXPECT_EQ(out[1], c.lowest);
    }
}

}  // namespace scalar_jets_test
}  // namespace
