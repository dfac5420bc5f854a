/*
 * Builds path segments from linear and circular elements and checks the result code, the logged
 * text and the geometry. Each test takes a layout and a start position from the planning support
 * header, turns a MoveSpec or a target into an item and hands it to Build, which returns the code
 * together with the segment core. Successful cores are checked by length, and most are also
 * sampled along it against closed forms. The layout carries the position limits into its items, so
 * limits must be set before the item is made.
 */
#include "coordinated/planning/path_segment_build.h"

#include <cmath>

#include <gtest/gtest.h>

#include "coordinated/planning/planning_test_support.h"

namespace {
namespace path_segment_build_test {

using namespace planning_test;

struct Built {
    HRESULT result;
    RtSharedPtr<PathSegmentCore> core;
};

// The core is created before the call, so a failed build returns one too; read it only after
// result has been found to be S_OK_.
Built Build(const Layout& layout, const PathItem& item, const PositionSet& start, McLogger* logger = nullptr) {
    Built b{S_OK_, MakePathSegmentCore()};
    b.result = BuildPathSegment(item, start, layout.options, *b.core, MakePositionTable(), logger);
    return b;
}

TEST(BuildPathSegmentTest, TargetLimitsOfAnXYGroup) {
    Layout xy;
    xy.SetLimits({{0, 10}, {-5, 5}});
    const PositionSet start = xy.At({5, 0});
    // A null message marks a case that must log nothing, whether it succeeds or is refused.
    struct Case {
        std::vector<double> target;
        HRESULT expected;
        const char* message;
    };
    // The limits are inclusive: 10 and -5 lie on a bound and pass, while 10 + 1e-9 is refused
    // although the text prints it rounded as 10.000000. The text counts coordinates from 1.
    const Case cases[] = {
        {{10, 0}, S_OK_, nullptr},
        {{0, -5}, S_OK_, nullptr},
        {{10 + 1e-9, 0}, kHrTargetOutsideLimits,
         "Target position (10.000000) for MCS coordinate 1 is outside of limits [0.000000, 10.000000] (Error ID: "
         "0x98118182)"},
        {{5, 5.5}, kHrTargetOutsideLimits,
         "Target position (5.500000) for MCS coordinate 2 is outside of limits [-5.000000, 5.000000] (Error ID: "
         "0x98118182)"},
        {{1, 2, 3}, kHrPathCountMismatch, nullptr},
        {{std::nan(""), 0}, kHrPathBadArgument, nullptr},
        {{INFINITY, 0}, kHrPathBadArgument, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh logger for each case, so that the message count covers this one build.
        RecordingLogger log;
        MoveSpec s;
        s.targets = c.target;
        const Built b = Build(xy, *xy.Move(s), start, &log);
        EXPECT_EQ(b.result, c.expected) << c.target[0];
        if (c.message) {
            // ASSERT rather than EXPECT, because messages[0] must not be read from an empty list.
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_EQ(log.messages[0].type, kLogTypeError);
            EXPECT_EQ(log.messages[0].text, c.message);
        } else {
            EXPECT_TRUE(log.messages.empty());
        }
    }
    // One pair for two coordinates: refused without a message. NaN limits
    // are no limits.
    RecordingLogger log;
    xy.SetLimits({{0, 10}});
    EXPECT_EQ(Build(xy, *xy.Line({1, 1}), start, &log).result, kHrTargetOutsideLimits);
    EXPECT_TRUE(log.messages.empty());
    // The NaN pair lets 1e6 through for the first coordinate, while the second is still held to
    // its own pair.
    xy.SetLimits({{std::nan(""), std::nan("")}, {-5, 5}});
    EXPECT_EQ(Build(xy, *xy.Line({1e6, 1}), start, &log).result, S_OK_);
}

// Positions along the built path against the closed form.
void ExpectOnCircle(PathSegmentCore& core, double cx, double cy, double r, double a0, double sweep) {
    const double L = core.GetPathLength();
    // The sign of sweep gives the direction, positive being counter-clockwise, so the length takes
    // its magnitude.
    EXPECT_NEAR(L, std::fabs(sweep) * r, 1e-9);
    for (int k = 0; k <= 16; ++k) {
        CMotionState s;
        HRESULT res = S_OK_;
        EvaluateAtPathLength(core, res, L * k / 16.0, s, 1);
        ASSERT_EQ(res, S_OK_);
        // With a0 = 0, sweep = -pi and r = 1 about the origin, k = 8 gives the angle -pi/2 and the
        // expected point (0, -1).
        const double a = a0 + sweep * k / 16.0;
        EXPECT_NEAR(s.position[0], cx + r * std::cos(a), 1e-9) << k;
        EXPECT_NEAR(s.position[1], cy + r * std::sin(a), 1e-9) << k;
        // Unit speed along the path length.
        EXPECT_NEAR(std::hypot(s.velocity[0], s.velocity[1]), 1.0, 1e-6);
    }
}

TEST(BuildPathSegmentTest, LinesAndCirclesMatchTheirClosedForms) {
    Layout xy;
    const PositionSet start = xy.At({1, 0});
    {
        const Built b = Build(xy, *xy.Line({4, 4}), start);
        ASSERT_EQ(b.result, S_OK_);
        EXPECT_NEAR(b.core->GetPathLength(), 5.0, 1e-12);
        CMotionState s;
        HRESULT r = S_OK_;
        // The offsets 3 and 4 give length 5, so 2.5 is halfway, at (1 + 1.5, 0 + 2).
        EvaluateAtPathLength(*b.core, r, 2.5, s, 1);
        EXPECT_NEAR(s.position[0], 2.5, 1e-12);
        EXPECT_NEAR(s.position[1], 2.0, 1e-12);
    }
    MoveSpec c;
    c.type = kElementCircular;
    c.targets = {-1, 0};
    // About the centre, counter-clockwise: the upper half circle.
    c.circleMode = kCircleAboutCentre;
    c.arcKind = 0x3001;
    // aux changes its meaning with circleMode: the centre here, then a point on the arc, then a
    // radius vector. Start and end lie opposite each other, so the centre alone would allow either
    // half.
    c.aux = {0, 0};
    {
        const Built b = Build(xy, *xy.Move(c), start);
        ASSERT_EQ(b.result, S_OK_);
        ExpectOnCircle(*b.core, 0, 0, 1, 0, M_PI);
    }
    // Through (0, -1): the lower half, clockwise.
    c.circleMode = kCircleThroughPoint;
    c.aux = {0, -1};
    {
        const Built b = Build(xy, *xy.Move(c), start);
        ASSERT_EQ(b.result, S_OK_);
        ExpectOnCircle(*b.core, 0, 0, 1, 0, -M_PI);
    }
    // A quarter to (0, 1) with the radius vector (0, 0, +-1): opposite senses,
    // and arc kind 0x3000 reverses again.
    c.circleMode = kCircleRadiusVector;
    c.targets = {0, 1};
    // Holds cross products of velocity and acceleration, not angles; only their signs are
    // compared.
    double sweeps[2][2] = {};
    for (int sign = 0; sign < 2; ++sign)
        for (int kind = 0; kind < 2; ++kind) {
            c.aux = {0, 0, sign ? -1.0 : 1.0};
            c.arcKind = kind ? 0x3000 : 0x3002;
            const Built b = Build(xy, *xy.Move(c), start);
            ASSERT_EQ(b.result, S_OK_) << sign << kind;
            CMotionState s;
            HRESULT r = S_OK_;
            // Order 2, since the cross product needs the acceleration as well as the velocity.
            EvaluateAtPathLength(*b.core, r, 0.5 * b.core->GetPathLength(), s, 2);
            // The turning sense: the sign of the curvature.
            sweeps[sign][kind] = s.velocity[0] * s.acceleration[1] - s.velocity[1] * s.acceleration[0];
        }
    // Reversing one input flips the sense and reversing both restores it. Which sense belongs to
    // which vector is left open here.
    EXPECT_NE(std::signbit(sweeps[0][0]), std::signbit(sweeps[1][0]));
    EXPECT_NE(std::signbit(sweeps[0][0]), std::signbit(sweeps[0][1]));
    EXPECT_EQ(std::signbit(sweeps[0][0]), std::signbit(sweeps[1][1]));

    // In the plane the radius vector must be (0, 0, z).
    c.aux = {0.1, 0, 1};
    EXPECT_EQ(Build(xy, *xy.Move(c), start).result, kHrNoArc);
    c.aux = {0, 0};
    EXPECT_EQ(Build(xy, *xy.Move(c), start).result, kHrNoArc);
    // A non-finite entry is a bad argument, kept apart from finite values that form no arc.
    c.aux = {0, 0, std::nan("")};
    EXPECT_EQ(Build(xy, *xy.Move(c), start).result, kHrPathBadArgument);
    c.circleMode = 0x2005;
    c.aux = {0, 0};
    EXPECT_EQ(Build(xy, *xy.Move(c), start).result, kHrNoArc);
}

TEST(BuildPathSegmentTest, SpatialArcAndItsRemainderCoordinate) {
    Layout xyz(kMcsChartXYZ);
    MoveSpec c;
    c.type = kElementCircular;
    c.circleMode = kCircleAboutCentre;
    c.arcKind = 0x3001;
    c.targets = {0, 1, 0};
    c.aux = {0, 0, 0};
    const Built b = Build(xyz, *xyz.Move(c), xyz.At({1, 0, 0}));
    ASSERT_EQ(b.result, S_OK_);
    // The long way round would measure 3 pi/2, so the length also confirms the direction.
    EXPECT_NEAR(b.core->GetPathLength(), M_PI / 2, 1e-9);
    // Collinear points have no arc.
    c.circleMode = kCircleThroughPoint;
    c.targets = {3, 0, 0};
    c.aux = {2, 0, 0};
    EXPECT_EQ(Build(xyz, *xyz.Move(c), xyz.At({1, 0, 0})).result, kHrNoArc);
}

TEST(BuildPathSegmentTest, ZeroLengthAndForeignElements) {
    Layout xy;
    EXPECT_EQ(Build(xy, *xy.Line({1, 0}), xy.At({1, 0})).result, kHrPathWithoutLength);
    MoveSpec dwell;
    dwell.type = 103;
    EXPECT_EQ(Build(xy, *xy.Move(dwell), xy.At({1, 0})).result, kHrPathKindUnsupported);
    // A target list that runs past the element.
    RtSharedPtr<PathItem> item = xy.Line({1, 1});
    // Without params the two targets occupy bytes 72 to 87, so 80 cuts off the second. Only the
    // reference's size changes; the size field inside the element still says 88.
    item->element.size = 80;
    EXPECT_EQ(Build(xy, *item, xy.At({0, 0})).result, kHrPathBadArgument);
}

}  // namespace path_segment_build_test
}  // namespace
