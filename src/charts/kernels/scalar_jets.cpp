/*
 * Carries atan2, Euclidean norms, acos, square root and asin through their time derivatives up to
 * the third. Each templated body writes its orders from the lowest up, since a higher derivative
 * is formed from the lower ones, and returns once the order given as template argument is reached.
 * The public functions at the end pick the orders, and some of them clear the output first. Where
 * a guard stops a norm or an acos, the remaining entries keep what the caller had in them.
 */
#include "charts/kernels/scalar_jets.h"

#include <cmath>

namespace {
namespace scalar_jets_detail {

// Below this |x0| (and |y0|) the quotient of atan2 is not formed.
constexpr double kAtan2Denominator = 1e-12;
// acos: how far outside [-1, 1] a value is still clamped, and the least
// 1 - x0^2 for which derivatives are formed.
constexpr double kAcosClampMargin = 1.00000001;
// With 1 - x0^2 above this band the factor 1 / sqrt(1 - x0^2) stays below 1e4; x0 may come within
// about 5e-9 of 1.
constexpr double kAcosDerivativeBand = 1e-8;

// Differentiates y = t x for the quotient's derivatives, then atan(t) by the chain rule. With y =
// (1, 2, 0, 0) and x = (1, 0, 0, 0): t = 1, t1 = 2, q = 0.5, so the derivatives are 1, -2 and 4.
template <int Hi>
void Atan2(double* out, const double* y, const double* x) {
    out[0] = std::atan2(y[0], x[0]);
    // Orders above Hi, and all derivatives where x0 and y0 are both tiny, stay at these zeros. The
    // clearing comes before y[1] and x[1] are read, so out must not overlap the inputs.
    out[1] = out[2] = out[3] = 0.0;
    if (Hi < 1) return;
    if (std::fabs(x[0]) > kAtan2Denominator) {
        const double t = y[0] / x[0];
        const double t1 = (y[1] - t * x[1]) / x[0];
        const double q = 1.0 / (1.0 + t * t);
        const double p1 = q * t1;
        out[1] = p1;
        if (Hi < 2) return;
        const double t2 = (y[2] - t * x[2] - 2.0 * t1 * x[1]) / x[0];
        const double p2 = q * t2 - 2.0 * t * p1 * p1;
        out[2] = p2;
        if (Hi < 3) return;
        const double t3 = (y[3] - t * x[3] - 3.0 * (t1 * x[2] + t2 * x[1])) / x[0];
        out[3] = q * t3 - 2.0 * p1 * ((2.0 * t * t * p1 + t1) * p1 + 3.0 * t * p2);
    } else if (std::fabs(y[0]) > kAtan2Denominator) {
        // Close to the vertical the quotient is turned over, as y/x would blow up. The angle is a
        // constant minus atan(g), and the factor 1 / (1 + g^2) is taken as 1: x = (0, 1, 0, 0)
        // with y = (2, 0, 0, 0) gives a rate of -0.5.
        const double g = x[0] / y[0];
        const double g1 = (x[1] - g * y[1]) / y[0];
        out[1] = -g1;
        if (Hi < 2) return;
        const double g2 = (x[2] - g * y[2] - 2.0 * g1 * y[1]) / y[0];
        out[2] = -g2;
        if (Hi < 3) return;
        out[3] = -(x[3] - g * y[3] - 3.0 * (g1 * y[2] + g2 * y[1])) / y[0];
    }
}

// Norm of N components, orders Lo..Hi of the derivatives (r0 written when
// Lo == 0, else read from out).
template <int N, int Lo, int Hi>
void Norm(double* out, const double* const* c) {
    double r0;
    if (Lo == 0) {
        double s = 0.0;
        for (int i = 0; i < N; ++i) s += c[i][0] * c[i][0];
        r0 = std::sqrt(s);
        out[0] = r0;
    } else {
        r0 = out[0];
    }
    // Written as a negation so that a NaN norm stops here as well as a zero one.
    if (!(r0 > 0.0) || Hi < 1) return;
    double s1 = 0.0;
    for (int i = 0; i < N; ++i) s1 += c[i][0] * c[i][1];
    const double r1 = s1 / r0;
    out[1] = r1;
    if (Hi < 2) return;
    double s2 = 0.0;
    for (int i = 0; i < N; ++i) s2 += c[i][1] * c[i][1] + c[i][0] * c[i][2];
    // Comes from differentiating r^2 = sum of c^2 twice. For components 3 and 4 with rates 1 and
    // 0: r0 = 5, r1 = 0.6 and r2 = (1 - 0.36) / 5 = 0.128.
    const double r2 = (s2 - r1 * r1) / r0;
    out[2] = r2;
    if (Hi < 3) return;
    double s3 = 0.0;
    for (int i = 0; i < N; ++i) s3 += c[i][0] * c[i][3] + 3.0 * c[i][1] * c[i][2];
    out[3] = (s3 - 3.0 * r1 * r2) / r0;
}

// Rounding can push a cosine just past 1: 1.000000005 gives the angle 0, whereas 1.1 passes
// through and acos returns NaN.
double ClampedAcos(double x) {
    if (x > 1.0 && x <= kAcosClampMargin) x = 1.0;
    if (x < -1.0 && x >= -kAcosClampMargin) x = -1.0;
    return std::acos(x);
}

// acos derivatives of orders Lo..Hi (Lo >= 1); Lo == 2 takes the first from out.
template <int Lo, int Hi>
void AcosDerivatives(double* out, const double* x) {
    const double d = 1.0 - x[0] * x[0];
    if (!(d > kAcosDerivativeBand)) return;
    const double inv = 1.0 / std::sqrt(d);
    double p1;
    if (Lo <= 1) {
        p1 = -x[1] * inv;
        out[1] = p1;
    } else {
        // The first derivative already in out must belong to the same x, since orders 2 and 3 are
        // built on it.
        p1 = out[1];
    }
    if (Hi < 2) return;
    // Follows from cos p = x differentiated twice, with inv standing for 1 / sin p.
    const double p2 = -(p1 * p1 * x[0] + x[2]) * inv;
    out[2] = p2;
    if (Hi < 3) return;
    out[3] = -((3.0 * x[0] * p2 + x[1] * p1) * p1 + x[3]) * inv;
}

// Solves p^2 = q order by order: q = (4, 4, 2, 0), the square of 2 + s, gives (2, 1, 0, 0). Each
// entry of q is read before the same entry of out is written, so the plain Sqrt functions also
// work in place.
template <int Hi>
void Sqrt(CoordinateJet& out, const CoordinateJet& q) {
    const double p0 = std::sqrt(q.pos);
    const double inv = 1.0 / p0;
    out.pos = p0;
    if (Hi < 1) return;
    const double p1 = q.vel * 0.5 * inv;
    out.vel = p1;
    if (Hi < 2) return;
    const double p2 = (q.acc * 0.5 - p1 * p1) * inv;
    out.acc = p2;
    if (Hi < 3) return;
    out.jerk = (q.jerk * 0.5 - 3.0 * p1 * p2) * inv;
}

// x.pos is read again after out.pos is written, so out and x must be different objects. For x =
// (0.6, 0.8, 0, 0) the factor inv is 1.25, the rate 1 and the second derivative 0.75.
template <int Hi>
void Asin(CoordinateJet& out, const CoordinateJet& x) {
    out.pos = std::asin(x.pos);
    if (Hi < 1) return;
    const double inv = 1.0 / std::sqrt(1.0 - x.pos * x.pos);
    const double p1 = x.vel * inv;
    out.vel = p1;
    if (Hi < 2) return;
    const double p2 = (p1 * p1 * x.pos + x.acc) * inv;
    out.acc = p2;
    if (Hi < 3) return;
    out.jerk = ((3.0 * x.pos * p2 + p1 * x.vel) * p1 + x.jerk) * inv;
}

}  // namespace scalar_jets_detail
}  // namespace

void Atan2JetPos(double* out, const double* y, const double* x) { scalar_jets_detail::Atan2<0>(out, y, x); }
void Atan2JetPosVel(double* out, const double* y, const double* x) { scalar_jets_detail::Atan2<1>(out, y, x); }
void Atan2JetPosVelAcc(double* out, const double* y, const double* x) { scalar_jets_detail::Atan2<2>(out, y, x); }
void Atan2JetPosToJerk(double* out, const double* y, const double* x) { scalar_jets_detail::Atan2<3>(out, y, x); }

void Hypot2JetPosVel(double* out, const double* a, const double* b) {
    const double* c[2] = {a, b};
    scalar_jets_detail::Norm<2, 0, 1>(out, c);
}
void Hypot2JetPosVelAcc(double* out, const double* a, const double* b) {
    const double* c[2] = {a, b};
    scalar_jets_detail::Norm<2, 0, 2>(out, c);
}
void Hypot2JetPosToJerk(double* out, const double* a, const double* b) {
    const double* c[2] = {a, b};
    scalar_jets_detail::Norm<2, 0, 3>(out, c);
}
void Norm3JetPosVel(double* out, const double* a, const double* b, const double* c) {
    const double* v[3] = {a, b, c};
    scalar_jets_detail::Norm<3, 0, 1>(out, v);
}
void Norm3JetPosToJerk(double* out, const double* a, const double* b, const double* c) {
    const double* v[3] = {a, b, c};
    scalar_jets_detail::Norm<3, 0, 3>(out, v);
}
void Norm3JetVelToJerk(double* out, const double* a, const double* b, const double* c) {
    const double* v[3] = {a, b, c};
    scalar_jets_detail::Norm<3, 1, 3>(out, v);
}

void AcosClamped(double* out, const double* x) { *out = scalar_jets_detail::ClampedAcos(*x); }
void AcosJetPosVel(double* out, const double* x) {
    out[0] = scalar_jets_detail::ClampedAcos(x[0]);
    scalar_jets_detail::AcosDerivatives<1, 1>(out, x);
}
void AcosJetPosVelAcc(double* out, const double* x) {
    out[0] = scalar_jets_detail::ClampedAcos(x[0]);
    scalar_jets_detail::AcosDerivatives<1, 2>(out, x);
}
void AcosJetPosToJerk(double* out, const double* x) {
    out[0] = scalar_jets_detail::ClampedAcos(x[0]);
    scalar_jets_detail::AcosDerivatives<1, 3>(out, x);
}
void AcosJetVelToJerk(double* out, const double* x) { scalar_jets_detail::AcosDerivatives<1, 3>(out, x); }
void AcosJetAccJerk(double* out, const double* x) { scalar_jets_detail::AcosDerivatives<2, 3>(out, x); }

CoordinateJet& MakeSqrtJetPos(CoordinateJet& out, const CoordinateJet& q) {
    // Clearing first leaves the orders that aren't computed at 0, and it would wipe q if out were
    // the same object.
    out = {0, 0, 0, 0};
    scalar_jets_detail::Sqrt<0>(out, q);
    return out;
}
CoordinateJet& MakeSqrtJetPosVel(CoordinateJet& out, const CoordinateJet& q) {
    out = {0, 0, 0, 0};
    scalar_jets_detail::Sqrt<1>(out, q);
    return out;
}
CoordinateJet& MakeSqrtJetPosVelAcc(CoordinateJet& out, const CoordinateJet& q) {
    out = {0, 0, 0, 0};
    scalar_jets_detail::Sqrt<2>(out, q);
    return out;
}
CoordinateJet& MakeAsinJetPos(CoordinateJet& out, const CoordinateJet& x) {
    out = {0, 0, 0, 0};
    scalar_jets_detail::Asin<0>(out, x);
    return out;
}
CoordinateJet& MakeAsinJetPosVel(CoordinateJet& out, const CoordinateJet& x) {
    out = {0, 0, 0, 0};
    scalar_jets_detail::Asin<1>(out, x);
    return out;
}
CoordinateJet& MakeAsinJetPosVelAcc(CoordinateJet& out, const CoordinateJet& x) {
    out = {0, 0, 0, 0};
    scalar_jets_detail::Asin<2>(out, x);
    return out;
}
void SqrtJetPosVelAcc(CoordinateJet& out, const CoordinateJet& q) { scalar_jets_detail::Sqrt<2>(out, q); }
void AsinJetPosVelAcc(CoordinateJet& out, const CoordinateJet& x) { scalar_jets_detail::Asin<2>(out, x); }
void SqrtJetPosToJerk(CoordinateJet& out, const CoordinateJet& q) { scalar_jets_detail::Sqrt<3>(out, q); }
void AsinJetPosToJerk(CoordinateJet& out, const CoordinateJet& x) { scalar_jets_detail::Asin<3>(out, x); }
