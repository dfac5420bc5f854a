// The distances of the spatial pairs with a round piece worked out without
// their results: each is the length of the pair's result (pair_dispatch_3d.h)
// within 1e-12, on raw points in the relative pose. Negative where the
// result decides (radii, sizes or poses not finite).
#pragma once

#include <bit>

#include "geometry/3d/primitives_3d.h"

// Every entry of the pose finite.
bool FiniteFrame3D(const Frame3x4& P);
// Of the eight corner gaps, those within `near` (as bits, no branch per
// corner) and the first exactly at d (-1 for none), d not above near: the
// disc-box nearest pair's corner answer (public for its test only).
inline int FirstCornerAt(const double* gap, double d, double near, unsigned& within) {
    unsigned bits = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) bits |= static_cast<unsigned>(gap[i] <= near) << i;
    within = bits;
    // A corner at d lies within near.
    for (; bits != 0; bits &= bits - 1)
        if (gap[std::countr_zero(bits)] == d) return std::countr_zero(bits);
    return -1;
}
// The turn of the box faces across axis 0, 1 or 2 as the disc-box searches
// pose them: CBox3D::FacePose's (public for its test only).
const RotationMatrix& BoxFaceTurn(int axis);
// The discs, P the pose of A in B's frame.
double DiscDiscDistance(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P);
// The disc against the box, P the disc's pose in the box's frame.
double DiscBoxDistance(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P);
// The same search with each edge left out by its end bounds alone (public
// for its test only: the two give the same bits).
double DiscBoxDistanceByCornerBounds(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P);
// The same search taking its candidates in the order of their bounds alone,
// the faces' interiors not first (public for its test only: the same bits).
double DiscBoxDistanceInBoundOrder(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P);
// The same distance, and where one pair of points alone comes within 1e-9
// of it (no contact, nothing parallel or level that the result's searches
// break by their order), `unique` and that pair: from on the disc to the
// box, in the box's frame: the faces' search's ends. `faceFrames` false
// searches the edges in the disc's frame and works out in the faces' frames
// only a nearest pair on an edge nearly level with the disc; elsewhere the
// ends move with the frames' rounding (within 1e-13 but for rare rim pairs
// the quartic's roots leave unsettled, as the faces' search's own ends move
// between its two orders). `rimsByTable` false finds every face's rim along
// an edge by matching its corners, as the faces' search would (for its
// test: the same bits wherever the rims' table may stand). A contact where
// a box edge crosses the disc clearly inside its rim answers 0 before the
// search (not unique: the faces' search takes the ends); `crossingFirst`
// false leaves it to the search (for its test: the same answers).
// `centreOutside`: the caller found the disc's centre outside the box
// (PointInBox3D of P's translation false), which the search then takes as
// known.
double DiscBoxNearest(const CDisc3D& disc, const CBox3D& box, const Frame3x4& P, bool& unique, Vec3& from, Vec3& to,
                      bool faceFrames = true, bool rimsByTable = true, bool crossingFirst = true,
                      bool centreOutside = false);
// The box against the solid cylinder, P the box's pose in the cylinder's
// frame.
double BoxCylinderDistance(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P);
// The same where the axis segment's distance from the box, less the
// radius, leaves the cap no farther than `cut`; else that bound, above cut
// (the caller has made sure it stands clear of the roundings and the cap
// search's tolerances: the pose a rotation, everything finite).
double BoxCylinderDistanceBelow(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, double cut);
// Its result within 1e-12 (the result's tie rules kept), as the segment
// from `from` on the box to `to` on the cylinder: the cap's one nearest pair
// where there is one, else the cap's faces search; false where the full
// result decides.
bool BoxCylinderPoints(const CBox3D& box, const CCylinder3D& cylinder, const Frame3x4& P, Vec3& from, Vec3& to);
// The triangle against the solid cylinder, P the triangle's pose in the
// cylinder's frame.
double TriangleCylinderDistance(const CTriangle3D& triangle, const CCylinder3D& cylinder, const Frame3x4& P);
// Its result's ends on raw points (from on the triangle, to on the cylinder,
// in the cylinder's frame) where the nearest pair stands alone; false where
// candidates tie within the searches' tolerances (their order decides) or the
// full result decides.
bool TriangleCylinderResult(const CTriangle3D& triangle, const CCylinder3D& cylinder, const Frame3x4& P, Vec3& from,
                            Vec3& to);
// The solid cylinders, P the pose of A in B's frame.
double CylinderCylinderDistance(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P);
// Its result's ends on the same raw points (from on A, to on B, in B's
// frame; the result's tie rules kept); false where the full result decides.
bool CylinderCylinderResult(const CCylinder3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to);
