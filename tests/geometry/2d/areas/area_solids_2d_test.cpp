/*
 * Checks the planar shapes that have an area (disc, rectangle, triangle) through their solid
 * interface: inside clearance, area, triangulation and boundary. Hand-worked cases fix exact
 * values, ties and degenerate answers, while random cases are compared with brute-force sampling
 * of a plain description of each shape. The random generators have fixed seeds, so each run sees
 * the same shapes. Most poses are turned and shifted, so a result left in local coordinates would
 * miss its expected global position.
 */
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/2d/areas/polygon_mesh_2d.h"
#include "geometry/2d/areas/triangle_mesh_2d.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/shapes_2d_support.h"
#include "runtime/util/no_value.h"

namespace {
namespace area_solids_2d_test {

using geo2dtest::EntityRef;
using geo2dtest::Kind;
using geo2dtest::PoseOfAngle;
using geo2dtest::V2;

// A failed ASSERT leaves only this helper, not the test that called it. It is needed here because
// the lines below dereference the segment.
void ExpectSegment(const RtSharedPtr<CSegment2D>& s, Vec2 a, Vec2 b) {
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->GetStart().x, a.x, 1e-12);
    EXPECT_NEAR(s->GetStart().y, a.y, 1e-12);
    EXPECT_NEAR(s->GetEnd().x, b.x, 1e-12);
    EXPECT_NEAR(s->GetEnd().y, b.y, 1e-12);
}

TEST(AreaSolids2D, ClearanceOfSimplePartners) {
    const CDisc2D disc(2);
    const ISolid2D& d = *disc.AsSolidConst();
    // The point is 0.5 from the centre of a disc of radius 2, which leaves 2 - 0.5 = 1.5 to the
    // rim. A point outside gives 0, not a negative distance.
    EXPECT_DOUBLE_EQ(d.InsideClearance(CPoint2D(0.5, 0)), 1.5);
    EXPECT_EQ(d.InsideClearance(CPoint2D(3, 0)), 0.0);
    CCircle2D c1(1), c15(1.5);
    c1.SetLocalPose(PoseOfAngle(0, 0.5, 0));
    c15.SetLocalPose(PoseOfAngle(0, 0.5, 0));
    // The circle's far side reaches 0.5 + 1 = 1.5, leaving 0.5. With radius 1.5 it reaches exactly
    // 2, so touching the rim counts as no clearance.
    EXPECT_DOUBLE_EQ(d.InsideClearance(c1), 0.5);
    EXPECT_EQ(d.InsideClearance(c15), 0.0);
    EXPECT_EQ(d.InsideClearance(CPoint2D(0, 0)), 2.0);
    // From the centre every rim point is equally near, so this pins which one is reported: the one
    // in the direction of +x.
    ExpectSegment(d.InsideClearanceResult(CPoint2D(0, 0)), {2, 0}, {0, 0});

    const CRectangle2D r42(4, 2);
    // The sides are centred on the origin, so the top edge at y = 1 is 0.5 away and the right edge
    // at x = 2 is 1 away; the nearer one counts.
    EXPECT_DOUBLE_EQ(r42.InsideClearance(CPoint2D(1, 0.5)), 0.5);
    ExpectSegment(r42.InsideClearanceResult(CPoint2D(1, 0.5)), {1, 1}, {1, 0.5});
    const CRectangle2D r44(4, 4);
    EXPECT_EQ(r44.InsideClearance(CPoint2D(0, 0)), 2.0);
    // All four edges are 2 away; the expected answer settles the tie on the bottom edge.
    ExpectSegment(r44.InsideClearanceResult(CPoint2D(0, 0)), {0, -2}, {0, 0});

    const CTriangle2D tri(0, 0, 4, 0, 0, 3);
    EXPECT_DOUBLE_EQ(tri.Area(), 6.0);
    EXPECT_EQ(tri.InsideClearance(CPoint2D(3, 3)), 0.0);
    const RtSharedPtr<CSegment2D> outside = tri.InsideClearanceResult(CPoint2D(3, 3));
    // For a point outside, the result shrinks to a zero-length segment at the point itself, unlike
    // the line case further down, which ends at the origin.
    ExpectSegment(outside, {3, 3}, {3, 3});
    // A triangle partner whose first vertex lies on the boundary stops there.
    EXPECT_EQ(tri.InsideClearance(CTriangle2D(0, 1, 1, 1, 1, 0.5)), 0.0);

    // A segment: the smaller end clearance; one end outside gives 0.
    EXPECT_NEAR(r44.InsideClearance(CSegment2D(0, 0, 1.5, 0)), 0.5, 1e-12);
    EXPECT_EQ(r44.InsideClearance(CSegment2D(0, 0, 3, 0)), 0.0);

    // A line gives 0 and a zero result at the origin; a composite the marker.
    EXPECT_EQ(disc.InsideClearance(CLine2D(0, 0, 1, 0)), 0.0);
    ExpectSegment(disc.InsideClearanceResult(CLine2D(5, 5, 1, 1)), {0, 0}, {0, 0});
    const RtSharedPtr<CCompositeBody2D> body = CreateSharedCompositeBody2D();
    body->AddEntity(MakeSharedCircle2D(0.5));
    for (const ISolid2D* s : {disc.AsSolidConst(), r44.AsSolidConst(), tri.AsSolidConst()}) {
        // The marker is compared by its bits, not by value, so the check holds for that exact
        // pattern only.
        EXPECT_EQ(std::bit_cast<uint64_t>(s->InsideClearance(*body)), kNoValueBits);
        ExpectSegment(s->InsideClearanceResult(*body), {0, 0}, {0, 0});
    }
    // Points and circles offer no solid interface and answer null. A circle is just the outline;
    // the filled shape is the disc.
    EXPECT_EQ(CPoint2D().AsSolidConst(), nullptr);
    EXPECT_EQ(CCircle2D(1).AsSolidConst(), nullptr);
}

// The truth of an inside clearance: the smallest distance from a dense
// sample of the partner to the area's outline, 0 once a sample lies
// outside the area (both tested on the plain description).
double SampledClearance(const geo2dtest::RefShape& area, const geo2dtest::RefShape& other, double h) {
    double m = INFINITY;
    for (const V2& p : geo2dtest::Samples(other, h, 0.0)) {
        if (geo2dtest::PointToShape(p, area) > 0.0) return 0.0;
        m = std::fmin(m, geo2dtest::PointToOutline(p, area));
    }
    return m;
}

TEST(AreaSolids2D, ClearanceMatchesDenseSamplingOfRandomPartners) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> size(3, 7), ang(-M_PI, M_PI), pos(-1, 1);
    const Kind partners[] = {Kind::Point, Kind::Segment, Kind::Circle, Kind::Disc, Kind::Triangle, Kind::Rectangle};
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<EntityRef> areas;
        auto rect = MakeSharedInPlace<CRectangle2D>(size(rng), size(rng));
        // Radii run from 2 to about 4.67, and the rectangle's sides from 3 to 7, so the shrunken
        // partners placed near the origin often fit inside.
        auto disc = MakeSharedInPlace<CDisc2D>(size(rng) / 1.5);
        for (const EntityRef& e : {EntityRef(rect), EntityRef(disc)}) {
            e->SetLocalPose(PoseOfAngle(ang(rng), pos(rng), pos(rng)));
            areas.push_back(e);
        }
        // Corners lie within 1 of (-4, -3), (5, -3) and (0, 5) in each coordinate, so the triangle
        // stays large and never collapses. It gets no pose because its corners already place it.
        areas.push_back(MakeSharedInPlace<CTriangle2D>(-4 + pos(rng), -3 + pos(rng), 5 + pos(rng), -3 + pos(rng),
                                                       pos(rng), 5 + pos(rng)));
        for (const EntityRef& area : areas) {
            const ISolid2D& solid = *area->AsSolidConst();
            const geo2dtest::RefShape ref = geo2dtest::Describe(*area);
            for (Kind k : partners) {
                for (int i = 0; i < 6; ++i) {
                    EntityRef other = geo2dtest::RandomEntity(k, rng);
                    if (k == Kind::Circle || k == Kind::Disc || k == Kind::Rectangle || k == Kind::Triangle) {
                        // Smaller partners, so that many lie inside.
                        const double s = 0.35;
                        // A partner that refuses the new size is skipped, so the comparison is
                        // made only for sizes the shape accepted.
                        if (!other->SetSize(other->GetSize().x * s, other->GetSize().y * s)) continue;
                        other->SetLocalPose(PoseOfAngle(ang(rng), pos(rng), pos(rng)));
                    }
                    const double c = solid.InsideClearance(*other);
                    const double truth = SampledClearance(ref, geo2dtest::Describe(*other), 0.002);
                    // Sampling overestimates by at most half a step inside,
                    // and misses an outside sliver thinner than a step.
                    EXPECT_NEAR(c, truth, 0.01) << geo2dtest::KindName(k) << " in " << area->GetTypeId();
                    const RtSharedPtr<CSegment2D> r = solid.InsideClearanceResult(*other);
                    ASSERT_TRUE(r);
                    // The value and the segment come from separate calls, so this ties them
                    // together even when the clearance is 0.
                    EXPECT_NEAR(r->length, c, 1e-9);
                    // At zero clearance the segment may lie at the partner or at the origin
                    // instead of on the outline, so its ends are tested only for a real distance.
                    if (c > 1e-9) {
                        // From the outline to the partner's critical point.
                        EXPECT_LT(geo2dtest::PointToOutline({r->GetStart().x, r->GetStart().y}, ref), 1e-9);
                        EXPECT_LT(other->Distance(CPoint2D(r->GetEnd().x, r->GetEnd().y)), 1e-9);
                    }
                }
            }
        }
    }
}

TEST(AreaSolids2D, AreasAgainstShoelaceAndSampling) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> c(-3, 3);
    for (int i = 0; i < 20; ++i) {
        const double x0 = c(rng), y0 = c(rng), x1 = c(rng), y1 = c(rng), x2 = c(rng), y2 = c(rng);
        const double shoelace = 0.5 * std::fabs((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0));
        // The tolerance grows with the area, because rounding errors scale with the products in
        // the formula; the added 1 keeps it from vanishing for thin triangles.
        EXPECT_NEAR(CTriangle2D(x0, y0, x1, y1, x2, y2).Area(), shoelace, 1e-12 * (1 + shoelace));
    }
    // Two equal corners make the triangle degenerate, and its area must be exactly 0.
    EXPECT_EQ(CTriangle2D(1, 1, 1, 1, 5, 2).Area(), 0.0);
    // Counting grid points inside the filled shapes.
    CRectangle2D rect(3, 1.25);
    rect.SetLocalPose(PoseOfAngle(0.4, 0.2, -0.1));
    const CDisc2D disc(1.7);
    const CTriangle2D tri(-1, -1, 2, -0.5, 0.3, 1.9);
    for (const CGeometry2D* e : std::vector<const CGeometry2D*>{&rect, &disc, &tri}) {
        const geo2dtest::RefShape ref = geo2dtest::Describe(*e);
        const int n = 600;
        // The window from -2.5 to 2.5 holds all three shapes whole; the turned rectangle reaches
        // at most about 1.85 from the origin. Sampling cell centres with a step of 1/120 lets each
        // hit stand for one cell of area.
        const double lo = -2.5, step = 5.0 / n;
        int inside = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                inside += geo2dtest::PointToShape({lo + (i + 0.5) * step, lo + (j + 0.5) * step}, ref) == 0.0;
        const double area = e->AsSolidConst()->Area();
        EXPECT_NEAR(inside * step * step, area, 0.01 * area) << e->GetTypeId();
    }
    EXPECT_DOUBLE_EQ(CRectangle2D(3, 1.25).Area(), 3.75);
    EXPECT_DOUBLE_EQ(CDisc2D(2).Area(), 4 * 3.141592653589793);
}

// The summed face areas of a triangulation.
double MeshArea(const CTriangleMesh2D& mesh) {
    double sum = 0;
    // The absolute value makes the sum independent of each face's winding. Overlapping faces would
    // count twice and so raise the total above the shape's area.
    for (const MeshFaceSlot& f : mesh.Faces().slots) {
        const Vec2 a = mesh.VertexPosition(f.v[0]), b = mesh.VertexPosition(f.v[1]), c = mesh.VertexPosition(f.v[2]);
        sum += 0.5 * std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return sum;
}

TEST(AreaSolids2D, TriangulationsInGlobalCoordinates) {
    CDisc2D disc(1.5);
    disc.SetLocalPose(PoseOfAngle(0.8, 2, -1));
    const RtSharedPtr<CTriangleMesh2D> dm = disc.Triangulate();
    // Sixteen rim points and the centre make 17 vertices, with one face for each sixteenth of the
    // disc.
    EXPECT_EQ(dm->VertexCount(), 17u);
    EXPECT_EQ(dm->FaceCount(), 16u);
    // Rim angles in global axes, whatever the disc's orientation.
    const Vec2 p0 = dm->VertexPosition({nullptr, 0}), p4 = dm->VertexPosition({nullptr, 4});
    // Vertex 0 lies at angle 0, so x = 2 + 1.5 = 3.5. Vertex 4 is 4/16 of a turn further, so y =
    // -1 + 1.5 = 0.5. The disc's own angle of 0.8 must not show in either.
    EXPECT_NEAR(p0.x, 3.5, 1e-12);
    EXPECT_NEAR(p0.y, -1, 1e-12);
    EXPECT_NEAR(p4.x, 2, 1e-12);
    EXPECT_NEAR(p4.y, 0.5, 1e-12);
    // Each face has area 0.5 * r * r * sin(2 * pi / 16), and 16 of them give 8 * r * r * sin(pi /
    // 8), about 6.89 here against 7.07 for the true disc.
    EXPECT_NEAR(MeshArea(*dm), 8 * 1.5 * 1.5 * std::sin(M_PI / 8), 1e-12);

    CRectangle2D rect(3, 2);
    rect.SetLocalPose(PoseOfAngle(0.3, 1, 1));
    const RtSharedPtr<CTriangleMesh2D> rm = rect.Triangulate();
    EXPECT_EQ(rm->VertexCount(), 4u);
    EXPECT_EQ(rm->FaceCount(), 2u);
    EXPECT_NEAR(MeshArea(*rm), rect.Area(), 1e-12);
    // A zero or negative width must give an empty mesh, not a null pointer or flat faces.
    for (const double w : {0.0, -1.0}) {
        const RtSharedPtr<CTriangleMesh2D> none = CRectangle2D(w, 2).Triangulate();
        EXPECT_EQ(none->VertexCount() + none->FaceCount(), 0u);
        EXPECT_EQ(CRectangle2D(w, 2).ToMeshEntity()->FaceCount(), 0u);
    }
    const CTriangle2D tri(0, 0, 4, 0, 0, 3);
    const RtSharedPtr<CTriangleMesh2D> tm = tri.Triangulate();
    EXPECT_EQ(tm->VertexCount(), 3u);
    EXPECT_EQ(tm->FaceCount(), 1u);
    EXPECT_NEAR(MeshArea(*tm), 6.0, 1e-12);
    // A disc of radius 0 welds to one vertex and keeps no face.
    const RtSharedPtr<CTriangleMesh2D> dot = CDisc2D(0).Triangulate();
    EXPECT_EQ(dot->VertexCount(), 1u);
    EXPECT_EQ(dot->FaceCount(), 0u);
}

TEST(AreaSolids2D, BoundariesAsComposites) {
    CDisc2D disc(1.25);
    disc.SetLocalPose(PoseOfAngle(1.0, -2, 3));
    const RtSharedPtr<CCompositeBody2D> db = disc.Boundary();
    ASSERT_EQ(db->ChildCount(), 1u);
    // Child ids start at 1, not 0. The type is asserted before the cast below, which does no check
    // of its own.
    const RtSharedPtr<CEntity2D> circle = db->GetEntity(1);
    ASSERT_TRUE(circle->IsType(0x2103));
    const auto& c = static_cast<const CCircle2D&>(*circle);
    EXPECT_EQ(c.radius, 1.25);
    EXPECT_NEAR(c.GetGlobalPosition().x, -2, 1e-12);
    EXPECT_NEAR(c.GetGlobalPosition().y, 3, 1e-12);

    CRectangle2D rect(4, 2);
    rect.SetLocalPose(PoseOfAngle(M_PI / 2, 1, 0));
    const RtSharedPtr<CCompositeBody2D> rb = rect.Boundary();
    ASSERT_EQ(rb->ChildCount(), 4u);
    // Local corners (-2, -1), (2, -1), (2, 1), (-2, 1) turned a quarter.
    const Vec2 corners[5] = {{2, -2}, {2, 2}, {0, 2}, {0, -2}, {2, -2}};
    for (uint32_t id = 1; id <= 4; ++id) {
        const RtSharedPtr<CEntity2D> e = rb->GetEntity(id);
        ASSERT_TRUE(e->IsType(0x2101));
        const auto& s = static_cast<const CSegment2D&>(*e);
        EXPECT_NEAR(s.GetStart().x, corners[id - 1].x, 1e-12);
        EXPECT_NEAR(s.GetStart().y, corners[id - 1].y, 1e-12);
        EXPECT_NEAR(s.GetEnd().x, corners[id].x, 1e-12);
        EXPECT_NEAR(s.GetEnd().y, corners[id].y, 1e-12);
    }
    const RtSharedPtr<CCompositeBody2D> tb = CTriangle2D(0, 0, 4, 0, 0, 3).Boundary();
    ASSERT_EQ(tb->ChildCount(), 3u);
    // The second side joins (4, 0) and (0, 3), so its length is 5. The other two sides are 4 and 3
    // long, which means a wrong order of sides would fail here.
    EXPECT_NEAR(static_cast<const CSegment2D&>(*tb->GetEntity(2)).length, 5.0, 1e-12);
}

}  // namespace area_solids_2d_test
}  // namespace
