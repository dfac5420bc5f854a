// Independent truth for the closest-point queries of the 3D pieces: each
// piece's point distance in closed form, the pair's distance as the minimum
// of one piece's point distance over dense samples of the other (refined
// around the best samples), closed forms for the unbounded pairs, and the
// check that a reported segment runs from a point of A to a point of B and
// is the pair's distance long.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"

namespace geo3dtest {
namespace truth3d {

namespace gtc = geometry_type;

inline double Norm(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// a * b of two frames and the inverse, element by element.
inline Frame3x4 Times(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.R(i, j) = a.R(i, 0) * b.R(0, j) + a.R(i, 1) * b.R(1, j) + a.R(i, 2) * b.R(2, j);
    const double bt[3] = {b.t.x, b.t.y, b.t.z};
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = a.R(i, 0) * bt[0] + a.R(i, 1) * bt[1] + a.R(i, 2) * bt[2];
    out.t = Vec3{t[0], t[1], t[2]} + a.t;
    return out;
}

inline Frame3x4 Inverse(const Frame3x4& a) {
    Frame3x4 out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.R(i, j) = a.R(j, i);
    const double at[3] = {a.t.x, a.t.y, a.t.z};
    double t[3];
    for (int i = 0; i < 3; ++i) t[i] = -(out.R(i, 0) * at[0] + out.R(i, 1) * at[1] + out.R(i, 2) * at[2]);
    out.t = {t[0], t[1], t[2]};
    return out;
}

inline Vec3 Apply(const Frame3x4& f, const Vec3& p) {
    return Vec3{f.R(0, 0) * p.x + f.R(0, 1) * p.y + f.R(0, 2) * p.z, f.R(1, 0) * p.x + f.R(1, 1) * p.y + f.R(1, 2) * p.z,
                f.R(2, 0) * p.x + f.R(2, 1) * p.y + f.R(2, 2) * p.z} +
           f.t;
}

inline Vec3 ApplyInverse(const Frame3x4& f, const Vec3& p) {
    const Vec3 d = p - f.t;
    return {f.R(0, 0) * d.x + f.R(1, 0) * d.y + f.R(2, 0) * d.z, f.R(0, 1) * d.x + f.R(1, 1) * d.y + f.R(2, 1) * d.z,
            f.R(0, 2) * d.x + f.R(1, 2) * d.y + f.R(2, 2) * d.z};
}

// The global pose of a node by its chain of parents, composed by hand.
inline Frame3x4 ChainPose(const CPoseNode& node) {
    Frame3x4 g = node.localPose;
    for (RtSharedPtr<CPoseNode> p = node.parentLink.Lock(); p; p = p->parentLink.Lock()) g = Times(p->localPose, g);
    return g;
}

inline double SegmentPointDistance(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 d = b - a;
    const double dd = Dot(d, d);
    const double s = dd > 0.0 ? std::clamp(Dot(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return Norm(p - (a + s * d));
}

// The distance of p (in the piece's own frame) to the piece.
inline double PointDistance(const CGeometry3D& g, const Vec3& p) {
    switch (g.typeId) {
        case gtc::kPoint3D: return Norm(p);
        case gtc::kLine3D: return std::hypot(p.y, p.z);
        case gtc::kSegment3D: {
            const double h = static_cast<const CSegment3D&>(g).length / 2.0;
            return Norm(p - Vec3{std::clamp(p.x, -h, h), 0.0, 0.0});
        }
        case gtc::kCircle3D: return std::hypot(std::hypot(p.x, p.y) - static_cast<const CCircle3D&>(g).radius, p.z);
        case gtc::kPlane3D: return std::fabs(p.z);
        case gtc::kDisc3D:
            return std::hypot(std::fmax(std::hypot(p.x, p.y) - static_cast<const CDisc3D&>(g).radius, 0.0), p.z);
        case gtc::kRectangle3D: {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(g);
            return Norm({std::fmax(std::fabs(p.x) - r.width / 2.0, 0.0), std::fmax(std::fabs(p.y) - r.height / 2.0, 0.0), p.z});
        }
        case gtc::kTriangle3D: {
            const Vec3* v = static_cast<const CTriangle3D&>(g).vertices;
            double best = std::fmin(SegmentPointDistance(v[0], v[1], p),
                                    std::fmin(SegmentPointDistance(v[1], v[2], p), SegmentPointDistance(v[2], v[0], p)));
            const Vec3 n = Cross(v[1] - v[0], v[2] - v[0]);
            const double nn = Norm(n);
            if (nn > 1e-12) {
                // Over the inside: the height above the plane.
                const Vec3 u = (1.0 / nn) * n;
                const double h = Dot(p - v[0], u);
                const Vec3 q = p - h * u;
                const double s0 = Dot(Cross(v[1] - v[0], q - v[0]), u), s1 = Dot(Cross(v[2] - v[1], q - v[1]), u),
                             s2 = Dot(Cross(v[0] - v[2], q - v[2]), u);
                if (s0 >= 0.0 && s1 >= 0.0 && s2 >= 0.0) best = std::fmin(best, std::fabs(h));
            }
            return best;
        }
        case gtc::kBox3D: {
            const CBox3D& b = static_cast<const CBox3D&>(g);
            return Norm({std::fmax(std::fabs(p.x) - b.sizeX / 2.0, 0.0), std::fmax(std::fabs(p.y) - b.sizeY / 2.0, 0.0),
                         std::fmax(std::fabs(p.z) - b.sizeZ / 2.0, 0.0)});
        }
        case gtc::kCylinder3D: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(g);
            return std::hypot(std::fmax(std::hypot(p.x, p.y) - c.radius, 0.0), std::fmax(std::fabs(p.z) - c.height / 2.0, 0.0));
        }
        case gtc::kSphere3D: return std::fmax(Norm(p) - static_cast<const CSphere3D&>(g).radius, 0.0);
        default: ADD_FAILURE() << "no truth for type " << std::hex << g.typeId; return NAN;
    }
}

// A parametrised piece of a shape's surface or curve over [0,1]^dim; a
// periodic first parameter wraps.
struct Patch {
    enum Kind { kDot, kStretch, kParallelogram, kFan, kDisc, kRim, kSide, kBall } kind;
    Vec3 o{}, u{}, v{};
    double r = 0.0, h = 0.0, z = 0.0;
    int Dim() const { return kind == kDot ? 0 : kind == kStretch || kind == kRim ? 1 : 2; }
    bool Periodic() const { return kind == kRim || kind == kSide || kind == kBall; }
    Vec3 At(double a, double b) const {
        switch (kind) {
            case kDot: return o;
            case kStretch: return o + a * u;
            case kParallelogram: return o + a * u + b * v;
            case kFan: return o + a * ((1.0 - b) * u + b * v);
            case kDisc: return {a * r * std::cos(2 * M_PI * b), a * r * std::sin(2 * M_PI * b), z};
            case kRim: return {r * std::cos(2 * M_PI * a), r * std::sin(2 * M_PI * a), z};
            case kSide: return {r * std::cos(2 * M_PI * a), r * std::sin(2 * M_PI * a), -h / 2.0 + b * h};
            case kBall: {
                const double el = M_PI * (b - 0.5);
                return {r * std::cos(el) * std::cos(2 * M_PI * a), r * std::cos(el) * std::sin(2 * M_PI * a), r * std::sin(el)};
            }
        }
        return o;
    }
};

inline bool Unbounded(const CGeometry3D& g) { return g.typeId == gtc::kLine3D || g.typeId == gtc::kPlane3D; }

// The patches of a bounded piece in its own frame: a solid's surface (the
// pair's other piece either crosses it, lies inside, or is nearest to it).
inline std::vector<Patch> PatchesOf(const CGeometry3D& g) {
    std::vector<Patch> out;
    const auto add = [&](Patch p) { out.push_back(p); };
    switch (g.typeId) {
        case gtc::kPoint3D: add({Patch::kDot}); break;
        case gtc::kSegment3D: {
            const double L = static_cast<const CSegment3D&>(g).length;
            add({Patch::kStretch, {-L / 2, 0, 0}, {L, 0, 0}});
            break;
        }
        case gtc::kCircle3D: {
            Patch p{Patch::kRim};
            p.r = static_cast<const CCircle3D&>(g).radius;
            add(p);
            break;
        }
        case gtc::kDisc3D: {
            Patch p{Patch::kDisc};
            p.r = static_cast<const CDisc3D&>(g).radius;
            add(p);
            break;
        }
        case gtc::kRectangle3D: {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(g);
            add({Patch::kParallelogram, {-r.width / 2, -r.height / 2, 0}, {r.width, 0, 0}, {0, r.height, 0}});
            break;
        }
        case gtc::kTriangle3D: {
            const Vec3* v = static_cast<const CTriangle3D&>(g).vertices;
            add({Patch::kFan, v[0], v[1] - v[0], v[2] - v[0]});
            break;
        }
        case gtc::kBox3D: {
            const CBox3D& b = static_cast<const CBox3D&>(g);
            const double X = b.sizeX, Y = b.sizeY, Z = b.sizeZ;
            for (const double s : {-0.5, 0.5}) {
                add({Patch::kParallelogram, {s * X, -Y / 2, -Z / 2}, {0, Y, 0}, {0, 0, Z}});
                add({Patch::kParallelogram, {-X / 2, s * Y, -Z / 2}, {X, 0, 0}, {0, 0, Z}});
                add({Patch::kParallelogram, {-X / 2, -Y / 2, s * Z}, {X, 0, 0}, {0, Y, 0}});
            }
            break;
        }
        case gtc::kCylinder3D: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(g);
            for (const double s : {-0.5, 0.5}) {
                Patch p{Patch::kDisc};
                p.r = c.radius, p.z = s * c.height;
                add(p);
            }
            Patch side{Patch::kSide};
            side.r = c.radius, side.h = c.height;
            add(side);
            break;
        }
        case gtc::kSphere3D: {
            Patch p{Patch::kBall};
            p.r = static_cast<const CSphere3D&>(g).radius;
            add(p);
            break;
        }
        default: ADD_FAILURE() << "no samples for type " << std::hex << g.typeId; break;
    }
    return out;
}

// The curves of a piece in its own frame that hold a closest point to any
// convex partner it does not meet, and a point of it in any flat piece or
// plane that cuts it: its edges or rims (a point itself), a cylinder's axis.
inline std::vector<Patch> CurvesOf(const CGeometry3D& g) {
    std::vector<Patch> out;
    const auto edge = [&](const Vec3& a, const Vec3& b) { out.push_back({Patch::kStretch, a, b - a}); };
    switch (g.typeId) {
        case gtc::kTriangle3D: {
            const Vec3* v = static_cast<const CTriangle3D&>(g).vertices;
            for (int i = 0; i < 3; ++i) edge(v[i], v[(i + 1) % 3]);
            break;
        }
        case gtc::kRectangle3D: {
            const CRectangle3D& r = static_cast<const CRectangle3D&>(g);
            const double x = r.width / 2, y = r.height / 2;
            edge({-x, -y, 0}, {x, -y, 0}), edge({x, -y, 0}, {x, y, 0}), edge({x, y, 0}, {-x, y, 0}), edge({-x, y, 0}, {-x, -y, 0});
            break;
        }
        case gtc::kBox3D: {
            const CBox3D& b = static_cast<const CBox3D&>(g);
            const double h[3] = {b.sizeX / 2, b.sizeY / 2, b.sizeZ / 2};
            for (int axis = 0; axis < 3; ++axis)
                for (int k = 0; k < 4; ++k) {
                    double lo[3], hi[3];
                    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                    lo[axis] = -h[axis], hi[axis] = h[axis];
                    lo[u] = hi[u] = (k & 1) ? h[u] : -h[u];
                    lo[w] = hi[w] = (k & 2) ? h[w] : -h[w];
                    edge({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
                }
            break;
        }
        case gtc::kDisc3D: {
            Patch p{Patch::kRim};
            p.r = static_cast<const CDisc3D&>(g).radius;
            out.push_back(p);
            break;
        }
        case gtc::kCylinder3D: {
            const CCylinder3D& c = static_cast<const CCylinder3D&>(g);
            for (const double s : {-0.5, 0.5}) {
                Patch p{Patch::kRim};
                p.r = c.radius, p.z = s * c.height;
                out.push_back(p);
            }
            // A flat piece cutting the side with neither rim on it crosses
            // the axis inside itself.
            edge({0, 0, -c.height / 2}, {0, 0, c.height / 2});
            break;
        }
        case gtc::kSphere3D:
        case gtc::kPlane3D: break;
        default: out = PatchesOf(g); break;
    }
    return out;
}

// The smallest distance to B of a point of A (A posed by P in B's frame):
// a grid over each patch, then the best grid points refined by halving
// windows. Bounded from below by the true distance; along an edge against a
// convex partner it meets it (to ~1e-10 of the edge), along a rim the seeds
// find the basins.
// Seeds along a patch's first parameter: a rim's distance to a partner may
// have several basins, a straight edge's has one.
constexpr int kCurveSeeds = 8, kRimSeeds = 160, kAreaSeeds = 12;
inline int SeedsAlong(const Patch& q) {
    return q.Dim() == 0 ? 0 : q.kind == Patch::kRim ? kRimSeeds : q.Dim() == 1 ? kCurveSeeds : kAreaSeeds;
}

inline double SampledMinimum(const std::vector<Patch>& patches, const CGeometry3D& B, const Frame3x4& P) {
    if (patches.empty()) return INFINITY;
    const auto f = [&](const Patch& q, double a, double b) { return PointDistance(B, Apply(P, q.At(a, b))); };
    struct Seed {
        double value, a, b;
        int patch;
    };
    std::vector<Seed> seeds;
    for (int k = 0; k < static_cast<int>(patches.size()); ++k) {
        const Patch& q = patches[k];
        const int na = SeedsAlong(q), nb = q.Dim() == 2 ? kAreaSeeds : 0;
        for (int i = 0; i <= na; ++i)
            for (int j = 0; j <= nb; ++j) {
                const double a = na ? double(i) / na : 0.0, b = nb ? double(j) / nb : 0.0;
                seeds.push_back({f(q, a, b), a, b, k});
            }
    }
    // Each patch's best seed; a rim, or a partner that is not convex, may
    // have several basins: the best four over all as well.
    std::vector<Seed> chosen;
    for (int k = 0; k < static_cast<int>(patches.size()); ++k) {
        const Seed* b = nullptr;
        for (const Seed& x : seeds)
            if (x.patch == k && (!b || x.value < b->value)) b = &x;
        if (b) chosen.push_back(*b);
    }
    const bool oneBasin = B.typeId != gtc::kCircle3D &&
                          std::all_of(patches.begin(), patches.end(), [](const Patch& q) { return q.kind <= Patch::kStretch; });
    if (!oneBasin) {
        const int keep = std::min<int>(4, static_cast<int>(seeds.size()));
        std::partial_sort(seeds.begin(), seeds.begin() + keep, seeds.end(),
                          [](const Seed& x, const Seed& y) { return x.value < y.value; });
        chosen.insert(chosen.end(), seeds.begin(), seeds.begin() + keep);
    }
    double best = INFINITY;
    for (int s = 0; s < static_cast<int>(chosen.size()); ++s) {
        const Seed& seed = chosen[s];
        best = std::fmin(best, seed.value);
        const Patch& q = patches[seed.patch];
        if (q.Dim() == 0) continue;
        double a = seed.a, b = seed.b, v = seed.value;
        double ha = 1.0 / SeedsAlong(q), hb = q.Dim() == 2 ? 1.0 / kAreaSeeds : 0.0;
        if (oneBasin && q.Dim() == 1) {
            // Convex along the edge: golden sections of the seed's bracket.
            const double g = 0.5 * (std::sqrt(5.0) - 1.0);
            double lo = std::fmax(a - ha, 0.0), hi = std::fmin(a + ha, 1.0);
            double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo), f1 = f(q, x1, 0.0), f2 = f(q, x2, 0.0);
            for (int k = 0; k < 48; ++k) {
                if (f1 <= f2) {
                    hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(q, x1, 0.0);
                } else {
                    lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(q, x2, 0.0);
                }
            }
            best = std::fmin(best, std::fmin(f1, f2));
            continue;
        }
        for (int level = 0; level < (q.Dim() == 1 ? 28 : 26) && v > 0.0; ++level) {
            double na = a, nb = b;
            for (int i = -2; i <= 2; ++i)
                for (int j = (hb > 0.0 ? -2 : 0); j <= (hb > 0.0 ? 2 : 0); ++j) {
                    double x = a + 0.5 * i * ha, y = b + 0.5 * j * hb;
                    if (!q.Periodic()) x = std::clamp(x, 0.0, 1.0);
                    y = std::clamp(y, 0.0, 1.0);
                    const double w = f(q, x, y);
                    if (w < v) v = w, na = x, nb = y;
                }
            a = na, b = nb, ha *= 0.5, hb *= 0.5;
        }
        best = std::fmin(best, v);
    }
    return best;
}

// The distance of the pair, A posed by P in B's frame: the minimum over
// samples of one piece of the other's exact point distance (which also sees
// the sampled piece inside a solid).
inline double Distance(const CGeometry3D& A, const CGeometry3D& B, const Frame3x4& P) {
    if (Unbounded(A) && Unbounded(B)) {
        const Vec3 ax = Column(P.R, 0), az = Column(P.R, 2);
        if (A.typeId == gtc::kLine3D && B.typeId == gtc::kLine3D) {
            const Vec3 n = Cross(ax, Vec3{1, 0, 0});
            if (Norm(n) < 1e-9) return std::hypot(P.t.y, P.t.z);
            return std::fabs(Dot(P.t, (1.0 / Norm(n)) * n));
        }
        if (A.typeId == gtc::kPlane3D && B.typeId == gtc::kPlane3D) {
            if (Norm(Cross(az, Vec3{0, 0, 1})) < 1e-9) return std::fabs(P.t.z);
            return 0.0;
        }
        // A line and a plane: parallel lines keep their height.
        const bool lineA = A.typeId == gtc::kLine3D;
        const Frame3x4 L = lineA ? P : Inverse(P);
        const Vec3 dir = Column(L.R, 0);
        if (std::fabs(dir.z) < 1e-9) return std::fabs(L.t.z);
        return 0.0;
    }
    const auto curve = [](const CGeometry3D& g) { return g.GetDimension() <= 1; };
    // A 1D piece (or a point) sampled itself: along a convex partner its
    // distance is convex, and it meets the partner where it is 0.
    const auto alongCurve = [&](const CGeometry3D& X, const CGeometry3D& Y, const Frame3x4& Q) {
        if (X.typeId != gtc::kLine3D) return SampledMinimum(PatchesOf(X), Y, Q);
        // The stretch of the line about the foot of Y's origin.
        const double x0 = ApplyInverse(Q, Vec3{0, 0, 0}).x;
        return SampledMinimum({{Patch::kStretch, {x0 - 20.0, 0, 0}, {40.0, 0, 0}}}, Y, Q);
    };
    if (curve(A) && (!curve(B) || A.typeId != gtc::kCircle3D)) return alongCurve(A, B, P);
    if (curve(B)) return alongCurve(B, A, Inverse(P));
    // Two pieces of area or volume: apart, a closest pair has a point on
    // one's edges or rims; a flat piece or a plane cutting the other crosses
    // those curves (a cylinder's axis among them) or has its edges inside.
    double d = std::fmin(SampledMinimum(CurvesOf(A), B, P), SampledMinimum(CurvesOf(B), A, Inverse(P)));
    // Two solids (a box face just cutting a cylinder's side) or a sphere
    // may meet away from those curves.
    const bool thick = (A.GetDimension() == 3 && B.GetDimension() == 3) || A.typeId == gtc::kSphere3D ||
                       B.typeId == gtc::kSphere3D;
    if (thick && (d < 0.05 || std::isinf(d))) {
        if (!Unbounded(A)) d = std::fmin(d, SampledMinimum(PatchesOf(A), B, P));
        if (!Unbounded(B)) d = std::fmin(d, SampledMinimum(PatchesOf(B), A, Inverse(P)));
    }
    return d;
}

// The ends of a result segment (start, end) from its length and pose.
inline void EndsOf(const CSegment3D& s, Vec3& start, Vec3& end) {
    const Vec3 x = Column(s.localPose.R, 0);
    start = s.localPose.t - (s.length / 2.0) * x;
    end = s.localPose.t + (s.length / 2.0) * x;
}

// The reported pair (onA, onB in B's frame, length) is a closest pair: onA
// on A, onB on B, |onB - onA| the length, and the length the pair's distance.
// `tol` scales with the pieces' size (about 1).
inline void ExpectClosestPair(const CGeometry3D& A, const CGeometry3D& B, const Frame3x4& P, const Vec3& onA,
                              const Vec3& onB, double length, double tol = 1e-8) {
    ASSERT_TRUE(std::isfinite(length)) << length;
    const double scale = 1.0 + Norm(P.t);
    EXPECT_LE(PointDistance(A, ApplyInverse(P, onA)), tol * scale) << "start off A";
    EXPECT_LE(PointDistance(B, onB), tol * scale) << "end off B";
    EXPECT_NEAR(Norm(onB - onA), length, tol * scale);
    EXPECT_NEAR(length, Distance(A, B, P), tol * scale);
}

inline void ExpectClosestSegment(const CGeometry3D& A, const CGeometry3D& B, const Frame3x4& P, const CSegment3D& s,
                                 double tol = 1e-8) {
    Vec3 start, end;
    EndsOf(s, start, end);
    ExpectClosestPair(A, B, P, start, end, s.length, tol);
}

// Where a size is below zero there is no shape to sample: the public result
// is the pair's routine at the relative pose, moved into the world (poses
// composed by hand), and the distance its length.
inline void ExpectPublicQueriesArePairRoutine(const CPrimitive3D& a, const CPrimitive3D& b, double tol = 1e-9) {
    Frame3x4 rel;
    RelativePose3D(a, rel, &b);
    const CSegment3D want = PairDistanceResult(a, b, rel);
    const RtSharedPtr<CSegment3D> got = a.DistanceResult(b);
    ASSERT_EQ(static_cast<bool>(got), std::isfinite(want.length));
    if (!got) return;
    const Frame3x4 gB = ChainPose(b);
    Vec3 s0, e0, s1, e1;
    EndsOf(want, s0, e0);
    EndsOf(*got, s1, e1);
    const double scale = 1.0 + Norm(gB.t) + Norm(s0) + want.length;
    EXPECT_LE(Norm(Apply(gB, s0) - s1), tol * scale);
    EXPECT_LE(Norm(Apply(gB, e0) - e1), tol * scale);
    EXPECT_NEAR(got->length, want.length, tol * scale);
    EXPECT_EQ(std::bit_cast<uint64_t>(a.Distance(b)), std::bit_cast<uint64_t>(PairDistance(a, b, rel)));
}

// Public queries of a against b, wherever their nodes hang: the global
// result segment a closest pair in the world (poses composed by hand), the
// distance its length, and the reversed query the same distance.
inline void ExpectPublicQueriesTrue(const CPrimitive3D& a, const CPrimitive3D& b, double tol = 1e-8) {
    const Frame3x4 gA = ChainPose(a), gB = ChainPose(b);
    const Frame3x4 P = Times(Inverse(gB), gA);
    const RtSharedPtr<CSegment3D> got = a.DistanceResult(b);
    ASSERT_TRUE(got);
    Vec3 start, end;
    EndsOf(*got, start, end);
    ExpectClosestPair(a, b, P, ApplyInverse(gB, start), ApplyInverse(gB, end), got->length, tol);
    // The distance query: the pair's routine at the relative pose, the
    // result's length to rounding, either way round.
    Frame3x4 rel;
    RelativePose3D(a, rel, &b);
    const double d = a.Distance(b), s = 1.0 + Norm(P.t);
    EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(PairDistance(a, b, rel))) << d;
    EXPECT_NEAR(d, got->length, tol * s);
    EXPECT_NEAR(b.Distance(a), d, tol * s);
}

// The public queries at random poses, as roots (i % 3 == 0), with b linked
// to a parent (1), and with each linked to a parent of its own (2); then
// all of it moved by one rigid motion.
inline void ExpectQueriesOnRandomPoses(std::mt19937_64& rng, const RtSharedPtr<CPrimitive3D>& a,
                                       const RtSharedPtr<CPrimitive3D>& b, int i, double tol = 1e-8) {
    RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
    p->SetLocalPose(RandomFrame(rng, 1.0));
    q->SetLocalPose(RandomFrame(rng, 1.0));
    a->SetLocalPose(RandomFrame(rng, 1.5));
    b->SetLocalPose(RandomFrame(rng, 1.5));
    if (i % 3 >= 1) {
        ASSERT_TRUE(CPoseNode::AttachChild(p, b));
    }
    if (i % 3 == 2) {
        ASSERT_TRUE(CPoseNode::AttachChild(q, a));
    }
    SCOPED_TRACE(testing::Message() << std::hex << a->typeId << " " << b->typeId << std::dec << " case " << i);
    ExpectPublicQueriesTrue(*a, *b, tol);
    // Both moved by one rigid motion (the roots, or the parents): the same
    // distance.
    const double d = a->Distance(*b);
    const Frame3x4 M = RandomFrame(rng, 2.0);
    const auto move = [&](CPoseNode& n) { n.SetLocalPose(Times(M, n.localPose)); };
    if (i % 3 == 0) move(*a), move(*b);
    if (i % 3 == 1) move(*a), move(*p);
    if (i % 3 == 2) move(*p), move(*q);
    EXPECT_NEAR(a->Distance(*b), d, tol * (1.0 + Norm(ChainPose(*a).t) + Norm(ChainPose(*b).t)));
    a->UnlinkFromParent();
    b->UnlinkFromParent();
}

}  // namespace truth3d
}  // namespace geo3dtest
