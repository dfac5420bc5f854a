/*
 * Implements the planar primitives: point, line, segment, rectangle, circle, disc and triangle.
 * Each keeps its shape in its own frame, as a length, sizes, a radius or local vertices, and its
 * placement in the pose inherited from the node tree. Global corners, ends and boxes are computed
 * from both on request. The cached half extents and bounding radius depend on the shape alone, so
 * a change of shape must be followed by UpdateExtents, while a change of pose needs none. Equality
 * checks the type first, which is what makes the following casts valid.
 */
#include "geometry/2d/primitives_2d.h"

#include <cfloat>
#include <cmath>

#include "geometry/2d/box_routines.h"
#include "geometry/2d/intersection_2d.h"
#include "geometry/bounds_min_max.h"
#include "math/nearly_equal.h"

namespace {
namespace primitives_2d_detail {

namespace gt = geometry_type;

// Serves as the absolute tolerance beside the caller's relative one, as the limit for parallel
// lines and as the distance at which a search for the nearest edge stops.
constexpr double kTol = 1e-12;
// The least a triangle's squared bounding radius becomes.
constexpr double kLeastSquaredRadius = 2.2250738585072014e-308;

// max(v, 0) with a NaN as 0 and -0 as +0.
double ClampSize(double v) { return v > 0.0 ? v : 0.0; }

bool Near(double a, double b, double relTol) { return IsNearlyEqual(a, b, relTol, kTol); }

struct Bounds {
    // Starts inverted, so the first point added sets both corners. Without a point, lo stays above
    // hi.
    Vec2 lo{DBL_MAX, DBL_MAX}, hi{-DBL_MAX, -DBL_MAX};
    void Add(Vec2 p) {
        lo = {BoundMin(lo.x, p.x), BoundMin(lo.y, p.y)};
        hi = {BoundMax(hi.x, p.x), BoundMax(hi.y, p.y)};
    }
};

}  // namespace primitives_2d_detail
}  // namespace

namespace pmd = primitives_2d_detail;

// ---- point

CPoint2D::CPoint2D() : CPoint2D(0.0, 0.0) {}

CPoint2D::CPoint2D(double x, double y) : CGeometry2D(pmd::gt::kPoint2D) { SetGlobalXY(x, y); }

RtSharedPtr<CEntity2D> CPoint2D::Clone() const { return MakeSharedInPlace<CPoint2D>(*this); }

bool CPoint2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kPoint2D)) return false;
    const Vec2 a = GetGlobalPosition(), b = AsPosed(other).GetGlobalPosition();
    return pmd::Near(a.x, b.x, relTol) && pmd::Near(a.y, b.y, relTol);
}

double CPoint2D::UpdateExtents() {
    halfExtentX = halfExtentY = boundingRadius = 0.0;
    return 0.0;
}

// ---- line

CLine2D::CLine2D() : CGeometry2D(pmd::gt::kLine2D) { UpdateExtents(); }

// The angle makes the direction's length irrelevant: (3, 4) gives c = 0.6 and s = 0.8. A zero
// direction raises no division by zero and yields a line along the x axis.
CLine2D::CLine2D(double x, double y, double dx, double dy) : CGeometry2D(pmd::gt::kLine2D) {
    const double a = std::atan2(dy, dx);
    SetGlobalPose({std::sin(a), std::cos(a), x, y});
    UpdateExtents();
}

RtSharedPtr<CEntity2D> CLine2D::Clone() const { return MakeSharedInPlace<CLine2D>(*this); }

bool CLine2D::IsEqual(const CEntity2D& other, double) const {
    if (!other.IsType(pmd::gt::kLine2D)) return false;
    const CGeometry2D& o = AsPosed(other);
    const Pose2D R = ComposePose2D(InversePose2D(o.GetGlobalPose()), GetGlobalPose());
    // The absolute value accepts opposite directions, since a line has no sense of travel here.
    // Near 1 the cosine is flat, so 1e-12 lets through an angle of about 1.4e-6 radians. The
    // caller's relative tolerance is not used.
    if (std::fabs(std::fabs(R.c) - 1.0) > pmd::kTol) return false;
    // This line's reference point in the other's frame lies on it.
    return PointIntersects2D({R.x, R.y}, o);
}

double CLine2D::UpdateExtents() {
    // An unbounded shape reports the largest finite double, not infinity.
    halfExtentX = halfExtentY = boundingRadius = DBL_MAX;
    return DBL_MAX;
}

// ---- segment

CSegment2D::CSegment2D() : CGeometry2D(pmd::gt::kSegment2D), length(0.0) {}

CSegment2D::CSegment2D(double x1, double y1, double x2, double y2) : CGeometry2D(pmd::gt::kSegment2D), length(0.0) {
    SetEndpoints(x1, y1, x2, y2);
}

// Takes global coordinates and stores them as midpoint, heading and length. From (0, 0) to (6, 8)
// the length is 10, c = 0.6, s = 0.8 and the origin (3, 4).
void CSegment2D::SetEndpoints(double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    length = std::sqrt(dx * dx + dy * dy);
    double s = 0.0, c = 1.0;
    // Coinciding ends have no direction; they keep heading 0 instead of dividing zero by zero.
    if (length != 0.0) {
        s = dy / length;
        c = dx / length;
    }
    SetGlobalPose({s, c, x1 + dx / 2.0, y1 + dy / 2.0});
    UpdateExtents();
}

Vec2 CSegment2D::GetStart() const {
    const Pose2D g = GetGlobalPose();
    // Half the length back from the midpoint along the heading: for the midpoint (3, 4), length 10
    // and c = 0.6, x is 3 - 0.6 * 5 = 0.
    return {g.x + g.c * (-length / 2.0), g.y + g.s * (-length / 2.0)};
}

Vec2 CSegment2D::GetEnd() const {
    const Pose2D g = GetGlobalPose();
    return {g.x + g.c * (length / 2.0), g.y + g.s * (length / 2.0)};
}

void CSegment2D::SetStart(double x, double y) {
    // The end follows from the pose and length that SetEndpoints overwrites, so it is read first.
    const Vec2 e = GetEnd();
    SetEndpoints(x, y, e.x, e.y);
}

CSegment2D& CSegment2D::Reverse() {
    // Both ends are taken before the rewrite. The midpoint and length stay, and the heading turns
    // by half a turn.
    const Vec2 a = GetStart(), b = GetEnd();
    SetEndpoints(b.x, b.y, a.x, a.y);
    return *this;
}

Vec2 CSegment2D::GetBoxMin() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return lo;
}

Vec2 CSegment2D::GetBoxMax() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return hi;
}

void CSegment2D::GetBox(Vec2& lo, Vec2& hi) const {
    const Pose2D g = GetGlobalPose();
    const Vec2 a{g.x + g.c * (-length / 2.0), g.y + g.s * (-length / 2.0)};
    const Vec2 b{g.x + g.c * (length / 2.0), g.y + g.s * (length / 2.0)};
    lo = {BoundMin(a.x, b.x), BoundMin(a.y, b.y)};
    hi = {BoundMax(a.x, b.x), BoundMax(a.y, b.y)};
}

RtSharedPtr<CEntity2D> CSegment2D::Clone() const { return MakeSharedInPlace<CSegment2D>(*this); }

RtSharedPtr<CEntity2D> CSegment2D::CloneShared() const { return CloneShared(*this); }

RtSharedPtr<CSegment2D> CSegment2D::CloneShared(const CSegment2D& segment) {
    // An infinite length gives an empty pointer, so callers must test the result. Clone makes no
    // such check.
    if (std::isinf(segment.length)) return {};
    return MakeSharedInPlace<CSegment2D>(segment);
}

bool CSegment2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kSegment2D)) return false;
    const CSegment2D& o = static_cast<const CSegment2D&>(other);
    if (!pmd::Near(length, o.length, relTol)) return false;
    const Pose2D a = GetGlobalPose(), b = o.GetGlobalPose();
    if (!pmd::Near(a.x, b.x, relTol) || !pmd::Near(a.y, b.y, relTol)) return false;
    // The raw difference of two headings can reach 2 pi, so it is folded into 0 to pi: 3.1 and
    // -3.1 differ by 6.2, which becomes about 0.083.
    double d = std::fabs(std::atan2(a.s, a.c) - std::atan2(b.s, b.c));
    if (d > M_PI) d = 2.0 * M_PI - d;
    // A difference near pi also counts, so a segment equals its reverse. In the first test relTol
    // acts as an absolute angle in radians.
    return d <= relTol || pmd::Near(d, M_PI, relTol);
}

double CSegment2D::UpdateExtents() {
    halfExtentX = length / 2.0;
    halfExtentY = 0.0;
    boundingRadius = length / 2.0;
    return boundingRadius;
}

// The arguments are the vector from start to end, not two sizes, so negative and zero values are
// accepted. The start stays in place.
bool CSegment2D::SetSize(double sx, double sy) {
    const Vec2 a = GetStart();
    SetEndpoints(a.x, a.y, a.x + sx, a.y + sy);
    return true;
}

// ---- rectangle

CRectangle2D::CRectangle2D(double w, double h)
    : CGeometry2D(pmd::gt::kRectangle2D), width(pmd::ClampSize(w)), height(pmd::ClampSize(h)) {
    UpdateExtents();
}

CRectangle2D::CRectangle2D(double x1, double y1, double x2, double y2)
    : CGeometry2D(pmd::gt::kRectangle2D), width(0.0), height(0.0) {
    // Of two ordered corners the ends are plain picks; equal ones (signed
    // zeros) and NaNs go through the library's own choice.
    auto low = [](double a, double b) { return a < b ? a : b < a ? b : std::fmin(a, b); };
    auto high = [](double a, double b) { return a < b ? b : b < a ? a : std::fmax(a, b); };
    const double lx = low(x1, x2), ly = low(y1, y2);
    // Since low and high end in fmin and fmax, a NaN gives way to the other coordinate: x1 = NaN
    // and x2 = 5 give width 0 centred at x = 5.
    width = high(x1, x2) - lx;
    height = high(y1, y2) - ly;
    SetGlobalXY(lx + width / 2.0, ly + height / 2.0);
    UpdateExtents();
}

void CRectangle2D::GetCorners(Vec2 out[4]) const {
    const Pose2D g = GetGlobalPose();
    const double hw = width / 2.0, hh = height / 2.0;
    // The order goes row by row, not around the outline: index 2 lies above 0, and 3 above 1. Code
    // that walks the outline must visit 0, 1, 3, 2.
    const Vec2 local[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    for (int i = 0; i < 4; ++i) out[i] = ApplyPose2D(g, local[i]);
}

void CRectangle2D::GetGlobalEdges(RtSharedPtr<CSegment2D> out[4]) const {
    Vec2 c[4];
    GetCorners(c);
    // Runs counterclockwise in the rectangle's frame, starting with the lower edge, in the same
    // order as GetLocalEdges.
    out[0] = MakeSharedSegment2D(c[0], c[1]);
    out[1] = MakeSharedSegment2D(c[1], c[3]);
    out[2] = MakeSharedSegment2D(c[3], c[2]);
    out[3] = MakeSharedSegment2D(c[2], c[0]);
}

void CRectangle2D::GetLocalEdges(CSegment2D out[4]) const {
    const double hw = width / 2.0, hh = height / 2.0;
    // SetEndpoints writes global poses, so the results are in the rectangle's frame only if the
    // segments passed in have no parent.
    out[0].SetEndpoints(-hw, -hh, hw, -hh);
    out[1].SetEndpoints(hw, -hh, hw, hh);
    out[2].SetEndpoints(hw, hh, -hw, hh);
    out[3].SetEndpoints(-hw, hh, -hw, -hh);
}

Vec2 CRectangle2D::GetBoxMin() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return lo;
}

Vec2 CRectangle2D::GetBoxMax() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return hi;
}

void CRectangle2D::GetBox(Vec2& lo, Vec2& hi) const {
    const Pose2D g = GetGlobalPose();
    const double hw = width / 2.0, hh = height / 2.0;
    // The corners' coordinates are (+-c hw -+ s hh) + x and (+-s hw +- c hh) + y.
    if (ExtremeCorners(std::fabs(g.c * hw), std::fabs(g.s * hh), 0.0, g.x, true, lo.x, hi.x) &&
        ExtremeCorners(std::fabs(g.s * hw), std::fabs(g.c * hh), 0.0, g.y, true, lo.y, hi.y))
        return;
    // Reached when the shortcut declines either axis. Both axes are then computed again from the
    // corners, so a value already written to lo or hi is replaced.
    const Vec2 local[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    pmd::Bounds b;
    for (const Vec2& p : local) b.Add(ApplyPose2D(g, p));
    lo = b.lo;
    hi = b.hi;
}

RtSharedPtr<CEntity2D> CRectangle2D::Clone() const { return MakeSharedInPlace<CRectangle2D>(*this); }

bool CRectangle2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kRectangle2D)) return false;
    Vec2 a[4], b[4];
    // Goes by the corners in the root frame, not by pose, width and height.
    GetCorners(a);
    static_cast<const CRectangle2D&>(other).GetCorners(b);
    return PointSetsEqual2D(a, a + 4, b, b + 4, relTol, pmd::kTol);
}

double CRectangle2D::UpdateExtents() {
    halfExtentX = width / 2.0;
    halfExtentY = height / 2.0;
    // Half the diagonal: a 6 by 8 rectangle has half extents 3 and 4 and radius 5.
    boundingRadius = std::sqrt(halfExtentX * halfExtentX + halfExtentY * halfExtentY);
    return boundingRadius;
}

bool CRectangle2D::SetSize(double sx, double sy) {
    // The negated form also refuses NaN. Zero is refused here although the constructors accept it,
    // and a refused call leaves the rectangle unchanged.
    if (!(sx > 0.0) || !(sy > 0.0)) return false;
    width = sx;
    height = sy;
    UpdateExtents();
    return true;
}

// ---- circle and disc

CCircle2D::CCircle2D(double r) : CGeometry2D(pmd::gt::kCircle2D), radius(pmd::ClampSize(r)) { UpdateExtents(); }

RtSharedPtr<CEntity2D> CCircle2D::Clone() const { return MakeSharedInPlace<CCircle2D>(*this); }

bool CCircle2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kCircle2D)) return false;
    const Vec2 a = GetGlobalPosition(), b = AsPosed(other).GetGlobalPosition();
    // The other radius is read through the bounding radius, which UpdateExtents sets to the same
    // value. It is therefore only as current as the last UpdateExtents.
    return pmd::Near(radius, other.GetBoundingRadius(), relTol) && pmd::Near(a.x, b.x, relTol) &&
           pmd::Near(a.y, b.y, relTol);
}

double CCircle2D::UpdateExtents() {
    halfExtentX = halfExtentY = boundingRadius = radius;
    return radius;
}

bool CCircle2D::SetSize(double w, double) {
    // The width is a diameter, so 6 gives radius 3, and the second argument is ignored. Zero is
    // allowed; negative values and NaN are refused.
    if (!(w >= 0.0)) return false;
    radius = w / 2.0;
    UpdateExtents();
    return true;
}

CDisc2D::CDisc2D(double r) : CGeometry2D(pmd::gt::kDisc2D), radius(pmd::ClampSize(r)) { UpdateExtents(); }

RtSharedPtr<CEntity2D> CDisc2D::Clone() const { return MakeSharedInPlace<CDisc2D>(*this); }

bool CDisc2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kDisc2D)) return false;
    // The cast relies on the type test above, and the radius is compared directly instead of
    // through the bounding radius.
    if (!pmd::Near(radius, static_cast<const CDisc2D&>(other).radius, relTol)) return false;
    const Vec2 a = GetGlobalPosition(), b = AsPosed(other).GetGlobalPosition();
    return pmd::Near(a.x, b.x, relTol) && pmd::Near(a.y, b.y, relTol);
}

double CDisc2D::UpdateExtents() {
    halfExtentX = halfExtentY = boundingRadius = radius;
    return radius;
}

bool CDisc2D::SetSize(double w, double) {
    // Same rule as for the circle: a width of 0 makes a disc of radius 0, and a refused width
    // changes nothing.
    if (!(w >= 0.0)) return false;
    radius = w / 2.0;
    UpdateExtents();
    return true;
}

// ---- triangle

CTriangle2D::CTriangle2D(Vec2 q0, Vec2 q1, Vec2 q2) : CGeometry2D(pmd::gt::kTriangle2D), vertices{} {
    SetVertices(q0, q1, q2);
}

// Takes global vertices, moves the origin to their centroid and keeps the rotation. Unturned, (0,
// 0), (3, 0), (0, 3) put the origin at (1, 1) and store (-1, -1), (2, -1), (-1, 2).
void CTriangle2D::SetVertices(Vec2 q0, Vec2 q1, Vec2 q2) {
    SetGlobalPosition({(q0.x + q1.x + q2.x) / 3.0, (q0.y + q1.y + q2.y) / 3.0});
    // Must be read after the move, because the local vertices are offsets from the new origin.
    const Pose2D g = GetGlobalPose();
    const Vec2 q[3] = {q0, q1, q2};
    for (int i = 0; i < 3; ++i) {
        const double dx = q[i].x - g.x, dy = q[i].y - g.y;
        // The inverse rotation, which ApplyPose2D undoes when the global vertices are asked for.
        vertices[i] = {g.c * dx + g.s * dy, -g.s * dx + g.c * dy};
    }
    UpdateExtents();
}

void CTriangle2D::GetGlobalVertices(Vec2 out[3]) const {
    const Pose2D g = GetGlobalPose();
    for (int i = 0; i < 3; ++i) out[i] = ApplyPose2D(g, vertices[i]);
}

void CTriangle2D::GetLocalEdges(CSegment2D out[3]) const {
    for (int i = 0; i < 3; ++i) {
        // The index wraps, so the third edge leads from vertex 2 back to vertex 0.
        const Vec2 a = vertices[i], b = vertices[(i + 1) % 3];
        out[i].SetEndpoints(a.x, a.y, b.x, b.y);
    }
}

void CTriangle2D::GetGlobalEdges(RtSharedPtr<CSegment2D> out[3]) const {
    Vec2 g[3];
    GetGlobalVertices(g);
    for (int i = 0; i < 3; ++i) out[i] = MakeSharedSegment2D(g[i], g[(i + 1) % 3]);
}

Vec2 CTriangle2D::ClosestPoint(Vec2 point) const {
    const Pose2D g = GetGlobalPose();
    const Pose2D gi = InversePose2D(g);
    // The test takes the point in the triangle's own frame, while the edge search below works in
    // global coordinates.
    if (PointIntersects2D(ApplyPose2D(gi, point), *this)) return point;
    Vec2 v[3];
    GetGlobalVertices(v);
    double best = DBL_MAX;
    // Also the answer when no distance compares as smaller: a NaN point comes back as itself.
    Vec2 nearest = point;
    for (int i = 0; i < 3; ++i) {
        const Vec2 a = v[i], b = v[(i + 1) % 3];
        const double ex = b.x - a.x, ey = b.y - a.y;
        const double l2 = ex * ex + ey * ey;
        // The projection onto the edge as a fraction of its length. For the edge (0, 0) to (4, 0)
        // and the point (5, 3) it is 20 / 16 = 1.25, which is then clamped to 1, the end (4, 0).
        // An edge without length uses its first vertex.
        double s = l2 > 0.0 ? ((point.x - a.x) * ex + (point.y - a.y) * ey) / l2 : 0.0;
        s = std::fmax(0.0, std::fmin(1.0, s));
        const Vec2 p{a.x + s * ex, a.y + s * ey};
        double d = std::sqrt((p.x - point.x) * (p.x - point.x) + (p.y - point.y) * (p.y - point.y));
        // A square past the doubles' range: the root without it, so that a
        // far point still takes its nearest edge point, not itself.
        if (d > DBL_MAX) d = std::hypot(p.x - point.x, p.y - point.y);
        // Strictly smaller, so the earlier edge wins a tie.
        if (d < best) {
            best = d;
            nearest = p;
            if (std::fabs(d) <= pmd::kTol) break;
        }
    }
    return nearest;
}

Vec2 CTriangle2D::GetBoxMin() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return lo;
}

Vec2 CTriangle2D::GetBoxMax() const {
    Vec2 lo, hi;
    GetBox(lo, hi);
    return hi;
}

void CTriangle2D::GetBox(Vec2& lo, Vec2& hi) const {
    Vec2 v[3];
    GetGlobalVertices(v);
    pmd::Bounds b;
    // Bounds the turned vertices themselves; turning the local box instead could give a larger
    // result.
    for (const Vec2& p : v) b.Add(p);
    lo = b.lo;
    hi = b.hi;
}

RtSharedPtr<CEntity2D> CTriangle2D::Clone() const { return MakeSharedInPlace<CTriangle2D>(*this); }

bool CTriangle2D::IsEqual(const CEntity2D& other, double relTol) const {
    if (!other.IsType(pmd::gt::kTriangle2D)) return false;
    Vec2 a[3], b[3];
    GetGlobalVertices(a);
    static_cast<const CTriangle2D&>(other).GetGlobalVertices(b);
    return PointSetsEqual2D(a, a + 3, b, b + 3, relTol, pmd::kTol);
}

// The half extents measure the local box, the radius the farthest vertex from the mean of the
// three. For (-1, -1), (2, -1), (-1, 2) the half extents are 1.5 each and the radius is the root
// of 5, about 2.236.
double CTriangle2D::UpdateExtents() {
    Vec2 lo = vertices[0], hi = vertices[0];
    for (int i = 1; i < 3; ++i) {
        // A NaN coordinate does not widen the box.
        if (vertices[i].x < lo.x) lo.x = vertices[i].x;
        if (vertices[i].x > hi.x) hi.x = vertices[i].x;
        if (vertices[i].y < lo.y) lo.y = vertices[i].y;
        if (vertices[i].y > hi.y) hi.y = vertices[i].y;
    }
    halfExtentX = (hi.x - lo.x) / 2.0;
    halfExtentY = (hi.y - lo.y) / 2.0;
    const Vec2 m{(vertices[0].x + vertices[1].x + vertices[2].x) / 3.0,
                 (vertices[0].y + vertices[1].y + vertices[2].y) / 3.0};
    // Starting from a positive floor keeps the radius above zero even when all three vertices
    // coincide, and a NaN distance never replaces it.
    double r2 = pmd::kLeastSquaredRadius;
    for (const Vec2& v : vertices) {
        const double d2 = (v.x - m.x) * (v.x - m.x) + (v.y - m.y) * (v.y - m.y);
        if (d2 > r2) r2 = d2;
    }
    boundingRadius = std::sqrt(r2);
    return boundingRadius;
}

bool CTriangle2D::SetSize(double sx, double sy) {
    if (!(sx > 0.0) || !(sy > 0.0)) return false;
    Vec2 lo = vertices[0], hi = vertices[0];
    for (int i = 1; i < 3; ++i) {
        lo = {std::fmin(lo.x, vertices[i].x), std::fmin(lo.y, vertices[i].y)};
        hi = {std::fmax(hi.x, vertices[i].x), std::fmax(hi.y, vertices[i].y)};
    }
    const double bw = hi.x - lo.x, bh = hi.y - lo.y;
    // A triangle whose local box is flat cannot be stretched to a size, and the scaling below
    // divides by both sides.
    if (!(bw > 0.0) || !(bh > 0.0)) return false;
    // Read before SetVertices moves the origin, since the scaled vertices are still relative to
    // the old one.
    const Pose2D g = GetGlobalPose();
    Vec2 q[3];
    for (int i = 0; i < 3; ++i) {
        // Scales about the box's lower corner, which stays fixed. With x from -1 to 2 and sx = 6,
        // the vertex at 2 moves to -1 + 3 * 6 / 3 = 5.
        const Vec2 scaled{lo.x + (vertices[i].x - lo.x) * sx / bw, lo.y + (vertices[i].y - lo.y) * sy / bh};
        q[i] = ApplyPose2D(g, scaled);
    }
    // The pair tests centre the triangle's bounding circle on its origin: the
    // origin follows the centroid.
    SetVertices(q[0], q[1], q[2]);
    return true;
}

// ---- creators

RtSharedPtr<CRectangle2D> MakeSharedRectangle2D(double width, double height) {
    return MakeSharedInPlace<CRectangle2D>(width, height);
}

RtSharedPtr<CRectangle2D> MakeSharedRectangle2DFromCorners(double x1, double y1, double x2, double y2) {
    // Four numbers select the corner constructor, which accepts the corners in either order; the
    // two-number form takes width and height.
    return MakeSharedInPlace<CRectangle2D>(x1, y1, x2, y2);
}

RtSharedPtr<CSegment2D> MakeSharedSegment2D(Vec2 p, Vec2 q) { return MakeSharedInPlace<CSegment2D>(p, q); }

RtSharedPtr<CLine2D> MakeSharedLine2D(Vec2 point, Vec2 direction) {
    return MakeSharedInPlace<CLine2D>(point, direction);
}

RtSharedPtr<CCircle2D> MakeSharedCircle2D(double radius) { return MakeSharedInPlace<CCircle2D>(radius); }

// Takes ownership of a point that already exists, so its reference count lives in a separate
// block, unlike in the creators above.
RtSharedPtr<CPoint2D> AdoptSharedPoint2D(CPoint2D* point) {
    RtSeparateRefCountBlock* block = RtRefCountAllocate(point, &detail::SeparateBlockOps<CPoint2D>::kTable);
    if (!block) {
        // The point is deleted before the failure is raised, so the caller must not free it in
        // this case either. It must come from the allocator that MemDelete belongs to.
        MemDelete(point);
        RaiseAllocationFailed();
    }
    RtSharedPtr<CPoint2D> shared;
    shared.Reset(point, block);
    return shared;
}
