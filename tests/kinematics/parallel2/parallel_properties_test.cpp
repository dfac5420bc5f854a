// Properties of the parallel two-axis classes on seeded states inside each
// workspace (both configurations of the link scissors): along polynomial
// trajectories in joint space and in the plane, every rate of the forward
// and of the inverse against central differences of positions, the round
// trips both ways, the lower-level requests against the jerk request's
// lower orders, and the chart rows against differences of the forward.
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel2/two_crank_linkage.h"

#include "kinematics/parallel2/parallel_test_support.h"
#include "math/geometry_test_support.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {
namespace parallel_properties_test_detail {

using namespace parallel_test;

// A property struct gives the fixture its class, a model edit, a joint base, a path amplitude and
// a branch. Base and amplitude together must keep the path inside the workspace, the samples
// around each time included, since each position used has to solve.
struct DiagonalProps {
    using Class = KyP2D_2Y;
    static void Edit(CP2dYModel&) {}
    static constexpr double kQ0[2] = {40.0, 10.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = 0;
};
struct EqualArmProps {
    using Class = KyP2D_2Xscissors2;
    static void Edit(CP2dScissors2Model& m) { m.armLength = 100.0; }
    static constexpr double kQ0[2] = {20.0, 60.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = 2;
};
struct TableProps {
    using Class = KyP2D_2Xtable;
    static void Edit(CP2dTableModel& m) { m.railAngle[0] = 30.0, m.railAngle[1] = -30.0; }
    static constexpr double kQ0[2] = {10.0, 50.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = 0;
};
struct BentLeverProps {
    using Class = KyP2D_2Xscissors3;
    static void Edit(CP2dScissors3Model& m) {
        m.leftArmLength = 1.0, m.rightArmLength = 2.0, m.displacement[0] = 1.0, m.displacement[1] = 0.5;
        m.scissorAngle = 20.0;
    }
    static constexpr double kQ0[2] = {0.0, 1.0};
    // The arms measure 1 and 2 here, so the path may move only a little: 0.03, against 5 where the
    // arms measure 100.
    static constexpr double kAmplitude = 0.03;
    static constexpr int32_t kBranch = 0;
};
template <int Branch>
struct LinkScissorsProps {
    using Class = KyP2D_2Xscissors;
    static void Edit(CP2dScissorsModel& m) { m.armLength = 100.0, m.linkLength = 20.0; }
    // Each branch needs joints on its own side: branch 2 starts with q2 - q1 = 180, branch 1 with
    // -140. With base and branch mismatched, the inverse would not lead back to the joints the
    // forward started from.
    static constexpr double kQ0[2] = {Branch == 2 ? -40.0 : 120.0, Branch == 2 ? 140.0 : -20.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = Branch;
};

struct ArmsProps {
    using Class = KyP2D_2X;
    static void Edit(CP2dXModel& m) { m.armLength = 100.0, m.motorDisplacement = 100.0, m.linkLength = 20.0; }
    // The carriages start 20 apart. Close to alignment the class reports the position of aligned
    // carriages, so differences of positions there would not show the true rates.
    static constexpr double kQ0[2] = {0.0, 20.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = 0;
};
struct ActuatorsProps {
    using Class = KyP2D_2L;
    static void Edit(CP2dLModel& m) { m.rotorDistance = 100.0, m.p21[0] = 10.0, m.p21[1] = -15.0; }
    static constexpr double kQ0[2] = {80.0, 120.0};
    static constexpr double kAmplitude = 5.0;
    static constexpr int32_t kBranch = 0;
};
struct LinkageProps {
    using Class = KyP2D_2Cspecific;
    static void Edit(CP2dCspecificModel& m) { SetLinkageExample(m); }
    static constexpr double kQ0[2] = {2.0, 0.3};
    static constexpr double kAmplitude = 0.05;
    static constexpr int32_t kBranch = 0;
};

constexpr int kSeeds = 4;
constexpr double kTimes[2] = {0.3, 0.6};
// A third difference divides by the step cubed, here 1e-6, so a rounding error of 1e-14 in a
// position grows to about 1e-8. With a step of 1e-4 it would reach 1e-2 and swamp the jerk
// tolerance of 1e-5.
constexpr double kH = 1e-2;

// Orders 1, 2 to 1e-6 and the jerk to 1e-5, relative above 1.
void ExpectJetNear(const double* got, const double* truth, const char* what) {
    for (int k = 0; k < 4; ++k) {
        // The added 1 keeps a floor under the tolerance when the truth is near 0. For a jerk of
        // 999 the limit is 1e-5 * 1000 = 0.01. Order 0, the position, uses 1e-6 as well.
        const double tolerance = (k == 3 ? 1e-5 : 1e-6) * (1.0 + std::fabs(truth[k]));
        EXPECT_NEAR(got[k], truth[k], tolerance) << what << " order " << k;
    }
}

}  // namespace parallel_properties_test_detail
}  // namespace

namespace ppt = parallel_properties_test_detail;
using namespace parallel_test;

// Holds one started core per test and turns seeded paths into its inputs. PointAt and QAt solve
// single positions for the differences, while the tests run full jets in steps of their own on the
// same core.
template <class Props>
class ParallelProperties : public ::testing::Test {
protected:
    using Class = typename Props::Class;

    void SetUp() override { ASSERT_EQ(StartWith(core, Props::Edit), 0); }

    // Seeded quartics about a base value.
    struct Path {
        geotest::Poly4 p[2];
        CoordinateJet At(int i, double t) const {
            double d[4];
            p[i].At(t, d);
            return {d[0], d[1], d[2], d[3]};
        }
    };
    Path PathAbout(const double* base, double amplitude, int seed) {
        // The generator is seeded afresh on each call, so the same base, amplitude and seed give
        // the same path in different tests, and a seed printed on failure is enough to repeat it.
        geotest::Rng rng(1000u + static_cast<uint64_t>(seed));
        Path path;
        for (int i = 0; i < 2; ++i) {
            path.p[i].c[0] = base[i];
            for (int k = 1; k < 5; ++k) path.p[i].c[k] = rng.Uniform(-amplitude, amplitude);
        }
        return path;
    }

    // The forward's point at positions (the derivatives' truth).
    Vec3 PointAt(double q1, double q2) {
        // Only the position is requested, so the truth does not rest on the rates under test.
        // EXPECT is used because a fatal assertion cannot leave a function that returns a value.
        Step<Class> step(core, {1, 0, 0, 0});
        EXPECT_EQ(step.Forward(q1, q2), 0);
        return step.Point();
    }
    CoordinateJet QAt(double x, double y, int i) {
        Step<Class> step(core, {1, 0, 0, 0});
        // The branch has to be set before the inverse, and to the same value as in the tested
        // step; otherwise the differences could follow the other configuration.
        step.config.branch = Props::kBranch;
        EXPECT_EQ(step.Inverse(x, y), 0);
        return step.Q(i);
    }
    static FrameState PlanarState(const CoordinateJet& x, const CoordinateJet& y) {
        FrameState s = Step<Class>::Planar(x.pos, y.pos);
        s.vel.v = {x.vel, y.vel, 0.0};
        s.acc.v = {x.acc, y.acc, 0.0};
        s.jerk.v = {x.jerk, y.jerk, 0.0};
        return s;
    }
    static void LinearJets(const FrameState& s, double* x, double* y) {
        // The index is the order of the derivative, from 0 for the position to 3 for the jerk,
        // matching the arrays that DifferencesAt fills.
        const Vec3* v[4] = {&s.pose.t, &s.vel.v, &s.acc.v, &s.jerk.v};
        for (int k = 0; k < 4; ++k) x[k] = v[k]->x, y[k] = v[k]->y;
    }
    // A plane path about the forward of the joint base.
    Path PlanePath(int seed) {
        // Starting from a forward solution puts the base in reach. Half the joint amplitude then
        // keeps the plane path near it: 2.5 for an amplitude of 5.
        const Vec3 p = PointAt(Props::kQ0[0], Props::kQ0[1]);
        const double base[2] = {p.x, p.y};
        return PathAbout(base, Props::kAmplitude * 0.5, seed);
    }

    CTrafoCore<Class> core;
};

using ParallelPropertyClasses =
    ::testing::Types<ppt::DiagonalProps, ppt::EqualArmProps, ppt::TableProps, ppt::BentLeverProps,
                     ppt::LinkScissorsProps<1>, ppt::LinkScissorsProps<2>, ppt::ArmsProps,
                     ppt::ActuatorsProps, ppt::LinkageProps>;
// The five tests below run once per entry, which makes 45 runs for the nine entries. A new class
// needs a property struct and an entry here.
TYPED_TEST_SUITE(ParallelProperties, ParallelPropertyClasses);

// Ties the rates to the class's own positions; it does not judge those positions. The order 0
// comparison sets the position of the full jerk request against that of a position-only request.
TYPED_TEST(ParallelProperties, ForwardRatesMatchDifferencesAlongJointPaths) {
    using Class = typename TypeParam::Class;
    for (int seed = 0; seed < ppt::kSeeds; ++seed) {
        const auto path = this->PathAbout(TypeParam::kQ0, TypeParam::kAmplitude, seed);
        for (double t : ppt::kTimes) {
            Step<Class> step(this->core);
            ASSERT_EQ(step.Forward(path.At(0, t), path.At(1, t)), 0) << seed;
            double x[4], y[4], tx[4], ty[4];
            this->LinearJets(step.context->toolFrameState, x, y);
            DifferencesAt([&](double s) { return this->PointAt(path.At(0, s).pos, path.At(1, s).pos).x; }, t, ppt::kH, tx);
            DifferencesAt([&](double s) { return this->PointAt(path.At(0, s).pos, path.At(1, s).pos).y; }, t, ppt::kH, ty);
            ppt::ExpectJetNear(x, tx, "X");
            ppt::ExpectJetNear(y, ty, "Y");
        }
    }
}

TYPED_TEST(ParallelProperties, InverseRatesMatchDifferencesAlongPlanePaths) {
    using Class = typename TypeParam::Class;
    for (int seed = 0; seed < ppt::kSeeds; ++seed) {
        const auto path = this->PlanePath(seed);
        for (double t : ppt::kTimes) {
            Step<Class> step(this->core);
            step.config.branch = TypeParam::kBranch;
            ASSERT_EQ(step.Inverse(this->PlanarState(path.At(0, t), path.At(1, t))), 0) << seed;
            for (int i = 0; i < 2; ++i) {
                const CoordinateJet q = step.Q(i);
                const double got[4] = {q.pos, q.vel, q.acc, q.jerk};
                double truth[4];
                // Both plane coordinates move with the sample time, so the truth is the total
                // derivative of joint i along the path.
                DifferencesAt([&](double s) { return this->QAt(path.At(0, s).pos, path.At(1, s).pos, i).pos; }, t,
                              ppt::kH, truth);
                ppt::ExpectJetNear(got, truth, i == 0 ? "q1" : "q2");
            }
        }
    }
}

TYPED_TEST(ParallelProperties, RoundTripsBothWays) {
    using Class = typename TypeParam::Class;
    for (int seed = 0; seed < ppt::kSeeds; ++seed) {
        const auto joints = this->PathAbout(TypeParam::kQ0, TypeParam::kAmplitude, seed);
        const auto plane = this->PlanePath(seed);
        for (double t : ppt::kTimes) {
            Step<Class> step(this->core);
            step.config.branch = TypeParam::kBranch;
            const CoordinateJet q[2] = {joints.At(0, t), joints.At(1, t)};
            ASSERT_EQ(step.Forward(q[0], q[1]), 0);
            ASSERT_EQ(step.Inverse(step.context->toolFrameState), 0);
            for (int i = 0; i < 2; ++i) {
                const double got[4] = {step.Q(i).pos, step.Q(i).vel, step.Q(i).acc, step.Q(i).jerk};
                const double want[4] = {q[i].pos, q[i].vel, q[i].acc, q[i].jerk};
                for (int k = 0; k < 4; ++k)
                    EXPECT_NEAR(got[k], want[k], 1e-9 * (1.0 + std::fabs(want[k]))) << seed << " q" << i << " " << k;
            }
            const CoordinateJet x = plane.At(0, t), y = plane.At(1, t);
            ASSERT_EQ(step.Inverse(this->PlanarState(x, y)), 0);
            // The joints just solved go straight back in with their rates, so an error in one
            // direction, at whichever order, shows unless the other direction cancels it.
            ASSERT_EQ(step.Forward(step.Q(0), step.Q(1)), 0);
            double gx[4], gy[4];
            this->LinearJets(step.context->toolFrameState, gx, gy);
            const double wx[4] = {x.pos, x.vel, x.acc, x.jerk}, wy[4] = {y.pos, y.vel, y.acc, y.jerk};
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(gx[k], wx[k], 1e-9 * (1.0 + std::fabs(wx[k]))) << seed << " X " << k;
                EXPECT_NEAR(gy[k], wy[k], 1e-9 * (1.0 + std::fabs(wy[k]))) << seed << " Y " << k;
            }
        }
    }
}

TYPED_TEST(ParallelProperties, LowerLevelsAreTheJerkRequestsLowerOrders) {
    using Class = typename TypeParam::Class;
    // Seed 7 and time 0.4 give a state that the loops over kSeeds and kTimes do not visit.
    const auto joints = this->PathAbout(TypeParam::kQ0, TypeParam::kAmplitude, 7);
    const auto plane = this->PlanePath(7);
    const CoordinateJet q[2] = {joints.At(0, 0.4), joints.At(1, 0.4)};
    const FrameState target = this->PlanarState(plane.At(0, 0.4), plane.At(1, 0.4));
    Step<Class> jerk(this->core);
    jerk.config.branch = TypeParam::kBranch;
    ASSERT_EQ(jerk.Forward(q[0], q[1]), 0);
    double fx[4], fy[4];
    this->LinearJets(jerk.context->toolFrameState, fx, fy);
    ASSERT_EQ(jerk.Inverse(target), 0);
    const CoordinateJet inverse[2] = {jerk.Q(0), jerk.Q(1)};
    // The flags switch on position, velocity, acceleration and jerk in that order. Only the orders
    // a list asks for are compared: level 1 checks position and velocity.
    const std::initializer_list<uint8_t> levels[3] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}};
    for (int level = 0; level < 3; ++level) {
        Step<Class> lower(this->core, levels[level]);
        lower.config.branch = TypeParam::kBranch;
        ASSERT_EQ(lower.Forward(q[0], q[1]), 0);
        double x[4], y[4];
        this->LinearJets(lower.context->toolFrameState, x, y);
        ASSERT_EQ(lower.Inverse(target), 0);
        for (int k = 0; k <= level; ++k) {
            EXPECT_NEAR(x[k], fx[k], 1e-12 * (1.0 + std::fabs(fx[k]))) << level << " " << k;
            EXPECT_NEAR(y[k], fy[k], 1e-12 * (1.0 + std::fabs(fy[k]))) << level << " " << k;
            for (int i = 0; i < 2; ++i) {
                const double want = JetOrder(inverse[i], k);
                EXPECT_NEAR(JetOrder(lower.Q(i), k), want, 1e-12 * (1.0 + std::fabs(want))) << level << " q" << i;
            }
        }
    }
}

TYPED_TEST(ParallelProperties, ChartRowsMatchDifferencesOfTheForward) {
    // A first difference divides by the step only once, so a much smaller step than kH works:
    // rounding of 1e-14 grows to about 1e-8, and the truncation error falls with h squared.
    const double h = 1e-6;
    RtVector<double> rows;
    for (int seed = 0; seed < ppt::kSeeds; ++seed) {
        const auto joints = this->PathAbout(TypeParam::kQ0, TypeParam::kAmplitude, seed);
        const double q[2] = {joints.At(0, 0.5).pos, joints.At(1, 0.5).pos};
        ASSERT_EQ(this->core.GetChartJacobian(q, rows), 0);
        // The five values are the determinant, then dX/dq1, dX/dq2, dY/dq1 and dY/dq2.
        ASSERT_EQ(rows.Count(), 5u);
        for (int i = 0; i < 2; ++i) {
            // Only joint i moves while the other stays put, which gives one column of the matrix:
            // entries 1 + i and 3 + i.
            double qp[2] = {q[0], q[1]}, qm[2] = {q[0], q[1]};
            qp[i] += h;
            qm[i] -= h;
            const Vec3 plus = this->PointAt(qp[0], qp[1]), minus = this->PointAt(qm[0], qm[1]);
            const double dx = (plus.x - minus.x) / (2 * h), dy = (plus.y - minus.y) / (2 * h);
            EXPECT_NEAR(rows[1 + i], dx, 1e-6 * (1.0 + std::fabs(dx))) << seed << " " << i;
            EXPECT_NEAR(rows[3 + i], dy, 1e-6 * (1.0 + std::fabs(dy))) << seed << " " << i;
        }
        // The determinant is compared with the returned entries, not with differences, hence the
        // tighter limit.
        EXPECT_NEAR(rows[0], rows[1] * rows[4] - rows[2] * rows[3], 1e-9 * (1.0 + std::fabs(rows[0])));
    }
}
