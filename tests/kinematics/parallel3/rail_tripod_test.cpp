// The tripod on three rails: its check in order and its derived rails, the
// worked slider positions and passive angles, the refusals arm by arm, the
// refined forward (worked poses, the iteration limit), seeded round trips
// with and without joint segments, the jets of both directions (the refined
// forward's acceleration and jerk included) against differences along a
// cubic path, and the Jacobian against differences of the forward.
#include "kinematics/parallel3/rail_tripod.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
namespace rail_tripod_test_detail {

using Core = CTrafoCore<KyP3D_3Xtripod>;
// The inverse's code for an arm whose platform joint lies too far off its rail's plane; a turned
// pose gets a different code.
constexpr int32_t kNoReach = static_cast<int32_t>(0x98118FADu);

struct Machine {
    // The tests fill this by position, so the member order is part of every initializer: {500,
    // 100, 10, 10} sets arm, side, upper and lower and leaves hook, tilt and offset at 0.
    double arm = 500, side = 100, upper = 0, lower = 0, hook = 0, tilt = 0, offset = 0;
};

// Writes the parameters before the core starts. It must return void because ASSERT_EQ returns from
// the enclosing function, and a failure here ends only this helper, not the calling test.
void Start(Core& core, const Machine& m) {
    // Each id is paired with its value because the ids don't follow the member order: hook is
    // 0x05010023 and lower 0x05010024.
    const struct {
        uint32_t id;
        double value;
    } writes[] = {{0x05010020, m.arm},   {0x05010021, m.side}, {0x05010022, m.upper}, {0x05010024, m.lower},
                  {0x05010023, m.hook},  {0x05010060, m.tilt}, {0x05010120, m.offset}};
    for (const auto& w : writes) ASSERT_EQ(core.SetCoreParameter(w.id, 8, &w.value), 0) << w.id;
    ASSERT_EQ(core.Start(), 0);
}


}  // namespace rail_tripod_test_detail

namespace rtd = rail_tripod_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(RailTripodModel, CheckInOrderAndTheDerivedRails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* prefix = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! ";
    // Rows with two faults fix the order of the checks: side -1 with hook -1 must report the side,
    // upper -1 with lower -1 the upper segment. NaN must fail as well, though a plain x <= 0 is
    // false for it.
    struct Case {
        double arm, side, upper, lower, hook;
        const char* tail;  // null: accepted
    } cases[] = {
        {0, 0, 0, 0, 0, "Arm length must be > 0!"},
        {nan, 0, 0, 0, 0, "Arm length must be > 0!"},
        {1, -1, 0, 0, -1, "Tcp side length must not be negative!"},
        {1, 0, -1, -1, 0, "Upper joint length must not be negative!"},
        {1, 0, 0, nan, 0, "Lower joint length must not be negative!"},
        {1, 0, 0, 0, -0.5, "Hook offset must not be negative!"},
        {1, 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        CRailTripodModel m;
        m.armLength = c.arm, m.tcpSideLength = c.side, m.upperJointLength = c.upper, m.lowerJointLength = c.lower;
        m.hookOffset = c.hook;
        trafo_test::ExpectParameterCheck(m, prefix, c.tail);
    }

    CRailTripodModel m;
    // At a tilt of 90 degrees the rails stand upright, so column 0 of each arm rotation, the rail
    // direction, is +z and column 2, the rail normal, points inwards. Two segments of 1e-8 still
    // set the joint flag; the upper one alone does not.
    m.armLength = 1, m.upperJointLength = 1e-8, m.lowerJointLength = 1e-8, m.armTiltAngle = 90, m.tcpSideLength = 300;
    ASSERT_EQ(m.DerivedValues(), 0);
    EXPECT_EQ(m.hasJointOffset, 1);
    m.lowerJointLength = 0;
    ASSERT_EQ(m.DerivedValues(), 0);
    EXPECT_EQ(m.hasJointOffset, 0);
    for (int i = 0; i < 3; ++i) {
        const double th = i * 2.0943951023931953;
        const Vec3 u = Column(m.armRotation[i], 0), w = Column(m.armRotation[i], 2);
        EXPECT_NEAR(u.z, 1.0, 1e-15);
        EXPECT_NEAR(w.x, -std::cos(th), 1e-15);
        EXPECT_NEAR(w.y, -std::sin(th), 1e-15);
        // The platform joints are the corners of an equilateral triangle, each side / sqrt(3) from
        // its centre: 300 gives 173.2.
        EXPECT_NEAR(std::sqrt(Dot(m.platformJoint[i], m.platformJoint[i])), 300 / std::sqrt(3.0), 1e-12);
    }
}

TEST(RailTripodClass, WorkedSliderPositionsAndPassiveAngles) {
    // At (0, 0, -300) the first slider is 100 / sqrt(3) + sqrt(500^2 - 300^2) = 57.735 + 400.
    // Joint segments of 10 + 10 lengthen the arm to 520, a hook of 20 cuts the height to 280, and
    // an offset of 90 changes nothing on the machine's axis.
    struct Case {
        rtd::Machine machine;
        double slider;
    } cases[] = {
        {{}, 457.73502691896266},
        {{500, 100, 10, 10}, 482.47023855086866},
        {{500, 100, 0, 0, 20}, 471.9813304631222},
        {{500, 100, 0, 0, 0, 30}, 308.2482904638631},
        {{500, 100, 0, 0, 0, 0, 90}, 457.73502691896266},
    };
    for (const Case& c : cases) {
        rtd::Core core;
        rtd::Start(core, c.machine);
        CoordinateJet q[3] = {};
        double passive[6];
        ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, -300}), q, {1, 0, 0, 0}, nullptr, passive), 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, c.slider, 1e-11) << c.slider << " " << i;
        FrameState out;
        ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << c.slider;
        EXPECT_LT(std::sqrt(Dot(out.pose.t - Vec3{0, 0, -300}, out.pose.t - Vec3{0, 0, -300})), 1e-8) << c.slider;
        // The address comparison works because c is a reference into cases. The first angle is pi
        // - asin(300 / 500) = 2.498; the second is 0 since each arm stays in its rail's vertical
        // plane.
        if (&c == &cases[0])
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(passive[2 * i], 2.498091544797, 1e-12);
                EXPECT_NEAR(passive[2 * i + 1], 0.0, 1e-15);
            }
    }
    // Off the axis the three sliders differ, so swapped arms would show. For arm 0 the joint
    // segments add 20 to the in-plane length sqrt(500^2 - 10^2), and the hook acts along the
    // tilted rail's normal, not along z.
    rtd::Core core;
    rtd::Start(core, {500, 100, 15, 5, 30, 10});
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({20, -10, -350}), q, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(q[0].pos, 419.0054934078934, 1e-11);
    EXPECT_NEAR(q[1].pos, 386.23881951126816, 1e-11);
    EXPECT_NEAR(q[2].pos, 400.4677094080168, 1e-11);
    FrameState out;
    ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0);
    EXPECT_LT(std::sqrt(Dot(out.pose.t - Vec3{20, -10, -350}, out.pose.t - Vec3{20, -10, -350})), 1e-8);
}

TEST(RailTripodClass, ArmsOutOfReachFailInOrderAndTheLimitBoundsTheRefinement) {
    rtd::Core core;
    rtd::Start(core, {});
    CoordinateJet q[3] = {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}};
    // Arm 0 is 600 off its plane with an arm of 500, so it fails first and no slider is written.
    EXPECT_EQ(tt::Inverse(core, tt::At({0, 600, -300}), q, {1, 0, 0, 0}), rtd::kNoReach);
    EXPECT_EQ(q[0].pos, 7.0);
    // Arm 0 reaches (-600, 0, -300), arm 1's lateral offset is 520.
    EXPECT_EQ(tt::Inverse(core, tt::At({-600, 0, -300}), q, {1, 0, 0, 0}), rtd::kNoReach);
    EXPECT_NEAR(q[0].pos, -542.26497308103740 + 400.0, 1e-9);
    EXPECT_EQ(q[1].pos, 7.0);
    EXPECT_EQ(q[2].pos, 7.0);
    FrameState turned = tt::At({0, 0, -300});
    // An angular acceleration alone is refused, even with no order requested.
    turned.acc.w = {0, 1e-4, 0};
    EXPECT_EQ(tt::Inverse(core, turned, q, {0, 0, 0, 0}), static_cast<int32_t>(0x98118159u));

    rtd::Core jointed;
    rtd::Start(jointed, {500, 100, 10, 10});
    // These sliders belong to the reachable pose (0, 0, -300), so the iteration limit of 0 is what
    // makes the forward fail; the drive positions must survive that.
    const CoordinateJet s[3] = {{482.47023855086866, 0, 0, 0}, {482.47023855086866, 0, 0, 0}, {482.47023855086866, 0, 0, 0}};
    parallel_test::OrderContext<rtd::Core> side(jointed, {1, 0, 0, 0});
    side.request.iterationLimit = 0;
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = s[i];
    EXPECT_EQ(jointed.GetDofSide()->Forward(*side.context), static_cast<int32_t>(0x98118F83u));
    EXPECT_EQ(side.context->dofJets[1].pos, s[1].pos);
}

TEST(RailTripodClass, SeededRoundTripsWithAndWithoutJointSegments) {
    std::mt19937 rng(107);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (const rtd::Machine& machine : {rtd::Machine{500, 100, 0, 0, 25, 15, 10}, rtd::Machine{500, 120, 15, 5, 30, 10, -20}}) {
        rtd::Core core;
        rtd::Start(core, machine);
        for (int k = 0; k < 40; ++k) {
            // Braced initializers evaluate left to right, which fixes the order of the three
            // draws; the second machine continues the same random sequence.
            const Vec3 p = {80 * u(rng), 80 * u(rng), -330 + 60 * u(rng)};
            CoordinateJet q[3] = {};
            ASSERT_EQ(tt::Inverse(core, tt::At(p), q, {1, 0, 0, 0}), 0) << k;
            FrameState out;
            ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
            const double tol = machine.upper > 0 ? 1e-7 : 1e-9;
            EXPECT_LT(std::sqrt(Dot(out.pose.t - p, out.pose.t - p)), tol) << k;
        }
    }
}

TEST(RailTripodClass, JetsOfBothDirectionsMatchDifferencesAlongACubicPath) {
    const tt::CubicPath path{{20, -10, -320}, {30, 15, -20}, {-12, 8, 25}, {6, -4, 3}};
    for (const rtd::Machine& machine : {rtd::Machine{500, 100, 0, 0, 25, 15, 10}, rtd::Machine{500, 120, 15, 5, 30, 10, -20}}) {
        rtd::Core core;
        rtd::Start(core, machine);
        auto inverse = [&](double t, CoordinateJet* q) { ASSERT_EQ(tt::Inverse(core, path.State(t), q), 0) << t; };
        // Feeds the inverse's jets into the forward, so the result can be held against the path
        // itself as well as against differences.
        auto forward = [&](double t, CoordinateJet* x) {
            CoordinateJet q[3] = {};
            ASSERT_EQ(tt::Inverse(core, path.State(t), q), 0);
            FrameState s{};
            ASSERT_EQ(tt::Forward(core, q, s), 0);
            tt::XyzJetsOf(s, x);
            // The forward's jets are the path's, refined or not.
            const FrameState want = path.State(t);
            EXPECT_NEAR(s.vel.v.y, want.vel.v.y, 1e-6);
            EXPECT_NEAR(s.acc.v.z, want.acc.v.z, 1e-6);
            EXPECT_NEAR(s.jerk.v.x, want.jerk.v.x, 1e-6);
        };
        for (double t : {0.0, 0.4, 1.1}) {
            tt::ExpectJetsMatchDifferences(inverse, 3, t, 1e-4, 1e-6, "inverse");
            // A position error e grows to about e / h in a central difference, so the iterated
            // forward gets a larger step and a looser tolerance than the inverse.
            tt::ExpectJetsMatchDifferences(forward, 3, t, 1e-3, 1e-5, "forward");
        }
    }
}

TEST(RailTripodClass, JacobianMatchesDifferencesOfTheForward) {
    rtd::Core core;
    // Segments of 15 and 5 make this the refined forward; the inverse supplies drive positions
    // that are known to be reachable.
    rtd::Start(core, {500, 120, 15, 5, 30, 10, -20});
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({30, -20, -330}), q, {1, 0, 0, 0}), 0);
    tt::ExpectChartJacobianMatchesForward(core, q, 1e-3, 1e-5);
}
