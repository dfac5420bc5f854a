// The solids' inside clearance: the worked cases, the compound and unknown
// partners, and over seeded random solids and partners the value against the
// smallest inward boundary distance of dense samples of the partner, the
// result against the value, and invariance under a common rigid motion.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/inside_clearance_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "ortelia/ortelia.h"

namespace {

using namespace geo3dtest;

// The ends are compared one by one, so a segment running the wrong way fails even when its length
// is right: `from` lies on the solid's boundary and `to` on the partner. ASSERT_TRUE leaves just
// this helper on an empty handle; the calling test carries on.
void ExpectClearanceSegment(const RtSharedPtr<CSegment3D>& r, const Vec3& from, const Vec3& to, double length) {
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->length, length, 1e-12);
    EXPECT_LT(Len3(r->GetStart() - from), 1e-12);
    EXPECT_LT(Len3(r->GetEnd() - to), 1e-12);
}

// An entity of a type the solids do not know.
class ForeignEntity3D final : public CGeometry3D {
public:
    // The code 0x2201 is what makes this entity foreign: the solids choose their routine by type,
    // so it has to stay a value none of them handles.
    ForeignEntity3D() : CGeometry3D(0x2201) {}
    int32_t GetDimension() const override { return 2; }
    Vec3 GetBoundsMin() const override { return {0, 0, 0}; }
    Vec3 GetBoundsMax() const override { return {0, 0, 0}; }
    // Clone hands back an empty handle, so this type suits tests that do not copy the entity.
    RtSharedPtr<CGeometry3D> Clone() const override { return {}; }
};

// For a sphere the clearance is the radius less the partner's farthest reach from the centre, cut
// off at 0. The expected segments run outward to inward, from the sphere's surface to that
// farthest point.
TEST(InsideClearance3D, SphereCases) {
    const CSphere3D sphere(2.0);
    EXPECT_NEAR(sphere.InsideClearance(CPoint3D(Vec3{1, 0, 0})), 1.0, 1e-15);
    ExpectClearanceSegment(sphere.InsideClearanceResult(CPoint3D(Vec3{1, 0, 0})), {2, 0, 0}, {1, 0, 0}, 1.0);
    // At the centre no direction is nearest, and the result settles on +x, hence the start (2, 0,
    // 0).
    EXPECT_EQ(sphere.InsideClearance(CPoint3D()), 2.0);
    ExpectClearanceSegment(sphere.InsideClearanceResult(CPoint3D()), {2, 0, 0}, {0, 0, 0}, 2.0);
    // A point just 1e-10 off the centre still decides the direction: the start is (0, 2, 0), not
    // the +x used for the exact centre.
    const RtSharedPtr<CSegment3D> near = sphere.InsideClearanceResult(CPoint3D(Vec3{0, 1e-10, 0}));
    EXPECT_NEAR(near->length, 2 - 1e-10, 1e-15);
    EXPECT_LT(Len3(near->GetStart() - Vec3{0, 2, 0}), 1e-12);
    // One point on the surface and one outside. Both give 0, never a negative value, and the
    // result shrinks to a segment of no length at the point itself.
    for (const Vec3& p : {Vec3{0, 2, 0}, Vec3{3, 1, 0}}) {
        EXPECT_EQ(sphere.InsideClearance(CPoint3D(p)), 0.0);
        ExpectClearanceSegment(sphere.InsideClearanceResult(CPoint3D(p)), p, p, 0.0);
    }
    EXPECT_EQ(sphere.ClearanceToPoint(CPoint3D(Vec3{0, 0, 1.5})), 0.5);

    // Partner spheres whose centre has clearance 2.
    CSphere3D small(0.5), big(3.0);
    EXPECT_NEAR(sphere.InsideClearance(small), 1.5, 1e-15);
    // The partner's own radius comes off the centre's clearance, 2 - 0.5 = 1.5, and the segment
    // ends on the partner's surface at (0.5, 0, 0). For the big sphere 2 - 3 is negative, so the
    // value is 0 and both ends fall on its surface point (3, 0, 0).
    ExpectClearanceSegment(sphere.InsideClearanceResult(small), {2, 0, 0}, {0.5, 0, 0}, 1.5);
    EXPECT_EQ(sphere.InsideClearance(big), 0.0);
    ExpectClearanceSegment(sphere.InsideClearanceResult(big), {3, 0, 0}, {3, 0, 0}, 0.0);

    // Unbounded partners never fit; a segment with an end outside gives 0.
    EXPECT_EQ(sphere.InsideClearance(CLine3D()), 0.0);
    EXPECT_EQ(sphere.InsideClearance(CPlane3D()), 0.0);
    ExpectClearanceSegment(sphere.InsideClearanceResult(CPlane3D()), {0, 0, 0}, {0, 0, 0}, 0.0);
    EXPECT_EQ(sphere.InsideClearance(CSegment3D(Vec3{0, 0, 0}, Vec3{0, 0, 5})), 0.0);
    // The farther end decides: 2 - 1.5 = 0.5.
    EXPECT_NEAR(sphere.InsideClearance(CSegment3D(Vec3{0, 0, 0}, Vec3{0, 0, 1.5})), 0.5, 1e-15);

    // A circle that leaves a unit sphere though all six axis extremes stay
    // inside: the exact farthest rim point decides.
    const CSphere3D unit(1.0);
    CCircle3D circle(0.5);
    // The centre lies hypot(0.36, 0.36) = 0.509 out, so the farthest rim point is at 1.009,
    // outside the unit sphere. The axis extreme (0.86, 0.36, 0) is at just 0.932, so a test of the
    // extremes alone would report room that is not there.
    circle.SetLocalPose({kIdentityRotation, {0.36, 0.36, 0}});
    EXPECT_EQ(unit.InsideClearance(circle), 0.0);
    EXPECT_EQ(unit.ClearanceToCircle(circle), 0.0);
    EXPECT_EQ(unit.InsideClearanceResult(circle)->length, 0.0);
    CDisc3D disc(0.5);
    // The disc shares the circle's pose and radius, and its farthest point is on the same rim, so
    // it has to give the same 0.
    disc.SetLocalPose(circle.localPose);
    EXPECT_EQ(unit.InsideClearance(disc), 0.0);
    circle.SetLocalPose({kIdentityRotation, {0.2, 0.2, 0}});
    // Moved inward, the rim reaches 0.283 + 0.5 = 0.783, which leaves a clearance of about 0.217.
    const double far = std::hypot(0.2, 0.2) + 0.5;
    EXPECT_NEAR(unit.InsideClearance(circle), 1.0 - far, 1e-15);
    EXPECT_NEAR(unit.InsideClearanceResult(circle)->length, 1.0 - far, 1e-15);
}

TEST(InsideClearance3D, BoxAndCylinderCases) {
    // Half extents are 1, 2 and 3, so near the centre the x faces are the nearest ones.
    const CBox3D box(2, 4, 6);
    EXPECT_EQ(box.InsideClearance(CPoint3D(Vec3{0.5, 0, 0})), 0.5);
    ExpectClearanceSegment(box.InsideClearanceResult(CPoint3D(Vec3{0.5, 0, 0})), {1, 0, 0}, {0.5, 0, 0}, 0.5);
    EXPECT_EQ(box.InsideClearance(CPoint3D()), 1.0);
    // Both x faces are 1 away from the centre; the tie goes to the negative side, so the start is
    // (-1, 0, 0).
    ExpectClearanceSegment(box.InsideClearanceResult(CPoint3D()), {-1, 0, 0}, {0, 0, 0}, 1.0);
    const CBox3D cube(2, 2, 2);
    // The +x and +y faces tie at 0.5 here, and the expected start (0.5, 1, 0) pins the choice of
    // y.
    ExpectClearanceSegment(cube.InsideClearanceResult(CPoint3D(Vec3{0.5, 0.5, 0})), {0.5, 1, 0}, {0.5, 0.5, 0}, 0.5);
    EXPECT_EQ(box.InsideClearance(CPoint3D(Vec3{1, 0, 0})), 0.0);

    // Radius 1 and caps at z = -2 and 2. The clearance is the smaller of the distance to the
    // mantle and the distance to the nearer cap.
    const CCylinder3D cyl(1.0, 4.0);
    EXPECT_EQ(cyl.InsideClearance(CPoint3D(Vec3{0, 0, 1.5})), 0.5);
    ExpectClearanceSegment(cyl.InsideClearanceResult(CPoint3D(Vec3{0, 0, 1.5})), {0, 0, 2}, {0, 0, 1.5}, 0.5);
    // On the axis at z = 1 the mantle and the cap are both 1 away; the tie goes to the cap.
    ExpectClearanceSegment(cyl.InsideClearanceResult(CPoint3D(Vec3{0, 0, 1})), {0, 0, 2}, {0, 0, 1}, 1.0);
    ExpectClearanceSegment(cyl.InsideClearanceResult(CPoint3D(Vec3{0.5, 0, 0})), {1, 0, 0}, {0.5, 0, 0}, 0.5);

    // A tilted circle in a box: the axis extremes are exact.
    CCircle3D circle(1.0);
    circle.SetLocalPose({AxisAngle({1, 0, 0}, M_PI / 3), {0, 0, 0}});
    // The tilted rim still reaches 1 along x, exactly the box's half extent, so nothing is left.
    EXPECT_NEAR(box.InsideClearance(circle), 1.0 - 1.0, 1e-15);
    CBox3D roomy(4, 4, 4);
    // Turned about x, the rim still reaches 1 along x, cos 60 deg along y.
    EXPECT_NEAR(roomy.InsideClearance(circle), 1.0, 1e-12);
    EXPECT_NEAR(roomy.InsideClearanceResult(circle)->length, 1.0, 1e-12);
    // The half extent along y is 0.6 and the rim reaches cos 60 deg = 0.5 there, so y decides with
    // 0.1, ahead of 1 along x and about 1.13 along z.
    CBox3D slab(4, 1.2, 4);
    EXPECT_NEAR(slab.InsideClearance(circle), 0.6 - std::cos(M_PI / 3), 1e-12);

    // The cylinder's rims and a sphere partner in a cylinder.
    CCylinder3D inner(0.5, 2.0);
    // In the cylinder the mantle decides, 1 - 0.5 = 0.5, against 2 - 1 = 1 at the caps. In the box
    // the x faces decide, again 1 - 0.5.
    EXPECT_NEAR(cyl.InsideClearance(inner), 0.5, 1e-15);
    EXPECT_NEAR(cyl.InsideClearanceResult(inner)->length, 0.5, 1e-15);
    EXPECT_NEAR(box.InsideClearance(inner), 0.5, 1e-15);
    CSphere3D ball(0.25);
    ball.SetLocalPose({kIdentityRotation, {0, 0, 1}});
    EXPECT_NEAR(cyl.InsideClearance(ball), 0.75, 1e-15);
    // The centre is 1 from the mantle and from the cap: the cap wins.
    ExpectClearanceSegment(cyl.InsideClearanceResult(ball), {0, 0, 2}, {0, 0, 1.25}, 0.75);
}

// Ties of the two-candidate results, per solid: a segment's two ends and a
// cylinder's two rims at the same clearance, and the vertex searches, where
// the earlier corner keeps a tie.
TEST(InsideClearance3D, TiesGoAsEachSolidsRuleSays) {
    // The segment's ends and the cylinder's rims lie symmetric about z = 0, and every solid below
    // is centred there, so both candidates tie and the sign of the result's end shows which one
    // was kept.
    const CSegment3D segment(Vec3{0, 0, -1}, Vec3{0, 0, 1});
    const CCylinder3D rims(0.5, 2.0);
    struct Case {
        const char* solid;
        RtSharedPtr<CPrimitive3D> entity;
        // The z expected at the result's end, for the segment and for the cylinder partner; the
        // sign tells the two tied candidates apart.
        double segmentEndZ, rimZ;
    };
    // The rules differ on purpose in this table: the sphere keeps the segment's second end but the
    // lower rim, the box the first end and the lower rim, the cylinder the first end and the upper
    // rim. Changing a comparison from < to <= in a solid's routine can flip one of these signs.
    const Case cases[] = {
        {"sphere", MakeSharedSphere3D(2.0), 1.0, -1.0},
        {"box", MakeSharedBox3D(4, 4, 4), -1.0, -1.0},
        {"cylinder", MakeSharedCylinder3D(2.0, 4.0), -1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solid);
        const ISolid3D& solid = *c.entity->AsSolid();
        const RtSharedPtr<CSegment3D> s = solid.InsideClearanceResult(segment);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->length, 1.0, 1e-12);
        EXPECT_EQ(s->GetEnd().z, c.segmentEndZ);
        const RtSharedPtr<CSegment3D> r = solid.InsideClearanceResult(rims);
        ASSERT_TRUE(r);
        // The rims' clearance is not the same for all three solids, 2 - hypot(0.5, 1) = 0.882 in
        // the sphere and 1 in the other two, so it is compared with the solid's own value.
        EXPECT_NEAR(r->length, solid.InsideClearance(rims), 1e-12);
        EXPECT_NEAR(r->GetEnd().z, c.rimZ, 1e-12);
        // Every corner of a centred cube ties: the first, (-, -, -), stays.
        const RtSharedPtr<CSegment3D> k = solid.InsideClearanceResult(CBox3D(0.5, 0.5, 0.5));
        ASSERT_TRUE(k);
        EXPECT_LT(Len3(k->GetEnd() - Vec3{-0.25, -0.25, -0.25}), 1e-15);
    }
}

TEST(InsideClearance3D, CompoundAndUnknownPartners) {
    const CBox3D box(2, 2, 2);
    CPointList3D list;
    // An empty list is a minimum over nothing: the value stays at DBL_MAX and there is no segment
    // to return, so callers must be ready for an empty handle.
    EXPECT_EQ(box.InsideClearance(list), DBL_MAX);
    EXPECT_FALSE(box.InsideClearanceResult(list));
    list.AddVertex({0.5, 0, 0});
    list.AddVertex({0, 0.2, 0.6});
    // The vertices have clearances 1 - 0.5 = 0.5 and 1 - 0.6 = 0.4; the smaller one is the list's.
    EXPECT_NEAR(box.InsideClearance(list), 0.4, 1e-15);
    EXPECT_NEAR(PointListMinClearance(list, box), 0.4, 1e-15);
    // Handed back from the vertex to the boundary.
    ExpectClearanceSegment(box.InsideClearanceResult(list), {0, 0.2, 0.6}, {0, 0.2, 1}, 0.4);
    // An invalid list gives NaN rather than a number, and no result. This comes last because the
    // list's vertices are needed by the checks above.
    list.valid = false;
    EXPECT_TRUE(std::isnan(box.InsideClearance(list)));
    EXPECT_FALSE(PointListClearanceResult(list, box));

    const ForeignEntity3D foreign;
    // For an unknown type the value is NaN, while the result is a segment of no length at the
    // origin; the value is what tells this case from a true clearance of 0.
    EXPECT_TRUE(std::isnan(CSphere3D(1).InsideClearance(foreign)));
    ExpectClearanceSegment(CCylinder3D(1, 1).InsideClearanceResult(foreign), {0, 0, 0}, {0, 0, 0}, 0.0);

    // Degenerate solids: everything is on the boundary.
    EXPECT_EQ(CSphere3D(0).InsideClearance(CPoint3D()), 0.0);
    EXPECT_EQ(CBox3D(0, 1, 1).InsideClearanceResult(CPoint3D())->length, 0.0);
    EXPECT_EQ(CSphere3D(1).AsSolid()->Volume(), CSphere3D(1).Volume());
    // A type that is not a solid answers AsSolid with null, so the pointer needs a check before
    // use when the type is open.
    EXPECT_EQ(CPoint3D().AsSolid(), nullptr);
}

// ---- independent truth

enum class SolidKind3D { Sphere, Box, Cylinder };
// The parameterised test picks a kind by its place in the array below, out of 9. Adding one means
// changing the 9s in the test and the range of 27 as well.
enum class PartnerKind3D { Point, Segment, Circle, Disc, Triangle, Rectangle, Box, Cylinder, Sphere };
constexpr PartnerKind3D kPartnerKinds3D[] = {PartnerKind3D::Point,    PartnerKind3D::Segment,   PartnerKind3D::Circle,
                                             PartnerKind3D::Disc,     PartnerKind3D::Triangle,  PartnerKind3D::Rectangle,
                                             PartnerKind3D::Box,      PartnerKind3D::Cylinder,  PartnerKind3D::Sphere};

// The pose is random too, so the clearance is also exercised away from the origin and off the
// axes. Sizes start well above 0, which keeps degenerate solids out of the sampled comparison.
RtSharedPtr<CPrimitive3D> MakeRandomSolid3D(SolidKind3D kind, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> size(1.0, 4.0), radius(0.8, 2.5);
    RtSharedPtr<CPrimitive3D> s;
    switch (kind) {
        case SolidKind3D::Sphere: s = MakeSharedSphere3D(radius(rng)); break;
        case SolidKind3D::Box: s = MakeSharedBox3D(size(rng), size(rng), size(rng)); break;
        case SolidKind3D::Cylinder: s = MakeSharedCylinder3D(radius(rng), size(rng)); break;
    }
    s->SetLocalPose(RandomFrame(rng, 2.0));
    return s;
}

// Inward distance of a global point to the solid's boundary, negative outside.
double InwardDistance3D(const CPrimitive3D& solid, const Vec3& p) {
    // The pose is rigid, so distances measured in the solid's own frame are those in the world.
    const Vec3 q = MapInverse(solid.GetGlobalPose(), p);
    switch (solid.GetTypeId()) {
        case 0x3303: return static_cast<const CSphere3D&>(solid).radius - Len3(q);
        case 0x3300: {
            const CBox3D& b = static_cast<const CBox3D&>(solid);
            // The nearest face gives the smallest of the three gaps: half extents (1, 2, 3) and q
            // = (0.5, 0, 0) give min(0.5, 2, 3) = 0.5. Outside past an edge the number is not the
            // true distance, but its sign is right, and the test needs no more there.
            return std::fmin(std::fmin(b.sizeX / 2 - std::fabs(q.x), b.sizeY / 2 - std::fabs(q.y)),
                             b.sizeZ / 2 - std::fabs(q.z));
        }
        // Whatever is not a sphere or a box is cast to a cylinder, so a new solid kind needs its
        // own case first.
        default: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(solid);
            return std::fmin(c.radius - std::hypot(q.x, q.y), c.height / 2 - std::fabs(q.z));
        }
    }
}

// Inside a convex solid the distance to the boundary is a concave function, so its least value
// over a partner is reached at the partner's extreme points: ends, corners or rims. Sampling those
// is enough, and interiors need no samples.
struct SampledPartner3D {
    RtSharedPtr<CPrimitive3D> entity;
    std::vector<Vec3> samples;    // the critical set, densely
    double bound = 0.0;           // how far the sampled minimum may lie above the true one
    Vec3 centre{0, 0, 0};
    double sphereRadius = -1.0;   // a sphere partner: its truth is the centre's less the radius
};

// The loop stops short of n because a full turn would repeat the first point. A rim point is at
// most half a step, pi * b / n, from a sample, and the inward distance changes no faster than the
// point moves; the bound of a whole step set by the callers therefore covers it.
void SampleRing3D(const Frame3x4& g, double b, int n, std::vector<Vec3>& out) {
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        out.push_back(Map(g, {b * std::cos(a), b * std::sin(a), 0}));
    }
}

void SampleEdge3D(const Vec3& a, const Vec3& b, std::vector<Vec3>& out) {
    // Nine points with both ends among them. As the minimum over an edge falls at an end,
    // straight-edged partners can keep a bound of 0.
    for (int i = 0; i <= 8; ++i) out.push_back(a + (i / 8.0) * (b - a));
}

SampledPartner3D MakeRandomPartner3D(PartnerKind3D kind, const CPrimitive3D& solid, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> size(0.2, 1.2), u(-1, 1);
    // Around the solid's centre, reaching out past its boundary now and then.
    const Vec3 c = Map(solid.GetGlobalPose(), {1.2 * u(rng), 1.2 * u(rng), 1.2 * u(rng)});
    // Just the rotation is wanted from RandomFrame; the translation is replaced by c, so the
    // partner turns about its own centre.
    Frame3x4 pose = RandomFrame(rng, 0.0);
    pose.t = c;
    constexpr int kRing = 4000;
    SampledPartner3D p;
    switch (kind) {
        case PartnerKind3D::Point: p.entity = AdoptSharedPoint3D(MemNew<CPoint3D>(c)); break;
        case PartnerKind3D::Segment: {
            const Vec3 e = c + Vec3{2 * u(rng), 2 * u(rng), 2 * u(rng)};
            p.entity = MakeSharedSegment3D(c.x, c.y, c.z, e.x, e.y, e.z);
            SampleEdge3D(c, e, p.samples);
            break;
        }
        case PartnerKind3D::Circle:
        case PartnerKind3D::Disc: {
            const double b = size(rng);
            p.entity = kind == PartnerKind3D::Circle ? RtSharedPtr<CPrimitive3D>(MakeSharedCircle3D(b))
                                                     : RtSharedPtr<CPrimitive3D>(MakeSharedDisc3D(b));
            // The entity and its samples must use the same pose, or the truth would belong to
            // another shape.
            p.entity->SetLocalPose(pose);
            SampleRing3D(pose, b, kRing, p.samples);
            // One step along the rim: for b = 1 it is 2 * pi / 4000, about 0.0016.
            p.bound = 2 * M_PI * b / kRing;
            break;
        }
        case PartnerKind3D::Triangle: {
            // The vertices are already in world coordinates, so this partner gets no pose of its
            // own.
            const Vec3 q[3] = {c, c + Vec3{u(rng), u(rng), u(rng)}, c + Vec3{u(rng), u(rng), u(rng)}};
            p.entity = MakeSharedInPlace<CTriangle3D>(q[0], q[1], q[2]);
            for (int i = 0; i < 3; ++i) SampleEdge3D(q[i], q[(i + 1) % 3], p.samples);
            break;
        }
        case PartnerKind3D::Rectangle: {
            RtSharedPtr<CRectangle3D> r = MakeSharedRectangle3D(2 * size(rng), 2 * size(rng));
            r->SetLocalPose(pose);
            Vec3 k[4];
            r->GetCorners(k);
            // The corners are numbered so that 0, 1, 3, 2 goes round the rectangle; walking 0, 1,
            // 2, 3 would sample the diagonals.
            SampleEdge3D(k[0], k[1], p.samples);
            SampleEdge3D(k[1], k[3], p.samples);
            SampleEdge3D(k[3], k[2], p.samples);
            SampleEdge3D(k[2], k[0], p.samples);
            p.entity = r;
            break;
        }
        case PartnerKind3D::Box: {
            RtSharedPtr<CBox3D> b = MakeSharedBox3D(size(rng), size(rng), size(rng));
            b->SetLocalPose(pose);
            Vec3 k[8];
            b->GetCorners(k);
            // Corners joined by an edge differ in one bit of their index. Starting from the corner
            // where that bit is clear takes each of the 12 edges once: corner 0 gives the edges to
            // 1, 2 and 4, corner 7 gives none.
            for (int i = 0; i < 8; ++i)
                for (int bit = 1; bit < 8; bit <<= 1)
                    if (!(i & bit)) SampleEdge3D(k[i], k[i | bit], p.samples);
            p.entity = b;
            break;
        }
        case PartnerKind3D::Cylinder: {
            const double r = size(rng), h = 2 * size(rng);
            p.entity = MakeSharedCylinder3D(r, h);
            p.entity->SetLocalPose(pose);
            for (double z : {-h / 2, h / 2}) {
                Frame3x4 rim = pose;
                // The rim keeps the cylinder's rotation and moves its centre along the axis to the
                // cap.
                rim.t = Map(pose, {0, 0, z});
                SampleRing3D(rim, r, kRing, p.samples);
            }
            p.bound = 2 * M_PI * r / kRing;
            break;
        }
        case PartnerKind3D::Sphere: {
            // No samples are taken for a sphere; a radius of 0 or more is the mark by which the
            // test switches to the exact truth.
            p.sphereRadius = 0.5 * size(rng);
            p.entity = MakeSharedSphere3D(p.sphereRadius);
            p.entity->SetLocalPose(pose);
            break;
        }
    }
    p.centre = c;
    if (kind == PartnerKind3D::Point) p.samples.push_back(c);
    return p;
}

// Distance of a point from the partner's critical set (where a result ends).
double OffCriticalSet3D(const SampledPartner3D& p, const Vec3& e) {
    // A sphere's result ends on its surface, or at its centre once that
    // lies on or outside the boundary.
    if (p.sphereRadius >= 0) return std::fmin(Len3(e - p.centre), std::fabs(Len3(e - p.centre) - p.sphereRadius));
    const CPrimitive3D& x = *p.entity;
    // Distance to a circle in its own frame: the height off its plane and the gap to the radius
    // are the two legs. With b = 1, the point (2, 0, 1) is hypot(1, 1) = 1.414 away.
    auto offRing = [&](const Frame3x4& g, double b) {
        const Vec3 q = MapInverse(g, e);
        return std::hypot(q.z, std::hypot(q.x, q.y) - b);
    };
    switch (x.GetTypeId()) {
        case 0x3102: return offRing(x.GetGlobalPose(), static_cast<const CCircle3D&>(x).radius);
        // A disc is measured to its rim, so a result that ends in the disc's interior counts as
        // off.
        case 0x3202: return offRing(x.GetGlobalPose(), static_cast<const CDisc3D&>(x).radius);
        case 0x3301: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(x);
            double best = INFINITY;
            for (double z : {-c.height / 2, c.height / 2}) {
                Frame3x4 rim = c.GetGlobalPose();
                // Map reads the old translation before the assignment replaces it, so the offset
                // is taken from the cylinder's centre.
                rim.t = Map(rim, {0, 0, z});
                best = std::fmin(best, offRing(rim, c.radius));
            }
            return best;
        }
        default: {
            double best = INFINITY;
            // This is the distance to the nearest sample, not to the edge, so a result must end at
            // a sampled point. Ends and corners are among the samples, and that is where the
            // solids' results have to end.
            for (const Vec3& s : p.samples) best = std::fmin(best, Len3(e - s));
            return best;
        }
    }
}

class RandomClearance3D : public ::testing::TestWithParam<int> {};

TEST_P(RandomClearance3D, ValueResultAndRigidMotionAgreeWithSamples) {
    // The parameter packs both kinds: 14 gives 14 / 9 = 1, the box, and 14 % 9 = 5, the rectangle.
    const SolidKind3D solidKind = static_cast<SolidKind3D>(GetParam() / 9);
    const PartnerKind3D partnerKind = kPartnerKinds3D[GetParam() % 9];
    // Each parameter has its own fixed seed, so a failing pair replays alone with the same cases.
    std::mt19937_64 rng(38000 + GetParam());
    int positive = 0, zero = 0;
    for (int i = 0; i < 40; ++i) {
        const RtSharedPtr<CPrimitive3D> solidEntity = MakeRandomSolid3D(solidKind, rng);
        // The reference points into solidEntity, which owns the solid and must outlive it; it also
        // sees the pose set later in the loop.
        const ISolid3D& solid = *solidEntity->AsSolid();
        const SampledPartner3D partner = MakeRandomPartner3D(partnerKind, *solidEntity, rng);
        double truth;
        if (partner.sphereRadius >= 0) {
            // The sphere's surface comes nearer to the boundary than its centre by exactly its
            // radius, so this truth carries no sampling error.
            truth = InwardDistance3D(*solidEntity, partner.centre) - partner.sphereRadius;
        } else {
            truth = INFINITY;
            for (const Vec3& s : partner.samples) truth = std::fmin(truth, InwardDistance3D(*solidEntity, s));
        }
        const double value = solid.InsideClearance(*partner.entity);
        SCOPED_TRACE(::testing::Message() << "solid " << GetParam() / 9 << " partner " << GetParam() % 9 << " case "
                                          << i << " truth " << truth << " value " << value);
        EXPECT_GE(value, 0.0);
        // The truth goes negative when the partner sticks out, while the clearance stops at 0, so
        // the two are compared just by that.
        if (truth <= 0.0) {
            EXPECT_LE(value, 1e-9);
            ++zero;
        } else {
            // Never above what actual points of the partner realise, never
            // more than the sampling bound below it.
            EXPECT_LE(value, truth + 1e-9);
            EXPECT_GE(value, truth - partner.bound - 1e-9);
            ++positive;
        }

        const RtSharedPtr<CSegment3D> r = solid.InsideClearanceResult(*partner.entity);
        ASSERT_TRUE(r);
        EXPECT_NEAR(r->length, value, 1e-9) << "result length";
        const Vec3 start = r->GetStart(), end = r->GetEnd();
        EXPECT_NEAR(Len3(end - start), r->length, 1e-9);
        EXPECT_LE(OffCriticalSet3D(partner, end), 1e-9) << "result ends on the partner's critical set";
        // At zero clearance the segment collapses onto a partner point that may lie outside the
        // solid, so the start is held to the boundary for positive lengths alone.
        if (r->length > 1e-9) {
            EXPECT_NEAR(InwardDistance3D(*solidEntity, start), 0.0, 1e-9) << "start on the boundary";
        }

        // A common rigid motion of solid and partner changes nothing.
        const Frame3x4 T = RandomFrame(rng, 5.0);
        // Both entities are roots, so the moved global pose can be stored as the local one. The
        // samples stay where they were, which is why this step comes after every check that uses
        // them.
        for (CPrimitive3D* e : {solidEntity.Get(), partner.entity.Get()}) {
            Frame3x4 g = e->GetGlobalPose();
            PreMultiplyFrame(g, T);
            e->SetLocalPose(g);
        }
        EXPECT_NEAR(solid.InsideClearance(*partner.entity), value, 1e-9) << "after a rigid motion";
    }
    // Both sides of the boundary are visited.
    EXPECT_GT(positive, 0);
    EXPECT_GT(zero, 0);
}

// The range is half open: 0 to 26, three solids times nine partners.
INSTANTIATE_TEST_SUITE_P(SolidsAndPartners, RandomClearance3D, ::testing::Range(0, 27));

// The value must not allocate at all, and the result may allocate once, for the segment it
// returns. Solids, partners and poses are set up before the first reading so that their own
// allocations stay out of the count.
TEST(InsideClearance3D, AllocatesOnlyTheReturnedHandle) {
    const CBox3D box(3, 3, 3);
    const CCylinder3D cyl(1.5, 3);
    const CSphere3D sphere(1.5);
    CDisc3D disc(0.4);
    disc.SetLocalPose({AxisAngle({1, 1, 0}, 0.5), {0.1, 0.2, 0.3}});
    const CCylinder3D partnerCylinder(0.3, 0.5);
    const CPoint3D point(Vec3{0.2, -0.1, 0.3});
    // The box is also its own partner: its corners lie on the boundary, so the zero-length result
    // is held to the same single allocation.
    const CGeometry3D* partners[] = {&point, &disc, &partnerCylinder, &box};
    for (const ISolid3D* solid : {static_cast<const ISolid3D*>(&box), static_cast<const ISolid3D*>(&cyl),
                                  static_cast<const ISolid3D*>(&sphere)}) {
        for (const CGeometry3D* p : partners) {
            const int64_t before = OrteliaGetMemStats().allocations;
            // The volatile store keeps the otherwise unused value, and with it the call, from
            // being dropped.
            volatile double v = solid->InsideClearance(*p);
            (void)v;
            EXPECT_EQ(OrteliaGetMemStats().allocations, before);
            const RtSharedPtr<CSegment3D> r = solid->InsideClearanceResult(*p);
            // Still counted from the reading before the value query, which added nothing, so the
            // one allocation belongs to the result.
            EXPECT_EQ(OrteliaGetMemStats().allocations, before + 1);
        }
    }
}

}  // namespace
