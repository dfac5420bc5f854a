// The hybrid four-axis delta: its parameter checks in order, the Tcp of the
// closed form and the turned layout, the fourth axis (to acceleration only),
// seeded round trips with and without hooks, jets against finite
// differences of the forward, and the passive joints of the central chain.
#include "kinematics/parallel3/hybrid_delta.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/parallel3/delta_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/motion_jets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace hybrid_delta_test_detail {

using Core = CTrafoCore<KyH4D_3CC>;
using Context = parallel_test::OrderContext<Core>;
// ParameterCheck returns this code for a refused length, and Start passes the same code on when
// the check fails.
constexpr int32_t kBadParameter = static_cast<int32_t>(0x98118156u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);

// The defaults form a valid machine without hooks, so a test changes just the fields it is about.
// Lengths share one unit, armOffset is in degrees and the drive angles are in radians.
struct Geometry {
    double inner = 200.0, outer = 500.0, joint = 100.0, tcp = 50.0;
    double upperHook = 0.0, lowerHook = 0.0;
    Vec3 axisOffset{30.0, 0.0, -80.0};
    double armOffset = 0.0;
};

// Copies the geometry alone. Masses and rigid bodies keep what the model already holds, so a test
// that needs them sets them itself.
void Write(CHybridDeltaModel& m, const Geometry& g) {
    m.innerArmLength = g.inner;
    m.outerArmLength = g.outer;
    m.jointDisplacementLength = g.joint;
    m.tcpDistanceLength = g.tcp;
    m.upperHookLength = g.upperHook;
    m.lowerHookLength = g.lowerHook;
    m.rotaryAxisOffset = g.axisOffset;
    m.armAngleOffset = g.armOffset;
}

void Start(Core& core, const Geometry& g) {
    trafo_test::StartWithModel(core, [&](CHybridDeltaModel& m) { Write(m, g); });
}

using delta_test::ActiveModel;
using delta_test::Forward;
using delta_test::Inverse;
using delta_test::Norm;

// A Tcp below the base, within reach of the arms.
Vec3 RandomTcp(std::mt19937& rng) {
    // The braced list draws x, y and z in that order, which keeps the sequence of a seed fixed.
    // The ranges are -120 to 120 for x and y and -600 to -480 for z.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    return {120.0 * u(rng), 120.0 * u(rng), -540.0 + 60.0 * u(rng)};
}

// Arm k's closing error written from the geometry: in the arm plane the
// elbow lies sqrt(M^2 - y^2) + hooks from the platform joint.
double ArmResidual(const Geometry& g, int k, double theta, const Vec3& centre) {
    // The arms stand 120 degrees apart and armOffset turns all three together: an offset of 17
    // puts them at 17, 137 and 257 degrees.
    const double a = (120.0 * k + g.armOffset) * kDeltaDegToRad;
    // r points outward in the arm plane and t is the normal of that plane. Together with z they
    // split the closing error into an in-plane and a sideways part.
    const Vec3 r{std::cos(a), std::sin(a), 0.0}, t{-std::sin(a), std::cos(a), 0.0};
    const Vec3 joint = centre + g.tcp * r;
    // The elbow in the arm plane. At theta = 0 the inner arm points straight out, with the default
    // lengths at (300, 0); a positive theta lowers it, so a quarter turn gives (100, -200).
    const double er = g.joint + g.inner * std::cos(theta), ez = -g.inner * std::sin(theta);
    // The platform joint's distance from the arm plane. As r and t are perpendicular, the tcp term
    // drops out and just the centre's own offset along t counts.
    const double y = Dot(joint, t);
    // A sideways offset shortens the outer arm in the plane: y = 300 with outer = 500 leaves 400.
    // The hooks stay in the plane and add their full length. A y beyond the outer length gives
    // NaN, which EXPECT_NEAR reports as a failure.
    return std::hypot(Dot(joint, r) - er, joint.z - ez) -
           (std::sqrt(g.outer * g.outer - y * y) + g.upperHook + g.lowerHook);
}

}  // namespace hybrid_delta_test_detail

namespace hdt = hybrid_delta_test_detail;

}  // namespace

// Most failing rows also break a field checked later, so the expected text proves the order and
// not just the refusal. The outer row, for example, has a joint of -1 as well, yet must name the
// outer arm.
TEST(HybridDelta, DefaultsAndEachLengthCheckInOrder) {
    struct Case {
        const char* what;
        void (*edit)(hdt::Geometry&);
        const char* message;
    };
    // The NaN row needs a check that fails on an unordered comparison: a test for inner <= 0 would
    // let NaN through. The -1e-300 row shows that no tolerance is granted below zero, while the
    // last row shows that zero itself is allowed for these four lengths.
    const Case cases[] = {
        {"defaults", [](hdt::Geometry& g) { g = hdt::Geometry{0, 0, 0, 0, 0, 0, {0, 0, 0}, 0}; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Inner arm length must be > 0!"},
        {"inner NaN", [](hdt::Geometry& g) { g.inner = std::numeric_limits<double>::quiet_NaN(); },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Inner arm length must be > 0!"},
        {"outer", [](hdt::Geometry& g) { g.outer = 0.0, g.joint = -1.0; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Outer arm length must be > 0!"},
        {"joint", [](hdt::Geometry& g) { g.joint = -1.0, g.tcp = -1.0; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Joint displacement must not be negative!"},
        {"tcp", [](hdt::Geometry& g) { g.tcp = -1.0, g.upperHook = -1.0; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Tcp distance must not be negative!"},
        {"upper", [](hdt::Geometry& g) { g.upperHook = -1.0, g.lowerHook = -1.0; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Upper hook length must not be negative!"},
        {"lower", [](hdt::Geometry& g) { g.lowerHook = -1e-300; },
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Lower hook length must not be negative!"},
        {"zeros accepted", [](hdt::Geometry& g) { g.joint = g.tcp = g.upperHook = g.lowerHook = 0.0; }, nullptr},
    };
    // Geometry and model are built anew for each row, so one row's edit can't reach the next.
    for (const Case& c : cases) {
        hdt::Geometry g;
        c.edit(g);
        CHybridDeltaModel m;
        hdt::Write(m, g);
        // Starts as null because the accepted row must leave it that way; a refused row has to
        // point it at its text.
        const char* message = nullptr;
        EXPECT_EQ(m.ParameterCheck(&message), c.message ? hdt::kBadParameter : 0) << c.what;
        if (c.message) EXPECT_STREQ(message, c.message) << c.what;
        else EXPECT_EQ(message, nullptr) << c.what;
    }
    // Nothing is written to this core, so Start itself must run the check and refuse the unset
    // lengths.
    hdt::Core core;
    EXPECT_EQ(core.Start(), hdt::kBadParameter);
}

TEST(HybridDelta, TcpOfTheClosedFormAndTheTurnedLayout) {
    struct Case {
        double armOffset;
        Vec3 tcp;
    };
    // Turning the layout by 90 degrees maps (x, y) to (-y, x) and keeps z: (68.43, 22.53) becomes
    // (-22.53, 68.43). This holds just if the rotary axis offset turns along with the arms.
    const Case cases[] = {
        {0.0, {68.43181435740195, 22.527389331604407, -552.9050953617059}},
        {90.0, {-22.527389331604386, 68.43181435740195, -552.9050953617059}},
    };
    for (const Case& c : cases) {
        hdt::Core core;
        hdt::Geometry g;
        g.armOffset = c.armOffset;
        hdt::Start(core, g);
        CoordinateJet q[4] = {{0.1, 0, 0, 0}, {0.2, 0, 0, 0}, {0.3, 0, 0, 0}, {0.5, 0, 0, 0}};
        FrameState out;
        // The four flags ask for position, velocity, acceleration and jerk in turn; here the pose
        // alone is needed.
        ASSERT_EQ(hdt::Forward(core, q, out, {1, 0, 0, 0}), 0);
        EXPECT_NEAR(out.pose.t.x, c.tcp.x, 1e-9) << c.armOffset;
        EXPECT_NEAR(out.pose.t.y, c.tcp.y, 1e-9) << c.armOffset;
        EXPECT_NEAR(out.pose.t.z, c.tcp.z, 1e-9) << c.armOffset;
        // The tool's orientation is the fourth axis angle and nothing else, so the same 0.5 is
        // expected for both layouts, even with the arms turned by 90 degrees.
        Frame3x4 rz;
        MakeRotationZFrame(0.0, 0.0, 0.0, 0.5, rz);
        EXPECT_LT(geotest::MaxDiff(out.pose.R, rz.R), 1e-15) << c.armOffset;
        CoordinateJet back[4] = {};
        ASSERT_EQ(hdt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, 1e-12) << c.armOffset << " " << i;
    }
}

// Works on one motion throughout: a is the state at a fourth axis angle of 0.5 with a jerk of 9, b
// is recomputed as the fourth drive is changed, and the inverse then starts from the last b.
TEST(HybridDelta, FourthAxisTurnsTheToolInPlaceAndCarriesNoJerk) {
    hdt::Core core;
    hdt::Start(core, hdt::Geometry{});
    CoordinateJet q[4] = {{0.1, 0.2, -0.3, 0.4}, {0.2, -0.1, 0.2, 0.1}, {0.3, 0.3, 0.1, -0.2}, {0.5, 0.7, -0.4, 9.0}};
    FrameState a, b;
    ASSERT_EQ(hdt::Forward(core, q, a), 0);
    // Just the fourth angle changes, so any shift of the Tcp would mean that the tool point lies
    // off the rotary axis.
    q[3].pos = -1.2;
    ASSERT_EQ(hdt::Forward(core, q, b), 0);
    EXPECT_LT(hdt::Norm(a.pose.t - b.pose.t), 1e-12);
    // With the jerk removed, b differs from a in the fourth axis angle and jerk. Equal jerks of
    // the two states show that neither enters the result.
    q[3].jerk = 0.0;
    ASSERT_EQ(hdt::Forward(core, q, b), 0);
    EXPECT_LT(geotest::MaxDiff(a.jerk, b.jerk), 1e-12);
    // A tilt about x or y is accepted; only C and the position enter.
    FrameState tilted = b;
    Frame3x4 rx;
    MakeRotationXFrame(0.0, 0.0, 0.0, 0.3, rx);
    // The rotation is applied on the right and has no translation, so the Tcp stays where it was
    // and the three arm angles must not move.
    PostMultiplyFrame(tilted.pose, rx);
    CoordinateJet back[4] = {}, plain[4] = {};
    ASSERT_EQ(hdt::Inverse(core, tilted, back, {1, 0, 0, 0}), 0);
    // Asks for all orders at the untilted state, which was computed at -1.2 with a velocity of 0.7
    // and an acceleration of -0.4; the next checks expect these values back.
    ASSERT_EQ(hdt::Inverse(core, b, plain), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, plain[i].pos, 1e-12) << i;
    EXPECT_NEAR(plain[3].pos, -1.2, 1e-12);
    EXPECT_NEAR(plain[3].vel, 0.7, 1e-12);
    EXPECT_NEAR(plain[3].acc, -0.4, 1e-12);
    EXPECT_EQ(plain[3].jerk, 0.0);
    // The tolerance grows tenfold with each order, since each derivative builds on the ones below
    // it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(plain[i].vel, q[i].vel, 1e-9) << i;
        EXPECT_NEAR(plain[i].acc, q[i].acc, 1e-8) << i;
        EXPECT_NEAR(plain[i].jerk, q[i].jerk, 1e-7) << i;
    }
}

// Checks the forward in two ways: the arms must close by the independent formula in ArmResidual,
// and the inverse must return the drives. A mistake shared by forward and inverse would pass the
// second check but not the first.
TEST(HybridDelta, SeededRoundTripsCloseEveryArm) {
    for (double hook : {0.0, 12.0}) {
        hdt::Core core;
        hdt::Geometry g;
        g.upperHook = hook;
        // The hooks differ, 12 above and 4 below, so using one of them twice would show up in the
        // arm closure.
        g.lowerHook = hook / 3.0;
        g.armOffset = 17.0;
        g.axisOffset = {25.0, -10.0, -60.0};
        hdt::Start(core, g);
        // Seeded inside the hook loop, so both hook settings run through the same drive angles.
        std::mt19937 rng(23);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int k = 0; k < 12; ++k) {
            CoordinateJet q[4] = {};
            // Gives arm angles from -0.1 to 0.7 rad, a range in which the forward is expected to
            // succeed each time.
            for (int i = 0; i < 3; ++i) q[i].pos = 0.3 + 0.4 * u(rng);
            q[3].pos = 3.0 * u(rng);
            FrameState out;
            ASSERT_EQ(hdt::Forward(core, q, out, {1, 0, 0, 0}), 0) << hook << " " << k;
            // The arms close at the platform centre (the Tcp less o').
            const Vec3 centre = out.pose.t - hdt::ActiveModel(core).turnedAxisOffset;
            // The closed form without hooks is held to 1e-9. With hooks the closure may be off by
            // 1e-3, and the angles below by 1e-4.
            const double tol = hook == 0.0 ? 1e-9 : 1e-3;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(hdt::ArmResidual(g, i, q[i].pos, centre), 0.0, tol) << hook << " " << k << " " << i;
            CoordinateJet back[4] = {};
            ASSERT_EQ(hdt::Inverse(core, out, back, {1, 0, 0, 0}), 0);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i].pos, q[i].pos, hook == 0.0 ? 1e-9 : 1e-4) << hook << " " << k;
        }
    }
}

TEST(HybridDelta, ForwardJetsMatchFiniteDifferencesOfThePose) {
    for (double hook : {0.0, 10.0}) {
        hdt::Core core;
        hdt::Geometry g;
        g.upperHook = hook;
        g.armOffset = -25.0;
        hdt::Start(core, g);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int k = 0; k < 5; ++k) {
            // Cubic arm motions; the fourth axis quadratic (no jerk to lose).
            double c[4][4];
            // The constant term of each arm is centred on 0.3 rad and that of the fourth axis on
            // 0; all higher coefficients lie between -0.4 and 0.4.
            for (int i = 0; i < 4; ++i)
                for (int n = 0; n < 4; ++n) c[i][n] = (n == 0 ? (i < 3 ? 0.3 : 0.0) : 0.0) + 0.4 * u(rng);
            c[3][3] = 0.0;
            auto forward = [&](const CoordinateJet* at, FrameState& out, std::initializer_list<uint8_t> orders) {
                return hdt::Forward(core, at, out, orders);
            };
            CoordinateJet q[4];
            FrameState s, truth;
            // The wrapper is needed because a failed ASSERT inside the helper returns from the
            // helper alone; without it the loop would go on with unset states.
            ASSERT_NO_FATAL_FAILURE(parallel_test::ForwardAlongCubicDrives(forward, c, 4, 1e-2, q, s, truth));
            const double tol = hook == 0.0 ? 1e-6 : 1e-4;
            EXPECT_LT(geotest::MaxDiff(s.vel, truth.vel), tol) << hook << " " << k;
            EXPECT_LT(geotest::MaxDiff(s.acc, truth.acc), 10 * tol) << hook << " " << k;
            // The limits are tol for velocity, 10 tol for acceleration and 100 tol for jerk, so
            // 1e-4 for the jerk here. With hooks the jerk is not compared.
            if (hook == 0.0) {
                EXPECT_LT(geotest::MaxDiff(s.jerk, truth.jerk), 100 * tol) << k;
            }
            // The inverse at this state gives the arm jets back.
            CoordinateJet back[4] = {};
            // Starts from the computed state s rather than the differenced one, so the check
            // carries no differencing error.
            ASSERT_EQ(hdt::Inverse(core, s, back), 0);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(back[i].vel, q[i].vel, 1e-6) << hook << " " << k << " " << i;
                EXPECT_NEAR(back[i].acc, q[i].acc, 1e-5) << hook << " " << k << " " << i;
                if (hook == 0.0) {
                    EXPECT_NEAR(back[i].jerk, q[i].jerk, 1e-5) << k << " " << i;
                }
            }
        }
    }
}

// Ties the passive joints to the forward: angles and shaft length are solved from the platform
// centre, and multiplying the link frames must lead back to that centre without any rotation.
TEST(HybridDelta, CentralChainIsAPureTranslationToThePlatformCentre) {
    hdt::Core core;
    hdt::Start(core, hdt::Geometry{});
    const CHybridDeltaModel m = hdt::ActiveModel(core);
    struct Case {
        double theta[3];
    };
    const Case cases[] = {{{0.4, 0.4, 0.4}}, {{0.1, 0.2, 0.3}}, {{0.6, 0.25, 0.45}}};
    for (const Case& c : cases) {
        CoordinateJet q[4] = {{c.theta[0], 0, 0, 0}, {c.theta[1], 0, 0, 0}, {c.theta[2], 0, 0, 0}, {0.3, 0, 0, 0}};
        FrameState out;
        ASSERT_EQ(hdt::Forward(core, q, out, {1, 0, 0, 0}), 0);
        // The passive joints belong to the platform centre, not to the Tcp, so the turned offset
        // has to come off first.
        const Vec3 p = out.pose.t - m.turnedAxisOffset;
        double passive[kDeltaPassiveCount];
        KyP3D_3CdeltaY::ComputePassiveJoints(m, c.theta, p, passive);
        Frame3x4 links[kHybridDeltaLinkCount];
        KyP3D_3CdeltaY::ComputeLinkFrames(m, c.theta, passive, links);
        // The chain runs over links 10 to 14. Each frame is relative to the one before, so they
        // must be multiplied in rising order.
        Frame3x4 chain = links[10];
        for (int k = 11; k <= 14; ++k) PostMultiplyFrame(chain, links[k]);
        Frame3x4 pure = kIdentityFrame;
        pure.t = p;
        EXPECT_LT(geotest::MaxDiff(chain, pure), 1e-9) << c.theta[1];
        if (c.theta[0] == c.theta[1] && c.theta[1] == c.theta[2]) {
            // Straight below the base: the shaft hangs vertically.
            EXPECT_NEAR(passive[6], 0.0, 1e-12);
            EXPECT_NEAR(passive[7], 0.0, 1e-12);
            // The shaft joint counts negative downwards: a centre at (0, 0, -d) gives -d.
            EXPECT_NEAR(passive[8], -hdt::Norm(p), 1e-12);
            EXPECT_LT(p.z, 0.0);
        }
    }
}

TEST(HybridDelta, OutOfReachArmAndMissingJets) {
    hdt::Core core;
    hdt::Start(core, hdt::Geometry{});
    FrameState far;
    IdentityFrameState(far);
    // The arms can't bring the centre further out than 100 + 200 + 500 + 50 = 850, so y = 2000 is
    // out of reach whatever the axis offset of 30 does.
    far.pose.t = {0.0, 2000.0, -400.0};
    CoordinateJet q[4] = {};
    EXPECT_EQ(hdt::Inverse(core, far, q, {1, 0, 0, 0}), hdt::kOutside);
    hdt::Context side(core, {1, 0, 0, 0});
    // The core is valid and started here, so the missing jets are the one reason for both
    // directions to refuse.
    side.context->dofJets = nullptr;
    EXPECT_EQ(core.GetDofSide()->Forward(*side.context), KyH4D_3CC::kMissingInput);
    EXPECT_EQ(core.GetDofSide()->Inverse(*side.context), KyH4D_3CC::kMissingInput);
}

TEST(HybridDelta, DefaultsTraceTheInnerArmAndParameterIdsReachTheModel) {
    hdt::Core core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x0A0B0C0D);
    EXPECT_EQ(core.Start(), hdt::kBadParameter);
    EXPECT_EQ(sink.lines, 1);
    EXPECT_EQ(sink.lastTrace, 148u);
    EXPECT_STREQ(sink.lastText, "Invalid parameter in KyH4D_3CC (OID: 0x0a0b0c0d)! Inner arm length must be > 0!");
    struct Param {
        uint32_t id;
        double value;
    };
    // The ids are not contiguous: 0x05010027 lies between the x and y offsets and is refused
    // below. The last entry is the arm offset in degrees.
    const Param params[] = {{0x05010020, 200.0}, {0x05010021, 500.0}, {0x05010022, 100.0}, {0x05010023, 50.0},
                            {0x05010026, 30.0},  {0x05010028, 0.0},   {0x05010029, -80.0}, {0x05010120, 90.0}};
    for (const Param& p : params) ASSERT_EQ(core.SetCoreParameter(p.id, 8, &p.value), 0) << std::hex << p.id;
    const double unused = 1.0;
    EXPECT_NE(core.SetCoreParameter(0x05010027, 8, &unused), 0);
    EXPECT_EQ(core.Start(), 0);
    // A second Start on valid parameters must succeed again, and the line count stays at the one
    // message of the refused Start.
    EXPECT_EQ(core.Start(), 0);
    EXPECT_EQ(sink.lines, 1);
    CoordinateJet q[4] = {{0.1, 0, 0, 0}, {0.2, 0, 0, 0}, {0.3, 0, 0, 0}, {0.5, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(hdt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    // The same Tcp as in the 90 degree row of the closed form test, which shows that each value
    // written by id reached its own field.
    EXPECT_NEAR(out.pose.t.x, -22.527389331604386, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 68.43181435740195, 1e-9);
    EXPECT_NEAR(out.pose.t.z, -552.9050953617059, 1e-9);
}

TEST(HybridDelta, ToolBodyOnLinkSixteenAndTheDiscOnTheCentre) {
    CHybridDeltaModel m;
    hdt::Write(m, hdt::Geometry{});
    m.platformMass = 2.0;
    m.toolRigidBody.values[9] = 1.5;
    // Entry 9 is the mass and entry 6 the mass times the x distance of its centre: 15 = 1.5 * 10.
    m.toolRigidBody.values[6] = 15.0;
    m.baseRigidBody.values[9] = 4.0;
    // Both steps have to succeed before the link bodies are read; they are called directly because
    // no core is involved.
    ASSERT_EQ(m.DerivedValues(), 0);
    ASSERT_EQ(m.ClassStepAfterBase(nullptr), 0);
    EXPECT_DOUBLE_EQ(m.GetLinkBody(16).values[9], 1.5);
    EXPECT_DOUBLE_EQ(m.GetLinkBody(16).values[6], 15.0);
    EXPECT_DOUBLE_EQ(m.GetLinkBody(0).values[9], 4.0);
    // The disc of radius t: Izz = m t^2 / 2.
    EXPECT_DOUBLE_EQ(m.GetLinkBody(14).values[2], 0.5 * 2.0 * 50.0 * 50.0);
    EXPECT_DOUBLE_EQ(m.GetLinkBody(14).values[9], 2.0);
    // Covers both neighbours of the tool link and an index far past the last link; each must give
    // an all-zero record.
    for (uint32_t link : {15u, 17u, 40u}) {
        const RigidBodyRecord r = m.GetLinkBody(link);
        for (double v : r.values) EXPECT_EQ(v, 0.0) << link;
    }
}

// Along seeded Tcp motions without a turn: the arm jets of the inverse and
// the passive jets of the platform (the Tcp less o') against central
// differences, closed form and with hooks.
TEST(HybridDelta, InverseAndPassiveJetsMatchFiniteDifferences) {
    for (double hook : {0.0, 10.0}) {
        hdt::Core core;
        hdt::Geometry g;
        g.upperHook = hook;
        g.armOffset = 20.0;
        hdt::Start(core, g);
        delta_test::ExpectJetsMatchFiniteDifferences(core, hook, 13, hdt::RandomTcp);
        // Needs the turned offset because the passive joints follow the platform centre while the
        // motion is given for the Tcp.
        delta_test::ExpectPassiveJetsMatchFiniteDifferences(core, {30, -40, -550},
                                                            hdt::ActiveModel(core).turnedAxisOffset);
    }
}
