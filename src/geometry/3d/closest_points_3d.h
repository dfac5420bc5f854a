// Closest-point results of the spatial pairs. A pair routine takes (A, B, P)
// or, with a point as A, (B, P), P the pose of A in B's frame, and returns
// the segment from A's closest point to B's in B's frame; touching entities
// give a zero-length segment at a contact point.
#pragma once

#include "geometry/3d/primitives_3d.h"
#include "math/frames/frame_algebra.h"

// The point of the segment of length L posed by S nearest to p; a segment
// whose squared length is at most 1e-12 answers its start.
Vec3 ClosestPointOnSegment3D(const Vec3& p, double L, const Frame3x4& S);

// ---- from a point (P's origin)

CSegment3D PointLineDistanceResult(const Frame3x4& P);
CSegment3D PointSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P);
// A point on the axis pairs with the circle point (r, 0, 0).
CSegment3D PointCircleDistanceResult(const CCircle3D& circle, const Frame3x4& P);
CSegment3D PointPlaneDistanceResult(const Frame3x4& P);
// Against the triangle flattened onto its plane z = 0.
CSegment3D PointTriangleDistanceResult(const CTriangle3D& triangle, const Frame3x4& P);
// Its end without the segment: the triangle's point nearest p.
Vec3 PointTrianglePoint3D(const CTriangle3D& triangle, const Vec3& p);
CSegment3D PointDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P);
CSegment3D PointRectangleDistanceResult(const CRectangle3D& rectangle, const Frame3x4& P);
Vec3 PointRectanglePoint3D(const CRectangle3D& rectangle, const Vec3& p);
CSegment3D PointBoxDistanceResult(const CBox3D& box, const Frame3x4& P);
CSegment3D PointCylinderDistanceResult(const CCylinder3D& cylinder, const Frame3x4& P);
Vec3 PointCylinderPoint3D(const CCylinder3D& cylinder, const Vec3& p);
Vec3 PointCirclePoint3D(double radius, const Vec3& p);
CSegment3D PointSphereDistanceResult(const CSphere3D& sphere, const Frame3x4& P);

// The solid sphere (posed by P in B's frame) against B: the centre's result
// with its start moved onto the surface, or the zero-length segment at B's
// nearest point once the centre is within the radius.
CSegment3D SphereDistanceResult(const CSphere3D& sphere, const CGeometry3D& B, const Frame3x4& P);
// The vector from a sphere's centre to its partner's point where the ends
// lie apart, else zero; with its squared length aa and n = 1 / sqrt(aa), as
// the routine's own normalisation found them (n unset for a zero vector).
struct SphereAlong3D {
    Vec3 a{0.0, 0.0, 0.0};
    double aa = 0.0, n = 0.0;
};

// Its ends without the segment, from the sphere's centre c in B's frame (its
// rotation does not count); false (both ends at the origin) for a B the point
// does not know. `type` is B's type code; `along`, when given, receives the
// direction.
bool SpherePoints3D(const CSphere3D& sphere, const CGeometry3D& B, uint32_t type, const Vec3& c, Vec3& from, Vec3& to,
                    SphereAlong3D* along = nullptr);

// The mirrored-pair rule: the (B, A) routine's result for P^-1 (in A's frame,
// from B to A) moved by P into B's frame and reversed.
template <class Routine>
CSegment3D MirroredDistanceResult(const Frame3x4& P, Routine routineOfInverse) {
    Frame3x4 Q = P;
    InvertFrame(Q);
    CSegment3D r = routineOfInverse(Q);
    Frame3x4 pose = r.localPose;
    PreMultiplyFrame(pose, P);
    r.SetLocalPose(pose);
    r.Reverse();
    return r;
}

// ---- lines and segments (A posed by P; a line B is B's x axis)

// The common perpendicular of A's line (through P's origin along its x axis)
// and B's x axis; parallel lines (|n|^2 <= 1e-12) give the foot from A's
// origin.
CSegment3D LineLineDistanceResult(const Frame3x4& P);
// Its ends without the segment: on A's line, then on B's.
void LineLinePoints3D(const Frame3x4& P, Vec3& onA, Vec3& onB);
CSegment3D SegmentPointDistanceResult(const CSegment3D& segment, const Frame3x4& P);
CSegment3D SegmentSegmentDistanceResult(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P);
// Its ends without the segment: a of length La posed by P, b of length Lb.
void SegmentSegmentPoints3D(double La, double Lb, const Frame3x4& P, Vec3& onA, Vec3& onB);
// The end nearer the plane to its foot; a crossing gives the zero-length
// segment at the crossing point.
CSegment3D SegmentPlaneDistanceResult(const CSegment3D& segment, const Frame3x4& P);
CSegment3D LinePointDistanceResult(const Frame3x4& P);
CSegment3D LineSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P);
// Its ends without the segment, for a segment of length L.
void LineSegmentPoints3D(double L, const Frame3x4& P, Vec3& onLine, Vec3& onSegment);
// A crossing line meets the plane at a point; a parallel one is measured
// from its origin.
CSegment3D LinePlaneDistanceResult(const Frame3x4& P);
// A line through the box: the zero-length segment at the first crossing of
// its surface; else the nearest of the twelve edge results (the earlier on a
// tie).
CSegment3D LineBoxDistanceResult(const CBox3D& box, const Frame3x4& P);
// Its ends without the segment: on the line, then on the box.
void LineBoxPoints3D(const CBox3D& box, const Frame3x4& P, Vec3& onLine, Vec3& onBox);
// Its ends (F on the line, C on the box) with each edge left out by its
// centre's bound alone (public for its test only: the same bits).
void LineBoxPointsByCentreBounds(const CBox3D& box, const Frame3x4& P, Vec3& F, Vec3& C);

// The point (in the circle's frame) of the circle of radius r about its
// origin nearest to the line through p along the unit u (both in the
// circle's frame); the candidates are measured by the point's distance to E,
// the line or segment entity posed by E's pose in the circle's frame. On the
// circle's axis (r, 0, 0); also (r, 0, 0) when the stationary quartic has no
// usable root.
Vec3 ClosestPointOnCircleToLine(double r, const CGeometry3D& E, const Frame3x4& ePose, const Vec3& p, const Vec3& u);
// The quartic (c[0] + c[1] x + ... + c[4] x^4) whose roots in [-1, 1] are
// the cosines of that search's candidate angles, for the line's point q
// nearest the circle's centre and its unit direction u.
void RimLineQuartic(double r, const Vec3& q, const Vec3& u, double* c);
CSegment3D LineCircleDistanceResult(const CCircle3D& circle, const Frame3x4& P);
CSegment3D LineDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P);
CSegment3D SegmentCircleDistanceResult(const CSegment3D& segment, const CCircle3D& circle, const Frame3x4& P);
CSegment3D SegmentDiscDistanceResult(const CSegment3D& segment, const CDisc3D& disc, const Frame3x4& P);
// The two routines above on raw points: the segment of length L posed by P
// against the circle or disc of the radius; `from` on the segment, `to` on
// the round piece, the distance returned (infinite for no result).
double SegmentCirclePoints(double L, double radius, const Frame3x4& P, Vec3& from, Vec3& to);
double SegmentDiscPoints(double L, double radius, const Frame3x4& P, Vec3& from, Vec3& to);
// The disc's answer from the rim's (w, from, to, as SegmentCirclePoints gave
// them): the segment's ends and its point on the disc's plane.
double SegmentDiscPointsAfterRim(double L, double radius, const Frame3x4& P, double w, Vec3& from, Vec3& to);
// The carrier's result against the box clamped onto the segment, then that
// point's result against the box.
CSegment3D SegmentBoxDistanceResult(const CSegment3D& segment, const CBox3D& box, const Frame3x4& P);
// Its ends without the segment: the segment of length L posed by P; `from`
// on the segment, `to` in the box.
void SegmentBoxPoints3D(double L, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to);
// The same with the line's search asked on every pose, also where the box
// lies wholly beyond an end: the same bits, for its test and for callers
// whose boxes seldom lie so (the triangle's edges against the box).
void SegmentBoxPoints3DBySearch(double L, const CBox3D& box, const Frame3x4& P, Vec3& from, Vec3& to);

// ---- planes, boxes and spheres (a plane A is P's xy-plane)

CSegment3D PlanePointDistanceResult(const Frame3x4& P);
CSegment3D PlaneSegmentDistanceResult(const CSegment3D& segment, const Frame3x4& P);
// The corner nearest the plane when all lie on one side (or one touches
// it), else the crossing of the edge where the corners change sides.
CSegment3D PlaneBoxDistanceResult(const CBox3D& box, const Frame3x4& P);
// Axis-parallel boxes exactly by their intervals; turned boxes by the edges
// at the nearest corner pair, then every other edge of each box against the
// other box (the nearest corners alone can miss the nearest edges).
CSegment3D BoxBoxDistanceResult(const CBox3D& a, const CBox3D& b, const Frame3x4& P);
// The lengths of the two results above (the plane's pose taken from the
// entities).
double PlaneBoxDistance(const CPlane3D& plane, const CBox3D& box);
double BoxBoxDistance(const CBox3D& a, const CBox3D& b, const Frame3x4& P);
// The same where the pair's separating axes leave the boxes no farther
// apart than `cut`; else the widest separation, above cut (a lower bound of
// the distance, which the caller has made sure stands clear of the
// roundings: the pose a rotation, everything finite).
double BoxBoxDistanceBelow(const CBox3D& a, const CBox3D& b, const Frame3x4& P, double cut);
// The box pair's result's ends without the segment; false for no result.
bool BoxBoxPoints3D(const CBox3D& a, const CBox3D& b, const Frame3x4& P, Vec3& from, Vec3& to);
// The triangle's distance from the box (P the triangle's pose in the box's
// frame) by separating axes, corners and edge pairs: the length of the
// pair's result within 1e-12. Negative where the caller's result decides: a
// triangle without area, or parallel edges leave an axis untested and
// nothing else separates.
double BoxTriangleDistance(const CBox3D& box, const CTriangle3D& triangle, const Frame3x4& P);
// The best separating axis of the triangle (vertices v, in the box's frame)
// and the box of halves hb, as BoxTriangleDistance takes it: its separation
// (0 where none separates), then its unit normal n from the triangle towards
// the box; `untested` where a degenerate axis was left out.
double TriangleBoxSeparation(const double* hb, const Vec3* v, Vec3& n, bool& untested);
CSegment3D SphereLineDistanceResult(const CSphere3D& sphere, const Frame3x4& P);
CSegment3D SpherePlaneDistanceResult(const CSphere3D& sphere, const Frame3x4& P);
// Their ends without the segment, c and `along` as for SpherePoints3D.
void SphereLinePoints3D(const CSphere3D& sphere, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along = nullptr);
void SpherePlanePoints3D(const CSphere3D& sphere, const Vec3& c, Vec3& from, Vec3& to, SphereAlong3D* along = nullptr);

// ---- circles and discs against points and planes (A posed by P)

CSegment3D CirclePointDistanceResult(const CCircle3D& circle, const Frame3x4& P);
// A meeting the plane: zero length at a section point; else from the rim
// point nearest the plane to its foot.
CSegment3D CirclePlaneDistanceResult(const CCircle3D& circle, const Frame3x4& P);
// The same for a circle known to miss the plane (no section points).
CSegment3D CircleMissingPlaneDistanceResult(const CCircle3D& circle, const Frame3x4& P);
// Its ends without the segment, for the radius a; `line` the pose of the
// section line of P's plane (FrameXYPlaneIntersectionPose), null for none.
void CircleMissingPlanePoints3D(double a, const Frame3x4& P, const Frame3x4* line, Vec3& from, Vec3& to);
// A disc meets a plane where its rim does, and comes nearest on its rim.
CSegment3D PlaneDiscDistanceResult(const CDisc3D& disc, const Frame3x4& P);
CSegment3D DiscPlaneDistanceResult(const CDisc3D& disc, const Frame3x4& P);
