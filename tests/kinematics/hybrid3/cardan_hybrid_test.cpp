// The cardan hybrid: its parameters by id and the finite check, the home
// pose, seeded round trips against the closed-form geometry (R = Rx Ry, legs
// |C + R p_i - B_i|, Tcp R (tx, ty, zj + tz + s)), the velocities of both
// directions against differences, the Jacobian against differences of the
// forward, the orders each direction writes, the target's turn ignored, a
// dirty context, and the refusals (joints in the cardan centre, all
// defaults, unreachable legs and targets, a singular inverse, a leg of zero
// length under rates, missing records).
#include "kinematics/hybrid3/cardan_hybrid.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

namespace {
namespace cardan_hybrid_test_detail {

using Core = CTrafoCore<KyH3D_2XZ>;
// Covers more than absent records: the forward also returns it for a singular geometry, and the
// inverse for a zero-length leg under rates.
constexpr int32_t kMissing = static_cast<int32_t>(0x98118FB2u);
constexpr int32_t kNotConverged = static_cast<int32_t>(0x98118F83u);
constexpr int32_t kSingular = static_cast<int32_t>(0x98118F82u);
constexpr int32_t kNoModel = static_cast<int32_t>(0x98110712u);

// Base joints b1 and b2, cardan centre c, and platform joints (x1, y1, zj) and (x2, y2, zj) that
// share one height. The tool offset is counted from that height, not from the cardan centre.
// Value-initialised, everything is zero, which the refusal tests use as the default geometry.
struct Geometry {
    Vec3 b1, b2, c;
    double x1, x2, y1, y2, zj;
    Vec3 tool;
};
// Legs from above onto joints on the platform's x and y axes, the Tcp below
// the cardan.
constexpr Geometry kMachine = {{210, 10, 950}, {-10, 180, 920}, {10, -20, 500}, 200, 0, 0, 200, 40, {15, -10, -350}};

// The ids run without a gap: three points of 24 bytes from 0x05010020, five scalars of 8 bytes
// from 0x05010023, then the tool. The array orders must follow the ids. A failed ASSERT leaves
// this helper but not the calling test.
void Write(Core& core, const Geometry& g) {
    const Vec3* points[3] = {&g.b1, &g.b2, &g.c};
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010020 + i, 24, points[i]), 0);
    const double scalars[5] = {g.x1, g.x2, g.y1, g.y2, g.zj};
    for (uint32_t i = 0; i < 5; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010023 + i, 8, &scalars[i]), 0);
    ASSERT_EQ(core.SetCoreParameter(0x05010028, 24, &g.tool), 0);
}
void Start(Core& core, const Geometry& g = kMachine) {
    // Parameters go in before Start, which makes the model that the calculations use.
    Write(core, g);
    ASSERT_EQ(core.Start(), 0);
}

// The machine in closed form at (alpha, beta, s).
struct Truth {
    RotationMatrix r;
    Vec3 tcp;
    double legs[2];
};
// Gives the expected values without iterating, since angles to legs is the direct way. At (0, 0,
// 0) kMachine's first leg is (10 + 200 - 210, -20 - 10, 500 + 40 - 950) = (0, -30, -410), about
// 411.1 long, and the second is (20, 0, -380), about 380.5. The Tcp is (15, -10, -310).
Truth TruthAt(const Geometry& g, double alpha, double beta, double s) {
    Truth t;
    RotationMatrix ry;
    RotationAboutX(t.r, alpha);
    RotationAboutY(ry, beta);
    // The turn about y is multiplied on the right, so it acts about the y axis already turned by
    // alpha. Swapping the two would describe another joint order.
    PostMultiplyRotation(t.r, ry);
    const Vec3 p[2] = {{g.x1, g.y1, g.zj}, {g.x2, g.y2, g.zj}};
    const Vec3 b[2] = {g.b1, g.b2};
    for (int i = 0; i < 2; ++i) {
        const Vec3 leg = g.c + Rotate(t.r, p[i]) - b[i];
        t.legs[i] = std::sqrt(Dot(leg, leg));
    }
    // Measured from the cardan centre: c goes into the legs but not into the Tcp. The extension s
    // acts along the platform's own z axis, so it is added before the rotation.
    t.tcp = Rotate(t.r, {g.tool.x, g.tool.y, g.zj + g.tool.z + s});
    return t;
}

double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }

// The Tcp point's velocity of a frame state.
Vec3 PointVelocity(const FrameState& s) { return s.vel.v + Cross(s.vel.w, s.pose.t); }

}  // namespace cardan_hybrid_test_detail

namespace chd = cardan_hybrid_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(CardanHybridModel, ParametersLandInTheirFieldsAndOnlyFiniteGeometryPasses) {
    chd::Core core;
    chd::Write(core, chd::kMachine);
    double wrong = 1.0;
    // Parameter 0x05010022 is a point of 24 bytes, so 8 bytes are refused. The centre read below
    // still has x = 10, so the refused write changed nothing.
    EXPECT_EQ(core.SetCoreParameter(0x05010022, 8, &wrong), static_cast<int32_t>(0x98110705u));
    ASSERT_EQ(core.Start(), 0);
    {
        // The guard gives access to the active model and is released at the end of this block,
        // before the core is used again.
        ActiveModelGuard<CKinParamBlock<CHybrid2XZModel>> guard(core.parameters());
        const CHybrid2XZModel& m = guard->model;
        EXPECT_EQ(m.legBaseJoint1.z, 950.0);
        EXPECT_EQ(m.legBaseJoint2.y, 180.0);
        EXPECT_EQ(m.cardanCentre.x, 10.0);
        EXPECT_EQ(m.tcpOffset.z, -350.0);
        // The model keeps the platform joints as separate x, y and common z values and puts the
        // points together from them.
        EXPECT_TRUE(m.platformJoint1.x == 200 && m.platformJoint1.y == 0 && m.platformJoint1.z == 40);
        EXPECT_TRUE(m.platformJoint2.x == 0 && m.platformJoint2.y == 200 && m.platformJoint2.z == 40);
        EXPECT_FALSE(m.HasDynamicsParameters());
        const RigidBodyRecord body = m.GetLinkBody(4);
        for (double v : body.values) EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(core.GetMcsChartType(), 768u);
    EXPECT_FALSE(core.HasDynamicsModel());

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        void (*spoil)(CHybrid2XZModel&, double);
        const char* text;
    } cases[] = {
        {[](CHybrid2XZModel& m, double v) { m.legBaseJoint1.y = v; }, "Leg base joint 1 must be finite!"},
        {[](CHybrid2XZModel& m, double v) { m.legBaseJoint2.z = v; }, "Leg base joint 2 must be finite!"},
        {[](CHybrid2XZModel& m, double v) { m.cardanCentre.x = v; }, "Cardan centre must be finite!"},
        {[](CHybrid2XZModel& m, double v) { m.platformJointY[1] = v; }, "Platform joints must be finite!"},
        {[](CHybrid2XZModel& m, double v) { m.platformJointZ = v; }, "Platform joints must be finite!"},
        {[](CHybrid2XZModel& m, double v) { m.tcpOffset.x = v; }, "Tcp offset must be finite!"},
    };
    for (const Case& c : cases)
        for (double bad : {nan, std::numeric_limits<double>::infinity()}) {
            // A fresh model per case, so that the spoiled field is the sole reason for the
            // refusal. The untouched defaults pass this check although the forward cannot solve
            // them; the check is about finite values, not about a solvable geometry.
            CHybrid2XZModel m;
            EXPECT_EQ(m.ParameterCheck(nullptr), 0);
            c.spoil(m, bad);
            const char* message = nullptr;
            EXPECT_EQ(m.ParameterCheck(&message), static_cast<int32_t>(0x98118156u)) << c.text;
            // The object id placeholder is still unformatted in the returned text.
            EXPECT_EQ(std::string(message), std::string("Invalid parameter in KyH3D_2XZ (OID: 0x%08x)! ") + c.text);
        }
}

TEST(CardanHybridClass, HomePoseConvergesInOnePassAndInvertsBack) {
    chd::Core core;
    chd::Start(core);
    const chd::Truth home = chd::TruthAt(chd::kMachine, 0, 0, 0);
    const CoordinateJet q[3] = {{home.legs[0], 0, 0, 0}, {home.legs[1], 0, 0, 0}, {0, 0, 0, 0}};
    // The four flags ask for position, velocity, acceleration and jerk, in that order.
    parallel_test::OrderContext<chd::Core> side(core, {1, 0, 0, 0});
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    // The legs are those of zero angles, so the first pass already finds a residual of exactly 0
    // and no correction is made.
    EXPECT_EQ(Hybrid2XZStateOf(*side.context).iterations, 1u);
    EXPECT_EQ(side.context->iteration.residuals[0], 0.0);
    const FrameState& out = side.context->toolFrameState;
    // Exact comparison is possible because the rotation is the identity and leaves the offsets
    // unrounded.
    EXPECT_EQ(out.pose.t.x, 15.0);
    EXPECT_EQ(out.pose.t.y, -10.0);
    EXPECT_EQ(out.pose.t.z, 40.0 - 350.0);
    EXPECT_TRUE(IsIdentityFrame({out.pose.R, {0, 0, 0}}));

    CoordinateJet back[3] = {};
    ASSERT_EQ(tt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(back[0].pos, home.legs[0], 1e-12);
    EXPECT_NEAR(back[1].pos, home.legs[1], 1e-12);
    EXPECT_NEAR(back[2].pos, 0.0, 1e-12);
}

TEST(CardanHybridClass, SeededRoundTripsMatchTheClosedFormGeometry) {
    chd::Core core;
    chd::Start(core);
    // A fixed seed, so the k printed with a failure leads back to the same pose.
    std::mt19937 rng(2105);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        // Up to 0.4 rad on either axis and 90 of extension either way.
        const double alpha = 0.4 * u(rng), beta = 0.4 * u(rng), s = 90 * u(rng);
        const chd::Truth t = chd::TruthAt(chd::kMachine, alpha, beta, s);
        // The third drive is the extension itself; only the first two need the iteration.
        const CoordinateJet q[3] = {{t.legs[0], 0, 0, 0}, {t.legs[1], 0, 0, 0}, {s, 0, 0, 0}};
        FrameState out;
        ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(chd::Norm(out.pose.t - t.tcp), 1e-9) << k;
        EXPECT_LT(trafo_test::MaxPoseDiff({out.pose.R, {0, 0, 0}}, {t.r, {0, 0, 0}}), 1e-12) << k;

        // The inverse stops within 1e-8 of its target.
        CoordinateJet back[3] = {};
        ASSERT_EQ(tt::Inverse(core, tt::At(t.tcp), back, {1, 0, 0, 0}), 0) << k;
        // Wider than the stopping limit, because that limit bounds the error of the Tcp point and
        // not of the single drives. The forward run below checks the point itself.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 5e-8) << k << " " << i;
        ASSERT_EQ(tt::Forward(core, back, out, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(chd::Norm(out.pose.t - t.tcp), 1e-8) << k;
    }
}

TEST(CardanHybridClass, VelocitiesOfBothDirectionsMatchDifferencesAndTheJacobianTheForward) {
    chd::Core core;
    chd::Start(core);
    const double h = 1e-5;
    // Drives along a cubic in time; the forward's Tcp point and turn rates.
    auto drives = [](double t, CoordinateJet* q) {
        // In these three lines the second entry is the time derivative of the first and has to
        // change with it. For the third drive at t = 0.35 the position is -30 + 17.5 + 0.98 =
        // -11.52 and the rate 50 + 5.6 = 55.6.
        q[0] = {405 + 20 * t - 6 * t * t + t * t * t, 20 - 12 * t + 3 * t * t, 0, 0};
        q[1] = {390 - 15 * t + 4 * t * t * t, -15 + 12 * t * t, 0, 0};
        q[2] = {-30 + 50 * t + 8 * t * t, 50 + 16 * t, 0, 0};
    };
    for (double t : {0.0, 0.35, 0.9}) {
        CoordinateJet q[3], qp[3], qm[3];
        drives(t, q);
        drives(t + h, qp);
        drives(t - h, qm);
        FrameState s, sp, sm;
        // The middle state asks for velocities; its neighbours at t + h and t - h need positions
        // alone for the central difference.
        ASSERT_EQ(tt::Forward(core, q, s, {1, 1, 0, 0}), 0);
        ASSERT_EQ(tt::Forward(core, qp, sp, {1, 0, 0, 0}), 0);
        ASSERT_EQ(tt::Forward(core, qm, sm, {1, 0, 0, 0}), 0);
        const Vec3 v = chd::PointVelocity(s), fd = (1.0 / (2 * h)) * (sp.pose.t - sm.pose.t);
        EXPECT_LT(chd::Norm(v - fd), 1e-6 * (1.0 + chd::Norm(fd))) << t;
        RotationMatrix rel;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                rel(r, c) = sp.pose.R(r, 0) * sm.pose.R(c, 0) + sp.pose.R(r, 1) * sm.pose.R(c, 1) +
                            sp.pose.R(r, 2) * sm.pose.R(c, 2);
        const Vec3 w = (1.0 / (2 * h)) * LogOfRotation(rel);
        EXPECT_LT(chd::Norm(s.vel.w - w), 1e-8) << t;
        tt::ExpectChartJacobianMatchesForward(core, q, 1e-5, 1e-6);
    }

    // The inverse stops within 1e-8 of its target, too coarse for differences
    // of its own positions: its rates against differences of the closed form
    // along a path of the angles and the extension, the targets turned.
    auto angles = [](double t) {
        // Alpha, beta and extension over time. At t = 1.1 they are about 0.199, 0.027 and 51.9,
        // well inside the range of the round trips.
        return Vec3{0.1 + 0.2 * t - 0.1 * t * t, -0.15 + 0.1 * t + 0.05 * t * t * t, 20 + 40 * t - 10 * t * t};
    };
    auto truth = [&](double t) {
        const Vec3 a = angles(t);
        return chd::TruthAt(chd::kMachine, a.x, a.y, a.z);
    };
    for (double t : {0.0, 0.4, 1.1}) {
        const chd::Truth now = truth(t), plus = truth(t + h), minus = truth(t - h);
        FrameState target = tt::At(now.tcp, (1.0 / (2 * h)) * (plus.tcp - minus.tcp));
        // Turning the target's orientation does not move its point, so the expected drive
        // positions and rates stay the same.
        RotationAboutZ(target.pose.R, 0.3 + t);
        target.vel.w = {0.0, 0.0, 1.0};
        // The same point velocity under the turn.
        target.vel.v = target.vel.v - Cross(target.vel.w, target.pose.t);
        CoordinateJet q[3] = {};
        ASSERT_EQ(tt::Inverse(core, target, q, {1, 1, 0, 0}), 0) << t;
        // The leg rates come from differences of the closed-form lengths, the third rate from the
        // extension itself.
        const double want[3] = {(plus.legs[0] - minus.legs[0]) / (2 * h), (plus.legs[1] - minus.legs[1]) / (2 * h),
                                (angles(t + h).z - angles(t - h).z) / (2 * h)};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].vel, want[i], 1e-6 * (1.0 + std::fabs(want[i]))) << t << " " << i;
    }
}

TEST(CardanHybridClass, EachDirectionWritesOnlyTheOrdersItComputes) {
    chd::Core core;
    chd::Start(core);
    const chd::Truth t = chd::TruthAt(chd::kMachine, 0.2, -0.1, 25);
    // A value the solver would not produce here, so an entry that still reads 7 was not written.
    const CoordinateJet sentinel = {7, 7, 7, 7};

    // No order flag: nothing computed either way.
    FrameState marker = tt::At({1, 2, 3});
    {
        parallel_test::OrderContext<chd::Core> side(core, {0, 0, 0, 0});
        side.context->toolFrameState = marker;
        for (int i = 0; i < 3; ++i) side.context->dofJets[i] = sentinel;
        EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(side.context->dofJets[i].pos, 7.0);
        // Valid leg lengths, so a forward that did run would succeed and overwrite the marker
        // instead of failing early.
        side.context->dofJets[0] = {t.legs[0], 0, 0, 0};
        side.context->dofJets[1] = {t.legs[1], 0, 0, 0};
        side.context->mechanismFrameState = marker;
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
        EXPECT_EQ(side.context->mechanismFrameState.pose.t.x, 1.0);
    }

    // The inverse writes positions, velocities under the velocity flag,
    // never accelerations or jerks.
    struct Case {
        std::initializer_list<uint8_t> orders;
        // Whether the velocity flag is set. The case {1, 0, 1, 1} shows that the acceleration and
        // jerk flags alone do not bring velocities.
        bool velocity;
    } cases[] = {{{1, 0, 0, 0}, false}, {{1, 0, 1, 1}, false}, {{1, 1, 0, 0}, true}, {{1, 1, 1, 1}, true}};
    for (const Case& c : cases) {
        CoordinateJet q[3] = {sentinel, sentinel, sentinel};
        ASSERT_EQ(tt::Inverse(core, tt::At(t.tcp, {1, -2, 3}, {4, 5, 6}, {7, 8, 9}), q, c.orders), 0);
        EXPECT_NEAR(q[0].pos, t.legs[0], 1e-8);
        EXPECT_NEAR(q[2].pos, 25.0, 1e-8);
        for (int i = 0; i < 3; ++i) {
            // Compares two truth values: the velocity must still be 7 exactly when it was not
            // asked for.
            EXPECT_EQ(q[i].vel == 7.0, !c.velocity) << i;
            EXPECT_EQ(q[i].acc, 7.0);
            EXPECT_EQ(q[i].jerk, 7.0);
        }
    }

    // A forward of positions only still carries the extension's velocity and
    // acceleration along the turned z axis; the angles get no rates.
    const CoordinateJet q[3] = {{t.legs[0], 3, 1, 1}, {t.legs[1], -2, 1, 1}, {25, 5, 2, 1}};
    FrameState out;
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    // The third column of R is the platform's z axis in fixed axes, along which the extension
    // moves the Tcp. Its rates 5 and 2 must come out as 5 z and 2 z.
    const Vec3 z = Column(t.r, 2);
    EXPECT_LT(chd::Norm(out.vel.v - 5.0 * z), 1e-9);
    EXPECT_LT(chd::Norm(out.acc.v - 2.0 * z), 1e-9);
    // Exactly zero although the legs carry the rates 3 and -2, which a position-only forward does
    // not use.
    EXPECT_EQ(chd::Norm(out.vel.w), 0.0);
    EXPECT_EQ(chd::Norm(out.acc.w), 0.0);
}

TEST(CardanHybridClass, TheTargetsTurnEntersOnlyThroughItsPointVelocity) {
    chd::Core core;
    chd::Start(core);
    std::mt19937 rng(905);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 20; ++k) {
        const chd::Truth t = chd::TruthAt(chd::kMachine, 0.3 * u(rng), 0.3 * u(rng), 60 * u(rng));
        const Vec3 v = {30 * u(rng), 30 * u(rng), 30 * u(rng)};
        FrameState plain = tt::At(t.tcp, v);
        FrameState turned = plain;
        RotationAboutX(turned.pose.R, 2 * u(rng));
        turned.vel.w = {u(rng), u(rng), u(rng)};
        turned.acc.w = {u(rng), u(rng), u(rng)};
        // A frame's point velocity is v + w x t, so w x t is taken off here and both targets ask
        // for the same motion of the Tcp.
        turned.vel.v = v - Cross(turned.vel.w, t.tcp);
        CoordinateJet a[3] = {}, b[3] = {};
        ASSERT_EQ(tt::Inverse(core, plain, a, {1, 1, 0, 0}), 0);
        ASSERT_EQ(tt::Inverse(core, turned, b, {1, 1, 0, 0}), 0);
        for (int i = 0; i < 3; ++i) {
            // Exactly equal, because the position solve depends on the target point alone. The
            // rates get a tolerance, since subtracting w x t and adding it back rounds.
            EXPECT_EQ(a[i].pos, b[i].pos) << k;
            EXPECT_NEAR(a[i].vel, b[i].vel, 1e-10 * (1.0 + std::fabs(a[i].vel))) << k;
        }
    }
}

TEST(CardanHybridClass, SolvesInADirtyContextAsInAFreshOne) {
    // A chain's sub-context is not zero-filled.
    chd::Core core;
    chd::Start(core);
    const chd::Truth t = chd::TruthAt(chd::kMachine, -0.25, 0.15, -40);
    const CoordinateJet q[3] = {{t.legs[0], 2, 0, 0}, {t.legs[1], -1, 0, 0}, {-40, 3, 0, 0}};
    FrameState fresh;
    ASSERT_EQ(tt::Forward(core, q, fresh, {1, 1, 0, 0}), 0);
    CoordinateJet freshBack[3] = {};
    ASSERT_EQ(tt::Inverse(core, fresh, freshBack, {1, 1, 0, 0}), 0);

    parallel_test::OrderContext<chd::Core> side(core, {1, 1, 0, 0});
    // Fills the solver's state with non-zero bytes, so a start value it forgets to set would
    // change the result. This needs the state to stay plain data.
    std::memset(&Hybrid2XZStateOf(*side.context), 0x41, sizeof(Hybrid2XZCalcState));
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    ASSERT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    // Zero, not a tolerance: both runs must take the same steps from the same start values.
    EXPECT_EQ(trafo_test::MaxFrameStateDiff(side.context->toolFrameState, fresh), 0.0);
    // The forward has just written this state, so it is spoiled again before the inverse, which
    // takes the frame the forward left in the context as its target.
    std::memset(&Hybrid2XZStateOf(*side.context), 0x41, sizeof(Hybrid2XZCalcState));
    ASSERT_EQ(core.GetDofSide()->Inverse(*side.context), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(side.context->dofJets[i].pos, freshBack[i].pos);
        EXPECT_EQ(side.context->dofJets[i].vel, freshBack[i].vel);
    }
}

TEST(CardanHybridClass, ForwardRefusalsWriteNothing) {
    chd::Geometry centred = chd::kMachine;
    // With both platform joints at the origin, R p is zero for every rotation, so the leg lengths
    // do not depend on the angles.
    centred.x1 = centred.x2 = centred.y1 = centred.y2 = centred.zj = 0.0;
    const chd::Geometry defaults = {};
    const chd::Truth home = chd::TruthAt(chd::kMachine, 0, 0, 0);
    struct Case {
        const char* what;
        const chd::Geometry* geometry;
        // Commanded leg lengths. For the case out of reach, base joint 1 lies about 493 from the
        // cardan centre and its platform joint about 204, so no pose makes that leg longer than
        // about 697, against the 2000 asked for.
        double legs[2];
        int32_t want;
        // Passes counted at the refusal: 0 when the first Jacobian is already singular, 50 when
        // the iteration runs out without meeting the lengths.
        uint32_t iterations;
    } cases[] = {
        // The legs do not move with the angles: singular at once.
        {"joints in the cardan centre", &centred, {home.legs[0], home.legs[1]}, chd::kMissing, 0},
        // Every leg has length 0: no direction to differentiate along.
        {"defaults", &defaults, {3e-6, 4e-6}, chd::kMissing, 0},
        {"defaults at zero lengths", &defaults, {0, 0}, chd::kMissing, 0},
        // Longer than base joint to cardan plus platform joint.
        {"legs out of reach", &chd::kMachine, {2000, 380}, chd::kNotConverged, 50},
    };
    for (const Case& c : cases) {
        chd::Core core;
        chd::Write(core, *c.geometry);
        ASSERT_EQ(core.Start(), 0);
        parallel_test::OrderContext<chd::Core> side(core, {1, 1, 1, 1});
        side.context->dofJets[0] = {c.legs[0], 1, 0, 0};
        side.context->dofJets[1] = {c.legs[1], 1, 0, 0};
        side.context->dofJets[2] = {0, 0, 0, 0};
        const FrameState marker = tt::At({1, 2, 3});
        // Both output frames get the marker, since a failed forward may leave a partial result in
        // neither.
        side.context->toolFrameState = marker;
        side.context->mechanismFrameState = marker;
        EXPECT_EQ(core.GetDofSide()->Forward(*side.context), c.want) << c.what;
        EXPECT_EQ(Hybrid2XZStateOf(*side.context).iterations, c.iterations) << c.what;
        // A refusal also has to end the iteration, or the context would still look busy to its
        // next user.
        EXPECT_EQ(side.context->iteration.running, 0) << c.what;
        EXPECT_EQ(trafo_test::MaxFrameStateDiff(side.context->toolFrameState, marker), 0.0) << c.what;
        EXPECT_EQ(trafo_test::MaxFrameStateDiff(side.context->mechanismFrameState, marker), 0.0) << c.what;
    }
}

TEST(CardanHybridClass, InverseRefusalsWriteNothing) {
    chd::Geometry centred = chd::kMachine;
    // With zj and the tool at zero the Tcp lies at R (0, 0, s). At s = 0 it is in the cardan
    // centre, where tilting does not move it, so both angle columns of the Jacobian vanish.
    centred.zj = 0.0;
    centred.tool = {0, 0, 0};
    // The first leg's platform joint on its base joint at the home pose.
    chd::Geometry touching = chd::kMachine;
    // Puts base joint 1 at (210, -20, 540), exactly where its platform joint is at zero angles.
    // That leg then has no direction, and the rate of its length is undefined.
    touching.b1 = touching.c + Vec3{touching.x1, touching.y1, touching.zj};
    const chd::Truth home = chd::TruthAt(touching, 0, 0, 0);
    struct Case {
        const char* what;
        const chd::Geometry* geometry;
        // Tcp position from the cardan centre. Rotation keeps lengths and the extension changes z
        // alone, so the distance cannot fall below sqrt(15 * 15 + 10 * 10), about 18.03. The
        // target (0, 3, 4) is 5 away.
        Vec3 target;
        std::initializer_list<uint8_t> orders;
        int32_t want;
    } cases[] = {
        // The Tcp in the cardan centre: J singular at the start.
        {"Tcp at the centre", &centred, {0, 0, -300}, {1, 0, 0, 0}, chd::kSingular},
        // Nearer the centre than |(tx, ty)| = 18: no solution.
        {"target too near", &chd::kMachine, {0, 3, 4}, {1, 0, 0, 0}, chd::kNotConverged},
        {"leg of length 0 with rates", &touching, home.tcp, {1, 1, 0, 0}, chd::kMissing},
    };
    for (const Case& c : cases) {
        chd::Core core;
        chd::Start(core, *c.geometry);
        CoordinateJet q[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
        // In the zero-length case the position itself can be solved and the refusal comes with the
        // rates. The positions must still read 7 below, so results are written after the last step
        // has succeeded.
        EXPECT_EQ(tt::Inverse(core, tt::At(c.target, {1, 1, 1}), q, c.orders), c.want) << c.what;
        for (const CoordinateJet& j : q) {
            EXPECT_EQ(j.pos, 7.0) << c.what;
            EXPECT_EQ(j.vel, 7.0) << c.what;
        }
    }
    // Without rates the zero-length leg is a position like any other.
    chd::Core core;
    chd::Start(core, touching);
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At(home.tcp), q, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(q[0].pos, 0.0, 1e-9);
    EXPECT_NEAR(q[1].pos, home.legs[1], 1e-9);
}

TEST(CardanHybridClass, MissingRecordsAndAMissingModelAreRefused) {
    chd::Core core;
    CoordinateJet q[3] = {};
    FrameState out;
    // The core has not been started, so there is no active model, and both directions say so
    // before looking at the drives.
    EXPECT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), chd::kNoModel);
    EXPECT_EQ(tt::Inverse(core, tt::At({0, 0, -300}), q, {1, 0, 0, 0}), chd::kNoModel);
    chd::Start(core);
    parallel_test::OrderContext<chd::Core> side(core, {1, 1, 0, 0});
    // The model exists now; what is missing is the drive record, which the forward would read and
    // the inverse would write.
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), chd::kMissing);
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), chd::kMissing);
    CoordinateJet jets[3] = {};
    double forces[3] = {};
    // This class has no dynamics model, so forces and energies are both refused with the same
    // code, whatever the drives are.
    EXPECT_EQ(core.InverseDynamicsFromDofs(side.request, jets, forces), static_cast<int32_t>(0x98118120u));
    double kinetic = 1.0, potential = 1.0;
    EXPECT_EQ(core.EnergyFromDofs(side.request, jets, kinetic, potential), static_cast<int32_t>(0x98118120u));
}
