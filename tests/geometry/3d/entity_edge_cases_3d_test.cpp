// The spatial entities' boundary cases through their own slots, each against
// a value worked out by hand (heights, Pythagoras, corner arithmetic).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/bodies/composite_body_3d.h"

namespace {
namespace entity_edge_cases_3d_test_detail {

using namespace geo3dtest;

Frame3x4 At(double x, double y, double z) { return Frame3x4{kIdentityRotation, {x, y, z}}; }

bool IsNoValue(double v) {
    uint64_t a, b;
    std::memcpy(&a, &v, sizeof a);
    std::memcpy(&b, &kNoValueMarker, sizeof b);
    return a == b;
}

// An elementary entity of a code no table lists (a solid variant not in use).
class CUnknownSolid3D final : public TPrimitive3D<CUnknownSolid3D> {
public:
    CUnknownSolid3D() : TPrimitive3D(0x3302) { UpdateBounds(); }
    int32_t GetDimension() const override { return 3; }
    bool IsEqual(const CGeometry3D&, double) const override { return false; }
    void UpdateBounds() override { halfExtentX = halfExtentY = halfExtentZ = boundingRadius = 1.0; }
    bool SetDimensions(const double*, const double*, const double*) override { return false; }
};

}  // namespace entity_edge_cases_3d_test_detail
}  // namespace

namespace eec3d = entity_edge_cases_3d_test_detail;

TEST(EntityEdgeCases3D, BoundingBoxCentringClonesAndResults) {
    using namespace geo3dtest;
    CSphere3D ball(0.5);
    ball.SetLocalPose(eec3d::At(1, 2, 3));
    const RtSharedPtr<CBox3D> box = ball.GetBoundingBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->sizeX, 1.0);
    EXPECT_EQ(box->sizeY, 1.0);
    EXPECT_EQ(box->sizeZ, 1.0);
    const Frame3x4 g = box->GetGlobalPose();
    EXPECT_NEAR(Len3(g.t - Vec3{1, 2, 3}), 0.0, 1e-15);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(g.R.m[k], kIdentityRotation.m[k]);

    CBox3D b(2, 4, 6);
    b.SetCenteredX(false);
    b.SetCenteredZ(false);
    EXPECT_EQ(b.localPose.t.x, 1.0);
    EXPECT_EQ(b.localPose.t.y, 0.0);
    EXPECT_EQ(b.localPose.t.z, 3.0);
    b.SetCenteredX(true);
    EXPECT_EQ(b.localPose.t.x, 0.0);

    // A clone follows its source's parent while it lives, then stands alone.
    RtSharedPtr<CPoseNode> parent = NewFrameNode();
    parent->SetLocalPose(eec3d::At(10, 0, 0));
    const RtSharedPtr<CSphere3D> s = MakeSharedSphere3D(1.0);
    s->SetLocalPose(eec3d::At(0, 1, 0));
    ASSERT_TRUE(CPoseNode::AttachChild(parent, s));
    const RtSharedPtr<CPrimitive3D> copy = s->ClonePrimitive();
    EXPECT_NEAR(Len3(copy->GetGlobalPosition() - Vec3{10, 1, 0}), 0.0, 1e-15);
    parent.Reset();
    EXPECT_NEAR(Len3(copy->GetGlobalPosition() - Vec3{0, 1, 0}), 0.0, 1e-15);

    EXPECT_FALSE(MakeSharedResultSegment(CSegment3D(Vec3{0, 0, 0}, Vec3{DBL_MAX, DBL_MAX, 0})));
    const RtSharedPtr<CSegment3D> zero = MakeSharedResultSegment(CSegment3D(Vec3{1, 1, 1}, Vec3{1, 1, 1}));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->length, 0.0);
    // Only an infinite length stands for no result: a NaN one is handed out.
    EXPECT_TRUE(MakeSharedResultSegment(std::nan(""), kIdentityFrame));
    EXPECT_FALSE(MakeSharedResultSegment(-INFINITY, kIdentityFrame));
}

TEST(EntityEdgeCases3D, CompositePartnersGetTheMirroredQuery) {
    using namespace geo3dtest;
    const RtSharedPtr<CCompositeBody3D> empty = CreateSharedCompositeBody3D();
    const CSphere3D ball(1.0);
    // Every child (there are none) lies inside; the empty body has no result.
    EXPECT_TRUE(ball.Contains(*empty));
    EXPECT_FALSE(ball.DistanceResult(*empty));
    const RtSharedPtr<CCompositeBody3D> body = CreateSharedCompositeBody3D();
    const RtSharedPtr<CSphere3D> child = MakeSharedSphere3D(0.5);
    child->SetLocalPose(eec3d::At(3, 0, 0));
    ASSERT_NE(body->AddEntity(RtSharedPtr<CGeometry3D>(child)), 0u);
    EXPECT_NEAR(ball.Distance(*body), 1.5, 1e-12);
    EXPECT_NEAR(body->Distance(ball), 1.5, 1e-12);
    EXPECT_EQ(ball.Intersects(*body), body->Intersects(ball));
    // The entity's result is the body's reversed: from the ball to the child.
    const RtSharedPtr<CSegment3D> r = ball.DistanceResult(*body);
    ASSERT_TRUE(r);
    EXPECT_NEAR(Len3(r->GetStart() - Vec3{1, 0, 0}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(r->GetEnd() - Vec3{2.5, 0, 0}), 0.0, 1e-12);
}

TEST(EntityEdgeCases3D, ShapesSizesEqualityAndBounds) {
    using namespace geo3dtest;
    CSphere3D ball(1.0);
    EXPECT_EQ(ball.halfExtentX, 1.0);
    EXPECT_EQ(ball.boundingRadius, 1.0);
    const double one = 1.0, zero = 0.0;
    EXPECT_TRUE(ball.SetDimensions(&one, nullptr, nullptr));
    EXPECT_EQ(ball.radius, 0.5);
    EXPECT_FALSE(CSphere3D(1).SetDimensions(&zero, &zero, &zero));
    EXPECT_FALSE(CCircle3D(1).SetDimensions(&zero, &zero, &zero));
    EXPECT_FALSE(CDisc3D(1).SetDimensions(&zero, &zero, &zero));
    EXPECT_FALSE(CCylinder3D(1, 1).SetDimensions(&zero, &zero, &zero));
    EXPECT_FALSE(CBox3D(1, 1, 1).SetDimensions(&zero, &zero, &zero));
    EXPECT_TRUE(CRectangle3D(1, 1).SetDimensions(&zero, &one, nullptr));

    const CCylinder3D can(1, 4);
    EXPECT_EQ(can.halfExtentZ, 2.0);
    EXPECT_NEAR(can.boundingRadius, std::sqrt(5.0), 1e-15);
    EXPECT_NEAR(can.Volume(), 4 * M_PI, 1e-14);
    CCylinder3D lying(1, 4);
    lying.SetLocalPose(Frame3x4{AxisAngle({0, 1, 0}, M_PI / 2), {0, 0, 0}});
    const Vec3 lo = lying.GetBoundsMin(), hi = lying.GetBoundsMax();
    EXPECT_NEAR(Len3(lo - Vec3{-2, -1, -1}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(hi - Vec3{2, 1, 1}), 0.0, 1e-12);
    CCircle3D rim(2);
    rim.SetLocalPose(Frame3x4{AxisAngle({0, 1, 0}, M_PI / 2), {1, 1, 1}});
    EXPECT_NEAR(Len3(rim.GetBoundsMin() - Vec3{1, -1, -1}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(rim.GetBoundsMax() - Vec3{1, 3, 3}), 0.0, 1e-12);

    // Discs hold their centres to 1e-12, circles to the tolerance.
    CDisc3D d1(1), d2(1);
    CCircle3D c1(1), c2(1);
    d1.SetLocalPose(eec3d::At(1000, 0, 0));
    d2.SetLocalPose(eec3d::At(1000.000001, 0, 0));
    c1.SetLocalPose(eec3d::At(1000, 0, 0));
    c2.SetLocalPose(eec3d::At(1000.000001, 0, 0));
    EXPECT_FALSE(d1.IsEqual(d2, 1e-6));
    EXPECT_TRUE(c1.IsEqual(c2, 1e-6));
    // Opposite normals: planes differ, circles agree; a line is the line
    // through another of its points the other way.
    EXPECT_FALSE(CPlane3D(Vec3{0, 0, 0}, Vec3{0, 0, 1}).IsEqual(CPlane3D(Vec3{0, 0, 0}, Vec3{0, 0, -1}), 1e-9));
    c2.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI), {1000, 0, 0}});
    EXPECT_TRUE(c1.IsEqual(c2, 1e-9));
    EXPECT_TRUE(CLine3D(Vec3{0, 0, 0}, Vec3{1, 1, 0}).IsEqual(CLine3D(Vec3{3, 3, 0}, Vec3{-2, -2, 0}), 1e-9));
    EXPECT_FALSE(CLine3D(Vec3{0, 0, 0}, Vec3{1, 1, 0}).IsEqual(CLine3D(Vec3{3, 3.001, 0}, Vec3{-2, -2, 0}), 1e-9));
    CBox3D b1(1, 2, 3), b2(2, 1, 3);
    b2.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, M_PI / 2), {0, 0, 0}});
    EXPECT_TRUE(b1.IsEqual(b2, 1e-9));
    EXPECT_TRUE(CSegment3D(Vec3{0, 0, 0}, Vec3{1, 2, 3}).IsEqual(CSegment3D(Vec3{1, 2, 3}, Vec3{0, 0, 0}), 1e-9));
}

TEST(EntityEdgeCases3D, SolidPairs) {
    using namespace geo3dtest;
    // An elementary partner of a code in no table.
    const eec3d::CUnknownSolid3D unknown;
    const CPrimitive3D* solids[] = {new CSphere3D(1), new CBox3D(1, 1, 1), new CCylinder3D(1, 1)};
    for (const CPrimitive3D* s : solids) {
        EXPECT_TRUE(s->Intersects(unknown));
        EXPECT_TRUE(s->Contains(unknown));
        EXPECT_TRUE(eec3d::IsNoValue(s->Distance(unknown)));
        // Its result stays the default: zero length at the partner's origin.
        eec3d::CUnknownSolid3D placed;
        placed.SetLocalPose(eec3d::At(0.5, 0.25, 0));
        const RtSharedPtr<CSegment3D> r = s->DistanceResult(placed);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->length, 0.0);
        EXPECT_NEAR(Len3(r->GetStart() - Vec3{0.5, 0.25, 0}), 0.0, 1e-15);
        // Far apart the prefilter answers first.
        eec3d::CUnknownSolid3D far;
        far.SetLocalPose(eec3d::At(100, 0, 0));
        EXPECT_FALSE(s->Contains(far));
        EXPECT_FALSE(s->Intersects(far));
        delete s;
    }
    // Touching spheres and 1e-6 apart.
    CSphere3D a(1), b(2);
    b.SetLocalPose(eec3d::At(3, 0, 0));
    EXPECT_EQ(a.Distance(b), 0.0);
    EXPECT_TRUE(a.Intersects(b));
    b.SetLocalPose(eec3d::At(3.000001, 0, 0));
    EXPECT_NEAR(a.Distance(b), 1e-6, 1e-12);
    EXPECT_FALSE(a.Intersects(b));
    // A box on and above a plane.
    const CPlane3D ground;
    CBox3D box(1, 1, 1);
    box.SetLocalPose(eec3d::At(0, 0, 0.5));
    EXPECT_TRUE(box.Intersects(ground));
    EXPECT_EQ(box.Distance(ground), 0.0);
    box.SetLocalPose(eec3d::At(0, 0, 1.0));
    EXPECT_NEAR(box.Distance(ground), 0.5, 1e-15);
    EXPECT_NEAR(ground.Distance(box), 0.5, 1e-15);
    EXPECT_FALSE(ground.Intersects(box));
    // Boxes turned half round about z against each other.
    CBox3D turned(2, 2, 2);
    turned.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, M_PI), {3, 0, 0}});
    EXPECT_NEAR(CBox3D(2, 2, 2).Distance(turned), 1.0, 1e-12);
    EXPECT_FALSE(CBox3D(2, 2, 2).Intersects(turned));
    turned.SetLocalPose(Frame3x4{AxisAngle({0, 0, 1}, M_PI), {2, 0, 0}});
    EXPECT_TRUE(CBox3D(2, 2, 2).Intersects(turned));
    // A segment ending exactly r from the centre along its axis.
    CSegment3D seg(Vec3{1, 0, 0}, Vec3{3, 0, 0});
    EXPECT_TRUE(CSphere3D(1).Intersects(seg));
    EXPECT_TRUE(seg.Intersects(CSphere3D(1)));
    // Spheres never lie inside flat shapes.
    EXPECT_FALSE(CSphere3D(0.1).IsInside(ground));
    EXPECT_FALSE(CSphere3D(0.1).IsInside(CDisc3D(5)));
    EXPECT_FALSE(CSphere3D(0.1).IsInside(CRectangle3D(5, 5)));
}

TEST(EntityEdgeCases3D, PlaneAndRectanglePairs) {
    using namespace geo3dtest;
    const CPlane3D ground;
    const CLine3D level(Vec3{0, 0, 2}, Vec3{1, 0, 0});
    EXPECT_EQ(level.Distance(ground), 2.0);
    EXPECT_EQ(ground.Distance(level), 2.0);
    EXPECT_FALSE(ground.Intersects(level));
    const CLine3D tilted(Vec3{0, 0, 2}, Vec3{1, 0, 1e-9});
    EXPECT_EQ(ground.Distance(tilted), 0.0);
    EXPECT_TRUE(ground.Intersects(tilted));
    // Parallel planes 3 apart; crossing planes.
    const CPlane3D above(Vec3{0, 0, 3}, Vec3{0, 0, -1});
    EXPECT_EQ(ground.Distance(above), 3.0);
    EXPECT_FALSE(ground.Intersects(above));
    const CPlane3D steep(Vec3{0, 0, 3}, Vec3{0, 1, 1});
    EXPECT_EQ(ground.Distance(steep), 0.0);
    EXPECT_TRUE(ground.Intersects(steep));
    EXPECT_TRUE(CPlane3D(Vec3{0, 0, 0}, Vec3{0, 0, -1}).IsInside(ground));
    // A segment with an end on the plane meets it; one above does not.
    EXPECT_TRUE(ground.Intersects(CSegment3D(Vec3{0, 0, 0}, Vec3{1, 1, 1})));
    EXPECT_FALSE(ground.Intersects(CSegment3D(Vec3{0, 0, 0.1}, Vec3{1, 1, 1})));
    // A disc of radius 1 tilted 30 degrees reaches 0.5 down from its centre.
    for (const double h : {0.4, 0.6}) {
        CDisc3D disc(1);
        disc.SetLocalPose(Frame3x4{AxisAngle({1, 0, 0}, M_PI / 6), {0, 0, h}});
        EXPECT_NEAR(ground.Distance(disc), h == 0.4 ? 0.0 : 0.1, 1e-12);
        EXPECT_NEAR(disc.Distance(ground), h == 0.4 ? 0.0 : 0.1, 1e-12);
        EXPECT_EQ(ground.Intersects(disc), h == 0.4);
    }
    // A rectangle in the plane and lifted by 1e-6.
    CRectangle3D sheet(2, 1);
    EXPECT_TRUE(sheet.Intersects(ground));
    EXPECT_TRUE(sheet.IsInside(ground));
    EXPECT_TRUE(ground.Contains(sheet));
    sheet.SetLocalPose(eec3d::At(0, 0, 1e-6));
    EXPECT_FALSE(sheet.Intersects(ground));
    EXPECT_FALSE(sheet.IsInside(ground));
    EXPECT_NEAR(sheet.Distance(ground), 1e-6, 1e-15);
    // A rectangle lies in no curve or point.
    const CRectangle3D dot(0, 0);
    EXPECT_FALSE(dot.IsInside(CPoint3D()));
    EXPECT_FALSE(dot.IsInside(CLine3D()));
    EXPECT_FALSE(dot.IsInside(CSegment3D(Vec3{-1, 0, 0}, Vec3{1, 0, 0})));
    EXPECT_FALSE(dot.IsInside(CCircle3D(1)));
}

TEST(EntityEdgeCases3D, CurvePointAndSegmentPairs) {
    using namespace geo3dtest;
    // A point just over a disc's centre.
    EXPECT_TRUE(CDisc3D(1).Intersects(CPoint3D(Vec3{0, 0, 1e-13})));
    EXPECT_FALSE(CDisc3D(1).Intersects(CPoint3D(Vec3{0, 0, 1e-11})));
    // On a circle and at its centre.
    EXPECT_TRUE(CCircle3D(1).Intersects(CPoint3D(Vec3{0.6, 0.8, 0})));
    EXPECT_NEAR(CCircle3D(1).Distance(CPoint3D()), 1.0, 1e-15);
    EXPECT_NEAR(CPoint3D().Distance(CCircle3D(1)), 1.0, 1e-15);
    // Skew, crossing and parallel lines.
    const CLine3D x(Vec3{0, 0, 0}, Vec3{1, 0, 0});
    EXPECT_NEAR(x.Distance(CLine3D(Vec3{0, 1, 0}, Vec3{0, 0, 1})), 1.0, 1e-12);
    EXPECT_FALSE(x.Intersects(CLine3D(Vec3{0, 1, 0}, Vec3{0, 0, 1})));
    EXPECT_NEAR(x.Distance(CLine3D(Vec3{5, 0, 0}, Vec3{0, 0, 1})), 0.0, 1e-12);
    EXPECT_TRUE(x.Intersects(CLine3D(Vec3{5, 0, 0}, Vec3{0, 0, 1})));
    EXPECT_NEAR(x.Distance(CLine3D(Vec3{0, 2, 0}, Vec3{-1, 0, 0})), 2.0, 1e-12);
    // A segment of length 2 about the origin and points past its end.
    const CSegment3D seg(Vec3{-1, 0, 0}, Vec3{1, 0, 0});
    EXPECT_TRUE(seg.Intersects(CPoint3D(Vec3{1 + 1e-13, 0, 0})));
    EXPECT_FALSE(seg.Intersects(CPoint3D(Vec3{1.001, 0, 0})));
    EXPECT_TRUE(CPoint3D(Vec3{1 + 1e-13, 0, 0}).IsInside(seg));
    // On a line and 1e-11 off it.
    EXPECT_TRUE(seg.IsInside(x));
    EXPECT_TRUE(x.Contains(seg));
    const CSegment3D off(Vec3{-1, 1e-11, 0}, Vec3{1, 1e-11, 0});
    EXPECT_FALSE(off.IsInside(x));
    EXPECT_FALSE(x.Contains(off));
    // Points: only a coincident one; a point in a box both ways.
    EXPECT_TRUE(CPoint3D(Vec3{1, 2, 3}).Contains(CPoint3D(Vec3{1, 2, 3})));
    EXPECT_FALSE(CPoint3D(Vec3{1, 2, 3}).Contains(CPoint3D(Vec3{1, 2, 3.001})));
    EXPECT_TRUE(CBox3D(1, 1, 1).Contains(CPoint3D(Vec3{0.4, 0, 0})));
    EXPECT_TRUE(CPoint3D(Vec3{0.4, 0, 0}).IsInside(CBox3D(1, 1, 1)));
    // Circles inside circles only when they coincide, either way up.
    CCircle3D flipped(1);
    flipped.SetLocalPose(Frame3x4{AxisAngle({0, 1, 0}, M_PI), {0, 0, 0}});
    EXPECT_TRUE(flipped.IsInside(CCircle3D(1)));
    EXPECT_FALSE(CCircle3D(0.5).IsInside(CCircle3D(1)));
}

TEST(EntityEdgeCases3D, ClosestPointResults) {
    using namespace geo3dtest;
    // Two points, one below a parent: from the asking point to the other, in
    // global coordinates.
    RtSharedPtr<CPoseNode> parent = NewFrameNode();
    parent->SetLocalPose(eec3d::At(0, 0, 5));
    const RtSharedPtr<CPoint3D> p = MakeSharedInPlace<CPoint3D>(Vec3{1, 0, 0});
    ASSERT_TRUE(CPoseNode::AttachChild(parent, p));
    const CPoint3D q(Vec3{1, 3, 1});
    const RtSharedPtr<CSegment3D> r = p->DistanceResult(q);
    ASSERT_TRUE(r);
    EXPECT_NEAR(Len3(r->GetStart() - Vec3{1, 0, 5}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(r->GetEnd() - Vec3{1, 3, 1}), 0.0, 1e-12);
    EXPECT_NEAR(r->length, 5.0, 1e-12);
    const RtSharedPtr<CSegment3D> same = q.DistanceResult(CPoint3D(Vec3{1, 3, 1}));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->length, 0.0);
    // Parallel planes 2 apart: from the asking plane's origin to its foot.
    const CPlane3D low(Vec3{1, 1, 0}, Vec3{0, 0, 1}), high(Vec3{0, 0, 2}, Vec3{0, 0, 1});
    const RtSharedPtr<CSegment3D> gap = low.DistanceResult(high);
    ASSERT_TRUE(gap);
    EXPECT_NEAR(gap->length, 2.0, 1e-12);
    EXPECT_NEAR(Len3(gap->GetStart() - Vec3{1, 1, 0}), 0.0, 1e-12);
    EXPECT_NEAR(Len3(gap->GetEnd() - Vec3{1, 1, 2}), 0.0, 1e-12);
    // Crossing planes: zero length on both.
    const CPlane3D wall(Vec3{3, 0, 0}, Vec3{1, 0, 0});
    const RtSharedPtr<CSegment3D> cut = low.DistanceResult(wall);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->length, 0.0);
    EXPECT_NEAR(cut->GetStart().z, 0.0, 1e-12);
    EXPECT_NEAR(cut->GetStart().x, 3.0, 1e-12);
    // A disc whose centre lies in a box: zero length at the centre; moved out
    // with its rim through a face: zero length on that face.
    CDisc3D disc(1);
    disc.SetLocalPose(Frame3x4{AxisAngle({1, 1, 0}, 0.7), {0.2, 0.1, 0}});
    const CBox3D box(2, 2, 2);
    const RtSharedPtr<CSegment3D> in = disc.DistanceResult(box);
    ASSERT_TRUE(in);
    EXPECT_NEAR(in->length, 0.0, 1e-12);
    EXPECT_NEAR(Len3(in->GetStart() - Vec3{0.2, 0.1, 0}), 0.0, 1e-12);
    disc.SetLocalPose(eec3d::At(1.5, 0, 0));
    const RtSharedPtr<CSegment3D> face = disc.DistanceResult(box);
    ASSERT_TRUE(face);
    EXPECT_NEAR(face->length, 0.0, 1e-12);
    EXPECT_NEAR(face->GetStart().x, 1.0, 1e-12);
}

// Every bounded shape at random poses, as a root and below a turned parent:
// each sample of its surface (in its own frame, mapped by hand) lies in the
// global bounds and within the half extents and the bounding radius, and
// the bounds are tight: on every side a sample comes within the sampling
// step. The bounding box spans the same bounds.
TEST(EntityEdgeCases3D, BoundsAgainstSampledShapes) {
    using namespace geo3dtest;
    std::mt19937_64 rng(11103);
    std::uniform_real_distribution<double> size(0.2, 2.0);
    constexpr int kN = 720;
    for (int round = 0; round < 40; ++round) {
        const double a = size(rng), b = size(rng), c = size(rng);
        std::vector<Vec3> local;
        RtSharedPtr<CPrimitive3D> shape;
        const auto ring = [&](double r, double z) {
            for (int k = 0; k < kN; ++k)
                local.push_back({r * std::cos(2 * M_PI * k / kN), r * std::sin(2 * M_PI * k / kN), z});
        };
        switch (round % 7) {
            case 0:
                shape = MakeSharedSegment3D(-a, 0, 0, a, 0, 0);
                local = {{-a, 0, 0}, {a, 0, 0}};
                break;
            case 1: shape = MakeSharedCircle3D(a); ring(a, 0); break;
            case 2: shape = MakeSharedDisc3D(a); ring(a, 0); break;
            case 3:
                shape = MakeSharedRectangle3D(a, b);
                for (const double x : {-a / 2, a / 2})
                    for (const double y : {-b / 2, b / 2}) local.push_back({x, y, 0});
                break;
            case 4:
                shape = MakeSharedBox3D(a, b, c);
                for (int i = 0; i < 8; ++i) local.push_back({i & 1 ? a / 2 : -a / 2, i & 2 ? b / 2 : -b / 2, i & 4 ? c / 2 : -c / 2});
                break;
            case 5: shape = MakeSharedCylinder3D(a, b); ring(a, -b / 2); ring(a, b / 2); break;
            default: {
                shape = MakeSharedSphere3D(a);
                for (int i = 0; i <= 90; ++i)
                    for (int k = 0; k < 180; ++k) {
                        const double th = M_PI * i / 90, ph = 2 * M_PI * k / 180;
                        local.push_back({a * std::sin(th) * std::cos(ph), a * std::sin(th) * std::sin(ph), a * std::cos(th)});
                    }
                break;
            }
        }
        const double step = (round % 7 == 6 ? 2 * M_PI / 180 : 2 * M_PI / kN) * 2.0 * (a + b + c);
        shape->SetLocalPose(RandomFrame(rng, 3.0));
        RtSharedPtr<CPoseNode> parent;
        if (round % 2) {
            parent = NewFrameNode();
            parent->SetLocalPose(RandomFrame(rng, 2.0));
            ASSERT_TRUE(CPoseNode::AttachChild(parent, shape));
        }
        SCOPED_TRACE(testing::Message() << std::hex << shape->typeId << std::dec << " round " << round);
        const Frame3x4 up = parent ? parent->localPose : kIdentityFrame;
        const Vec3 lo = shape->GetBoundsMin(), hi = shape->GetBoundsMax();
        Vec3 mn{DBL_MAX, DBL_MAX, DBL_MAX}, mx{-DBL_MAX, -DBL_MAX, -DBL_MAX};
        for (const Vec3& q : local) {
            EXPECT_LE(std::fabs(q.x), shape->halfExtentX + 1e-12);
            EXPECT_LE(std::fabs(q.y), shape->halfExtentY + 1e-12);
            EXPECT_LE(std::fabs(q.z), shape->halfExtentZ + 1e-12);
            EXPECT_LE(Len3(q), shape->boundingRadius + 1e-12);
            const Vec3 p = Map(up, Map(shape->localPose, q));
            mn = {std::fmin(mn.x, p.x), std::fmin(mn.y, p.y), std::fmin(mn.z, p.z)};
            mx = {std::fmax(mx.x, p.x), std::fmax(mx.y, p.y), std::fmax(mx.z, p.z)};
        }
        const double slack = (round % 7 == 0 || round % 7 == 3 || round % 7 == 4) ? 1e-12 : step * step;
        const double lows[] = {lo.x, lo.y, lo.z}, highs[] = {hi.x, hi.y, hi.z};
        const double mins[] = {mn.x, mn.y, mn.z}, maxs[] = {mx.x, mx.y, mx.z};
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(lows[k], mins[k] + 1e-12);
            EXPECT_GE(highs[k], maxs[k] - 1e-12);
            EXPECT_GE(lows[k], mins[k] - slack);
            EXPECT_LE(highs[k], maxs[k] + slack);
        }
        const RtSharedPtr<CBox3D> box = shape->GetBoundingBox();
        ASSERT_TRUE(box);
        EXPECT_NEAR(Len3(box->GetBoundsMin() - lo), 0.0, 1e-12);
        EXPECT_NEAR(Len3(box->GetBoundsMax() - hi), 0.0, 1e-12);
    }
}

// The rim point nearest a line, against the rim sampled every tenth of a
// degree: on the circle, and no sample nearer the line. On the circle's
// axis every rim point is as near: (r, 0, 0).
TEST(EntityEdgeCases3D, RimPointNearestALineAgainstSamples) {
    using namespace geo3dtest;
    std::mt19937_64 rng(11109);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const auto lineDistance = [](const Vec3& x, const Vec3& p, const Vec3& d) {
        const Vec3 w = x - p;
        const Vec3 off = w - Dot(w, d) * d;
        return Len3(off);
    };
    for (int round = 0; round < 60; ++round) {
        const double r = 0.3 + std::fabs(u(rng)) * 2.0;
        Vec3 d{u(rng), u(rng), u(rng)};
        if (round % 10 == 0) d = {0.0, 1e-3 * u(rng), 1.0};    // nearly along the axis
        d = (1.0 / Len3(d)) * d;
        const Vec3 p{2.0 * u(rng), 2.0 * u(rng), 2.0 * u(rng)};
        const CLine3D line;
        const Frame3x4 pose{RotationAlongDirection(d), p};
        SCOPED_TRACE(testing::Message() << "round " << round);
        const Vec3 c = ClosestPointOnCircleToLine(r, line, pose, p, d);
        EXPECT_NEAR(std::hypot(c.x, c.y), r, 1e-9);
        EXPECT_NEAR(c.z, 0.0, 1e-12);
        double best = INFINITY;
        for (int k = 0; k < 3600; ++k) {
            const double a = 2 * M_PI * k / 3600;
            best = std::fmin(best, lineDistance({r * std::cos(a), r * std::sin(a), 0}, p, d));
        }
        EXPECT_LE(lineDistance(c, p, d), best + 1e-9);
    }
    const Vec3 axis{0, 0, 1};
    const Vec3 c = ClosestPointOnCircleToLine(1.5, CLine3D(), Frame3x4{RotationAlongDirection(axis), {0, 0, 2}}, {0, 0, 2}, axis);
    EXPECT_NEAR(Len3(c - Vec3{1.5, 0, 0}), 0.0, 1e-15);
}
