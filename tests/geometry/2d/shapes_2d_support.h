// Building planar pose trees and shapes in tests, and independent reference
// geometry (plain vectors, exact point-to-shape distances and dense samples
// of every primitive) against which the entities' answers are checked.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "geometry/2d/primitives_2d.h"

namespace geo2dtest {

using EntityRef = RtSharedPtr<CGeometry2D>;

inline RtSharedPtr<CPoseNode2D> NodeOf(const EntityRef& e) { return RtSharedPtr<CPoseNode2D>(e, e.Get()); }

// The owners' attach step: the child's weak parent handle and the parent's
// weak entry for the child.
inline void Link2D(const RtSharedPtr<CPoseNode2D>& parent, const RtSharedPtr<CPoseNode2D>& child) {
    child->parentLink = RtWeakPtr<CPoseNode2D>(parent);
    parent->childLinks.PushBack(RtWeakPtr<CPoseNode2D>(child));
}

inline RtSharedPtr<CPoseNode2D> MakeNode2D(uint32_t id, const Pose2D& local) {
    RtSharedPtr<CPoseNode2D> n = MakeSharedInPlace<CPoseNode2D>();
    n->nodeId = id;
    n->SetLocalPose(local);
    return n;
}

inline Pose2D PoseOfAngle(double a, double x, double y) { return {std::sin(a), std::cos(a), x, y}; }

// A primitive of every kind, in the order of the type table.
enum class Kind { Point, Line, Segment, Circle, Disc, Triangle, Rectangle };
inline constexpr Kind kAllKinds[] = {Kind::Point, Kind::Line,     Kind::Segment,  Kind::Circle,
                                     Kind::Disc,  Kind::Triangle, Kind::Rectangle};
inline const char* KindName(Kind k) {
    static const char* const names[] = {"point", "line", "segment", "circle", "disc", "triangle", "rectangle"};
    return names[static_cast<int>(k)];
}

struct V2 {
    double x, y;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(double s, V2 a) { return {s * a.x, s * a.y}; }
inline double Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
inline double Cross(V2 a, V2 b) { return a.x * b.y - a.y * b.x; }
inline double Len(V2 a) { return std::sqrt(Dot(a, a)); }

// A shape in global coordinates, described without the entities.
struct RefShape {
    Kind kind;
    V2 centre{0, 0};       // point, circle, disc; line reference point
    V2 dir{1, 0};          // line direction (unit)
    double radius = 0;     // circle, disc
    std::vector<V2> poly;  // segment ends, triangle or rectangle corners (a ring)
};

inline double PointSegment(V2 p, V2 a, V2 b) {
    const V2 d = b - a;
    const double l2 = Dot(d, d);
    double t = l2 > 0 ? Dot(p - a, d) / l2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    return Len(p - (a + t * d));
}

inline bool InsideConvex(V2 p, const std::vector<V2>& ring) {
    bool pos = false, neg = false;
    for (size_t i = 0; i < ring.size(); ++i) {
        const double k = Cross(ring[(i + 1) % ring.size()] - ring[i], p - ring[i]);
        if (k > 0) pos = true;
        if (k < 0) neg = true;
    }
    return !(pos && neg);
}

// Exact distance of a point to the shape's point set.
inline double PointToShape(V2 p, const RefShape& s) {
    switch (s.kind) {
        case Kind::Point: return Len(p - s.centre);
        case Kind::Line: return std::fabs(Cross(s.dir, p - s.centre));
        case Kind::Segment: return PointSegment(p, s.poly[0], s.poly[1]);
        case Kind::Circle: return std::fabs(Len(p - s.centre) - s.radius);
        case Kind::Disc: return std::fmax(0.0, Len(p - s.centre) - s.radius);
        case Kind::Triangle:
        case Kind::Rectangle: {
            if (InsideConvex(p, s.poly)) return 0.0;
            double m = INFINITY;
            for (size_t i = 0; i < s.poly.size(); ++i)
                m = std::fmin(m, PointSegment(p, s.poly[i], s.poly[(i + 1) % s.poly.size()]));
            return m;
        }
    }
    return NAN;
}

// Distance of a point to an area's outline (the area's boundary).
inline double PointToOutline(V2 p, const RefShape& s) {
    if (s.kind == Kind::Disc) return std::fabs(Len(p - s.centre) - s.radius);
    double m = INFINITY;
    for (size_t i = 0; i < s.poly.size(); ++i) m = std::fmin(m, PointSegment(p, s.poly[i], s.poly[(i + 1) % s.poly.size()]));
    return m;
}

inline bool IsArea(Kind k) { return k == Kind::Disc || k == Kind::Triangle || k == Kind::Rectangle; }

// Distance to the outline: an area's boundary, any other shape itself.
inline double PointToBoundary(V2 p, const RefShape& s) { return IsArea(s.kind) ? PointToOutline(p, s) : PointToShape(p, s); }

inline std::vector<V2> Samples(const RefShape& s, double h, double reach);

// Crossings of curve a (line, segment or circle) with curve b, counted as
// sign changes of b's implicit function along dense samples of a; near the
// end of a segment b the count is unreliable and `doubtful` is set.
inline int SampledCrossings(const RefShape& a, const RefShape& b, double h, double reach, bool& doubtful) {
    auto f = [&](V2 p) {
        if (b.kind == Kind::Circle) return Dot(p - b.centre, p - b.centre) - b.radius * b.radius;
        const V2 o = b.kind == Kind::Line ? b.centre : b.poly[0];
        const V2 d = b.kind == Kind::Line ? b.dir : (1.0 / Len(b.poly[1] - b.poly[0])) * (b.poly[1] - b.poly[0]);
        return Cross(d, p - o);
    };
    auto inSpan = [&](V2 p, double margin) {
        if (b.kind != Kind::Segment) return true;
        const V2 d = b.poly[1] - b.poly[0];
        const double t = Dot(p - b.poly[0], d) / Dot(d, d);
        return t >= margin && t <= 1 - margin;
    };
    std::vector<V2> pts = Samples(a, h, reach);
    if (a.kind == Kind::Circle) pts.push_back(pts.front());
    int count = 0;
    doubtful = false;
    for (size_t i = 1; i < pts.size(); ++i) {
        const double f0 = f(pts[i - 1]), f1 = f(pts[i]);
        if ((f0 < 0) == (f1 < 0)) continue;
        const V2 x = pts[i - 1] + (f0 / (f0 - f1)) * (pts[i] - pts[i - 1]);
        if (inSpan(x, 0.0)) ++count;
        if (inSpan(x, -1e-3) != inSpan(x, 1e-3)) doubtful = true;
    }
    return count;
}

// Points of the shape at most h apart along curves and outlines (a line over
// [-reach, reach] about its reference point), plus an interior grid of areas.
inline std::vector<V2> Samples(const RefShape& s, double h, double reach) {
    std::vector<V2> out;
    auto along = [&](V2 a, V2 b) {
        const int n = 1 + static_cast<int>(std::ceil(Len(b - a) / h));
        for (int i = 0; i <= n; ++i) out.push_back(a + (static_cast<double>(i) / n) * (b - a));
    };
    auto ring = [&](V2 c, double r) {
        const int n = 8 + static_cast<int>(std::ceil(2 * M_PI * r / h));
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        }
    };
    switch (s.kind) {
        case Kind::Point: out.push_back(s.centre); break;
        case Kind::Line: along(s.centre - reach * s.dir, s.centre + reach * s.dir); break;
        case Kind::Segment: along(s.poly[0], s.poly[1]); break;
        case Kind::Circle: ring(s.centre, s.radius); break;
        case Kind::Disc:
            ring(s.centre, s.radius);
            for (int k = 1; k < 8; ++k) ring(s.centre, s.radius * k / 8.0);
            out.push_back(s.centre);
            break;
        case Kind::Triangle:
        case Kind::Rectangle: {
            for (size_t i = 0; i < s.poly.size(); ++i) along(s.poly[i], s.poly[(i + 1) % s.poly.size()]);
            const V2 o = s.poly[0];
            const V2 u = s.poly[1] - o, w = s.poly.back() - o;
            for (int i = 1; i < 10; ++i)
                for (int j = 1; j < 10; ++j) {
                    const double a = i / 10.0, b = j / 10.0;
                    if (s.kind == Kind::Triangle && a + b >= 1) continue;
                    out.push_back(o + a * u + b * w);
                }
            break;
        }
    }
    return out;
}

// Brute-force distance: every sample of one shape measured exactly against
// the other, both ways. Never below the true distance, at most h above it.
inline double SampledDistance(const RefShape& a, const RefShape& b, double h, double reach) {
    // Two lines may cross outside any window: their closed form instead.
    if (a.kind == Kind::Line && b.kind == Kind::Line) {
        return Cross(a.dir, b.dir) != 0.0 ? 0.0 : PointToShape(a.centre, b);
    }
    double m = INFINITY;
    for (const V2& p : Samples(a, h, reach)) m = std::fmin(m, PointToShape(p, b));
    for (const V2& p : Samples(b, h, reach)) m = std::fmin(m, PointToShape(p, a));
    return m;
}

// The reference description of an entity from its class fields and global
// pose (the same fields the queries read, mapped by plain trigonometry).
inline RefShape Describe(const CGeometry2D& e) {
    const Pose2D g = e.GetGlobalPose();
    const double ang = std::atan2(g.s, g.c);
    const V2 ex{std::cos(ang), std::sin(ang)}, ey{-std::sin(ang), std::cos(ang)};
    const V2 o{g.x, g.y};
    auto map = [&](double x, double y) { return o + x * ex + y * ey; };
    RefShape s;
    s.centre = o;
    switch (e.GetTypeId()) {
        case 0x2000: s.kind = Kind::Point; break;
        case 0x2100: s.kind = Kind::Line; s.dir = ex; break;
        case 0x2101: {
            s.kind = Kind::Segment;
            const double h = static_cast<const CSegment2D&>(e).length / 2;
            s.poly = {map(-h, 0), map(h, 0)};
            break;
        }
        case 0x2103: s.kind = Kind::Circle; s.radius = static_cast<const CCircle2D&>(e).radius; break;
        case 0x2203: s.kind = Kind::Disc; s.radius = static_cast<const CDisc2D&>(e).radius; break;
        case 0x2200: {
            s.kind = Kind::Triangle;
            for (const Vec2& v : static_cast<const CTriangle2D&>(e).vertices) s.poly.push_back(map(v.x, v.y));
            break;
        }
        case 0x2201: {
            s.kind = Kind::Rectangle;
            const auto& r = static_cast<const CRectangle2D&>(e);
            const double hw = r.width / 2, hh = r.height / 2;
            s.poly = {map(-hw, -hh), map(hw, -hh), map(hw, hh), map(-hw, hh)};
            break;
        }
    }
    return s;
}

// A random primitive of the kind, placed within [-3, 3]^2, sizes 0.2 to 3.
inline EntityRef RandomEntity(Kind k, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> pos(-3, 3), size(0.2, 3), ang(-M_PI, M_PI);
    EntityRef e;
    switch (k) {
        case Kind::Point: e = MakeSharedInPlace<CPoint2D>(pos(rng), pos(rng)); break;
        case Kind::Line: {
            const double a = ang(rng);
            e = MakeSharedInPlace<CLine2D>(pos(rng), pos(rng), std::cos(a), std::sin(a));
            break;
        }
        case Kind::Segment: {
            const double x = pos(rng), y = pos(rng), a = ang(rng), l = size(rng);
            e = MakeSharedInPlace<CSegment2D>(x, y, x + l * std::cos(a), y + l * std::sin(a));
            break;
        }
        case Kind::Circle: e = MakeSharedInPlace<CCircle2D>(size(rng) / 1.5); break;
        case Kind::Disc: e = MakeSharedInPlace<CDisc2D>(size(rng) / 1.5); break;
        case Kind::Triangle: {
            const double x = pos(rng), y = pos(rng);
            std::uniform_real_distribution<double> off(-2, 2);
            e = MakeSharedInPlace<CTriangle2D>(x + off(rng), y + off(rng), x + off(rng), y + off(rng), x + off(rng),
                                               y + off(rng));
            break;
        }
        case Kind::Rectangle: e = MakeSharedInPlace<CRectangle2D>(size(rng), size(rng)); break;
    }
    if (k == Kind::Circle || k == Kind::Disc || k == Kind::Rectangle) e->SetLocalPose(PoseOfAngle(ang(rng), pos(rng), pos(rng)));
    return e;
}

}  // namespace geo2dtest
