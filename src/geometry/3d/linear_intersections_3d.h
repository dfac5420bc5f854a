// Whether a line or a segment A (posed by P in B's frame) has a point in
// common with B, within the geometry's tolerance. A line is P's x axis and
// takes only (B, P); a segment of length L runs along it from -L/2 to L/2.
// Against a flat piece the crossing with its plane decides, or a 2D test
// when A lies in the plane; two straight pieces must share a plane and
// straddle each other.
#pragma once

#include "geometry/3d/primitives_3d.h"

bool LineIntersectsSegment3D(const CSegment3D& segment, const Frame3x4& P);
bool LineIntersectsCircle3D(const CCircle3D& circle, const Frame3x4& P);
bool LineIntersectsTriangle3D(const CTriangle3D& triangle, const Frame3x4& P);
bool LineIntersectsDisc3D(const CDisc3D& disc, const Frame3x4& P);
bool LineIntersectsRectangle3D(const CRectangle3D& rectangle, const Frame3x4& P);
// The slab test; the line is unbounded, so its parameters are too.
bool LineIntersectsBox3D(const CBox3D& box, const Frame3x4& P);

bool SegmentIntersectsSegment3D(const CSegment3D& a, const CSegment3D& b, const Frame3x4& P);
bool SegmentIntersectsCircle3D(const CSegment3D& segment, const CCircle3D& circle, const Frame3x4& P);
// The product test of the end heights: an end 1e-13 above the plane with
// the other 100 above does not meet it.
bool SegmentIntersectsPlane3D(const CSegment3D& segment, const Frame3x4& P);
bool SegmentIntersectsTriangle3D(const CSegment3D& segment, const CTriangle3D& triangle, const Frame3x4& P);
bool SegmentIntersectsDisc3D(const CSegment3D& segment, const CDisc3D& disc, const Frame3x4& P);
bool SegmentIntersectsRectangle3D(const CSegment3D& segment, const CRectangle3D& rectangle, const Frame3x4& P);
// The carrier's slab test, then the ends against the box without tolerance.
bool SegmentIntersectsBox3D(const CSegment3D& segment, const CBox3D& box, const Frame3x4& P);
