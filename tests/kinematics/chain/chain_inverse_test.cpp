// The chain's inverse: through its one kinematic element, or numerically
// over all joints with the reach test at the solution.
#include "charts/classes/chart_factory.h"
#include "kinematics/chain/chain_test_support.h"
#include "math/frames/exp_map.h"
#include "math/geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using chain_test::ChainFixture;
using chain_test::MakeFrame;
using chain_test::OffsetModel;
using chain_test::StubModel;

// Solves chains for a target frame and checks the joint values, rates and accelerations that come
// back. RunForward usually makes the target from known joints, so it is reachable by construction;
// RunInverse then solves from a start near them, and the result is compared with the known joints
// or sent through RunForward again. Other cases call for a refusal: targets out of reach, too many
// joints, or a chart whose count does not match. The last tests check the chart determinant, the
// body Jacobian and the twist classification.
struct InverseRun {
    int32_t code;
    CoordinateJet jets[kTrafoMaxCoordinates];
};

// One inverse of the chain for the target from the given start positions.
InverseRun RunInverse(CKinChain& chain, const KinEvalRequest& request, const FrameState& target,
                      const double* start) {
    InverseRun run{};
    CalcContext* context = chain.GetDofSide()->AcquireContext(request);
    EXPECT_NE(context, nullptr);
    if (context == nullptr) return run;
    // The context's jets are input and output at once: they carry the start positions in and the
    // solution out. Without a start the joints begin at zero.
    for (uint32_t i = 0; i < chain.JointDofCount(); ++i) context->dofJets[i] = {start ? start[i] : 0.0, 0, 0, 0};
    context->toolFrameState = target;
    run.code = chain.GetDofSide()->Inverse(*context);
    // Copied before the release, after which the context must not be read.
    for (uint32_t i = 0; i < chain.JointDofCount(); ++i) run.jets[i] = context->dofJets[i];
    chain.GetDofSide()->ReleaseContext(context);
    return run;
}

FrameState RunForward(CKinChain& chain, const CoordinateJet* jets) {
    CalcContext* context = chain.GetDofSide()->AcquireContext(chain.GetDefaultRequest());
    FrameState out{};
    if (context == nullptr) return out;
    // Rates and accelerations go in with the positions, so the resulting frame can serve as a
    // target for all three.
    for (uint32_t i = 0; i < chain.JointDofCount(); ++i) context->dofJets[i] = jets[i];
    EXPECT_EQ(chain.GetDofSide()->Forward(*context), 0);
    out = context->toolFrameState;
    chain.GetDofSide()->ReleaseContext(context);
    return out;
}

KinEvalRequest PlainRequest(uint32_t mode = 0) {
    KinEvalRequest r = KinematicDefaultRequest();
    r.mode = mode;
    return r;
}

// Stub kinds 1 to 3 slide along x, y and z, kinds 4 to 6 turn about x, y and z, and kind 0 has no
// DOF and contributes a fixed pose only. Node ids count up from the base, each node hanging on the
// one before.
class ChainInverseTest : public ChainFixture {
protected:
    // Prismatic x, y, z in series (no kinematic element: three carry DOFs).
    RtSharedPtr<CKinChain> BuildXyz() {
        AddStub<1>(1, 0, OffsetModel(kIdentityFrame));
        AddStub<2>(2, 1, OffsetModel(kIdentityFrame));
        AddStub<3>(3, 2, OffsetModel(kIdentityFrame));
        return CreateKinematicChain(graph, 3, 0);
    }
    // Planar arm: revolute z, link l1, revolute z, link l2 (a fixed tool).
    RtSharedPtr<CKinChain> BuildPlanarArm(double l1, double l2) {
        AddStub<6>(1, 0, OffsetModel(kIdentityFrame));
        AddStub<6>(2, 1, OffsetModel(MakeFrame(2, 0.0, {l1, 0, 0})));
        // The second link is a node without DOFs, so the chain has three elements but two joints.
        StubModel tool;
        tool.fixed.pose = MakeFrame(2, 0.0, {l2, 0, 0});
        AddStub<0>(3, 2, tool);
        return CreateKinematicChain(graph, 3, 0);
    }
    // Six revolute joints of a general arm.
    RtSharedPtr<CKinChain> BuildSixJointArm() {
        const int kinds[6] = {6, 5, 5, 4, 5, 4};
        const Frame3x4 offsets[6] = {MakeFrame(0, 0.0, {0, 0, 0}),       MakeFrame(0, 0.1, {50, 0, 300}),
                                     MakeFrame(1, 0.2, {0, 10, 400}),    MakeFrame(2, -0.1, {80, 0, 30}),
                                     MakeFrame(0, 0.3, {200, -5, 0}),    MakeFrame(1, -0.2, {60, 0, 10})};
        for (uint32_t i = 0; i < 6; ++i) {
            const StubModel m = OffsetModel(offsets[i]);
            switch (kinds[i]) {
                case 4: AddStub<4>(i + 1, i, m); break;
                case 5: AddStub<5>(i + 1, i, m); break;
                default: AddStub<6>(i + 1, i, m); break;
            }
        }
        return CreateKinematicChain(graph, 6, 0);
    }
};

TEST_F(ChainInverseTest, PrismaticSeriesSolvesPositionsAndRates) {
    RtSharedPtr<CKinChain> chain = BuildXyz();
    ASSERT_TRUE(chain);
    // With no single element to solve for the frame, this target goes through the numerical
    // inverse over all joints.
    EXPECT_FALSE(chain->HasKinematicElement());
    FrameState target{kIdentityFrame, {}, {}, {}};
    target.pose.t = {10, -20, 30};
    target.vel.v = {1, 2, 3};
    target.acc.v = {-1, 0.5, 2};
    const InverseRun run = RunInverse(*chain, PlainRequest(), target, nullptr);
    ASSERT_EQ(run.code, 0);
    const double want[3][3] = {{10, 1, -1}, {-20, 2, 0.5}, {30, 3, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(run.jets[i].pos, want[i][0], 1e-6);
        EXPECT_NEAR(run.jets[i].vel, want[i][1], 1e-9);
        EXPECT_NEAR(run.jets[i].acc, want[i][2], 1e-9);
    }
}

TEST_F(ChainInverseTest, AllZeroStartBeginsAtPointOne) {
    RtSharedPtr<CKinChain> chain = BuildXyz();
    ASSERT_TRUE(chain);
    KinEvalRequest request = PlainRequest();
    request.iterationLimit = 0;  // no step: the start is what remains
    FrameState target{kIdentityFrame, {}, {}, {}};
    target.pose.t = {1, 2, 3};
    // Values of 1e-13 still count as zero, so all three joints are moved to the start value.
    const double zeros[3] = {0.0, 1e-13, -1e-13};
    InverseRun run = RunInverse(*chain, request, target, zeros);
    EXPECT_EQ(run.code, kTrafoNotConverged);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run.jets[i].pos, kChainStartValue);
    // A start off zero stays as given.
    const double start[3] = {0.0, 0.0, 1e-9};
    // One joint at 1e-9 is enough for the whole start to be kept, including the two exact zeros.
    run = RunInverse(*chain, request, target, start);
    EXPECT_EQ(run.jets[0].pos, 0.0);
    EXPECT_EQ(run.jets[2].pos, 1e-9);
}

TEST_F(ChainInverseTest, MoreThanSixJointsCannotBeSolved) {
    for (uint32_t i = 1; i <= 7; ++i) AddStub<1>(i, i - 1, OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 7, 0);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->JointDofCount(), 7u);
    FrameState target{kIdentityFrame, {}, {}, {}};
    // The target is the pose at all joints zero, so it is within reach; the refusal comes from the
    // count of 7.
    EXPECT_EQ(RunInverse(*chain, PlainRequest(), target, nullptr).code, kTrafoNotConverged);
}

TEST_F(ChainInverseTest, RotaryResultIsWrappedIntoHalfOpenPeriod) {
    // Revolute z, then prismatic x along the turned axis.
    AddStub<6>(1, 0, OffsetModel(kIdentityFrame));
    AddStub<1>(2, 1, OffsetModel(kIdentityFrame));
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 2, 0);
    ASSERT_TRUE(chain);
    const CoordinateJet truth[2] = {{4.0, 0, 0, 0}, {5.0, 0, 0, 0}};
    const FrameState target = RunForward(*chain, truth);
    // The start lies close to the truth and beyond pi, so the solver arrives near 4.0 and the wrap
    // has something to do.
    const double start[2] = {3.9, 4.9};
    const InverseRun run = RunInverse(*chain, PlainRequest(), target, start);
    ASSERT_EQ(run.code, 0);
    // 4.0 - 2 pi = -2.28319. The slide's 5.0 also exceeds pi but is a length and must stay as it
    // is.
    EXPECT_NEAR(run.jets[0].pos, -2.2831853071795862, 1e-9);
    EXPECT_NEAR(run.jets[1].pos, 5.0, 1e-9);
}

// Every pose of the arm is solved; a point beyond l1 + l2 (the stretched arm
// is the best it can do) is refused, however close.
TEST_F(ChainInverseTest, PlanarArmSolvesInsideAndRefusesBeyondReach) {
    const double l1 = 300.0, l2 = 200.0;
    RtSharedPtr<CKinChain> chain = BuildPlanarArm(l1, l2);
    ASSERT_TRUE(chain);
    geotest::Rng rng(3);
    for (int k = 0; k < 40; ++k) {
        const double q1 = rng.Uniform(-3.0, 3.0);
        // Both elbow directions are covered, and the elbow stays at least 0.05 away from the
        // stretched arm, where the tip loses a direction of motion.
        const double q2 = (k % 2 == 0 ? 1.0 : -1.0) * rng.Uniform(0.05, 3.0);
        const CoordinateJet truth[2] = {{q1, 0, 0, 0}, {q2, 0, 0, 0}};
        const FrameState target = RunForward(*chain, truth);
        const double start[2] = {q1 + rng.Uniform(-0.3, 0.3), q2 + rng.Uniform(-0.3, 0.3)};
        const InverseRun run = RunInverse(*chain, PlainRequest(), target, start);
        ASSERT_EQ(run.code, 0) << "q = " << q1 << ", " << q2;
        // Compared through the forward mapping, so a joint value that differs by a full turn is
        // accepted.
        const FrameState reached = RunForward(*chain, run.jets);
        EXPECT_NEAR(reached.pose.t.x, target.pose.t.x, 1e-6);
        EXPECT_NEAR(reached.pose.t.y, target.pose.t.y, 1e-6);
    }
    for (double beyond : {1e-3, 0.5, 50.0}) {
        for (double phi : {0.0, 1.0, -2.5}) {
            FrameState target{kIdentityFrame, {}, {}, {}};
            // The orientation is the one the stretched arm has in direction phi, so distance alone
            // is missing: in the closest case the point lies at 500.001 and the arm reaches 500.
            target.pose = MakeFrame(2, phi, {(l1 + l2 + beyond) * std::cos(phi), (l1 + l2 + beyond) * std::sin(phi), 0});
            // Starts with a bent elbow, so the refusal is not caused by beginning at the singular
            // stretched arm.
            const double start[2] = {phi + 0.2, 0.3};
            EXPECT_EQ(RunInverse(*chain, PlainRequest(), target, start).code, kTrafoNotConverged)
                << "beyond " << beyond << " at " << phi;
        }
    }
}

// With a chart of as many coordinates as joints the target is its
// coordinates: an XY chart puts the arm's tip on the point whatever the
// orientation asked for (the twist iteration would trade one for the other).
TEST_F(ChainInverseTest, ChartInverseSolvesInTheChartsCoordinates) {
    const double l1 = 300.0, l2 = 200.0;
    RtSharedPtr<CKinChain> chain = BuildPlanarArm(l1, l2);
    ASSERT_TRUE(chain);
    RtSharedPtr<CMcsChart> xy = CreateMcsChart(kMcsChartXY);
    ASSERT_TRUE(xy);
    KinEvalRequest request = PlainRequest();
    // The request holds a plain pointer; xy must stay alive while the request is in use.
    request.pointer = xy.Get();
    geotest::Rng rng(17);
    for (int k = 0; k < 10; ++k) {
        const double q1 = rng.Uniform(-3.0, 3.0), q2 = rng.Uniform(0.2, 2.8);
        const CoordinateJet truth[2] = {{q1, 0, 0, 0}, {q2, 0, 0, 0}};
        FrameState target = RunForward(*chain, truth);
        // Keeps the tip's position and replaces the orientation with a random one that two joints
        // cannot in general meet as well.
        target.pose = MakeFrame(2, rng.Uniform(-3.0, 3.0), target.pose.t);
        const double start[2] = {q1 + 0.2, q2 - 0.2};
        const InverseRun run = RunInverse(*chain, request, target, start);
        ASSERT_EQ(run.code, 0) << k;
        const FrameState reached = RunForward(*chain, run.jets);
        EXPECT_NEAR(reached.pose.t.x, target.pose.t.x, 1e-6) << k;
        EXPECT_NEAR(reached.pose.t.y, target.pose.t.y, 1e-6) << k;
        // The pose itself is out of reach.
        EXPECT_EQ(RunInverse(*chain, PlainRequest(), target, start).code, kTrafoNotConverged) << k;
    }
    // From all zeros (kept zero in a chart) the arm is stretched: singular.
    const CoordinateJet bent[2] = {{0.5, 0, 0, 0}, {1.0, 0, 0, 0}};
    // The numerical inverse without a chart moves an all-zero start away; here it stays, and q2 =
    // 0 makes the determinant l1 l2 sin q2 zero.
    EXPECT_EQ(RunInverse(*chain, request, RunForward(*chain, bent), nullptr).code, kChainSingularChart);
    // A chart of another count solves nothing.
    RtSharedPtr<CMcsChart> xyz = CreateMcsChart(kMcsChartXYZ);
    ASSERT_TRUE(xyz);
    request.pointer = xyz.Get();
    // A bent start, so the refusal comes from three coordinates against two joints and not from a
    // singular position.
    const double start[2] = {0.4, 0.9};
    EXPECT_EQ(RunInverse(*chain, request, RunForward(*chain, bent), start).code, kTrafoNotConverged);
}

// The determinant of the chart's rates: l1 l2 sin q2 for the planar arm in
// XY; 0 without a chart of as many coordinates as joints.
TEST_F(ChainInverseTest, DeterminantOfTheChartRatesIsThePlanarArms) {
    const double l1 = 300.0, l2 = 200.0;
    RtSharedPtr<CKinChain> chain = BuildPlanarArm(l1, l2);
    ASSERT_TRUE(chain);
    IKinJacobian* jacobian = chain->GetJacobian();
    ASSERT_NE(jacobian, nullptr);
    const CoordinateJet q[2] = {{0.7, 0, 0, 0}, {-1.2, 0, 0, 0}};
    // Set to 1 so that the zero expected without a chart must have been written; the call itself
    // still succeeds.
    double det = 1.0;
    ASSERT_EQ(jacobian->GetDeterminantForJets(q, &det), 0);
    EXPECT_EQ(det, 0.0);
    ASSERT_EQ(chain->SetChainChartType(kMcsChartXY), 0);
    geotest::Rng rng(5);
    for (int k = 0; k < 8; ++k) {
        const CoordinateJet at[2] = {{rng.Uniform(-3, 3), 0, 0, 0}, {rng.Uniform(-3, 3), 0, 0, 0}};
        ASSERT_EQ(jacobian->GetDeterminantForJets(at, &det), 0);
        // The sign is checked too: the determinant is negative when the elbow bends the other way.
        EXPECT_NEAR(det, l1 * l2 * std::sin(at[1].pos), 1e-9 * l1 * l2) << k;
    }
    EXPECT_EQ(jacobian->GetDeterminantForJets(nullptr, &det), E_POINTER_);
    // An evaluation that asks for it gets it in its context.
    KinEvalRequest request = PlainRequest();
    // The determinant is computed on request; the forward run must be given this same context so
    // that the result can be read from it afterwards.
    request.jacobianFlags[0] = 1;
    CalcContext* context = chain->GetDofSide()->AcquireContext(request);
    ASSERT_NE(context, nullptr);
    CoordinateJet jets[2] = {q[0], q[1]};
    FrameState out;
    ASSERT_EQ(RunForwardToFrameState(*chain->GetDofSide(), jets, nullptr, out, context), 0);
    EXPECT_EQ(context->jacobianValid, 1);
    // For q2 = -1.2 this is 300 * 200 * sin(-1.2), about -55922.
    EXPECT_NEAR(context->jacobianDeterminant, l1 * l2 * std::sin(q[1].pos), 1e-9 * l1 * l2);
    chain->GetDofSide()->ReleaseContext(context);
}

TEST_F(ChainInverseTest, SixJointArmRoundTripsJets) {
    RtSharedPtr<CKinChain> chain = BuildSixJointArm();
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->JointDofCount(), 6u);
    geotest::Rng rng(17);
    KinEvalRequest request = PlainRequest();
    // The joints themselves are compared to 1e-9 below, so the iteration is asked for a much
    // smaller residual.
    request.tolerance = 1e-20;
    for (int k = 0; k < 4; ++k) {
        CoordinateJet truth[6];
        double start[6];
        for (int i = 0; i < 6; ++i) {
            truth[i] = {rng.Uniform(-1.2, 1.2), rng.Uniform(-1, 1), rng.Uniform(-1, 1), 0.0};
            // A general arm can reach one pose in several ways; starting 0.1 from the truth on
            // each joint keeps the solver on the branch it is compared with.
            start[i] = truth[i].pos + 0.1;
        }
        const FrameState target = RunForward(*chain, truth);
        const InverseRun run = RunInverse(*chain, request, target, start);
        ASSERT_EQ(run.code, 0);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(run.jets[i].pos, truth[i].pos, 1e-9);
            EXPECT_NEAR(run.jets[i].vel, truth[i].vel, 1e-9);
            EXPECT_NEAR(run.jets[i].acc, truth[i].acc, 1e-9);
        }
    }
}

TEST_F(ChainInverseTest, BodyJacobianMatchesCentralDifferences) {
    RtSharedPtr<CKinChain> chain = BuildSixJointArm();
    ASSERT_TRUE(chain);
    const double q[6] = {0.3, -0.5, 0.8, 0.1, -0.7, 0.4};
    CalcContext* context = chain->GetDofSide()->AcquireContext(chain->GetDefaultRequest());
    ASSERT_NE(context, nullptr);
    // A context acquired from a chain begins with the chain's own header, which is what makes this
    // cast valid. It would not hold for the context of another kind of core.
    ChainContextHeader& h = *reinterpret_cast<ChainContextHeader*>(context);
    h.twistFrame = kIdentityFrame;
    // The pass extends this list, so it must start at count 0 with its frame at the identity.
    // Afterwards it holds one twist per joint, and twistFrame holds the pose of the chain.
    h.list = {&h.twistFrame, h.twists, 0};
    for (int i = 0; i < 6; ++i) context->dofJets[i] = {q[i], 0, 0, 0};
    ASSERT_EQ(chain->ChainBodyJacobian(*context), 0);
    ASSERT_EQ(h.list.count, 6u);
    // Twists and pose are copied out because they live in the context, which is released before
    // the differences are taken.
    const Twist columns[6] = {h.twists[0], h.twists[1], h.twists[2], h.twists[3], h.twists[4], h.twists[5]};
    const Frame3x4 pose = h.twistFrame;
    chain->GetDofSide()->ReleaseContext(context);

    const double step = 1e-5;
    for (int i = 0; i < 6; ++i) {
        CoordinateJet plus[6], minus[6];
        for (int j = 0; j < 6; ++j) plus[j] = minus[j] = {q[j], 0, 0, 0};
        plus[i].pos += step;
        minus[i].pos -= step;
        Frame3x4 a = pose, b = pose;
        InvertFrame(a);
        InvertFrame(b);
        // The inverse pose on the left gives the small motion as seen from the end frame, matching
        // the body form of the columns.
        PostMultiplyFrame(a, RunForward(*chain, plus).pose);
        PostMultiplyFrame(b, RunForward(*chain, minus).pose);
        // Both motions lie close to the identity, where the logarithm is to first order the twist
        // itself; taking their difference cancels the second-order part.
        const Twist ta = LogOfFrame(a), tb = LogOfFrame(b);
        const double d[6] = {(ta.v.x - tb.v.x) / (2 * step), (ta.v.y - tb.v.y) / (2 * step),
                             (ta.v.z - tb.v.z) / (2 * step), (ta.w.x - tb.w.x) / (2 * step),
                             (ta.w.y - tb.w.y) / (2 * step), (ta.w.z - tb.w.z) / (2 * step)};
        const Twist& c = columns[i];
        const double got[6] = {c.v.x, c.v.y, c.v.z, c.w.x, c.w.y, c.w.z};
        for (int r = 0; r < 6; ++r) EXPECT_NEAR(got[r], d[r], 1e-5 * (1.0 + std::fabs(d[r]))) << i << "," << r;
    }
}

// A single kinematic element solves alone, with the other elements' frames
// taken out of the target.
TEST_F(ChainInverseTest, SingleKinematicElementSolvesTheRemainder) {
    StubModel base;
    base.fixed.pose = MakeFrame(2, 0.4, {10, 0, 5});
    AddStub<0>(1, 0, base);
    AddStub<2>(2, 1, OffsetModel(MakeFrame(0, 0.3, {1, 2, 3})));
    StubModel tool;
    tool.fixed.pose = MakeFrame(1, -0.2, {0, 0, 40});
    AddStub<0>(3, 2, tool);
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->HasKinematicElement());
    // Counted from zero: the slide is the second of three elements.
    EXPECT_EQ(chain->KinematicElementIndex(), 1u);
    const CoordinateJet truth[1] = {{7.5, 0.25, -0.5, 0}};
    const FrameState target = RunForward(*chain, truth);
    const InverseRun run = RunInverse(*chain, PlainRequest(), target, nullptr);
    ASSERT_EQ(run.code, 0);
    EXPECT_NEAR(run.jets[0].pos, 7.5, 1e-12);
    EXPECT_NEAR(run.jets[0].vel, 0.25, 1e-12);
    EXPECT_NEAR(run.jets[0].acc, -0.5, 1e-12);
    // The same element on the upward part of a path: world to the tool.
    RtSharedPtr<CKinChain> up = CreateKinematicChain(graph, 0, 3);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->UpCount(), 3u);
    const FrameState upTarget = RunForward(*up, truth);
    const InverseRun upRun = RunInverse(*up, PlainRequest(), upTarget, nullptr);
    ASSERT_EQ(upRun.code, 0);
    EXPECT_NEAR(upRun.jets[0].pos, 7.5, 1e-12);
    EXPECT_NEAR(upRun.jets[0].vel, 0.25, 1e-12);
}

// Twelve cases: a translation or a rotation, along one of three axes, in either direction. The
// direction is reported in positive; code 1 is the answer for a twist that is none of them.
TEST(ChainUnitTwists, ClassifiesTheTwelveUnitTwists) {
    const UnitTwistClass negZ = ClassifyUnitTwist(Twist{{0, 0, 0}, {0, 0, -1}});
    EXPECT_EQ(negZ.code, 0x64);
    EXPECT_EQ(negZ.positive, 0);
    // A unit rotation with some translation added is no unit twist, although its angular part
    // alone would be.
    EXPECT_EQ(ClassifyUnitTwist(Twist{{0.5, 0, 0}, {0, 0, 1}}).code, 1);
    const UnitTwistClass y = ClassifyUnitTwist(Twist{{0, 1, 0}, {0, 0, 0}});
    EXPECT_EQ(y.code, 0x21);
    EXPECT_EQ(y.positive, 1);
    // A deviation of 1e-13 from unit length is tolerated and one of 1e-11 is not, so the tolerance
    // lies between the two.
    EXPECT_EQ(ClassifyUnitTwist(Twist{{0, 0, 0}, {1 + 1e-13, 0, 0}}).code, 0x44);
    EXPECT_EQ(ClassifyUnitTwist(Twist{{0, 0, 0}, {1 + 1e-11, 0, 0}}).code, 1);
}

}  // namespace
