// The two-link arm with its dependent tool joint and the polar wheel drive:
// worked poses and refusals, the configuration words, every order of the
// machine frame state against the analytic product of the joints' moving
// transforms on seeded polynomial joint trajectories, inverse of forward on
// every branch, the chart determinants and the link poses.
#include "kinematics/serial12/two_link_arms.h"

#include "kinematics/serial12/two_axis_common.h"
#include "kinematics/serial12/two_axis_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
namespace two_link_arms_test_detail {

// Drives two planar two-joint kinematic classes through a live core and compares the results with
// numbers worked out independently. A helper writes lengths or radii, and optionally base and tool
// frames, into an edit block, commits it and starts the core; only then do the tests call the
// shared forward and inverse helpers. The motion tests sample polynomial joint trajectories, build
// the expected frame state from jets of elementary transforms, and feed the computed state back
// through the inverse using the configuration detected from the joints. Closed-form positions and
// determinants are mostly checked without frames, link products and motion with them.
constexpr double kPi = 3.14159265358979323846;
using namespace two_axis_test;

// Must stay a void function because the ASSERT macros return from it. A fatal failure here ends
// only this helper, so the calling test goes on and reports its own failures as well. With frames
// false, base, tool and offset keep the block's defaults, which the worked poses rely on being
// neutral.
void StartCc(CTrafoCore<KyS2D_CCc>& core, double l1, double l2, bool frames) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    auto& m = edit.block()->model;
    m.armLength[0] = l1, m.armLength[1] = l2;
    if (frames) {
        m.baseCoords = ChartCoords6{{30, -10, 5, 20, 0, 0}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        m.baseOffset = {7, -3, 11};
    }
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Polar counterpart of StartCc: r1 and r2 set the rim point's distance from the centre, r3 is
// added to that distance. The order is the same, with edit, commit and release coming before
// Start.
void StartCc2(CTrafoCore<KyS2D_CCc2>& core, double r1, double r2, double r3, bool frames) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    auto& m = edit.block()->model;
    m.wheelRadius[0] = r1, m.wheelRadius[1] = r2, m.wheelRadius[2] = r3;
    if (frames) {
        m.baseCoords = ChartCoords6{{30, -10, 5, 0, 0, 35}, 1541};
        m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
        m.baseOffset = {7, -3, 11};
    }
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Copies both frames out while the guard is alive, so the caller's values do not depend on its
// lifetime. Tests call it after the start helper and build their expected product from these
// frames, so converting the chart coordinates into frames is taken as given rather than tested.
template <class Class>
void Frames(CTrafoCore<Class>& core, Frame3x4& base, Frame3x4& tool) {
    ActiveModelGuard<CKinParamBlock<typename Class::Model>> guard(core.parameters());
    base = guard->model.baseFrame;
    tool = guard->model.toolFrame;
}

}  // namespace two_link_arms_test_detail

namespace tlat = two_link_arms_test_detail;

}  // namespace

// Lengths 300 and 200 make the reachable ring run from 100 to 500, which the poses and refusals
// below are chosen around.
TEST(TwoLinkArmClass, WorkedPosesRefusalsAndConfiguration) {
    CTrafoCore<KyS2D_CCc> core;
    tlat::StartCc(core, 300, 200, false);
    struct Case {
        double q1, q2, x, y;
    };
    // Stretched, 300 + 200 = 500; folded back, 300 - 200 = 100; with q1 = pi/2 and q2 = -pi/2 the
    // first link ends at (0, 300) and the second points along x again, giving (200, 300).
    const Case cases[] = {{0, 0, 500, 0}, {0, tlat::kPi, 100, 0}, {tlat::kPi / 2, -tlat::kPi / 2, 200, 300}};
    for (const Case& c : cases) {
        // The rates 1 and -2 turn the second link at -1, so the dependent joint has to turn at +1
        // for the angular velocity to vanish. Non-zero rates are what give the check on s.vel.w
        // its meaning.
        const CoordinateJet q[2] = {{c.q1, 1, 0, 0}, {c.q2, -2, 0, 0}};
        FrameState s;
        ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
        EXPECT_NEAR(s.pose.t.x, c.x, 1e-12);
        EXPECT_NEAR(s.pose.t.y, c.y, 1e-12);
        EXPECT_EQ(s.pose.t.z, 0.0);
        // Compared with exactly zero, not a tolerance: the tool orientation must come out as the
        // identity itself, without rounding left over from turning forth and back.
        EXPECT_EQ(geotest::MaxDiff(s.pose.R, kIdentityFrame.R), 0.0);
        EXPECT_EQ(geotest::MaxDiff(s.vel.w, Vec3{0, 0, 0}), 0.0);
    }

    FrameState target{};
    target.pose = kIdentityFrame;
    struct Refusal {
        const char* name;
        Vec3 t;
        double turn, wz, vz;
        int32_t code;
    };
    // Each row breaks one condition, and the last row meets them all: (250, 100) lies about 269.3
    // from the centre, inside the ring. The reach limit itself is excluded, as 500 is refused. In
    // height, 1e-8 is still accepted and 2e-8 is not, so these two rows pin the tolerance between
    // them. The turning and rising rows have a valid pose and are refused for their velocity
    // alone.
    const Refusal refusals[] = {
        {"beyond the reach", {500 + 1e-9, 0, 0}, 0, 0, 0, kTwoAxisOutOfReach},
        {"on the reach circle", {500, 0, 0}, 0, 0, 0, kTwoAxisOutOfReach},
        {"inside the inner circle", {50, 0, 0}, 0, 0, 0, kTwoAxisOutOfReach},
        {"turned about z", {250, 100, 0}, 1e-3, 0, 0, kTwoAxisOutOfReach},
        {"above the plane", {250, 100, 2e-8}, 0, 0, 0, kTwoAxisOutOfReach},
        {"turning", {250, 100, 0}, 0, 1e-3, 0, kTwoAxisOutOfReach},
        {"rising", {250, 100, 0}, 0, 0, 1e-3, kTwoAxisOutOfReach},
        {"inside", {250, 100, 1e-8}, 0, 0, 0, 0},
    };
    for (const Refusal& r : refusals) {
        target.pose.t = r.t;
        RotationAboutZ(target.pose.R, r.turn);
        target.vel = {{0, 0, r.vz}, {0, 0, r.wz}};
        // The nines are seeds that the helper copies into the context and back out whatever the
        // return code. Finding 9 again after a refusal therefore shows that the first joint
        // position was left untouched.
        CoordinateJet q[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
        EXPECT_EQ(two_axis_test::Inverse(core, target, nullptr, q), r.code) << r.name;
        if (r.code != 0) {
            EXPECT_EQ(q[0].pos, 9.0) << r.name;
        }
    }

    // Elbow 1 gives q2 < 0, any other value q2 > 0; both reach the point.
    target = {};
    // The target is cleared first because the last refusal row left its height and velocity in it.
    target.pose = kIdentityFrame;
    target.pose.t = {250, 100, 0};
    // For this point cos q2 = (72500 - 90000 - 40000) / 120000 = -0.479, so q2 is about +2.07 or
    // -2.07. The forward pass afterwards proves that q1 was solved to match the chosen sign.
    for (int elbow : {0, 1, 2}) {
        McsConfiguration c = MakeMcsConfiguration();
        c.half[0] = elbow;
        CoordinateJet q[2] = {};
        ASSERT_EQ(two_axis_test::Inverse(core, target, &c, q), 0);
        EXPECT_EQ(q[1].pos < 0.0, elbow == 1);
        FrameState back;
        ASSERT_EQ(two_axis_test::Forward(core, q, back), 0);
        EXPECT_NEAR(back.pose.t.x, 250, 1e-9);
        EXPECT_NEAR(back.pose.t.y, 100, 1e-9);
    }

    struct Detect {
        double q1, q2;
        int32_t elbow, turns;
    };
    // A straight arm counts as elbow 2. The elbow follows the wrapped angle: q2 = 4.0 is the same
    // as about -2.28 and so reads as 1. In the row {3, 1} each joint lies within pi but their sum
    // 4 does not, and one turn is expected; {-3, -1} mirrors it. NaN must still give a defined
    // record, elbow 2 with no turns.
    const Detect detects[] = {{0, 0, 2, 0}, {0, -0.1, 1, 0}, {3, 1, 2, 1}, {-3, -1, 1, -1}, {0, 4.0, 1, 1},
                              {0, std::nan(""), 2, 0}};
    for (const Detect& d : detects) {
        const McsConfiguration c = two_axis_test::ConfigurationOf(core, d.q1, d.q2);
        EXPECT_EQ(c.half[0], d.elbow) << d.q1 << " " << d.q2;
        EXPECT_EQ(c.turns[0], d.turns) << d.q1 << " " << d.q2;
        EXPECT_EQ(c.kind, 5);
    }
    EXPECT_EQ(core.GetDofWord(), 1u);
    EXPECT_EQ(core.GetMcsChartType(), 512u);
}

// A core started without parameters has to name the first bad length and stop there, which the
// single sink line shows. Once the inner length is valid the next start reports the outer one, so
// the order of the checks is part of what is tested.
TEST(TwoLinkArmClass, CheckTracesTheInnerArmWithItsParameterId) {
    CTrafoCore<KyS2D_CCc> core;
    trafo_test::RecordingSink sink;
    core.SetMessageSink(&sink);
    core.SetObjectId(0x01020304);
    EXPECT_EQ(core.Start(), kCcComponentInvalid);
    EXPECT_EQ(sink.lines, 1);
    EXPECT_EQ(sink.lastTrace, 148u);
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in CC-component (OID: 0x01020304)! Inner arm length (pid: 0x5010020) must be > 0!");
    const double l1 = 100.0;
    ASSERT_EQ(core.SetCoreParameter(kPidInnerArmLength, 8, &l1), 0);
    EXPECT_EQ(core.Start(), kCcComponentInvalid);
    EXPECT_STREQ(sink.lastText,
                 "Invalid parameter in CC-component (OID: 0x01020304)! Outer arm length (pid: 0x5010021) must be > 0!");
}

// Forward at every order against base Rz(q1) T(l1) Rz(q2) T(l2)
// Rz(-(q1 + q2)) tool, then back through the inverse on the detected elbow.
TEST(TwoLinkArmClass, ForwardAndInverseFollowTheJointMotion) {
    using namespace two_axis_test;
    CTrafoCore<KyS2D_CCc> core;
    tlat::StartCc(core, 300, 200, true);
    Frame3x4 base, tool;
    tlat::Frames(core, base, tool);
    geotest::Rng rng(15110);
    for (int trial = 0; trial < 24; ++trial) {
        geotest::Poly4 p1, p2;
        for (double& c : p1.c) c = rng.Uniform(-0.6, 0.6);
        for (double& c : p2.c) c = rng.Uniform(-0.4, 0.4);
        // Overwrites the first coefficient after the loop has already drawn it; dropping that
        // spare draw would shift the random sequence of later trials. The alternating sign
        // exercises both elbows, and the range 0.4 to 2.6 keeps away from 0 and pi, where l1 l2
        // sin(q2) vanishes and joint rates cannot be recovered from the tool's motion.
        p2.c[0] = (trial % 2 == 0 ? 1.0 : -1.0) * rng.Uniform(0.4, 2.6);
        const CoordinateJet q[2] = {JetAt(p1, 0.3), JetAt(p2, 0.3)};
        // The dependent joint cancels q1 + q2 at every order, not just in position; otherwise the
        // expected twists would contain a rotation that the mechanism does not have.
        const CoordinateJet dep = {-(q[0].pos + q[1].pos), -(q[0].vel + q[1].vel), -(q[0].acc + q[1].acc),
                                   -(q[0].jerk + q[1].jerk)};
        const FrameState want = geotest::StateOf(Fixed(base) * Rot(2, q[0]) * Fixed(geotest::Trans(300, 0, 0)) *
                                                 Rot(2, q[1]) * Fixed(geotest::Trans(200, 0, 0)) * Rot(2, dep) *
                                                 Fixed(tool));
        FrameState got;
        ASSERT_EQ(Forward(core, q, got), 0);
        EXPECT_LT(StateError(got, want), 1e-10) << trial;

        // The configuration comes from the original joints, so the inverse is asked for the same
        // elbow and its answer can be compared joint by joint.
        McsConfiguration config = ConfigurationOf(core, q[0].pos, q[1].pos);
        CoordinateJet back[2] = {};
        ASSERT_EQ(Inverse(core, got, &config, back), 0) << trial;
        // The first joint is compared modulo a full turn, since the pose fixes it only up to 2 pi.
        // The second can be compared directly because the trials keep it between -pi and pi.
        EXPECT_NEAR(std::remainder(back[0].pos - q[0].pos, 2 * tlat::kPi), 0.0, 1e-9);
        EXPECT_NEAR(back[1].pos, q[1].pos, 1e-9);
        // The tolerance scales with the size of the expected derivative but does not drop below
        // 1e-8, so values near zero are not held to an impossible relative error.
        for (int k = 1; k < 4; ++k)
            for (int j = 0; j < 2; ++j)
                EXPECT_NEAR((&back[j].pos)[k], (&q[j].pos)[k], 1e-8 * std::fmax(1.0, std::fabs((&q[j].pos)[k])))
                    << trial << " joint " << j << " order " << k;
    }
}

TEST(TwoLinkArmClass, DeterminantLinksAndDependentJoint) {
    // Without frames (a tilted base foreshortens the chart's plane).
    CTrafoCore<KyS2D_CCc> bare;
    tlat::StartCc(bare, 300, 200, false);
    // The expected value l1 l2 sin(q2) does not depend on q1, and its sign follows the elbow: 0.3
    // gives about 17731, -1.2 about -55922. The determinant is read from the first entry of rows.
    for (double q2 : {0.3, -1.2, 2.5}) {
        const double q[2] = {0.7, q2};
        RtVector<double> rows;
        ASSERT_EQ(bare.GetChartJacobian(q, rows), 0);
        EXPECT_NEAR(rows[0], 300.0 * 200.0 * std::sin(q2), 1e-5);
    }
    CTrafoCore<KyS2D_CCc> core;
    tlat::StartCc(core, 300, 200, true);
    // Link poses multiply to the machine pose; the dependent joint is the
    // extra output of an own evaluation.
    ASSERT_EQ(core.extraEntries().Count(), 1u);
    const CoordinateJet q[2] = {{0.4, 0, 0, 0}, {1.1, 0, 0, 0}};
    core.GetDefaultRequest().stateFlag = 1;
    ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
    // The dependent joint is -(0.4 + 1.1) = -1.5.
    EXPECT_DOUBLE_EQ(core.extraEntries()[0]->current.pos, -1.5);
    // A committed inverse stores it too.
    {
        FrameState at;
        ASSERT_EQ(two_axis_test::Forward(core, q, at), 0);
        // Plants a wrong value, so the next check can pass only if applying the frame state writes
        // the entry again. Without it the -1.5 left by the evaluation above would satisfy the
        // check.
        core.extraEntries()[0]->current.pos = 99.0;
        ASSERT_EQ(core.GetFrameStore()->ApplyFrameState(at), 0);
        EXPECT_NEAR(core.extraEntries()[0]->current.pos, -1.5, 1e-12);
    }
    KinEvalRequest request = KinematicDefaultRequest();
    const double positions[2] = {0.4, 1.1};
    // Base, the three joints, the tool end on the dependent joint.
    ASSERT_EQ(core.GetLinkCount(), 5u);
    Frame3x4 links[5];
    std::memset(links, 0, sizeof links);
    ASSERT_EQ(core.EvaluateLinkFrames(request, positions, links), 0);
    Frame3x4 product = links[0];
    // Each link frame is relative to the one before it, so the multiplication has to run from the
    // base outwards; another order would give a different pose.
    for (int k = 1; k < 5; ++k) PostMultiplyFrame(product, links[k]);
    FrameState s;
    ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
    EXPECT_LT(geotest::MaxDiff(product, s.pose), 1e-9);
}

// With radii 100, 50 and 20 the rim point lies at L = sqrt(12500 + 10000 cos q2) from the centre
// and the tool point 20 further out, on the ray at angle q1.
TEST(PolarWheelClass, WorkedPosesBranchesAndRefusals) {
    CTrafoCore<KyS2D_CCc2> core;
    tlat::StartCc2(core, 100, 50, 20, false);
    CoordinateJet q[2] = {{0.5, 0, 0, 0}, {1.0, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
    // At q2 = 1, L is about 133.802, so the tool distance is 153.802; times cos 0.5 and sin 0.5
    // this gives the two coordinates.
    EXPECT_NEAR(s.pose.t.x, 134.974110, 1e-6);
    EXPECT_NEAR(s.pose.t.y, 73.736692, 1e-6);
    RotationMatrix rz;
    RotationAboutZ(rz, 0.5);
    EXPECT_LT(geotest::MaxDiff(s.pose.R, rz), 1e-15);
    q[1].pos = tlat::kPi;
    ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
    // At q2 = pi the wheels oppose each other: 100 - 50 + 20 = 70, with the direction still at
    // 0.5.
    EXPECT_NEAR(std::hypot(s.pose.t.x, s.pose.t.y), 70.0, 1e-9);
    EXPECT_NEAR(std::atan2(s.pose.t.y, s.pose.t.x), 0.5, 1e-12);

    q[1].pos = 1.0;
    // Recomputes the state for q2 = 1, because s still holds the folded pose and the branches
    // below are all solutions of the earlier one.
    ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
    struct Branch {
        int32_t elbow, shoulder;
        double q2;
    };
    // The distance depends on q2 only through its cosine, so 1, 2 pi - 1 and their negatives reach
    // one pose with the same q1. The first word separates |q2| below pi (2) from above (1), the
    // second positive angles (1) from negative ones (2).
    const Branch branches[] = {{2, 1, 1.0}, {1, 1, 2 * tlat::kPi - 1.0}, {2, 2, -1.0}, {1, 2, -(2 * tlat::kPi - 1.0)}};
    for (const Branch& b : branches) {
        McsConfiguration c = MakeMcsConfiguration();
        c.half[0] = b.elbow, c.half[1] = b.shoulder;
        CoordinateJet back[2] = {};
        ASSERT_EQ(two_axis_test::Inverse(core, s, &c, back), 0);
        EXPECT_NEAR(back[0].pos, 0.5, 1e-12);
        EXPECT_NEAR(back[1].pos, b.q2, 1e-9) << b.elbow << b.shoulder;
    }

    // Tilts refused, a frame above the plane accepted.
    FrameState t = s;
    RotationMatrix tilt;
    RotationAboutX(tilt, 1e-7);
    PostMultiplyRotation(t.pose.R, tilt);
    CoordinateJet back[2] = {{9, 9, 9, 9}, {9, 9, 9, 9}};
    EXPECT_EQ(two_axis_test::Inverse(core, t, nullptr, back), kTwoAxisOutOfReach);
    EXPECT_EQ(back[0].pos, 9.0);
    // Starts again from the untilted state, so that height is the only change. Unlike the two-link
    // arm, which refuses 2e-8, this class accepts a height of 5.
    t = s;
    t.pose.t.z = 5.0;
    EXPECT_EQ(two_axis_test::Inverse(core, t, nullptr, back), 0);

    struct Detect {
        double q2;
        int32_t elbow, shoulder;
    };
    // A tiny positive angle still counts as the negative side: 1e-7 gives shoulder 2, while 2e-6
    // gives 1, so the switch lies between them.
    const Detect detects[] = {{1e-7, 2, 2}, {2e-6, 2, 1}, {-4.0, 1, 2}, {4.0, 1, 1}, {-1.0, 2, 2}};
    for (const Detect& d : detects) {
        const McsConfiguration c = two_axis_test::ConfigurationOf(core, 0.0, d.q2);
        EXPECT_EQ(c.half[0], d.elbow) << d.q2;
        EXPECT_EQ(c.half[1], d.shoulder) << d.q2;
    }
}

TEST(PolarWheelClass, EqualWheelsPassTheCentreAndRadiiAreChecked) {
    CTrafoCore<KyS2D_CCc2> core;
    tlat::StartCc2(core, 100, 100, 20, false);
    // For equal wheels the distance is signed: 2 * 100 * cos(2 pi / 3) = -100, plus 20 gives -80.
    // An unsigned distance would put the point at +120 instead.
    const CoordinateJet q[2] = {{0, 0, 0, 0}, {4 * tlat::kPi / 3, 0, 0, 0}};
    FrameState s;
    ASSERT_EQ(two_axis_test::Forward(core, q, s), 0);
    EXPECT_NEAR(s.pose.t.x, -80.0, 1e-9);
    EXPECT_NEAR(s.pose.t.y, 0.0, 1e-9);
    // On the circle of radius r3 the rim point sits at the centre.
    FrameState centre{};
    centre.pose = kIdentityFrame;
    centre.pose.t = {20, 0, 0};
    CoordinateJet back[2] = {};
    // The position alone could be met at q2 = pi, where 200 cos(pi / 2) + 20 = 20, yet the
    // expected answer is a refusal.
    EXPECT_EQ(two_axis_test::Inverse(core, centre, nullptr, back), kTwoAxisOutOfReach);

    // One radius at a time is zero, and each pass has its own core and sink, so the single message
    // belongs to that wheel. The commit accepts the zero; it is Start that refuses it.
    for (int zero = 0; zero < 3; ++zero) {
        CTrafoCore<KyS2D_CCc2> bad;
        trafo_test::RecordingSink sink;
        bad.SetMessageSink(&sink);
        bad.SetObjectId(0x0A0B0C0D);
        auto edit = bad.parameters().BeginParameterEdit();
        ASSERT_NE(edit.block(), nullptr);
        for (int i = 0; i < 3; ++i) edit.block()->model.wheelRadius[i] = i == zero ? 0.0 : 10.0;
        ASSERT_EQ(edit.Commit(), 0);
        edit.Release();
        EXPECT_EQ(bad.Start(), static_cast<int32_t>(0x98118156u));
        EXPECT_EQ(sink.lines, 1);
        char want[128];
        // The suffix is fixed, so the first wheel reads "1th"; the object id appears as eight
        // lower-case hex digits.
        std::snprintf(want, sizeof want,
                      "Invalid parameter in KyS2D_CCc2 (OID: 0x0a0b0c0d)! %dth wheel radius must be > 0!", zero + 1);
        EXPECT_STREQ(sink.lastText, want);
    }
}

// The tool point at (L(q2) + r3)(cos q1, sin q1) turned by q1, L the rim
// point's distance (signed 2 r cos(q2 / 2) for equal wheels), against
// every order of the forward; back through the inverse on all four
// branches of unequal wheels.
TEST(PolarWheelClass, ForwardAndInverseFollowTheJointMotion) {
    using namespace two_axis_test;
    for (bool equal : {false, true}) {
        CTrafoCore<KyS2D_CCc2> core;
        const double r1 = 100, r2 = equal ? 100 : 50, r3 = 20;
        tlat::StartCc2(core, r1, r2, r3, true);
        Frame3x4 base, tool;
        tlat::Frames(core, base, tool);
        // Reseeding inside the outer loop gives equal and unequal wheels the same trajectories.
        geotest::Rng rng(15111);
        for (int trial = 0; trial < 24; ++trial) {
            geotest::Poly4 p1, p2;
            for (double& c : p1.c) c = rng.Uniform(-0.5, 0.5);
            for (double& c : p2.c) c = rng.Uniform(-0.3, 0.3);
            // The centres put the trials in turn on the four branches: 4.4 with its spread of 0.6
            // stays between pi and 2 pi, 1.2 between 0 and pi, and the negatives mirror them. This
            // also avoids multiples of pi, where dL/dq2 is zero for unequal wheels and the rate of
            // q2 is undetermined.
            const double centres[4] = {1.2, -1.2, 4.4, -4.4};
            p2.c[0] = centres[trial % 4] + rng.Uniform(-0.6, 0.6);
            p1.c[0] += 1.5;
            const CoordinateJet q[2] = {JetAt(p1, 0.3), JetAt(p2, 0.3)};
            double a1[4], a2[4];
            p1.At(0.3, a1);
            p2.At(0.3, a2);
            // dist(t) = L(q2(t)) + r3 by Faa di Bruno of f(q2).
            double f[4];
            if (equal) {
                const double h = 0.5 * a2[0];
                // Each derivative by q2 brings down a factor 1/2 from the half angle, turning 200
                // cos h into -100 sin h, -50 cos h and 25 sin h.
                f[0] = 2 * r1 * std::cos(h), f[1] = -r1 * std::sin(h), f[2] = -0.5 * r1 * std::cos(h),
                f[3] = 0.25 * r1 * std::sin(h);
            } else {
                const double c = std::cos(a2[0]), s = std::sin(a2[0]);
                const double w = r1 * r1 + r2 * r2 + 2 * r1 * r2 * c, k = r1 * r2;
                const double L = std::sqrt(w);
                // L' = -k s / L, L'' = -k c / L - k^2 s^2 / L^3, L''' by hand.
                f[0] = L;
                // From w' = -2 k s follows L' = w' / (2 L). At q2 = pi / 2 with k = 5000, L is
                // about 111.80, f[1] about -44.72 and f[2] about -17.89.
                f[1] = -k * s / L;
                f[2] = -k * c / L - k * k * s * s / (L * L * L);
                f[3] = k * s / L - k * k * s * c / (L * L * L) - 2 * k * k * s * c / (L * L * L) -
                       3 * k * k * k * s * s * s / (L * L * L * L * L);
            }
            const double g1 = a2[1], g2 = a2[2], g3 = a2[3];
            // Only the value carries r3, as a constant adds nothing to the derivatives. The
            // remaining entries chain the derivatives by q2 with the joint's rate, acceleration
            // and jerk.
            const double dist[4] = {f[0] + r3, f[1] * g1, f[2] * g1 * g1 + f[1] * g2,
                                    f[3] * g1 * g1 * g1 + 3 * f[2] * g1 * g2 + f[1] * g3};
            const double zero[4] = {0, 0, 0, 0};
            const FrameState want = geotest::StateOf(Fixed(base) * Rot(2, q[0]) * geotest::TransJet(dist, zero, zero) *
                                                     Fixed(tool));
            FrameState got;
            ASSERT_EQ(Forward(core, q, got), 0);
            EXPECT_LT(StateError(got, want), 1e-9) << equal << " " << trial;

            if (equal) continue;
            McsConfiguration config = ConfigurationOf(core, q[0].pos, q[1].pos);
            CoordinateJet back[2] = {};
            ASSERT_EQ(Inverse(core, got, &config, back), 0) << trial;
            // The inverse is expected to return q1 in [0, 2 pi), so the original is wrapped the
            // same way; the inner fmod keeps the sign of its argument, hence the added turn before
            // the outer one. For example, -0.5 would become about 5.783.
            EXPECT_NEAR(back[0].pos, std::fmod(std::fmod(q[0].pos, 2 * tlat::kPi) + 2 * tlat::kPi, 2 * tlat::kPi),
                        1e-9);
            EXPECT_NEAR(back[1].pos, q[1].pos, 1e-9) << trial;
            for (int k = 1; k < 4; ++k)
                for (int j = 0; j < 2; ++j)
                    EXPECT_NEAR((&back[j].pos)[k], (&q[j].pos)[k], 1e-7 * std::fmax(1.0, std::fabs((&q[j].pos)[k])))
                        << trial << " joint " << j << " order " << k;
        }
    }
}

// Two cores share the radii: the one without frames is held against the closed-form determinant,
// the one with frames against the product of its link poses.
TEST(PolarWheelClass, DeterminantAndLinks) {
    // The determinant without frames: -(L + r3) dL/dq2, L the rim point's distance.
    CTrafoCore<KyS2D_CCc2> bare;
    tlat::StartCc2(bare, 100, 50, 20, false);
    CTrafoCore<KyS2D_CCc2> core;
    tlat::StartCc2(core, 100, 50, 20, true);
    for (double q2 : {0.7, -2.0, 4.0}) {
        const double q[2] = {0.3, q2};
        RtVector<double> rows;
        ASSERT_EQ(bare.GetChartJacobian(q, rows), 0);
        const double L = std::sqrt(100.0 * 100 + 50.0 * 50 + 2 * 100.0 * 50 * std::cos(q2));
        // The sign is positive for q2 between 0 and pi and flips beyond, as for 4.0. At 0.7, L is
        // about 141.95 and the expected value about 3675.
        EXPECT_NEAR(rows[0], (L + 20) * 100 * 50 * std::sin(q2) / L, 1e-5) << q2;
        KinEvalRequest request = KinematicDefaultRequest();
        ASSERT_EQ(core.GetLinkCount(), 5u);
        Frame3x4 links[5];
        std::memset(links, 0, sizeof links);
        ASSERT_EQ(core.EvaluateLinkFrames(request, q, links), 0);
        Frame3x4 product = links[0];
        for (int k = 1; k < 5; ++k) PostMultiplyFrame(product, links[k]);
        const CoordinateJet j[2] = {{0.3, 0, 0, 0}, {q2, 0, 0, 0}};
        FrameState s;
        ASSERT_EQ(two_axis_test::Forward(core, j, s), 0);
        EXPECT_LT(geotest::MaxDiff(product, s.pose), 1e-9) << q2;
    }
}

// The default coupling (on, -1) hands actuator 0 -> DOF 1 at every validation.
TEST(TwoLinkArmClass, DefaultCouplingLinksActuatorZeroToTheSecondJoint) {
    auto graph = MakeShared<trafo_test::FakeNodeGraph>();
    graph->Add(5, kKinNodeKindKinematic, 2);
    CTrafoCore<KyS2D_CCc> core;
    // Attached before the start, so that the record sent while starting reaches the graph and can
    // be counted.
    core.AttachToGraph(graph, 5);
    tlat::StartCc(core, 300, 200, false);
    EXPECT_EQ(graph->linkRecords, 1);
    EXPECT_EQ(graph->lastRecord.nodeId, 5u);
    EXPECT_EQ(graph->lastRecord.link, 0u);
    EXPECT_EQ(graph->lastRecord.dofIndex, 1u);
    EXPECT_EQ(graph->lastRecord.value, -1.0);
    // Changing only the offset leaves the coupling as it was, yet a second record must arrive: it
    // is sent again with the new validation, not only when its value changes.
    ASSERT_EQ(core.SetOffsetVector({1, 0, 0}), 0);
    EXPECT_EQ(graph->linkRecords, 2);
}
