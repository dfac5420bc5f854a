// Closest-point results of the planar primitives: a segment from A's point
// to B's point, in B's frame (P the pose of A in B's frame; a point routine
// takes the point's position q in B's frame). When the entities meet the
// segment has length 0 at a common point.
#pragma once

#include "geometry/2d/primitives_2d.h"

CSegment2D PointSegmentClosest2D(const CSegment2D& segment, Vec2 q);
CSegment2D PointCircleClosest2D(const CCircle2D& circle, Vec2 q);
CSegment2D PointTriangleClosest2D(const CTriangle2D& triangle, Vec2 q);
CSegment2D PointRectangleClosest2D(const CRectangle2D& rectangle, Vec2 q);
CSegment2D PointDiscClosest2D(const CDisc2D& disc, Vec2 q);

// A of length up to 1e-12 is taken as its midpoint.
CSegment2D SegmentSegmentClosest2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P);
CSegment2D SegmentCircleClosest2D(const CSegment2D& segment, const CCircle2D& circle, const Pose2D& P);
CSegment2D SegmentLineClosest2D(const CSegment2D& segment, const Pose2D& P);

CSegment2D CircleSegmentClosest2D(const CCircle2D& circle, const CSegment2D& segment, const Pose2D& P);
CSegment2D CircleCircleClosest2D(const CCircle2D& a, const CCircle2D& b, const Pose2D& P);
CSegment2D CircleLineClosest2D(const CCircle2D& circle, const Pose2D& P);
CSegment2D CircleTriangleClosest2D(const CCircle2D& circle, const CTriangle2D& triangle, const Pose2D& P);
CSegment2D CircleRectangleClosest2D(const CCircle2D& circle, const CRectangle2D& rectangle, const Pose2D& P);
CSegment2D CircleDiscClosest2D(const CCircle2D& circle, const CDisc2D& disc, const Pose2D& P);

// The line is A.
CSegment2D LineCircleClosest2D(const CCircle2D& circle, const Pose2D& P);
CSegment2D LineLineClosest2D(const Pose2D& P);
CSegment2D LineDiscClosest2D(const CDisc2D& disc, const Pose2D& P);

CSegment2D TriangleTriangleClosest2D(const CTriangle2D& a, const CTriangle2D& b, const Pose2D& P);

CSegment2D DiscSegmentClosest2D(const CDisc2D& disc, const CSegment2D& segment, const Pose2D& P);
CSegment2D DiscTriangleClosest2D(const CDisc2D& disc, const CTriangle2D& triangle, const Pose2D& P);
CSegment2D DiscRectangleClosest2D(const CDisc2D& disc, const CRectangle2D& rectangle, const Pose2D& P);
CSegment2D DiscDiscClosest2D(const CDisc2D& a, const CDisc2D& b, const Pose2D& P);

// Any primitive X against the polygon's nearest edge (no inside test).
CSegment2D EntityRectangleEdgesClosest2D(const CGeometry2D& x, const CRectangle2D& rectangle, const Pose2D& P);
CSegment2D EntityTriangleEdgesClosest2D(const CGeometry2D& x, const CTriangle2D& triangle, const Pose2D& P);

// A composite's answer turned round (its first end on the asking entity);
// an empty handle gives the no-result segment (0, 0) -> (DBL_MAX, 0).
CSegment2D ReversedResultCopy2D(const RtSharedPtr<CSegment2D>& result);
