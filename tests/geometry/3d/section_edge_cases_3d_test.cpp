// The plane sections where the entity only touches the plane: a rectangle
// touching it at a corner, a triangle touching it at a vertex, a triangle
// with an edge in it. Truth: the touching corner, vertex or edge mapped by
// the pose, found directly from the shape's corners.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {
namespace section_edge_cases_3d_test {

using namespace geo3dtest;

Vec3 Mapped(const Frame3x4& P, Vec3 p) {
    TransformPoint(P, p);
    return p;
}

void ExpectPoint(const Vec3& a, const Vec3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(PlaneSectionTouches3D, RectangleTouchingAtACornerGivesAChordOfLengthZeroThere) {
    const CRectangle3D rect(2, 4);
    Frame3x4 P{kIdentityRotation, {0.3, -0.2, 0}};
    MultiplyRotations(AxisAngle({0, 1, 0}, 0.4), AxisAngle({1, 0, 0}, 1.1), P.R);
    // The lowest corner onto z = 0.
    const Vec3 corners[4] = {{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}};
    int low = 0;
    for (int i = 1; i < 4; ++i)
        if (Mapped(P, corners[i]).z < Mapped(P, corners[low]).z) low = i;
    P.t.z = -Mapped(P, corners[low]).z;
    const Vec3 touch = Mapped(P, corners[low]);
    CSegment3D chord;
    ASSERT_TRUE(CutRectangleWithXYPlane(rect, P, chord));
    EXPECT_NEAR(chord.length, 0.0, 1e-9);
    ExpectPoint(chord.GetStart(), touch, 1e-9);
    ExpectPoint(chord.GetEnd(), touch, 1e-9);
}

TEST(PlaneSectionTouches3D, TriangleTouchingAtAVertexOrLyingOnAnEdge) {
    const CTriangle3D tri(Vec3{0, 0, 0}, Vec3{2, 0, 0}, Vec3{0, 2, 0});
    const Vec3 v[3] = {tri.vertices[0], tri.vertices[1], tri.vertices[2]};
    // Upright: the height of a vertex is its local y plus tz.
    Frame3x4 P{AxisAngle({1, 0, 0}, M_PI / 2), {0.5, 0.25, 0}};
    // Vertex 2 (the only highest) in the plane, the others below: length 0 there.
    P.t.z = -Mapped(Frame3x4{P.R, {0, 0, 0}}, v[2]).z;
    CSegment3D chord;
    ASSERT_TRUE(CutTriangleWithXYPlane(tri, P, chord));
    EXPECT_NEAR(chord.length, 0.0, 1e-12);
    ExpectPoint(chord.GetStart(), Mapped(P, v[2]), 1e-12);
    // Edge 0-1 in the plane: that edge.
    P.t.z = -Mapped(Frame3x4{P.R, {0, 0, 0}}, v[0]).z;
    ASSERT_TRUE(CutTriangleWithXYPlane(tri, P, chord));
    EXPECT_NEAR(chord.length, 2.0, 1e-12);
    const Vec3 a = Mapped(P, v[0]), b = Mapped(P, v[1]);
    const Vec3 s = chord.GetStart(), e = chord.GetEnd();
    const bool forward = std::fabs(s.x - a.x) < 1e-9;
    ExpectPoint(s, forward ? a : b, 1e-12);
    ExpectPoint(e, forward ? b : a, 1e-12);
    // Tilted: vertex 0 in the plane, 1 below and 2 above: from the vertex to
    // the crossing of the opposite edge.
    Frame3x4 Q{AxisAngle({1, 0, 0}, M_PI / 2), {0, 0, 0}};
    Frame3x4 tilt{AxisAngle({0, 1, 0}, 0.7), {0, 0, 0}};
    MultiplyRotations(tilt.R, AxisAngle({1, 0, 0}, M_PI / 2), Q.R);
    Q.t.z = -Mapped(Q, v[0]).z;
    const Vec3 w0 = Mapped(Q, v[0]), w1 = Mapped(Q, v[1]), w2 = Mapped(Q, v[2]);
    ASSERT_LT(w1.z * w2.z, 0.0);
    ASSERT_TRUE(CutTriangleWithXYPlane(tri, Q, chord));
    const double k = w1.z / (w1.z - w2.z);
    const Vec3 cross = {w1.x + k * (w2.x - w1.x), w1.y + k * (w2.y - w1.y), 0};
    const Vec3 cs = chord.GetStart(), ce = chord.GetEnd();
    const bool fromVertex = std::hypot(cs.x - w0.x, cs.y - w0.y) < 1e-9;
    ExpectPoint(fromVertex ? cs : ce, w0, 1e-12);
    ExpectPoint(fromVertex ? ce : cs, cross, 1e-12);
}

}  // namespace section_edge_cases_3d_test
}  // namespace
