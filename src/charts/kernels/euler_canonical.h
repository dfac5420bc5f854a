// The one implementation behind every Euler-angle kernel of the charts.
//
// Each of the twelve sequences is evaluated in its canonical axes (x', y', z'
// = the axes of the first letter, of the second letter and of the remaining
// one), where it becomes ABC (Tait-Bryan) or ABA (proper Euler) with the
// canonical angles A_i = sigma a_i; sigma is -1 when the relabelling is a
// reflection. With the canonical record (S_i, C_i) and the natural rates r the
// canonical angular velocity is P w = J r, J with the columns (1, 0, 0),
// (0, C1, S1) and b3 = (S2, -S1 C2, C1 C2) resp. (C2, S1 S2, -C1 S2); the
// record moves as dS_i = sigma C_i r_i, dC_i = -sigma S_i r_i. Relabelling
// only moves elements.
//
// Internal to the kernels: the named members in rotation_to_euler.h,
// euler_to_rotation.h, frame_to_jets.h and jets_to_frame.h are the interface.
#pragma once

#include <cmath>
#include <numbers>

#include "charts/kernels/chart_kernel_types.h"
#include "math/frames/angle_sequences.h"
#include "math/frames/frame_algebra.h"

namespace chart_euler {

// Below this the middle cosine (Tait-Bryan) or sine (proper Euler) of a
// record counts as singular: the record falls back to the combined angle.
inline constexpr double kRecordSingularBand = 1e-8;
inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHalfPi = std::numbers::pi / 2;
inline constexpr double kTwoPi = 2 * std::numbers::pi;

inline double Get(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline void Set(Vec3& v, int i, double x) {
    if (i == 0)
        v.x = x;
    else if (i == 1)
        v.y = x;
    else
        v.z = x;
}
inline Vec3 Load(const double* p) { return {p[0], p[1], p[2]}; }
inline void Store(const Vec3& v, double* p) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// I, J, K: the natural axes of x', y', z'.
template <int I, int J, int K, bool Proper>
struct Sequence {
    static constexpr int kAxis[3] = {I, J, K};
    static constexpr bool kProper = Proper;
    static constexpr double kSigma = (J == (I + 1) % 3) ? 1.0 : -1.0;

    static Vec3 ToCanonical(const Vec3& v) { return {Get(v, I), Get(v, J), Get(v, K)}; }
    static Vec3 FromCanonical(const Vec3& c) {
        Vec3 v;
        Set(v, I, c.x);
        Set(v, J, c.y);
        Set(v, K, c.z);
        return v;
    }
    static RotationMatrix ToCanonical(const RotationMatrix& r) {
        RotationMatrix c;
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) c(a, b) = r(kAxis[a], kAxis[b]);
        return c;
    }
    static RotationMatrix FromCanonical(const RotationMatrix& c) {
        RotationMatrix r;
        for (int b = 0; b < 3; ++b)
            for (int a = 0; a < 3; ++a) r(kAxis[a], kAxis[b]) = c(a, b);
        return r;
    }
};

// The twelve sequences, each with the angle extractor of the geometry kernel.
struct SeqCBA : Sequence<2, 1, 0, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesZYXFromRotation(a, r); }
};
struct SeqCAB : Sequence<2, 0, 1, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesZXYFromRotation(a, r); }
};
struct SeqBCA : Sequence<1, 2, 0, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesYZXFromRotation(a, r); }
};
struct SeqBAC : Sequence<1, 0, 2, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesYXZFromRotation(a, r); }
};
struct SeqACB : Sequence<0, 2, 1, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesXZYFromRotation(a, r); }
};
struct SeqABC : Sequence<0, 1, 2, false> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesXYZFromRotation(a, r); }
};
struct SeqCBC : Sequence<2, 1, 0, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesZYZFromRotation(a, r); }
};
struct SeqCAC : Sequence<2, 0, 1, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesZXZFromRotation(a, r); }
};
struct SeqBCB : Sequence<1, 2, 0, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesYZYFromRotation(a, r); }
};
struct SeqBAB : Sequence<1, 0, 2, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesYXYFromRotation(a, r); }
};
struct SeqACA : Sequence<0, 2, 1, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesXZXFromRotation(a, r); }
};
struct SeqABA : Sequence<0, 1, 2, true> {
    static void Extract(Vec3& a, const RotationMatrix& r) { AnglesXYXFromRotation(a, r); }
};

// ---- Angles of a matrix ------------------------------------------------------
// The geometry kernel's extractors take atan2 of the vanishing entries at a
// singular rotation (the identity comes out as a half turn in ZYZ); here the
// third angle is 0 there and the first carries the whole turn about the
// first axis, read from the second axis' column.
template <class S>
void ExtractPrincipalAngles(const RotationMatrix& r, double* out) {
    constexpr int i = S::kAxis[0], j = S::kAxis[1], k = S::kAxis[2];
    Vec3 a;
    S::Extract(a, r);
    const bool singular = S::kProper ? (r(j, i) == 0.0 && r(k, i) == 0.0) : (r(j, k) == 0.0 && r(k, k) == 0.0);
    if (singular) {
        a.x = std::atan2(S::kSigma * r(k, j), r(j, j));
        a.z = 0.0;
        if (S::kProper) a.y = std::atan2(std::sqrt(r(i, j) * r(i, j) + r(i, k) * r(i, k)), r(i, i));
    }
    Store(a, out);
}

// ---- Records ---------------------------------------------------------------------

// Reference middle angle moved into [-pi, pi) when outside, then to the
// canonical sign.
inline double CanonicalReference(double middle, double sigma) {
    if (middle < -kPi || middle >= kPi) middle -= kTwoPi * std::floor((middle + kPi) / kTwoPi);
    return sigma * middle;
}

inline SinCos3 TaitBryanRecord(const RotationMatrix& m, double referenceMiddle, double sigma) {
    SinCos3 q;
    q.sb = m(0, 2);
    q.cb = std::sqrt(m(1, 2) * m(1, 2) + m(2, 2) * m(2, 2));
    if (std::fabs(q.cb) > kRecordSingularBand) {
        q.sa = -m(1, 2) / q.cb;
        q.ca = m(2, 2) / q.cb;
        q.sc = -m(0, 1) / q.cb;
        q.cc = m(0, 0) / q.cb;
    } else {
        q.sa = m(2, 1);
        q.ca = m(1, 1);
        q.sc = 0.0;
        q.cc = 1.0;
    }
    const double w = CanonicalReference(referenceMiddle, sigma);
    const bool nearSide = std::fabs(w) < kHalfPi;
    // At a middle cosine of exactly 0 both solutions share the middle angle;
    // switching would only move pi between the outer angles and leave the
    // record out of step with the angles extracted beside it.
    const bool other = (nearSide && q.sb * w < 0.0) || (!nearSide && q.sb * w > 0.0);
    if (other && q.cb != 0.0) {
        q.sa = -q.sa;
        q.ca = -q.ca;
        q.cb = -q.cb;
        q.sc = -q.sc;
        q.cc = -q.cc;
    }
    return q;
}

inline SinCos3 ProperRecord(const RotationMatrix& m, double referenceMiddle, double sigma) {
    SinCos3 q;
    q.cb = m(0, 0);
    q.sb = sigma * std::sqrt(m(1, 0) * m(1, 0) + m(2, 0) * m(2, 0));
    if (std::fabs(q.sb) > kRecordSingularBand) {
        const double inv = 1.0 / q.sb;
        q.sa = m(1, 0) * inv;
        q.ca = -m(2, 0) * inv;
        q.sc = m(0, 1) * inv;
        q.cc = m(0, 2) * inv;
    } else {
        q.sa = m(2, 1);
        q.ca = m(1, 1);
        q.sc = 0.0;
        q.cc = 1.0;
    }
    const double w = CanonicalReference(referenceMiddle, sigma);
    if (q.sb * w < 0.0) {
        q.sa = -q.sa;
        q.ca = -q.ca;
        q.sb = -q.sb;
        q.sc = -q.sc;
        q.cc = -q.cc;
    }
    return q;
}

template <bool Proper>
SinCos3 Record(const RotationMatrix& canonical, double referenceMiddle, double sigma) {
    return Proper ? ProperRecord(canonical, referenceMiddle, sigma)
                  : TaitBryanRecord(canonical, referenceMiddle, sigma);
}

// ---- The rate matrix and its derivatives --------------------------------------

// The third column of J from the record.
template <bool Proper>
Vec3 ThirdColumn(const SinCos3& q) {
    return Proper ? Vec3{q.cb, q.sa * q.sb, -q.ca * q.sb} : Vec3{q.sb, -q.sa * q.cb, q.ca * q.cb};
}

// J x with the third column b3 (from the record or from the matrix).
inline Vec3 ApplyJ(const SinCos3& q, const Vec3& b3, const Vec3& x) {
    return {x.x + x.z * b3.x, q.ca * x.y + x.z * b3.y, q.sa * x.y + x.z * b3.z};
}

// J' r, with w = P w (J r) supplying the terms of the first rate.
template <bool Proper>
Vec3 JdotRates(const SinCos3& q, double sigma, const Vec3& r, const Vec3& w) {
    const double r23 = r.y * r.z;
    if (Proper)
        return {sigma * (-q.sb * r23), sigma * (-r.x * w.z + q.sa * q.cb * r23),
                sigma * (r.x * w.y - q.ca * q.cb * r23)};
    return {sigma * (q.cb * r23), sigma * (-r.x * w.z + q.sa * q.sb * r23), sigma * (r.x * w.y - q.ca * q.sb * r23)};
}

// 2 J' s + J'' r: the part of P zeta without the angle jerks, for rates r
// with accelerations s.
template <bool Proper>
Vec3 JerkTerms(const SinCos3& q, double sigma, const Vec3& r, const Vec3& s) {
    const double S1 = q.sa, C1 = q.ca, S2 = q.sb, C2 = q.cb;
    // Second column (0, C1, S1) and its derivatives.
    const Vec3 e2 = {0.0, -S1, C1};
    const Vec3 dcol2 = (sigma * r.x) * e2;
    const Vec3 ddcol2 = (sigma * s.x) * e2 + (r.x * r.x) * Vec3{0.0, -C1, -S1};
    // Third column: d col3 = sigma (r2 X + r1 Y).
    Vec3 X, Y, XX, XY, YY;
    if (Proper) {
        X = {-S2, S1 * C2, -C1 * C2};
        Y = {0.0, C1 * S2, S1 * S2};
        XX = {-C2, -S1 * S2, C1 * S2};
        XY = {0.0, C1 * C2, S1 * C2};
        YY = {0.0, -S1 * S2, C1 * S2};
    } else {
        X = {C2, S1 * S2, -C1 * S2};
        Y = {0.0, -C1 * C2, -S1 * C2};
        XX = {-S2, S1 * C2, -C1 * C2};
        XY = {0.0, C1 * S2, S1 * S2};
        YY = {0.0, S1 * C2, -C1 * C2};
    }
    const Vec3 dcol3 = sigma * ((r.y * X) + (r.x * Y));
    const Vec3 ddcol3 = sigma * ((s.y * X) + (s.x * Y)) + (r.y * r.y) * XX + (2.0 * r.x * r.y) * XY + (r.x * r.x) * YY;
    return 2.0 * ((s.y * dcol2) + (s.z * dcol3)) + (r.y * ddcol2) + (r.z * ddcol3);
}

// ---- The 3x3 systems J x = b --------------------------------------------------

template <bool Proper>
Vec3 SolveRates(const SinCos3& q, const Vec3& b) {
    Vec3 x;
    if (Proper) {
        SolveAngleRateSystemGuarded(q, b, x);
    } else if (q.cb == 0.0) {
        // Exactly singular: the first and third axes coincide, the third rate
        // is taken as 0 and the middle one is the component along the middle
        // axis, so no infinity reaches a setpoint.
        x = {b.x, q.ca * b.y + q.sa * b.z, 0.0};
    } else {
        SolveAngleRateSystem(q, b, x);
    }
    return x;
}

// ---- Rotation to angles ------------------------------------------------------------

// The kernel: angles of orders 0 to Hi from work, which is left in canonical
// axes when Hi >= 1. Outputs above Hi are not touched (and may be null).
template <class S, int Hi>
void RotationToEuler(RotationState& work, double* a, double* r, double* s, double* u) {
    ExtractPrincipalAngles<S>(work.R, a);
    if (Hi < 1) return;
    work.R = S::ToCanonical(work.R);
    work.w = S::ToCanonical(work.w);
    if (Hi >= 2) work.alpha = S::ToCanonical(work.alpha);
    if (Hi >= 3) work.zeta = S::ToCanonical(work.zeta);
    const SinCos3 q = Record<S::kProper>(work.R, a[1], S::kSigma);
    const Vec3 rates = SolveRates<S::kProper>(q, work.w);
    Store(rates, r);
    if (Hi < 2) return;
    const Vec3 accelerations = SolveRates<S::kProper>(q, work.alpha - JdotRates<S::kProper>(q, S::kSigma, rates, work.w));
    Store(accelerations, s);
    if (Hi < 3) return;
    const Vec3 jerks = SolveRates<S::kProper>(q, work.zeta - JerkTerms<S::kProper>(q, S::kSigma, rates, accelerations));
    Store(jerks, u);
}

// ---- Angles to rotation --------------------------------------------------------------

// Orders Lo to Hi. Lo = 0 builds R from the angles; otherwise R (and for
// Lo = 2 the angular velocity) must be in the state, and of the angles only
// the middle one is read, as the branch reference. Canonical: the vectors
// are written in canonical component order (the base-order kernels).
template <class S, int Lo, int Hi, bool Canonical>
void EulerToRotation(const double* a, const double* r, const double* s, const double* u, RotationState& st) {
    SinCos3 q = {0, 1, 0, 1, 0, 1};
    RotationMatrix m;
    if (Lo == 0) {
        const Vec3 angles = Load(a);
        if (S::kProper) {
            if (S::kSigma > 0)
                RotationFromAnglesXYX(angles, q, m);
            else
                RotationFromNegatedAnglesXYX(angles, q, m);
        } else {
            if (S::kSigma > 0)
                RotationFromAnglesXYZ(angles, q, m);
            else
                RotationFromNegatedAnglesXYZ(angles, q, m);
        }
    } else {
        m = S::ToCanonical(st.R);
        q = Record<S::kProper>(m, a[1], S::kSigma);
    }
    const Vec3 b3 = S::kProper ? Column(m, 0) : Column(m, 2);
    Vec3 rates = {0, 0, 0}, accelerations = {0, 0, 0}, w = {0, 0, 0}, alpha = {0, 0, 0}, zeta = {0, 0, 0};
    if (Hi >= 1) rates = Load(r);
    if (Hi >= 2) accelerations = Load(s);
    if (Lo <= 1 && Hi >= 1)
        w = ApplyJ(q, b3, rates);
    else if (Lo == 2)
        w = S::ToCanonical(st.w);
    if (Lo <= 2 && Hi >= 2) alpha = ApplyJ(q, b3, accelerations) + JdotRates<S::kProper>(q, S::kSigma, rates, w);
    if (Hi >= 3) zeta = ApplyJ(q, b3, Load(u)) + JerkTerms<S::kProper>(q, S::kSigma, rates, accelerations);

    if (Lo == 0) st.R = S::FromCanonical(m);
    if (Lo <= 1 && Hi >= 1) st.w = Canonical ? w : S::FromCanonical(w);
    if (Lo <= 2 && Hi >= 2) st.alpha = Canonical ? alpha : S::FromCanonical(alpha);
    if (Hi >= 3) st.zeta = Canonical ? zeta : S::FromCanonical(zeta);
}

}  // namespace chart_euler
