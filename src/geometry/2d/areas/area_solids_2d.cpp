// The area interface of the rectangle, the disc and the triangle: area,
// outline, inside clearance of another entity (a number and a segment) and
// the triangulation.
#include <cfloat>
#include <cmath>

#include "geometry/2d/areas/polygon_mesh_2d.h"
#include "geometry/2d/areas/triangle_mesh_2d.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "math/tolerant_compare.h"
#include "runtime/util/no_value.h"

namespace {
namespace area_solids_2d_detail {

namespace gt = geometry_type;

constexpr double kTol = 1e-12;
constexpr double kPi = 3.141592653589793;
constexpr int kDiscRim = 16;

// p in the frame of pose: R^T (p - t).
Vec2 ToLocal(const Pose2D& g, Vec2 p) {
    const double dx = p.x - g.x, dy = p.y - g.y;
    return {g.c * dx + g.s * dy, -g.s * dx + g.c * dy};
}

Vec2 ToGlobal(const Pose2D& g, Vec2 q) { return {g.c * q.x - g.s * q.y + g.x, g.s * q.x + g.c * q.y + g.y}; }

double Norm(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// The depth of a local point in each shape, and the nearest boundary point
// (local) when it lies inside; false when it does not.
struct PointDepth {
    double depth;
    bool inside;
    Vec2 boundary;
};

PointDepth TriangleDepth(const Vec2 v[3], Vec2 q) {
    PointDepth r{DBL_MAX, false, {0.0, 0.0}};
    bool allPos = true, allNeg = true;
    double best = DBL_MAX;
    for (int i = 0; i < 3; ++i) {
        const Vec2 S = v[i], E = v[(i + 1) % 3];
        const double w = Norm({E.x - S.x, E.y - S.y});
        const Vec2 u = w > kTol ? Vec2{(E.x - S.x) / w, (E.y - S.y) / w} : Vec2{E.x - S.x, E.y - S.y};
        const Vec2 a{S.x - q.x, S.y - q.y};
        double s = a.x * u.x + a.y * u.y;
        s = s < -w ? -w : (s > 0.0 ? 0.0 : s);
        const double d = Norm({a.x - s * u.x, a.y - s * u.y});
        const double side = u.x * a.y - u.y * a.x;
        if (side < -kTol) allPos = false;
        if (side > kTol) allNeg = false;
        if (d < r.depth) r.depth = d;
        if (IsClearlyLess(d, best)) {
            best = d;
            r.boundary = {S.x - s * u.x, S.y - s * u.y};
        }
    }
    r.inside = allPos || allNeg;
    if (!r.inside) r.depth = 0.0;
    return r;
}

PointDepth RectangleDepth(double w, double h, Vec2 q) {
    const double hw = w / 2.0, hh = h / 2.0;
    const double cx = (AtMost(q.x, -hw) || AtMost(hw, q.x)) ? 0.0 : std::fmin(q.x + hw, hw - q.x);
    const double cy = (AtMost(q.y, -hh) || AtMost(hh, q.y)) ? 0.0 : std::fmin(q.y + hh, hh - q.y);
    PointDepth r{std::fmin(cx, cy), false, {0.0, 0.0}};
    const double ex = AtMost(hw, std::fabs(q.x)) ? 0.0 : (q.x > 0.0 ? hw : -hw);
    const double ey = AtMost(hh, std::fabs(q.y)) ? 0.0 : (q.y > 0.0 ? hh : -hh);
    if (std::fabs(ex) <= kTol || std::fabs(ey) <= kTol) return r;
    r.inside = true;
    // On equal gaps the horizontal side wins.
    r.boundary = std::fabs(ex - q.x) < std::fabs(ey - q.y) ? Vec2{ex, q.y} : Vec2{q.x, ey};
    return r;
}

PointDepth DiscDepth(double radius, Vec2 q) {
    const double m = Norm(q);
    PointDepth r{0.0, false, {0.0, 0.0}};
    if (AtMost(radius, m)) return r;
    r.depth = radius - m;
    r.inside = true;
    r.boundary = m <= kTol ? Vec2{radius, 0.0} : Vec2{radius * q.x / m, radius * q.y / m};
    return r;
}

template <class Depth>
double SegmentClearance(const CSegment2D& seg, Depth depth) {
    const double c = depth(seg.GetStart());
    if (std::fabs(c) <= kTol) return c;
    return std::fmin(c, depth(seg.GetEnd()));
}

// The clearance of other inside an area whose point depth (global point in)
// is depth; the no-value marker for a partner without a rule.
template <class Depth>
double ClearanceOf(const CEntity2D& other, Depth depth) {
    switch (other.GetTypeId()) {
        case gt::kPoint2D:
            return depth(AsPosed(other).GetGlobalPosition());
        case gt::kLine2D:
            return 0.0;
        case gt::kSegment2D:
            return SegmentClearance(static_cast<const CSegment2D&>(other), depth);
        case gt::kCircle2D:
        case gt::kDisc2D: {
            const double r = other.IsType(gt::kCircle2D) ? static_cast<const CCircle2D&>(other).radius
                                                         : static_cast<const CDisc2D&>(other).radius;
            const double c = depth(AsPosed(other).GetGlobalPosition());
            return AtMost(c, r) ? 0.0 : c - r;
        }
        case gt::kTriangle2D:
        case gt::kRectangle2D: {
            Vec2 corners[4];
            int n = 3;
            if (other.IsType(gt::kTriangle2D)) {
                static_cast<const CTriangle2D&>(other).GetGlobalVertices(corners);
            } else {
                static_cast<const CRectangle2D&>(other).GetCorners(corners);
                n = 4;
            }
            double b = DBL_MAX;
            for (int i = 0; i < n; ++i) {
                const double c = depth(corners[i]);
                if (!std::isnan(c)) b = std::fmin(b, c);
                if (std::fabs(b) <= kTol) break;
            }
            return b;
        }
        default:
            return kNoValueMarker;
    }
}

// The point result: from the boundary point to p, global; zero length at p
// when p does not lie inside.
template <class DepthAt>
CSegment2D PointResult(const Pose2D& g, Vec2 p, DepthAt depthAt) {
    const PointDepth d = depthAt(ToLocal(g, p));
    if (!d.inside) return CSegment2D(p, p);
    return CSegment2D(ToGlobal(g, d.boundary), p);
}

// The shape of the clearance result for every partner type; a disc area
// takes the later of equal corner results and marks a circle outside it at
// the rim point away from its centre.
template <class DepthAt>
CSegment2D ClearanceResultOf(const CEntity2D& other, const Pose2D& g, DepthAt depthAt, bool discArea) {
    auto point = [&](Vec2 p) { return PointResult(g, p, depthAt); };
    switch (other.GetTypeId()) {
        case gt::kPoint2D:
            return point(AsPosed(other).GetGlobalPosition());
        case gt::kSegment2D: {
            const CSegment2D& seg = static_cast<const CSegment2D&>(other);
            const CSegment2D a = point(seg.GetStart()), b = point(seg.GetEnd());
            return a.length < b.length ? a : b;
        }
        case gt::kCircle2D:
        case gt::kDisc2D: {
            const bool circle = other.IsType(gt::kCircle2D);
            const double r = circle ? static_cast<const CCircle2D&>(other).radius
                                    : static_cast<const CDisc2D&>(other).radius;
            const Vec2 C = AsPosed(other).GetGlobalPosition();
            const CSegment2D R = point(C);
            const Vec2 B = R.GetStart();
            const Vec2 BC{B.x - C.x, B.y - C.y};
            const double gap = Norm(BC);
            if (gap <= kTol) {
                if (!(discArea && circle)) return R;
                const Vec2 toCentre{g.x - C.x, g.y - C.y};
                const double n = Norm(toCentre);
                const Vec2 w = n > 0.0 ? Vec2{toCentre.x / n, toCentre.y / n} : Vec2{0.0, 0.0};
                const Vec2 K{C.x - r * w.x, C.y - r * w.y};
                return CSegment2D(K, K);
            }
            const Vec2 w{BC.x / gap, BC.y / gap};
            const Vec2 K{C.x + r * w.x, C.y + r * w.y};
            if (R.length <= r) return CSegment2D(K, K);
            return CSegment2D(B, K);
        }
        case gt::kTriangle2D:
        case gt::kRectangle2D: {
            Vec2 corners[4];
            int n = 3;
            if (other.IsType(gt::kTriangle2D)) {
                static_cast<const CTriangle2D&>(other).GetGlobalVertices(corners);
            } else {
                static_cast<const CRectangle2D&>(other).GetCorners(corners);
                n = 4;
            }
            CSegment2D best = point(corners[0]);
            for (int i = 1; i < n && best.length > kTol; ++i) {
                const CSegment2D r = point(corners[i]);
                if (discArea ? !(r.length > best.length) : best.length > r.length) best = r;
            }
            return best;
        }
        default:
            return CSegment2D(0.0, 0.0, 0.0, 0.0);
    }
}

// The outline of a polygon: its global edges in order, ids 1 to N.
template <int N, class Shape>
RtSharedPtr<CCompositeBody2D> EdgeBoundary(const Shape& shape) {
    RtSharedPtr<CCompositeBody2D> body = CreateSharedCompositeBody2D();
    RtSharedPtr<CSegment2D> edges[N];
    shape.GetGlobalEdges(edges);
    for (const RtSharedPtr<CSegment2D>& e : edges) body->AddEntity(e);
    return body;
}

RtSharedPtr<CPolygonMesh2D> MeshEntityOf(const ISolid2D& solid) {
    RtSharedPtr<CTriangleMesh2D> mesh = solid.Triangulate();
    RtSharedPtr<CPolygonMesh2D> entity = MakeSharedMeshEntity2D();
    entity->BuildFromTriangleMesh(*mesh);
    return entity;
}

}  // namespace area_solids_2d_detail
}  // namespace

namespace as2d = area_solids_2d_detail;

// Rectangle.

double CRectangle2D::Area() const { return width * height; }

RtSharedPtr<CCompositeBody2D> CRectangle2D::Boundary() const { return as2d::EdgeBoundary<4>(*this); }

double CRectangle2D::InsideClearance(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return as2d::ClearanceOf(other, [&](Vec2 p) { return as2d::RectangleDepth(width, height, as2d::ToLocal(g, p)).depth; });
}

RtSharedPtr<CSegment2D> CRectangle2D::InsideClearanceResult(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return CSegment2D::CloneShared(as2d::ClearanceResultOf(
        other, g, [&](Vec2 q) { return as2d::RectangleDepth(width, height, q); }, false));
}

RtSharedPtr<CPolygonMesh2D> CRectangle2D::ToMeshEntity() const { return as2d::MeshEntityOf(*this); }

RtSharedPtr<CTriangleMesh2D> CRectangle2D::Triangulate() const {
    RtSharedPtr<CTriangleMesh2D> mesh = MakeSharedTriangleMesh2D();
    if (!(width > 0.0 && height > 0.0)) return mesh;
    Vec2 c[4];
    GetCorners(c);
    MeshVertexHandle v[4];
    for (int i = 0; i < 4; ++i) v[i] = mesh->AddVertex(c[i]);
    mesh->AddFace(v[0], v[1], v[2]);
    mesh->AddFace(v[1], v[2], v[3]);
    return mesh;
}

// Disc.

double CDisc2D::Area() const { return radius * radius * as2d::kPi; }

RtSharedPtr<CCompositeBody2D> CDisc2D::Boundary() const {
    RtSharedPtr<CCompositeBody2D> body = CreateSharedCompositeBody2D();
    RtSharedPtr<CCircle2D> circle = MakeSharedCircle2D(radius);
    circle->SetGlobalPosition(GetGlobalPosition());
    body->AddEntity(circle);
    return body;
}

double CDisc2D::InsideClearance(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return as2d::ClearanceOf(other, [&](Vec2 p) { return as2d::DiscDepth(radius, as2d::ToLocal(g, p)).depth; });
}

RtSharedPtr<CSegment2D> CDisc2D::InsideClearanceResult(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return CSegment2D::CloneShared(
        as2d::ClearanceResultOf(other, g, [&](Vec2 q) { return as2d::DiscDepth(radius, q); }, true));
}

RtSharedPtr<CPolygonMesh2D> CDisc2D::ToMeshEntity() const { return as2d::MeshEntityOf(*this); }

RtSharedPtr<CTriangleMesh2D> CDisc2D::Triangulate() const {
    RtSharedPtr<CTriangleMesh2D> mesh = MakeSharedTriangleMesh2D();
    const Vec2 centre = GetGlobalPosition();
    MeshVertexHandle rim[as2d::kDiscRim];
    for (int i = 0; i < as2d::kDiscRim; ++i) {
        const double th = i * 6.283185307179586 * 0.0625;
        rim[i] = mesh->AddVertex({centre.x + radius * std::cos(th), centre.y + radius * std::sin(th)});
    }
    const MeshVertexHandle c = mesh->AddVertex(centre);
    for (int j = 0; j + 1 < as2d::kDiscRim; ++j) mesh->AddFace(rim[j], rim[j + 1], c);
    mesh->AddFace(rim[0], rim[as2d::kDiscRim - 1], c);
    return mesh;
}

// Triangle.

double CTriangle2D::Area() const {
    const Vec2 d{vertices[1].x - vertices[0].x, vertices[1].y - vertices[0].y};
    const CLine2D base(vertices[0], d);
    const CPoint2D apex(vertices[2].x, vertices[2].y);
    return 0.5 * as2d::Norm(d) * base.Distance(apex);
}

RtSharedPtr<CCompositeBody2D> CTriangle2D::Boundary() const { return as2d::EdgeBoundary<3>(*this); }

double CTriangle2D::InsideClearance(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return as2d::ClearanceOf(other, [&](Vec2 p) { return as2d::TriangleDepth(vertices, as2d::ToLocal(g, p)).depth; });
}

RtSharedPtr<CSegment2D> CTriangle2D::InsideClearanceResult(const CEntity2D& other) const {
    const Pose2D g = GetGlobalPose();
    return CSegment2D::CloneShared(
        as2d::ClearanceResultOf(other, g, [&](Vec2 q) { return as2d::TriangleDepth(vertices, q); }, false));
}

RtSharedPtr<CPolygonMesh2D> CTriangle2D::ToMeshEntity() const { return as2d::MeshEntityOf(*this); }

RtSharedPtr<CTriangleMesh2D> CTriangle2D::Triangulate() const {
    RtSharedPtr<CTriangleMesh2D> mesh = MakeSharedTriangleMesh2D();
    Vec2 g[3];
    GetGlobalVertices(g);
    const MeshVertexHandle a = mesh->AddVertex(g[0]), b = mesh->AddVertex(g[1]), c = mesh->AddVertex(g[2]);
    mesh->AddFace(a, b, c);
    return mesh;
}
