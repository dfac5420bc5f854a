// Closest-point results of circles and discs against circles and discs
// (A posed by P in B's frame; from A to B in B's frame).
#pragma once

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"

// What the search over B's angle needs: A's radius a, B's radius b and E,
// B's pose in A's frame.
struct CircleCircleState3D {
    double a, b;
    Frame3x4 E;
};
// Half the derivative of the squared distance from B's point at angle theta
// to circle A: zero where that distance is stationary.
double CircleCircleSlope(const CircleCircleState3D& state, double theta);

// Coplanar circles in 2D; else Newton searches of the slope from the angles
// 0, pi/2, pi, 3pi/2 and last from the best of 360 equally spaced angles of
// B, so that some candidate always stands and the global minimum is among
// them. A radius up to 1e-12 counts as the centre point.
CSegment3D CircleCircleDistanceResult(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P);
// Its search's distance (the result's length within 1e-12), without the
// result, for radii a, b above 1e-12 of circles that are not coplanar.
double CircleCircleSearchDistance(double a, double b, const Frame3x4& P);
// The search's last start: the first of B's 360 sample angles 2 pi k / 360
// at the least distance from A (a NaN left out), k or -1 for none.
int CircleCircleSampledStart(double a, double b, const Frame3x4& P);
// The rim result, else a point of A over B's interior: A's point nearest
// B's plane, or a section point of A with that plane.
CSegment3D CircleDiscDistanceResult(const CCircle3D& A, const CDisc3D& B, const Frame3x4& P);
// The two results' segments as their local poses and lengths, worked out on
// plain numbers (no segment on the way but where a radius counts as a point
// or the circles are coplanar).
segment_state::Posed CircleCirclePosed(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P);
segment_state::Posed CircleDiscPosed(const CCircle3D& A, const CDisc3D& B, const Frame3x4& P);
// The rim-rim result, a contact where the chords both discs cut from the
// line of their planes overlap, or a rim point of one over the other's
// interior.
CSegment3D DiscDiscDistanceResult(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P);
// Its segment's local pose and length, worked out on plain numbers (no
// segment on the way).
segment_state::Posed DiscDiscPosed(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P);
// The same for discs of radii a and b.
segment_state::Posed DiscDiscPosed(double a, double b, const Frame3x4& P);
// The circle against the solid cylinder: the axis rule of
// CylinderDistanceResult holds for convex pieces only (a circle may come
// nearest at the other cap, or at the side, than its point nearest the
// axis), so the distance along the circle is also searched: 360 samples,
// each sampled minimum refined by golden section; the nearer result wins.
CSegment3D CircleCylinderDistanceResult(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P);
// Its length, the result unbuilt.
double CircleCylinderDistance(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P);
// CircleCylinderDistanceResult's ends (from A to B, in B's frame), without
// the segment.
void CircleCylinderPoints(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
// +1 (-1) where the circle of radius a posed by P lies clearly beyond the top
// (bottom) cap's plane of B, at a scale whose rounding stays far below the
// cap test of CylinderDistanceResult (its axis result then ends at that
// cap's centre); else 0.
int CircleBeyondCylinderCap(double a, const CCylinder3D& B, const Frame3x4& P);
// Whether every pair of rim points of circle A (radius a, posed by P, on one
// side of the plane z = 0) and the circle of radius r about the origin in
// that plane lies clearly farther apart than q, A's point nearest the plane,
// from its foot, inside that circle: the circle-disc result is then (q, foot).
bool RimsFartherThanPointOverDisc(double a, double r, const Frame3x4& P, const Vec3& q, const Vec3& foot);
// The search passes over what cannot beat its best. The distance from the
// cylinder changes by at most speed a radian along the rim of a circle of
// radius a posed by P (P may stray from a rotation; the distance from a
// solid is 1-Lipschitz in the point), the computed distances stray from the
// exact ones by far less than slack (the tolerant clamps, rounding).
inline constexpr int kCircleCylinderSamples = 360;
double CircleCylinderRimSpeed(const Frame3x4& P, double a);
double CircleCylinderRimSlack(const Frame3x4& P, double speed, const CCylinder3D& B);
// How many brackets from sample k on cannot come below bestV, sample k's
// value vk and perReach, 1 / (speed times the step), given: bracket k + i
// reaches i + 1 steps from sample k, so no angle of it comes below
// vk - (i + 1) / perReach - slack.
inline int CircleCylinderBracketsPassedOver(double vk, double bestV, double perReach, double slack) {
    const double room = (vk - slack - bestV) * perReach;
    if (!(room >= 1.0)) return 0;
    return room >= kCircleCylinderSamples ? kCircleCylinderSamples : static_cast<int>(room);
}
// The golden section of the search over bracket k (about sample k, down to
// 1e-12; side as CircleBeyondCylinderCap finds it), circle A of radius a
// posed by P: its least distance v and that angle. With near, the search's
// own way: for numbers far inside the doubles' range, the tolerant tests
// without their NaN and infinity cases, and comparisons that stand clearly
// apart decided on values from sample k's cosine and sine turned by the
// rest (a short series); each comes out as on the plain values.
void CircleCylinderBracketMinimum(double a, const CCylinder3D& B, const Frame3x4& P, int side, int k, bool near,
                                  double& v, double& theta);
// Those values at an angle theta of bracket k: the near value (NaN where a
// tolerant test lies within reach of its switch), the plain one and the tol
// the near one keeps to within half.
double CircleCylinderRimNearValue(double a, const CCylinder3D& B, const Frame3x4& P, int side, int k, double theta,
                                  double& plain, double& tol);
// The search's own value at an angle theta where the pose and shapes are
// nearable (else the plain one): by the axis (side 0) or beyond a cap, the
// tolerant tests on finite numbers, with the plain one.
double CircleCylinderRimSearchValue(double a, const CCylinder3D& B, const Frame3x4& P, int side, double theta,
                                    double& plain);
