#include "geometry/3d/round_pairs_3d.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/2d/closest_points_2d.h"
#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/cylinder_cap_3d.h"
#include "geometry/3d/plane_sections_3d.h"
#include "geometry/3d/point_distance_3d.h"
#include "geometry/3d/segment_state_3d.h"
#include "geometry/3d/shared_results_3d.h"
#include "geometry/3d/sphere_ends_3d.h"
#include "math/tolerant_compare.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace round_pairs_3d_detail {

// E's map inline (the same sums TransformPoint forms): the searches below
// call it hundreds of times a query.
inline Vec3 Mapped(const Frame3x4& E, const Vec3& x) { return Rotate(E.R, x) + E.t; }

Vec3 PointOfB(const CircleCircleState3D& s, double theta) {
    return Mapped(s.E, Vec3{s.b * std::cos(theta), s.b * std::sin(theta), 0.0});
}

// The circle search's 360 sample angles with their cosines and sines, the
// same numbers PointOfB computes for them, worked out once.
// The samples come in blocks of kBlock; each block's middle sample (index
// kBlock * j + kBlock / 2) is also kept apart, the last repeated to an even
// count.
constexpr int kBlock = 8, kBlocks = 360 / kBlock;

struct SampleAngles {
    double t[360], c[360], s[360];
    double midC[kBlocks + 1], midS[kBlocks + 1];
};

const SampleAngles& Samples() {
    static const SampleAngles table = [] {
        SampleAngles out{};
        for (int k = 0; k < 360; ++k) {
            out.t[k] = 2.0 * M_PI * k / 360.0;
            out.c[k] = std::cos(out.t[k]);
            out.s[k] = std::sin(out.t[k]);
        }
        for (int j = 0; j <= kBlocks; ++j) {
            const int k = kBlock * (j < kBlocks ? j : kBlocks - 1) + kBlock / 2;
            out.midC[j] = out.c[k], out.midS[j] = out.s[k];
        }
        return out;
    }();
    return table;
}

// The squared distance from circle A (radius a) of B's point (radius b) at
// the n (even) sample angles of cosines cs and sines sn, B posed by E in A's
// frame: the sums of Mapped on plain numbers, two samples at a time where
// the machine has double lanes (each lane rounds as the scalar operation
// does, so the numbers are the same wherever a sample is taken).
// Mapped's third column meets the sample's z = 0: with kFinite (that
// column finite) it adds zeros of either sign, which the squares take
// away, and is left out.
template <bool kFinite>
void SampleSquaredDistances(const Frame3x4& E, double a, double b, const double* cs, const double* sn, int n,
                            double* out) {
    const double* m = E.R.m;
    const double zx = m[6] * 0.0, zy = m[7] * 0.0, zz = m[8] * 0.0;
#if defined(__SSE2__)
    const __m128d vb = _mm_set1_pd(b), va = _mm_set1_pd(a);
    const __m128d m0 = _mm_set1_pd(m[0]), m1 = _mm_set1_pd(m[1]), m2 = _mm_set1_pd(m[2]);
    const __m128d m3 = _mm_set1_pd(m[3]), m4 = _mm_set1_pd(m[4]), m5 = _mm_set1_pd(m[5]);
    const __m128d vzx = _mm_set1_pd(zx), vzy = _mm_set1_pd(zy), vzz = _mm_set1_pd(zz);
    const __m128d tx = _mm_set1_pd(E.t.x), ty = _mm_set1_pd(E.t.y), tz = _mm_set1_pd(E.t.z);
    for (int k = 0; k < n; k += 2) {
        const __m128d u = _mm_mul_pd(vb, _mm_loadu_pd(cs + k)), w = _mm_mul_pd(vb, _mm_loadu_pd(sn + k));
        const auto sum = [](__m128d p, __m128d q, __m128d zero) __attribute__((always_inline)) {
            return kFinite ? _mm_add_pd(p, q) : _mm_add_pd(_mm_add_pd(p, q), zero);
        };
        const __m128d x = _mm_add_pd(sum(_mm_mul_pd(m0, u), _mm_mul_pd(m3, w), vzx), tx);
        const __m128d y = _mm_add_pd(sum(_mm_mul_pd(m1, u), _mm_mul_pd(m4, w), vzy), ty);
        const __m128d z = _mm_add_pd(sum(_mm_mul_pd(m2, u), _mm_mul_pd(m5, w), vzz), tz);
        const __m128d e = _mm_sub_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y))), va);
        _mm_storeu_pd(out + k, _mm_add_pd(_mm_mul_pd(z, z), _mm_mul_pd(e, e)));
    }
#else
    for (int k = 0; k < n; ++k) {
        const double u = b * cs[k], w = b * sn[k];
        const double x = (kFinite ? m[0] * u + m[3] * w : m[0] * u + m[3] * w + zx) + E.t.x,
                     y = (kFinite ? m[1] * u + m[4] * w : m[1] * u + m[4] * w + zy) + E.t.y,
                     z = (kFinite ? m[2] * u + m[5] * w : m[2] * u + m[5] * w + zz) + E.t.z;
        const double e = std::sqrt(x * x + y * y) - a;
        out[k] = z * z + e * e;
    }
#endif
}

// The least of n (even) squares, NaNs left out (infinite when all are).
double LeastOf(const double* q, int n) {
#if defined(__SSE2__)
    __m128d m = _mm_set1_pd(HUGE_VAL);
    // minpd answers its second operand when the first is a NaN.
    for (int k = 0; k < n; k += 2) m = _mm_min_pd(_mm_loadu_pd(q + k), m);
    const double lo = _mm_cvtsd_f64(m), hi = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
    return hi < lo ? hi : lo;
#else
    double m = HUGE_VAL;
    for (int k = 0; k < n; ++k) m = q[k] < m ? q[k] : m;
    return m;
#endif
}

// The blocks' bit set: bit j for block j.
using BlockSet = uint64_t;
static_assert(kBlocks <= 64);
constexpr BlockSet kEveryBlock = (BlockSet{1} << kBlocks) - 1;

// The blocks j whose middle square does not exceed limit (a NaN's included).
BlockSet BlocksNotAbove(const double* mid, double limit) {
    BlockSet set = 0;
#if defined(__SSE2__)
    const __m128d l = _mm_set1_pd(limit);
    for (int j = 0; j < kBlocks + 1; j += 2)
        set |= static_cast<BlockSet>(_mm_movemask_pd(_mm_cmpngt_pd(_mm_loadu_pd(mid + j), l))) << j;
#else
    for (int j = 0; j < kBlocks; ++j) set |= static_cast<BlockSet>(!(mid[j] > limit)) << j;
#endif
    return set & kEveryBlock;
}

// The block of the least middle square, the first of equals (a NaN left
// out; a NaN first keeps the first). From any first block every block that
// can hold the least is taken; from the least's, the fewest others.
int FirstOfLeast(const double* mid) {
    if (std::isnan(mid[0])) return 0;
    double least = mid[0];
    int j = 1;
#if defined(__SSE2__)
    // minpd answers its second operand when the first is a NaN.
    __m128d m = _mm_set1_pd(least);
    for (j = 0; j + 1 < kBlocks; j += 2) m = _mm_min_pd(_mm_loadu_pd(mid + j), m);
    const double lo = _mm_cvtsd_f64(m), hi = _mm_cvtsd_f64(_mm_unpackhi_pd(m, m));
    least = hi < lo ? hi : lo;
#endif
    for (; j < kBlocks; ++j) least = mid[j] < least ? mid[j] : least;
#if defined(__SSE2__)
    // The least is one of the squares: the first lane equal to it.
    const __m128d l = _mm_set1_pd(least);
    for (j = 0;; j += 2)
        if (const int eq = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(mid + j), l))) return j + (eq & 1 ? 0 : 1);
#else
    int first = 0;
    while (!(mid[first] == least)) ++first;
    return first;
#endif
}

// The squares of the samples that can hold the least of all 360 (the others
// left unset, `held` telling the blocks'), and that least square; the least
// of each held block (NaNs left out) in blockLeast. B's point
// moves at most its speed times the angle turned, and the distance from A
// no faster, so no sample of a block comes nearer than its middle sample's
// distance less that speed times half a block: a block whose bound stands
// clearly above a square found is passed over. The least and every sample
// whose root equals its root are among those kept.
template <bool kFinite>
double HeldSquares(const Frame3x4& E, double a, double b, const SampleAngles& at, double* squared, BlockSet& held,
                   double* blockLeast) {
    double mid[kBlocks + 1];
    SampleSquaredDistances<kFinite>(E, a, b, at.midC, at.midS, kBlocks + 1, mid);
    const int first = FirstOfLeast(mid);
    const double* m = E.R.m;
    const double u2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2], v2 = m[3] * m[3] + m[4] * m[4] + m[5] * m[5];
    const double uv = std::fabs(m[0] * m[3] + m[1] * m[4] + m[2] * m[5]);
    const double reach = b * std::sqrt(std::fmax(u2, v2) + uv) * ((kBlock / 2) * 2.0 * M_PI / 360.0);
    const double slack =
        1e-9 * (1.0 + std::fabs(E.t.x) + std::fabs(E.t.y) + std::fabs(E.t.z) + std::fabs(a) + std::fabs(b));
    if (!(mid[first] < HUGE_VAL) || !(reach + slack < HUGE_VAL)) {
        SampleSquaredDistances<kFinite>(E, a, b, at.c, at.s, 360, squared);
        held = kEveryBlock;
        for (int j = 0; j < kBlocks; ++j) blockLeast[j] = LeastOf(squared + kBlock * j, kBlock);
        return LeastOf(squared, 360);
    }
    const auto take = [&](int j) {
        SampleSquaredDistances<kFinite>(E, a, b, at.c + kBlock * j, at.s + kBlock * j, kBlock, squared + kBlock * j);
        held |= BlockSet{1} << j;
        return blockLeast[j] = LeastOf(squared + kBlock * j, kBlock);
    };
    held = 0;
    double least = take(first);
    // A block is passed over where its middle square exceeds the square of
    // the root of the least plus the slack and the reach (a hair above it,
    // for the rounding of the square; a NaN keeps its block).
    const auto limitOf = [&](double q) {
        const double T = std::sqrt(q) + slack + reach;
        return T * T * (1.0 + 1e-12);
    };
    double limit = limitOf(least);
    // The limit only falls (limitOf rounds monotonically), so a block above
    // the first limit stays above every later one: the blocks in order from
    // those not above it.
    for (BlockSet left = BlocksNotAbove(mid, limit) & ~(BlockSet{1} << first); left != 0; left &= left - 1) {
        const int j = std::countr_zero(left);
        if (mid[j] > limit) continue;
        const double q = take(j);
        if (q < least) least = q, limit = limitOf(q);
    }
    return least;
}

// The first of the 360 samples at the least distance (-1 for none): the
// least square (a NaN left out), then the first sample whose root equals its
// root, the squares gating the roots; the least distance in least.
int FirstLeastSample(const Frame3x4& E, double a, double b, double& least) {
    const SampleAngles& at = Samples();
    double squared[360], blockLeast[kBlocks];
    BlockSet held;
    const bool finite = std::isfinite(E.R.m[6]) && std::isfinite(E.R.m[7]) && std::isfinite(E.R.m[8]);
    least = std::sqrt(finite ? HeldSquares<true>(E, a, b, at, squared, held, blockLeast)
                             : HeldSquares<false>(E, a, b, at, squared, held, blockLeast));
    if (!(least < DBL_MAX)) return -1;
    const double gate = least * least * (1.0 + 1e-12);
    // A block whose least square stands above the gate holds no such sample.
    for (; held != 0; held &= held - 1) {
        const int j = std::countr_zero(held);
        if (blockLeast[j] > gate) continue;
        for (int k = kBlock * j; k < kBlock * (j + 1); ++k)
            if (squared[k] <= gate && std::sqrt(squared[k]) == least) return k;
    }
    return -1;
}

// The distance from a point (in A's frame) to circle A.
double ToCircleA(double a, const Vec3& x) {
    const double e = std::sqrt(x.x * x.x + x.y * x.y) - a;
    return std::sqrt(x.z * x.z + e * e);
}

// The slope and its derivative at the angle of cosine c and sine n (see
// CircleCircleSlope).
// With kFinite (E's third column finite) that column is left out: it meets
// only zeros, so the sums differ at most in the sign of a zero, and the slope
// and its derivative, sums of products, then too; Newton's step R - f / d and
// its tests read no such sign.
template <bool kFinite>
[[gnu::always_inline]] inline double SlopeAndDerivative(const CircleCircleState3D& s, double c, double n,
                                                       double& derivative) {
    const double* m = s.E.R.m;
    const double u = s.b * c, w = s.b * n, du = -s.b * n, dw = s.b * c;
    const Vec3 x = kFinite ? Vec3{m[0] * u + m[3] * w + s.E.t.x, m[1] * u + m[4] * w + s.E.t.y, m[2] * u + m[5] * w + s.E.t.z}
                           : Mapped(s.E, Vec3{u, w, 0.0});
    const Vec3 dx = kFinite ? Vec3{m[0] * du + m[3] * dw, m[1] * du + m[4] * dw, m[2] * du + m[5] * dw}
                            : Rotate(s.E.R, Vec3{du, dw, 0.0});
    const Vec3 ddx = x - s.E.t;
    const double rho = std::sqrt(x.x * x.x + x.y * x.y);
    const double k = rho <= 1e-12 ? 0.0 : s.a / rho;
    const double g = x.x * dx.x + x.y * dx.y;
    const double f = Dot(x, dx) - k * g;
    const double gd = dx.x * dx.x + dx.y * dx.y - (x.x * ddx.x + x.y * ddx.y);
    derivative = Dot(dx, dx) - Dot(x, ddx) - (k == 0.0 ? 0.0 : k * (gd - g * g / (rho * rho)));
    return f;
}

#if defined(__SSE2__)
// SlopeAndDerivative<true> at two angles in the machine's double lanes, each
// lane the scalar sums in their order (so the same numbers); the state's
// numbers in both lanes, loaded once a search.
struct PairedState {
    __m128d m[6], t[3], a, b, nb;
    explicit PairedState(const CircleCircleState3D& s) {
        for (int i = 0; i < 6; ++i) m[i] = _mm_set1_pd(s.E.R.m[i]);
        t[0] = _mm_set1_pd(s.E.t.x), t[1] = _mm_set1_pd(s.E.t.y), t[2] = _mm_set1_pd(s.E.t.z);
        a = _mm_set1_pd(s.a), b = _mm_set1_pd(s.b), nb = _mm_set1_pd(-s.b);
    }
};

[[gnu::always_inline]] inline void SlopesAndDerivatives(const PairedState& s, __m128d c, __m128d n, __m128d& f,
                                                        __m128d& derivative) {
    const __m128d* m = s.m;
    const __m128d u = _mm_mul_pd(s.b, c), w = _mm_mul_pd(s.b, n), du = _mm_mul_pd(s.nb, n), dw = u;
    const auto sum2 = [](__m128d p, __m128d x, __m128d q, __m128d y) __attribute__((always_inline)) {
        return _mm_add_pd(_mm_mul_pd(p, x), _mm_mul_pd(q, y));
    };
    const __m128d xx = _mm_add_pd(sum2(m[0], u, m[3], w), s.t[0]), xy = _mm_add_pd(sum2(m[1], u, m[4], w), s.t[1]),
                  xz = _mm_add_pd(sum2(m[2], u, m[5], w), s.t[2]);
    const __m128d dxx = sum2(m[0], du, m[3], dw), dxy = sum2(m[1], du, m[4], dw), dxz = sum2(m[2], du, m[5], dw);
    const __m128d ddxx = _mm_sub_pd(xx, s.t[0]), ddxy = _mm_sub_pd(xy, s.t[1]), ddxz = _mm_sub_pd(xz, s.t[2]);
    const __m128d rho = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(xx, xx), _mm_mul_pd(xy, xy)));
    const __m128d k = _mm_andnot_pd(_mm_cmple_pd(rho, _mm_set1_pd(1e-12)), _mm_div_pd(s.a, rho));
    const __m128d g = _mm_add_pd(_mm_mul_pd(xx, dxx), _mm_mul_pd(xy, dxy));
    f = _mm_sub_pd(_mm_add_pd(g, _mm_mul_pd(xz, dxz)), _mm_mul_pd(k, g));
    const __m128d dd2 = _mm_add_pd(_mm_mul_pd(dxx, dxx), _mm_mul_pd(dxy, dxy));
    const __m128d xd2 = _mm_add_pd(_mm_mul_pd(xx, ddxx), _mm_mul_pd(xy, ddxy));
    const __m128d gd = _mm_sub_pd(dd2, xd2);
    const __m128d dd = _mm_add_pd(dd2, _mm_mul_pd(dxz, dxz)), xd = _mm_add_pd(xd2, _mm_mul_pd(xz, ddxz));
    const __m128d bend = _mm_mul_pd(k, _mm_sub_pd(gd, _mm_div_pd(_mm_mul_pd(g, g), _mm_mul_pd(rho, rho))));
    derivative = _mm_sub_pd(_mm_sub_pd(dd, xd), _mm_andnot_pd(_mm_cmpeq_pd(k, _mm_setzero_pd()), bend));
}
#endif

// Newton's method on the slope from n (at most 5) starts side by side, each
// start's cosine and sine with it (the numbers std::cos and std::sin give
// for it). A run settles unless the derivative vanishes away from a root or
// 1000 steps do not settle. The runs are independent, each takes exactly
// the steps it takes alone, and the machine overlaps one run's step with
// the others'. Each run's last step's angle, with its cosine and sine, is
// left in R, c and sn: a run that settles on that very angle (no correction
// left, or none taken) has its root's cosine and sine there.
constexpr int kMostStarts = 5;

template <bool kFinite>
void NewtonOnSlopes(const CircleCircleState3D& s, const double* start, const double* cs, const double* sn, int n,
                    double* theta, bool* settled, double* R, double* c, double* sine) {
    int live[kMostStarts], m = 0;
    for (int i = 0; i < n; ++i) R[i] = start[i], c[i] = cs[i], sine[i] = sn[i], settled[i] = false, live[m++] = i;
    // Run i's step from its slope f and derivative d: kept live, or settled
    // or given up.
    const auto step = [&](int i, double f, double d, int& kept) __attribute__((always_inline)) {
        if (std::fabs(d) <= 1e-12) {
            if (!(std::fabs(f) > 1e-12)) theta[i] = R[i], settled[i] = true;
            return;
        }
        const double S = R[i] - f / d;
        if (std::fabs(R[i] - S) <= 1e-12) {
            theta[i] = S, settled[i] = true;
            return;
        }
        R[i] = S;
        live[kept++] = i;
    };
    // The live runs' cosines and sines first, then their steps.
    const auto turn = [&]() __attribute__((always_inline)) {
        for (int j = 0; j < m; ++j) c[live[j]] = std::cos(R[live[j]]), sine[live[j]] = std::sin(R[live[j]]);
    };
#if defined(__SSE2__)
    if constexpr (kFinite) {
        // Two runs a lane each (the last alone in both lanes).
        const PairedState paired(s);
        for (int k = 0; k < 1000 && m > 0; ++k) {
            if (k > 0) turn();
            int kept = 0;
            for (int j = 0; j < m; j += 2) {
                const int i = live[j], l = j + 1 < m ? live[j + 1] : i;
                __m128d f, d;
                SlopesAndDerivatives(paired, _mm_set_pd(c[l], c[i]), _mm_set_pd(sine[l], sine[i]), f, d);
                double fs[2], ds[2];
                _mm_storeu_pd(fs, f), _mm_storeu_pd(ds, d);
                step(i, fs[0], ds[0], kept);
                if (l != i) step(l, fs[1], ds[1], kept);
            }
            m = kept;
        }
        return;
    }
#endif
    for (int k = 0; k < 1000 && m > 0; ++k) {
        if (k > 0) turn();
        int kept = 0;
        for (int j = 0; j < m; ++j) {
            const int i = live[j];
            double d;
            const double f = SlopeAndDerivative<kFinite>(s, c[i], sine[i], d);
            step(i, f, d, kept);
        }
        m = kept;
    }
}

// The routine for the posed entity seen from a frame at Y: P shifted by -Y,
// the result moved back by +Y.
template <class Routine>
CSegment3D FromFrameAt(const Vec3& Y, const Frame3x4& P, Routine routine) {
    Frame3x4 local = P;
    local.t = P.t - Y;
    CSegment3D r = routine(local);
    Frame3x4 pose = r.localPose;
    pose.t = pose.t + Y;
    r.SetLocalPose(pose);
    return r;
}

CSegment3D Between(const Vec3& p, const Vec3& q) { return CSegment3D(p, q); }

Vec3 Foot(const Vec3& p) { return {p.x, p.y, 0.0}; }

// The foot of p on the line through L's origin along its x axis.
Vec3 FootOnLine(const Frame3x4& L, const Vec3& p) {
    const Vec3 u = Column(L.R, 0);
    return L.t + (Dot(p - L.t, u) / Dot(u, u)) * u;
}

bool Parallel(const Frame3x4& P) {
    return std::fabs(std::fabs(P.R(2, 2)) - 1.0) <= 1e-12 || !(P.R(0, 2) * P.R(0, 2) + P.R(1, 2) * P.R(1, 2) > 1e-24);
}

// How near any two rim points come, at least, where the rim point e of one
// circle (radius a) stands at the height h over the other's plane with its
// foot m inside the other's rim, the planes at the tilt sine k: a rim point
// a * s from e (chord s) stands k * a * s^2 / 2 higher and its foot lies at
// most a * s nearer the other rim, so below s = m / (2a) the feet stay m / 2
// apart and beyond it the height gains k * m^2 / (8a).
double RimPairBound(double h, double m, double k, double a) {
    return std::fmin(std::sqrt(h * h + 0.25 * m * m), h + k * m * m / (8.0 * a));
}

// DiscDiscDistanceResult's own candidates from the line the discs' planes
// meet in (B's frame): the feet of the centres on it, and where a disc stops
// short of it its rim point nearest it (its point nearest the other's plane)
// with that point's foot on the other's plane, when the foot lies inside the
// other disc (E over B, G over A, at the heights ez, gz).
struct RimOverPoints {
    Vec3 FA, FB, E, E2, H, G;
    double vA, vB, ez = 0.0, gz = 0.0;
    bool overB = false, overA = false;
};

// Whether the chords the discs of radii a and b cut from their planes'
// section line (posed by L; c their rims' feet on it) overlap, and the
// point q there the disc pair's result takes.
[[gnu::always_inline]] inline bool ChordsOverlap(double a, double b, const RimOverPoints& c, const Frame3x4& L, Vec3& q) {
    Vec3 u = Column(L.R, 0);
    NormalizeVec3(u);
    const double sA = Dot(c.FA - L.t, u), hA = std::sqrt(std::fmax(a * a - c.vA * c.vA, 0.0));
    const double sB = Dot(c.FB - L.t, u), hB = std::sqrt(std::fmax(b * b - c.vB * c.vB, 0.0));
    const double lo = std::fmax(sA - hA, sB - hB), hi = std::fmin(sA + hA, sB + hB);
    if (!AtMost(lo, hi)) return false;
    const double s = std::fmin(std::fmax(sA, lo), std::fmax(lo, hi));
    q = L.t + s * u;
    return true;
}

[[gnu::always_inline]] inline RimOverPoints RimOverOf(const Frame3x4& line, double a, double b, const Frame3x4& P) {
    RimOverPoints c;
    const Vec3 t = P.t;
    c.FA = FootOnLine(line, t), c.FB = FootOnLine(line, {0.0, 0.0, 0.0});
    c.vA = std::sqrt(Dot(t - c.FA, t - c.FA)), c.vB = std::sqrt(Dot(c.FB, c.FB));
    if (a >= c.vA && b >= c.vB) return c;
    if (a < c.vA) {
        Vec3 u = t - c.FA;
        NormalizeVec3(u);
        c.E = t - a * u, c.E2 = Foot(c.E);
        c.overB = b * b > Dot(c.E2, c.E2), c.ez = std::fabs(c.E.z);
    }
    if (b < c.vB) {
        Vec3 u = -1.0 * c.FB;
        NormalizeVec3(u);
        c.G = -b * u;
        Frame3x4 Q = P;
        InvertFrame(Q);
        Vec3 g2 = c.G;
        TransformPoint(Q, g2);
        c.H = {g2.x, g2.y, 0.0};
        TransformPoint(P, c.H);
        c.overA = a * a > Dot(c.H - t, c.H - t), c.gz = std::fabs(g2.z);
    }
    return c;
}

[[gnu::always_inline]] inline RimOverPoints RimOverOf(const CLine3D& line, double a, double b, const Frame3x4& P) {
    return RimOverOf(line.GetLocalPose(), a, b, P);
}

// Whether the candidates answer without the rims' search: no two rim points
// come as near as the bound shows, so the search's pair loses to them.
[[gnu::always_inline]] inline bool RimOverAnswers(double a, double b, const Frame3x4& P, const RimOverPoints& c) {
    double sum = a + b + P.t.x + P.t.y + P.t.z;
    for (const double v : P.R.m) sum += v;
    if (!(a > 1e-12 && b > 1e-12) || !std::isfinite(sum) || Parallel(P) || !(c.overA || c.overB)) return false;
    double bound = 0.0, height = 0.0;
    if (c.overB) {
        const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1));
        bound = RimPairBound(c.ez, b - std::sqrt(Dot(c.E2, c.E2)), k, a), height = c.ez;
    }
    if (c.overA) {
        const double k = std::sqrt(P.R(0, 2) * P.R(0, 2) + P.R(1, 2) * P.R(1, 2));
        bound = std::fmax(bound, RimPairBound(c.gz, a - std::sqrt(Dot(c.H - P.t, c.H - P.t)), k, b));
        height = std::fmax(height, c.gz);
    }
    return bound > height + 1e-12 * (1.0 + height);
}

}  // namespace round_pairs_3d_detail
}  // namespace

double CircleCircleSlope(const CircleCircleState3D& s, double theta) {
    const Vec3 x = round_pairs_3d_detail::PointOfB(s, theta);
    const Vec3 dx = Rotate(s.E.R, Vec3{-s.b * std::sin(theta), s.b * std::cos(theta), 0.0});
    const double rho = std::sqrt(x.x * x.x + x.y * x.y);
    const double k = rho <= 1e-12 ? 0.0 : s.a / rho;
    return Dot(x, dx) - k * (x.x * dx.x + x.y * dx.y);
}

namespace {
namespace round_pairs_3d_detail {

// The search of CircleCircleDistanceResult for circles that are neither
// points nor coplanar: the chosen angle of B and its distance from A.
double CircleCircleSearch(double a, double b, const Frame3x4& P, double& chosen, Vec3* chosenPoint = nullptr) {
    CircleCircleState3D state{a, b, {}};
    InvertFrameInto(P, state.E);
    double best = DBL_MAX;
    chosen = 0.0;
    Vec3 point{};
    bool any = false;
    // The sampled start's run does not wait for the others: the samples first,
    // then all five runs side by side.
    double sampled = DBL_MAX, least;
    const int k = FirstLeastSample(state.E, a, b, least);
    const SampleAngles& at = Samples();
    if (k >= 0) sampled = least;
    double starts[kMostStarts] = {0 * M_PI / 2.0, 1 * M_PI / 2.0, 2 * M_PI / 2.0, 3 * M_PI / 2.0, 0.0};
    static const double fixedC[4] = {std::cos(starts[0]), std::cos(starts[1]), std::cos(starts[2]), std::cos(starts[3])};
    static const double fixedS[4] = {std::sin(starts[0]), std::sin(starts[1]), std::sin(starts[2]), std::sin(starts[3])};
    double startC[kMostStarts] = {fixedC[0], fixedC[1], fixedC[2], fixedC[3], 1.0};
    double startS[kMostStarts] = {fixedS[0], fixedS[1], fixedS[2], fixedS[3], 0.0};
    if (k >= 0) starts[4] = at.t[k], startC[4] = at.c[k], startS[4] = at.s[k];
    double roots[kMostStarts], lastR[kMostStarts], rootC[kMostStarts], rootS[kMostStarts];
    bool settled[kMostStarts];
    const double* m = state.E.R.m;
    const bool finite = std::isfinite(m[6]) && std::isfinite(m[7]) && std::isfinite(m[8]);
    if (finite)
        NewtonOnSlopes<true>(state, starts, startC, startS, kMostStarts, roots, settled, lastR, rootC, rootS);
    else
        NewtonOnSlopes<false>(state, starts, startC, startS, kMostStarts, roots, settled, lastR, rootC, rootS);
    // The candidates' points side by side, then held to the best in order.
    // The last start stands itself when its search does not settle, so the
    // result is never worse than the samples; its point from its own cosine
    // and sine.
    const double start = starts[4];
    const Vec3 startPoint = Mapped(state.E, Vec3{b * startC[4], b * startS[4], 0.0});
    // Runs often settle on the very same root: its point is worked out once,
    // from the cosine and sine of the run's last step where it settled there.
    Vec3 points[kMostStarts];
    for (int i = 0; i < kMostStarts; ++i) {
        if (!settled[i]) continue;
        int same = 0;
        while (same < i && !(settled[same] && std::bit_cast<uint64_t>(roots[same]) == std::bit_cast<uint64_t>(roots[i])))
            ++same;
        const bool onStep = std::bit_cast<uint64_t>(roots[i]) == std::bit_cast<uint64_t>(lastR[i]);
        points[i] = same < i ? points[same]
                    : onStep ? Mapped(state.E, Vec3{b * rootC[i], b * rootS[i], 0.0})
                             : PointOfB(state, roots[i]);
    }
    const auto candidate = [&](double theta, const Vec3& x) {
        const double v = ToCircleA(a, x);
        if (Exceeds(best, v)) best = v, chosen = theta, point = x, any = true;
    };
    for (int i = 0; i + 1 < kMostStarts; ++i)
        if (settled[i]) candidate(roots[i], points[i]);
    if (settled[4])
        candidate(roots[4], points[4]);
    else
        candidate(start, startPoint);
    if (sampled < best) candidate(start, startPoint);
    // B's point at the chosen angle in A's frame (as PointOfB gives it).
    if (chosenPoint) *chosenPoint = any ? point : PointOfB(state, chosen);
    return best;
}

}  // namespace round_pairs_3d_detail
}  // namespace

CSegment3D CircleCircleDistanceResult(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    if (std::fabs(A.radius) <= 1e-12) return PointCircleDistanceResult(B, P);
    if (std::fabs(B.radius) <= 1e-12) return CirclePointDistanceResult(A, P);
    const double a = std::fmax(A.radius, 0.0), b = std::fmax(B.radius, 0.0);
    if (d::Parallel(P) && std::fabs(P.t.z) <= 1e-12) {
        const CSegment2D r = CircleCircleClosest2D(CCircle2D(a), CCircle2D(b), Pose2D{0.0, 1.0, P.t.x, P.t.y});
        if (std::isinf(r.length)) return MakeNoResultSegment3D();
        const Vec2 s = r.GetStart(), e = r.GetEnd();
        return d::Between({s.x, s.y, P.t.z}, {e.x, e.y, 0.0});
    }
    double chosen;
    Vec3 Y;
    d::CircleCircleSearch(a, b, P, chosen, &Y);
    TransformPoint(P, Y);
    return d::FromFrameAt(Y, P, [&](const Frame3x4& local) { return CirclePointDistanceResult(A, local); });
}

int CircleCircleSampledStart(double a, double b, const Frame3x4& P) {
    Frame3x4 E = P;
    InvertFrame(E);
    double least;
    return round_pairs_3d_detail::FirstLeastSample(E, a, b, least);
}

double CircleCircleSearchDistance(double a, double b, const Frame3x4& P) {
    double chosen;
    return round_pairs_3d_detail::CircleCircleSearch(a, b, P, chosen);
}

namespace {
namespace round_pairs_3d_detail {

enum class PlaneSide { kParallel, kCrossing, kOneSide };

// Circle A (radius a, posed by P) against the plane z = 0: parallel to it,
// crossing the line where the planes meet, or on one side of it, where its
// point q nearest that line is nearest the plane too (f its foot).
PlaneSide CircleBesidePlane(double a, const Frame3x4& P, Vec3& q, Vec3& f) {
    const Vec3 t = P.t;
    // The line's pose as its entity holds it, without the entity.
    Frame3x4 line;
    if (!FrameXYPlaneIntersectionPose(P, line)) return PlaneSide::kParallel;
    const Vec3 F = FootOnLine(line, t);
    const double Lc = std::sqrt(Dot(t - F, t - F));
    if (!(a < Lc)) return PlaneSide::kCrossing;
    q = t - (a / Lc) * (t - F), f = Foot(q);
    return PlaneSide::kOneSide;
}

// CircleCircleDistanceResult's search way (radii a and b above 1e-12, the
// circles not coplanar) as the pose and length of its segment: the search's
// result from its chosen point on plain numbers.
[[gnu::always_inline]] inline segment_state::Posed CircleCircleSearchPosed(double a, double b, const Frame3x4& P) {
    double chosen;
    Vec3 Y;
    CircleCircleSearch(std::fmax(a, 0.0), std::fmax(b, 0.0), P, chosen, &Y);
    TransformPoint(P, Y);
    // FromFrameAt over CirclePointDistanceResult: the point-circle pair
    // answering mirrored.
    Frame3x4 local = P;
    local.t = P.t - Y;
    Frame3x4 Q;
    InvertFrameInto(local, Q);
    const segment_state::Ends r =
        segment_state::MovedReversed(segment_state::EndsOf(Q.t, PointCirclePoint3D(a, Q.t)), local);
    segment_state::Posed out{segment_state::PoseOf(r), r.length};
    out.pose.t = out.pose.t + Y;
    return out;
}

// Where CircleCircleDistanceResult takes another way than its search.
bool CircleCircleByEntities(double a, double b, const Frame3x4& P) {
    return std::fabs(a) <= 1e-12 || std::fabs(b) <= 1e-12 || (Parallel(P) && std::fabs(P.t.z) <= 1e-12);
}

// CircleCircleDistanceResult for B of radius b as the pose and length of its
// segment (B's entity built only where the entity routine answers).
segment_state::Posed CircleCirclePosed(const CCircle3D& A, double b, const Frame3x4& P) {
    if (CircleCircleByEntities(A.radius, b, P)) {
        const CSegment3D r = CircleCircleDistanceResult(A, CCircle3D(b), P);
        return {r.localPose, r.length};
    }
    return CircleCircleSearchPosed(A.radius, b, P);
}

// The results CircleDiscBeside builds, as entities or as poses and lengths.
struct EntityResults {
    using Result = CSegment3D;
    static Result CircleCircle(const CCircle3D& A, double b, const Frame3x4& P) {
        return CircleCircleDistanceResult(A, CCircle3D(b), P);
    }
    static Result Join(const Vec3& p, const Vec3& q) { return Between(p, q); }
    static Vec3 Start(const Result& r) { return r.GetStart(); }
};

struct PosedResults {
    using Result = segment_state::Posed;
    static Result CircleCircle(const CCircle3D& A, double b, const Frame3x4& P) { return CircleCirclePosed(A, b, P); }
    static Result Join(const Vec3& p, const Vec3& q) { return segment_state::PosedOf(p, q); }
    static Vec3 Start(const Result& r) {
        Vec3 a, b;
        segment_state::EndsOfPose(r.length, r.pose, a, b);
        return a;
    }
};

// CircleDiscDistanceResult with A's side of B's plane known (q and foot
// as CircleBesidePlane found them), B's radius r (as its entity holds it).
template <class Results = EntityResults>
typename Results::Result CircleDiscBeside(const CCircle3D& A, double r, const Frame3x4& P, PlaneSide side,
                                          const Vec3& q, const Vec3& foot) {
    const double a = A.radius;
    typename Results::Result R = Results::CircleCircle(A, std::fmax(r, 0.0), P);
    if (!(std::fabs(R.length) > 0.0)) return R;
    if (side != PlaneSide::kParallel) {
        if (side == PlaneSide::kOneSide) {
            if (std::fabs(q.z) < R.length && Dot(foot, foot) < r * r) R = Results::Join(q, foot);
        } else {
            Vec3 q1, q2;
            CircleXYPlaneIntersectionPoints(a, P, q1, q2);
            const Vec3& X = Exceeds(Dot(q2, q2), Dot(q1, q1)) ? q1 : q2;
            // PointDiscDistanceResult's segment.
            const typename Results::Result k = Results::Join(X, sphere_ends_3d::OnDiscOfRadius(r, X));
            if (R.length > k.length) R = k;
        }
    } else if (std::fabs(R.length) > 1e-12) {
        const Vec3 s = Results::Start(R), f = Foot(s);
        if (std::fabs(s.z) < R.length && Dot(f, f) < r * r) R = Results::Join(s, f);
    }
    return R;
}

}  // namespace round_pairs_3d_detail
}  // namespace

CSegment3D CircleDiscDistanceResult(const CCircle3D& A, const CDisc3D& B, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    Vec3 q{}, foot{};
    const d::PlaneSide side = d::CircleBesidePlane(A.radius, P, q, foot);
    return d::CircleDiscBeside(A, B.radius, P, side, q, foot);
}

segment_state::Posed CircleCirclePosed(const CCircle3D& A, const CCircle3D& B, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    if (d::CircleCircleByEntities(A.radius, B.radius, P)) {
        const CSegment3D r = CircleCircleDistanceResult(A, B, P);
        return {r.localPose, r.length};
    }
    return d::CircleCircleSearchPosed(A.radius, B.radius, P);
}

segment_state::Posed CircleDiscPosed(const CCircle3D& A, const CDisc3D& B, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    Vec3 q{}, foot{};
    const d::PlaneSide side = d::CircleBesidePlane(A.radius, P, q, foot);
    const double r = B.radius;
    // The point over the disc beats every rim pair by the bound: the rims'
    // search would lose to it. The bound holds for a rim that is a circle in
    // the plane q was found in: a rotation, here within 1e-12 of one (its
    // error on the rim far below the bound's margin; an entry not finite
    // fails the test, a translation not finite the bound's).
    if (side == d::PlaneSide::kOneSide && Dot(foot, foot) < r * r && ColumnsOrthonormalWithin(P.R, 1e-12) &&
        RimsFartherThanPointOverDisc(A.radius, r, P, q, foot))
        return segment_state::PosedOf(q, foot);
    return d::CircleDiscBeside<d::PosedResults>(A, r, P, side, q, foot);
}

CSegment3D DiscDiscDistanceResult(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    const double a = A.radius, b = B.radius;
    const Vec3 t = P.t;
    CLine3D line;
    const bool meet = FrameXYPlaneIntersectionLine(P, line);
    const d::RimOverPoints c = meet ? d::RimOverOf(line, a, b, P) : d::RimOverPoints{};
    // A rim point over the other disc, the nearer of the two on a tie E's;
    // the search's pair takes over where it is strictly nearer.
    const auto over = [&](CSegment3D result) {
        if (c.overB && c.ez < result.length) result = d::Between(c.E, c.E2);
        if (c.overA && c.gz < result.length) result = d::Between(c.H, c.G);
        return result;
    };
    if (meet && d::RimOverAnswers(a, b, P, c)) return over(MakeNoResultSegment3D());
    const CSegment3D S = CircleCircleDistanceResult(CCircle3D(std::fmax(a, 0.0)), CCircle3D(std::fmax(b, 0.0)), P);
    const double g = S.length;
    CSegment3D result = S;
    if (!(std::fabs(g) > 0.0)) return result;
    if (meet) {
        if (a >= c.vA && b >= c.vB) {
            // Both cut a chord from the line; they meet only where the chords
            // overlap (else the rims come nearest).
            if (Vec3 q; d::ChordsOverlap(a, b, c, line.GetLocalPose(), q)) return d::Between(q, q);
            return result;
        }
        // A disc short of the line lies on one side of the other's plane; its
        // rim point nearest the line is its point nearest that plane.
        return over(result);
    }
    if (a < b) {
        const Vec3 E = S.GetStart();
        if (g > std::fabs(E.z) && b * b > E.x * E.x + E.y * E.y) result = d::Between(E, d::Foot(E));
    } else {
        const Vec3 G = S.GetEnd();
        const double dx = G.x - t.x, dy = G.y - t.y;
        if (g > std::fabs(G.z - t.z) && a * a > dx * dx + dy * dy) result = d::Between({G.x, G.y, t.z}, G);
    }
    return result;
}

segment_state::Posed DiscDiscPosed(const CDisc3D& A, const CDisc3D& B, const Frame3x4& P) {
    return DiscDiscPosed(A.radius, B.radius, P);
}

segment_state::Posed DiscDiscPosed(double a, double b, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    using segment_state::Posed;
    using segment_state::PosedOf;
    const Vec3 t = P.t;
    Frame3x4 L;
    const bool meet = FrameXYPlaneIntersectionLocalPose(P, L);
    const d::RimOverPoints c = meet ? d::RimOverOf(L, a, b, P) : d::RimOverPoints{};
    const auto over = [&](Posed result) {
        if (c.overB && c.ez < result.length) result = PosedOf(c.E, c.E2);
        if (c.overA && c.gz < result.length) result = PosedOf(c.H, c.G);
        return result;
    };
    if (meet && d::RimOverAnswers(a, b, P, c)) {
        // MakeNoResultSegment3D's pose and length.
        return over(PosedOf({0.0, 0.0, 0.0}, {DBL_MAX, 0.0, 0.0}));
    }
    // The rims as CCircle3D(std::fmax(r, 0.0)) holds them.
    const double ra = a > 0.0 ? a : 0.0, rb = b > 0.0 ? b : 0.0;
    Posed S;
    if (d::CircleCircleByEntities(ra, rb, P)) {
        const CSegment3D r = CircleCircleDistanceResult(CCircle3D(ra), CCircle3D(rb), P);
        S = {r.localPose, r.length};
    } else {
        S = d::CircleCircleSearchPosed(ra, rb, P);
    }
    const double g = S.length;
    if (!(std::fabs(g) > 0.0)) return S;
    if (meet) {
        if (a >= c.vA && b >= c.vB) {
            if (Vec3 q; d::ChordsOverlap(a, b, c, L, q)) return PosedOf(q, q);
            return S;
        }
        return over(S);
    }
    // The rims' segment's ends as its GetStart and GetEnd give them.
    Vec3 E, G;
    segment_state::EndsOfPose(S.length, S.pose, E, G);
    if (a < b) {
        if (g > std::fabs(E.z) && b * b > E.x * E.x + E.y * E.y) return PosedOf(E, d::Foot(E));
    } else {
        const double dx = G.x - t.x, dy = G.y - t.y;
        if (g > std::fabs(G.z - t.z) && a * a > dx * dx + dy * dy) return PosedOf({G.x, G.y, t.z}, G);
    }
    return S;
}

namespace {
namespace circle_cylinder_detail {

constexpr int kRimSamples = kCircleCylinderSamples;
constexpr double kRimStep = 2.0 * M_PI / kRimSamples;

// The search's sample angles k * kRimStep with their cosines and sines, the
// numbers the search computes for them, worked out once.
struct RimAngles {
    double c[kRimSamples], s[kRimSamples];
};

const RimAngles& RimSampleAngles() {
    static const RimAngles table = [] {
        RimAngles out{};
        for (int k = 0; k < kRimSamples; ++k) {
            const double theta = k * kRimStep;
            out.c[k] = std::cos(theta), out.s[k] = std::sin(theta);
        }
        return out;
    }();
    return table;
}

// The search's ways to the rim's distances, chosen once a query: At's
// plain sums, or FiniteAt's by the axis (side 0) or beyond a cap.
enum SearchPath { kPlain, kByTheAxis, kBeyondCap };

// The distance from cylinder B of circle A's point of cosine c and sine s,
// A (radius a) posed by P in B's frame.
// A circle wholly beyond a cap's plane (side +1 top, -1 bottom; 0 unknown)
// has every rim point's excess over the half height without the tolerant
// tests, which fail there by far.
// A finite third column of P adds only zeros of either sign to the rim
// point's coordinates, and the distance squares the sign of a zero away: it
// is left out.
struct RimOverCylinder {
    const Frame3x4& P;
    double a, half, radius;
    int side;
    bool finiteThird;
    // The half height toward the cap a circle lies beyond (side +1 or -1).
    double capHalf;
    // Far beyond the reach of the tolerant height tests and their rounding
    // at any rim point's height (see FiniteExcess).
    double clearOfTests;
    Vec3 Point(double c, double s) const {
        if (!finiteThird) return round_pairs_3d_detail::Mapped(P, {a * c, a * s, 0.0});
        const double* m = P.R.m;
        const double x = a * c, y = a * s;
        return {m[0] * x + m[3] * y + P.t.x, m[1] * x + m[4] * y + P.t.y, m[2] * x + m[5] * y + P.t.z};
    }
    [[gnu::always_inline]] double At(double c, double s) const {
        const Vec3 p = Point(c, s);
        if (side == 0) return PointCylinderDistanceAt(p, half, radius);
        return PointCylinderDistanceOverExcess(p, side > 0 ? p.z - half : p.z + half, radius);
    }
    // At for a pose and shapes whose numbers stay far inside the doubles'
    // range (NearReach's nearable): the tolerant tests and the shortcuts
    // without their NaN and infinity cases, which cannot arise there.
    // kCap: side is +1 or -1 (p.z - -half is p.z + half).
    template <bool kCap>
    [[gnu::always_inline]] double FiniteAt(double c, double s) const {
        const double* m = P.R.m;
        const double x = a * c, y = a * s;
        const Vec3 p{m[0] * x + m[3] * y + P.t.x, m[1] * x + m[4] * y + P.t.y, m[2] * x + m[5] * y + P.t.z};
        const double ez = kCap ? p.z - capHalf : FiniteExcess(p.z);
        double g = std::sqrt(p.x * p.x + p.y * p.y) - radius;
        if (0.0 >= g - kGeometryAbsTolerance) g = 0.0;
        if (ez == 0.0) return g;
        if (g == 0.0) return std::fabs(ez);
        return std::sqrt(g * g + ez * ez);
    }
    template <int kPath>
    [[gnu::always_inline]] double AtOf(double c, double s) const {
        return kPath == kPlain ? At(c, s) : FiniteAt<kPath == kBeyondCap>(c, s);
    }
    // AtMost on finite numbers.
    static bool FiniteAtMost(double v, double c) {
        return c >= v - kGeometryAbsTolerance || c >= v - std::fabs((v * 0.5 + c * 0.5) * kGeometryRelTolerance);
    }
    // ExcessOverHalfSize3D(v, half) on finite numbers. Within the band both
    // tests hold (v - 1e-12 rounds to at most v); beyond it by more than
    // clearOfTests (4e-12 (1 + |v| + |half|) at least, v a rim point's
    // height) both halves of the failing test fail by far more than their
    // rounding: the excess without the tests.
    [[gnu::always_inline]] double FiniteExcess(double v) const {
        if (v <= half && v >= -half) return 0.0;
        if (v - half > clearOfTests) return v - half;
        if (v <= half && -half - v > clearOfTests) return v + half;
        return !FiniteAtMost(v, half) ? v - half : !FiniteAtMost(-half, v) ? v + half : 0.0;
    }
    // Sample k's rim point and the rim's turn from it: the point at the
    // angle theta_k + delta is p + c (cos delta - 1) + s sin delta, c and s
    // the rim's radius vectors at theta_k and a quarter turn on.
    struct Turn {
        Vec3 p, c, s;
    };
    Turn TurnAt(double ck, double sk) const {
        const double* m = P.R.m;
        const double x = a * ck, y = a * sk;
        const Vec3 c{m[0] * x + m[3] * y, m[1] * x + m[4] * y, m[2] * x + m[5] * y};
        const Vec3 s{m[3] * x - m[0] * y, m[4] * x - m[1] * y, m[5] * x - m[2] * y};
        return {c + P.t, c, s};
    }
    // At near sample k's angle, turned by delta from it (|delta| at most a
    // step; short series): the point within zone of At's own, and NaN where a
    // tolerant test lies within zone of its switch, else the value within
    // tol / 2 of At's.
    template <bool kCap>
    [[gnu::always_inline]] double NearAt(const Turn& k, double delta, double zone) const {
        // sin and cos - 1 to within delta^7 / 5040 and delta^8 / 40320.
        const double q = delta * delta;
        const double sd = delta + delta * q * (-1.0 / 6.0 + q * (1.0 / 120.0));
        const double cm = q * (-0.5 + q * (1.0 / 24.0 + q * (-1.0 / 720.0)));
        const Vec3 p{k.p.x + (k.c.x * cm + k.s.x * sd), k.p.y + (k.c.y * cm + k.s.y * sd),
                     k.p.z + (k.c.z * cm + k.s.z * sd)};
        double ez = p.z - capHalf;
        if (!kCap) {
            // ExcessOverHalfSize3D's tests switch where the excess lies
            // between 0 and 1e-12 (1 + |v| + |c|).
            const double reach = 1e-12 * (1.0 + std::fabs(p.z) + std::fabs(half)) + zone;
            const double up = p.z - half, down = -half - p.z;
            if (up >= -zone && up <= reach) return NAN;
            if (up > reach) {
                ez = up;
            } else {
                if (down >= -zone && down <= reach) return NAN;
                ez = down > reach ? p.z + half : 0.0;
            }
        }
        const double g = std::sqrt(p.x * p.x + p.y * p.y) - radius;
        if (std::fabs(g - kGeometryAbsTolerance) <= zone) return NAN;
        // At's clamp of g as At decides it; one root where At may spare it
        // (the same value within a rounding).
        const double side = g - kGeometryAbsTolerance > 0.0 ? g : 0.0;
        return std::sqrt(side * side + ez * ez);
    }
};

#if defined(__SSE2__)
// FiniteAt<true> (beyond a cap) at two angles in the machine's double
// lanes, each lane FiniteAt's sums and choices; the rim's numbers in both
// lanes, loaded once a search. (By the axis the tolerant tests' early
// answers make the lone samples cheaper.)
struct RimLanes {
    __m128d a, m[6], t[3], capHalf, radius;
    explicit RimLanes(const RimOverCylinder& rim) {
        a = _mm_set1_pd(rim.a);
        for (int i = 0; i < 6; ++i) m[i] = _mm_set1_pd(rim.P.R.m[i]);
        t[0] = _mm_set1_pd(rim.P.t.x), t[1] = _mm_set1_pd(rim.P.t.y), t[2] = _mm_set1_pd(rim.P.t.z);
        capHalf = _mm_set1_pd(rim.capHalf), radius = _mm_set1_pd(rim.radius);
    }
    [[gnu::always_inline]] void FiniteAtPair(const double* c, const double* s, double* out) const {
        const __m128d x = _mm_mul_pd(a, _mm_loadu_pd(c)), y = _mm_mul_pd(a, _mm_loadu_pd(s));
        const auto row = [&](int i) __attribute__((always_inline)) {
            return _mm_add_pd(_mm_add_pd(_mm_mul_pd(m[i], x), _mm_mul_pd(m[3 + i], y)), t[i]);
        };
        const __m128d px = row(0), py = row(1), pz = row(2);
        const __m128d zero = _mm_setzero_pd(), abs = _mm_set1_pd(kGeometryAbsTolerance), sign = _mm_set1_pd(-0.0);
        const auto select = [](__m128d mask, __m128d yes, __m128d no) __attribute__((always_inline)) {
            return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
        };
        const __m128d ez = _mm_sub_pd(pz, capHalf);
        __m128d g = _mm_sub_pd(_mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(px, px), _mm_mul_pd(py, py))), radius);
        g = _mm_andnot_pd(_mm_cmpge_pd(zero, _mm_sub_pd(g, abs)), g);
        const __m128d r = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(g, g), _mm_mul_pd(ez, ez)));
        _mm_storeu_pd(out, select(_mm_cmpeq_pd(ez, zero), g, select(_mm_cmpeq_pd(g, zero), _mm_andnot_pd(sign, ez), r)));
    }
};
#endif

}  // namespace circle_cylinder_detail
}  // namespace

double CircleCylinderRimSpeed(const Frame3x4& P, double a) {
    const double* m = P.R.m;
    const double n0 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2], n1 = m[3] * m[3] + m[4] * m[4] + m[5] * m[5];
    const double x01 = m[0] * m[3] + m[1] * m[4] + m[2] * m[5];
    return a * std::sqrt(std::fmax(n0, n1) + std::fabs(x01)) * (1.0 + 1e-9);
}

double CircleCylinderRimSlack(const Frame3x4& P, double speed, const CCylinder3D& B) {
    return 1e-9 * (1.0 + speed + std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + std::fabs(B.radius) +
                   std::fabs(B.height));
}

int CircleBeyondCylinderCap(double a, const CCylinder3D& B, const Frame3x4& P) {
    const double h = 0.5 * B.height;
    const RotationMatrix& R = P.R;
    const double scale = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + a + h;
    if (!(a >= 0.0 && h >= 1e-5 && scale <= 16.0) || !(std::fabs(R(2, 2)) > 1e-6)) return 0;
    // The rim's heights about its centre's reach a times this.
    const double k = std::sqrt(R(2, 0) * R(2, 0) + R(2, 1) * R(2, 1));
    const double margin = 1e-9 * (1.0 + scale);
    const int side = P.t.z - a * k > h + margin ? 1 : P.t.z + a * k < -h - margin ? -1 : 0;
    if (side == 0) return 0;
    // The axis result is found in the circle's frame, P inverted as a rotation.
    return ColumnsOrthonormalWithin(R, 1e-12) ? side : 0;
}

bool RimsFartherThanPointOverDisc(double a, double r, const Frame3x4& P, const Vec3& q, const Vec3& foot) {
    // A rim point at chord s from q stands k s^2 / (2 a) higher (k the tilt
    // of A's plane) and at most s nearer the rim of B than foot: within
    // s < mu / 2 of q it stays mu / 2 off that rim, beyond it k mu^2 / (8 a)
    // higher. err covers far more than the rounding of q, foot and the rims'
    // computed length.
    const double scale = std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + a + r;
    const double err = 1e-10 * (1.0 + scale);
    const double mu = r - std::sqrt(Dot(foot, foot)) - err;
    const double k = std::sqrt(P.R(2, 0) * P.R(2, 0) + P.R(2, 1) * P.R(2, 1)) * (1.0 - 1e-9);
    if (!(a > 1e-12 && mu > 0.0 && scale < 1e100)) return false;
    const double e = std::fmin(0.5 * mu, k * mu * mu / (8.0 * a));
    const double low = std::fmax(std::fabs(q.z) - err, 0.0), high = std::fabs(q.z) + err;
    return low * low + e * e > high * high;
}

namespace {
namespace circle_cylinder_detail {

// The cap's circle-disc result (A posed by P in the cap's frame): where A's
// point nearest the cap's plane stands over the cap clearly enough that no
// two rim points come as near, that point answers without the rims' search.
segment_state::Posed CapResult(const CCircle3D& A, double r, const Frame3x4& P) {
    namespace d = round_pairs_3d_detail;
    Vec3 q{}, foot{};
    const d::PlaneSide side = d::CircleBesidePlane(A.radius, P, q, foot);
    if (side == d::PlaneSide::kOneSide && Dot(foot, foot) < r * r && RimsFartherThanPointOverDisc(A.radius, r, P, q, foot))
        return segment_state::PosedOf(q, foot);
    return d::CircleDiscBeside<d::PosedResults>(A, r, P, side, q, foot);
}

RimOverCylinder RimOf(double a, const CCylinder3D& B, const Frame3x4& P, int side) {
    const double half = B.height / 2.0;
    const bool finiteThird = std::isfinite(P.R.m[6]) && std::isfinite(P.R.m[7]) && std::isfinite(P.R.m[8]);
    // A rim point's height is t.z + a (m2 c + m5 s), at most this (and its
    // rounding) in size.
    const double height = std::fabs(P.t.z) + std::fabs(a) * (std::fabs(P.R.m[2]) + std::fabs(P.R.m[5]));
    const double clear = 4e-12 * (1.0 + height + std::fabs(half));
    return {P, a, half, B.radius, side, finiteThird, side > 0 ? half : -half, clear};
}

struct RimMinimum {
    double v, theta;
};

// NearAt's point strays from At's by far less than zone (the series and the
// sample's own cosine and sine within 1e-15 of the true ones, rounding), its
// value by less than tol / 2.
struct NearReach {
    double zone, tol;
    bool nearable;
};

NearReach NearReachOf(const RimOverCylinder& rim, const Frame3x4& P, double speed, const CCylinder3D& B) {
    const double scale = 1.0 + std::fabs(P.t.x) + std::fabs(P.t.y) + std::fabs(P.t.z) + speed + std::fabs(B.radius) +
                         std::fabs(0.5 * B.height);
    return {3e-14 * scale, 1e-13 * scale, rim.finiteThird && scale < 1e100};
}

// The golden section over bracket k (from sample k's value vk) down to
// 1e-12, its least value and angle. Comparisons that stand clearly apart
// (by tol) are decided on NearAt's values while nearable; from the first
// that does not on, every value is At's own, so each comparison comes out
// as it does on At's values alone.
template <int kPath>
RimMinimum GoldenOverBracket(const RimOverCylinder& rim, int k, double vk, const NearReach& reach) {
    const double zone = reach.zone, tol = reach.tol;
    constexpr double kGold = 0.6180339887498949;
    const auto f = [&](double theta) __attribute__((always_inline)) {
        return rim.AtOf<kPath>(std::cos(theta), std::sin(theta));
    };
    double lo = (k - 1) * kRimStep, hi = (k + 1) * kRimStep;
    // w: the bracket's width hi - lo, kept as each step narrows it.
    double w = hi - lo, c = hi - kGold * w, d = lo + kGold * w, fc, fd;
    double m = vk, mTheta = k * kRimStep;
    bool fresh = true;
    if (kPath != kPlain && reach.nearable) {
        const RimAngles& angles = RimSampleAngles();
        const double tk = mTheta;
        const RimOverCylinder::Turn turn = rim.TurnAt(angles.c[k], angles.s[k]);
        fc = rim.NearAt<kPath == kBeyondCap>(turn, c - tk, zone), fd = rim.NearAt<kPath == kBeyondCap>(turn, d - tk, zone);
        bool mNear = false;
        // A point held to m: clearly below it (it holds m now), clearly above
        // it (0 both), or neither (then the code stop).
        const auto held = [&](double theta, double v, int stop) __attribute__((always_inline)) {
            if (theta == mTheta) return 0;
            if (v + tol < m) {
                m = v, mTheta = theta, mNear = true;
                return 0;
            }
            return v > m + tol ? 0 : stop;
        };
        // One step: 0 on, else one past the stage where At's values take
        // over (0 a step's first test, 1 and 2 the tests of m, 3 the contact
        // test). The first step holds both points to m, a later one its new
        // point: an older one was held clearly above m (which only falls
        // since) or holds it. The point that holds m is not below it.
        const auto stepOn = [&](bool first) __attribute__((always_inline)) {
            const bool left = fc + tol < fd;
            if (!left && !(fc > fd + tol)) return 1;
            fresh = false;
            int stop = 0;
            if (left) {
                hi = d, d = c, fd = fc;
                w = hi - lo, c = hi - kGold * w;
                fc = rim.NearAt<kPath == kBeyondCap>(turn, c - tk, zone);
                stop = held(c, fc, 2);
                if (stop == 0 && first) stop = held(d, fd, 3);
            } else {
                lo = c, c = d, fc = fd;
                w = hi - lo, d = lo + kGold * w;
                fd = rim.NearAt<kPath == kBeyondCap>(turn, d - tk, zone);
                if (first) stop = held(c, fc, 2);
                if (stop == 0) stop = held(d, fd, 3);
            }
            return stop != 0 ? stop : m > tol ? 0 : 4;
        };
        // 4: past the last step.
        int stage = 4;
        if (w > 1e-12) {
            int stop = stepOn(true);
            while (stop == 0 && w > 1e-12) stop = stepOn(false);
            if (stop != 0) stage = stop - 1;
        }
        if (stage == 4) {
            if (mNear) m = f(mTheta);
            return {m, mTheta};
        }
        fc = f(c), fd = f(d);
        if (mNear) m = mTheta == c ? fc : mTheta == d ? fd : f(mTheta);
        switch (stage) {
            case 1:
                if (fc < m) m = fc, mTheta = c;
                [[fallthrough]];
            case 2:
                if (fd < m) m = fd, mTheta = d;
                [[fallthrough]];
            case 3:
                if (m <= 0.0) return {m, mTheta};
                break;
            default:
                break;
        }
    } else {
        fc = f(c), fd = f(d);
    }
    // The first step holds both points to m.
    if (fresh && w > 1e-12) {
        if (fc <= fd) {
            hi = d, d = c, fd = fc;
            w = hi - lo, c = hi - kGold * w;
            fc = f(c);
        } else {
            lo = c, c = d, fc = fd;
            w = hi - lo, d = lo + kGold * w;
            fd = f(d);
        }
        if (fc < m) m = fc, mTheta = c;
        if (fd < m) m = fd, mTheta = d;
        if (m <= 0.0) return {m, mTheta};
    }
    // A point once held to m stays at or above it: each step holds only
    // its new point. No value comes below 0, so m <= 0 ends the search where
    // m changes (entered at 0, the search keeps it where it is).
    while (w > 1e-12) {
        if (fc <= fd) {
            hi = d, d = c, fd = fc;
            w = hi - lo, c = hi - kGold * w;
            fc = f(c);
            if (fc < m) {
                m = fc, mTheta = c;
                if (m <= 0.0) break;
            }
        } else {
            lo = c, c = d, fc = fd;
            w = hi - lo, d = lo + kGold * w;
            fd = f(d);
            if (fd < m) {
                m = fd, mTheta = d;
                if (m <= 0.0) break;
            }
        }
    }
    return {m, mTheta};
}

// The search over the rim: brackets that cannot come below the best so far
// change nothing; they are passed over, and samples taken only where a
// bracket asks for them. Whether some bracket came below bestV (then its
// least value and angle in bestV and bestTheta).
template <int kPath>
bool SearchRim(const RimOverCylinder& rim, double speed, double slack, const NearReach& reach, double& bestV,
               double& bestTheta) {
    const RimAngles& angles = RimSampleAngles();
    double v[kRimSamples];
    bool known[kRimSamples] = {};
    // Beyond a cap, samples come in pairs (k even and k + 1) in the
    // machine's double lanes: a sample's neighbour is mostly asked for too.
#if defined(__SSE2__)
    const RimLanes lanes(rim);
#endif
    const auto sample = [&](int k) __attribute__((always_inline)) {
#if defined(__SSE2__)
        if (kPath == kBeyondCap) {
            if (!known[k]) {
                const int j = k & ~1;
                lanes.FiniteAtPair(angles.c + j, angles.s + j, v + j);
                known[j] = known[j + 1] = true;
            }
            return v[k];
        }
#endif
        if (!known[k]) v[k] = rim.AtOf<kPath>(angles.c[k], angles.s[k]), known[k] = true;
        return v[k];
    };
    const double perReach = 1.0 / (speed * kRimStep);
    bool found = false;
    for (int k = 0; k < kRimSamples; ++k) {
        const int passed = CircleCylinderBracketsPassedOver(sample(k), bestV, perReach, slack);
        if (passed > 0) {
            k += passed - 1;
            continue;
        }
        const double before = sample(k == 0 ? kRimSamples - 1 : k - 1);
        const double after = sample(k == kRimSamples - 1 ? 0 : k + 1);
        if (v[k] > before || v[k] > after) continue;
        const RimMinimum r = GoldenOverBracket<kPath>(rim, k, v[k], reach);
        if (r.v < bestV) bestV = r.v, bestTheta = r.theta, found = true;
    }
    return found;
}

}  // namespace circle_cylinder_detail
}  // namespace

namespace {
namespace circle_cylinder_detail {

using segment_state::Ends;

// PieceDistanceResult's chain for the cap about (0, 0, z), the disc-circle
// pair answering mirrored: its steps on plain numbers (the frame products
// inline, the cap's identity folded; the radius as CDisc3D clamps it), the
// cap's own result the one segment built.
Ends CapEnds(const CCircle3D& A, double radius, double z, const Frame3x4& P) {
    const double r = radius > 0.0 ? radius : 0.0;
    Frame3x4 Q, pose, R;
    InvertFrameInto(P, Q);
    PreComposeFrames(Q, Frame3x4{kIdentityRotation, Vec3{0.0, 0.0, z}}, pose);
    InvertFrameInto(pose, R);
    return segment_state::MovedReversed(segment_state::MovedReversed(CapResult(A, r, R), pose), P);
}

// CylinderDistanceResult for the circle on plain numbers: the axis
// segment's result (the segment-circle pair answering mirrored), then the
// cap's where it ends at a cap's centre, else moved out to the side.
Ends AxisEnds(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P) {
    const double h = 0.5 * B.height;
    const Vec3 top{0.0, 0.0, h}, bottom{0.0, 0.0, -h};
    const segment_state::Posed axis = segment_state::PosedOf<segment_state::AlongDirection>(top, bottom);
    Frame3x4 Q, pose;
    InvertFrameInto(P, Q);
    PreComposeFrames(Q, axis.pose, pose);
    Vec3 from, to;
    const double w = SegmentCirclePoints(axis.length, A.radius, pose, from, to);
    const Ends S = segment_state::MovedReversed(std::isinf(w) ? segment_state::kNoResult : segment_state::EndsOf(from, to), P);
    return CylinderRuleEnds(S, P, h, B.radius, [&](double z) { return CapEnds(A, B.radius, z, P); });
}

// CircleCylinderDistanceResult's ends: the segment is built from them.
Ends CircleCylinderEnds(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P) {
    // Wholly beyond a cap's plane, the axis result ends at that cap's centre:
    // the cap's result is the first answer, the axis result unneeded.
    const int side = CircleBeyondCylinderCap(std::fmax(A.radius, 0.0), B, P);
    const Ends best = side != 0 ? CapEnds(A, B.radius, side > 0 ? 0.5 * B.height : -(0.5 * B.height), P)
                                : AxisEnds(A, B, P);
    if (!(std::fabs(best.length) > 1e-12)) return best;
    const double a = std::fmax(A.radius, 0.0);
    const RimOverCylinder rim = RimOf(a, B, P, side);
    const double speed = CircleCylinderRimSpeed(P, a), slack = CircleCylinderRimSlack(P, speed, B);
    const NearReach reach = NearReachOf(rim, P, speed, B);
    double bestV = best.length, bestTheta = 0.0;
    const bool found = !reach.nearable ? SearchRim<kPlain>(rim, speed, slack, reach, bestV, bestTheta)
                       : side != 0     ? SearchRim<kBeyondCap>(rim, speed, slack, reach, bestV, bestTheta)
                                       : SearchRim<kByTheAxis>(rim, speed, slack, reach, bestV, bestTheta);
    if (!found) return best;
    const Vec3 at = round_pairs_3d_detail::Mapped(P, {a * std::cos(bestTheta), a * std::sin(bestTheta), 0.0});
    return segment_state::EndsOf(at, PointCylinderPoint3D(B, at));
}

}  // namespace circle_cylinder_detail
}  // namespace

void CircleCylinderPoints(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P, Vec3& from, Vec3& to) {
    const segment_state::Ends e = circle_cylinder_detail::CircleCylinderEnds(A, B, P);
    from = e.start, to = e.end;
}

CSegment3D CircleCylinderDistanceResult(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P) {
    Vec3 from, to;
    CircleCylinderPoints(A, B, P, from, to);
    return CSegment3D(from, to);
}

double CircleCylinderDistance(const CCircle3D& A, const CCylinder3D& B, const Frame3x4& P) {
    return circle_cylinder_detail::CircleCylinderEnds(A, B, P).length;
}

void CircleCylinderBracketMinimum(double a, const CCylinder3D& B, const Frame3x4& P, int side, int k, bool near,
                                  double& v, double& theta) {
    namespace cc = circle_cylinder_detail;
    const cc::RimOverCylinder rim = cc::RimOf(a, B, P, side);
    cc::NearReach reach = cc::NearReachOf(rim, P, CircleCylinderRimSpeed(P, a), B);
    reach.nearable = reach.nearable && near;
    const cc::RimAngles& angles = cc::RimSampleAngles();
    const double vk = rim.At(angles.c[k], angles.s[k]);
    const cc::RimMinimum r = !reach.nearable ? cc::GoldenOverBracket<cc::kPlain>(rim, k, vk, reach)
                             : side != 0     ? cc::GoldenOverBracket<cc::kBeyondCap>(rim, k, vk, reach)
                                             : cc::GoldenOverBracket<cc::kByTheAxis>(rim, k, vk, reach);
    v = r.v, theta = r.theta;
}

double CircleCylinderRimNearValue(double a, const CCylinder3D& B, const Frame3x4& P, int side, int k, double theta,
                                  double& plain, double& tol) {
    namespace cc = circle_cylinder_detail;
    const cc::RimOverCylinder rim = cc::RimOf(a, B, P, side);
    const cc::NearReach reach = cc::NearReachOf(rim, P, CircleCylinderRimSpeed(P, a), B);
    const cc::RimAngles& angles = cc::RimSampleAngles();
    plain = rim.At(std::cos(theta), std::sin(theta)), tol = reach.tol;
    const double delta = theta - k * cc::kRimStep;
    const cc::RimOverCylinder::Turn turn = rim.TurnAt(angles.c[k], angles.s[k]);
    return side != 0 ? rim.NearAt<true>(turn, delta, reach.zone) : rim.NearAt<false>(turn, delta, reach.zone);
}

double CircleCylinderRimSearchValue(double a, const CCylinder3D& B, const Frame3x4& P, int side, double theta,
                                    double& plain) {
    namespace cc = circle_cylinder_detail;
    const cc::RimOverCylinder rim = cc::RimOf(a, B, P, side);
    const cc::NearReach reach = cc::NearReachOf(rim, P, CircleCylinderRimSpeed(P, a), B);
    const double c = std::cos(theta), s = std::sin(theta);
    plain = rim.At(c, s);
    return !reach.nearable ? plain : side != 0 ? rim.FiniteAt<true>(c, s) : rim.FiniteAt<false>(c, s);
}
