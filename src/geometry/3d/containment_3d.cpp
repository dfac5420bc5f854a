/*
 * Decides whether one shape lies inside another by reducing each pair to a few decisive points or
 * extents in the container's frame, where flat shapes lie in z = 0 and the box, cylinder and
 * sphere are centred on the origin. PointIsContainedIn3D rejects by bounding sphere and then picks
 * the test for the container's type; the vertex tests send their transformed vertices through it.
 * Segments are settled by their two ends, while circles and discs need the extremes of their rim,
 * which DiscInsideRoundSolid takes from the functions at the end. No state is kept between calls,
 * but SegmentValueFromResult modifies the object behind its handle.
 */
#include "geometry/3d/containment_3d.h"

#include <cfloat>
#include <cmath>

#include "geometry/3d/point_distance_3d.h"
#include "geometry/pose_predicates.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"
#include "math/roots/roots.h"

namespace {
namespace containment_3d_detail {

namespace gt = geometry_type;

// One value bounds lengths, doubled triangle areas and the deviation of a cosine from 1, so
// changing it shifts tests of quite different kinds.
constexpr double kTol = 1e-12;

bool InClosedRange(double lo, double x, double hi) { return InRangeWithTolerance(lo, x, hi, kTol, kTol); }

bool NearZero(double v) { return std::fabs(v) <= kTol; }

// The segment's two ends in B's frame, start first.
void SegmentEnds(const CSegment3D& a, const Frame3x4& P, Vec3& lo, Vec3& hi) {
    // A segment is centred on its own origin and runs along its x axis, so column 0 of R is its
    // direction in B's frame. With length 4, t = (1, 0, 0) and no rotation, the ends are (-1, 0,
    // 0) and (3, 0, 0).
    const Vec3 dir = Column(P.R, 0);
    const double h = a.length / 2.0;
    lo = P.t - h * dir;
    hi = P.t + h * dir;
}

// Wraps a bare position as a pose for the point tests; the rotation is only carried along to fill
// the frame.
Frame3x4 AtPoint(const Frame3x4& P, const Vec3& q) { return Frame3x4{P.R, q}; }

bool BoxHolds(const CBox3D& b, const Vec3& e) {
    return InClosedRange(-b.sizeX / 2.0, e.x, b.sizeX / 2.0) && InClosedRange(-b.sizeY / 2.0, e.y, b.sizeY / 2.0) &&
           InClosedRange(-b.sizeZ / 2.0, e.z, b.sizeZ / 2.0);
}

bool CylinderHolds(const CCylinder3D& b, const Vec3& e) {
    return IsLessOrNearlyEqual(e.x * e.x + e.y * e.y, b.radius * b.radius) &&
           InClosedRange(-b.height / 2.0, e.z, b.height / 2.0);
}

// Squared distance from the z axis of the circle point at theta.
double RadialSquare(double b, const Frame3x4& N, double theta, Vec3& point) {
    // The circle lies in the xy plane of N, so its points are the centre plus b times a mix of the
    // first two columns. The point is handed back as well, so that the caller can keep the one
    // that wins.
    const double c = std::cos(theta), s = std::sin(theta);
    point = N.t + b * (c * Column(N.R, 0) + s * Column(N.R, 1));
    return point.x * point.x + point.y * point.y;
}

}  // namespace containment_3d_detail
}  // namespace

namespace c3d = containment_3d_detail;

// ---- point tests

bool PointOnSegment3D(const CSegment3D& segment, const Frame3x4& P) {
    const Vec3& p = P.t;
    return c3d::NearZero(p.y) && c3d::NearZero(p.z) && AtMost(std::fabs(p.x), segment.length / 2.0);
}

bool PointInTriangle3D(const CTriangle3D& triangle, const Frame3x4& P) {
    const Vec3& p = P.t;
    if (std::fabs(p.z) > c3d::kTol) return false;
    const Vec3* v = triangle.vertices;
    const double x1 = v[0].x, y1 = v[0].y, x2 = v[1].x, y2 = v[1].y, x3 = v[2].x, y3 = v[2].y;
    // D is twice the signed area, and dividing by it cancels the sign, so either winding works.
    // For vertices (0,0), (4,0), (0,4) and the point (1,1), D = 16, l1 = 8/16 = 0.5, l2 = 4/16 =
    // 0.25 and the third weight is 0.25, so the point is inside.
    const double D = (x3 - x2) * (y1 - y3) + (y2 - y3) * (x1 - x3);
    // Must come before the divisions below. The negated form also turns away a NaN area, which a
    // plain <= would let through.
    if (!(std::fabs(D) > c3d::kTol)) return false;
    const double l1 = ((p.x - x3) * (y2 - y3) + (x3 - x2) * (p.y - y3)) / D;
    if (!c3d::InClosedRange(0.0, l1, 1.0)) return false;
    const double l2 = ((p.x - x3) * (y3 - y1) + (x1 - x3) * (p.y - y3)) / D;
    return c3d::InClosedRange(0.0, l2, 1.0) && c3d::InClosedRange(0.0, 1.0 - l1 - l2, 1.0);
}

bool PointInDisc3D(const CDisc3D& disc, const Frame3x4& P) {
    const Vec3& p = P.t;
    return c3d::NearZero(p.z) && AtMost(p.x * p.x + p.y * p.y, disc.radius * disc.radius);
}

bool PointInRectangle3D(const CRectangle3D& rectangle, const Frame3x4& P) {
    const Vec3& p = P.t;
    return AtMost(std::fabs(p.x), rectangle.width / 2.0) && AtMost(std::fabs(p.y), rectangle.height / 2.0) &&
           c3d::NearZero(p.z);
}

bool PointInBox3D(const CBox3D& box, const Frame3x4& P) {
    const Vec3& p = P.t;
    return AtMost(std::fabs(p.x), box.sizeX / 2.0) && AtMost(std::fabs(p.y), box.sizeY / 2.0) &&
           AtMost(std::fabs(p.z), box.sizeZ / 2.0);
}

bool PointInCylinder3D(const CCylinder3D& cylinder, const Frame3x4& P) {
    const Vec3& p = P.t;
    return AtMost(std::fabs(p.z), cylinder.height / 2.0) &&
           AtMost(p.x * p.x + p.y * p.y, cylinder.radius * cylinder.radius);
}

bool PointInSphere3D(const CSphere3D& sphere, const Frame3x4& P) {
    const Vec3& p = P.t;
    return AtMost(p.x * p.x + p.y * p.y + p.z * p.z, sphere.radius * sphere.radius);
}

bool PointIsContainedIn3D(const CGeometry3D& container, const Frame3x4& P) {
    const Vec3& p = P.t;
    // Runs ahead of the switch, so even the default answer of true is reached only by points that
    // pass this reject.
    if (!BoundingSpheresMayMeet(std::sqrt(Dot(p, p)), container.GetBoundingRadius())) return false;
    switch (container.GetTypeId()) {
        case c3d::gt::kPoint3D: return std::sqrt(Dot(p, p)) <= c3d::kTol;
        case c3d::gt::kLine3D: return c3d::NearZero(p.y) && c3d::NearZero(p.z);
        case c3d::gt::kSegment3D: return PointOnSegment3D(static_cast<const CSegment3D&>(container), P);
        case c3d::gt::kCircle3D: {
            const double r = static_cast<const CCircle3D&>(container).radius;
            // The circle is the curve alone, so the squares must be equal rather than ordered. For
            // r = 5 the point (3, 4, 0) passes with 9 + 16 = 25, while the centre fails.
            return c3d::NearZero(p.z) && IsNearlyEqual(p.x * p.x + p.y * p.y, r * r, c3d::kTol, c3d::kTol);
        }
        case c3d::gt::kPlane3D: return c3d::NearZero(p.z);
        case c3d::gt::kTriangle3D: return PointInTriangle3D(static_cast<const CTriangle3D&>(container), P);
        case c3d::gt::kDisc3D: return PointInDisc3D(static_cast<const CDisc3D&>(container), P);
        case c3d::gt::kRectangle3D: return PointInRectangle3D(static_cast<const CRectangle3D&>(container), P);
        case c3d::gt::kBox3D: return PointInBox3D(static_cast<const CBox3D&>(container), P);
        case c3d::gt::kCylinder3D: return PointInCylinder3D(static_cast<const CCylinder3D&>(container), P);
        case c3d::gt::kSphere3D: return PointInSphere3D(static_cast<const CSphere3D&>(container), P);
        default: return true;
    }
}

// ---- vertex tests

bool CTriangle3D::VerticesInside(const CGeometry3D& container, const Frame3x4& P) const {
    for (const Vec3& v : vertices) {
        // TransformPoint overwrites its argument, so the vertex is copied first and the triangle
        // stays unchanged. Passing vertices speak for the whole triangle only when the container
        // is convex.
        Vec3 q = v;
        TransformPoint(P, q);
        if (!PointIsContainedIn3D(container, c3d::AtPoint(P, q))) return false;
    }
    return true;
}

bool CRectangle3D::CornersInside(const CGeometry3D& container, const Frame3x4& P) const {
    Vec3 corners[4];
    GetLocalCorners(corners);
    for (Vec3& q : corners) {
        // Here the corners are already a local copy and can be transformed in place.
        TransformPoint(P, q);
        if (!PointIsContainedIn3D(container, c3d::AtPoint(P, q))) return false;
    }
    return true;
}

// ---- segments

bool SegmentInsideSegment(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P) {
    if (!IsCollinearWithXAxis(P)) return false;
    const double h = a.length / 2.0, half = b.length / 2.0;
    // Once the segments are collinear, A can only point along +x or -x, and its extent about t.x
    // is the same for both. With lengths 2 and 6, t.x = 2 spans 1 to 3 and fits within 3, while
    // t.x = 2.5 reaches 3.5 and fails.
    return c3d::InClosedRange(-half, P.t.x - h, half) && c3d::InClosedRange(-half, P.t.x + h, half);
}

bool SegmentInsideTriangle(const CSegment3D& a, const CTriangle3D& b, const Frame3x4& P) {
    if (!IsDirectionInXYPlane(P)) return false;
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    // A triangle is convex, so two contained ends contain everything between them. The point test
    // also checks each end's height off the plane.
    return PointInTriangle3D(b, c3d::AtPoint(P, lo)) && PointInTriangle3D(b, c3d::AtPoint(P, hi));
}

bool SegmentInsideDisc(const CSegment3D& a, const CDisc3D& b, const Frame3x4& P) {
    if (!IsDirectionInXYPlane(P)) return false;
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    const double r2 = b.radius * b.radius;
    // The ends are compared by x and y alone, so the question of the plane rests entirely on the
    // pose predicate above.
    return IsLessOrNearlyEqual(lo.x * lo.x + lo.y * lo.y, r2) && IsLessOrNearlyEqual(hi.x * hi.x + hi.y * hi.y, r2);
}

bool SegmentInsideRectangle(const CSegment3D& a, const CRectangle3D& b, const Frame3x4& P) {
    if (!IsDirectionInXYPlane(P)) return false;
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    const double w = b.width / 2.0, h = b.height / 2.0;
    return c3d::InClosedRange(-w, lo.x, w) && c3d::InClosedRange(-h, lo.y, h) && c3d::InClosedRange(-w, hi.x, w) &&
           c3d::InClosedRange(-h, hi.y, h);
}

bool SegmentInsideBox(const CSegment3D& a, const CBox3D& b, const Frame3x4& P) {
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    // No direction test is needed for a solid: the box is convex, and so are the cylinder and
    // sphere handled the same way below.
    return c3d::BoxHolds(b, lo) && c3d::BoxHolds(b, hi);
}

bool SegmentInsideCylinder(const CSegment3D& a, const CCylinder3D& b, const Frame3x4& P) {
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    return c3d::CylinderHolds(b, lo) && c3d::CylinderHolds(b, hi);
}

bool SegmentInsideSphere(const CSegment3D& a, const CSphere3D& b, const Frame3x4& P) {
    Vec3 lo, hi;
    c3d::SegmentEnds(a, P, lo, hi);
    const double r2 = b.radius * b.radius;
    return IsLessOrNearlyEqual(Dot(lo, lo), r2) && IsLessOrNearlyEqual(Dot(hi, hi), r2);
}

// ---- circles and discs

bool CircleInsideCircle(const CCircle3D& a, const CCircle3D& b, const Frame3x4& P) {
    // The absolute value accepts a circle that is turned over, since its points are the same. A
    // cosine within 1e-12 of 1 still allows a tilt of about 1.4e-6 radians.
    return IsNearlyEqual(a.radius, b.radius, c3d::kTol, c3d::kTol) && std::sqrt(Dot(P.t, P.t)) <= c3d::kTol &&
           std::fabs(std::fabs(P.R(2, 2)) - 1.0) < c3d::kTol;
}

bool DiscInsideDisc(double r, const CDisc3D& b, const Frame3x4& P) {
    // The farthest rim point lies at the centre distance plus r, so lengths are compared here, not
    // squares. For r = 1 and a centre at (3, 4), a disc of radius 6 just holds it, as 5 + 1 = 6.
    return IsCoplanarPose(P) && IsLessOrNearlyEqual(std::sqrt(P.t.x * P.t.x + P.t.y * P.t.y) + r, b.radius);
}

bool CircleInsideRectangle(const CCircle3D& a, const CRectangle3D& b, const Frame3x4& P) {
    if (!IsCoplanarPose(P)) return false;
    const double r = a.radius, w = b.width / 2.0, h = b.height / 2.0;
    // A coplanar circle reaches exactly r from its centre along both axes however it is turned
    // about its normal, so the rotation does not enter.
    return c3d::InClosedRange(-w, P.t.x + r, w) && c3d::InClosedRange(-h, P.t.y + r, h) &&
           c3d::InClosedRange(-w, P.t.x - r, w) && c3d::InClosedRange(-h, P.t.y - r, h);
}

bool CircleInsideBox(const CCircle3D& a, const CBox3D& b, const Frame3x4& P) {
    const double r = a.radius;
    const double n[3] = {P.R(0, 2), P.R(1, 2), P.R(2, 2)};
    const double c[3] = {P.t.x, P.t.y, P.t.z};
    const double half[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    // Per axis, the share of the radius by which the circle extends, given its unit normal n. For
    // r = 2 and n = (0.6, 0, 0.8), f = (0.8, 1, 0.6), so the circle reaches 1.6, 2 and 1.2 from
    // its centre along x, y and z.
    double f[3];
    // Not clamped: a normal longer than 1 makes the test fail.
    for (int i = 0; i < 3; ++i) f[i] = std::sqrt(1.0 - n[i] * n[i]);
    for (int i = 0; i < 3; ++i) {
        if (!c3d::InClosedRange(-half[i], c[i] - r * f[i], half[i])) return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!c3d::InClosedRange(-half[i], c[i] + r * f[i], half[i])) return false;
    }
    return true;
}

bool CircleInsideTriangle(const CCircle3D& a, const CTriangle3D& b, const Frame3x4& P) {
    if (!IsCoplanarPose(P)) return false;
    const Vec3* V = b.vertices;
    const double den = (V[1].y - V[2].y) * (V[0].x - V[2].x) + (V[0].y - V[2].y) * (V[2].x - V[1].x);
    if (!(std::fabs(den) > c3d::kTol)) return false;
    const Vec3& c = P.t;
    const double l0 = ((V[2].x - V[1].x) * (c.y - V[2].y) + (c.x - V[2].x) * (V[1].y - V[2].y)) / den;
    const double l1 = ((V[0].x - V[2].x) * (c.y - V[2].y) + (c.x - V[2].x) * (V[2].y - V[0].y)) / den;
    // The centre has to be inside before edges are measured: the distances below carry no sign, so
    // a circle wholly outside could otherwise pass.
    if (!c3d::InClosedRange(0.0, l0, 1.0) || !c3d::InClosedRange(0.0, l1, 1.0) ||
        !c3d::InClosedRange(0.0, 1.0 - l0 - l1, 1.0)) {
        return false;
    }
    // The smallest distance from the centre to the three edge lines is the largest radius that
    // fits. For vertices (0,0), (4,0), (0,3) and the centre (1,1), all three distances are 1, so
    // radius 1 fits and 1.1 does not.
    double m = DBL_MAX;
    for (int i = 0; i < 3; ++i) {
        Vec3 u = V[(i + 1) % 3] - V[i];
        const double len = std::sqrt(Dot(u, u));
        // An edge too short to normalise keeps its tiny u, which avoids a division by zero and
        // leaves off practically equal to w, the distance to the vertex.
        if (len > c3d::kTol) u = (1.0 / len) * u;
        const Vec3 w = V[i] - c;
        const Vec3 off = w - Dot(u, w) * u;
        m = std::fmin(m, std::sqrt(Dot(off, off)));
    }
    return IsLessOrNearlyEqual(a.radius, m);
}

bool DiscInsideTriangle(const CDisc3D& a, const CTriangle3D& b, const Frame3x4& P) {
    return CircleInsideTriangle(CCircle3D(a.radius), b, P);
}

bool DiscInsideRectangle(const CDisc3D& a, const CRectangle3D& b, const Frame3x4& P) {
    return CircleInsideRectangle(CCircle3D(a.radius), b, P);
}

bool DiscInsideBox(const CDisc3D& a, const CBox3D& b, const Frame3x4& P) {
    return CircleInsideBox(CCircle3D(a.radius), b, P);
}

bool DiscInsideRoundSolid(double r, const CPrimitive3D& solid, const Frame3x4& P) {
    // A negative or NaN radius becomes 0, which reduces the test to the centre point.
    const double b = r > 0.0 ? r : 0.0;
    Vec3 far;
    if (solid.IsType(c3d::gt::kSphere3D)) {
        const double R = static_cast<const CSphere3D&>(solid).radius;
        // If the farthest rim point is within the sphere, the whole rim is. The result is already
        // squared, hence R * R.
        return IsLessOrNearlyEqual(FarthestCirclePointFromOrigin(b, P, far), R * R);
    }
    if (!solid.IsType(c3d::gt::kCylinder3D)) return false;
    const CCylinder3D& cyl = static_cast<const CCylinder3D&>(solid);
    if (!IsLessOrNearlyEqual(FarthestCirclePointFromZAxis(b, P, far), cyl.radius * cyl.radius)) return false;
    // The rim's half extent along the cylinder's axis. The highest and lowest rim points lie
    // opposite each other, so one offset serves both ends of the height check.
    const double oz = CircleAxisExtremeOffset(b, P, 2).z;
    return c3d::InClosedRange(-cyl.height / 2.0, P.t.z - oz, cyl.height / 2.0) &&
           c3d::InClosedRange(-cyl.height / 2.0, P.t.z + oz, cyl.height / 2.0);
}

bool CylinderIntersectsSphere(const CCylinder3D& cylinder, const CSphere3D& sphere, const Frame3x4& P) {
    // P places the cylinder in the sphere's frame, but the distance function wants a point in the
    // cylinder's frame. After inversion, Q's origin is the sphere's centre seen from the cylinder.
    // The copy is needed because InvertFrame works in place.
    Frame3x4 Q = P;
    InvertFrame(Q);
    return IsLessOrNearlyEqual(PointCylinderDistance3D(cylinder, Q), sphere.radius);
}

void SegmentValueFromResult(CSegment3D& out, const RtSharedPtr<CSegment3D>& result) {
    if (!result) {
        out = MakeNoResultSegment3D();
        return;
    }
    // Reversing comes before the copy so that out receives the reversed segment. Other holders of
    // the handle see the change too, and a second call with the same handle reverses it again.
    result->Reverse();
    out = *result;
}

// ---- rim extremes

double FarthestCirclePointFromOrigin(double b, const Frame3x4& N, Vec3& point) {
    const Vec3 u = Column(N.R, 0), v = Column(N.R, 1);
    // |c + b (cos u + sin v)|^2 peaks where (cos, sin) points along
    // (c.u, c.v).
    const double theta = std::atan2(Dot(N.t, v), Dot(N.t, u));
    // If the centre has no component in the circle's plane, atan2(0, 0) gives 0 and the point
    // along u is taken, which is as far as any other. For N.t = (3, 0, 4), no rotation and b = 2,
    // the point is (5, 0, 4) and the result 41.
    point = N.t + b * (std::cos(theta) * u + std::sin(theta) * v);
    return Dot(point, point);
}

double FarthestCirclePointFromZAxis(double b, const Frame3x4& N, Vec3& point) {
    const Vec3& c = N.t;
    const Vec3 u = Column(N.R, 0), v = Column(N.R, 1);
    // Only x and y enter these products, because the distance is from the z axis. A and B weigh
    // the linear cos and sin terms of the squared distance; Pu, Qv and S weigh the quadratic ones.
    const double A = c.x * u.x + c.y * u.y, B = c.x * v.x + c.y * v.y;
    const double Pu = u.x * u.x + u.y * u.y, Qv = v.x * v.x + v.y * v.y, S = u.x * v.x + u.y * v.y;
    // The stationary points of the squared axis distance, in t = tan(theta/2):
    // B cos - A sin + (b/2)((Q - P) sin 2theta + 2 S cos 2theta) = 0 times
    // (1 + t^2)^2. theta = pi (t infinite) is a candidate of its own.
    double k[5] = {b * S + B, 2.0 * b * (Qv - Pu) - 2.0 * A, -6.0 * b * S, -2.0 * b * (Qv - Pu) - 2.0 * A, b * S - B};
    // k runs in ascending powers of t: k[0] = bS + B is the derivative condition at theta = 0.
    // Dividing by the largest magnitude leaves the roots unchanged and keeps the circle's size out
    // of the numbers the solver sees.
    double scale = 0.0;
    for (double x : k) scale = std::fmax(scale, std::fabs(x));
    // Theta = 0 seeds both best and point, so point is filled on every return path.
    double best = c3d::RadialSquare(b, N, 0.0, point);
    Vec3 candidate;
    const double atPi = c3d::RadialSquare(b, N, M_PI, candidate);
    if (atPi > best) {
        best = atPi;
        point = candidate;
    }
    // All coefficients vanish when the axis distance is constant round the rim, as for a circle
    // centred on the axis and perpendicular to it. Any point is then farthest, and dividing by
    // scale would fail.
    if (!(scale > 0.0)) return best;
    for (double& x : k) x /= scale;
    double roots[4];
    uint32_t count = 0;
    // A failed solve counts as having no roots, and the better of theta = 0 and pi stands.
    if (SolveQuarticRealRoots(k, 1e-12, roots, &count) != kRootsOk) count = 0;
    for (uint32_t i = 0; i < count && i < 4; ++i) {
        // Each root is turned back into an angle and measured on the circle itself, so an
        // inaccurate root still yields a real rim point and cannot overstate the distance beyond
        // rounding.
        const double value = c3d::RadialSquare(b, N, 2.0 * std::atan(roots[i]), candidate);
        if (value > best) {
            best = value;
            point = candidate;
        }
    }
    return best;
}

// Along the rim, coordinate k of the offset is b (u_k cos + v_k sin), which is stationary where
// tan theta = v_k / u_k. Any k other than 0 or 1 reads z.
Vec3 CircleAxisExtremeOffset(double b, const Frame3x4& N, int k) {
    const Vec3 u = Column(N.R, 0), v = Column(N.R, 1);
    const double uk = k == 0 ? u.x : (k == 1 ? u.y : u.z);
    const double vk = k == 0 ? v.x : (k == 1 ? v.y : v.z);
    // The near-zero branch avoids dividing by u_k; the coordinate then depends on the sine alone
    // and peaks at a quarter turn.
    const double theta = std::fabs(uk) <= c3d::kTol ? M_PI / 2.0 : std::atan(vk / uk);
    Vec3 o = b * (std::cos(theta) * u + std::sin(theta) * v);
    const double ok = k == 0 ? o.x : (k == 1 ? o.y : o.z);
    // atan covers only half a turn and may land on the minimum, whose opposite is the maximum. For
    // u_k = -0.6 and v_k = 0.8 it gives cos = 0.6 and sin = -0.8, so o_k = -b, and the flip makes
    // it b.
    if (!(ok > 0.0)) o = -1.0 * o;
    return o;
}
