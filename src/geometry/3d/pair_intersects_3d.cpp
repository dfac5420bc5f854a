/*
 * Answers whether two posed 3D shapes touch or overlap, for ordered pairs of shape types.
 * PairIntersects rejects pairs whose bounding spheres are too far apart, then asks
 * DirectIntersects for the pair as given, and after that for the swapped pair under the inverse
 * pose. The pose argument places the first shape in the second one's frame, so whatever swaps the
 * shapes must also invert the pose. Boxes and cylinders are partly resolved by feeding their faces
 * or caps back into PairIntersects as separate pieces. A pair that no routine covers is reported
 * as intersecting.
 */
#include "geometry/3d/pair_intersects_3d.h"

#include <cmath>

#include "geometry/2d/box_routines.h"
#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/containment_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/linear_intersections_3d.h"
#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/planar_intersections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/round_pairs_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"

namespace {
namespace pair_intersects_3d_detail {

namespace gt = geometry_type;

// The cast is unchecked, so the caller must already have matched GetTypeId() to T.
template <class T>
const T& As(const CGeometry3D& e) {
    return static_cast<const T&>(e);
}

// NaN gives false here, whereas the tests written as !(x > 1e-12) let NaN count as contact.
// Swapping one form for the other changes the answer for degenerate input.
bool NearZero(double v) { return std::fabs(v) <= 1e-12; }

// Wraps a bare point as an unrotated pose, because the point routines take a Frame3x4 and not a
// Vec3.
Frame3x4 At(const Vec3& p) { return Frame3x4{kIdentityRotation, p}; }

// The piece X (posed in B's frame by xPose) against A (posed by P in B).
bool PieceIntersects(const CPrimitive3D& X, const Frame3x4& xPose, const CPrimitive3D& A, const Frame3x4& P) {
    // Both poses are given in B's frame, but PairIntersects wants X in A's frame, hence the
    // inverse of P applied on the left. A becomes the second shape of the new call.
    Frame3x4 pose = xPose;
    PreMultiplyFrameInverse(pose, P);
    return PairIntersects(X, A, pose);
}

// Corner heights of a flat or solid piece (local corners c, posed by F in
// the plane's frame) not all clearly above, nor all clearly below.
bool CornersCross(const Vec3* c, int n, const Frame3x4& F) {
    // The flags start true and are only ever cleared. A corner within 1e-12 of the plane clears
    // both at once, so a touching corner counts as crossing. Corner heights 3 and 1 leave `above`
    // set and give false; 3 and -1 clear both and give true.
    bool above = true, below = true;
    for (int i = 0; i < n; ++i) {
        const double z = F.R(2, 0) * c[i].x + F.R(2, 1) * c[i].y + F.R(2, 2) * c[i].z + F.t.z;
        above = above && z > 1e-12;
        below = below && z < -1e-12;
        if (!above && !below) return true;
    }
    return false;
}

// Two lines meet when they share a plane and are not parallel, or are one.
bool LinesIntersect(const Frame3x4& P) {
    // (0, ny, nz) is the cross product of A's direction, column 0 of P.R, with B's line, the x
    // axis. Its squared length is the squared sine of the angle between the lines.
    const double ny = P.R(2, 0), nz = -P.R(1, 0), nn = ny * ny + nz * nz;
    // Nearly parallel lines give no usable normal to divide by, so they meet only if A's origin
    // lies on B's line.
    if (nn <= 1e-12) return NearZero(P.t.y) && NearZero(P.t.z);
    // The offset projected on the unit common normal is the distance between the lines. With
    // directions x and y and an offset of (5, 7, 0.3), the normal is along z and the gap is 0.3,
    // so they miss.
    return !(std::fabs((ny * P.t.y + nz * P.t.z) / std::sqrt(nn)) > 1e-12);
}

// Only P.t matters, since a point has no orientation. A type code not listed falls to the default
// and counts as a hit.
bool PointIntersects(const CGeometry3D& B, const Frame3x4& P) {
    const Vec3& p = P.t;
    switch (B.GetTypeId()) {
        case gt::kPoint3D: return std::sqrt(Dot(p, p)) <= 1e-12;
        case gt::kLine3D: return NearZero(p.y) && NearZero(p.z);
        case gt::kSegment3D: return PointOnSegment3D(As<CSegment3D>(B), P);
        case gt::kCircle3D: {
            const double r = As<CCircle3D>(B).radius;
            // The circle is a bare curve: its inside does not count, so the squared radius has to
            // match and not merely bound the point.
            return NearZero(p.z) && IsNearlyEqual(p.x * p.x + p.y * p.y, r * r, 1e-12, 1e-12);
        }
        case gt::kPlane3D: return NearZero(p.z);
        case gt::kTriangle3D: return PointInTriangle3D(As<CTriangle3D>(B), P);
        case gt::kDisc3D: return PointInDisc3D(As<CDisc3D>(B), P);
        case gt::kRectangle3D: return PointInRectangle3D(As<CRectangle3D>(B), P);
        case gt::kBox3D: return PointInBox3D(As<CBox3D>(B), P);
        case gt::kCylinder3D: return PointInCylinder3D(As<CCylinder3D>(B), P);
        case gt::kSphere3D: return PointInSphere3D(As<CSphere3D>(B), P);
        default: return true;
    }
}

// A flat or curved piece against a box: a point of it inside (then, meeting
// no face, it lies wholly inside), else a face it meets.
bool PieceIntersectsBox(const CPrimitive3D& A, const CBox3D& box, const Frame3x4& P, const Vec3& inner) {
    return PointInBox3D(box, At(inner)) || IntersectsBoxFaces3D(A, box, P);
}

// Takes p by value because TransformPoint changes its argument in place.
Vec3 Mapped(const Frame3x4& P, Vec3 p) {
    TransformPoint(P, p);
    return p;
}

// The pairs with a test of their own; false when (A, B) has none.
bool DirectIntersects(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P, bool& out) {
    const uint32_t a = A.GetTypeId(), b = B.GetTypeId();
    // Points come first and take any B, which is why no later case lists a point as B: such pairs
    // are settled by the swapped call.
    if (a == gt::kPoint3D) {
        out = PointIntersects(B, P);
        return true;
    }
    // Spheres are left out because the sphere case below has its own cylinder test.
    if (b == gt::kCylinder3D && a != gt::kSphere3D) {
        out = IntersectsCylinder3D(A, As<CCylinder3D>(B), P);
        return true;
    }
    switch (a) {
        case gt::kLine3D:
            switch (b) {
                case gt::kLine3D: out = LinesIntersect(P); return true;
                case gt::kSegment3D: out = LineIntersectsSegment3D(As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = LineIntersectsCircle3D(As<CCircle3D>(B), P); return true;
                // R(2, 0) is the slope of the line towards the plane. A sloping line must cross an
                // unbounded plane somewhere; a level one meets it only by lying in it.
                case gt::kPlane3D: out = std::fabs(P.R(2, 0)) >= 1e-12 || NearZero(P.t.z); return true;
                case gt::kTriangle3D: out = LineIntersectsTriangle3D(As<CTriangle3D>(B), P); return true;
                case gt::kDisc3D: out = LineIntersectsDisc3D(As<CDisc3D>(B), P); return true;
                case gt::kRectangle3D: out = LineIntersectsRectangle3D(As<CRectangle3D>(B), P); return true;
                case gt::kBox3D: out = LineIntersectsBox3D(As<CBox3D>(B), P); return true;
                default: return false;
            }
        case gt::kSegment3D: {
            const CSegment3D& s = As<CSegment3D>(A);
            switch (b) {
                case gt::kSegment3D: out = SegmentIntersectsSegment3D(s, As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = SegmentIntersectsCircle3D(s, As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = SegmentIntersectsPlane3D(s, P); return true;
                case gt::kTriangle3D: out = SegmentIntersectsTriangle3D(s, As<CTriangle3D>(B), P); return true;
                case gt::kDisc3D: out = SegmentIntersectsDisc3D(s, As<CDisc3D>(B), P); return true;
                case gt::kRectangle3D: out = SegmentIntersectsRectangle3D(s, As<CRectangle3D>(B), P); return true;
                case gt::kBox3D: out = SegmentIntersectsBox3D(s, As<CBox3D>(B), P); return true;
                default: return false;
            }
        }
        case gt::kCircle3D: {
            const CCircle3D& c = As<CCircle3D>(A);
            switch (b) {
                case gt::kCircle3D: out = CircleIntersectsCircle3D(c, As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = NearZero(CirclePlaneDistance3D(c, P)); return true;
                case gt::kRectangle3D: out = CircleIntersectsRectangle3D(c, As<CRectangle3D>(B), P); return true;
                case gt::kBox3D: out = CircleIntersectsBox3D(c, As<CBox3D>(B), P); return true;
                default: return false;
            }
        }
        case gt::kDisc3D: {
            const CDisc3D& d = As<CDisc3D>(A);
            switch (b) {
                case gt::kCircle3D: out = DiscIntersectsCircle3D(d, As<CCircle3D>(B), P); return true;
                case gt::kDisc3D: out = DiscIntersectsDisc3D(d, As<CDisc3D>(B), P); return true;
                case gt::kRectangle3D: out = DiscIntersectsRectangle3D(d, As<CRectangle3D>(B), P); return true;
                // PlaneDiscDistance expects the plane posed in the disc's frame, the opposite of
                // P.
                case gt::kPlane3D: out = NearZero(PlaneDiscDistance(d, InverseOf(P))); return true;
                case gt::kBox3D: out = DiscIntersectsBox3D(d, As<CBox3D>(B), P); return true;
                default: return false;
            }
        }
        case gt::kTriangle3D: {
            const CTriangle3D& t = As<CTriangle3D>(A);
            switch (b) {
                case gt::kTriangle3D:
                    // Two that meet have an edge of one through the other:
                    // contact by the edges' distance.
                    out = NearZero(TriangleTriangleDistanceResult(t, As<CTriangle3D>(B), P).length);
                    return true;
                case gt::kCircle3D: out = TriangleIntersectsCircle3D(t, As<CCircle3D>(B), P); return true;
                case gt::kDisc3D: out = TriangleIntersectsDisc3D(t, As<CDisc3D>(B), P); return true;
                case gt::kRectangle3D: out = TriangleIntersectsRectangle3D(t, As<CRectangle3D>(B), P); return true;
                case gt::kPlane3D: out = TriangleIntersectsPlane3D(t, P); return true;
                case gt::kBox3D:
                    // A triangle wholly inside meets no face: its first vertex decides.
                    out = IntersectsBoxFaces3D(A, As<CBox3D>(B), P) ||
                          PointInBox3D(As<CBox3D>(B), At(Mapped(P, t.vertices[0])));
                    return true;
                default: return false;
            }
        }
        case gt::kRectangle3D:
            switch (b) {
                case gt::kRectangle3D:
                    out = RectangleIntersectsRectangle3D(As<CRectangle3D>(A), As<CRectangle3D>(B), P);
                    return true;
                case gt::kPlane3D: out = RectangleCrossesPlane(As<CRectangle3D>(A), P); return true;
                case gt::kBox3D: out = RectangleIntersectsBox3D(As<CRectangle3D>(A), As<CBox3D>(B), P); return true;
                default: return false;
            }
        case gt::kPlane3D:
            if (b != gt::kPlane3D) return false;
            // R(2, 2) is the cosine between the normals, and the inner fabs lets opposite normals
            // count as parallel. Tilted planes always meet; parallel ones only when they coincide.
            out = std::fabs(std::fabs(P.R(2, 2)) - 1.0) > 1e-12 || NearZero(P.t.z);
            return true;
        case gt::kBox3D:
            if (b == gt::kBox3D) {
                out = BoxesIntersect(As<CBox3D>(A), As<CBox3D>(B), P);
                return true;
            }
            if (b != gt::kPlane3D) return false;
            out = BoxCrossesPlane(As<CBox3D>(A), P);
            return true;
        case gt::kSphere3D: {
            const CSphere3D& s = As<CSphere3D>(A);
            // P poses the sphere in B's frame. The routines below that take B as their first shape
            // need B in the sphere's frame, which is Q; the ones that take the sphere first get P.
            const Frame3x4 Q = InverseOf(P);
            switch (b) {
                case gt::kLine3D: out = SphereIntersectsLine(s, P); return true;
                case gt::kSegment3D: out = SphereIntersectsSegment(s, As<CSegment3D>(B), P); return true;
                case gt::kCircle3D: out = SphereIntersectsCircle(s, As<CCircle3D>(B), P); return true;
                case gt::kPlane3D: out = SphereIntersectsPlane(s, P); return true;
                case gt::kTriangle3D: out = NearZero(TriangleSphereDistance3D(As<CTriangle3D>(B), s, Q)); return true;
                case gt::kDisc3D: out = DiscIntersectsSphere3D(As<CDisc3D>(B), s, Q); return true;
                case gt::kRectangle3D: out = RectangleIntersectsSphere3D(As<CRectangle3D>(B), s, Q); return true;
                case gt::kBox3D: out = BoxIntersectsSphere(As<CBox3D>(B), s, Q); return true;
                case gt::kCylinder3D: out = CylinderIntersectsSphere(As<CCylinder3D>(B), s, Q); return true;
                case gt::kSphere3D: out = AtMost(std::sqrt(Dot(P.t, P.t)), s.radius + As<CSphere3D>(B).radius); return true;
                default: return false;
            }
        }
        default: return false;
    }
}

}  // namespace pair_intersects_3d_detail
}  // namespace

// The inner point must lie on the curve itself, so a rim point is used. A circle of radius 5
// around a unit box has its centre inside the box yet touches nothing.
bool CircleIntersectsBox3D(const CCircle3D& A, const CBox3D& B, const Frame3x4& P) {
    namespace d = pair_intersects_3d_detail;
    return d::PieceIntersectsBox(A, B, P, d::Mapped(P, {A.radius, 0.0, 0.0}));
}

// A disc includes its centre, so P.t serves as the inner point.
bool DiscIntersectsBox3D(const CDisc3D& A, const CBox3D& B, const Frame3x4& P) {
    return pair_intersects_3d_detail::PieceIntersectsBox(A, B, P, P.t);
}

bool RectangleIntersectsBox3D(const CRectangle3D& A, const CBox3D& B, const Frame3x4& P) {
    return IntersectsBoxFaces3D(A, B, P) || PointInBox3D(B, pair_intersects_3d_detail::At(P.t));
}

namespace pin3d = pair_intersects_3d_detail;

// P poses A in B's frame, so the length of P.t is the distance between the two origins. A true
// result can also mean "not known to miss"; false is the firm answer.
bool PairIntersects(const CPrimitive3D& A, const CGeometry3D& B, const Frame3x4& P) {
    if (!BoundingSpheresMayMeet(std::sqrt(Dot(P.t, P.t)), A.GetBoundingRadius() + B.GetBoundingRadius())) return false;
    // This has to precede the swapped call, which treats B as a primitive. Composite shapes and
    // point lists are not examined beyond the bounding spheres.
    if (!B.IsElementary() || B.GetTypeId() == geometry_type::kPointList3D) return true;
    bool out = true;
    if (pin3d::DirectIntersects(A, B, P, out)) return out;
    // Swapping the shapes turns the pose round as well; passing P unchanged would place B wrongly.
    if (pin3d::DirectIntersects(AsPrimitive(B), A, InverseOf(P), out)) return out;
    return true;
}

// Tests the surface only: a shape wholly inside the box gives false, so callers that treat the box
// as solid add a PointInBox3D check.
bool IntersectsBoxFaces3D(const CPrimitive3D& A, const CBox3D& B, const Frame3x4& P) {
    for (int i = 0; i < 6; ++i) {
        const CRectangle3D face = B.MakeFace(i);
        if (pin3d::PieceIntersects(face, face.localPose, A, P)) return true;
    }
    return false;
}

bool IntersectsCylinder3D(const CPrimitive3D& A, const CCylinder3D& B, const Frame3x4& P) {
    // A circle is settled by its own distance routine, ahead of the axis reasoning below.
    if (A.GetTypeId() == geometry_type::kCircle3D)
        return pin3d::NearZero(CircleCylinderDistanceResult(pin3d::As<CCircle3D>(A), B, P).length);
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    const CSegment3D axis(top, bottom);
    // Finds the shortest segment from A to the cylinder's axis; its end, c, is the nearest point
    // on the axis. A (near) zero length means A reaches the axis, and so the solid.
    const CSegment3D S = PieceDistanceResult(A, axis, axis.localPose, P);
    if (!(std::fabs(S.length) > 1e-12)) return true;
    const Vec3 c = S.GetEnd();
    const CylinderCapTest atCap(P, h, S.length);
    for (const Vec3& centre : {top, bottom}) {
        const Vec3 off = c - centre;
        // When c is at an end of the axis, the distance is no longer purely radial and cannot be
        // compared with the radius. With half height 2 and radius 1, a nearest point of A at (0.6,
        // 0, 2.5) is about 0.78 from the axis end, less than the radius, yet 0.5 above the cap.
        // The cap disc then decides.
        if (!atCap(off)) continue;
        // fmax turns a negative or NaN radius into a cap of radius 0.
        CDisc3D cap(std::fmax(B.radius, 0.0));
        cap.SetLocalPose(pin3d::At(centre));
        return pin3d::PieceIntersects(cap, cap.localPose, A, P);
    }
    return AtMost(S.length, B.radius);
}

bool BoxesIntersect(const CBox3D& A, const CBox3D& B, const Frame3x4& P) {
    // With the three diagonal entries this close to 1 the boxes count as aligned, and a plain
    // overlap of extents replaces the separating axis search.
    const auto unit = [](double v) { return v >= 1.0 - 1e-8 && v <= 1.0 + 1e-8; };
    const double a[3] = {A.sizeX, A.sizeY, A.sizeZ}, b[3] = {B.sizeX, B.sizeY, B.sizeZ};
    if (unit(P.R(0, 0)) && unit(P.R(1, 1)) && unit(P.R(2, 2))) {
        const Vec3 lo = pin3d::Mapped(P, {-a[0] / 2, -a[1] / 2, -a[2] / 2}), hi = pin3d::Mapped(P, {a[0] / 2, a[1] / 2, a[2] / 2});
        // The small rotation still allowed here can put `hi` below `lo` on a very thin side, so
        // the extents are sorted again.
        const Box3D boxA{std::fmin(lo.x, hi.x), std::fmin(lo.y, hi.y), std::fmin(lo.z, hi.z),
                         std::fmax(lo.x, hi.x), std::fmax(lo.y, hi.y), std::fmax(lo.z, hi.z)};
        const Box3D boxB{-b[0] / 2, -b[1] / 2, -b[2] / 2, b[0] / 2, b[1] / 2, b[2] / 2};
        return Box3DOverlap(boxB, boxA, 1e-12, 1e-12);
    }
    // Separating axes in A's frame: C[i][j] = A's axis i . B's axis j.
    const Frame3x4 Q = InverseOf(P);
    // T is B's centre in A's frame. The sizes in a and b are full lengths, hence the division by 2
    // in the tests below.
    const double T[3] = {Q.t.x, Q.t.y, Q.t.z};
    double C[3][3], Ca[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            C[i][j] = P.R(j, i);
            // The added 1e-12 matters for the edge pairs: when two edges are parallel their cross
            // product vanishes, and rounding noise alone could otherwise appear to separate the
            // boxes.
            Ca[i][j] = std::fabs(C[i][j]) + 1e-12;
        }
    // A's face normals. For two cubes of side 2, one turned 45 degrees about z, the reach along x
    // is (2 + 1.414 + 1.414) / 2 = 2.414, so centres 2.5 apart on x are separated.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(T[i]) > (a[i] + b[0] * Ca[i][0] + b[1] * Ca[i][1] + b[2] * Ca[i][2]) / 2) return false;
    // B's face normals: T is projected on B's axis j, which is column j of C.
    for (int j = 0; j < 3; ++j)
        if (std::fabs(T[0] * C[0][j] + T[1] * C[1][j] + T[2] * C[2][j]) >
            (a[0] * Ca[0][j] + a[1] * Ca[1][j] + a[2] * Ca[2][j] + b[j]) / 2)
            return false;
    // The nine cross products of an edge of A with an edge of B. They catch boxes that pass edge
    // to edge with no face normal between them. Edges i and j are perpendicular to their own
    // product, so a[i] and b[j] do not appear.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            if (std::fabs(T[i2] * C[i1][j] - T[i1] * C[i2][j]) >
                (a[i1] * Ca[i2][j] + a[i2] * Ca[i1][j] + b[j1] * Ca[i][j2] + b[j2] * Ca[i][j1]) / 2)
                return false;
        }
    }
    // No axis separates the boxes, which for convex solids means they meet.
    return true;
}

bool BoxCrossesPlane(const CBox3D& box, const Frame3x4& F) {
    Vec3 c[8];
    box.GetLocalCorners(c);
    return pin3d::CornersCross(c, 8, F);
}

bool RectangleCrossesPlane(const CRectangle3D& rectangle, const Frame3x4& F) {
    Vec3 c[4];
    rectangle.GetLocalCorners(c);
    return pin3d::CornersCross(c, 4, F);
}

// F poses the plane in the disc's frame; G is the disc in the plane's frame. The disc's lowest
// point hangs below its centre by the radius times the sine of the tilt. Radius 2 tilted 30
// degrees reaches 1, so a centre at height 3 gives 2, and one at height 0.8 gives 0.
double PlaneDiscDistance(const CDisc3D& disc, const Frame3x4& F) {
    const Frame3x4 G = InverseOf(F);
    const double c = 1.0 - G.R(2, 2) * G.R(2, 2);
    // Rounding can push the cosine slightly past 1 for a parallel disc; without the clamp the
    // square root would return NaN.
    const double s = c < 0.0 && c >= -1e-8 ? 0.0 : std::sqrt(c);
    const double reach = s * disc.radius, h = std::fabs(G.t.z);
    return AtMost(h, reach) ? 0.0 : h - reach;
}

// F poses the box in the sphere's frame, so its inverse brings the sphere's centre to the box.
bool BoxIntersectsSphere(const CBox3D& box, const CSphere3D& sphere, const Frame3x4& F) {
    return AtMost(PointBoxDistance3D(box, InverseOf(F)), sphere.radius);
}

bool SphereIntersectsLine(const CSphere3D& sphere, const Frame3x4& F) {
    return AtMost(std::hypot(F.t.y, F.t.z), sphere.radius);
}

// F poses the sphere in the segment's frame, where the segment runs along x, centred on the
// origin. rho2 is the squared distance to its line, and a sphere that misses the line is rejected
// at once.
bool SphereIntersectsSegment(const CSphere3D& sphere, const CSegment3D& segment, const Frame3x4& F) {
    const double r2 = sphere.radius * sphere.radius, rho2 = F.t.y * F.t.y + F.t.z * F.t.z;
    if (!AtMost(rho2, r2)) return false;
    // e is how far the centre lies beyond the nearer end; at or below zero it is level with the
    // segment and the line test suffices. For length 4, radius 1 and centre (2.6, 0.8, 0), e is
    // 0.6 and 0.36 + 0.64 = 1, so the sphere just touches the end.
    const double e = std::fabs(F.t.x) - segment.length / 2.0;
    return AtMost(e, 0.0) || AtMost(e * e + rho2, r2);
}

bool SphereIntersectsCircle(const CSphere3D& sphere, const CCircle3D& circle, const Frame3x4& F) {
    // In the plane through the centre and the circle's axis, e is the radial gap to the curve and
    // F.t.z the height; together they give the distance to the nearest point of the circle.
    const double e = std::hypot(F.t.x, F.t.y) - circle.radius;
    return AtMost(std::sqrt(e * e + F.t.z * F.t.z), sphere.radius);
}

bool SphereIntersectsPlane(const CSphere3D& sphere, const Frame3x4& F) { return AtMost(std::fabs(F.t.z), sphere.radius); }

// P poses the rectangle in the sphere's frame, so the translation of its inverse is the sphere's
// centre seen from the rectangle.
bool RectangleIntersectsSphere3D(const CRectangle3D& A, const CSphere3D& B, const Frame3x4& P) {
    return AtMost(PointRectangleDistance3D(A, pin3d::At(InverseOf(P).t)), B.radius);
}

bool DiscIntersectsSphere3D(const CDisc3D& A, const CSphere3D& B, const Frame3x4& P) {
    return AtMost(PointDiscDistance3D(A, pin3d::At(InverseOf(P).t)), B.radius);
}

// Hands the pair to the sphere's own routine with the order swapped, hence the inverted pose.
double TriangleSphereDistance3D(const CTriangle3D& A, const CSphere3D& B, const Frame3x4& P) {
    return CSphere3D::DistanceTo(B, A, InverseOf(P));
}
