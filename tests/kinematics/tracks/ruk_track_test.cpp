/*
 * Checks the standard track layout, a closed clockwise loop of two curves with optional straights
 * between them, and the rules for appending elements. Neighbouring elements are probed at each
 * join for position, heading and curvature, and the total is held against twice the straight plus
 * 1000. Bad lengths must leave an empty track. The last test covers how a vector of element
 * handles grows, shrinks and counts its references.
 */
#include "kinematics/tracks/ruk_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ruk_track_test_detail {

double Heading(const Pose2D& p) { return std::atan2(p.s, p.c); }

// Position, heading and curvature (from the heading over +-h) at u.
struct Local {
    Pose2D pose;
    double curvature;
};
// Near an end of the element one side of the window is cut off, so the turn is divided by the span
// actually used: 0.002 at u = 0, which is 1 on a curve of 500. remainder takes the short way
// round, so a heading passing pi does not read as a full turn.
Local Probe(const CTrackElement& e, double u, double length) {
    const double h = 0.002;  // in u
    Pose2D a, b, p;
    const double ua = std::fmax(0.0, u - h), ub = std::fmin(1.0, u + h);
    e.PoseAt(a, ua);
    e.PoseAt(b, ub);
    e.PoseAt(p, u);
    const double turn = std::remainder(Heading(b) - Heading(a), 2.0 * std::numbers::pi);
    return {p, turn / ((ub - ua) * length)};
}

}  // namespace ruk_track_test_detail

TEST(TrackStandardLayout, ClosedClockwiseLoop) {
    using namespace ruk_track_test_detail;
    for (double l : {0.0, 350.0, 1200.0}) {
        RtSharedPtr<RukTrack> track = CreateRukTrack();
        ASSERT_EQ(track->BuildStandard(l), S_OK_);
        // Straights of length 0 are not kept as elements.
        const uint32_t expected = l > 0.0 ? 4 : 2;
        ASSERT_EQ(track->ElementCount(), expected);
        EXPECT_NEAR(track->Total(), 2.0 * l + 1000.0, 2e-4);
        double sum = 0.0;
        for (uint32_t i = 0; i < expected; ++i) sum += track->Lengths()[i];
        EXPECT_DOUBLE_EQ(sum, track->Total());
        const auto& el = track->Elements();
        // Joins: position and heading continuous; curvature continuous (0)
        // where a line meets a curve.
        for (uint32_t i = 0; i < expected; ++i) {
            const CTrackElement& a = *el[i];
            // The index wraps, so the last element is also matched with the first, which closes
            // the loop.
            const CTrackElement& b = *el[(i + 1) % expected];
            const Local end = Probe(a, 1.0, track->Lengths()[i]);
            const Local start = Probe(b, 0.0, track->Lengths()[(i + 1) % expected]);
            EXPECT_NEAR(end.pose.x, start.pose.x, 1e-5) << l << " " << i;
            EXPECT_NEAR(end.pose.y, start.pose.y, 1e-5) << l << " " << i;
            EXPECT_LT(std::fabs(std::remainder(Heading(end.pose) - Heading(start.pose), 2 * std::numbers::pi)), 1e-6);
            EXPECT_NEAR(end.curvature, 0.0, 2e-5);
            EXPECT_NEAR(start.curvature, 0.0, 2e-5);
        }
        // The first curve ends 266.73 below its start, heading -x.
        Pose2D p;
        const double one = 1.0;
        el[l > 0.0 ? 1 : 0]->PoseAt(p, one);
        EXPECT_NEAR(p.x, l, 1e-5);
        // Twice 133.366734, the size of the standard curve's first y sample.
        EXPECT_NEAR(p.y, -266.733468, 1e-5);
        EXPECT_NEAR(p.c, -1.0, 1e-12);
        // Inside the arc the curvature is the arc's, clockwise.
        const Local mid = Probe(*el[l > 0.0 ? 1 : 0], 0.5, 500.0);
        EXPECT_NEAR(mid.curvature, -std::numbers::pi / 416.0, 1e-5);
    }
}

TEST(TrackStandardLayout, RefusesBadInputAndStaysEmpty) {
    RtSharedPtr<RukTrack> track = CreateRukTrack();
    // A good build comes first: the refused ones below must clear it, not keep it.
    ASSERT_EQ(track->BuildStandard(100.0), S_OK_);
    const double bad[] = {-1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double l : bad) {
        EXPECT_EQ(track->BuildStandard(l), kHrTrackInvalidElement);
        EXPECT_EQ(track->ElementCount(), 0u);
        EXPECT_EQ(track->Total(), 0.0);
        EXPECT_TRUE(track->Elements().Empty());
    }
    EXPECT_EQ(track->AppendElement(RtSharedPtr<CTrackElement>()), kHrTrackInvalidElement);
    // A line this short succeeds but is dropped, so S_OK does not mean that an element was added.
    EXPECT_EQ(track->AppendElement(MakeTrackLine(0, 0, 1e-9, 0)), S_OK_);
    EXPECT_EQ(track->ElementCount(), 0u);
    EXPECT_EQ(track->AppendElement(MakeTrackLine(0, 0, std::numeric_limits<double>::infinity(), 0)),
              kHrTrackInvalidElement);
    EXPECT_EQ(track->ElementCount(), 0u);
}

TEST(TrackStandardLayout, HandleVectorResizeFill) {
    RtVector<RtSharedPtr<CTrackElement>> v;
    // One reference is held here, so three filled slots make 4 and one remaining slot makes 2.
    RtSharedPtr<CTrackElement> line = MakeTrackLine(0, 0, 1, 0);
    RtHandleVectorResizeFill(v, 3, line);
    EXPECT_EQ(v.Count(), 3u);
    EXPECT_GE(v.Capacity(), 3u);
    EXPECT_EQ(line.UseCount(), 4u);
    // The room must reach twice the earlier count of 3, though 4 slots would do.
    RtHandleVectorResizeFill(v, 4, line);
    EXPECT_GE(v.Capacity(), 6u);
    RtHandleVectorResizeFill(v, 1, line);
    EXPECT_EQ(line.UseCount(), 2u);
}
