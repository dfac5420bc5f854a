// Every ordered pair of the eleven spatial shapes against independent truth:
// the distance found by sampling the shapes' point sets (a solid by its
// surface) against closed-form point distances to the other shape, each
// sampled minimum refined by a pattern search over the sample's parameters;
// the pairs of unbounded shapes by their closed forms. Distance never above
// that truth and within 1e-7 of it; the result as long as the distance,
// starting on the posed shape and ending on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;

enum Kind { kPt, kLn, kSg, kCi, kPl, kTr, kDi, kRe, kBx, kCy, kSp, kKinds };
const char* const kKindNames[kKinds] = {"point", "line",      "segment", "circle",   "plane", "triangle",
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

double Clamp01(double v) { return std::fmin(1.0, std::fmax(0.0, v)); }

double ToTriangleWorld(const Vec3* q, const Vec3& x) {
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
double ToShape(const TruthShape& s, const Vec3& x) {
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

std::vector<Patch> PatchesOf(const TruthShape& s) {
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
double SampledDistance(const std::vector<Patch>& patches, const TruthShape& other) {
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
double UnboundedDistance(const TruthShape& A, const TruthShape& B) {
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

double TruthDistance(const TruthShape& A, const TruthShape& B) {
    const std::vector<Patch> pa = PatchesOf(A), pb = PatchesOf(B);
    if (pa.empty() && pb.empty()) return UnboundedDistance(A, B);
    return std::fmin(SampledDistance(pa, B), SampledDistance(pb, A));
}

// Poses: random, quarter turns on a grid (parallel and coplanar pieces,
// shared planes), near placements, and quarter turns whose rotation drifts
// from orthonormal by about 1e-12.
Frame3x4 TruthPose(std::mt19937_64& rng, int i) {
    std::uniform_int_distribution<int> grid(-6, 6);
    Frame3x4 P = RandomFrame(rng, 1.6);
    switch (i % 5) {
        case 4: {
            std::uniform_real_distribution<double> drift(-2e-12, 2e-12);
            P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
            for (double& m : P.R.m) m += drift(rng);
            P.t = {0.2 * grid(rng), 0.2 * grid(rng), 0.2 * (grid(rng) % 3)};
            break;
        }
        case 1:
            P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
            P.t = {0.2 * grid(rng), 0.2 * grid(rng), 0.2 * (grid(rng) % 3)};
            break;
        case 2:
            P.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
            P.t = {0.3 * grid(rng), 0.3 * grid(rng), 0.4 * (grid(rng) % 2)};
            break;
        case 3: P.t = {0.1 * grid(rng), 0.1 * grid(rng), 0.1 * grid(rng)}; break;
        default: break;
    }
    return P;
}

TruthShape MakeShape(Kind kind, std::mt19937_64& rng, const Frame3x4& pose) {
    std::uniform_real_distribution<double> size(0.3, 1.6), u(-1.0, 1.0);
    TruthShape s;
    s.kind = kind;
    s.pose = pose;
    s.a = size(rng);
    s.b = size(rng);
    s.c = size(rng);
    switch (kind) {
        case kPt: s.entity = std::make_unique<CPoint3D>(); break;
        case kLn: s.entity = std::make_unique<CLine3D>(); break;
        case kSg: s.entity = std::make_unique<CSegment3D>(s.a, Frame3x4{kIdentityRotation, {0, 0, 0}}); break;
        case kCi: s.entity = std::make_unique<CCircle3D>(s.a / 2); s.a /= 2; break;
        case kPl: s.entity = std::make_unique<CPlane3D>(); break;
        case kTr: {
            for (Vec3& v : s.q) v = Map(pose, Vec3{u(rng), u(rng), 0.0});
            s.entity = std::make_unique<CTriangle3D>(s.q[0], s.q[1], s.q[2]);
            return s;    // the triangle places its own frame
        }
        case kDi: s.entity = std::make_unique<CDisc3D>(s.a / 2); s.a /= 2; break;
        case kRe: s.entity = std::make_unique<CRectangle3D>(s.a, s.b); break;
        case kBx: s.entity = std::make_unique<CBox3D>(s.a, s.b, s.c); break;
        case kCy: s.entity = std::make_unique<CCylinder3D>(s.a / 2, s.b); s.a /= 2; break;
        case kSp: s.entity = std::make_unique<CSphere3D>(s.a / 2); s.a /= 2; break;
        default: break;
    }
    s.entity->SetLocalPose(pose);
    return s;
}

std::string DebugShapes(const TruthShape& A, const TruthShape& B) {
    std::ostringstream o;
    o.precision(17);
    for (const TruthShape* s : {&A, &B}) {
        o << "\n sizes " << s->a << " " << s->b << " " << s->c << " R";
        for (double m : s->pose.R.m) o << " " << m;
        o << " t " << s->pose.t.x << " " << s->pose.t.y << " " << s->pose.t.z;
    }
    return o.str();
}

TEST(AllPairsTruth3D, DistanceAndResultOfEveryPairAgainstSampledTruth) {
    std::mt19937_64 rng(std::getenv("KV_TRUTH_SEED") ? std::atoi(std::getenv("KV_TRUTH_SEED")) : 20261229);
    const int kCases = std::getenv("KV_TRUTH_CASES") ? std::atoi(std::getenv("KV_TRUTH_CASES")) : 60;
    for (int ka = 0; ka < kKinds; ++ka)
        for (int kb = 0; kb < kKinds; ++kb) {
            int wrong = 0, first = -1;
            double worst = 0.0;
            for (int i = 0; i < kCases; ++i) {
                const Frame3x4 pa = TruthPose(rng, i), pb = TruthPose(rng, i / 5);
                const TruthShape A = MakeShape(static_cast<Kind>(ka), rng, pa);
                const TruthShape B = MakeShape(static_cast<Kind>(kb), rng, pb);
                const double truth = TruthDistance(A, B);
                const double d = A.entity->Distance(*B.entity);
                const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
                bool ok = d <= truth + 1e-9 && d >= truth - 1e-7 * (1.0 + truth);
                double off = std::isnan(d) ? HUGE_VAL : std::fabs(d - truth);
                if (r) {
                    const Vec3 s = r->GetStart(), e = r->GetEnd();
                    const double len = Len3(e - s), onA = ToShape(A, s), onB = ToShape(B, e);
                    ok = ok && std::fabs(len - d) <= 1e-9 * (1.0 + d) && onA <= 1e-9 && onB <= 1e-9;
                    off = std::fmax(off, std::fmax(std::fabs(len - d), std::fmax(onA, onB)));
                } else {
                    ok = false;
                }
                if (!ok) {
                    if (wrong++ == 0) first = i;
                    worst = std::fmax(worst, off);
                    if (wrong == 1) {
                        ADD_FAILURE() << kKindNames[ka] << " vs " << kKindNames[kb] << " case " << i << ": truth "
                                      << truth << ", distance " << d << ", result "
                                      << (r ? Len3(r->GetEnd() - r->GetStart()) : -1.0) << " on A "
                                      << (r ? ToShape(A, r->GetStart()) : -1.0) << " on B "
                                      << (r ? ToShape(B, r->GetEnd()) : -1.0) << DebugShapes(A, B);
                    }
                }
            }
            if (wrong > 0) {
                ADD_FAILURE() << kKindNames[ka] << " vs " << kKindNames[kb] << ": " << wrong << " of " << kCases
                              << " wrong, first case " << first << ", worst " << worst;
            }
        }
}

}  // namespace

namespace {

// Round pieces level with a plane under a rotation scaled off orthonormal by
// 1e-12 (its z axis without any part in the xy-plane, its r33 past the
// level test): a number, the height less the piece's reach, both ways.
TEST(AllPairsTruth3D, RoundPiecesLevelWithAPlaneUnderADriftedRotation) {
    Frame3x4 drifted{kIdentityRotation, {0.25, -0.5, 1.5}};
    for (double& m : drifted.R.m) m *= 1.0 + 1e-12;
    CCircle3D circle(1.0);
    CDisc3D disc(1.0);
    CCylinder3D cylinder(1.0, 1.0);
    const struct {
        CPrimitive3D* piece;
        double distance;
    } cases[] = {{&circle, 1.5}, {&disc, 1.5}, {&cylinder, 1.0}};
    const CPlane3D plane;
    for (const auto& c : cases) {
        c.piece->SetLocalPose(drifted);
        SCOPED_TRACE(testing::Message() << std::hex << c.piece->GetTypeId());
        EXPECT_NEAR(c.piece->Distance(plane), c.distance, 1e-9);
        EXPECT_NEAR(plane.Distance(*c.piece), c.distance, 1e-9);
        for (const RtSharedPtr<CSegment3D>& r : {c.piece->DistanceResult(plane), plane.DistanceResult(*c.piece)}) {
            ASSERT_TRUE(r);
            EXPECT_NEAR(r->length, c.distance, 1e-9);
            EXPECT_NEAR(std::fabs(r->GetEnd().z - r->GetStart().z), c.distance, 1e-9);
        }
    }
}

}  // namespace
