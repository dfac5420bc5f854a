/*
 * Decides whether two flat pieces touch by reducing the 3D question to a smaller one. Rectangles,
 * discs and triangles are cut by B's plane into a chord, which goes to the segment tests with its
 * own local pose as its pose in B's frame; circles offer their two section points instead. When no
 * cut is found, a coplanarity check either ends the search with false or hands over to a 2D or
 * distance test. The triangle-plane test stands apart and needs vertex heights alone.
 */
#include "geometry/3d/planar_intersections_3d.h"

#include <cmath>

#include "geometry/2d/primitives_2d.h"
#include "geometry/3d/linear_intersections_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"

namespace {
namespace planar_intersections_3d_detail {

// The absolute value lets a piece turned face down count as coplanar, so callers must cope with a
// mirrored A. The height tolerance is absolute and stays 1e-12 whatever rotationTol is.
bool Coplanar(const Frame3x4& P, double rotationTol) {
    return std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= rotationTol && std::fabs(P.t.z) <= 1e-12;
}

// A 2D entity placed at A's origin, unturned (a round piece needs no angle).
template <class Entity>
Entity AtOrigin(Entity e, const Frame3x4& P) {
    // Pose2D takes sine before cosine, so 0, 1 means no turn.
    e.SetLocalPose(Pose2D{0.0, 1.0, P.t.x, P.t.y});
    return e;
}

// The chord A's rim cuts from B's plane; false when the rim misses it.
bool RimChord(double r, const Frame3x4& P, CSegment3D& chord) {
    Vec3 q1, q2;
    // The rim is enough for a disc: a plane that cuts the disc also cuts its rim, at the chord's
    // two ends.
    if (!CircleXYPlaneIntersectionPoints(r, P, q1, q2)) return false;
    chord.SetEndpoints(q1, q2);
    return true;
}

// The triangle's vertices in B's frame; false when all three lie clearly
// above, or all clearly below, B's plane.
bool TriangleMayCross(const CTriangle3D& A, const Frame3x4& P, Vec3 v[3]) {
    bool above = true, below = true;
    // The loop has no early exit because the coplanar branch of TriangleAgainst reads all three
    // vertices from v. A vertex within tolerance of the plane clears both flags, so a mere touch
    // still goes on to the finer tests.
    for (int i = 0; i < 3; ++i) {
        v[i] = A.vertices[i];
        TransformPoint(P, v[i]);
        above = above && !AtMost(v[i].z, 0.0);
        below = below && !AtMost(0.0, v[i].z);
    }
    return !(above || below);
}

// The triangle against a flat piece B: its chord by `chordTest`, or in 2D
// against `flat` when it lies in B's plane.
template <class ChordTest>
bool TriangleAgainst(const CTriangle3D& A, const CGeometry2D& flat, const Frame3x4& P, ChordTest chordTest) {
    Vec3 v[3];
    if (!TriangleMayCross(A, P, v)) return false;
    CSegment3D chord;
    if (CutTriangleWithXYPlane(A, P, chord)) return chordTest(chord);
    // Reached when there is no chord: a tilted triangle ends here, and a coplanar one goes on with
    // its x and y alone. Posed vertices already carry any turn or flip, so no angle is needed.
    if (!Coplanar(P, 1e-9)) return false;
    return CTriangle2D(Vec2{v[0].x, v[0].y}, Vec2{v[1].x, v[1].y}, Vec2{v[2].x, v[2].y}).Intersects(flat);
}

// One of the circle's section points with B's plane passes `on`.
template <class On>
bool SectionPointOn(double r, const Frame3x4& P, bool& cut, On on) {
    Vec3 q1, q2;
    // The flag separates "crossed, but no point on B" from "not crossed"; only the latter may go
    // on to the coplanar test.
    cut = CircleXYPlaneIntersectionPoints(r, P, q1, q2);
    return cut && (on(q1) || on(q2));
}

}  // namespace planar_intersections_3d_detail
}  // namespace

namespace pi3d = planar_intersections_3d_detail;

bool RectangleIntersectsRectangle3D(const CRectangle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    CSegment3D chord;
    if (CutRectangleWithXYPlane(A, P, chord)) return SegmentIntersectsRectangle3D(chord, B, chord.localPose);
    if (!pi3d::Coplanar(P, 1e-12)) return false;
    // A turned over mirrors about its own x axis: the same rectangle.
    CRectangle2D a(A.width, A.height);
    // The angle is read from where A's x axis lands. After a half turn about x, R(0, 0) = 1 and
    // R(1, 0) = 0 give angle 0, and the rectangle keeps its outline.
    const double theta = std::atan2(P.R(1, 0), P.R(0, 0));
    a.SetLocalPose(Pose2D{std::sin(theta), std::cos(theta), P.t.x, P.t.y});
    return a.Intersects(CRectangle2D(B.width, B.height));
}

bool DiscIntersectsCircle3D(const CDisc3D& A, const CCircle3D& B, const Frame3x4& P) {
    CSegment3D chord;
    if (pi3d::RimChord(A.radius, P, chord)) return SegmentIntersectsCircle3D(chord, B, chord.localPose);
    if (!pi3d::Coplanar(P, 1e-12)) return false;
    return CCircle2D(B.radius).Intersects(pi3d::AtOrigin(CDisc2D(A.radius), P));
}

bool DiscIntersectsDisc3D(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) {
    CSegment3D chord;
    if (pi3d::RimChord(A.radius, P, chord)) return SegmentIntersectsDisc3D(chord, B, chord.localPose);
    if (!pi3d::Coplanar(P, 1e-12)) return false;
    // Covers overlap, containment and contact: radii 2 and 1 meet up to a centre distance of 3.
    return AtMost(std::hypot(P.t.x, P.t.y), A.radius + B.radius);
}

bool DiscIntersectsRectangle3D(const CDisc3D& A, const CRectangle3D& B, const Frame3x4& P) {
    CSegment3D chord;
    if (pi3d::RimChord(A.radius, P, chord)) return SegmentIntersectsRectangle3D(chord, B, chord.localPose);
    if (!pi3d::Coplanar(P, 1e-12)) return false;
    return AtMost(PointRectangleDistance3D(B, P), A.radius);
}

bool CircleIntersectsCircle3D(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P) {
    const double rr = B.radius * B.radius;
    bool cut = false;
    // Squared radii are compared, sparing a root: with B's radius 5, the point (3, 4) gives 25 and
    // lies on the rim.
    if (pi3d::SectionPointOn(A.radius, P, cut, [&](const Vec3& q) { return IsNearlyEqual(q.x * q.x + q.y * q.y, rr, 1e-12, 1e-12); }))
        return true;
    // A cut without a hit is final, since a circle has no interior: two rims can cross each
    // other's planes without touching.
    if (cut || !pi3d::Coplanar(P, 1e-12)) return false;
    return CCircle2D(B.radius).Intersects(pi3d::AtOrigin(CCircle2D(A.radius), P));
}

bool CircleIntersectsRectangle3D(const CCircle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    const double w = B.width / 2.0, h = B.height / 2.0;
    bool cut = false;
    // Half extents, borders included: for a 4 by 2 rectangle (2, 1) passes and (2.5, 0) does not.
    if (pi3d::SectionPointOn(A.radius, P, cut, [&](const Vec3& q) { return AtMost(std::fabs(q.x), w) && AtMost(std::fabs(q.y), h); }))
        return true;
    if (cut || !pi3d::Coplanar(P, 1e-12)) return false;
    return CRectangle2D(B.width, B.height).Intersects(pi3d::AtOrigin(CCircle2D(A.radius), P));
}

bool TriangleIntersectsCircle3D(const CTriangle3D& A, const CCircle3D& B, const Frame3x4& P) {
    return pi3d::TriangleAgainst(A, CCircle2D(B.radius), P,
                                 [&](const CSegment3D& c) { return SegmentIntersectsCircle3D(c, B, c.localPose); });
}

bool TriangleIntersectsDisc3D(const CTriangle3D& A, const CDisc3D& B, const Frame3x4& P) {
    return pi3d::TriangleAgainst(A, CDisc2D(B.radius), P,
                                 [&](const CSegment3D& c) { return SegmentIntersectsDisc3D(c, B, c.localPose); });
}

bool TriangleIntersectsRectangle3D(const CTriangle3D& A, const CRectangle3D& B, const Frame3x4& P) {
    return pi3d::TriangleAgainst(A, CRectangle2D(B.width, B.height), P,
                                 [&](const CSegment3D& c) { return SegmentIntersectsRectangle3D(c, B, c.localPose); });
}

bool TriangleIntersectsPlane3D(const CTriangle3D& A, const Frame3x4& P) {
    bool above = true, below = true;
    for (int i = 0; i < 3; ++i) {
        const Vec3& v = A.vertices[i];
        // Only the z row of the pose is applied, as x and y cannot affect the side.
        const double z = P.R(2, 0) * v.x + P.R(2, 1) * v.y + P.R(2, 2) * v.z + P.t.z;
        above = above && !AtMost(z, 0.0);
        below = below && !AtMost(0.0, z);
        // Heights 1, 2, -1 clear below at the first vertex and above at the third, giving true; a
        // vertex on the plane clears both at once.
        if (!above && !below) return true;
    }
    return false;
}
