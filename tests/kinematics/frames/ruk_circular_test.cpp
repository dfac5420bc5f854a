// The oval track of a linear mover on the shared core: closed forms of the
// mover's frame state on the four sections, continuity at their ends, the
// twists against finite differences of the pose along polynomial motions,
// the parameter check, the missing inverse, the fixed mover body, and the
// dynamics against the mover's own Newton-Euler, the energy rate and the
// forward dynamics.
#include "kinematics/frames/ruk_circular.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/serial12/two_axis_test_support.h"
#include "kinematics/frames/frames.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace {
namespace ruk_circular_test_detail {

constexpr double kPi = 3.14159265358979323846;
// The radius of both arcs. Several cases run at a speed equal to it, so that the turn rate is
// exactly -1.
constexpr double kR = 637.0;
constexpr int32_t kInvalid = static_cast<int32_t>(0x98118156u);

using two_axis_test::SideContext;

using Core = CTrafoCore<KyS1D_RukCircular>;

// The length is written while the core is stopped, so Start is the first to check it. An ASSERT
// that fails here leaves only this helper; the calling test goes on.
void StartWith(Core& core, double straight) {
    ASSERT_EQ(core.SetCoreParameter(kPidRukStraightLength, sizeof straight, &straight), 0);
    ASSERT_EQ(core.Start(), 0);
}

// Runs one forward pass of the single DOF through a context. The state is returned by value
// because the context is reached through side, which ends with this function.
FrameState ForwardState(Core& core, const CoordinateJet& q) {
    SideContext<Core> side(core, {1, 1, 1, 1});
    EXPECT_NE(side.context, nullptr);
    side.context->dofJets[0] = q;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), 0);
    return side.context->toolFrameState;
}

// Builds a model without a core. DerivedValues has to come after the length is set, because the
// track length follows from it.
CRukCircularModel ModelWith(double straight) {
    CRukCircularModel m;
    m.straightLength = straight;
    m.DerivedValues();
    return m;
}

RotationMatrix Rz(double angle) {
    RotationMatrix r;
    RotationAboutZ(r, angle);
    return r;
}

// Covers the pose and its three derivatives, so one bound can judge a whole state.
double MaxStateDiff(const FrameState& a, const FrameState& b) {
    return std::fmax(std::fmax(geotest::MaxDiff(a.pose, b.pose), geotest::MaxDiff(a.vel, b.vel)),
                     std::fmax(geotest::MaxDiff(a.acc, b.acc), geotest::MaxDiff(a.jerk, b.jerk)));
}

}  // namespace ruk_circular_test_detail

namespace rct = ruk_circular_test_detail;

}  // namespace

// The track starts at (0, R) along +x, runs a straight of length L, turns clockwise about (L, 0),
// returns at y = -R and turns about the origin. A lap is 2 L + 2 pi R.
TEST(RukCircularTrack, ClosedFormsOnTheSections) {
    struct Case {
        double straight, s, v;
        Vec3 position;
        double heading;
        Twist velocity;
    };
    const double lap0 = 4002.3890406733963, lap1 = 6002.389040673396;
    // A twist's linear part is taken at the world origin, not at the mover. In the middle of the
    // first arc the mover is at (1637, 0) and moves with (0, -637); subtracting w x t = (0, -1637)
    // leaves (0, 1000). The coordinate there is 1000 + 637 pi / 2 = 2000.597.
    const Case cases[] = {
        // The circle: the start, a full lap, a lap backwards, half a lap on the first arc.
        {0, 0, 300, {0, rct::kR, 0}, 0, {{300, 0, 0}, {0, 0, 0}}},
        {0, lap0, 300, {0, rct::kR, 0}, 0, {{300, 0, 0}, {0, 0, 0}}},
        {0, 2001.1945203366981, 637, {0, -rct::kR, 0}, -rct::kPi, {{0, 0, 0}, {0, 0, -1}}},
        // L = 1000: the middle of the first arc, of the second straight, the end of the first straight.
        {1000, 2000.597260168349, 637, {1637, 0, 0}, -rct::kPi / 2, {{0, 1000, 0}, {0, 0, -1}}},
        {1000, 3501.194520336698, 200, {500, -rct::kR, 0}, -rct::kPi, {{-200, 0, 0}, {0, 0, 0}}},
        {1000, 1000, 50, {1000, rct::kR, 0}, 0, {{50, 0, 0}, {0, 0, 0}}},
        // The second arc turns about the origin: no linear part.
        {1000, lap1 - 0.5 * rct::kPi * rct::kR, 637, {-rct::kR, 0, 0}, -1.5 * rct::kPi, {{0, 0, 0}, {0, 0, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.straight << " " << c.s);
        rct::Core core;
        rct::StartWith(core, c.straight);
        const FrameState s = rct::ForwardState(core, {c.s, c.v, 0, 0});
        EXPECT_LT(geotest::MaxDiff(s.pose.t, c.position), 1e-9);
        // Comparing matrices rather than angles makes headings a full turn apart equal, so -1.5 pi
        // matches +pi / 2.
        EXPECT_LT(geotest::MaxDiff(s.pose.R, rct::Rz(c.heading)), 1e-12);
        EXPECT_LT(geotest::MaxDiff(s.vel, c.velocity), 1e-9);
        // The guard holds the active block while its model is read. The track length in it was
        // derived by the core from the parameter, not by this test.
        ActiveModelGuard<CKinParamBlock<CRukCircularModel>> guard(core.parameters());
        EXPECT_DOUBLE_EQ(guard->model.trackLength, c.straight == 0 ? lap0 : lap1);
    }
    // s = -100 is T - 100.
    const CRukCircularModel m = rct::ModelWith(0);
    FrameState back, ahead;
    // A negative coordinate is wrapped by whole laps. With L = 0 this is 4002.389 - 100 =
    // 3902.389, on the second arc, and the derivatives must agree as well as the pose.
    EvaluateTrackFrameState(m, {-100, 40, 3, 2}, back);
    EvaluateTrackFrameState(m, {m.trackLength - 100, 40, 3, 2}, ahead);
    EXPECT_LT(rct::MaxStateDiff(back, ahead), 1e-9);
}

TEST(RukCircularTrack, ContinuousAtTheSectionEnds) {
    for (double straight : {0.0, 250.0}) {
        const CRukCircularModel m = rct::ModelWith(straight);
        // With a length of 0 the straights vanish and the second and third ends coincide. The
        // point below end 0 is then negative and the point above the last end lies past the lap,
        // so the wrap is covered too.
        const double ends[] = {straight, straight + rct::kPi * rct::kR, 2 * straight + rct::kPi * rct::kR, m.trackLength};
        for (double end : ends) {
            SCOPED_TRACE(testing::Message() << straight << " " << end);
            FrameState below, above;
            const double eps = 1e-9;
            EvaluateTrackFrameState(m, {end - eps, 120, 35, -8}, below);
            EvaluateTrackFrameState(m, {end + eps, 120, 35, -8}, above);
            EXPECT_LT(geotest::MaxDiff(below.pose, above.pose), 1e-6);
            // The turn rate starts with the curvature (0 to -v/R); the
            // velocity of the mover's origin agrees.
            const Vec3 vb = below.vel.v + Cross(below.vel.w, below.pose.t);
            // The raw linear parts may jump where the turn begins. With L = 250 and v = 120 at
            // (250, 637), w goes from 0 to -0.188 and the linear part from (120, 0) to (0, 47.1).
            // Adding w x t gives (120, 0) on both sides.
            const Vec3 va = above.vel.v + Cross(above.vel.w, above.pose.t);
            EXPECT_LT(geotest::MaxDiff(vb, va), 1e-6);
            // The boundary belongs to the earlier section.
            FrameState at;
            EvaluateTrackFrameState(m, {end, 120, 35, -8}, at);
            EXPECT_LT(geotest::MaxDiff(at.pose, below.pose), 1e-6);
        }
    }
}

TEST(RukCircularTrack, TwistsAreTheDerivativesOfThePose) {
    const double straights[] = {0.0, 800.0};
    // Track coordinate along s0 + v t + a t^2 / 2 + j t^3 / 6 inside one section each.
    const double starts[] = {300.0, 1500.0, 2900.0, 4500.0};
    // With 800 the four starts fall on the first straight, the first arc, the second straight and
    // the second arc, in that order. With 0 there are only arcs, and 4500 lies past the lap of
    // 4002.4, so it wraps to 497.6.
    for (double straight : straights) {
        const CRukCircularModel m = rct::ModelWith(straight);
        for (double s0 : starts) {
            SCOPED_TRACE(testing::Message() << straight << " " << s0);
            const geotest::Poly4 p = {{s0, 140.0, -30.0, 12.0, 0.0}};
            auto pose = [&](double t) {
                double q[4];
                p.At(t, q);
                FrameState s;
                EvaluateTrackFrameState(m, {q[0], q[1], q[2], q[3]}, s);
                return geotest::ToH4(s.pose);
            };
            const double t = 0.05;
            // The reference comes from the pose alone, so it shares no derivative formula with the
            // code under test. At 140 per second a step of 0.02 moves about 2.8 along the track,
            // little against the distance to the section ends.
            const FrameState truth = geotest::StateOf(geotest::FiniteDifferenceJet(pose, t, 2e-2));
            double q[4];
            p.At(t, q);
            FrameState s;
            EvaluateTrackFrameState(m, {q[0], q[1], q[2], q[3]}, s);
            // The bounds widen with the order, since each further numerical derivative loses
            // accuracy.
            EXPECT_LT(geotest::MaxDiff(s.vel, truth.vel), 1e-6);
            EXPECT_LT(geotest::MaxDiff(s.acc, truth.acc), 1e-5);
            EXPECT_LT(geotest::MaxDiff(s.jerk, truth.jerk), 1e-3);
        }
    }
}

TEST(RukCircularTrack, StraightCheckAndNoInverse) {
    rct::Core core;
    trafo_test::RecordingSink sink;
    core.SetObjectId(0x0000ABCD);
    core.SetMessageSink(&sink);
    rct::StartWith(core, 0.0);
    // The core is running, so the write itself is checked and refused with one message. NaN must
    // fail like a negative length; 0 is accepted, as the start and the later write show.
    for (double bad : {-1.0, std::nan("")}) {
        sink.lines = 0;
        EXPECT_EQ(core.SetCoreParameter(kPidRukStraightLength, sizeof bad, &bad), rct::kInvalid);
        EXPECT_EQ(sink.lines, 1);
        EXPECT_EQ(sink.lastTrace, 148u);
        EXPECT_STREQ(sink.lastText,
                     "Invalid parameter in S1D_RukCircular (OID: 0x0000abcd)! Total rail length must be > 1000!");
    }
    // The active block stays.
    double value = 9.0;
    ASSERT_EQ(core.GetCoreParameter(kPidRukStraightLength, sizeof value, &value), 0);
    EXPECT_EQ(value, 0.0);
    const double zero = 0.0;
    EXPECT_EQ(core.SetCoreParameter(kPidRukStraightLength, sizeof zero, &zero), 0);

    const FrameState s = rct::ForwardState(core, {200, 10, 0, 0});
    // The tool state comes from a forward pass, so the pose is reachable and not the cause of the
    // refusal. The first request flag decides: set, Inverse returns kRukCircularNoInverse; clear,
    // it returns 0. In both cases the coordinate stays at -7.
    for (bool ordered : {true, false}) {
        rct::SideContext<rct::Core> side(core, {static_cast<uint8_t>(ordered), 0, 0, 0});
        ASSERT_NE(side.context, nullptr);
        side.context->dofJets[0] = {-7, -7, -7, -7};
        side.context->toolFrameState = s;
        EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), ordered ? kRukCircularNoInverse : 0);
        EXPECT_EQ(side.context->dofJets[0].pos, -7.0);
    }
    EXPECT_TRUE(CreateFrameCore(kClassIdRukCircular));
}

// The extra body and the payload are accepted, but link 1 still reads as the built-in mover:
// neither the mass 9 nor the 3 is added to its 0.665. The dynamics model is reported only after
// Start.
TEST(RukCircularTrack, FixedMoverBody) {
    rct::Core core;
    EXPECT_FALSE(core.HasDynamicsModel());
    ASSERT_NE(core.AddRigidBody(1, RigidBodyRecord{{5, 5, 5, 0, 0, 0, 1, 2, 3, 9}}), 0u);
    ASSERT_EQ(core.SetPayload(RigidBodyRecord{{0, 0, 0, 0, 0, 0, 0, 0, 0, 3}}), 0);
    ASSERT_EQ(core.Start(), 0);
    EXPECT_TRUE(core.HasDynamicsModel());
    const double mover[10] = {662.5755208333334, 630.6555208333334, 575.0033333333333, 0, 0, 0, 0, 0, 0, 0.665};
    RigidBodyRecord body = {};
    core.GetLinkBody(body, 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(body.values[i], mover[i]) << i;
    // The mover sits on link 1 alone, so link 0, which carries the body of KyT0D_Offset, reads as
    // zeros here.
    for (uint32_t link : {0u, 2u, 3u}) {
        core.GetLinkBody(body, link);
        for (double v : body.values) EXPECT_EQ(v, 0.0) << link;
    }
}

TEST(RukCircularTrack, JointForceProjection) {
    // The mover's wrench in its own frame: 0.001 (fx + w tz), w = -1/R on the arcs.
    struct Case {
        double straight, s, weight;
    };
    // A boundary counts as the section before it: 1000 still has weight 0 and 1000.001 has -1 / R.
    // By the same rule s = 0 has weight 0 even without straights, while -1 wraps onto the second
    // arc. The last case wraps to s = 10, on the first straight.
    const Case cases[] = {
        {0, -1, -1 / rct::kR}, {0, 0, 0}, {1000, 500, 0}, {1000, 1000, 0}, {1000, 1000.001, -1 / rct::kR},
        {1000, 3500, 0}, {1000, 5500, -1 / rct::kR}, {1000, -6002.389040673396 + 10, 0},
    };
    // Only the force along x and the torque about z may count; the other components are nonzero so
    // that a wrong pick shows. On an arc the result is 7 - 900 / 637 = 5.587, without a unit
    // factor.
    const Twist wrench = {{7.0, 3.0, -2.0}, {1.0, 4.0, 900.0}};
    for (const auto& c : cases) {
        const CRukCircularModel m = rct::ModelWith(c.straight);
        CalcContext context{};
        CoordinateJet q = {c.s, 0, 0, 0};
        // The context only points at the local jet, which therefore has to outlive the call. No
        // core is needed, as the projection is static.
        context.dofJets = &q;
        EXPECT_NEAR(KyS1D_RukCircular::JointForce(m, 0, wrench, context), 7.0 + c.weight * 900.0, 1e-12) << c.s;
    }
}

TEST(RukCircularTrack, DynamicsOfTheMover) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 1);
    rct::Core core;
    core.AttachToGraph(graph, 7);
    rct::StartWith(core, 1000.0);
    // The same numbers as values 9 and 2 of the fixed mover body.
    const double mass = 0.665, izz = 575.0033333333333;
    struct Case {
        double s, v, a;
        double truth;  // the drive force in N: mass along the path, plus the turn's inertia on an arc
    };
    // On an arc the inertia adds izz / R^2 = 0.001417 to the mass, so 1000 mm/s^2 needs 0.665 +
    // 0.001417 = 0.666417 N. At constant speed the arc needs no drive force, since the centripetal
    // force is normal to the path.
    const Case cases[] = {
        {300, 150, 1000, 0.001 * mass * 1000},
        {2000, 150, 1000, 0.001 * (mass + izz / (rct::kR * rct::kR)) * 1000},
        {3600, -80, -400, 0.001 * mass * -400},
        {5500, 500, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        for (uint8_t gravity : {0, 1}) {
            KinEvalRequest request = KinematicDefaultRequest();
            request.flags[1] = gravity;  // vertical gravity does no work on the track
            CoordinateJet q = {c.s, c.v, c.a, 0};
            double force = 0.0;
            ASSERT_EQ(core.InverseDynamicsFromDofs(request, &q, &force), 0);
            EXPECT_NEAR(force, c.truth, 1e-12);
            // The force just computed is fed back. The acceleration starts at a wrong 99 and must
            // be replaced, while the jerk of 5 is not an output and must stay.
            CoordinateJet back = {c.s, c.v, 99.0, 5.0};
            ASSERT_EQ(core.ForwardDynamicsFromDofs(request, &back, &force), 0);
            EXPECT_NEAR(back.acc, c.a, 1e-9);
            EXPECT_EQ(back.jerk, 5.0);
        }
    }
    // The energy's rate is the drive's power, on a straight and on an arc.
    KinEvalRequest request = KinematicDefaultRequest();
    request.flags[1] = 1;
    for (double s0 : {400.0, 1800.0}) {
        const double v = 230.0, a = -60.0;
        auto energyAt = [&](double t) {
            CoordinateJet j = {s0 + v * t + 0.5 * a * t * t, v + a * t, a, 0.0};
            double kinetic = 0.0, potential = 0.0;
            EXPECT_EQ(core.EnergyFromDofs(request, &j, kinetic, potential), 0);
            EXPECT_EQ(potential, 0.0);
            return kinetic;
        };
        // The speed is linear in time and the inertia is constant within a section, so the energy
        // is quadratic. A central difference is exact for that apart from rounding, which allows
        // the tight bound. The factor 0.001 below turns N mm/s into W.
        const double h = 1e-4;
        const double rate = (energyAt(h) - energyAt(-h)) / (2 * h);
        CoordinateJet j = {s0, v, a, 0.0};
        double force = 0.0;
        ASSERT_EQ(core.InverseDynamicsFromDofs(request, &j, &force), 0);
        EXPECT_NEAR(rate, force * v * 0.001, 1e-9) << s0;
    }
    // At rest no kinetic energy.
    CoordinateJet rest = {2500, 0, 0, 0};
    // Both sums start at 1, so the kinetic 0 has to be written by the call.
    double kinetic = 1.0, potential = 1.0;
    ASSERT_EQ(core.EnergyFromDofs(request, &rest, kinetic, potential), 0);
    EXPECT_EQ(kinetic, 0.0);
}

TEST(RukCircularTrack, PotentialEnergyOnlyWithTheGravityFlag) {
    RtSharedPtr<trafo_test::FakeNodeGraph> graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(7, kKinNodeKindKinematic, 1);
    rct::Core core;
    core.AttachToGraph(graph, 7);
    {
        // A tilted track, so that the mover's height changes along it.
        auto edit = core.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        edit.block()->model.baseCoords = ChartCoords6{{0, 0, 100, 0, 30, 0}, 1541};
        ASSERT_EQ(edit.Commit(), 0);
    }
    ASSERT_EQ(core.Start(), 0);
    const CoordinateJet q = {300, 0, 0, 0};
    double kinetic = 0.0, potential = 0.0;
    KinEvalRequest request = KinematicDefaultRequest();
    // The same pose is evaluated twice and only this flag differs, so the potential energy depends
    // on the flag and not just on the height. The speed is 0, which keeps the kinetic part at 0.
    request.flags[1] = 0;
    ASSERT_EQ(core.EnergyFromDofs(request, &q, kinetic, potential), 0);
    EXPECT_EQ(potential, 0.0);
    request.flags[1] = 1;
    ASSERT_EQ(core.EnergyFromDofs(request, &q, kinetic, potential), 0);
    EXPECT_NE(potential, 0.0);
    EXPECT_EQ(kinetic, 0.0);
}
