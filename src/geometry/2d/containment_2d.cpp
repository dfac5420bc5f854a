/*
 * Decides whether one planar primitive lies wholly inside another, allowing for rounding where
 * borders touch. A query enters through a class method, which drops pairs whose bounding circles
 * cannot meet and hands the rest to one matrix keyed by container type and content type. The
 * matrix calls the test for the pair, and the tests work in the container's frame, so its
 * dimensions can be used as they stand. Polygon contents are reduced to their vertices, round
 * contents to a centre and a radius. Nothing is stored between calls.
 */
#include "geometry/2d/containment_2d.h"

#include <cmath>

#include "geometry/2d/intersection_2d.h"
#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"

namespace {
namespace containment_2d_detail {

namespace gt = geometry_type;

// Serves as an absolute and as a relative bound on lengths; where it bounds a squared distance,
// origins up to 1e-6 apart still coincide.
constexpr double kTol = 1e-12;

bool InRange(double lo, double x, double hi) { return InRangeWithTolerance(lo, x, hi, kTol, kTol); }

struct Ends {
    Vec2 first, second;
};

// A segment's ends in the container's frame.
Ends SegmentEnds(const CSegment2D& a, const Pose2D& P) {
    const double h = a.length / 2.0;
    return {{P.x - h * P.c, P.y - h * P.s}, {P.x + h * P.c, P.y + h * P.s}};
}

// The midpoint must sit on the x axis and the direction must run along it either way, so c near -1
// counts like c near 1. Since 1 - cos t is about t * t / 2, the bound on c lets through a turn of
// up to roughly 1.4e-6 radians.
bool OnLine(const Pose2D& P) { return std::fabs(std::fabs(P.c) - 1.0) <= kTol && std::fabs(P.y) <= kTol; }

// Places the centre by its barycentric weights, then compares the radius with the distance to the
// nearest edge line. For vertices (0, 0), (4, 0), (0, 3) and centre (1, 1), det is 12, the weights
// are 5/12, 3/12 and 4/12, and all three edges are 1 away, so a radius up to 1 fits.
bool CircleOfRadiusInsideTriangle(double r, const CTriangle2D& b, const Pose2D& P) {
    const Vec2* v = b.vertices;
    const double det = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[0].y - v[2].y) * (v[2].x - v[1].x);
    // det is twice the signed area; a flat triangle has no inside for a circle and would make the
    // weights divide by zero.
    if (std::fabs(det) <= kTol) return false;
    const double x = P.x, y = P.y;
    const double l0 = ((v[2].x - v[1].x) * (y - v[2].y) + (x - v[2].x) * (v[1].y - v[2].y)) / det;
    const double l1 = ((v[0].x - v[2].x) * (y - v[2].y) + (x - v[2].x) * (v[2].y - v[0].y)) / det;
    const double l2 = 1.0 - l0 - l1;
    if (!InRange(0.0, l0, 1.0) || !InRange(0.0, l1, 1.0) || !InRange(0.0, l2, 1.0)) return false;
    // The distance to the endless edge line is enough, because the weights have already shown the
    // centre to be inside; without that test a centre outside could pass here.
    double m = INFINITY;
    for (int i = 0; i < 3; ++i) {
        const Vec2 pi = v[i], pj = v[(i + 1) % 3];
        double ux = pj.x - pi.x, uy = pj.y - pi.y;
        const double len = std::sqrt(ux * ux + uy * uy);
        if (len > kTol) {
            ux /= len;
            uy /= len;
        }
        const double wx = pi.x - x, wy = pi.y - y;
        const double along = ux * wx + uy * wy;
        const double px = wx - along * ux, py = wy - along * uy;
        m = std::fmin(m, std::sqrt(px * px + py * py));
    }
    return AtMost(r, m);
}

// Checks the four extreme points of the circle against the sides. With width 4 and the centre at x
// = 1, a radius of 1 reaches from 0 to 2 and still fits.
bool CircleOfRadiusInsideRectangle(double r, const CRectangle2D& b, const Pose2D& P) {
    const double hw = b.width / 2.0, hh = b.height / 2.0;
    return InRange(-hw, P.x + r, hw) && InRange(-hh, P.y + r, hh) && InRange(-hw, P.x - r, hw) &&
           InRange(-hh, P.y - r, hh);
}

// Corners are enough because the containers that reach this through the matrix (disc, triangle,
// rectangle) are convex: with all corners inside, so is everything between them. A container with
// a dent or a hole would need more.
bool VerticesInside(const Vec2* v, int n, const CGeometry2D& b, const Pose2D& P) {
    for (int i = 0; i < n; ++i) {
        if (!PointIntersects2D(ApplyPose2D(P, v[i]), b)) return false;
    }
    return true;
}

}  // namespace containment_2d_detail
}  // namespace

namespace cnd = containment_2d_detail;

bool SegmentInsideSegment2D(const CSegment2D& a, const CSegment2D& b, const Pose2D& P) {
    if (!cnd::OnLine(P)) return false;
    const double hb = b.length / 2.0;
    // The half length is taken both ways from the midpoint, so the interval is right even when a
    // runs opposite to b. With b 10 long, a 4 long and P.x = 3 it spans 1 to 5 and fits; at P.x =
    // 4 it ends at 6 and does not.
    const double lo = P.x - a.length / 2.0, hi = P.x + a.length / 2.0;
    return AtMost(-hb, lo) && AtMost(lo, hb) && AtMost(-hb, hi) && AtMost(hi, hb);
}

bool SegmentInsideTriangle2D(const CSegment2D& a, const CTriangle2D& b, const Pose2D& P) {
    const cnd::Ends e = cnd::SegmentEnds(a, P);
    return PointInTriangle2D(e.first, b) && PointInTriangle2D(e.second, b);
}

bool SegmentInsideRectangle2D(const CSegment2D& a, const CRectangle2D& b, const Pose2D& P) {
    const cnd::Ends e = cnd::SegmentEnds(a, P);
    const double hw = b.width / 2.0, hh = b.height / 2.0;
    return cnd::InRange(-hw, e.first.x, hw) && cnd::InRange(-hh, e.first.y, hh) && cnd::InRange(-hw, e.second.x, hw) &&
           cnd::InRange(-hh, e.second.y, hh);
}

bool SegmentInsideDisc2D(const CSegment2D& a, const CDisc2D& b, const Pose2D& P) {
    const cnd::Ends e = cnd::SegmentEnds(a, P);
    // Comparing squares spares the roots; the disc is convex, so the two ends speak for the whole
    // segment.
    const double r2 = b.radius * b.radius;
    return AtMost(e.first.x * e.first.x + e.first.y * e.first.y, r2) &&
           AtMost(e.second.x * e.second.x + e.second.y * e.second.y, r2);
}

bool CircleInsideTriangle2D(const CCircle2D& a, const CTriangle2D& b, const Pose2D& P) {
    return cnd::CircleOfRadiusInsideTriangle(a.radius, b, P);
}

bool CircleInsideRectangle2D(const CCircle2D& a, const CRectangle2D& b, const Pose2D& P) {
    return cnd::CircleOfRadiusInsideRectangle(a.radius, b, P);
}

bool CircleInsideDisc2D(const CCircle2D& a, const CDisc2D& b, const Pose2D& P) {
    // The point of the circle farthest from the disc's centre is the centre distance plus the
    // radius away: at (3, 4) with radius 2 that is 7, so a disc of radius 7 just holds it.
    return AtMost(std::sqrt(P.x * P.x + P.y * P.y) + a.radius, b.radius);
}

bool DiscInsideTriangle2D(const CDisc2D& a, const CTriangle2D& b, const Pose2D& P) {
    return cnd::CircleOfRadiusInsideTriangle(std::fmax(a.radius, 0.0), b, P);
}

bool DiscInsideRectangle2D(const CDisc2D& a, const CRectangle2D& b, const Pose2D& P) {
    // Adding and subtracting a negative radius would test the same points as its positive twin, so
    // it is raised to 0 and the disc is handled as its centre point.
    return cnd::CircleOfRadiusInsideRectangle(std::fmax(a.radius, 0.0), b, P);
}

bool DiscInsideDisc2D(const CDisc2D& a, const CDisc2D& b, const Pose2D& P) {
    return AtMost(std::sqrt(P.x * P.x + P.y * P.y) + a.radius, b.radius);
}

bool TriangleInsideEntity2D(const CTriangle2D& a, const CGeometry2D& b, const Pose2D& P) {
    return cnd::VerticesInside(a.vertices, 3, b, P);
}

bool RectangleInsideEntity2D(const CRectangle2D& a, const CGeometry2D& b, const Pose2D& P) {
    const double hw = a.width / 2.0, hh = a.height / 2.0;
    const Vec2 corners[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
    return cnd::VerticesInside(corners, 4, b, P);
}

bool ContainmentMatrix2D(const CGeometry2D& container, const CGeometry2D& content, const Pose2D& P) {
    const uint32_t row = container.GetTypeId();
    const uint32_t column = content.GetTypeId();
    const Vec2 t{P.x, P.y};
    const double d2 = P.x * P.x + P.y * P.y;
    // Runs before the container is looked at, so a content type outside this list gives true even
    // for a container whose own branch ends in false.
    switch (column) {
        case cnd::gt::kPoint2D:
        case cnd::gt::kLine2D:
        case cnd::gt::kSegment2D:
        case cnd::gt::kCircle2D:
        case cnd::gt::kDisc2D:
        case cnd::gt::kTriangle2D:
        case cnd::gt::kRectangle2D: break;
        default: return true;
    }
    switch (row) {
        case cnd::gt::kPoint2D: return column == cnd::gt::kPoint2D && d2 <= cnd::kTol;
        case cnd::gt::kLine2D:
            if (column == cnd::gt::kPoint2D) return std::fabs(P.y) <= cnd::kTol;
            if (column == cnd::gt::kLine2D || column == cnd::gt::kSegment2D) return cnd::OnLine(P);
            return false;
        case cnd::gt::kSegment2D: {
            const CSegment2D& b = static_cast<const CSegment2D&>(container);
            if (column == cnd::gt::kPoint2D) return PointOnSegment2D(t, b);
            if (column == cnd::gt::kSegment2D) return SegmentInsideSegment2D(static_cast<const CSegment2D&>(content), b, P);
            return false;
        }
        // A circle is the bare outline: it holds points on it and a circle that coincides with it,
        // whereas a disc holds what lies within.
        case cnd::gt::kCircle2D: {
            const double r = static_cast<const CCircle2D&>(container).radius;
            if (column == cnd::gt::kPoint2D) return IsNearlyEqual(d2, r * r, cnd::kTol, cnd::kTol);
            if (column == cnd::gt::kCircle2D) {
                return IsNearlyEqual(r, static_cast<const CCircle2D&>(content).radius, cnd::kTol, cnd::kTol) &&
                       d2 <= cnd::kTol;
            }
            return false;
        }
        case cnd::gt::kDisc2D: {
            const CDisc2D& b = static_cast<const CDisc2D&>(container);
            switch (column) {
                case cnd::gt::kPoint2D: return PointInDisc2D(t, b);
                case cnd::gt::kSegment2D: return SegmentInsideDisc2D(static_cast<const CSegment2D&>(content), b, P);
                case cnd::gt::kCircle2D: return CircleInsideDisc2D(static_cast<const CCircle2D&>(content), b, P);
                case cnd::gt::kDisc2D: return DiscInsideDisc2D(static_cast<const CDisc2D&>(content), b, P);
                case cnd::gt::kTriangle2D:
                    return TriangleInsideEntity2D(static_cast<const CTriangle2D&>(content), b, P);
                case cnd::gt::kRectangle2D:
                    return RectangleInsideEntity2D(static_cast<const CRectangle2D&>(content), b, P);
                // An endless line ends up here, as no bounded container can hold it.
                default: return false;
            }
        }
        case cnd::gt::kTriangle2D: {
            const CTriangle2D& b = static_cast<const CTriangle2D&>(container);
            switch (column) {
                case cnd::gt::kPoint2D: return PointInTriangle2D(t, b);
                case cnd::gt::kSegment2D:
                    return SegmentInsideTriangle2D(static_cast<const CSegment2D&>(content), b, P);
                case cnd::gt::kCircle2D: return CircleInsideTriangle2D(static_cast<const CCircle2D&>(content), b, P);
                case cnd::gt::kDisc2D: return DiscInsideTriangle2D(static_cast<const CDisc2D&>(content), b, P);
                case cnd::gt::kTriangle2D:
                    return TriangleInsideEntity2D(static_cast<const CTriangle2D&>(content), b, P);
                case cnd::gt::kRectangle2D:
                    return RectangleInsideEntity2D(static_cast<const CRectangle2D&>(content), b, P);
                default: return false;
            }
        }
        case cnd::gt::kRectangle2D: {
            const CRectangle2D& b = static_cast<const CRectangle2D&>(container);
            switch (column) {
                case cnd::gt::kPoint2D: return PointInRectangle2D(t, b);
                case cnd::gt::kSegment2D:
                    return SegmentInsideRectangle2D(static_cast<const CSegment2D&>(content), b, P);
                case cnd::gt::kCircle2D:
                    return CircleInsideRectangle2D(static_cast<const CCircle2D&>(content), b, P);
                case cnd::gt::kDisc2D: return DiscInsideRectangle2D(static_cast<const CDisc2D&>(content), b, P);
                case cnd::gt::kTriangle2D:
                    return TriangleInsideEntity2D(static_cast<const CTriangle2D&>(content), b, P);
                case cnd::gt::kRectangle2D:
                    return RectangleInsideEntity2D(static_cast<const CRectangle2D&>(content), b, P);
                default: return false;
            }
        }
        default: return true;
    }
}

// The class routines: the reject, then the matrix with the content's pose in
// the container's frame (P^-1 when this entity holds, P when it is held).

namespace {
namespace containment_2d_detail {

bool Holds(const CGeometry2D& self, const CGeometry2D& other, const Pose2D& P) {
    // The reject can use P as it stands, because the two origins are equally far apart in either
    // frame. Circles that stay apart rule out containment, so the matrix is spared.
    if (!BoundingCirclesMayMeet(P, self.GetBoundingRadius() + other.GetBoundingRadius())) return false;
    return ContainmentMatrix2D(self, other, InversePose2D(P));
}

bool IsHeld(const CGeometry2D& self, const CGeometry2D& other, const Pose2D& P) {
    if (!BoundingCirclesMayMeet(P, self.GetBoundingRadius() + other.GetBoundingRadius())) return false;
    return ContainmentMatrix2D(other, self, P);
}

}  // namespace containment_2d_detail
}  // namespace

bool CPoint2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const { return cnd::Holds(*this, other, P); }
bool CPoint2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    // For a single point, being held and meeting are the same question, so this goes to the
    // intersection test rather than to the matrix.
    return IntersectsWith(other, P);
}
bool CLine2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const { return cnd::Holds(*this, other, P); }
bool CLine2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
bool CSegment2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::Holds(*this, other, P);
}
bool CSegment2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
bool CCircle2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const { return cnd::Holds(*this, other, P); }
bool CCircle2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
bool CDisc2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const { return cnd::Holds(*this, other, P); }
bool CDisc2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
bool CTriangle2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::Holds(*this, other, P);
}
bool CTriangle2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
bool CRectangle2D::ContainsEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::Holds(*this, other, P);
}
bool CRectangle2D::IsContainedInEntity(const CGeometry2D& other, const Pose2D& P) const {
    return cnd::IsHeld(*this, other, P);
}
