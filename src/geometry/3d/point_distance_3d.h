// Closed-form distances from a point to the bounded shapes, and of a circle
// from a plane. The point routines take (B, P) and measure from P's origin
// in B's frame; 0 when the point lies on or in B within the tolerance.
#pragma once

#include <cmath>

#include "geometry/3d/primitives_3d.h"
#include "math/tolerant_compare.h"

double PointSegmentDistance3D(const CSegment3D& segment, const Frame3x4& P);
// The planar distance to the filled triangle in its plane, with the height.
double PointTriangleDistance3D(const CTriangle3D& triangle, const Frame3x4& P);
double PointDiscDistance3D(const CDisc3D& disc, const Frame3x4& P);
double PointRectangleDistance3D(const CRectangle3D& rectangle, const Frame3x4& P);
double PointBoxDistance3D(const CBox3D& box, const Frame3x4& P);
double PointCylinderDistance3D(const CCylinder3D& cylinder, const Frame3x4& P);

// The circle (posed by P in the plane's frame) against the plane's xy-plane:
// 0 when it reaches the plane.
double CirclePlaneDistance3D(const CCircle3D& circle, const Frame3x4& P);

// The excess of v over the half size c: v - c clearly above, v + c clearly
// below -c, else 0.
inline double ExcessOverHalfSize3D(double v, double c) {
    if (!AtMost(v, c)) return v - c;
    if (!AtMost(-c, v)) return v + c;
    return 0.0;
}

// PointCylinderDistanceAt below from the height's excess ez over the half
// height, for a caller that knows it without the tolerant tests.
inline double PointCylinderDistanceOverExcess(const Vec3& p, double ez, double radius) {
    double g = std::sqrt(p.x * p.x + p.y * p.y) - radius;
    // AtMost(g, 0): its relative half never holds where its absolute half
    // fails, so the absolute half alone.
    if (0.0 >= g - kGeometryAbsTolerance) g = 0.0;
    // The root of x * x is |x| where the square neither overflows nor
    // underflows (g and ez are 0 or clearly apart from it): beside the side
    // or over a cap one root is spared.
    if (ez == 0.0 && g < 1e150) return g;
    if (g == 0.0 && std::fabs(ez) < 1e150) return std::fabs(ez);
    return std::sqrt(g * g + ez * ez);
}

// PointCylinderDistance3D of point p on plain numbers (half the height),
// inline for the searches that ask it hundreds of times a query.
inline double PointCylinderDistanceAt(const Vec3& p, double halfHeight, double radius) {
    return PointCylinderDistanceOverExcess(p, ExcessOverHalfSize3D(p.z, halfHeight), radius);
}
