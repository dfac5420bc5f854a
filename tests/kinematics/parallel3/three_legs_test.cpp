// The three legs meeting in one point: the points written as 24-byte
// parameters, the finite-point check, the worked machine (lengths, the lower
// branch, the Jacobian determinant, the leg rates), a TCP at a base point,
// degenerate base points, seeded round trips, jets against differences along
// a cubic path, the Jacobian against differences and the passive angles.
#include "kinematics/parallel3/three_legs.h"

#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/translating_test_support.h"
#include "math/frames/frame_algebra.h"
#include "runtime/component/parameter_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {
namespace three_legs_test_detail {

using Core = CTrafoCore<KyP3D_3L>;
// The value lies above the int32_t maximum, so the cast turns it into a negative code. The forward
// returns it both for base points that coincide and for legs too short to meet.
constexpr int32_t kNoClosure = static_cast<int32_t>(0x98118F7Au);

// Point i goes under id 0x05010020 + i as one 24-byte value, and the core starts only after all
// three are written. A failed ASSERT leaves this helper alone; the calling test runs on.
void Start(Core& core, const Vec3 (&b)[3]) {
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core.SetCoreParameter(0x05010020 + i, 24, &b[i]), 0) << i;
    ASSERT_EQ(core.Start(), 0);
}

// The points form a right angle in the plane z = 0. From a TCP at (0, 0, -100) the legs are 100
// and twice 100 * sqrt(2), so every expected value can be worked out by hand.
constexpr Vec3 kWorked[3] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}};

}  // namespace three_legs_test_detail

namespace tld = three_legs_test_detail;
namespace tt = translating_test;

}  // namespace

TEST(ThreeLegsModel, PointsAreWholeParametersAndMustBeFinite) {
    tld::Core core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x0A0B0C0D);
    const Vec3 p = {1, 2, 3};
    EXPECT_EQ(core.SetCoreParameter(0x05010021, 24, &p), 0);
    // A point is taken whole or not at all: a single coordinate, two coordinates or a padded
    // vector is refused by its size.
    for (uint64_t size : {8u, 16u, 32u}) EXPECT_NE(core.SetCoreParameter(0x05010021, size, &p), 0) << size;
    ASSERT_EQ(core.Start(), 0);
    Vec3 back = {};
    ASSERT_EQ(core.GetCoreParameter(0x05010021, 24, &back), 0);
    EXPECT_EQ(back.x, 1.0);
    EXPECT_EQ(back.y, 2.0);
    EXPECT_EQ(back.z, 3.0);
    // The machine has three points, ids 0x05010020 to 0x05010022, so the next id is unknown even
    // with the right size.
    EXPECT_NE(core.SetCoreParameter(0x05010023, 24, &p), 0);

    // A started core refuses a non-finite point and keeps the active one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec3 bad = {0, nan, 0};
    EXPECT_EQ(core.SetCoreParameter(0x05010021, 24, &bad), static_cast<int32_t>(0x98118156u));
    ASSERT_EQ(core.GetCoreParameter(0x05010021, 24, &back), 0);
    EXPECT_EQ(back.y, 2.0);

    // Before the start the same bad values are stored without complaint, and it is Start that
    // refuses them with the code and the message.
    tld::Core fresh;
    fresh.SetMessageSink(&sink);
    fresh.SetObjectId(0x0A0B0C0D);
    const Vec3 inf = {0, 0, std::numeric_limits<double>::infinity()};
    // Both values go to the same core, so this also shows that a refused Start leaves it able to
    // take a new point and try again.
    for (const Vec3& v : {bad, inf}) {
        ASSERT_EQ(fresh.SetCoreParameter(0x05010022, 24, &v), 0);
        EXPECT_EQ(fresh.Start(), static_cast<int32_t>(0x98118156u));
        EXPECT_STREQ(sink.lastText, "Invalid parameter in KyP3D_3L (OID: 0x0a0b0c0d)! Leg base point must be finite!");
    }
    // Overwriting the bad point is enough to recover; no new core is needed after the failed
    // starts.
    const Vec3 zero = {};
    ASSERT_EQ(fresh.SetCoreParameter(0x05010022, 24, &zero), 0);
    EXPECT_EQ(fresh.Start(), 0);
}

TEST(ThreeLegsModel, PointRangeKeepsAnIdAlreadyRegistered) {
    FieldTable* map = FieldTable::CreateMap();
    ASSERT_NE(map, nullptr);
    FieldTable& table = *map;
    // This id has to be in the table before the range is registered, because the test is about the
    // range meeting an entry that exists.
    RegisterArrayParam8(table, 0x05010021, 800, 0);
    RegisterParam24Range(table, 16, 4);
    for (uint32_t k = 0; k < 4; ++k) {
        auto* e = table.Find(0x05010020 + k);
        ASSERT_NE(e, nullptr) << k;
        // The entry at k = 1 stays at size 8 and offset 800, but its place in the range still
        // counts: k = 2 lies at 16 + 24 * 2 = 64, not at 40.
        EXPECT_EQ(e->value.size, k == 1 ? 8u : 24u) << k;
        EXPECT_EQ(e->value.offset, k == 1 ? 800u : 16u + 24u * k) << k;
    }
    EXPECT_EQ(table.Find(0x05010024), nullptr);
    FieldTable::DestroyMap(map);
}

TEST(ThreeLegsClass, WorkedMachineGivesLengthsLowerBranchDeterminantAndRates) {
    tld::Core core;
    tld::Start(core, tld::kWorked);
    CoordinateJet q[3] = {};
    ASSERT_EQ(tt::Inverse(core, tt::At({0, 0, -100}, {1, 2, 3}), q), 0);
    const double r2 = 141.4213562373095;
    EXPECT_NEAR(q[0].pos, 100.0, 1e-12);
    EXPECT_NEAR(q[1].pos, r2, 1e-12);
    EXPECT_NEAR(q[2].pos, r2, 1e-12);
    // A leg's rate is the TCP velocity along the leg, d.v / |d|. For leg 1, d = (-100, 0, -100)
    // and v = (1, 2, 3) give -400 / 141.42 = -2.828.
    EXPECT_NEAR(q[0].vel, -3.0, 1e-12);
    EXPECT_NEAR(q[1].vel, -2.82842712474619, 1e-12);
    EXPECT_NEAR(q[2].vel, -3.5355339059327373, 1e-12);

    // These lengths also fit the mirrored point (0, 0, 100); the forward has to choose the one
    // below the base plane.
    const CoordinateJet lengths[3] = {{100, 0, 0, 0}, {r2, 0, 0, 0}, {r2, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(tt::Forward(core, lengths, out, {1, 0, 0, 0}), 0);
    EXPECT_NEAR(out.pose.t.x, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.y, 0.0, 1e-9);
    EXPECT_NEAR(out.pose.t.z, -100.0, 1e-9);

    // The determinant is that of TCP motion over leg lengths, the reciprocal of the determinant of
    // the three unit leg directions. Here that one is -0.5, which gives -2.
    const CoordinateJet* jets = lengths;
    double det = 0.0;
    ASSERT_EQ(core.GetJacobian()->GetDeterminantForJets(jets, &det), 0);
    EXPECT_NEAR(det, -2.0, 1e-9);
}

TEST(ThreeLegsClass, TcpAtABasePointGivesThatLegZeroWithoutRates) {
    tld::Core core;
    tld::Start(core, tld::kWorked);
    CoordinateJet q[3] = {};
    // Leg 1 has length zero and therefore no direction to project the velocity on. The inverse
    // still succeeds and sets all its derivatives to exactly 0, while leg 0 lies along x and gets
    // the rate v.x = 1.
    ASSERT_EQ(tt::Inverse(core, tt::At({100, 0, 0}, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}), q), 0);
    EXPECT_EQ(q[1].pos, 0.0);
    EXPECT_EQ(q[1].vel, 0.0);
    EXPECT_EQ(q[1].acc, 0.0);
    EXPECT_EQ(q[1].jerk, 0.0);
    EXPECT_NEAR(q[0].pos, 100.0, 1e-12);
    EXPECT_NEAR(q[0].vel, 1.0, 1e-12);
}

TEST(ThreeLegsClass, DegenerateBasePointsAndShortLegsFailOnlyTheForward) {
    tld::Core fresh;
    ASSERT_EQ(fresh.Start(), 0);  // all points at the origin pass
    CoordinateJet q[3] = {};
    // Each leg runs from the origin to (30, 40, 0), a length of 50. The inverse needs only
    // distances, so coinciding base points do not disturb it, but three equal spheres fix no
    // single point for the forward.
    ASSERT_EQ(tt::Inverse(fresh, tt::At({30, 40, 0}), q, {1, 0, 0, 0}), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i].pos, 50.0, 1e-12);
    FrameState out = tt::At({1, 2, 3});
    EXPECT_EQ(tt::Forward(fresh, q, out, {1, 0, 0, 0}), tld::kNoClosure);

    tld::Core core;
    tld::Start(core, tld::kWorked);
    // Bases 1 and 2 are each 100 from base 0, and two legs of 40 span at most 80, so the spheres
    // do not touch.
    const CoordinateJet shorter[3] = {{40, 0, 0, 0}, {40, 0, 0, 0}, {40, 0, 0, 0}};
    EXPECT_EQ(tt::Forward(core, shorter, out, {1, 0, 0, 0}), tld::kNoClosure);
    // Rotated or turning frames are refused also for positions only.
    FrameState turned = tt::At({0, 0, -100});
    RotationAboutY(turned.pose.R, 1e-5);
    EXPECT_EQ(tt::Inverse(core, turned, q, {1, 0, 0, 0}), static_cast<int32_t>(0x98118159u));
    // The limit on the angular velocity lies between 0.5e-4, which passes, and 2e-4, which is
    // refused although only the position is asked for.
    FrameState turning = tt::At({0, 0, -100});
    turning.vel.w = {0, 2e-4, 0};
    EXPECT_EQ(tt::Inverse(core, turning, q, {1, 0, 0, 0}), static_cast<int32_t>(0x98118159u));
    turning.vel.w = {0, 0.5e-4, 0};
    EXPECT_EQ(tt::Inverse(core, turning, q, {1, 0, 0, 0}), 0);
}

TEST(ThreeLegsClass, SeededRoundTripsAndPassiveAngles) {
    std::mt19937 rng(111);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    tld::Core core;
    const Vec3 base[3] = {{0, 0, 20}, {150, 10, -10}, {-20, 130, 5}};
    tld::Start(core, base);
    for (int k = 0; k < 60; ++k) {
        // x and y run from -40 to 120 and z from -250 to -50, which keeps the TCP below the plane
        // of the base points. The forward returns the lower solution, so a point above that plane
        // would not come back.
        const Vec3 p = {40 + 80 * u(rng), 40 + 80 * u(rng), -150 + 100 * u(rng)};
        CoordinateJet q[3] = {};
        double passive[6];
        ASSERT_EQ(tt::Inverse(core, tt::At(p), q, {1, 0, 0, 0}, nullptr, passive), 0);
        FrameState out;
        ASSERT_EQ(tt::Forward(core, q, out, {1, 0, 0, 0}), 0) << k;
        EXPECT_LT(std::sqrt(Dot(out.pose.t - p, out.pose.t - p)), 1e-9) << k;
        for (int i = 0; i < 3; ++i) {
            // Lengths and angles are recomputed from the geometry. Each passive pair holds the
            // leg's azimuth about z, then its angle from the +z axis; the division is sound
            // because a leg here is at least 40 long.
            const Vec3 d = p - base[i];
            EXPECT_NEAR(std::sqrt(Dot(d, d)), q[i].pos, 1e-12);
            EXPECT_NEAR(passive[2 * i], std::atan2(d.y, d.x), 1e-12);
            EXPECT_NEAR(std::cos(passive[2 * i + 1]), d.z / q[i].pos, 1e-12);
        }
    }
}

TEST(ThreeLegsClass, JetsOfBothDirectionsMatchDifferencesAlongACubicPath) {
    tld::Core core;
    const Vec3 base[3] = {{0, 0, 20}, {150, 10, -10}, {-20, 130, 5}};
    tld::Start(core, base);
    const tt::CubicPath path{{40, 30, -150}, {30, 15, -20}, {-12, 8, 25}, {6, -4, 3}};
    auto inverse = [&](double t, CoordinateJet* q) { ASSERT_EQ(tt::Inverse(core, path.State(t), q), 0) << t; };
    // The path gives TCP states, not leg lengths, so the inverse first supplies lengths with their
    // rates and the forward turns them back.
    auto forward = [&](double t, CoordinateJet* x) {
        CoordinateJet q[3] = {};
        ASSERT_EQ(tt::Inverse(core, path.State(t), q), 0);
        FrameState s{};
        ASSERT_EQ(tt::Forward(core, q, s), 0);
        x[0] = {s.pose.t.x, s.vel.v.x, s.acc.v.x, s.jerk.v.x};
        x[1] = {s.pose.t.y, s.vel.v.y, s.acc.v.y, s.jerk.v.y};
        x[2] = {s.pose.t.z, s.vel.v.z, s.acc.v.z, s.jerk.v.z};
        // The forward's jets are the path's.
        const FrameState want = path.State(t);
        // Differences only show that the orders agree with each other; this compares them with the
        // path itself. The z jerk is constant at 6 * 3 = 18, and the x acceleration at t = 0.4 is
        // -24 + 36 * 0.4 = -9.6.
        EXPECT_NEAR(s.jerk.v.z, want.jerk.v.z, 1e-7);
        EXPECT_NEAR(s.acc.v.x, want.acc.v.x, 1e-8);
    };
    // At t = 0 the difference also evaluates the path at -1e-4, which the polynomial allows.
    for (double t : {0.0, 0.4, 1.1}) {
        tt::ExpectJetsMatchDifferences(inverse, 3, t, 1e-4, 1e-6, "inverse");
        tt::ExpectJetsMatchDifferences(forward, 3, t, 1e-4, 1e-6, "forward");
    }
}

TEST(ThreeLegsClass, JacobianMatchesDifferencesOfTheForward) {
    tld::Core core;
    const Vec3 base[3] = {{0, 0, 20}, {150, 10, -10}, {-20, 130, 5}};
    tld::Start(core, base);
    CoordinateJet q[3] = {};
    // The inverse serves only to find lengths that surely close, so that the forward also succeeds
    // at each length moved by 1e-5.
    ASSERT_EQ(tt::Inverse(core, tt::At({50, 20, -120}), q, {1, 0, 0, 0}), 0);
    tt::ExpectChartJacobianMatchesForward(core, q, 1e-5, 1e-6);
}
