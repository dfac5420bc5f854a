/*
 * Answers the pair queries of the posed 2D primitives and derives box corners from the global
 * position and the stored half extents. Each query first hands a non-elementary partner the
 * mirrored question. For an elementary one it expresses this entity's pose in the partner's frame
 * and passes it to the class's own pair routine, which does the exact test.
 */
#include "geometry/2d/entity_2d.h"

#include <cmath>

#include "geometry/2d/primitives_2d.h"
#include "math/tolerant_compare.h"

Vec2 CGeometry2D::GetBoxMin() const {
    const Vec2 p = GetGlobalPosition();
    return {p.x - halfExtentX, p.y - halfExtentY};
}

Vec2 CGeometry2D::GetBoxMax() const {
    const Vec2 p = GetGlobalPosition();
    return {p.x + halfExtentX, p.y + halfExtentY};
}

void CGeometry2D::GetBox(Vec2& lo, Vec2& hi) const {
    const Vec2 p = GetGlobalPosition();
    lo = {p.x - halfExtentX, p.y - halfExtentY};
    hi = {p.x + halfExtentX, p.y + halfExtentY};
}

bool CGeometry2D::Contains(const CEntity2D& other) const {
    // Containment mirrors with the roles swapped, while Intersects and Distance are symmetric and
    // mirror to themselves. The check must precede AsPosed, whose static_cast is unchecked.
    if (!other.IsElementary()) return other.IsContainedIn(*this);
    const CGeometry2D& o = AsPosed(other);
    return ContainsEntity(o, RelativePose2D(*this, &o));
}

bool CGeometry2D::IsContainedIn(const CEntity2D& other) const {
    if (!other.IsElementary()) return other.Contains(*this);
    const CGeometry2D& o = AsPosed(other);
    return IsContainedInEntity(o, RelativePose2D(*this, &o));
}

bool CGeometry2D::Intersects(const CEntity2D& other) const {
    if (!other.IsElementary()) return other.Intersects(*this);
    const CGeometry2D& o = AsPosed(other);
    return IntersectsWith(o, RelativePose2D(*this, &o));
}

double CGeometry2D::Distance(const CEntity2D& other) const {
    if (!other.IsElementary()) return other.Distance(*this);
    const CGeometry2D& o = AsPosed(other);
    return DistanceTo(o, RelativePose2D(*this, &o));
}

Vec2 CGeometry2D::GetGlobalPosition() const {
    const Pose2D g = GetGlobalPose();
    return {g.x, g.y};
}

void CGeometry2D::AlignX(bool centred) { localPose.x = centred ? 0.0 : halfExtentX; }

void CGeometry2D::AlignY(bool centred) { localPose.y = centred ? 0.0 : halfExtentY; }

RtSharedPtr<CRectangle2D> CGeometry2D::GetBoundingRectangle() const {
    const Vec2 lo = GetBoxMin();
    const Vec2 hi = GetBoxMax();
    return MakeSharedRectangle2DFromCorners(lo.x, lo.y, hi.x, hi.y);
}

// True only means that the pair is not ruled out. P and its inverse have translations of equal
// length, so either gives the same answer.
bool BoundingCirclesMayMeet(const Pose2D& P, double radiusSum) {
    return AtMost(std::sqrt(P.x * P.x + P.y * P.y), radiusSum);
}
