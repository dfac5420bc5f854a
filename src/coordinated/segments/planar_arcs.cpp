/*
 * Turns points, radii and derivatives into circular arcs and clothoid pieces. An arc's sense is
 * carried by the sign of end angle minus start angle, so the angles may lie outside one turn and
 * must not be wrapped again. The chord-and-radius and distance functions both get their angles
 * from ComputeArcAngles. For clothoids, Setup places the spiral and Evaluate follows it; both take
 * its position from FresnelIntegrals, which picks one of three methods by the size of x. No state
 * is shared between calls.
 */
#include "coordinated/segments/planar_arcs.h"

#include <cmath>
#include <complex>

#include "math/nearly_equal.h"

namespace {
namespace planar_arcs_detail {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;

double Norm(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
double Norm2(const Vec2& v) { return v.x * v.x + v.y * v.y; }
Vec2 Minus(const Vec2& a, const Vec2& b) { return {a.x - b.x, a.y - b.y}; }

// Rounding may push a cosine just past +-1.
double ClampCosine(double c) {
    if (c > 1 && c <= 1.00000001) return 1;
    if (c < -1 && c >= -1.00000001) return -1;
    return c;
}

// |x| <= 2: the power series.
FresnelValues FresnelSeries(double x) {
    const double q = -(kPi / 2) * (kPi / 2) * x * x * x * x;
    double c = x, s = (kPi / 2) * x * x * x;  // the n = 0 numerators
    double C = c, S = s / 3;
    for (int n = 0; n < 100; ++n) {
        // The numerators are carried without the divisors 4n + 1 and 4n + 3, so each follows from
        // the last by one factor; the first pass divides by 1 * 2 for C and 2 * 3 for S.
        c *= q / ((2.0 * n + 1) * (2.0 * n + 2));
        s *= q / ((2.0 * n + 2) * (2.0 * n + 3));
        const double tc = c / (4.0 * n + 5);
        C += tc;
        S += s / (4.0 * n + 7);
        if (std::fabs(tc) <= 1e-17 * std::fabs(C)) return {true, C, S};
    }
    return {false, C, S};
}

// 2 < |x| < 10: the complementary error function's continued fraction,
// evaluated by the modified Lentz method.
FresnelValues FresnelContinuedFraction(double x) {
    using Complex = std::complex<double>;
    const double pix2 = kPi * x * x;
    Complex b(1.0, -pix2);
    // Starting at the largest double makes the first a / cc practically zero, so the first cc is
    // just b.
    Complex cc(1.7976931348623157e308, 0.0);
    Complex d = 1.0 / b, h = d;
    bool converged = false;
    int n = -1;
    for (int k = 2; k < 100; ++k) {
        n += 2;
        // The partial numerators run -2, -12, -30 while b grows by 4 each pass.
        const double a = -double(n) * (n + 1);
        b += 4.0;
        d = 1.0 / (a * d + b);
        cc = b + a / cc;
        const Complex del = cc * d;
        h *= del;
        if (std::fabs(del.real() - 1.0) + std::fabs(del.imag()) < 1e-40) {
            converged = true;
            break;
        }
    }
    h *= Complex(x, -x);
    // Both integrals come out of one complex value: its real part is C, its imaginary part S.
    const Complex cs = Complex(0.5, 0.5) * (1.0 - Complex(std::cos(0.5 * pix2), std::sin(0.5 * pix2)) * h);
    return {converged, cs.real(), cs.imag()};
}

// |x| >= 10: the asymptotic expansions of the auxiliary functions.
FresnelValues FresnelAsymptotic(double x) {
    const double y = kPi * x * x;
    // a_k = 1 3 5 ... (2k - 1) / y^k; f takes the even k, g the odd ones,
    // each with alternating signs.
    double a = 1, f = 1, g = 0;
    bool converged = false;
    for (int m = 1, k = 1; m <= 99; m += 2, ++k) {
        // For |x| >= 10, y is at least 314 while m stays at or below 99, so the terms keep
        // shrinking. This divergent expansion would not serve for small x.
        a *= m / y;
        // The signs go in pairs: g gets +1/y, f gets -3/y^2, g gets -15/y^3, f gets +105/y^4.
        const double term = (k / 2) % 2 == 0 ? a : -a;
        double& sum = k % 2 ? g : f;
        sum += term;
        if (a < 1e-17 * std::fabs(sum)) {
            converged = true;
            break;
        }
    }
    f /= kPi * x;
    g /= kPi * x;
    const double sn = std::sin(y / 2), cs = std::cos(y / 2);
    return {converged, 0.5 + f * sn - g * cs, 0.5 - f * cs - g * sn};
}

}  // namespace planar_arcs_detail
}  // namespace

HRESULT ComputeArcAngles(const Vec2& start, const Vec2& centre, const Vec2& end, uint32_t direction, ArcAngles& out) {
    using namespace planar_arcs_detail;
    const Vec2 a = Minus(start, centre), b = Minus(end, centre);
    // The radius reported is the start point's, and it is written even when the check below fails.
    out.radius = Norm(a);
    if (!IsNearlyEqual(out.radius, Norm(b), 1e-6, 1e-12)) return kHrSegmentBadCircle;
    double& s = out.startAngle;
    double& e = out.endAngle;
    s = std::atan2(a.y, a.x);
    e = std::atan2(b.y, b.x);
    const double d = std::fabs(e - s);
    switch (direction) {
        case kArcClockwise:
            // Raising the start by a turn keeps the sweep from being positive: angles 0 to pi/2
            // become 2 pi to pi/2, a sweep of -3 pi/2.
            if (e > s) s += kTwoPi;
            return S_OK_;
        case kArcCounterClockwise:
            if (s > e) e += kTwoPi;
            return S_OK_;
        case kArcShort:
        case kArcLong: {
            // At a half turn both ways round are equally long, so neither short nor long can be
            // chosen.
            if (std::fabs(d - kPi) <= 1e-12 || std::fabs(d - kPi) <= 5e-9 * std::fabs(d + kPi))
                return kHrSegmentBadCircle;
            const bool turn = direction == kArcShort ? d > kPi : d < kPi;
            if (turn) {
                // Moving the smaller angle up a turn swaps to the other way round. For the short
                // arc from -3 to 3, the start becomes 3.283 and the sweep -0.283.
                if (e <= s)
                    e += kTwoPi;
                else
                    s += kTwoPi;
            }
            return S_OK_;
        }
        default:
            return kHrSegmentBadCircle;
    }
}

HRESULT ArcThroughThreePoints(const Vec2& start, const Vec2& via, const Vec2& end, PlanarArc& out) {
    using namespace planar_arcs_detail;
    const Vec2 sv = Minus(start, via), se = Minus(start, end);
    const double lv = Norm2(sv), le = Norm2(se);
    // These are squared distances, so points closer than 1e-6 to the start are refused, which
    // rules out a closed circle.
    if (lv <= 1e-12 || le <= 1e-12) return kHrSegmentBadCircle;
    double c = std::fabs(se.x * sv.x + se.y * sv.y) / std::sqrt(lv * le);
    if (c > 1) c = 1;
    // Collinear points have no circle and would make the determinant below vanish. A via point
    // equal to the end is caught here too.
    if (IsNearlyEqual(c, 1.0, 1e-12, 0.0)) return kHrSegmentBadCircle;
    const double w = sv.x, w2 = sv.y, f = se.x, m = se.y;
    const double g = (Norm2(start) - Norm2(via)) / 2, v = (Norm2(start) - Norm2(end)) / 2;
    const double L = 1 / (m * w - f * w2);
    // The centre is equally far from start and via, and from start and end. That gives two linear
    // equations, solved here by Cramer's rule.
    out.centre = {(m * g - w2 * v) * L, (w * v - f * g) * L};
    out.radius = Norm(Minus(start, out.centre));
    auto angle = [&](const Vec2& p) {
        const double a = std::acos(ClampCosine((p.x - out.centre.x) / out.radius));
        return p.y < out.centre.y ? -a : a;
    };
    double s = angle(start), q = angle(via), e = angle(end);
    // If the via angle lies outside the two ends, the arc crosses the cut at pi, and one end is
    // moved by a turn to enclose it. With start 0, via 3 and end -2, the end becomes 4.283.
    if (q > s && q > e) {
        if (s > e)
            e += kTwoPi;
        else
            s += kTwoPi;
    } else if (q < s && q < e) {
        if (s < e)
            e -= kTwoPi;
        else
            s -= kTwoPi;
    }
    out.startAngle = s;
    out.endAngle = e;
    return S_OK_;
}

HRESULT ArcFromChordAndRadius(const Vec2& start, double radius, const Vec2& end, bool clockwise, bool shortArc,
                              PlanarArc& out) {
    using namespace planar_arcs_detail;
    const Vec2 chord = Minus(end, start);
    const double d = Norm(chord), diameter = 2 * radius;
    const bool reaches = diameter >= d - 1e-8 ||
                         (std::isfinite(d) && diameter != -INFINITY && diameter >= d - 5e-9 * std::fabs(d + diameter));
    if (!reaches || d < 1e-8) return kHrSegmentBadCircle;
    // The unit normal to the right of the chord; the centre lies on it at distance h from the
    // chord's midpoint.
    const Vec2 n = {chord.y / d, -chord.x / d};
    double radicand = radius * radius - d * d / 4;
    // A chord accepted as just reaching the diameter can leave a tiny negative value; zero puts
    // the centre at the midpoint instead of giving NaN.
    if (radicand < 0 && radicand >= -1e-8) radicand = 0;
    const double h = std::sqrt(radicand);
    // From (0, 0) to (2, 0) with radius sqrt(2), clockwise and short: h = 1, the centre is (1, -1)
    // and the sweep is -pi/2.
    const double sign = clockwise == shortArc ? 1.0 : -1.0;
    out.centre = {(start.x + end.x) / 2 + sign * h * n.x, (start.y + end.y) / 2 + sign * h * n.y};
    ArcAngles angles;
    const HRESULT r =
        ComputeArcAngles(start, out.centre, end, clockwise ? kArcClockwise : kArcCounterClockwise, angles);
    out.radius = angles.radius;
    out.startAngle = angles.startAngle;
    out.endAngle = angles.endAngle;
    return r;
}

HRESULT OsculatingArc(const Vec2& point, const Vec2& d1, const Vec2& d2, double arcLength, PlanarArc& out) {
    using namespace planar_arcs_detail;
    const double cross = d1.x * d2.y - d1.y * d2.x;
    // Parallel derivatives mean zero curvature, hence no finite circle.
    if (cross == 0) return kHrSegmentBadCircle;
    const double radius = std::fabs(std::pow(Norm2(d1), 1.5) / cross);
    if (radius == 0 && arcLength != 0) return kHrSegmentBadCircle;
    const double lambda = (d1.x * d2.x + d1.y * d2.y) / Norm2(d1);
    // Removing the part of d2 along d1 leaves the direction to the centre; negated, it points from
    // the centre to the point, so its angle is the start angle.
    Vec2 n = {-(d2.x - lambda * d1.x), -(d2.y - lambda * d1.y)};
    const double ln = Norm(n);
    if (ln != 0) n = {n.x / ln, n.y / ln};
    double start;
    if (n.x == 0)
        start = n.y >= 0 ? kPi / 2 : -kPi / 2;
    else if (n.y == 0)
        start = n.x >= 0 ? 0 : kPi;
    else
        start = std::atan(n.y / n.x) + (n.x < 0 ? kPi : 0);
    // Moving along d1 is counter-clockwise when d1 lies to the left of the outward normal. At (1,
    // 0) with d1 = (0, 1) and d2 = (-1, 0), the centre is the origin and the angle grows.
    const double sense = n.x * d1.y - n.y * d1.x >= 0 ? 1.0 : -1.0;
    out.radius = radius;
    out.startAngle = start;
    out.endAngle = start + sense * arcLength / radius;
    out.centre = {point.x - radius * n.x, point.y - radius * n.y};
    return S_OK_;
}

HRESULT ArcLengthOnCircle(const PlanarArc& arc, const Vec2& point, double& length) {
    const double sweep = arc.endAngle - arc.startAngle;
    const Vec2 S = {arc.centre.x + arc.radius * std::cos(arc.startAngle),
                    arc.centre.y + arc.radius * std::sin(arc.startAngle)};
    // The code is the reverse of the arc's sense; the turn added below turns the result round. For
    // a positive sweep from angle 0 to a point at pi/2, o is first -3 pi/2, then pi/2. A point at
    // the start keeps o = 0.
    const uint32_t code = sweep * sweep * sweep * arc.radius * arc.radius >= 0 ? kArcClockwise : kArcCounterClockwise;
    ArcAngles angles;
    const HRESULT r = ComputeArcAngles(S, arc.centre, point, code, angles);
    if (r < 0) return r;
    double o = angles.endAngle - angles.startAngle;
    if (code == kArcClockwise && o < 0) o += planar_arcs_detail::kTwoPi;
    if (code == kArcCounterClockwise && o > 0) o -= planar_arcs_detail::kTwoPi;
    length = std::fabs(o * arc.radius);
    return S_OK_;
}

FresnelValues FresnelIntegrals(double x) {
    using namespace planar_arcs_detail;
    if (!std::isfinite(x)) return {true, NAN, NAN};
    const double ax = std::fabs(x);
    // Out here the integrals differ from their limit of one half by less than 1e-9, so the limit
    // is returned, with converged false.
    if (ax > 1e9) return {false, x < 0 ? -0.5 : 0.5, x < 0 ? -0.5 : 0.5};
    FresnelValues v = ax <= 2 ? FresnelSeries(ax) : ax < 10 ? FresnelContinuedFraction(ax) : FresnelAsymptotic(ax);
    if (x < 0) v.C = -v.C, v.S = -v.S;
    return v;
}

void Clothoid2D::Evaluate(double s, double* position, double* d1, double* d2, double* d3) const {
    constexpr double kPi = planar_arcs_detail::kPi;
    const double a = scale, tau = (s + offset) / a;
    auto basis = [&](double* out, double k, double u, double v) {
        out[0] = k * (xC * u + xS * v);
        out[1] = k * (yC * u + yS * v);
    };
    if (position) {
        const FresnelValues f = FresnelIntegrals(tau);
        basis(position, a, f.C, f.S);
        position[0] += origin.x;
        position[1] += origin.y;
    }
    // theta is the tangent angle before the basis is applied; the derivatives need only its sine
    // and cosine, so the Fresnel integrals are evaluated for position alone.
    const double theta = kPi * tau * tau / 2, c = std::cos(theta), sn = std::sin(theta);
    if (d1) basis(d1, 1.0, c, sn);
    if (d2) basis(d2, kPi * tau / a, -sn, c);
    if (d3) basis(d3, -kPi / (a * a), kPi * tau * tau * c + sn, kPi * tau * tau * sn - c);
}

Clothoid2D ClothoidSegment2D::Setup(const Vec2& P, const Vec2& T, const Vec2& A, double c) {
    using namespace planar_arcs_detail;
    const double t2 = Norm2(T);
    const double kappa = (T.x * A.y - T.y * A.x) / (t2 * std::sqrt(t2));
    Clothoid2D k;
    k.scale = std::sqrt(kPi / std::fabs(c));
    // The offset makes the curvature at s = 0 equal kappa: with kappa 0.5 and c 0.1 it is 5.
    k.offset = kappa / c;
    const double q = k.offset / k.scale, theta0 = kPi / 2 * q * q;
    // The spiral's own tangent at s = 0, already mirrored for negative c, so that phi is the pure
    // rotation taking it to T.
    const Vec2 d = {std::cos(theta0), c < 0 ? -std::sin(theta0) : std::sin(theta0)};
    double phi = 0;
    if (t2 * Norm2(d) != 0) {
        phi = std::acos(ClampCosine((d.x * T.x + d.y * T.y) / (Norm(d) * std::sqrt(t2))));
        // acos gives only the size of the angle; the cross product supplies its sign.
        if (d.x * T.y - d.y * T.x < 0) phi = -phi;
    }
    const double cp = std::cos(phi), sp = std::sin(phi);
    if (c > 0) {
        k.xC = cp, k.xS = -sp, k.yC = sp, k.yS = cp;
    } else {
        // The second column is negated against the case above, which mirrors the spiral before
        // rotating it and so makes its curvature fall with length.
        k.xC = cp, k.xS = sp, k.yC = sp, k.yS = -cp;
    }
    const FresnelValues f = FresnelIntegrals(q);
    // Subtracting the spiral's position at the offset makes s = 0 land on P. It needs the finished
    // basis and scale.
    k.origin = {P.x - k.scale * (k.xC * f.C + k.xS * f.S), P.y - k.scale * (k.yC * f.C + k.yS * f.S)};
    return k;
}

void ClothoidSegment2D::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    const double L = 1.0 / inverseLength_;
    clothoid_.Evaluate(u * L, position, velocity, acceleration, jerk);
    // The clothoid differentiates by arc length, while u covers the whole length from 0 to 1, so
    // each order of derivative gains one factor L.
    if (velocity) velocity[0] *= L, velocity[1] *= L;
    if (acceleration) acceleration[0] *= L * L, acceleration[1] *= L * L;
    if (jerk) jerk[0] *= L * L * L, jerk[1] *= L * L * L;
}
