/*
 * Converts between angle triples and rotation matrices and turns angular velocities into angle
 * rates, with the trigonometry written out for two axis sequences only, XYZ and XYX. Other
 * sequences renumber the axes: builders do so after forming the matrix, extractors undo it before
 * reading the angles. A cyclic renumbering keeps the sense of rotation, while a swap of two axes
 * mirrors it and is therefore paired with the negated formulas. The rate solvers read sines and
 * cosines from a cache that a base builder must have filled first.
 */
#include "math/frames/angle_sequences.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;
// Below this |sin| an angle counts as a multiple of pi for the rate solvers.
constexpr double kSingularSine = 1e-8;
// Cache of a discarded builder call: three (0, 1) pairs.
constexpr SinCos3 kNeutralCache = {0, 1, 0, 1, 0, 1};

// sin(+-0) = +-0 and cos(+-0) = 1 exactly: the angles a planar chart keeps
// at zero (two of three) cost no call.
void SinCosOf(double x, double& s, double& c) {
    if (x == 0.0) {
        s = x;
        c = 1.0;
        return;
    }
    s = std::sin(x);
    c = std::cos(x);
}

// All six entries are rewritten, so earlier cache content has no influence.
void FillCache(SinCos3& cache, double a, double b, double c) {
    SinCosOf(a, cache.sa, cache.ca);
    SinCosOf(b, cache.sb, cache.cb);
    SinCosOf(c, cache.sc, cache.cc);
}

// Rx(a) Ry(b) Rz(c) from its pairs, by columns.
void XYZFromPairs(const SinCos3& p, RotationMatrix& r) {
    const double sa = p.sa, ca = p.ca, sb = p.sb, cb = p.cb, sc = p.sc, cc = p.cc;
    // With a = b = 0 and c = 90 degrees the first column is (0, 1, 0): the x axis turns onto y.
    r(0, 0) = cb * cc;
    r(1, 0) = ca * sc + sa * sb * cc;
    r(2, 0) = sa * sc - ca * sb * cc;
    r(0, 1) = -cb * sc;
    r(1, 1) = ca * cc - sa * sb * sc;
    r(2, 1) = sa * cc + ca * sb * sc;
    r(0, 2) = sb;
    r(1, 2) = -sa * cb;
    r(2, 2) = ca * cb;
}

// Rx(a) Ry(b) Rx(c) from its pairs, by columns.
void XYXFromPairs(const SinCos3& p, RotationMatrix& r) {
    const double sa = p.sa, ca = p.ca, sb = p.sb, cb = p.cb, sc = p.sc, cc = p.cc;
    // The first row and first column contain no sums, which is why ExtractXYX reads its angles
    // from them.
    r(0, 0) = cb;
    r(1, 0) = sa * sb;
    r(2, 0) = -ca * sb;
    r(0, 1) = sb * sc;
    r(1, 1) = ca * cc - sa * cb * sc;
    r(2, 1) = sa * cc + ca * cb * sc;
    r(0, 2) = sb * cc;
    r(1, 2) = -ca * sc - sa * cb * cc;
    r(2, 2) = ca * cb * cc - sa * sc;
}

// Conjugation by the axis relabelling k -> P_k: element (i, j) moves to
// (P_i, P_j). A fixed exchange of elements.
template <int P0, int P1, int P2>
void Relabel(RotationMatrix& m) {
    constexpr int p[3] = {P0, P1, P2};
    // The copy is needed because targets overlap sources: under <1, 2, 0> element (0, 1) lands on
    // (1, 2), whose own value still has to move to (2, 0).
    const RotationMatrix in = m;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) m(p[i], p[j]) = in(i, j);
}

// The relabellings of the sequence table (swaps are their own inverse).
void SwapYZ(RotationMatrix& m) { Relabel<0, 2, 1>(m); }
void SwapXY(RotationMatrix& m) { Relabel<1, 0, 2>(m); }
void SwapXZ(RotationMatrix& m) { Relabel<2, 1, 0>(m); }

void ExtractXYZ(Vec3& angles, const RotationMatrix& r) {
    // -r(1, 2) and r(2, 2) are sa cb and ca cb, so a positive cb cancels in atan2. The root is
    // |cb|, which keeps the middle angle within a quarter turn: (0, 120, 0) degrees comes back as
    // the equal rotation (-180, 60, -180).
    angles = {std::atan2(-r(1, 2), r(2, 2)),
              std::atan2(r(0, 2), std::sqrt(r(1, 2) * r(1, 2) + r(2, 2) * r(2, 2))),
              std::atan2(-r(0, 1), r(0, 0))};
}

void ExtractNegatedXYZ(Vec3& angles, const RotationMatrix& r) {
    // In a matrix built from -a, -b, -c the sines change sign and the cosines do not, so only the
    // first argument of each atan2 differs from ExtractXYZ.
    angles = {std::atan2(r(1, 2), r(2, 2)),
              std::atan2(-r(0, 2), std::sqrt(r(1, 2) * r(1, 2) + r(2, 2) * r(2, 2))),
              std::atan2(r(0, 1), r(0, 0))};
}

void ExtractXYX(Vec3& angles, const RotationMatrix& r) {
    // r(1, 0) is sa sb and -r(2, 0) is ca sb. The root is |sb|, so the middle angle starts between
    // 0 and pi, and the normalization may then negate it.
    angles = {std::atan2(r(1, 0), -r(2, 0)),
              std::atan2(std::sqrt(r(0, 2) * r(0, 2) + r(0, 1) * r(0, 1)), r(0, 0)),
              std::atan2(r(0, 1), r(0, 2))};
    NormalizeProperEulerAngles(angles);
}

void ExtractNegatedXYX(Vec3& angles, const RotationMatrix& r) {
    // Negating the angles keeps products of two sines but flips those with a single sine, hence
    // the changed signs on r(2, 0) and r(0, 2) alone.
    angles = {std::atan2(r(1, 0), r(2, 0)),
              std::atan2(std::sqrt(r(0, 2) * r(0, 2) + r(0, 1) * r(0, 1)), r(0, 0)),
              std::atan2(r(0, 1), -r(0, 2))};
    NormalizeProperEulerAngles(angles);
}

// Never returns 0, so an angle of exactly 0 still gets its half turn in NormalizeProperEulerAngles
// and becomes -pi.
double SignOrPlus(double x) { return x < 0.0 ? -1.0 : 1.0; }

}  // namespace

void RotationFromAnglesXYZ(const Vec3& angles, SinCos3& cache, RotationMatrix& out) {
    FillCache(cache, angles.x, angles.y, angles.z);
    XYZFromPairs(cache, out);
}

void RotationFromNegatedAnglesXYZ(const Vec3& angles, SinCos3& cache, RotationMatrix& out) {
    FillCache(cache, -angles.x, -angles.y, -angles.z);
    XYZFromPairs(cache, out);
}

void RotationFromAnglesXYX(const Vec3& angles, SinCos3& cache, RotationMatrix& out) {
    FillCache(cache, angles.x, angles.y, angles.z);
    XYXFromPairs(cache, out);
}

void RotationFromNegatedAnglesXYX(const Vec3& angles, SinCos3& cache, RotationMatrix& out) {
    FillCache(cache, -angles.x, -angles.y, -angles.z);
    XYXFromPairs(cache, out);
}

void RotationFromAnglesXZY(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYZ(angles, cache, out);
    // Exchanging y and z is a reflection: it turns Rx(-a) into Rx(a) and Ry(-b) into Rz(b), which
    // cancels the negation of the base.
    SwapYZ(out);
}

void RotationFromAnglesYXZ(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYZ(angles, cache, out);
    SwapXY(out);
}

void RotationFromAnglesYZX(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    // The cycle x, y, z to y, z, x preserves handedness, so the angles go in without negation.
    RotationFromAnglesXYZ(angles, cache, out);
    PermuteRotationAxesCyclic(out, true);
}

void RotationFromAnglesZYX(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYZ(angles, cache, out);
    SwapXZ(out);
}

void RotationFromAnglesXZX(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYX(angles, cache, out);
    SwapYZ(out);
}

void RotationFromAnglesYXY(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYX(angles, cache, out);
    SwapXY(out);
}

void RotationFromAnglesYZY(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromAnglesXYX(angles, cache, out);
    PermuteRotationAxesCyclic(out, true);
}

void RotationFromAnglesZYZ(const Vec3& angles, RotationMatrix& out) {
    SinCos3 cache = kNeutralCache;
    RotationFromNegatedAnglesXYX(angles, cache, out);
    SwapXZ(out);
}

void PermuteRotationAxesCyclic(RotationMatrix& m, bool forward) {
    if (forward)
        Relabel<1, 2, 0>(m);
    else
        Relabel<2, 0, 1>(m);
}

void AnglesXYZFromRotation(Vec3& angles, RotationMatrix rotation) { ExtractXYZ(angles, rotation); }

// The matrix arrives by value, so relabelling it leaves the caller's matrix unchanged. The swap is
// its own inverse and restores the negated XYZ form.
void AnglesXZYFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapYZ(rotation);
    ExtractNegatedXYZ(angles, rotation);
}

void AnglesYXZFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapXY(rotation);
    ExtractNegatedXYZ(angles, rotation);
}

void AnglesYZXFromRotation(Vec3& angles, RotationMatrix rotation) {
    // Backward here, because RotationFromAnglesYZX went forward.
    PermuteRotationAxesCyclic(rotation, false);
    ExtractXYZ(angles, rotation);
}

void AnglesZXYFromRotation(Vec3& angles, RotationMatrix rotation) {
    // Forward takes z to x, x to y and y to z, so ZXY reads as XYZ.
    PermuteRotationAxesCyclic(rotation, true);
    ExtractXYZ(angles, rotation);
}

void AnglesZYXFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapXZ(rotation);
    ExtractNegatedXYZ(angles, rotation);
}

void AnglesXYXFromRotation(Vec3& angles, RotationMatrix rotation) { ExtractXYX(angles, rotation); }

void AnglesXZXFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapYZ(rotation);
    ExtractNegatedXYX(angles, rotation);
}

void AnglesYXYFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapXY(rotation);
    ExtractNegatedXYX(angles, rotation);
}

void AnglesYZYFromRotation(Vec3& angles, RotationMatrix rotation) {
    PermuteRotationAxesCyclic(rotation, false);
    ExtractXYX(angles, rotation);
}

void AnglesZXZFromRotation(Vec3& angles, RotationMatrix rotation) {
    PermuteRotationAxesCyclic(rotation, true);
    ExtractXYX(angles, rotation);
}

void AnglesZYZFromRotation(Vec3& angles, RotationMatrix rotation) {
    SwapXZ(rotation);
    ExtractNegatedXYX(angles, rotation);
}

void NormalizeProperEulerAngles(Vec3& angles) {
    // A negative or NaN middle angle, or a third angle within a quarter turn,
    // already is the preferred solution.
    if (!(angles.y >= 0.0)) return;
    if (!(std::fabs(angles.z) > kHalfPi)) return;
    // In degrees, (10, 30, 170) becomes (-170, -30, -10), the same rotation. Taking off a half
    // turn of the angle's own sign keeps values between -pi and pi inside that range.
    angles.x -= SignOrPlus(angles.x) * std::numbers::pi;
    angles.y = -angles.y;
    angles.z -= SignOrPlus(angles.z) * std::numbers::pi;
}

// Solves w = a' (1, 0, 0) + b' (0, ca, sa) + c' (sb, -sa cb, ca cb), where the vectors are the
// three turning axes in the parent frame. The y and z rows give b' and c', then the x row gives
// a'. With a cache from the negated builder the results are the rates of -a, -b, -c.
void SolveAngleRateSystem(const SinCos3& cache, const Vec3& w, Vec3& rates) {
    const double sa = cache.sa, ca = cache.ca, sb = cache.sb, cb = cache.cb;
    double db, dc;
    // The other branch divides by sa. Here ca is close to 1 or -1, and the terms with sa are
    // neglected.
    if (std::fabs(sa) < kSingularSine) {
        db = w.y / ca;
        dc = w.z / (cb * ca);
    } else {
        // This combination of the y and z rows eliminates b'. For sa = 1, ca = 0, cb = 1 and w =
        // (0, -1, 0) it gives dc = 1, and the next line gives db = 0.
        dc = (ca * w.z - sa * w.y) / cb;
        db = (w.z - dc * ca * cb) / sa;
    }
    rates = {w.x - sb * dc, db, dc};
}

// The third axis is now (cb, sa sb, -ca sb), so sb takes the place of cb as divisor.
void SolveAngleRateSystemGuarded(const SinCos3& cache, const Vec3& w, Vec3& rates) {
    const double sa = cache.sa, ca = cache.ca, sb = cache.sb, cb = cache.cb;
    double db, dc;
    if (std::fabs(sa) < kSingularSine && std::fabs(sb) > kSingularSine) {
        db = w.y / ca;
        dc = -w.z / (sb * ca);
    } else if (std::fabs(sb) > kSingularSine) {
        dc = (sa * w.y - ca * w.z) / sb;
        db = (dc * ca * sb + w.z) / sa;
    } else {
        // First and third axes coincide: the third rate is taken as zero, and
        // the middle rate is the angular velocity's component along the
        // middle axis Rx(a) e_y = (0, cos a, sin a).
        dc = 0.0;
        db = ca * w.y + sa * w.z;
    }
    // In the coinciding case dc is 0, so the first rate takes all of w.x.
    rates = {w.x - cb * dc, db, dc};
}
