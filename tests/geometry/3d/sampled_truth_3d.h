// Independent truth for the spatial pair distances: the eleven shapes
// described by their kind, sizes and world pose, closed-form distances of a
// point to each, and the distance of two shapes sampled from their point
// sets (a solid by its surface), each sampled minimum refined by a pattern
// search over the sample's parameters; unbounded pairs in closed form.
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"

namespace geo3dtruth {

// The frame helpers of the shapes' test support, one entity under both names.
using geo3dtest::Len3;
using geo3dtest::Map;
using geo3dtest::MapInverse;

enum Kind { kPt, kLn, kSg, kCi, kPl, kTr, kDi, kRe, kBx, kCy, kSp, kKinds };
inline const char* const kKindNames[kKinds] = {"point", "line",      "segment", "circle",   "plane", "triangle",
                                        "disc",  "rectangle", "box",     "cylinder", "sphere"};

// A shape as the test knows it: its kind, sizes and world pose (a
// triangle's vertices in the pose's xy-plane), and the entity built from them.
struct TruthShape {
    Kind kind;
    double a = 0, b = 0, c = 0;
    Frame3x4 pose;
    Vec3 q[3];    // triangle vertices, world
    std::unique_ptr<CPrimitive3D> entity;
};

inline double Clamp01(double v) { return std::fmin(1.0, std::fmax(0.0, v)); }

inline double ToTriangleWorld(const Vec3* q, const Vec3& x) {
    const Vec3 n = Cross(q[1] - q[0], q[2] - q[0]);
    const double nn = Dot(n, n);
    if (nn > 1e-24) {
        const double h = Dot(x - q[0], n) / nn;
        const Vec3 foot = x - h * n;
        bool inside = true;
        for (int i = 0; i < 3; ++i) inside = inside && Dot(Cross(q[(i + 1) % 3] - q[i], foot - q[i]), n) >= 0.0;
        if (inside) return std::fabs(h) * std::sqrt(nn);
    }
    double best = HUGE_VAL;
    for (int i = 0; i < 3; ++i) {
        const Vec3 e = q[(i + 1) % 3] - q[i];
        const double ee = Dot(e, e);
        const double u = ee > 0 ? Clamp01(Dot(x - q[i], e) / ee) : 0.0;
        best = std::fmin(best, Len3(x - (q[i] + u * e)));
    }
    return best;
}

// The distance of a world point from the shape, in closed form.
inline double ToShape(const TruthShape& s, const Vec3& x) {
    if (s.kind == kTr) return ToTriangleWorld(s.q, x);
    const Vec3 p = MapInverse(s.pose, x);
    const double rho = std::hypot(p.x, p.y);
    switch (s.kind) {
        case kPt: return Len3(p);
        case kLn: return std::hypot(p.y, p.z);
        case kSg: {
            const double gx = std::fmax(0.0, std::fabs(p.x) - s.a / 2);
            return std::sqrt(gx * gx + p.y * p.y + p.z * p.z);
        }
        case kCi: return std::hypot(rho - s.a, p.z);
        case kPl: return std::fabs(p.z);
        case kDi: return std::hypot(std::fmax(0.0, rho - s.a), p.z);
        case kRe: {
            const double gx = std::fmax(0.0, std::fabs(p.x) - s.a / 2), gy = std::fmax(0.0, std::fabs(p.y) - s.b / 2);
            return std::sqrt(gx * gx + gy * gy + p.z * p.z);
        }
        case kBx: {
            const double gx = std::fmax(0.0, std::fabs(p.x) - s.a / 2), gy = std::fmax(0.0, std::fabs(p.y) - s.b / 2),
                         gz = std::fmax(0.0, std::fabs(p.z) - s.c / 2);
            return std::sqrt(gx * gx + gy * gy + gz * gz);
        }
        case kCy: return std::hypot(std::fmax(0.0, rho - s.a), std::fmax(0.0, std::fabs(p.z) - s.b / 2));
        case kSp: return std::fmax(0.0, Len3(p) - s.a);
        default: return NAN;
    }
}

// A piece of a shape's point set (a solid's surface) over (u, v) in [0, 1]²;
// a periodic u wraps instead of clamping.
struct Patch {
    int dim;
    bool periodicU, periodicV;
    std::function<Vec3(double, double)> at;    // world point
};

inline std::vector<Patch> PatchesOf(const TruthShape& s) {
    std::vector<Patch> out;
    const Frame3x4 f = s.pose;
    const auto local = [f](auto g) { return [f, g](double u, double v) { return Map(f, g(u, v)); }; };
    const double a = s.a, b = s.b, c = s.c;
    const auto polar = [](double r, double z) {
        return [r, z](double u, double v) {
            return Vec3{r * u * std::cos(2 * M_PI * v), r * u * std::sin(2 * M_PI * v), z};
        };
    };
    switch (s.kind) {
        case kPt: out.push_back({0, false, false, local([](double, double) { return Vec3{0, 0, 0}; })}); break;
        case kSg: out.push_back({1, false, false, local([a](double u, double) { return Vec3{(u - 0.5) * a, 0, 0}; })}); break;
        case kCi:
            out.push_back({1, true, false, local([a](double u, double) {
                               return Vec3{a * std::cos(2 * M_PI * u), a * std::sin(2 * M_PI * u), 0};
                           })});
            break;
        case kTr: {
            const Vec3 q0 = s.q[0], q1 = s.q[1], q2 = s.q[2];
            out.push_back({2, false, false, [q0, q1, q2](double u, double v) {
                               return q0 + u * ((1 - v) * (q1 - q0) + v * (q2 - q0));
                           }});
            // The edges on their own: a fan's corner stalls the search there.
            for (int k = 0; k < 3; ++k) {
                const Vec3 e0 = s.q[k], e1 = s.q[(k + 1) % 3];
                out.push_back({1, false, false, [e0, e1](double u, double) { return e0 + u * (e1 - e0); }});
            }
            break;
        }
        case kDi: out.push_back({2, false, true, local(polar(a, 0.0))}); break;
        case kRe:
            out.push_back({2, false, false, local([a, b](double u, double v) { return Vec3{(u - 0.5) * a, (v - 0.5) * b, 0}; })});
            break;
        case kBx:
            for (int sign = -1; sign <= 1; sign += 2) {
                out.push_back({2, false, false, local([a, b, c, sign](double u, double v) {
                                   return Vec3{sign * a / 2, (u - 0.5) * b, (v - 0.5) * c};
                               })});
                out.push_back({2, false, false, local([a, b, c, sign](double u, double v) {
                                   return Vec3{(u - 0.5) * a, sign * b / 2, (v - 0.5) * c};
                               })});
                out.push_back({2, false, false, local([a, b, c, sign](double u, double v) {
                                   return Vec3{(u - 0.5) * a, (v - 0.5) * b, sign * c / 2};
                               })});
            }
            break;
        case kCy:
            out.push_back({2, true, false, local([a, b](double u, double v) {
                               return Vec3{a * std::cos(2 * M_PI * u), a * std::sin(2 * M_PI * u), (v - 0.5) * b};
                           })});
            out.push_back({2, false, true, local(polar(a, b / 2))});
            out.push_back({2, false, true, local(polar(a, -b / 2))});
            break;
        case kSp:
            out.push_back({2, true, false, local([a](double u, double v) {
                               const double th = M_PI * (v - 0.5), ph = 2 * M_PI * u;
                               return Vec3{a * std::cos(th) * std::cos(ph), a * std::cos(th) * std::sin(ph),
                                           a * std::sin(th)};
                           })});
            break;
        default: break;    // line and plane: unbounded, the partner is sampled
    }
    return out;
}

// The least distance from the patches' points to the shape: the grid's local
// minima, each refined by a pattern search that halves its step.
inline double SampledDistance(const std::vector<Patch>& patches, const TruthShape& other) {
    double best = HUGE_VAL;
    for (const Patch& p : patches) {
        const auto f = [&](double u, double v) {
            if (!p.periodicU) u = Clamp01(u);
            if (!p.periodicV) v = Clamp01(v);
            return ToShape(other, p.at(u, v));
        };
        if (p.dim == 0) {
            best = std::fmin(best, f(0, 0));
            continue;
        }
        const int nu = p.dim == 1 ? 720 : 48, nv = p.dim == 1 ? 1 : 60;
        const auto coord = [](int i, int n, bool periodic) {
            return n == 1 ? 0.0 : periodic ? static_cast<double>(i) / n : static_cast<double>(i) / (n - 1);
        };
        std::vector<double> grid(static_cast<size_t>(nu * nv));
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j)
                grid[i * nv + j] = f(coord(i, nu, p.periodicU), coord(j, nv, p.periodicV));
        const auto g = [&](int i, int j, bool& valid) {
            valid = true;
            if (i < 0 || i >= nu) {
                if (!p.periodicU) return valid = false, 0.0;
                i = (i + nu) % nu;
            }
            if (j < 0 || j >= nv) {
                if (!p.periodicV) return valid = false, 0.0;
                j = (j + nv) % nv;
            }
            return grid[i * nv + j];
        };
        struct Seed {
            double value;
            int i, j;
        };
        std::vector<Seed> seeds;
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const double m = grid[i * nv + j];
                bool minimum = true, valid;
                for (int di = -1; di <= 1 && minimum; ++di)
                    for (int dj = -1; dj <= 1 && minimum; ++dj) {
                        if (di == 0 && dj == 0) continue;
                        const double n = g(i + di, j + dj, valid);
                        if (valid && n < m) minimum = false;
                    }
                if (minimum) seeds.push_back({m, i, j});
            }
        std::sort(seeds.begin(), seeds.end(), [](const Seed& x, const Seed& y) { return x.value < y.value; });
        if (seeds.size() > 24) seeds.resize(24);
        for (const Seed& s : seeds) {
            double u = coord(s.i, nu, p.periodicU), v = coord(s.j, nv, p.periodicV), fu = s.value;
            double step = 1.0 / nu;
            // The best of the compass moves each step: a first better move
            // would creep along a direction that gains only rounding.
            for (int it = 0; it < 20000 && step > 1e-13; ++it) {
                const double du[4] = {step, -step, 0, 0}, dv[4] = {0, 0, step, -step};
                int pick = -1;
                double bestMove = fu - 1e-16;
                for (int k = 0; k < (p.dim == 1 ? 2 : 4); ++k) {
                    const double val = f(u + du[k], v + dv[k]);
                    if (val < bestMove) bestMove = val, pick = k;
                }
                if (pick < 0) {
                    step *= 0.5;
                    continue;
                }
                fu = bestMove;
                u += du[pick];
                v += dv[pick];
                if (!p.periodicU) u = Clamp01(u);
                if (!p.periodicV) v = Clamp01(v);
            }
            best = std::fmin(best, fu);
        }
    }
    return best;
}

// Lines and planes against each other, in closed form.
inline double UnboundedDistance(const TruthShape& A, const TruthShape& B) {
    const Vec3 da{A.pose.R(0, 0), A.pose.R(1, 0), A.pose.R(2, 0)}, db{B.pose.R(0, 0), B.pose.R(1, 0), B.pose.R(2, 0)};
    const Vec3 na{A.pose.R(0, 2), A.pose.R(1, 2), A.pose.R(2, 2)}, nb{B.pose.R(0, 2), B.pose.R(1, 2), B.pose.R(2, 2)};
    const Vec3 w = A.pose.t - B.pose.t;
    if (A.kind == kLn && B.kind == kLn) {
        const Vec3 n = Cross(da, db);
        const double nn = Dot(n, n);
        if (nn < 1e-20) return Len3(Cross(w, db)) / Len3(db);
        return std::fabs(Dot(w, n)) / std::sqrt(nn);
    }
    if (A.kind == kPl && B.kind == kPl) {
        if (Len3(Cross(na, nb)) > 1e-10) return 0.0;
        return std::fabs(Dot(w, nb));
    }
    const TruthShape& line = A.kind == kLn ? A : B;
    const TruthShape& plane = A.kind == kPl ? A : B;
    const Vec3 d{line.pose.R(0, 0), line.pose.R(1, 0), line.pose.R(2, 0)};
    const Vec3 n{plane.pose.R(0, 2), plane.pose.R(1, 2), plane.pose.R(2, 2)};
    if (std::fabs(Dot(d, n)) > 1e-10) return 0.0;
    return std::fabs(Dot(line.pose.t - plane.pose.t, n));
}

inline double TruthDistance(const TruthShape& A, const TruthShape& B) {
    const std::vector<Patch> pa = PatchesOf(A), pb = PatchesOf(B);
    if (pa.empty() && pb.empty()) return UnboundedDistance(A, B);
    return std::fmin(SampledDistance(pa, B), SampledDistance(pb, A));
}

// The truth shape of a triangle (local vertices) or rectangle entity posed
// at `pose`, without an entity of its own.
inline TruthShape FlatTruthShape(const CPrimitive3D& flat, const Frame3x4& pose) {
    TruthShape s;
    s.pose = pose;
    if (flat.typeId == geometry_type::kTriangle3D) {
        s.kind = kTr;
        for (int i = 0; i < 3; ++i) s.q[i] = Map(pose, static_cast<const CTriangle3D&>(flat).vertices[i]);
    } else {
        s.kind = kRe;
        s.a = static_cast<const CRectangle3D&>(flat).width;
        s.b = static_cast<const CRectangle3D&>(flat).height;
    }
    return s;
}

// The truth shape of any elementary entity, from its fields and its global
// pose.
inline TruthShape TruthOfEntity(const CPrimitive3D& e) {
    namespace gt = geometry_type;
    TruthShape s;
    s.pose = e.GetGlobalPose();
    switch (e.typeId) {
        case gt::kPoint3D: s.kind = kPt; break;
        case gt::kLine3D: s.kind = kLn; break;
        case gt::kSegment3D: s.kind = kSg, s.a = static_cast<const CSegment3D&>(e).length; break;
        case gt::kCircle3D: s.kind = kCi, s.a = static_cast<const CCircle3D&>(e).radius; break;
        case gt::kPlane3D: s.kind = kPl; break;
        case gt::kTriangle3D: s.kind = kTr, static_cast<const CTriangle3D&>(e).GetGlobalVertices(s.q); break;
        case gt::kDisc3D: s.kind = kDi, s.a = static_cast<const CDisc3D&>(e).radius; break;
        case gt::kRectangle3D:
            s.kind = kRe, s.a = static_cast<const CRectangle3D&>(e).width, s.b = static_cast<const CRectangle3D&>(e).height;
            break;
        case gt::kBox3D: {
            const CBox3D& b = static_cast<const CBox3D&>(e);
            s.kind = kBx, s.a = b.sizeX, s.b = b.sizeY, s.c = b.sizeZ;
            break;
        }
        case gt::kCylinder3D:
            s.kind = kCy, s.a = static_cast<const CCylinder3D&>(e).radius, s.b = static_cast<const CCylinder3D&>(e).height;
            break;
        default: s.kind = kSp, s.a = static_cast<const CSphere3D&>(e).radius; break;
    }
    return s;
}

// The public answers of a against b (the distance d and the result, in
// world coordinates) as the sampled truth of the two has them: the distance
// (within the drift of a rotation off orthonormal by up to about 1e-9), the
// result from a point of a to a point of b.
inline void ExpectAnswersAsTheTruth(const CPrimitive3D& a, const CPrimitive3D& b, double d, const CSegment3D* result) {
    const TruthShape A = TruthOfEntity(a), B = TruthOfEntity(b);
    const double truth = TruthDistance(A, B);
    EXPECT_NEAR(d, truth, 1e-7 * (1.0 + truth)) << "sampled truth";
    if (result != nullptr && std::isfinite(result->length)) {
        EXPECT_LE(ToShape(A, result->GetStart()), 1e-8 * (1.0 + truth)) << "start off a";
        EXPECT_LE(ToShape(B, result->GetEnd()), 1e-8 * (1.0 + truth)) << "end off b";
    }
}

}  // namespace geo3dtruth
