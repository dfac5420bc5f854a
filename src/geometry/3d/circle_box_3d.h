// The circle-box pair's result on raw points.
#pragma once

#include "geometry/3d/containment_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"

// The circle A (posed by P in the box's frame) against the box B, from A to
// B in B's frame: the faces' search (each face's section points, its rim
// point over the face and its edges), the nearest face answering.
CSegment3D CircleBoxFacesResult(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);
// Its length and pose without the segment; false for none.
bool CircleBoxFacesPosed(const CCircle3D& A, const CBox3D& B, const Frame3x4& P, double& length, Frame3x4& pose);
// Its length (HUGE_VAL for none), without the segment.
double CircleBoxFacesLength(const CCircle3D& A, const CBox3D& B, const Frame3x4& P);

// CircleBoxDistanceResult's length and pose: a rim point inside the box,
// else the faces' answer; false for none.
[[gnu::always_inline]] inline bool CircleBoxPosed(const CCircle3D& A, const CBox3D& B, const Frame3x4& P,
                                                  segment_state::Posed& out) {
    Vec3 inner{A.radius, 0.0, 0.0};
    TransformPoint(P, inner);
    if (!PointInBox3D(B, Frame3x4{kIdentityRotation, inner})) return CircleBoxFacesPosed(A, B, P, out.length, out.pose);
    // CSegment3D(inner, inner)'s.
    out = segment_state::PosedOf(inner, inner);
    return true;
}
