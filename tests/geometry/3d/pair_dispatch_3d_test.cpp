// The entity slots' distance queries over every ordered pair of shapes,
// against a brute-force minimum over dense samples of both shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "geometry/3d/containment_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/type_codes.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {
namespace pair_dispatch_test_detail {

using namespace geo3dtest;
namespace gt = geometry_type;

// The shape under test with samples of it (global), spaced so that every
// point of it lies within kSampleGap of one; unbounded shapes over a patch.
struct SampledShape3D {
    RtSharedPtr<CPrimitive3D> entity;
    std::vector<Vec3> samples;
};

constexpr double kSampleGap = 0.06;
constexpr int kCurveSteps = 300;

void AddGrid(const Frame3x4& g, Vec3 o, Vec3 u, Vec3 v, int n, std::vector<Vec3>& out) {
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) out.push_back(Map(g, o + (double(i) / n) * u + (double(j) / n) * v));
}

// Rings of the disc, their counts growing with the radius so that the
// spacing along each stays that of the rim.
void AddDiscGrid(const Frame3x4& g, double r, double z, std::vector<Vec3>& out) {
    for (int i = 0; i <= 20; ++i) {
        const int n = std::max(1, kCurveSteps * i / 20);
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n, q = r * i / 20.0;
            out.push_back(Map(g, {q * std::cos(a), q * std::sin(a), z}));
        }
    }
}

SampledShape3D MakeShape(uint32_t code, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> size(0.4, 1.6);
    const Frame3x4 g = RandomFrame(rng, 1.5);
    SampledShape3D s;
    std::vector<Vec3>& out = s.samples;
    switch (code) {
        case gt::kPoint3D: s.entity = MakeSharedInPlace<CPoint3D>(); out.push_back(g.t); break;
        case gt::kLine3D:
        case gt::kSegment3D: {
            const double L = code == gt::kLine3D ? 40.0 : 2 * size(rng);
            if (code == gt::kLine3D) s.entity = MakeSharedInPlace<CLine3D>();
            else s.entity = MakeSharedInPlace<CSegment3D>(Vec3{-L / 2, 0, 0}, Vec3{L / 2, 0, 0});
            const int n = int(L / 0.02);
            for (int i = 0; i <= n; ++i) out.push_back(Map(g, {-L / 2 + L * i / n, 0, 0}));
            break;
        }
        case gt::kCircle3D: {
            const double r = size(rng);
            s.entity = MakeSharedInPlace<CCircle3D>(r);
            for (int k = 0; k < kCurveSteps; ++k)
                out.push_back(Map(g, {r * std::cos(2 * M_PI * k / kCurveSteps), r * std::sin(2 * M_PI * k / kCurveSteps), 0}));
            break;
        }
        case gt::kPlane3D:
            s.entity = MakeSharedInPlace<CPlane3D>();
            AddGrid(g, {-8, -8, 0}, {16, 0, 0}, {0, 16, 0}, 200, out);
            break;
        case gt::kTriangle3D: {
            std::uniform_real_distribution<double> u(-1.5, 1.5);
            const Vec3 q[3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)}};
            s.entity = MakeSharedInPlace<CTriangle3D>(q[0], q[1], q[2]);
            const int n = 60;
            for (int i = 0; i <= n; ++i)
                for (int j = 0; i + j <= n; ++j) {
                    const double a = double(i) / n, b = double(j) / n;
                    out.push_back((1 - a - b) * q[0] + a * q[1] + b * q[2]);
                }
            return s;
        }
        case gt::kDisc3D: {
            const double r = size(rng);
            s.entity = MakeSharedInPlace<CDisc3D>(r);
            AddDiscGrid(g, r, 0, out);
            break;
        }
        case gt::kRectangle3D: {
            const double w = 2 * size(rng), h = 2 * size(rng);
            s.entity = MakeSharedInPlace<CRectangle3D>(w, h);
            AddGrid(g, {-w / 2, -h / 2, 0}, {w, 0, 0}, {0, h, 0}, 50, out);
            break;
        }
        case gt::kBox3D: {
            const double X = 2 * size(rng), Y = 2 * size(rng), Z = 2 * size(rng);
            s.entity = MakeSharedInPlace<CBox3D>(X, Y, Z);
            for (int sign = -1; sign <= 1; sign += 2) {
                AddGrid(g, {sign * X / 2, -Y / 2, -Z / 2}, {0, Y, 0}, {0, 0, Z}, 50, out);
                AddGrid(g, {-X / 2, sign * Y / 2, -Z / 2}, {X, 0, 0}, {0, 0, Z}, 50, out);
                AddGrid(g, {-X / 2, -Y / 2, sign * Z / 2}, {X, 0, 0}, {0, Y, 0}, 50, out);
            }
            for (int i = 0; i <= 4; ++i) AddGrid(g, {-X / 2, -Y / 2, Z * (i / 4.0 - 0.5)}, {X, 0, 0}, {0, Y, 0}, 8, out);
            break;
        }
        case gt::kCylinder3D: {
            const double r = size(rng), h = 2 * size(rng);
            s.entity = MakeSharedInPlace<CCylinder3D>(r, h);
            for (int i = 0; i <= 4; ++i) AddDiscGrid(g, r, h * (i / 4.0 - 0.5), out);
            for (int i = 0; i <= 60; ++i)
                for (int k = 0; k < kCurveSteps; ++k) {
                    const double a = 2 * M_PI * k / kCurveSteps;
                    out.push_back(Map(g, {r * std::cos(a), r * std::sin(a), h * (i / 60.0 - 0.5)}));
                }
            break;
        }
        case gt::kSphere3D: {
            const double r = size(rng);
            s.entity = MakeSharedInPlace<CSphere3D>(r);
            // Shells inward with counts shrinking with their radius.
            for (int shell = 1; shell <= 4; ++shell) {
                const int ne = 25 * shell, na = 50 * shell;
                for (int i = 0; i <= ne; ++i)
                    for (int k = 0; k < na; ++k) {
                        const double el = M_PI * (double(i) / ne - 0.5), az = 2 * M_PI * k / na, q = r * shell / 4.0;
                        out.push_back(Map(g, {q * std::cos(el) * std::cos(az), q * std::cos(el) * std::sin(az), q * std::sin(el)}));
                    }
            }
            break;
        }
        default: break;
    }
    s.entity->SetLocalPose(g);
    return s;
}

constexpr uint32_t kCodes[] = {gt::kPoint3D, gt::kLine3D,   gt::kSegment3D,   gt::kCircle3D,
                               gt::kPlane3D, gt::kTriangle3D, gt::kDisc3D,    gt::kRectangle3D,
                               gt::kBox3D,   gt::kCylinder3D, gt::kSphere3D};

// The cells whose asker runs the partner's computation turned round: the
// partner's own row runs it as it stands (the triangle has no row).
bool SwappedCell(uint32_t asker, uint32_t partner) {
    using P = std::pair<uint32_t, uint32_t>;
    static const P kCells[] = {
        {gt::kSegment3D, gt::kLine3D},     {gt::kCircle3D, gt::kLine3D},      {gt::kCircle3D, gt::kSegment3D},
        {gt::kRectangle3D, gt::kPoint3D},  {gt::kRectangle3D, gt::kLine3D},   {gt::kRectangle3D, gt::kCircle3D},
        {gt::kDisc3D, gt::kPoint3D},       {gt::kDisc3D, gt::kLine3D},        {gt::kDisc3D, gt::kSegment3D},
        {gt::kDisc3D, gt::kCircle3D},      {gt::kPlane3D, gt::kLine3D},       {gt::kPlane3D, gt::kCircle3D},
        {gt::kBox3D, gt::kPoint3D},        {gt::kBox3D, gt::kLine3D},         {gt::kBox3D, gt::kSegment3D},
        {gt::kBox3D, gt::kCircle3D},       {gt::kBox3D, gt::kPlane3D},        {gt::kBox3D, gt::kRectangle3D},
        {gt::kCylinder3D, gt::kPoint3D},   {gt::kCylinder3D, gt::kLine3D},    {gt::kCylinder3D, gt::kSegment3D},
        {gt::kCylinder3D, gt::kCircle3D},  {gt::kCylinder3D, gt::kPlane3D},   {gt::kCylinder3D, gt::kDisc3D},
        {gt::kCylinder3D, gt::kRectangle3D}, {gt::kCylinder3D, gt::kBox3D},   {gt::kSphere3D, gt::kPoint3D},
        {gt::kSegment3D, gt::kSphere3D},   {gt::kCircle3D, gt::kSphere3D},    {gt::kLine3D, gt::kSphere3D},
        {gt::kRectangle3D, gt::kSphere3D}, {gt::kDisc3D, gt::kSphere3D},      {gt::kPlane3D, gt::kSphere3D},
        {gt::kBox3D, gt::kSphere3D},       {gt::kCylinder3D, gt::kSphere3D}};
    for (const P& c : kCells)
        if (c.first == asker && c.second == partner) return true;
    return false;
}

// The smallest distance of a sample of one shape to the other, both ways;
// the point routines are exact, so this overestimates by at most the gap.
double SampledDistance(const SampledShape3D& a, const SampledShape3D& b) {
    double best = INFINITY;
    // Each sample in the other's frame, measured by the point's own routine.
    const auto toShape = [&](const SampledShape3D& from, const SampledShape3D& to) {
        const Frame3x4 g = to.entity->GetGlobalPose();
        for (const Vec3& p : from.samples)
            best = std::min(best, CPoint3D::PairDistance(*to.entity, Frame3x4{kIdentityRotation, MapInverse(g, p)}));
    };
    toShape(a, b);
    toShape(b, a);
    return best;
}

}  // namespace pair_dispatch_test_detail
}  // namespace

TEST(PairDispatch3D, EveryOrderedPairAgainstSampledTruth) {
    namespace d = pair_dispatch_test_detail;
    namespace gt = geometry_type;
    using namespace geo3dtest;
    std::mt19937_64 rng(3917);
    for (int round = 0; round < 3; ++round)
        for (uint32_t ca : d::kCodes)
            for (uint32_t cb : d::kCodes) {
                const d::SampledShape3D A = d::MakeShape(ca, rng), B = d::MakeShape(cb, rng);
                SCOPED_TRACE(testing::Message() << std::hex << ca << " vs " << cb << std::dec << " round " << round);
                const double dist = A.entity->Distance(*B.entity);
                const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
                ASSERT_TRUE(r);
                // Intersects either way round, true exactly at contact (the
                // band near contact left out).
                const bool meets = A.entity->Intersects(*B.entity);
                EXPECT_EQ(meets, B.entity->Intersects(*A.entity));
                EXPECT_EQ(A.entity->Contains(*B.entity), B.entity->IsInside(*A.entity));
                if (dist > 1e-6) {
                    EXPECT_FALSE(meets) << dist;
                } else if (dist < 1e-10) {
                    EXPECT_TRUE(meets);
                }
                EXPECT_NEAR(r->length, dist, 1e-9);
                EXPECT_NEAR(Len3(r->GetEnd() - r->GetStart()), dist, 1e-9);
                EXPECT_LT(CPoint3D(r->GetStart()).Distance(*A.entity), 1e-9);
                EXPECT_LT(CPoint3D(r->GetEnd()).Distance(*B.entity), 1e-9);
                const double sampled = d::SampledDistance(A, B);
                EXPECT_LE(dist, sampled + 1e-9);
                EXPECT_GE(dist, sampled - d::kSampleGap);
                // The reversed pair gives the reversed segment.
                const RtSharedPtr<CSegment3D> back = B.entity->DistanceResult(*A.entity);
                ASSERT_TRUE(back);
                EXPECT_NEAR(back->length, dist, 1e-9);
                EXPECT_NEAR(B.entity->Distance(*A.entity), dist, 1e-9);
                // Where one side turns the other's computation round, the
                // ends are the same, swapped.
                if (d::SwappedCell(ca, cb) || d::SwappedCell(cb, ca)) {
                    EXPECT_NEAR(Len3(back->GetStart() - r->GetEnd()), 0.0, 1e-9);
                    EXPECT_NEAR(Len3(back->GetEnd() - r->GetStart()), 0.0, 1e-9);
                }
            }
}

// Every ordered pair pulled close together, so that about half of them
// overlap: Intersects against the sampled distance alone (an upper bound of
// the true one, at most kSampleGap above it), both ways round.
TEST(PairDispatch3D, IntersectsOfClosePairsAgainstSamples) {
    namespace d = pair_dispatch_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(3918);
    int met = 0, apart = 0;
    // Moves the shape (and its samples) so that its origin sits at a third
    // of where it was.
    const auto pull = [](d::SampledShape3D& s) {
        Frame3x4 pose = s.entity->localPose;
        const Vec3 shift = (-2.0 / 3.0) * pose.t;
        pose.t = pose.t + shift;
        s.entity->SetLocalPose(pose);
        for (Vec3& p : s.samples) p = p + shift;
    };
    for (int round = 0; round < 3; ++round)
        for (uint32_t ca : d::kCodes)
            for (uint32_t cb : d::kCodes) {
                d::SampledShape3D A = d::MakeShape(ca, rng), B = d::MakeShape(cb, rng);
                pull(A);
                pull(B);
                SCOPED_TRACE(testing::Message() << std::hex << ca << " vs " << cb << std::dec << " round " << round);
                const bool meets = A.entity->Intersects(*B.entity);
                EXPECT_EQ(meets, B.entity->Intersects(*A.entity));
                const double sampled = d::SampledDistance(A, B);
                if (meets) {
                    EXPECT_LE(sampled, d::kSampleGap + 1e-9);
                } else {
                    EXPECT_GT(sampled, 0.0);
                }
                if (sampled > d::kSampleGap + 1e-6) {
                    EXPECT_FALSE(meets) << sampled;
                }
                (meets ? met : apart)++;
            }
    EXPECT_GT(met, 80);
    EXPECT_GT(apart, 40);
}

TEST(PairDispatch3D, CommonRigidMotionMovesTheResult) {
    namespace d = pair_dispatch_test_detail;
    namespace gt = geometry_type;
    using namespace geo3dtest;
    std::mt19937_64 rng(77);
    for (uint32_t ca : d::kCodes)
        for (uint32_t cb : d::kCodes) {
            if (ca == gt::kTriangle3D || cb == gt::kTriangle3D) continue;
            SCOPED_TRACE(testing::Message() << std::hex << ca << " vs " << cb);
            const d::SampledShape3D A = d::MakeShape(ca, rng), B = d::MakeShape(cb, rng);
            const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
            const bool meets = A.entity->Intersects(*B.entity), holds = A.entity->Contains(*B.entity);
            const Frame3x4 M = RandomFrame(rng, 3.0);
            for (const RtSharedPtr<CPrimitive3D>& e : {A.entity, B.entity}) {
                Frame3x4 pose = e->GetLocalPose();
                PreMultiplyFrame(pose, M);
                e->SetLocalPose(pose);
            }
            const RtSharedPtr<CSegment3D> moved = A.entity->DistanceResult(*B.entity);
            if (r && (r->length > 1e-6 || r->length < 1e-10)) {
                EXPECT_EQ(A.entity->Intersects(*B.entity), meets);
            }
            EXPECT_EQ(A.entity->Contains(*B.entity), holds);
            ASSERT_TRUE(r && moved);
            EXPECT_NEAR(moved->length, r->length, 1e-9);
            EXPECT_LT(Len3(moved->GetStart() - Map(M, r->GetStart())), 1e-7);
            EXPECT_LT(Len3(moved->GetEnd() - Map(M, r->GetEnd())), 1e-7);
        }
}

// A sphere hung below a posed frame against a root box: its result is the
// centre's clamp into the box and the sphere's point towards it, globally.
TEST(PairDispatch3D, SphereBelowAFrameAgainstABox) {
    using namespace geo3dtest;
    std::mt19937_64 rng(31);
    const RtSharedPtr<CPoseNode> frame = NewFrameNode();
    const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(0.4);
    ASSERT_TRUE(CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(ball, static_cast<CPoseNode*>(ball.Get()))));
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.0, 2.0, 0.6);
    const double h[3] = {0.5, 1.0, 0.3};
    for (int i = 0; i < 50; ++i) {
        frame->SetLocalPose(RandomFrame(rng, 2.0));
        ball->SetLocalPose(RandomFrame(rng, 1.5));
        box->SetLocalPose(RandomFrame(rng, 0.5));
        // The centre in the box's frame, its clamp, both back out.
        const Frame3x4 g = box->GetGlobalPose();
        Frame3x4 inverse = g;
        InvertFrame(inverse);
        const Vec3 c = ball->GetGlobalPosition(), l = Map(inverse, c);
        const Vec3 q = Map(g, {std::clamp(l.x, -h[0], h[0]), std::clamp(l.y, -h[1], h[1]), std::clamp(l.z, -h[2], h[2])});
        const double gap = Len3(q - c);
        const RtSharedPtr<CSegment3D> r = ball->DistanceResult(*box);
        ASSERT_TRUE(r);
        EXPECT_NEAR(ball->Distance(*box), std::fmax(0.0, gap - 0.4), 1e-12);
        EXPECT_NEAR(r->length, std::fmax(0.0, gap - 0.4), 1e-12);
        if (gap > 0.4) {
            EXPECT_LT(Len3(r->GetStart() - (c + (0.4 / gap) * (q - c))), 1e-12);
            EXPECT_LT(Len3(r->GetEnd() - q), 1e-12);
        }
    }
}

// A cube hung below a posed frame, its corner 0 turned down over the top of
// a root box: the result runs from that corner to its foot on the top,
// globally, and back the other way round.
TEST(PairDispatch3D, CubeBelowAFrameCornerOverABox) {
    using namespace geo3dtest;
    std::mt19937_64 rng(32);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const RtSharedPtr<CPoseNode> frame = NewFrameNode();
    const RtSharedPtr<CBox3D> cube = MakeSharedBox3D(1.0, 1.0, 1.0);
    ASSERT_TRUE(CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(cube, static_cast<CPoseNode*>(cube.Get()))));
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.4, 0.8, 1.1);
    const double r3 = std::sqrt(3.0) / 2.0;
    for (int i = 0; i < 50; ++i) {
        frame->SetLocalPose(RandomFrame(rng, 2.0));
        box->SetLocalPose(RandomFrame(rng, 0.5));
        // In the box's frame: the diagonal from corner 0 to 7 up, spun, the
        // centre over the top face's inside.
        const Vec3 tilt = std::acos(1.0 / std::sqrt(3.0)) * Vec3{0.7071067811865476, -0.7071067811865476, 0.0};
        RotationMatrix up = RotationFromRotationVector({0.0, 0.0, 3.0 * u(rng)});
        PostMultiplyRotation(up, RotationFromRotationVector(tilt));
        const Vec3 foot{0.6 * u(rng), 0.35 * u(rng), 0.55}, corner = foot + Vec3{0.0, 0.0, 0.05 + 0.5 * (1.0 + u(rng))};
        const Frame3x4 g = box->GetGlobalPose();
        Frame3x4 local{up, corner + Vec3{0.0, 0.0, r3}};
        PreMultiplyFrame(local, g);
        PreMultiplyFrameInverse(local, frame->GetNodeGlobalPose());
        cube->SetLocalPose(local);
        const RtSharedPtr<CSegment3D> r = cube->DistanceResult(*box), back = box->DistanceResult(*cube);
        ASSERT_TRUE(r && back);
        const Vec3 from = Map(g, corner), to = Map(g, foot);
        EXPECT_NEAR(r->length, corner.z - foot.z, 1e-12);
        EXPECT_NEAR(cube->Distance(*box), corner.z - foot.z, 1e-12);
        EXPECT_LT(Len3(r->GetStart() - from), 1e-12);
        EXPECT_LT(Len3(r->GetEnd() - to), 1e-12);
        EXPECT_LT(Len3(back->GetStart() - to), 1e-12);
        EXPECT_LT(Len3(back->GetEnd() - from), 1e-12);
    }
}

// A sphere's result against a box posed four ways, either argument first: a
// root, a root whose rotation strays by less than the repair threshold, one
// that strays more (its global pose holds the repaired rotation) and one
// below a posed frame. The closed form works in the box's global pose as a
// frame: the centre's clamp there and the sphere's point towards it, both
// mapped out by that pose.
TEST(PairDispatch3D, SphereResultsInThePartnersGlobalPose) {
    using namespace geo3dtest;
    enum Placement { kRoot, kSlightDrift, kRepairedDrift, kBelowFrame };
    std::mt19937_64 rng(57);
    const double h[3] = {0.5, 1.0, 0.3}, radius = 0.4;
    for (const Placement placement : {kRoot, kSlightDrift, kRepairedDrift, kBelowFrame}) {
        const RtSharedPtr<CPoseNode> frame = NewFrameNode();
        const RtSharedPtr<CSphere3D> ball = MakeSharedSphere3D(radius);
        const RtSharedPtr<CBox3D> box = MakeSharedBox3D(2.0 * h[0], 2.0 * h[1], 2.0 * h[2]);
        if (placement == kBelowFrame) {
            ASSERT_TRUE(CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(box, static_cast<CPoseNode*>(box.Get()))));
        }
        for (int i = 0; i < 50; ++i) {
            frame->SetLocalPose(RandomFrame(rng, 2.0));
            ball->SetLocalPose(RandomFrame(rng, 2.0));
            Frame3x4 pose = RandomFrame(rng, 0.5);
            const double stretch = placement == kSlightDrift ? 1.0 + 1e-10 : placement == kRepairedDrift ? 1.0 + 1e-6 : 1.0;
            for (double& m : pose.R.m) m *= stretch;
            box->SetLocalPose(pose);
            const Frame3x4 g = box->GetGlobalPose();
            const Vec3 c = MapInverse(g, ball->GetGlobalPosition());
            const Vec3 q{std::clamp(c.x, -h[0], h[0]), std::clamp(c.y, -h[1], h[1]), std::clamp(c.z, -h[2], h[2])};
            const double gap = Len3(q - c), length = std::fmax(0.0, gap - radius);
            const Vec3 onBox = Map(g, q), onBall = gap > radius ? Map(g, c + (radius / gap) * (q - c)) : onBox;
            const RtSharedPtr<CSegment3D> first = ball->DistanceResult(*box), second = box->DistanceResult(*ball);
            ASSERT_TRUE(first && second);
            EXPECT_NEAR(first->length, length, 1e-12) << placement;
            EXPECT_NEAR(second->length, length, 1e-12) << placement;
            EXPECT_LT(Len3(first->GetStart() - onBall), 1e-12) << placement;
            EXPECT_LT(Len3(first->GetEnd() - onBox), 1e-12) << placement;
            EXPECT_LT(Len3(second->GetStart() - onBox), 1e-12) << placement;
            EXPECT_LT(Len3(second->GetEnd() - onBall), 1e-12) << placement;
        }
    }
}

// The results worked out on raw points (two cylinders, a triangle and a
// cylinder either way round) against the partner posed the four ways of the
// sphere results: the ends are the pair's own ends, from the global poses,
// mapped by the partner's global pose (the images of points the local length
// apart however far its rotation strays), and the segment's axis runs from
// one to the other.
TEST(PairDispatch3D, RawPointResultsInThePartnersGlobalPose) {
    using namespace geo3dtest;
    enum Placement { kRoot, kSlightDrift, kRepairedDrift, kBelowFrame };
    std::mt19937_64 rng(58);
    const auto cylinder = [] { return RtSharedPtr<CPrimitive3D>(MakeSharedCylinder3D(0.35, 1.1)); };
    const auto triangle = [] {
        return RtSharedPtr<CPrimitive3D>(
            MakeSharedInPlace<CTriangle3D>(Vec3{-0.6, -0.4, 0.0}, Vec3{0.7, -0.3, 0.0}, Vec3{0.1, 0.8, 0.0}));
    };
    const std::pair<RtSharedPtr<CPrimitive3D>, RtSharedPtr<CPrimitive3D>> pairs[] = {
        {cylinder(), MakeSharedCylinder3D(0.5, 0.7)}, {triangle(), cylinder()}, {cylinder(), triangle()}};
    int k = 0;
    for (const auto& [a, b] : pairs) {
        // The frame's end leaves the partner a root again (the last placement).
        for (const Placement placement : {kRoot, kSlightDrift, kRepairedDrift, kBelowFrame}) {
            const RtSharedPtr<CPoseNode> frame = NewFrameNode();
            if (placement == kBelowFrame) {
                ASSERT_TRUE(CPoseNode::AttachChild(frame, RtSharedPtr<CPoseNode>(b, static_cast<CPoseNode*>(b.Get()))));
            }
            for (int i = 0; i < 60; ++i) {
                frame->SetLocalPose(RandomFrame(rng, 2.0));
                a->SetLocalPose(RandomFrame(rng, 1.5));
                Frame3x4 pose = RandomFrame(rng, 1.0);
                const double stretch =
                    placement == kSlightDrift ? 1.0 + 1e-10 : placement == kRepairedDrift ? 1.0 + 1e-6 : 1.0;
                for (double& m : pose.R.m) m *= stretch;
                b->SetLocalPose(pose);
                const Frame3x4 g = b->GetGlobalPose();
                Frame3x4 P = a->GetGlobalPose();
                PreMultiplyFrameInverse(P, g);
                const CSegment3D local = PairDistanceResult(*a, *b, P);
                const Vec3 from = Map(g, local.GetStart()), to = Map(g, local.GetEnd());
                const RtSharedPtr<CSegment3D> r = a->DistanceResult(*b);
                ASSERT_TRUE(r);
                SCOPED_TRACE(testing::Message() << "pair " << k << " placement " << placement << " case " << i);
                EXPECT_NEAR(r->length, local.length, 1e-12);
                EXPECT_LT(Len3(r->GetStart() - from), 1e-12);
                EXPECT_LT(Len3(r->GetEnd() - to), 1e-12);
                if (r->length > 1e-9) {
                    const Vec3 x = Column(r->GetGlobalPose().R, 0);
                    EXPECT_LT(Len3((1.0 / Len3(x)) * x - (1.0 / Len3(to - from)) * (to - from)), 1e-12);
                }
            }
        }
        ++k;
    }
}

// Every shape at random poses in and across the three solids: Contains and
// IsInside agree, a contained shape has every sample inside, and a shape
// not contained has a sample outside (circles and discs in round solids
// included: their rims decide).
TEST(PairDispatch3D, ContainmentInSolidsAgainstSamples) {
    namespace d = pair_dispatch_test_detail;
    namespace gt = geometry_type;
    using namespace geo3dtest;
    std::mt19937_64 rng(4101);
    const RtSharedPtr<CPrimitive3D> solids[] = {MakeSharedBox3D(4.5, 5.0, 4.0), MakeSharedCylinder3D(2.6, 5.0),
                                               MakeSharedSphere3D(3.0)};
    int inside = 0, outside = 0;
    for (int round = 0; round < 4; ++round)
        for (const RtSharedPtr<CPrimitive3D>& C : solids) {
            C->SetLocalPose(RandomFrame(rng, 0.3));
            const Frame3x4 g = C->GetGlobalPose();
            for (uint32_t cx : d::kCodes) {
                const d::SampledShape3D X = d::MakeShape(cx, rng);
                SCOPED_TRACE(testing::Message() << std::hex << cx << " in " << C->GetTypeId() << std::dec << " round " << round);
                const bool contained = C->Contains(*X.entity);
                EXPECT_EQ(contained, X.entity->IsInside(*C));
                bool allIn = true;
                for (const Vec3& p : X.samples) allIn = allIn && PointIsContainedIn3D(*C, Frame3x4{kIdentityRotation, MapInverse(g, p)});
                if (contained) {
                    EXPECT_TRUE(allIn);
                }
                if (!contained) {
                    EXPECT_FALSE(allIn);
                }
                (contained ? inside : outside)++;
            }
        }
    // The table holds both answers.
    EXPECT_GT(inside, 10);
    EXPECT_GT(outside, 10);
}

// Flat pieces lying in the plane of a rectangle, disc or triangle (either
// way up), against samples as in the solids: all inside when contained, one
// outside when not (every test here is exact).
TEST(PairDispatch3D, ContainmentInFlatShapesAgainstSamples) {
    namespace gt = geometry_type;
    using namespace geo3dtest;
    std::mt19937_64 rng(4102);
    std::uniform_real_distribution<double> size(0.2, 1.2), u(-1.0, 1.0), ang(-M_PI, M_PI);
    const RtSharedPtr<CPrimitive3D> containers[] = {
        MakeSharedRectangle3D(4.0, 3.0), MakeSharedDisc3D(2.0),
        RtSharedPtr<CPrimitive3D>(MakeSharedInPlace<CTriangle3D>(Vec3{-3, -2, 0}, Vec3{3, -2, 0}, Vec3{0, 3, 0}))};
    int inside = 0, outside = 0;
    for (int i = 0; i < 60; ++i)
        for (const RtSharedPtr<CPrimitive3D>& C : containers) {
            // The piece in C's plane, turned about its normal and maybe over.
            Frame3x4 local{AxisAngle({0, 0, 1}, ang(rng)), {1.5 * u(rng), 1.5 * u(rng), 0}};
            if (i % 2) PostMultiplyRotation(local.R, AxisAngle({1, 0, 0}, M_PI));
            Frame3x4 pose = local;
            PreMultiplyFrame(pose, C->GetGlobalPose());
            std::vector<Vec3> samples;    // in the piece's frame
            RtSharedPtr<CPrimitive3D> X;
            const double a = size(rng), b = size(rng);
            switch (i % 5) {
                case 0:
                    X = MakeSharedSegment3D(-a, 0, 0, a, 0, 0);
                    for (int k = 0; k <= 400; ++k) samples.push_back({-a + 2 * a * k / 400, 0, 0});
                    break;
                case 1:
                case 2: {
                    X = i % 5 == 1 ? RtSharedPtr<CPrimitive3D>(MakeSharedCircle3D(a)) : RtSharedPtr<CPrimitive3D>(MakeSharedDisc3D(a));
                    for (int k = 0; k < 720; ++k) samples.push_back({a * std::cos(2 * M_PI * k / 720), a * std::sin(2 * M_PI * k / 720), 0});
                    break;
                }
                case 3:
                    X = MakeSharedRectangle3D(2 * a, 2 * b);
                    for (int k = 0; k <= 200; ++k)
                        for (const double s : {-1.0, 1.0}) {
                            samples.push_back({-a + 2 * a * k / 200, s * b, 0});
                            samples.push_back({s * a, -b + 2 * b * k / 200, 0});
                        }
                    break;
                default: {
                    // Two triangles stay unhandled: the triangle goes in the others.
                    if (C->GetTypeId() == gt::kTriangle3D) continue;
                    const Vec3 q[3] = {{a, 0, 0}, {-0.5 * a, b, 0}, {-0.5 * b, -a, 0}};
                    X = MakeSharedInPlace<CTriangle3D>(Map(pose, q[0]), Map(pose, q[1]), Map(pose, q[2]));
                    for (int e = 0; e < 3; ++e)
                        for (int k = 0; k <= 200; ++k) samples.push_back(q[e] + (k / 200.0) * (q[(e + 1) % 3] - q[e]));
                    break;
                }
            }
            // The triangle holds its (global) vertices; the others take the pose.
            if (X->GetTypeId() != gt::kTriangle3D) X->SetLocalPose(pose);
            for (Vec3& q : samples) q = Map(local, q);
            SCOPED_TRACE(testing::Message() << std::hex << X->GetTypeId() << " in " << C->GetTypeId() << std::dec << " case " << i);
            const bool contained = C->Contains(*X);
            EXPECT_EQ(contained, X->IsInside(*C));
            bool allIn = true;
            for (const Vec3& q : samples) allIn = allIn && PointIsContainedIn3D(*C, Frame3x4{kIdentityRotation, q});
            EXPECT_EQ(contained, allIn);
            (contained ? inside : outside)++;
        }
    EXPECT_GT(inside, 10);
    EXPECT_GT(outside, 10);
}

TEST(PairDispatch3D, ContainmentByHand) {
    using namespace geo3dtest;
    // A sphere in an equal sphere at the same centre is not inside (clearance
    // 0), a slightly smaller one is.
    const CSphere3D ball(1.0);
    EXPECT_FALSE(CSphere3D(1.0).IsInside(ball));
    EXPECT_TRUE(CSphere3D(0.999).IsInside(ball));
    EXPECT_TRUE(ball.Contains(CSphere3D(0.999)));
    // Touching a cylinder's wall: a sphere is not contained, a point is.
    const CCylinder3D can(1.0, 4.0);
    CSphere3D touching(0.5);
    touching.SetLocalPose(Frame3x4{kIdentityRotation, {0.5, 0, 0}});
    EXPECT_FALSE(can.Contains(touching));
    EXPECT_TRUE(can.Contains(CPoint3D(Vec3{1, 0, 0})));
    // No line or plane lies in a solid.
    EXPECT_FALSE(can.Contains(CLine3D(Vec3{0, 0, 0}, Vec3{0, 0, 1})));
    EXPECT_FALSE(CBox3D(9, 9, 9).Contains(CPlane3D()));
    // Flat containers: coplanar pieces in a plane either way up; a segment in
    // a rectangle; a disc in a disc; a box in no plane.
    const CPlane3D ground;
    CRectangle3D flipped(1, 1);
    flipped.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI), {3, 0, 0}});
    EXPECT_TRUE(ground.Contains(flipped));
    EXPECT_TRUE(flipped.IsInside(ground));
    EXPECT_FALSE(ground.Contains(CBox3D(1, 1, 1)));
    EXPECT_TRUE(CRectangle3D(4, 2).Contains(CSegment3D(Vec3{-1.5, 0, 0}, Vec3{1.5, 0.9, 0})));
    EXPECT_FALSE(CRectangle3D(4, 2).Contains(CSegment3D(Vec3{-1.5, 0, 0}, Vec3{1.5, 1.1, 0})));
    EXPECT_TRUE(CDisc3D(2.0).Contains(CDisc3D(1.0)));
    EXPECT_FALSE(CDisc3D(1.0).Contains(CDisc3D(2.0)));
    // Curves: a piece of the line, the same circle.
    EXPECT_TRUE(CLine3D().Contains(CSegment3D(Vec3{5, 0, 0}, Vec3{7, 0, 0})));
    EXPECT_TRUE(CCircle3D(1.0).Contains(CCircle3D(1.0)));
    EXPECT_FALSE(CCircle3D(1.0).Contains(CCircle3D(0.9)));
    // Rims in round solids, by Pythagoras: a rim of radius 0.6 at height 0.8
    // in the unit sphere has its points at distance 1; higher, they leave it.
    // Both ways of asking give the answer.
    for (const double h : {0.8, 0.81}) {
        CDisc3D disc(0.6);
        CCircle3D rim(0.6);
        disc.SetLocalPose(Frame3x4{kIdentityRotation, {0, 0, h}});
        rim.SetLocalPose(Frame3x4{kIdentityRotation, {0, 0, h}});
        EXPECT_EQ(ball.Contains(disc), h == 0.8);
        EXPECT_EQ(disc.IsInside(ball), h == 0.8);
        EXPECT_EQ(ball.Contains(rim), h == 0.8);
        EXPECT_EQ(rim.IsInside(ball), h == 0.8);
    }
    // A rim of the cylinder's radius on its cap; a rim tilted about x keeps
    // its point (r, 0, 0): radius 0.9 stays within the wall, 1.01 leaves it.
    for (const double z : {2.0, 2.01}) {
        CDisc3D cap(1.0);
        cap.SetLocalPose(Frame3x4{kIdentityRotation, {0, 0, z}});
        EXPECT_EQ(can.Contains(cap), z == 2.0);
        EXPECT_EQ(cap.IsInside(can), z == 2.0);
    }
    for (const double r : {0.9, 1.01}) {
        CCircle3D tilted(r);
        tilted.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 0}});
        EXPECT_EQ(can.Contains(tilted), r == 0.9);
        EXPECT_EQ(tilted.IsInside(can), r == 0.9);
    }
}

TEST(PairDispatch3D, PartnersWithoutARoutine) {
    const CBox3D box(1, 1, 1);
    const CPointList3D list;
    EXPECT_EQ(std::bit_cast<uint64_t>(box.Distance(list)), std::bit_cast<uint64_t>(kNoValueMarker));
    EXPECT_FALSE(box.DistanceResult(list));
    EXPECT_EQ(std::bit_cast<uint64_t>(list.Distance(box)), std::bit_cast<uint64_t>(kNoValueMarker));
    // The point list has no pose: the tests answer as for an unknown pair.
    EXPECT_FALSE(box.Contains(CSphere3D(5)));
    EXPECT_TRUE(list.Intersects(box));
    EXPECT_TRUE(box.Contains(list));
}

// Two triangles: parallel ones 0.5 apart within their bounding spheres, one
// through the other, and one whose edge ends on the other's face.
TEST(PairDispatch3D, TwoTrianglesByHand) {
    const CTriangle3D t1(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}), t2(Vec3{0, 0, 0.5}, Vec3{1, 0, 0.5}, Vec3{0, 1, 0.5});
    EXPECT_FALSE(t1.Intersects(t2));
    EXPECT_NEAR(t1.Distance(t2), 0.5, 1e-12);
    const RtSharedPtr<CSegment3D> r = t2.DistanceResult(t1);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->GetStart().z, 0.5, 1e-12);
    EXPECT_NEAR(r->GetEnd().z, 0.0, 1e-12);
    // Upright through the first one's interior: contact, both ways.
    const CTriangle3D up(Vec3{0.2, 0.2, -1}, Vec3{0.3, 0.2, 1}, Vec3{0.25, 0.3, 1});
    EXPECT_TRUE(t1.Intersects(up));
    EXPECT_TRUE(up.Intersects(t1));
    EXPECT_EQ(t1.Distance(up), 0.0);
    EXPECT_EQ(up.Distance(t1), 0.0);
    // Standing 0.25 above the face on a vertex: the vertex to its foot.
    const CTriangle3D above(Vec3{0.25, 0.25, 0.25}, Vec3{0.5, 0.25, 1}, Vec3{0.25, 0.5, 1});
    EXPECT_NEAR(above.Distance(t1), 0.25, 1e-12);
    EXPECT_FALSE(above.Intersects(t1));
    // Containment by the vertices: a smaller one in the same plane, not one
    // above it or one reaching past an edge.
    const CTriangle3D inner(Vec3{0.1, 0.1, 0}, Vec3{0.5, 0.1, 0}, Vec3{0.1, 0.5, 0});
    const CTriangle3D past(Vec3{0.1, 0.1, 0}, Vec3{0.95, 0.1, 0}, Vec3{0.1, 0.5, 0});
    EXPECT_TRUE(t1.Contains(inner));
    EXPECT_TRUE(inner.IsInside(t1));
    EXPECT_FALSE(t1.Contains(past));
    EXPECT_FALSE(t1.Contains(t2));
    EXPECT_FALSE(inner.Contains(t1));
}

namespace {
namespace pair_dispatch_test_detail {

// A posed elementary entity whose code stands in none of the tables.
class Stranger3D final : public TPrimitive3D<Stranger3D> {
public:
    Stranger3D() : TPrimitive3D<Stranger3D>(0x3302) { UpdateBounds(); }
    int32_t GetDimension() const override { return 3; }
    bool IsEqual(const CGeometry3D&, double) const override { return false; }
    void UpdateBounds() override {
        halfExtentX = halfExtentY = halfExtentZ = 0.5;
        boundingRadius = 1.0;
    }
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
};

}  // namespace pair_dispatch_test_detail
}  // namespace

// Every shape asks the stranger as the tables' default: the tests answer
// true, the distance is the no-value marker and the closest-point result is
// the zero-length segment at the stranger's origin. Clearly apart, nothing
// contains it.
TEST(PairDispatch3D, PartnerCodeInNoTable) {
    namespace d = pair_dispatch_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(4711);
    d::Stranger3D stranger;
    const Vec3 origin{0.3, -0.2, 0.4};
    stranger.SetLocalPose(Frame3x4{AxisAngle({1, 2, 3}, 0.7), origin});
    for (uint32_t code : d::kCodes) {
        const d::SampledShape3D A = d::MakeShape(code, rng);
        A.entity->SetLocalPose(Frame3x4{AxisAngle({0, 1, 1}, 0.4), {0.1, 0.2, -0.1}});
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_TRUE(A.entity->Intersects(stranger));
        EXPECT_TRUE(A.entity->Contains(stranger));
        EXPECT_TRUE(A.entity->IsInside(stranger));
        EXPECT_EQ(std::bit_cast<uint64_t>(A.entity->Distance(stranger)), std::bit_cast<uint64_t>(kNoValueMarker));
        const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(stranger);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->length, 0.0);
        EXPECT_LT(Len3(r->GetStart() - origin), 1e-12);
        EXPECT_LT(Len3(r->GetEnd() - origin), 1e-12);
    }
    // Far beyond both bounding spheres (lines and planes are unbounded).
    stranger.SetLocalPose(Frame3x4{kIdentityRotation, {1e3, 0, 0}});
    for (uint32_t code : d::kCodes) {
        const d::SampledShape3D A = d::MakeShape(code, rng);
        if (A.entity->GetBoundingRadius() > 1e3) continue;
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_FALSE(A.entity->Contains(stranger));
        EXPECT_FALSE(A.entity->Intersects(stranger));
    }
}

TEST(PairDispatch3D, PlanePairsByHand) {
    using namespace geo3dtest;
    const CPlane3D ground(Vec3{0, 0, 0}, Vec3{0, 0, 1});
    const auto expectResult = [](const RtSharedPtr<CSegment3D>& r, const Vec3& from, const Vec3& to) {
        ASSERT_TRUE(r);
        EXPECT_LT(Len3(r->GetStart() - from), 1e-12);
        EXPECT_LT(Len3(r->GetEnd() - to), 1e-12);
        EXPECT_NEAR(r->length, Len3(to - from), 1e-12);
    };
    // Parallel planes (either normal sense) 3 apart; crossing ones meet.
    const CPlane3D high(Vec3{1, 2, 3}, Vec3{0, 0, -1});
    EXPECT_NEAR(high.Distance(ground), 3.0, 1e-12);
    expectResult(high.DistanceResult(ground), {1, 2, 3}, {1, 2, 0});
    const CPlane3D steep(Vec3{0, 0, 2}, Vec3{1, 0, 1});
    const RtSharedPtr<CSegment3D> cut = steep.DistanceResult(ground);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, 0.0);
    EXPECT_NEAR(cut->GetStart().z, 0.0, 1e-12);
    EXPECT_NEAR(cut->GetStart().x + cut->GetStart().z, 2.0, 1e-12);    // on the steep plane too

    // A long thin cylinder through the plane touches it on its axis, far from
    // both caps; an upright one above it is nearest on its lower rim.
    CCylinder3D pin(0.5, 4.0);
    pin.SetLocalPose(Frame3x4{AxisAngle({0, 1, 0}, 0.3), {1, 0, 0}});
    EXPECT_EQ(pin.Distance(ground), 0.0);
    CCylinder3D drum(1.0, 2.0);
    drum.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, 0.0), {0, 0, 5}});
    EXPECT_NEAR(drum.Distance(ground), 4.0, 1e-12);
    EXPECT_NEAR(ground.Distance(drum), 4.0, 1e-12);

    // A rectangle turned 30 degrees about x at height 2: nearest at 2 - sin 30.
    CRectangle3D plate(2, 2);
    plate.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 6), {0, 0, 2}});
    EXPECT_NEAR(plate.Distance(ground), 1.5, 1e-12);
    const RtSharedPtr<CSegment3D> r = ground.DistanceResult(plate);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->GetStart().z, 0.0, 1e-12);
    EXPECT_NEAR(r->GetEnd().z, 1.5, 1e-12);

    // A triangle reaching through the plane meets it on an edge.
    const CTriangle3D tri(Vec3{0, 0, 1}, Vec3{1, 0, 2}, Vec3{0, 1, -1});
    const RtSharedPtr<CSegment3D> t = tri.DistanceResult(ground);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->length, 0.0);
    EXPECT_NEAR(t->GetStart().z, 0.0, 1e-12);
    EXPECT_LT(CPoint3D(t->GetStart()).Distance(tri), 1e-12);
}

TEST(PairDispatch3D, SegmentsAndLinesAgainstPolygonsByHand) {
    using namespace geo3dtest;
    const CRectangle3D plate(2, 2);
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0});
    // Through the interior: zero length at the crossing.
    const CSegment3D through(Vec3{0.2, 0.1, -1}, Vec3{0.2, 0.1, 1});
    for (const CGeometry3D* target : {static_cast<const CGeometry3D*>(&plate), static_cast<const CGeometry3D*>(&tri)}) {
        const RtSharedPtr<CSegment3D> r = through.DistanceResult(*target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->length, 0.0);
        EXPECT_LT(Len3(r->GetStart() - Vec3{0.2, 0.1, 0}), 1e-12);
    }
    // Parallel above the plate, beyond one edge: from the segment to that edge.
    const CSegment3D above(Vec3{0, 0, 0.5}, Vec3{3, 0, 0.5});
    EXPECT_NEAR(above.Distance(plate), 0.5, 1e-12);
    // Short of the plane: from the lower end to the face below it.
    const CSegment3D stub(Vec3{0.3, 0.3, 0.4}, Vec3{0.3, 0.3, 2});
    const RtSharedPtr<CSegment3D> s = stub.DistanceResult(tri);
    ASSERT_TRUE(s);
    EXPECT_LT(Len3(s->GetStart() - Vec3{0.3, 0.3, 0.4}), 1e-12);
    EXPECT_LT(Len3(s->GetEnd() - Vec3{0.3, 0.3, 0}), 1e-12);
    // A line missing the triangle past its long edge, 1 above its plane.
    const CLine3D past(Vec3{2, 2, 1}, Vec3{1, -1, 0});
    EXPECT_NEAR(past.Distance(tri), std::sqrt(1.0 + 2.0), 1e-12);
}

TEST(PairDispatch3D, FlatPiecesAgainstBoxesByHand) {
    using namespace geo3dtest;
    // A wide rectangle through a unit cube's middle: no rectangle edge comes
    // near, the cube's vertical edges cross it.
    const CRectangle3D sheet(10, 10);
    const CBox3D cube(1, 1, 1);
    EXPECT_EQ(sheet.Distance(cube), 0.0);
    EXPECT_EQ(cube.Distance(sheet), 0.0);
    // The cube hanging 0.5 over the sheet's interior: from the sheet up to the
    // cube's bottom face.
    CBox3D hanging(1, 1, 1);
    hanging.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, 0.4), {1, 2, 1}});
    const RtSharedPtr<CSegment3D> r = sheet.DistanceResult(hanging);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->length, 0.5, 1e-12);
    EXPECT_NEAR(r->GetStart().z, 0.0, 1e-12);
    EXPECT_NEAR(r->GetEnd().z, 0.5, 1e-12);
    const CTriangle3D wide(Vec3{-9, -9, 0}, Vec3{9, -9, 0}, Vec3{0, 9, 0});
    EXPECT_NEAR(wide.Distance(hanging), 0.5, 1e-12);
    EXPECT_NEAR(hanging.Distance(wide), 0.5, 1e-12);
    EXPECT_EQ(wide.Distance(cube), 0.0);
}

TEST(PairDispatch3D, CirclesAgainstPolygonsByHand) {
    using namespace geo3dtest;
    const CRectangle3D plate(6, 4);
    // In the rectangle's plane, away from its edges: zero length at angle 0.
    CCircle3D ring(1.0);
    ring.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, M_PI / 2), {0.5, 0.2, 0}});
    const RtSharedPtr<CSegment3D> r = ring.DistanceResult(plate);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->length, 0.0);
    EXPECT_LT(Len3(r->GetStart() - Vec3{0.5, 1.2, 0}), 1e-12);
    // Tilted 60 degrees about x, centre 2 over the rectangle: its lowest rim
    // point stands over the interior, 2 - sin 60 up.
    CCircle3D tilted(1.0);
    tilted.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 2}});
    EXPECT_NEAR(tilted.Distance(plate), 2 - std::sqrt(3.0) / 2, 1e-12);
    EXPECT_NEAR(plate.Distance(tilted), 2 - std::sqrt(3.0) / 2, 1e-12);
    // Upright through a triangle's interior: a section point is the contact.
    const CTriangle3D tri(Vec3{-5, -5, 0}, Vec3{5, -5, 0}, Vec3{0, 5, 0});
    CCircle3D hoop(1.0);
    hoop.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0.5}});
    EXPECT_EQ(hoop.Distance(tri), 0.0);
}

TEST(PairDispatch3D, DiscsAgainstPolygonsByHand) {
    using namespace geo3dtest;
    const CRectangle3D plate(6, 4);
    CDisc3D flat(1.0);
    flat.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, 0.0), {0.5, 0.5, 0.5}});
    EXPECT_NEAR(flat.Distance(plate), 0.5, 1e-12);
    // A small tile through a wide upright disc's interior, far from its rim.
    CDisc3D wall(3.0);
    wall.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0}});
    const CRectangle3D tile(0.4, 0.4);
    EXPECT_EQ(wall.Distance(tile), 0.0);
    EXPECT_EQ(tile.Distance(wall), 0.0);
    // The tile beside the disc in its plane: 1 from the rim.
    CRectangle3D beside(0.4, 0.4);
    beside.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 2), {4.2, 0, 0}});
    EXPECT_NEAR(wall.Distance(beside), 1.0, 1e-12);
}

TEST(PairDispatch3D, CirclesAndDiscsAgainstBoxesByHand) {
    const CBox3D cube(1, 1, 1);
    // A ring round the cube's middle comes nearest to its vertical edges,
    // 3 - sqrt(0.5) away; the filled disc in its place cuts through the cube.
    EXPECT_NEAR(CCircle3D(3.0).Distance(cube), 3 - std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(cube.Distance(CCircle3D(3.0)), 3 - std::sqrt(0.5), 1e-12);
    EXPECT_EQ(CDisc3D(3.0).Distance(cube), 0.0);
    EXPECT_EQ(cube.Distance(CDisc3D(3.0)), 0.0);
    // Wholly inside: contact.
    EXPECT_EQ(CCircle3D(0.3).Distance(cube), 0.0);
    EXPECT_EQ(CDisc3D(0.3).Distance(cube), 0.0);
    // A disc level with the cube's top, 1 above it.
    CDisc3D lid(0.2);
    lid.SetLocalPose(Frame3x4{kIdentityRotation, {0.1, 0, 1.5}});
    EXPECT_NEAR(lid.Distance(cube), 1.0, 1e-12);
}

TEST(PairDispatch3D, SegmentsAndLinesAgainstCylindersByHand) {
    const CCylinder3D can(1.0, 2.0);
    EXPECT_NEAR(CSegment3D(Vec3{3, 0, -5}, Vec3{3, 0, 5}).Distance(can), 2.0, 1e-9);
    EXPECT_NEAR(CSegment3D(Vec3{0, 0, 3}, Vec3{0.5, 0, 4}).Distance(can), 2.0, 1e-9);
    EXPECT_NEAR(can.Distance(CSegment3D(Vec3{0, 0, 3}, Vec3{0.5, 0, 4})), 2.0, 1e-9);
    EXPECT_EQ(CLine3D(Vec3{0, 0, 0}, Vec3{1, 1, 1}).Distance(can), 0.0);
    // Past the rim at (1, 0, 1), skew: from (2, 0, 2) along (0, 1, 0).
    EXPECT_NEAR(CLine3D(Vec3{2, 0, 2}, Vec3{0, 1, 0}).Distance(can), std::sqrt(2.0), 1e-9);
}

TEST(PairDispatch3D, QueriesAllocateNothingAndAResultOnlyItsHandle) {
    namespace d = pair_dispatch_test_detail;
    std::mt19937_64 rng(5);
    for (uint32_t ca : d::kCodes)
        for (uint32_t cb : d::kCodes) {
            const d::SampledShape3D A = d::MakeShape(ca, rng), B = d::MakeShape(cb, rng);
            const int64_t before = OrteliaGetMemStats().liveBlocks;
            const double dist = A.entity->Distance(*B.entity);
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << std::hex << ca << " vs " << cb;
            // The predicates allocate nothing either.
            const int64_t allocationsBefore = OrteliaGetMemStats().allocations;
            (void)A.entity->Intersects(*B.entity);
            (void)A.entity->Contains(*B.entity);
            (void)A.entity->IsInside(*B.entity);
            EXPECT_EQ(OrteliaGetMemStats().allocations, allocationsBefore) << std::hex << ca << " vs " << cb;
            {
                const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
                EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before + 1) << std::hex << ca << " vs " << cb;
                EXPECT_NEAR(r->length, dist, 1e-9);
            }
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
        }
}
