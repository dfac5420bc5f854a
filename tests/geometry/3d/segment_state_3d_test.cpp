// The pair searches' segment numbers against the segment entity's own
// methods, bit for bit: its ends and pose, its moves and reversals along a
// chain, the no-result segment, the segment-segment result's point and
// parallel cases, and the axis table of the rotation along a direction.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "math/frames/frame_algebra.h"

namespace {

namespace ss = segment_state;

bool Same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool Same(const Vec3& a, const Vec3& b) { return Same(a.x, b.x) && Same(a.y, b.y) && Same(a.z, b.z); }

bool Same(const RotationMatrix& a, const RotationMatrix& b) {
    for (int i = 0; i < 9; ++i)
        if (!Same(a.m[i], b.m[i])) return false;
    return true;
}

bool Same(const Frame3x4& a, const Frame3x4& b) { return Same(a.R, b.R) && Same(a.t, b.t); }

// The segment numbers as the entity holds them.
bool SameSegment(double length, const Frame3x4& pose, const CSegment3D& s) {
    return Same(length, s.length) && Same(pose, s.localPose);
}

struct EndPair {
    Vec3 a, b;
};

// Ends of every kind the searches meet: general, along each axis (either
// way, with signed zeros), coincident, tiny and huge offsets, a far end at
// DBL_MAX.
std::vector<EndPair> EndCases() {
    std::mt19937_64 rng(0x5e65);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<EndPair> cases;
    for (int i = 0; i < 200; ++i) cases.push_back({{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}});
    const Vec3 base{0.25, -0.5, 0.75};
    for (const double step : {1e-200, 1e-151, 1e-149, 1e-9, 0.3, 1.0, 7.0, 1e149, 1e151, 1e300}) {
        for (const double sign : {1.0, -1.0}) {
            cases.push_back({base, base + Vec3{sign * step, 0.0, 0.0}});
            cases.push_back({base, base + Vec3{0.0, sign * step, 0.0}});
            cases.push_back({base, base + Vec3{0.0, 0.0, sign * step}});
        }
    }
    // Differences of -0: the direction is no direction at all.
    cases.push_back({{0.0, 0.0, 0.0}, {0.0, 0.0, -0.0}});
    cases.push_back({{0.0, 0.0, 0.0}, {-0.0, -0.0, 1.0}});
    cases.push_back({{0.0, 0.0, 0.0}, {2.0, -0.0, 0.0}});
    cases.push_back({{0.0, 0.0, 0.0}, {-0.0, 2.0, -0.0}});
    cases.push_back({{-0.0, -0.0, -0.0}, {1.0, -0.0, -0.0}});
    cases.push_back({{-0.0, 0.5, -0.0}, {-0.0, -0.0, -0.0}});
    cases.push_back({base, base});
    cases.push_back({{0.0, 0.0, 0.0}, {DBL_MAX, 0.0, 0.0}});
    cases.push_back({{-DBL_MAX, 0.0, 0.0}, {DBL_MAX, 1.0, 0.0}});
    return cases;
}

TEST(SegmentState3D, AxisTableGivesTheRotationAlongTheDirection) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Vec3> directions;
    for (const EndPair& c : EndCases()) directions.push_back(c.b - c.a);
    const double values[] = {0.0, -0.0, 1e-320, 1e-160, 1e-150, 0.5, 1.0, 3.0, 1e150, 1e160, DBL_MAX, inf, nan};
    for (const double x : values)
        for (const double y : values)
            for (const double z : values)
                for (const double sign : {1.0, -1.0}) directions.push_back({sign * x, y, sign * z});
    for (const Vec3& d : directions)
        ASSERT_TRUE(Same(ss::AlongDirection(d), RotationAlongDirection(d))) << d.x << " " << d.y << " " << d.z;
}

TEST(SegmentState3D, EndsAndPoseAreTheEntitys) {
    for (const EndPair& c : EndCases()) {
        const CSegment3D s(c.a, c.b);
        const ss::Ends e = ss::EndsOf(c.a, c.b);
        EXPECT_TRUE(Same(e.start, c.a) && Same(e.end, c.b));
        EXPECT_TRUE(SameSegment(e.length, ss::PoseOf(e), s)) << c.b.x - c.a.x << " " << c.b.y - c.a.y;
        EXPECT_TRUE(SameSegment(e.length, ss::PoseOf<ss::AlongDirection>(e), s));
        const ss::Posed p = ss::PosedOf(c.a, c.b), q = ss::PosedOf<ss::AlongDirection>(c.a, c.b);
        EXPECT_TRUE(SameSegment(p.length, p.pose, s));
        EXPECT_TRUE(SameSegment(q.length, q.pose, s));
        // And the ends it gives back.
        Vec3 start, end, a, b;
        s.GetEndpoints(start, end);
        ss::EndsOfPose(s.length, s.localPose, a, b);
        EXPECT_TRUE(Same(a, start) && Same(b, end));
        EXPECT_TRUE(Same(ss::EndOfPose(s.length, s.localPose), s.GetEnd()));
    }
}

// Exact quarter turns about z (signed zeros included) on a grid keep
// pieces along the axes, where the table answers.
Frame3x4 RandomFrame(std::mt19937_64& rng, bool quarterTurns) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    if (!quarterTurns) return {RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}), {u(rng), u(rng), u(rng)}};
    const int k = static_cast<int>(rng() % 4);
    const double c[4] = {1.0, 0.0, -1.0, 0.0}, s[4] = {0.0, 1.0, 0.0, -1.0};
    RotationMatrix R = kIdentityRotation;
    R(0, 0) = c[k], R(0, 1) = -s[k], R(1, 0) = s[k], R(1, 1) = c[k];
    return {R, {0.5 * static_cast<double>(rng() % 5), -0.5, 0.0}};
}

TEST(SegmentState3D, EndsOfAPoseAreTheEntitysThroughItsGlobalPose) {
    // A rotation drifted past the repair threshold: the global pose repairs
    // it before the ends are mapped.
    std::mt19937_64 rng(0xd41f);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 50; ++i) {
        for (const double drift : {0.0, 1e-9, 1e-6, 1e-3}) {
            Frame3x4 pose{RotationFromRotationVector({2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)}), {u(rng), u(rng), u(rng)}};
            for (double& m : pose.R.m) m *= 1.0 + drift * u(rng);
            const CSegment3D s(1.0 + u(rng), pose);
            Vec3 start, end, a, b;
            s.GetEndpoints(start, end);
            ss::EndsOfPose(s.length, pose, a, b);
            ASSERT_TRUE(Same(a, start) && Same(b, end)) << drift;
            ASSERT_TRUE(Same(ss::EndOfPose(s.length, pose), s.GetEnd())) << drift;
        }
    }
}

// EndsOfPose by the library's full steps: the identity product
// (ComposeFrames), then TransformPoint on both ends.
void FullStepsEndsOfPose(double length, const Frame3x4& pose, Vec3& start, Vec3& end) {
    Frame3x4 g;
    ComposeFrames(kIdentityFrame, pose, g);
    start = {-length / 2.0, 0.0, 0.0};
    end = {length / 2.0, 0.0, 0.0};
    TransformPoint(g, start);
    TransformPoint(g, end);
}

TEST(SegmentState3D, EndsOfPoseKeepTheFullStepsBitsAtZerosAndNonFiniteNumbers) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Entries where the shortcut could differ from the full steps: signed
    // zeros, ends that cancel to zero, tiny and huge numbers, non-finite ones.
    const double values[] = {0.0, -0.0, 1e-320, -1e-300, 0.5, -1.0, 2.0, 1e300, -DBL_MAX, inf, -inf, nan, -nan};
    const double lengths[] = {0.0, -0.0, 1e-320, 1.0, 2.0, 3e300, DBL_MAX, inf, nan, -nan};
    std::mt19937_64 rng(0xe05e);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Frame3x4> poses;
    for (int i = 0; i < 60; ++i) {
        Frame3x4 pose = RandomFrame(rng, i % 2 == 0);
        // Some drifted past the repair threshold.
        if (i % 5 == 0)
            for (double& m : pose.R.m) m *= 1.0 + 1e-4 * u(rng);
        poses.push_back(pose);
        // An end at the origin: the translation cancels the first column.
        Frame3x4 cancel = pose;
        cancel.t = Column(pose.R, 0);
        poses.push_back(cancel);
        cancel.t = Vec3{0.0, 0.0, 0.0} - Column(pose.R, 0);
        poses.push_back(cancel);
        // A single entry of each kind in a translation or rotation slot.
        const double v = values[i % std::size(values)];
        Frame3x4 odd = pose;
        odd.t.x = v, odd.t.z = values[(i + 3) % std::size(values)];
        poses.push_back(odd);
        odd = pose;
        odd.R.m[i % 9] = v;
        poses.push_back(odd);
    }
    // Quarter turns with signed zeros and a zero translation.
    for (const double z : {0.0, -0.0})
        for (const double x : {0.0, -0.0, 1.0, -1.0}) {
            Frame3x4 pose{kIdentityRotation, {x, z, -z}};
            pose.R.m[1] = z, pose.R.m[3] = -z, pose.R.m[5] = z, pose.R.m[7] = -z;
            poses.push_back(pose);
            pose.R = {{z, 1.0, -z, -1.0, z, z, -z, z, 1.0}};
            poses.push_back(pose);
        }
    for (const Frame3x4& pose : poses)
        for (const double length : lengths) {
            Vec3 a, b, startBefore, endBefore;
            ss::EndsOfPose(length, pose, a, b);
            FullStepsEndsOfPose(length, pose, startBefore, endBefore);
            ASSERT_TRUE(Same(a, startBefore) && Same(b, endBefore))
                << length << " " << pose.t.x << " " << pose.t.y << " " << pose.t.z << " " << pose.R.m[0];
        }
}

// MovedReversed by the library's full steps: PreMultiplyFrame, then the
// full steps' ends.
ss::Ends FullStepsMovedReversed(double length, Frame3x4 pose, const Frame3x4& P) {
    PreMultiplyFrame(pose, P);
    Vec3 a, b;
    FullStepsEndsOfPose(length, pose, a, b);
    return ss::EndsOf(b, a);
}

TEST(SegmentState3D, MovedReversedKeepsTheFullStepsBitsWithNaNsOfEitherSign) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 1e-320, 0.5, -1.0, 1e300, -DBL_MAX, inf, -inf, nan, -nan};
    std::mt19937_64 rng(0x3e7e);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Frames of every kind: plain, quarter turns (signed zeros), drifted
    // past the repair threshold, with one odd entry in R or t, two NaNs of
    // opposite signs that meet in one sum.
    std::vector<Frame3x4> frames;
    for (int i = 0; i < 40; ++i) {
        const Frame3x4 f = RandomFrame(rng, i % 2 == 0);
        frames.push_back(f);
        Frame3x4 drifted = f;
        for (double& m : drifted.R.m) m *= 1.0 + 1e-4 * u(rng);
        frames.push_back(drifted);
        const double v = values[i % std::size(values)];
        Frame3x4 odd = f;
        odd.R.m[i % 9] = v;
        frames.push_back(odd);
        odd = f;
        (i % 3 == 0 ? odd.t.x : i % 3 == 1 ? odd.t.y : odd.t.z) = v;
        frames.push_back(odd);
        odd = f;
        odd.R.m[i % 3] = nan, odd.R.m[3 + i % 3] = -nan, odd.t.x = -nan;
        frames.push_back(odd);
    }
    const double lengths[] = {0.0, -0.0, 1.0, 2.5, DBL_MAX, inf, nan, -nan};
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = 0; j < frames.size(); j += 3)
            for (const double length : lengths) {
                const ss::Ends e = ss::MovedReversed(length, frames[i], frames[j]);
                const ss::Ends before = FullStepsMovedReversed(length, frames[i], frames[j]);
                ASSERT_TRUE(Same(e.start, before.start) && Same(e.end, before.end) && Same(e.length, before.length))
                    << i << " " << j << " " << length;
            }
}

TEST(SegmentState3D, MovesAndReversalsAreTheMirroredEntitys) {
    std::mt19937_64 rng(0x3a7e);
    for (const EndPair& c : EndCases()) {
        // The entity moved by P and reversed at every level of a chain, as
        // the mirrored-pair rule does it.
        CSegment3D s(c.a, c.b);
        ss::Ends e = ss::EndsOf(c.a, c.b);
        for (int level = 0; level < 5; ++level) {
            const Frame3x4 P = RandomFrame(rng, level < 3);
            const ss::Posed posed{s.localPose, s.length};
            s = MirroredDistanceResult(P, [&](const Frame3x4&) { return s; });
            e = ss::MovedReversed(e, P);
            ASSERT_TRUE(SameSegment(e.length, ss::PoseOf(e), s)) << "level " << level;
            ASSERT_TRUE(Same(ss::PoseOf<ss::AlongDirection>(e), s.localPose)) << "level " << level;
            const ss::Ends f = ss::MovedReversed(posed, P);
            ASSERT_TRUE(SameSegment(f.length, ss::PoseOf(f), s)) << "level " << level;
        }
    }
}

TEST(SegmentState3D, NoResultIsTheEntitysAndMovesAsItDoes) {
    CSegment3D none = MakeNoResultSegment3D();
    ss::Ends e = ss::kNoResult;
    EXPECT_TRUE(std::isinf(e.length));
    EXPECT_TRUE(SameSegment(e.length, ss::PoseOf(e), none));
    // Moved on, its infinite ends turn into the same infinities and NaNs.
    std::mt19937_64 rng(0x70e5);
    for (int level = 0; level < 3; ++level) {
        const Frame3x4 P = RandomFrame(rng, level == 1);
        none = MirroredDistanceResult(P, [&](const Frame3x4&) { return none; });
        e = ss::MovedReversed(e, P);
        ASSERT_TRUE(SameSegment(e.length, ss::PoseOf(e), none)) << "level " << level;
    }
}

TEST(SegmentState3D, SegmentSegmentIsTheEntityRoutine) {
    std::mt19937_64 rng(0x5e95);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    struct Case {
        double La, Lb;
        Frame3x4 P;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 100; ++i) {
        const Frame3x4 free = RandomFrame(rng, false);
        // Parallel and antiparallel: a turn about the shared x axis only.
        const Frame3x4 along{RotationFromRotationVector({M_PI * u(rng), 0.0, 0.0}), free.t};
        Frame3x4 against = along;
        PreMultiplyFrame(against, Frame3x4{RotationFromRotationVector({0.0, 0.0, M_PI}), {}});
        const double La = 1.0 + u(rng), Lb = 1.0 + u(rng);
        for (const Frame3x4& P : {free, along, against}) {
            cases.push_back({La, Lb, P});
            cases.push_back({0.0, Lb, P});
            cases.push_back({La, 1e-13, P});
            cases.push_back({0.0, 0.0, P});
        }
    }
    for (const Case& c : cases) {
        const CSegment3D a(c.La, kIdentityFrame), b(c.Lb, kIdentityFrame);
        const CSegment3D r = SegmentSegmentDistanceResult(a, b, c.P);
        const ss::Posed s = ss::SegmentSegment(c.La, c.Lb, c.P);
        ASSERT_TRUE(SameSegment(s.length, s.pose, r)) << c.La << " " << c.Lb;
    }
}

}  // namespace
