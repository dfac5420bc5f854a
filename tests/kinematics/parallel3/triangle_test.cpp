// The triangle: its parameter check in order, the corners against the side
// lengths and closed forms, the platform frame of equal and seeded drives
// (positions only), the forward's and inverse's refusals, seeded inverse of
// forward, and the static frames of a parallel machine's XYZ chart.
#include "kinematics/parallel3/triangle.h"

#include "charts/base/chart_codes.h"
#include "charts/classes/chart_factory.h"
#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/parallel3/parallel_test_support.h"
#include "math/frames/frame_algebra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {
namespace triangle_test_detail {

using Core = CTrafoCore<KyP3D_3Ztriangle>;
using Context = parallel_test::OrderContext<Core>;
// As unsigned numbers these codes exceed the int32_t range. The casts make them negative, and the
// inverse test relies on that when it uses c.code < 0 to tell a refusal from a success.
constexpr int32_t kSingular = static_cast<int32_t>(0x98118158u);
constexpr int32_t kOutside = static_cast<int32_t>(0x98118159u);
// Comes from two places: the forward, for a drive just outside the roll circle, and DerivedValues,
// when the triangle's median vanishes.
constexpr int32_t kDegenerate = static_cast<int32_t>(0x98118FAFu);

// Writes the sides and the roll in one edit, so the commit judges them together rather than
// against a half-changed triangle. The core is started after the edit is committed and released. A
// failed ASSERT here returns from this helper, not from the calling test.
void Start(Core& core, const double (&sides)[3], double roll) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    for (int i = 0; i < 3; ++i) edit.block()->model.sides[i] = sides[i];
    edit.block()->model.rollDisplacement = roll;
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

// Returns a copy of the corner, made while the guard still holds the active parameter block, so
// the caller keeps no reference into it.
Vec3 Corner(Core& core, int i) {
    ActiveModelGuard<CKinParamBlock<CTriangleModel>> guard(core.parameters());
    return guard->model.corners[i];
}

double Distance(const Vec3& a, const Vec3& b) { return std::sqrt(Dot(a - b, a - b)); }

// Hands back the frame state even when the forward refuses, so that tests can look at the pose a
// refusal leaves behind.
int32_t Forward(Core& core, const double* q, FrameState& out, std::initializer_list<uint8_t> orders = {1, 0, 0, 0}) {
    Context side(core, orders);
    // The rates are deliberately nonzero: zero twists in the result then show that they were
    // ignored, not that the input was at rest.
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = {q[i], 0.3 * (i + 1), -0.2, 0.1};
    const int32_t code = core.GetDofSide()->Forward(*side.context);
    out = side.context->mechanismFrameState;
    return code;
}

// q is input and output. Its old values go into the context first and are read back afterwards, so
// a field the inverse leaves alone returns unchanged and tests can use marker values to detect
// writes.
int32_t Inverse(Core& core, const Frame3x4& pose, CoordinateJet* q, std::initializer_list<uint8_t> orders = {1, 0, 0, 0}) {
    Context side(core, orders);
    IdentityFrameState(side.context->toolFrameState);
    side.context->toolFrameState.pose = pose;
    for (int i = 0; i < 3; ++i) side.context->dofJets[i] = q[i];
    const int32_t code = core.GetDofSide()->Inverse(*side.context);
    for (int i = 0; i < 3; ++i) q[i] = side.context->dofJets[i];
    return code;
}

}  // namespace triangle_test_detail

namespace ttd = triangle_test_detail;

}  // namespace

// The order matters where a case breaks several rules. With sides 1, -1, 1 the sum rule fails too
// (1 is not < 0), yet the sign of side 2 is what gets reported.
TEST(TriangleModel, CheckTestsSidesThenSumsThenRollInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const char* prefix = "Invalid parameter in KyP3D_3Z_Triangle (OID: 0x%08x)! ";
    // Equality is refused: 1, 2, 3 fails because 3 is not < 1 + 2, a triangle flattened to a line.
    // The NaN rows pin that a value which compares false with everything is refused, for sides and
    // roll alike.
    struct Case {
        double s1, s2, s3, roll;
        const char* tail;    // null: accepted
    } cases[] = {
        {0, 0, 0, 0, "Triangle side 1 must be > 0!"},
        {1, 2, 3, 0, "Triangle side 3 must be < sum of the other sides!"},
        {1, 1, 2, 0, "Triangle side 3 must be < sum of the other sides!"},
        {3, 1, 1, 0, "Triangle side 1 must be < sum of the other sides!"},
        {1, 3, 1, 0, "Triangle side 2 must be < sum of the other sides!"},
        {1, -1, 1, 0, "Triangle side 2 must be > 0!"},
        {3, 4, nan, 0, "Triangle side 3 must be > 0!"},
        {nan, 4, 5, 0, "Triangle side 1 must be > 0!"},
        {3, 4, 5, -0.001, "Roll displacement must not be negative!"},
        {3, 4, 5, nan, "Roll displacement must not be negative!"},
        {3, 4, 5, 0, nullptr},
        {3, 4, 5, 2, nullptr},
    };
    for (const Case& c : cases) {
        CTriangleModel m;
        m.sides[0] = c.s1, m.sides[1] = c.s2, m.sides[2] = c.s3, m.rollDisplacement = c.roll;
        SCOPED_TRACE(testing::Message() << c.s1 << " " << c.s2 << " " << c.s3);
        trafo_test::ExpectParameterCheck(m, prefix, c.tail);
    }
}

TEST(TriangleModel, CornersReproduceTheSidesAboutTheCentroid) {
    std::mt19937 rng(78);
    std::uniform_real_distribution<double> u(10.0, 500.0);
    for (int k = 0; k < 40; ++k) {
        CTriangleModel m;
        // Three independent draws often break the triangle inequality, so they are repeated until
        // the check accepts them. A null first argument asks for the result code without a
        // message.
        do {
            for (double& s : m.sides) s = u(rng);
        } while (m.ParameterCheck(nullptr) != 0);
        // Replaces the first draw after it was made, so the random sequence of the later rounds
        // stays the same.
        if (k == 0) m.sides[0] = 3, m.sides[1] = 4, m.sides[2] = 5;
        ASSERT_EQ(m.DerivedValues(), 0);
        const Vec3* p = m.corners;
        const double scale = m.sides[0] + m.sides[1] + m.sides[2];
        // Side i lies opposite corner i: the first side joins corners 1 and 2, not 0 and 1.
        EXPECT_NEAR(ttd::Distance(p[1], p[2]), m.sides[0], 1e-12 * scale) << k;
        EXPECT_NEAR(ttd::Distance(p[0], p[2]), m.sides[1], 1e-12 * scale) << k;
        EXPECT_NEAR(ttd::Distance(p[0], p[1]), m.sides[2], 1e-12 * scale) << k;
        const Vec3 centroid = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
        EXPECT_LT(std::sqrt(Dot(centroid, centroid)), 1e-12 * scale) << k;
        EXPECT_LT(p[0].x, 0.0);
        EXPECT_EQ(p[0].y, 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i].z, 0.0);
        if (k == 0) {
            // The centroid divides the median from corner 0 at two thirds. For 3, 4, 5 that median
            // is 0.5 * sqrt(2 * 16 + 2 * 25 - 9) = 0.5 * sqrt(73), about 4.272, which puts corner
            // 0 at x = -2.848.
            EXPECT_DOUBLE_EQ(p[0].x, -2.0 * 0.5 * std::sqrt(73.0) / 3.0);
        }
    }
    // Equilateral: (-a / sqrt 3, 0), (a / (2 sqrt 3), -+a / 2).
    CTriangleModel m;
    // Side 6 gives corners near (-3.464, 0), (1.732, -3) and (1.732, 3), which also pins that
    // corner 1 has the negative y.
    m.sides[0] = m.sides[1] = m.sides[2] = 6.0;
    ASSERT_EQ(m.DerivedValues(), 0);
    EXPECT_NEAR(m.corners[0].x, -6.0 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(m.corners[1].x, 3.0 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(m.corners[1].y, -3.0, 1e-12);
    EXPECT_NEAR(m.corners[2].y, 3.0, 1e-12);
    // A degenerate median keeps the corners.
    m.sides[0] = 2.0, m.sides[1] = 1.0, m.sides[2] = 1.0;
    // Sides 2, 1, 1 give a squared median of (2 + 2 - 4) / 4 = 0. ParameterCheck would refuse
    // them, so DerivedValues is called directly, and the equilateral corners must survive.
    const Vec3 before = m.corners[1];
    EXPECT_EQ(m.DerivedValues(), ttd::kDegenerate);
    EXPECT_EQ(m.corners[1].x, before.x);
}

// A drive q puts its corner at height sqrt(q * q - roll * roll). With roll 20, q = 25 gives
// sqrt(625 - 400) = 15, and three equal heights make a level plane through the z axis.
TEST(TriangleClass, EqualDrivesGiveALevelPlatformWithZeroTwists) {
    ttd::Core core;
    ttd::Start(core, {300, 350, 400}, 20);
    for (const double q : {25.0, 120.0, 400.0}) {
        const double drives[3] = {q, q, q};
        // The last set asks for velocity without position; the pose must be computed all the same.
        for (const auto& orders : {std::initializer_list<uint8_t>{1, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 0, 0}}) {
            FrameState s;
            ASSERT_EQ(ttd::Forward(core, drives, s, orders), 0);
            // Clearing the translation leaves the rotation as the sole contribution to the
            // difference from the identity.
            Frame3x4 rotation = s.pose;
            rotation.t = {0.0, 0.0, 0.0};
            EXPECT_LT(trafo_test::MaxPoseDiff(rotation, kIdentityFrame), 1e-12) << q;
            EXPECT_NEAR(s.pose.t.x, 0.0, 1e-12);
            EXPECT_NEAR(s.pose.t.y, 0.0, 1e-12);
            EXPECT_NEAR(s.pose.t.z, std::sqrt(q * q - 400.0), 1e-12 * q);
            const Twist zero{};
            // A byte comparison is stricter than == here: a negative zero would fail it.
            EXPECT_EQ(std::memcmp(&s.vel, &zero, sizeof zero), 0);
            EXPECT_EQ(std::memcmp(&s.acc, &zero, sizeof zero), 0);
            EXPECT_EQ(std::memcmp(&s.jerk, &zero, sizeof zero), 0);
        }
    }
    // A drive below the roll circle puts its corner below the origin.
    const double low[3] = {-120.0, -120.0, -120.0};
    FrameState s;
    ASSERT_EQ(ttd::Forward(core, low, s), 0);
    EXPECT_NEAR(s.pose.t.z, -std::sqrt(120.0 * 120.0 - 400.0), 1e-9);
    CoordinateJet back[3] = {};
    ASSERT_EQ(ttd::Inverse(core, s.pose, back), 0);
    // The sign of the drive is lost on the way back. Squaring removes it in the forward, and the
    // inverse returns the positive root, so -120 comes back as 120.
    for (const CoordinateJet& j : back) EXPECT_NEAR(j.pos, 120.0, 1e-9);
}

TEST(TriangleClass, ForwardRefusesDrivesOnAndNearTheRollCircle) {
    ttd::Core core;
    ttd::Start(core, {300, 350, 400}, 20);
    // On the circle q * q - 400 is 0 and the answer is kSingular, for either sign of q. At
    // sqrt(400 + 5e-7) the difference is positive but the height is just 0.0007, which gets the
    // other code. The drives of 50 stand at a height of about 45.8, well away from both.
    struct Case {
        double q[3];
        int32_t code;
    } cases[] = {
        {{20.0, 50.0, 50.0}, ttd::kSingular},
        {{50.0, -20.0, 50.0}, ttd::kSingular},
        {{50.0, 50.0, std::numeric_limits<double>::quiet_NaN()}, ttd::kSingular},
        {{std::sqrt(400.0 + 5e-7), 50.0, 50.0}, ttd::kDegenerate},
        {{50.0, 50.0, -std::sqrt(400.0 + 5e-7)}, ttd::kDegenerate},
    };
    for (const Case& c : cases) {
        FrameState s;
        EXPECT_EQ(ttd::Forward(core, c.q, s, {1, 1, 0, 0}), c.code) << c.q[0] << " " << c.q[2];
        if (c.code == ttd::kDegenerate) {
            EXPECT_TRUE(IsIdentityFrame(s.pose));
        }
    }
}

TEST(TriangleClass, InverseRefusesOffAxisAndLevelNormals) {
    ttd::Core core;
    ttd::Start(core, {300, 350, 400}, 20);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two rows bracket the allowed offset from the axis between 0.9e-4 and 1e-4. The
    // tilts do the same for the normal's z part: cos(1.5) = 0.07 is accepted, while practically
    // zero at a right angle and negative at 2.0 are refused.
    struct Case {
        double tx, tilt;
        int32_t code;
    } cases[] = {
        {1e-4, 0.0, ttd::kOutside},
        {0.9e-4, 0.0, 0},
        {nan, 0.0, ttd::kOutside},
        {0.0, 1.5, 0},
        {0.0, 1.5707963267948966, ttd::kOutside},    // nz = 6e-17
        {0.0, 2.0, ttd::kOutside},
        {0.0, nan, ttd::kOutside},
    };
    for (const Case& c : cases) {
        Frame3x4 pose = kIdentityFrame;
        RotationAboutY(pose.R, c.tilt);
        pose.t = {c.tx, 0.0, 100.0};
        // Marker values: a drive is positive when computed, so -1 can only mean that the position
        // was not written.
        CoordinateJet q[3] = {{-1, 2, 3, 4}, {-1, 2, 3, 4}, {-1, 2, 3, 4}};
        EXPECT_EQ(ttd::Inverse(core, pose, q), c.code) << c.tx << " " << c.tilt;
        for (const CoordinateJet& j : q) {
            if (c.code < 0) {
                EXPECT_EQ(j.pos, -1.0);
            } else {
                // No drive can be shorter than the roll of 20, since it is sqrt(height * height +
                // 400).
                EXPECT_TRUE(std::isfinite(j.pos) && j.pos >= 20.0);
            }
            EXPECT_EQ(j.vel, 2.0);    // derivatives are never written
            EXPECT_EQ(j.jerk, 4.0);
        }
    }
    // Without the position flag nothing is written.
    Frame3x4 pose = kIdentityFrame;
    pose.t = {0.0, 0.0, 100.0};
    CoordinateJet q[3] = {{-1, 2, 3, 4}, {-1, 2, 3, 4}, {-1, 2, 3, 4}};
    EXPECT_EQ(ttd::Inverse(core, pose, q, {0, 1, 1, 1}), 0);
    EXPECT_EQ(q[0].pos, -1.0);
}

TEST(TriangleClass, SeededInverseOfForwardGivesTheDrivesBack) {
    std::mt19937 rng(7803);
    std::uniform_real_distribution<double> side(100.0, 400.0), roll(0.0, 60.0), drive(0.0, 300.0);
    for (int k = 0; k < 30; ++k) {
        double sides[3];
        CTriangleModel probe;
        do {
            for (double& s : sides) s = side(rng);
            std::memcpy(probe.sides, sides, sizeof sides);
        } while (probe.ParameterCheck(nullptr) != 0);
        // The first round pins the roll at zero, where drive and height coincide; the others draw
        // it.
        const double r = k == 0 ? 0.0 : roll(rng);
        ttd::Core core;
        ttd::Start(core, sides, r);
        double q[3];
        // Drives start one unit above the roll, so q * q - r * r is at least 1 and stays clear of
        // the forward's refusals. They are also positive, without which the inverse could not
        // return them.
        for (double& v : q) v = r + 1.0 + drive(rng);
        FrameState s;
        ASSERT_EQ(ttd::Forward(core, q, s), 0) << k;
        // The corners lie in the platform's plane.
        const Vec3 n = Column(s.pose.R, 2);
        for (int i = 0; i < 3; ++i) {
            // Corner x and y come from the model and stay fixed while the drive sets the height.
            // The point satisfies the plane equation through the platform origin, whose normal is
            // the third column of the rotation.
            Vec3 p = ttd::Corner(core, i);
            p.z = std::sqrt(q[i] * q[i] - r * r);
            EXPECT_NEAR(Dot(n, p - s.pose.t), 0.0, 1e-9) << k;
        }
        CoordinateJet back[3] = {};
        ASSERT_EQ(ttd::Inverse(core, s.pose, back), 0) << k;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i], 1e-9) << k << " " << i;
        if (k == 0) {
            // Without roll displacement the heights are the drives.
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i].pos, q[i], 1e-9);
        }
    }
}

TEST(ParallelStaticFrames, XyzChartTakesTheBaseTurnInItsSecondFrame) {
    CTriangleModel m;
    Frame3x4 base = kIdentityFrame;
    RotationAboutZ(base.R, 1.5707963267948966);
    base.t = {10.0, 20.0, 30.0};
    m.SetBaseFrame(base);
    // Must follow SetBaseFrame, since the frames computed here derive from the base set there.
    m.ComputeBaseFrames();
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(kMcsChartXYZ);
    ASSERT_TRUE(chart);
    ASSERT_EQ(UpdateStaticFrames(m, kIdentityFrame, kIdentityFrame, *chart), 0);
    auto& framed = static_cast<CMcsFramedChart&>(*chart);
    EXPECT_EQ(framed.left.present, 1);
    EXPECT_TRUE(IsIdentityFrame(framed.left.frame));
    EXPECT_EQ(framed.right.present, 1);
    Frame3x4 want = kIdentityFrame;
    RotationAboutZ(want.R, 1.5707963267948966);
    EXPECT_LT(trafo_test::MaxPoseDiff(framed.right.frame, want), 1e-15);
    // F and G turn it further; their translations are dropped.
    Frame3x4 f = kIdentityFrame, g = kIdentityFrame;
    RotationAboutX(f.R, 0.3);
    f.t = {1, 2, 3};
    RotationAboutY(g.R, -0.2);
    g.t = {4, 5, 6};
    // Repeats the update on the same chart. The expected frame holds the base turn once, so the
    // second call has to replace the first result, not add to it.
    ASSERT_EQ(UpdateStaticFrames(m, f, g, *chart), 0);
    // Builds the expected turn as G times F times base. The three turns are about different axes
    // and do not commute, so another order would give a different frame.
    RotationMatrix a = f.R;
    PostMultiplyRotation(a, base.R);
    want.R = g.R;
    PostMultiplyRotation(want.R, a);
    want.t = {0.0, 0.0, 0.0};
    EXPECT_LT(trafo_test::MaxPoseDiff(framed.right.frame, want), 1e-15);
    EXPECT_TRUE(IsIdentityFrame(framed.left.frame));
}

TEST(ParallelStaticFrames, TriangleChartIgnoresTheFrames) {
    ttd::Core core;
    ttd::Start(core, {300, 350, 400}, 20);
    Frame3x4 f = kIdentityFrame;
    f.t = {1, 2, 3};
    // The frames carry a real translation, so the chart is built with something it could have
    // picked up, yet its type remains Zba.
    RtSharedPtr<CMcsChart> chart = NewParallelClassChart(core, f, f);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->GetChartType(), kMcsChartTypeZba);
    // A chart that is not XYZ is left alone.
    EXPECT_EQ(UpdateStaticFrames(CTriangleModel{}, f, f, *chart), 0);
}
