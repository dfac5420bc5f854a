/*
 * Each distance is split into perpendicular parts, an excess beyond the shape's extent and the
 * offset left over, joined by a square root. An excess within tolerance becomes zero, so a point
 * over a face is measured by its height alone. The circle-plane case compares the centre's height
 * with the rim's reach instead.
 */
#include "geometry/3d/point_distance_3d.h"

#include <cmath>

#include "geometry/2d/distance_2d.h"
#include "math/tolerant_compare.h"

double PointSegmentDistance3D(const CSegment3D& segment, const Frame3x4& P) {
    const Vec3& p = P.t;
    const double c = std::fabs(p.x) - segment.length / 2.0;
    const double side = p.y * p.y + p.z * p.z;
    // For length 4 and p = (5, 4, 0), c is 3 and side is 16, so the answer is 5.
    return AtMost(c, 0.0) ? std::sqrt(side) : std::sqrt(side + c * c);
}

double PointTriangleDistance3D(const CTriangle3D& triangle, const Frame3x4& P) {
    const Vec3* v = triangle.vertices;
    // The planar triangle puts its origin at the centroid of the vertices:
    // the point is measured in that frame.
    const CTriangle2D flat(Vec2{v[0].x, v[0].y}, Vec2{v[1].x, v[1].y}, Vec2{v[2].x, v[2].y});
    const Pose2D g = flat.GetGlobalPose();
    const double dx = P.t.x - g.x, dy = P.t.y - g.y;
    const Vec2 q{g.c * dx + g.s * dy, -g.s * dx + g.c * dy};
    const double d = TriangleDistanceToPoint2D(flat, q);
    return std::sqrt(d * d + P.t.z * P.t.z);
}

double PointDiscDistance3D(const CDisc3D& disc, const Frame3x4& P) {
    const Vec3& p = P.t;
    double e = std::sqrt(p.x * p.x + p.y * p.y) - disc.radius;
    if (AtMost(e, 0.0)) e = 0.0;
    return std::sqrt(e * e + p.z * p.z);
}

double PointRectangleDistance3D(const CRectangle3D& rectangle, const Frame3x4& P) {
    const Vec3& p = P.t;
    // The excess is negative below the low edge; squaring drops the sign.
    const double ex = ExcessOverHalfSize3D(p.x, rectangle.width / 2.0);
    const double ey = ExcessOverHalfSize3D(p.y, rectangle.height / 2.0);
    return std::sqrt(ex * ex + ey * ey + p.z * p.z);
}

double PointBoxDistance3D(const CBox3D& box, const Frame3x4& P) {
    const Vec3& p = P.t;
    const double ex = ExcessOverHalfSize3D(p.x, box.sizeX / 2.0);
    const double ey = ExcessOverHalfSize3D(p.y, box.sizeY / 2.0);
    const double ez = ExcessOverHalfSize3D(p.z, box.sizeZ / 2.0);
    return std::sqrt(ex * ex + ey * ey + ez * ez);
}

double PointCylinderDistance3D(const CCylinder3D& cylinder, const Frame3x4& P) {
    return PointCylinderDistanceAt(P.t, cylinder.height / 2.0, cylinder.radius);
}

double CirclePlaneDistance3D(const CCircle3D& circle, const Frame3x4& P) {
    double s = 1.0 - P.R(2, 2) * P.R(2, 2);
    // Rounding can leave r33 just past 1, and the root of a negative s would be NaN.
    if (s < 0.0 && s >= -1e-8) s = 0.0;
    // The rim rises above its centre by the radius times the sine of the tilt: radius 2 and r33 =
    // 0.6 reach 1.6, so a centre at height 3 is 1.4 away.
    const double reach = circle.radius * std::sqrt(s);
    const double e = std::fabs(P.t.z);
    return AtMost(e, reach) ? 0.0 : e - reach;
}
