// The spatial shapes: sizes and bounds, box corners and faces, segment ends,
// the setters, equality, clones and the pose node's global setters.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "geometry/3d/shapes_3d_support.h"
#include "math/frames/angle_sequences.h"
#include "ortelia/ortelia.h"

namespace {

using namespace geo3dtest;

// Pins the numbers and the ownership rules of the spatial shapes. The earlier tests build shapes
// directly and compare their bounds, faces, edges, poses and equality with values worked out by
// hand or by a second route, in one test bit for bit. Later ones link shapes into parent and child
// nodes, then compare the library's count of live blocks before and after an inner scope, so every
// handle must be released inside that scope.
void ExpectShapeVec3Near(const Vec3& a, const Vec3& b, double tol = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The rotation acts first and the translation second, so t is where the shape's own origin ends
// up.
Frame3x4 ShapeTurn(Vec3 axis, double angle, Vec3 t = {0, 0, 0}) { return Frame3x4{AxisAngle(axis, angle), t}; }

TEST(Shapes3D, SizesBoundsAndVolumes) {
    const CCylinder3D cyl(1.0, 4.0);
    EXPECT_EQ(cyl.GetTypeId(), 0x3301u);
    EXPECT_EQ(cyl.GetDimension(), 3);
    ExpectShapeVec3Near(cyl.GetSize(), {2, 2, 4});
    // The farthest points are on the cap rims, 1 from the axis and 2 from the middle: sqrt(1 + 4).
    EXPECT_DOUBLE_EQ(cyl.GetBoundingRadius(), std::sqrt(5.0));
    EXPECT_NEAR(cyl.Volume(), 4 * M_PI, 1e-12);

    CCylinder3D alongX(1.0, 4.0);
    // A quarter turn about y lays the height of 4 along x, so the bounds become 2 in x and stay at
    // the radius 1 in y and z.
    alongX.SetLocalPose(ShapeTurn({0, 1, 0}, M_PI / 2));
    ExpectShapeVec3Near(alongX.GetBoundsMin(), {-2, -1, -1});
    ExpectShapeVec3Near(alongX.GetBoundsMax(), {2, 1, 1});

    const Vec3 t{1, 2, 3};
    // A circle has no thickness along its normal. Flat, its box is thin in z; turned a quarter
    // about y, it is thin in x.
    CCircle3D flat(2.0), upright(2.0);
    flat.SetLocalPose({kIdentityRotation, t});
    upright.SetLocalPose(ShapeTurn({0, 1, 0}, M_PI / 2, t));
    ExpectShapeVec3Near(flat.GetBoundsMin(), t - Vec3{2, 2, 0});
    ExpectShapeVec3Near(flat.GetBoundsMax(), t + Vec3{2, 2, 0});
    ExpectShapeVec3Near(upright.GetBoundsMin(), t - Vec3{0, 2, 2});
    ExpectShapeVec3Near(upright.GetBoundsMax(), t + Vec3{0, 2, 2});

    const CSphere3D unit(1.0);
    ExpectShapeVec3Near(unit.GetSize(), {2, 2, 2});
    EXPECT_EQ(unit.GetBoundingRadius(), 1.0);
    EXPECT_NEAR(CSphere3D(2.0).Volume(), 4.0 / 3.0 * M_PI * 8.0, 1e-12);
    EXPECT_EQ(CBox3D(2, 3, 4).Volume(), 24.0);
    // Unbounded shapes report DBL_MAX as their radius and not infinity; only the doubling for a
    // full size overflows.
    EXPECT_EQ(CLine3D().GetBoundingRadius(), DBL_MAX);
    EXPECT_EQ(CPlane3D().GetSize().x, INFINITY);    // twice DBL_MAX
    EXPECT_EQ(CDisc3D(-1.0).radius, 0.0);    // negative sizes clamp to 0

    // A tilted box's bounds from its eight corners.
    CBox3D box(2, 2, 2);
    // The corner at (1, 1) turns by 45 degrees onto the x axis at distance sqrt(2), while the
    // extent along z stays 1.
    box.SetLocalPose(ShapeTurn({0, 0, 1}, M_PI / 4));
    EXPECT_NEAR(box.GetBoundsMax().x, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(box.GetBoundsMax().z, 1.0, 1e-12);
}

TEST(Shapes3D, BoxCornersAndFaces) {
    const CBox3D box(2, 4, 6);
    Vec3 corners[8];
    box.GetCorners(corners);
    // The index is read as bits, x lowest: 5 is 101 in binary, so x and z take their positive half
    // and y its negative one.
    ExpectShapeVec3Near(corners[5], {1, -2, 3});
    ExpectShapeVec3Near(corners[0], {-1, -2, -3});
    ExpectShapeVec3Near(corners[7], {1, 2, 3});

    // Face 1 looks along +x. Its width runs along the box's z (6) and its height along y (4), and
    // its third axis is the outward normal.
    const CRectangle3D f1 = box.MakeFace(1);
    EXPECT_EQ(f1.width, 6.0);
    EXPECT_EQ(f1.height, 4.0);
    ExpectShapeVec3Near(f1.GetGlobalPosition(), {1, 0, 0});
    ExpectShapeVec3Near(Column(f1.GetGlobalPose().R, 2), {1, 0, 0});
    const CRectangle3D f2 = box.MakeFace(2);
    EXPECT_EQ(f2.width, 2.0);
    EXPECT_EQ(f2.height, 6.0);
    ExpectShapeVec3Near(f2.GetGlobalPosition(), {0, -2, 0});
    // An index past the six faces gives a rectangle of zero size and not a failure.
    EXPECT_EQ(box.MakeFace(6).width, 0.0);

    // Every face's corners are box corners: the faces cover the surface.
    CRectangle3D faces[6];
    box.GetFaces(faces);
    for (int i = 0; i < 6; ++i) {
        Vec3 fc[4];
        faces[i].GetCorners(fc);
        for (const Vec3& c : fc) {
            EXPECT_NEAR(std::fabs(c.x), 1.0, 1e-12) << i;
            EXPECT_NEAR(std::fabs(c.y), 2.0, 1e-12) << i;
            EXPECT_NEAR(std::fabs(c.z), 3.0, 1e-12) << i;
        }
    }
    ExpectShapeVec3Near(faces[4].GetGlobalPosition(), {0, 0, -3});
}

TEST(Shapes3D, SegmentEndsAndRectangleEdges) {
    CSegment3D s(Vec3{0, 0, 0}, Vec3{2, 0, 0});
    EXPECT_EQ(s.length, 2.0);
    // A segment's frame sits at its midpoint with x pointing from start to end.
    ExpectShapeVec3Near(s.GetGlobalPosition(), {1, 0, 0});
    EXPECT_EQ(s.GetGlobalPose().R.m[0], 1.0);
    CSegment3D r = s;
    r.Reverse();
    ExpectShapeVec3Near(r.GetStart(), {2, 0, 0});
    ExpectShapeVec3Near(Column(r.GetGlobalPose().R, 0), {-1, 0, 0});
    // Moving the start keeps the end where it is, so the midpoint, direction and length all have
    // to be derived again.
    s.SetStart({1, 1, 0});
    ExpectShapeVec3Near(s.GetEnd(), {2, 0, 0});
    ExpectShapeVec3Near(s.GetStart(), {1, 1, 0});

    // An arbitrary direction: the x axis runs from start to end.
    const Vec3 a{0.3, -1.2, 2.0}, b{-1.7, 0.4, -0.5};
    const CSegment3D t(a, b);
    ExpectShapeVec3Near(t.GetStart(), a);
    ExpectShapeVec3Near(t.GetEnd(), b);
    // The line is anchored at the segment's start and not at the midpoint that the segment's own
    // frame uses.
    const RtSharedPtr<CLine3D> line = t.GetLine();
    ExpectShapeVec3Near(line->GetGlobalPosition(), a);

    const CSegment3D zero;
    EXPECT_EQ(zero.halfExtentX, 0.0);
    EXPECT_EQ(zero.GetGlobalPose().R.m[0], 1.0);
    // Infinite length marks the lack of a result. Clone still copies such a segment, while
    // ClonePrimitive and MakeSharedResultSegment return null for it; a segment of length zero is a
    // genuine result and must not be dropped.
    EXPECT_EQ(MakeNoResultSegment3D().length, INFINITY);
    EXPECT_FALSE(MakeNoResultSegment3D().ClonePrimitive());
    EXPECT_TRUE(MakeNoResultSegment3D().Clone());
    EXPECT_FALSE(MakeSharedResultSegment(MakeNoResultSegment3D()));
    const RtSharedPtr<CSegment3D> z = MakeSharedResultSegment(zero);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->length, 0.0);

    // A result given in a frame: its ends are the frame's images of the
    // points; an end at DBL_MAX is no result.
    const Frame3x4 frame{RotationFromRotationVector({0.4, -1.1, 0.7}), {1.5, -0.25, 3.0}};
    Vec3 fa = a, fb = b;
    TransformPoint(frame, fa);
    TransformPoint(frame, fb);
    const RtSharedPtr<CSegment3D> posed = MakeSharedResultSegment(a, b, frame);
    ASSERT_TRUE(posed);
    ExpectShapeVec3Near(posed->GetStart(), fa);
    ExpectShapeVec3Near(posed->GetEnd(), fb);
    // A rigid frame keeps lengths, so the expected length comes from the points before they are
    // posed.
    EXPECT_NEAR(posed->length, std::sqrt(Dot(b - a, b - a)), 1e-12);
    EXPECT_NEAR(posed->halfExtentX, posed->length / 2.0, 1e-15);
    EXPECT_FALSE(MakeSharedResultSegment(a, Vec3{DBL_MAX, 0.0, 0.0}, frame));

    CRectangle3D rect(2, 4);
    CSegment3D edges[4];
    // The edges run round the rectangle: edge 1 climbs the right side, and edge 3 closes the loop
    // at (-1, -2).
    rect.GetEdges(edges);
    ExpectShapeVec3Near(edges[1].GetStart(), {1, -2, 0});
    ExpectShapeVec3Near(edges[1].GetEnd(), {1, 2, 0});
    ExpectShapeVec3Near(edges[3].GetEnd(), {-1, -2, 0});

    // The constructor takes global corners but stores them in the triangle's own plane, so the
    // stored z is 0 while GetGlobalVertices gives the originals back. GetEdges works in the stored
    // coordinates, as the last check shows.
    const CTriangle3D tri(Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1});
    Vec3 q[3];
    tri.GetGlobalVertices(q);
    ExpectShapeVec3Near(q[2], {0, 0, 1});
    for (const Vec3& v : tri.vertices) EXPECT_NEAR(v.z, 0.0, 1e-15);
    const SegmentTriple3D te = tri.GetEdges();
    EXPECT_NEAR(te.segments[0].length, std::sqrt(2.0), 1e-12);
    ExpectShapeVec3Near(te.segments[2].GetEnd(), tri.vertices[0]);
}

// A turn along the z axis, or of no direction, takes its angles from the
// signs of the direction's zeros and of z alone: at every size of z and in
// every sign (a NaN aside) it is the angles' own turn, bit for bit, and a
// result segment posed along it is the library's product of the frame with
// that turn (PreMultiplyFrame).
TEST(Shapes3D, TurnsAlongTheZAxisAreTheirAnglesOwn) {
    // The reference route goes through the angles. Elevation is negated because a positive turn
    // about y tips the x axis towards -z.
    const auto byAngles = [](const Vec3& v) {
        const SphericalCoordinates3D s = CartesianToSpherical(v);
        RotationMatrix r;
        RotationFromAnglesZYX(Vec3{s.azimuth, -s.elevation, 0.0}, r);
        return r;
    };
    // Comparing bits tells -0.0 from 0.0 and lets a NaN match itself, neither of which == does.
    const auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    // The list takes in subnormal values and magnitudes whose squares underflow or overflow, such
    // as 1e-160 and 1e160, where a length computed from squares would lose z.
    const double sizes[] = {0.0, 4.9e-324, 1e-310, 1e-160, 1e-150, 0.5, 1.0, 3.0, 1e150, 1e160, 1e300, INFINITY, NAN};
    // The three bits set the signs of x, y and z, so 8 sign patterns over 13 sizes give 104
    // directions.
    for (int signs = 0; signs < 8; ++signs) {
        for (const double size : sizes) {
            const Vec3 v{std::copysign(0.0, signs & 1 ? -1.0 : 1.0), std::copysign(0.0, signs & 2 ? -1.0 : 1.0),
                         std::copysign(size, signs & 4 ? -1.0 : 1.0)};
            const RotationMatrix turn = RotationAlongDirection(v), angles = byAngles(v);
            for (int i = 0; i < 9; ++i) ASSERT_EQ(bits(turn.m[i]), bits(angles.m[i])) << signs << " " << size << " " << i;
        }
    }
    // Ends one above the other, their zeros' signs apart too.
    const Frame3x4 frame{RotationFromRotationVector({0.4, -1.1, 0.7}), {1.5, -0.25, 3.0}};
    // Each pair differs along z at most. The first gives b - a = (-0, 0, 3), which keeps a
    // negative zero; the last gives all zeros and so no direction.
    const Vec3 ends[][2] = {{{0.0, 0.0, -1.0}, {-0.0, 0.0, 2.0}},
                            {{0.0, -0.0, 0.5}, {-0.0, 0.0, -0.5}},
                            {{0.25, -1.5, 3.0}, {0.25, -1.5, 1e-9}},
                            {{0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}}};
    for (const auto& [a, b] : ends) {
        const RtSharedPtr<CSegment3D> segment = MakeSharedResultSegment(a, b, frame);
        ASSERT_TRUE(segment);
        const Vec3 d = b - a;
        // The midpoint is formed as 0.5 * a + 0.5 * b because the bits are compared below; an
        // equal formula such as a + 0.5 * d may round differently.
        Frame3x4 pose{byAngles(d), 0.5 * a + 0.5 * b};
        PreMultiplyFrame(pose, frame);
        EXPECT_EQ(bits(segment->length), bits(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
        EXPECT_EQ(segment->halfExtentX, segment->length / 2.0);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(bits(segment->localPose.R.m[i]), bits(pose.R.m[i])) << a.z << " " << i;
        EXPECT_EQ(bits(segment->localPose.t.x), bits(pose.t.x));
        EXPECT_EQ(bits(segment->localPose.t.y), bits(pose.t.y));
        EXPECT_EQ(bits(segment->localPose.t.z), bits(pose.t.z));
    }
}

TEST(Shapes3D, SetDimensionsAndCentring) {
    const double zero = 0.0, one = 1.0, two = 2.0;
    CSphere3D sphere(1.0);
    CCircle3D circle(1.0);
    CDisc3D disc(1.0);
    CCylinder3D cyl(1.0, 1.0);
    CBox3D box(1, 1, 1);
    CRectangle3D rect(1, 1);
    // The arguments are full sizes along x, y and z, with null for those a shape does not need.
    // These shapes refuse a zero size, whereas the rectangle below accepts one.
    EXPECT_FALSE(sphere.SetDimensions(&zero, nullptr, nullptr));
    EXPECT_FALSE(circle.SetDimensions(&zero, nullptr, nullptr));
    EXPECT_FALSE(disc.SetDimensions(&zero, nullptr, nullptr));
    EXPECT_FALSE(cyl.SetDimensions(&zero, nullptr, &one));
    EXPECT_FALSE(box.SetDimensions(&zero, &one, &one));
    EXPECT_TRUE(rect.SetDimensions(&zero, &one, nullptr));
    EXPECT_EQ(rect.width, 0.0);
    // A refused call leaves the old size in place.
    EXPECT_EQ(sphere.radius, 1.0);
    EXPECT_TRUE(sphere.SetDimensions(&one, nullptr, nullptr));
    // The argument is a diameter, so 1 gives radius 0.5, and the bounding radius must follow it.
    EXPECT_EQ(sphere.radius, 0.5);
    EXPECT_EQ(sphere.boundingRadius, 0.5);
    EXPECT_TRUE(cyl.SetDimensions(&two, nullptr, &two));
    EXPECT_EQ(cyl.halfExtentZ, 1.0);
    EXPECT_FALSE(CPoint3D().SetDimensions(&one, &one, &one));
    // NaN fails every ordered comparison, so a plain "<= 0" test would let it through; it has to
    // be refused too.
    const double nan = NAN;
    EXPECT_FALSE(box.SetDimensions(&nan, &one, &one));
    EXPECT_EQ(box.sizeX, 1.0);

    CBox3D b(2, 4, 6);
    // Leaving the centred state shifts the local pose by half the size, 1 in x and 3 in z;
    // centring again takes exactly that shift back.
    b.SetCenteredX(false);
    EXPECT_EQ(b.localPose.t.x, 1.0);
    b.SetCenteredZ(false);
    EXPECT_EQ(b.localPose.t.z, 3.0);
    b.SetCenteredX(true);
    EXPECT_EQ(b.localPose.t.x, 0.0);

    CSphere3D s(1.5);
    s.SetLocalPose({kIdentityRotation, {1, 2, 3}});
    const RtSharedPtr<CBox3D> bb = s.GetBoundingBox();
    EXPECT_EQ(bb->sizeX, 3.0);
    EXPECT_EQ(bb->sizeZ, 3.0);
    ExpectShapeVec3Near(bb->GetGlobalPosition(), {1, 2, 3});
    EXPECT_EQ(bb->GetGlobalPose().R.m[4], 1.0);
}

TEST(Shapes3D, Equality) {
    // The swapped sizes and the quarter turn about z cancel out, so both boxes fill the same
    // space. Equality has to match the axes and not the size fields in order.
    CBox3D a(1, 2, 3), b(2, 1, 3);
    b.SetLocalPose(ShapeTurn({0, 0, 1}, M_PI / 2));
    EXPECT_TRUE(a.IsEqual(b, 1e-12));
    EXPECT_FALSE(a.IsEqual(CBox3D(1, 2, 3.001), 1e-12));
    EXPECT_FALSE(a.IsEqual(CSphere3D(1), 1e-12));

    CDisc3D d1(1), d2(1);
    CCircle3D c1(1), c2(1);
    // The same two positions, about 1e-6 apart, are unequal for discs yet equal for circles under
    // one tolerance, so the two classes cannot share a comparison.
    d1.SetLocalPose({kIdentityRotation, {1000, 0, 0}});
    d2.SetLocalPose({kIdentityRotation, {1000.000001, 0, 0}});
    c1.SetLocalPose(d1.localPose);
    c2.SetLocalPose(d2.localPose);
    EXPECT_FALSE(d1.IsEqual(d2, 1e-6));
    EXPECT_TRUE(c1.IsEqual(c2, 1e-6));
    CCircle3D flipped(1);
    // The half turn about x reverses the normal, but the circle covers the same points and stays
    // equal.
    flipped.SetLocalPose(ShapeTurn({1, 0, 0}, M_PI, {1000, 0, 0}));
    EXPECT_TRUE(c1.IsEqual(flipped, 1e-12));

    // Planes are oriented, so opposite normals differ, while the length of the normal given does
    // not matter.
    const CPlane3D up(Vec3{1, 1, 1}, Vec3{0, 0, 1}), down(Vec3{1, 1, 1}, Vec3{0, 0, -1});
    EXPECT_FALSE(up.IsEqual(down, 1e-12));
    EXPECT_TRUE(up.IsEqual(CPlane3D(Vec3{1, 1, 1}, Vec3{0, 0, 2}), 1e-12));
    // A zero normal has no direction; the plane then faces along x.
    ExpectShapeVec3Near(Column(CPlane3D(Vec3{0, 0, 0}, Vec3{0, 0, 0}).GetGlobalPose().R, 2), {1, 0, 0});

    // A segment equals itself with its ends swapped, so direction plays no part.
    const CSegment3D s(Vec3{1, 2, 3}, Vec3{-1, 0, 4}), r(Vec3{-1, 0, 4}, Vec3{1, 2, 3});
    EXPECT_TRUE(s.IsEqual(r, 1e-12));
    EXPECT_FALSE(s.IsEqual(CSegment3D(Vec3{1, 2, 3}, Vec3{-1, 0, 4.1}), 1e-12));

    const Vec3 dir{1, 2, -1};
    // The second line's point is 3 * dir and its direction is -2 * dir, so both describe the same
    // line; neither the anchor nor the sense counts.
    const CLine3D l1(Vec3{0, 0, 0}, dir), l2(Vec3{3, 6, -3}, Vec3{-2, -4, 2});
    EXPECT_TRUE(l1.IsEqual(l2, 1e-12));
    EXPECT_FALSE(l1.IsEqual(CLine3D(Vec3{0, 0, 1}, dir), 1e-12));

    CCylinder3D k1(1, 2), k2(1, 2);
    k2.SetLocalPose(ShapeTurn({0, 0, 1}, M_PI / 2));
    EXPECT_FALSE(k1.IsEqual(k2, 1e-12));    // all three axes must agree
    EXPECT_TRUE(CSphere3D(2).IsEqual(CSphere3D(2), 1e-12));
    EXPECT_TRUE(CPoint3D(Vec3{1, 2, 3}).IsEqual(CPoint3D(Vec3{1, 2, 3 + 1e-13}), 1e-12));
    const CTriangle3D t1(Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 1});
    // The same corners in the same cyclic order, started from the third one, still make an equal
    // triangle.
    const CTriangle3D t2(Vec3{0, 1, 1}, Vec3{0, 0, 0}, Vec3{1, 0, 0});
    EXPECT_TRUE(t1.IsEqual(t2, 1e-12));
}

TEST(Shapes3D, ClonesAndGlobalSetters) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        RtSharedPtr<CBox3D> parent = MakeSharedBox3D(1, 1, 1);
        parent->SetLocalPose(ShapeTurn({1, 1, 0}, 0.7, {1, -2, 3}));
        RtSharedPtr<CSphere3D> child = MakeSharedSphere3D(0.5);
        Link3D(parent, child);
        // Set after linking, this pose is relative to the parent, so the child's global pose
        // combines both.
        child->SetLocalPose(ShapeTurn({0, 1, 1}, -0.4, {0.5, 0.25, -1}));
        const Frame3x4 g = child->GetGlobalPose();

        RtSharedPtr<CGeometry3D> clone = child->Clone();
        const CPrimitive3D& c = AsPrimitive(*clone);
        EXPECT_EQ(clone->GetTypeId(), 0x3303u);
        // The clone stands where the original stands although the parent does not list it: it
        // still reads the parent's pose.
        EXPECT_LT(MaxAbsComponentVec3(c.GetGlobalPose().t - g.t), 1e-12);
        EXPECT_EQ(parent->GetChildNodeCount(), 1u);    // the clone is not listed
        const RtSharedPtr<CPrimitive3D> prim = child->ClonePrimitive();
        EXPECT_EQ(static_cast<const CSphere3D&>(*prim).radius, 0.5);

        // The global setters keep the parent and move the local pose.
        const Frame3x4 target = ShapeTurn({1, -2, 0.5}, 1.1, {4, 5, 6});
        child->SetGlobalPose(target);
        Frame3x4 now = child->GetGlobalPose();
        EXPECT_LT(MaxAbsComponentVec3(now.t - target.t), 1e-12);
        for (int j = 0; j < 3; ++j) EXPECT_LT(MaxAbsComponentVec3(Column(now.R, j) - Column(target.R, j)), 1e-12);
        // Only the position is replaced; the rotation set through the target must survive. The
        // rotation setter below is held to the reverse.
        child->SetGlobalPosition({-1, 0, 2});
        now = child->GetGlobalPose();
        EXPECT_LT(MaxAbsComponentVec3(now.t - Vec3{-1, 0, 2}), 1e-12);
        EXPECT_LT(MaxAbsComponentVec3(Column(now.R, 2) - Column(target.R, 2)), 1e-12);
        const RotationMatrix turn = AxisAngle({0, 0, 1}, 0.3);
        child->SetGlobalRotation(turn);
        now = child->GetGlobalPose();
        EXPECT_LT(MaxAbsComponentVec3(now.t - Vec3{-1, 0, 2}), 1e-12);
        EXPECT_LT(MaxAbsComponentVec3(Column(now.R, 0) - Column(turn, 0)), 1e-12);

        // Once the parent is gone the clone reports its local pose as global.
        const Frame3x4 local = c.localPose;
        // This drops the only handle to the parent. The child and its clone are still alive, so
        // their links must not keep the parent alive.
        parent.Reset();
        EXPECT_FALSE(c.HasParentNode());
        EXPECT_EQ(c.GetGlobalPose().t.x, local.t.x);

        // The handle takes over the object made by MemNew, so nothing frees it by hand; the block
        // count at the end would show a leak.
        const RtSharedPtr<CPoint3D> adopted = AdoptSharedPoint3D(MemNew<CPoint3D>(Vec3{1, 2, 3}));
        EXPECT_EQ(adopted->GetGlobalPosition().z, 3.0);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << "an entity leaked";
}

// A segment's last handle skips the destructor only while the node has no
// links: one below a parent leaves the parent's list, one above a child or
// with a child list left empty gives its list back.
TEST(Shapes3D, LinkedSegmentsReleaseTheirLinksAtTheirEnd) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        const RtSharedPtr<CBox3D> parent = MakeSharedBox3D(1, 1, 1);
        RtSharedPtr<CSegment3D> below = MakeSharedInPlace<CSegment3D>(Vec3{0, 0, 0}, Vec3{1, 0, 0});
        Link3D(parent, below);
        EXPECT_EQ(parent->GetChildNodeCount(), 1u);
        below.Reset();
        EXPECT_EQ(parent->GetChildNodeCount(), 0u) << "the dead child's entry stayed in its parent's list";

        const RtSharedPtr<CSphere3D> child = MakeSharedSphere3D(0.5);
        RtSharedPtr<CSegment3D> above = MakeSharedInPlace<CSegment3D>(Vec3{0, 0, 0}, Vec3{0, 1, 0});
        Link3D(above, child);
        // Here the parent dies first, and the child outlives it, so the child's link has to be
        // cleared and not left pointing at freed memory.
        above.Reset();
        EXPECT_FALSE(child->HasParentNode());

        // The child is free to be linked again. Unlinking leaves this segment with no children but
        // possibly with storage for its list, whose release shows only in the final block count.
        RtSharedPtr<CSegment3D> emptied = MakeSharedInPlace<CSegment3D>(Vec3{0, 0, 0}, Vec3{0, 0, 1});
        Link3D(emptied, child);
        emptied->UnlinkChildren();
        EXPECT_EQ(emptied->GetChildNodeCount(), 0u);
        emptied.Reset();

        // A result, never linked, holds nothing.
        const RtSharedPtr<CSegment3D> result = MakeSharedSphere3D(0.5)->DistanceResult(*child);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->DestructorIsIdle());
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << "a link or a child list leaked";
}

TEST(Shapes3D, PointListAndSpherical) {
    CPointList3D list;
    EXPECT_FALSE(list.IsElementary());
    EXPECT_EQ(list.GetTypeId(), 0x3110u);
    list.AddVertex({1, 2, 3});
    list.AddVertex({-1, 5, 0});
    // The minimum is taken for each axis alone: x and z come from the second vertex, y from the
    // first.
    ExpectShapeVec3Near(list.GetBoundsMin(), {-1, 2, 0});
    const RtSharedPtr<CGeometry3D> copy = list.Clone();
    EXPECT_EQ(static_cast<const CPointList3D&>(*copy).vertices.Count(), 2u);

    // The length is sqrt(1 + 1 + 2) = 2. Elevation is measured from the xy plane, where the
    // horizontal part is also sqrt(2), and azimuth from the x axis.
    const SphericalCoordinates3D s = CartesianToSpherical({1, 1, std::sqrt(2.0)});
    EXPECT_NEAR(s.length, 2.0, 1e-15);
    EXPECT_NEAR(s.elevation, M_PI / 4, 1e-15);
    EXPECT_NEAR(s.azimuth, M_PI / 4, 1e-15);
    // A zero vector gives zeros and not NaN; a NaN in any of the three would carry into the sum.
    const SphericalCoordinates3D z = CartesianToSpherical({0, 0, 0});
    EXPECT_EQ(z.length + z.elevation + z.azimuth, 0.0);
}

}  // namespace
