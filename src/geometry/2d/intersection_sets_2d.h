// The common part of two planar primitives as new entities: crossing points,
// or a copy of a line, a segment or a circle where the two coincide along it.
// A pair with a composite or an unknown type gives an empty set.
#pragma once

#include "geometry/2d/primitives_2d.h"
#include "runtime/containers/rt_vector.h"

using EntitySet2D = RtVector<RtSharedPtr<CEntity2D>>;

// Moves the handles of [first, last) into set before position (the source
// handles are left empty); grows to max(2 x capacity, count + n). Returns
// the position of the first inserted entry.
RtSharedPtr<CEntity2D>* RtSharedVectorInsertRange(EntitySet2D& set, RtSharedPtr<CEntity2D>* position,
                                                  RtSharedPtr<CEntity2D>* first, RtSharedPtr<CEntity2D>* last);

// The crossing point, a copy of a (coincident lines), or empty.
RtSharedPtr<CEntity2D> IntersectLines2D(const CLine2D& a, const CLine2D& b);
// The crossing point, a copy of the segment (lying on the line), or empty.
RtSharedPtr<CEntity2D> IntersectLineSegment2D(const CLine2D& line, const CSegment2D& segment);
// The crossing point, the overlap (collinear, in b's direction), or empty.
RtSharedPtr<CEntity2D> IntersectSegments2D(const CSegment2D& a, const CSegment2D& b);
EntitySet2D IntersectLineCircle2D(const CLine2D& line, const CCircle2D& circle);
EntitySet2D IntersectSegmentCircle2D(const CSegment2D& segment, const CCircle2D& circle);
// 0, 1 or 2 points, or one copy of a when the circles are identical.
EntitySet2D IntersectCircles2D(const CCircle2D& a, const CCircle2D& b);

// The value form for per-setpoint callers: the same points in the same order
// into out (global coordinates), nothing allocated. Answers the count (0 to
// 2); identical is set when the circles coincide (then no point).
int IntersectCircles2D(const CCircle2D& a, const CCircle2D& b, Vec2 out[2], bool& identical);

// The intersection set of two primitives (the table of the entity
// operation); empty for composites and unknown types.
EntitySet2D IntersectionSet2D(const CGeometry2D& self, const CEntity2D& other);
