/*
 * Checks the solver that finds a point from its distances to three anchors, which amounts to
 * intersecting three spheres. Symmetric anchors give answers that can be worked out by hand, and
 * degenerate or NaN input has to be refused with the result left alone. A motion test then moves
 * anchors and point together, derives the lengths from them and expects the point's motion back on
 * both branches. The four solvers share one signature and are called through a table indexed by
 * derivative order.
 */
#include "kinematics/kernels/three_arm_closure.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "kinematics/kernels/derivative_jet.h"

namespace {
namespace closure_test_detail {

using kin_test::DJet;

constexpr double kR = 100.0;

// Places the anchors at 0, 120 and 240 degrees on a circle in the plane z = 0. With equal lengths
// the solution then lies on the z axis.
CThreeArmClosure EquilateralAnchors(double radius) {
    CThreeArmClosure c{};
    const double h = radius * std::sqrt(3.0) / 2.0;
    c.anchors[0].p = {radius, 0, 0};
    c.anchors[1].p = {-radius / 2, h, 0};
    c.anchors[2].p = {-radius / 2, -h, 0};
    return c;
}

void EqualLengths(CoordinateJet* l, double length) {
    for (int i = 0; i < 3; ++i) l[i] = CoordinateJet{length, 0, 0, 0};
}

using SolveFn = HRESULT (CThreeArmClosure::*)(const CoordinateJet*, bool, CoordinateJet*) const;
// The index is the derivative order, and loops that start at 1 or stop before 3 depend on it.
constexpr SolveFn kSolvers[4] = {&CThreeArmClosure::SolvePos, &CThreeArmClosure::SolveVel,
                                 &CThreeArmClosure::SolveAcc, &CThreeArmClosure::SolveJerk};

// The four values differ, so a slot that was overwritten from another order is noticed too.
void FillSentinel(CoordinateJet* r) {
    for (int i = 0; i < 3; ++i) r[i] = CoordinateJet{7.5, 8.5, 9.5, 10.5};
}

}  // namespace closure_test_detail
}  // namespace

TEST(ThreeArmClosureValues, EquilateralAnchorsGiveBothRoots) {
    using namespace closure_test_detail;
    const CThreeArmClosure c = EquilateralAnchors(kR);
    CoordinateJet l[3];
    EqualLengths(l, 150.0);
    // The point, the centre and an anchor form a right triangle: sqrt(22500 - 10000) = 111.80. The
    // flag picks the root above the anchors or its mirror image below.
    const double expected = std::sqrt(150.0 * 150.0 - kR * kR);
    EXPECT_NEAR(expected, 111.80339887498948, 1e-12);
    for (SolveFn solve : kSolvers) {
        for (bool upper : {false, true}) {
            CoordinateJet r[3];
            FillSentinel(r);
            ASSERT_EQ((c.*solve)(l, upper, r), 0);
            EXPECT_NEAR(r[0].pos, 0.0, 1e-9);
            EXPECT_NEAR(r[1].pos, 0.0, 1e-9);
            EXPECT_NEAR(r[2].pos, upper ? expected : -expected, 1e-9);
        }
    }
}

TEST(ThreeArmClosureValues, FailuresLeaveTheResultUntouched) {
    using namespace closure_test_detail;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CThreeArmClosure anchors;
        double lengths[3];
    };
    // The heights differ, so the anchors do not lie on one line in space, but their xy projections
    // do. That alone makes the case unsolvable for this solver, which needs a proper triangle in
    // the xy plane.
    CThreeArmClosure collinear{};
    collinear.anchors[0].p = {-50, 0, 0};
    collinear.anchors[1].p = {0, 0, 30};
    collinear.anchors[2].p = {50, 0, -10};
    CThreeArmClosure stacked = EquilateralAnchors(kR);
    // Anchors 0 and 1 now share the same x and y, so the projected triangle collapses as well.
    stacked.anchors[1].p = {kR, 0, 40};  // above anchor 0
    CThreeArmClosure nanAnchor = EquilateralAnchors(kR);
    nanAnchor.anchors[2].p.z = nan;
    // In the first row 90 is shorter than the circle radius 100, so the height squared would be
    // 8100 - 10000 = -1900. The NaN rows require checks that do not let NaN through, since an
    // ordinary comparison with NaN is false.
    const Case cases[] = {
        {"too short", EquilateralAnchors(kR), {90, 90, 90}},
        {"collinear projections", collinear, {200, 200, 200}},
        {"two anchors stacked", stacked, {200, 200, 200}},
        {"NaN anchor", nanAnchor, {150, 150, 150}},
        {"NaN length", EquilateralAnchors(kR), {150, nan, 150}},
    };
    for (const Case& k : cases) {
        CoordinateJet l[3];
        for (int i = 0; i < 3; ++i) l[i] = CoordinateJet{k.lengths[i], 0, 0, 0};
        for (SolveFn solve : kSolvers) {
            CoordinateJet r[3], before[3];
            FillSentinel(r);
            std::memcpy(before, r, sizeof r);
            EXPECT_EQ((k.anchors.*solve)(l, false, r), kHrClosureNotSolvable) << k.name;
            // Comparing bytes also catches a solver that writes x and y before it finds out that z
            // has no root.
            EXPECT_EQ(std::memcmp(before, r, sizeof r), 0) << k.name;
        }
    }
}

TEST(ThreeArmClosureValues, LowerOrdersZeroXYAndKeepZSlots) {
    using namespace closure_test_detail;
    const CThreeArmClosure c = EquilateralAnchors(kR);
    CoordinateJet l[3];
    EqualLengths(l, 150.0);
    for (int order = 0; order < 3; ++order) {
        CoordinateJet r[3];
        FillSentinel(r);
        ASSERT_EQ((c.*kSolvers[order])(l, false, r), 0);
        const double* x = &r[0].pos;
        const double* y = &r[1].pos;
        const double* z = &r[2].pos;
        const double sentinel[4] = {7.5, 8.5, 9.5, 10.5};
        // Order 1, for example, must return 0 in the acceleration and jerk of x and y but leave
        // 9.5 and 10.5 in those of z. Derivatives of z above the order are therefore whatever the
        // caller had stored.
        for (int k = order + 1; k < 4; ++k) {
            EXPECT_EQ(x[k], 0.0) << order;
            EXPECT_EQ(y[k], 0.0) << order;
            EXPECT_EQ(z[k], sentinel[k]) << order;
        }
    }
}

TEST(ThreeArmClosureValues, ZeroDiscriminantKeepsDoubleRootOnlyForPosition) {
    using namespace closure_test_detail;
    const CThreeArmClosure c = EquilateralAnchors(kR);
    CoordinateJet l[3];
    EqualLengths(l, kR);  // the point lies in the anchors' plane
    CoordinateJet r[3];
    FillSentinel(r);
    ASSERT_EQ(c.SolvePos(l, false, r), 0);
    // Rounding of about 1e-12 in squares near 10000 becomes 1e-6 after the square root, hence a
    // wider tolerance than elsewhere.
    EXPECT_NEAR(r[2].pos, 0.0, 1e-6);
    // The derivatives of z divide by the root, which is zero here, so the higher orders must
    // refuse what the position solver accepts.
    for (int order = 1; order < 4; ++order) {
        CoordinateJet s[3], before[3];
        FillSentinel(s);
        std::memcpy(before, s, sizeof s);
        EXPECT_EQ((c.*kSolvers[order])(l, false, s), kHrClosureNotSolvable) << order;
        EXPECT_EQ(std::memcmp(before, s, sizeof s), 0);
    }
}

// Anchors and platform point move along seeded quartics; the lengths are
// |X - P_i| with their exact derivatives. Every solver must return X's jets.
TEST(ThreeArmClosureMotion, ReturnsThePlatformMotionOnBothBranches) {
    using namespace closure_test_detail;
    std::mt19937 rng(6221);
    const double h = kR * std::sqrt(3.0) / 2.0;
    const double base[3][3] = {{kR, 0, 0}, {-kR / 2, h, 5}, {-kR / 2, -h, -8}};
    for (int trial = 0; trial < 40; ++trial) {
        const bool upper = trial % 2 == 1;
        const double t = 0.3;
        DJet anchor[3][3], X[3];
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) anchor[i][a] = kin_test::RandomQuartic(rng, base[i][a], 10.0).At(t);
        X[0] = kin_test::RandomQuartic(rng, 0.0, 15.0).At(t);
        X[1] = kin_test::RandomQuartic(rng, 0.0, 15.0).At(t);
        // The point starts well above or below the anchors to match the flag; otherwise the solver
        // would return its mirror image.
        X[2] = kin_test::RandomQuartic(rng, upper ? 120.0 : -120.0, 15.0).At(t);
        CThreeArmClosure c{};
        CoordinateJet l[3];
        for (int i = 0; i < 3; ++i) {
            // Maps derivative order k to the matching member, because an anchor stores its motion
            // as vectors per order while the jets are stored per axis.
            Vec3* orders[4] = {&c.anchors[i].p, &c.anchors[i].v, &c.anchors[i].a, &c.anchors[i].j};
            for (int k = 0; k < 4; ++k) *orders[k] = Vec3{anchor[i][0].d[k], anchor[i][1].d[k], anchor[i][2].d[k]};
            DJet sq = DJet::Constant(0.0);
            // Summing the squares as jets carries the product rule along, so the square root below
            // yields the length together with its exact derivatives.
            for (int a = 0; a < 3; ++a) sq = sq + (X[a] - anchor[i][a]) * (X[a] - anchor[i][a]);
            l[i] = kin_test::Sqrt(sq).AsCoordinate();
        }
        CoordinateJet full[3];
        ASSERT_EQ(c.SolveJerk(l, upper, full), 0) << trial;
        for (int a = 0; a < 3; ++a) {
            const double* got = &full[a].pos;
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(kin_test::CloseRel(got[k], X[a].d[k], 1e-9))
                    << "trial " << trial << " axis " << a << " order " << k << ": " << got[k] << " vs " << X[a].d[k];
        }
        for (int order = 0; order < 3; ++order) {
            CoordinateJet lower[3];
            FillSentinel(lower);
            ASSERT_EQ((c.*kSolvers[order])(l, upper, lower), 0);
            for (int a = 0; a < 3; ++a)
                for (int k = 0; k <= order; ++k)
                    EXPECT_TRUE(kin_test::CloseRel((&lower[a].pos)[k], (&full[a].pos)[k], 1e-12)) << order;
        }
    }
}
