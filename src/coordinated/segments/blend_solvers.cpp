// The two-sided solve and the three sub-solvers of the blend construction.
#include <cmath>

#include "coordinated/segments/blend_curve_builder.h"
#include "coordinated/segments/blend_vec2.h"
#include "math/frames/frame_algebra.h"
#include "math/nearly_equal.h"
#include "math/roots/roots.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/profile.h"
#include "runtime/util/tolerant_range.h"

using namespace blend_vec2;

namespace {
namespace blend_solvers_detail {

constexpr double kTwoPi = 2 * kPi;

double SignedAngle(const Vec2& u, const Vec2& v) { return SignedAngleBetweenVec2(u, v); }
// Tells a turn that reached the limit, and so can go on along a circle, from one that peaked below
// it. The tolerance absorbs rounding in the planned curvature.
bool AtLimit(double k, double limit) { return IsNearlyEqual(std::fabs(k), limit, 1e-9, 1e-12); }

// The real roots of c0 + c1 x + c2 x^2, ascending.
uint32_t QuadraticRoots(double c0, double c1, double c2, double roots[5]) {
    const double c[3] = {c0, c1, c2};
    uint32_t n = 0;
    // A failure of the root finder is reported as no roots, so callers handle both alike.
    if (FindPolynomialRealRoots(Polynomial{c, 3}, roots, &n) != kRootsOk) return 0;
    return n;
}

// The point of circle c's tangent through X (c's own sense decides which).
Vec2 TangentPoint(const PlanarArc& c, const Vec2& X, bool negate, bool& ok) {
    const Vec2 e = X - c.centre;
    // g is the cosine, h the sine, of the angle at the centre between X and the tangent point.
    // Centre (0, 0), radius 1 and X = (2, 0) give g = 0.5 and the point (0.5, 0.866), or (0.5,
    // -0.866) with negate. For X inside the circle g exceeds 1 and no tangent exists.
    const double f = Norm(e), g = c.radius / f;
    ok = g <= 1;
    if (!ok) return {};
    double h = std::sqrt(1 - g * g);
    if (negate) h = -h;
    const Vec2 u = (1 / f) * e;
    return c.centre + c.radius * Vec2{u.x * g - h * u.y, u.x * h + u.y * g};
}

}  // namespace blend_solvers_detail
}  // namespace

using namespace blend_solvers_detail;

// ---- two-sided solve ---------------------------------------------------------

void BlendCurveBuilder::SolveTwoSided() {
    // a is the turn from the start heading to the chord and b the turn from the chord to the end
    // heading, so equal signs mean one turning sense and a + b is the total turn.
    double a = SignedAngle(T0, P1 - P0), b = -SignedAngle(T1, P1 - P0);
    // Reversing exchanges the two angles up to sign, which puts the smaller turn at the start.
    if (std::fabs(a) > std::fabs(b)) {
        Reverse();
        a = SignedAngle(T0, P1 - P0), b = -SignedAngle(T1, P1 - P0);
    }
    // Leaving here adds no piece and does not touch curve.valid.
    if (!TryTurnAngles(a, b)) return;
    const Vec2 C = P1 - P0;
    // Both calls drop the last phase, so the ends stop at their plateau curvature. The connecting
    // step decides whether that curvature is carried on or brought to zero. The chord C is taken
    // before them because they move P0 and P1.
    AppendCurvatureProfile(a, sharpness, curvatureLimit, false, true);
    PrependCurvatureProfile(b, sharpness, curvatureLimit, false, true);
    if (k0 * k1 > 0)
        ConnectSameTurn(C);
    else
        ConnectOppositeTurn();
}

// Measures the turns against the line that will join the two turned ends rather than against the
// chord. A trial builder makes the first ramps, FindMiddleConnection lays the line between them,
// and a and b are rewritten as the angles to it. The caller's ends stay as they were. On failure a
// and b may already have changed.
bool BlendCurveBuilder::TryTurnAngles(double& a, double& b) {
    BlendCurveBuilder trial(Problem(), curvatureLimit, sharpness, false);
    if (!trial.TurnBothEnds(a, b)) return false;
    Vec2 Q0, Q1;
    if (!trial.FindMiddleConnection(Q0, Q1)) return false;
    const Vec2 m = Q1 - Q0;
    if (Dot(P1 - P0, m) < 0) return false;
    a = SignedAngle(T0, m);
    // A signed angle cannot tell a short turn from the long way round, so the side on which the
    // line begins decides. If Q0 lies to the left and a is -2, the turn is really 4.28 to the
    // left. Up to 0.3 of the wrong sign is kept as a small correction.
    if (Cross(T0, Q0 - P0) >= 0) {
        if (a < -0.3) a += kTwoPi;
    } else if (a > 0.3) {
        a -= kTwoPi;
    }
    b = -SignedAngle(T1, m);
    if (Cross(T1, Q1 - P1) >= 0) {
        if (b < -0.3) b += kTwoPi;
    } else if (b > 0.3) {
        b -= kTwoPi;
    }
    return std::fabs(a + b) <= kTwoPi;
}

bool BlendCurveBuilder::TurnBothEnds(double a, double b) {
    AppendCurvatureProfile(a, sharpness, curvatureLimit, true, false);
    // A start at the limit goes on along its circle and leaves it on the tangent towards P1, so
    // the end's turn is measured again against that tangent.
    if (AtLimit(k0, curvatureLimit)) {
        Vec2 Q0, Q1;
        if (!StartCircleTangentPoint(Q0, Q1)) return false;
        const double g = -SignedAngle(T1, Q1 - Q0);
        if (std::fabs(g) <= kPi / 2 || g * k1 >= 0) {
            b = g;
        } else {
            // m is the length that brings k1 to zero and l m^2 / 2 + m k1 the heading used up on
            // it. With k1 = 0.4 and sharpness 0.2, m is 2 and the heading 0.4. Then g = -2 leaves
            // -2.4 and is accepted, while g = -3 leaves -3.4, more than half a turn, and the given
            // b stays.
            const double l = -(k1 < 0 ? -1.0 : 1.0) * sharpness, m = -k1 / l;
            if (!(std::fabs(g - (l * m * m / 2 + m * k1)) > kPi)) b = g;
        }
    }
    return PrependCurvatureProfile(b, sharpness, curvatureLimit, true, false);
}

// An end at the limit contributes a circle, any other end just its point. The line therefore runs
// point to point, point to circle, or as a tangent of two circles, outer for equal turning senses
// and crossing for opposite ones.
bool BlendCurveBuilder::FindMiddleConnection(Vec2& Q0, Vec2& Q1) {
    const bool s0 = AtLimit(k0, curvatureLimit), s1 = AtLimit(k1, curvatureLimit);
    if (!s0 && !s1) {
        Q0 = P0, Q1 = P1;
        return true;
    }
    if (s0 && !s1) return StartCircleTangentPoint(Q0, Q1);
    if (s1 && !s0) {
        const PlanarArc& c = geometry.EndCircle();
        if (!HasCircle(c)) return false;
        bool ok = false;
        Q1 = TangentPoint(c, P0, k1 < 0, ok);
        Q0 = P0;
        return ok;
    }
    return geometry.SameTurningSense() ? OuterTangentOfCircles(Q0, Q1) : CrossTangentWithTransitions(Q0, Q1);
}

bool BlendCurveBuilder::StartCircleTangentPoint(Vec2& Q0, Vec2& Q1) {
    const PlanarArc& c = geometry.StartCircle();
    if (!HasCircle(c)) return false;
    bool ok = false;
    // Of the two tangents through P1 the sign of k0 picks the one that leaves the circle in the
    // direction of travel; for the end circle the choice is mirrored because the line arrives
    // there.
    Q0 = TangentPoint(c, P1, k0 > 0, ok);
    Q1 = P1;
    return ok;
}

bool BlendCurveBuilder::OuterTangentOfCircles(Vec2& Q0, Vec2& Q1) {
    const PlanarArc &a = geometry.StartCircle(), &b = geometry.EndCircle();
    if (!HasCircle(a) || !HasCircle(b)) return false;
    const Vec2 D = b.centre - a.centre;
    const double d = Norm(D);
    // Both ends are at the limit here, so the radii agree and the outer tangent is parallel to the
    // line of centres. Left-turning circles of radius 1 at (0, 0) and (4, 0) give n = (0, -1) and
    // the line from (0, -1) to (4, -1).
    Vec2 n = d > 0 ? (1 / d) * Perp(D) : Perp(D);
    if (k0 > 0) n = -n;
    Q0 = a.centre + a.radius * n;
    Q1 = b.centre + b.radius * n;
    return Norm2(D) <= Norm2(P0 - Q1) && Norm2(D) <= Norm2(P1 - Q0);
}

bool BlendCurveBuilder::CrossTangentWithTransitions(Vec2& Q0, Vec2& Q1) {
    const PlanarArc &a = geometry.StartCircle(), &b = geometry.EndCircle();
    if (!HasCircle(a) || !HasCircle(b) || sharpness == 0) return false;
    const double s = Sgn(k1) * sharpness;
    // A model of the transition from the straight line to the circle, laid along the x axis. The
    // centre (cx, cy) of its final circle tells how far the real circle's centre lies along and
    // beside the joining line.
    const Clothoid2D K = ClothoidSegment2D::Setup({0, 0}, {1, 0}, {0, 0}, std::fabs(s));
    const double L = std::fabs(k1 / s);
    double p[2], d1[2], d2[2];
    K.Evaluate(L, p, d1, d2, nullptr);
    PlanarArc osc;
    if (OsculatingArc({p[0], p[1]}, {d1[0], d1[1]}, {d2[0], d2[1]}, 1, osc) < 0) return false;
    const double cx = osc.centre.x, cy = osc.centre.y;
    const Vec2 D = b.centre - a.centre;
    // By symmetry the line passes through the midpoint of the centres, h from each. With h = 5, cy
    // = 3 and cx = 1 the centre's foot is 4 from the midpoint and H = 3, a line of length 6.
    // Circles too close for the offset, or a negative H with no room for the transitions, end the
    // attempt.
    const double h = Norm(D) / 2;
    if (h * h - cy * cy < 0) return false;
    const double H = std::sqrt(h * h - cy * cy) - cx;
    if (H < 0) return false;
    const double beta = SignedAngle({1, 0}, D) - Sgn(k1) * std::asin(cy / h);
    const Vec2 M = 0.5 * (a.centre + b.centre), r = {H * std::cos(beta), H * std::sin(beta)};
    Q1 = M + r;
    Q0 = M - r;
    return true;
}

void BlendCurveBuilder::ConnectSameTurn(const Vec2& C) {
    const double t = std::fabs((std::fabs(k0) + std::fabs(k1)) * 5e-8);
    // The larger curvature is lowered to the smaller one, so the ends then share one curvature.
    // The relative threshold t keeps rounding from producing a tiny clothoid.
    const double excess = std::fabs(k1) - std::fabs(k0);
    if (excess > 1e-12 && excess > t) {
        SetEndCurvature(k0, sharpness);
    } else if (-excess > 1e-12 && -excess > t) {
        const double s = Signed(sharpness, k1 - k0);
        AppendClothoid(s, (k1 - k0) / s);
        k0 = k1;
    }
    const double d = geometry.EndDistance() - geometry.StartDistance();
    // Balancing would need a piece more than twice the chord long, so the attempt ends before
    // anything is added for it.
    if (d * d > 4 * Norm2(C)) return;
    const Vec2 D0 = P1 - P0;
    BalanceCornerDistances(false, false);
    const Vec2 D1 = P1 - P0;
    // Balancing must not make the remaining chord turn back or grow. The condition is negated as a
    // whole so that NaN also stops here.
    if (!(Dot(D1, C) >= 0 && Dot(D0, D1) >= 0 && Norm2(D1) <= Norm2(D0))) return;
    const double g = SignedAngle(T0, T1);
    // l is the same change of heading taken the other way round, and the sign of k0 selects
    // between them: g = -1 with k0 positive gives l = 5.28, and the left turn of 5.28 is used.
    const double l = (kTwoPi - std::fabs(g)) * (g >= 0 ? -1.0 : 1.0);
    CloseWithHalfTurns(k0 >= 0 ? std::fmax(l, g) : std::fmin(l, g));
}

// Splits the remaining turn x evenly between the ends, which are symmetric after balancing. The
// halves are built on a separate builder, so an attempt that does not fit leaves this one
// unchanged.
void BlendCurveBuilder::CloseWithHalfTurns(double x) {
    const Vec2 D = P1 - P0;
    const double side = Cross(T0, D);
    if (!((side <= 0 && x <= 0) || (side >= 0 && x >= 0))) return;
    BlendCurveBuilder half(Problem(), curvatureLimit, sharpness, false);
    half.AppendCurvatureProfile(x / 2, sharpness, curvatureLimit, false, true);
    half.PrependCurvatureProfile(x / 2, sharpness, curvatureLimit, false, true);
    const double d = Norm(D);
    // The start half has passed the middle of the chord; its mirror image would overlap it.
    if (Dot(half.P0 - P0, D) / d > d / 2) return;
    const double s0 = Signed(sharpness, -half.k0);
    half.AppendClothoid(s0, -half.k0 / s0);
    half.k0 = 0;
    const double s1 = Signed(sharpness, -half.k1);
    half.PrependClothoid(-s1, -half.k1 / s1);
    half.k1 = 0;
    // After the ramps to zero curvature the halves are checked again. If they still stop short of
    // the middle, a line fills the gap; MergeBuilder has put the seam between them, so AppendLine
    // inserts it there. Otherwise the trial is discarded and a clothoid solve starts from the ends
    // as they were.
    if (Dot(half.P0 - P0, D) / d <= d / 2) {
        const double gap = Norm(half.P1 - half.P0);
        MergeBuilder(half);
        AppendLine(gap);
        curve.Finish();
    } else {
        SetEndCurvature(k0, sharpness);
        RunClothoidToEndSolver(sharpness);
    }
}

void BlendCurveBuilder::ConnectOppositeTurn() {
    const double s = Signed(sharpness, -k0);
    AppendClothoid(s, -k0 / s);
    k0 = 0;
    const double s1 = Signed(sharpness, -k1);
    PrependClothoid(-s1, -k1 / s1);
    k1 = 0;
    if (Dot(P1 - P0, T0) < 0) return;
    // Appended arcs leave tangents as long as the piece. With unit length the cross product below
    // is the distance of P1 from the start line, and A scales by the square to keep the curvature.
    const double n0 = Norm(T0), n1 = Norm(T1);
    T0 = (1 / n0) * T0, A0 = (1 / (n0 * n0)) * A0;
    T1 = (1 / n1) * T1, A1 = (1 / (n1 * n1)) * A1;
    if (std::fabs(Cross(T0, P1 - P0)) <= 1e-8) {
        AppendLineTo(P1);
        curve.Finish();
        return;
    }
    // The arc tangent at the start through the chord's midpoint; its radius
    // against the limit. A non-positive E (rounding, P1 nearly on the start
    // line) stops the solve.
    double rho = 0, sweep = 0;
    Vec2 centre;
    if (!TangentArcThrough(P0, T0, 0.5 * (P0 + P1), rho, centre, sweep)) return;
    // The radius must exceed the tightest permitted one by a tenth: a limit of 0.5 asks for at
    // least 2.2.
    if (rho < 1.1 / curvatureLimit) return;
    if (geometry.SameTurningSense())
        RunClothoidToEndSolver(sharpness);
    else
        RunBiarcSolver(sharpness);
}

// ---- clothoid to end -----------------------------------------------------------

double ClothoidCentreResidual(const Clothoid2D& K, const Vec2& P0, const Vec2& P1, double k0, double s,
                              double sigma1, double g) {
    double q[2], d[2];
    K.Evaluate(s, q, d, nullptr, nullptr);
    const double k = k0 + sigma1 * s;
    // The signed radius places the centre left or right of the tangent. At almost zero curvature
    // the centre is put extremely far off on side g, which keeps the sign of the residual defined.
    const double R = std::fabs(k) <= std::fabs(k0 * 1e-14) + 1e-14 ? g * 1e99 : 1 / k;
    const Vec2 c = Vec2{q[0], q[1]} + R * Perp({d[0], d[1]});
    Vec2 u = P1 - P0;
    const double n = Norm(u);
    if (n > 0) u = (1 / n) * u;
    return Dot(c - 0.5 * (P0 + P1), u);
}

// Chooses the sharpness and an interval [lo, hi] of clothoid lengths in which the residual should
// change sign. The plain tangent arc to P1 supplies the scale: hi is half its length and ka its
// curvature. If k0 already matches ka, all four results are zero and SolveClothoidToEnd goes
// straight to the closing arc.
void BlendCurveBuilder::ClothoidToEndBracket(double& sigma1, double& sigma2, double& lo, double& hi) {
    const Vec2 D = P1 - P0;
    double v = 0, ka = 0, rho = 0, sweep = 0;
    Vec2 centre;
    if (TangentArcThrough(P0, T0, P1, rho, centre, sweep)) {
        hi = std::fabs(sweep * rho) / 2;
        ka = Sgn(sweep) / rho;
        if (IsNearlyEqual(ka, k0, 1e-7, 1e-7)) {
            sigma1 = sigma2 = lo = hi = 0;
            return;
        }
        // The sharpness that takes k0 to ka within 40 percent of the half arc.
        v = (ka - k0) / (0.4 * hi);
    } else {
        hi = Norm(D) / 2;
    }
    const double A = SignedAngle(T0, D);
    if (Dot(D, T0) > 0) {
        // B is the sharpness at which a clothoid of length hi turns from T0 to the chord, from A =
        // hi k0 + B hi^2 / 2. With hi = 2, k0 = 0 and A = 0.5 it is 0.25. The steeper of B and v
        // wins.
        const double B = 2 * (A - hi * k0) / (hi * hi);
        if (std::fabs(B) > std::fabs(v)) v = B;
    }
    sharpness = std::fmax(sharpness, std::fabs(v));
    sigma1 = Signed(sharpness, v);
    sigma2 = -sigma1;
    lo = 0;
    if (sigma1 == 0) {
        hi = 0;
        return;
    }
    bracketClothoid_ = ClothoidSegment2D::Setup(P0, T0, A0, sigma1);
    bracketSharpness_ = sigma1;
    if (ka * k0 < 0) {
        // The curvature passes zero at this length, where the centre jumps from one side to the
        // other; starting there keeps the jump out of the interval.
        lo = -k0 / sigma1;
    } else {
        bracketSign_ = Sgn(k0);
        auto r = [&](double s) { return ClothoidCentreResidual(bracketClothoid_, P0, P1, k0, s, sigma1, bracketSign_); };
        const double m = std::fabs(k0 / sigma1);
        const double r0 = r(0), rm = r(m);
        double roots[5];
        // The roots are the lengths at which the clothoid has turned by A and runs along the
        // chord. M takes the first positive one, and the shorter of M and m that shows a sign
        // change from zero becomes hi.
        const uint32_t n = QuadraticRoots(-A, k0, sigma1 / 2, roots);
        const double M = n < 2 ? 2 * m : roots[0] > 0 ? roots[0] : roots[1];
        const double rM = r(M);
        if (M <= m && Sgn(r0) != Sgn(rM)) {
            hi = M, lo = 0;
            return;
        }
        if (m <= M && Sgn(r0) != Sgn(rm)) {
            hi = m, lo = 0;
            return;
        }
        lo = m;
    }
    // From zero curvature a clothoid of this added length turns by sigma L^2 / 2 = 8 pi, so the
    // search is held to four full turns.
    hi = std::fmin(hi, 2 * std::sqrt(4 * kPi / std::fabs(sigma1)) + lo);
}

bool BlendCurveBuilder::BisectResidual(double a, double b, double& root, double rel, double abs, double tolR) {
    auto r = [&](double s) {
        return ClothoidCentreResidual(bracketClothoid_, P0, P1, k0, s, bracketSharpness_, bracketSign_);
    };
    double ra = r(a), rb = r(b);
    if (std::fabs(ra) <= tolR) {
        root = a;
        return true;
    }
    if (std::fabs(rb) <= tolR) {
        root = b;
        return true;
    }
    // Without a sign change there is nothing to halve. NaN needs its own test because it fails the
    // comparison with zero.
    if (ra * rb > 0 || std::isnan(ra * rb)) return false;
    for (int i = 0; i < 100; ++i) {
        const double w = std::fabs(a - b);
        if (w == 0 || (w <= abs && 2 * w / std::fabs(a + b) <= rel)) {
            root = (a + b) / 2;
            return true;
        }
        const double m = (a + b) / 2, rm = r(m);
        if (std::fabs(rm) <= tolR) {
            root = m;
            return true;
        }
        // Opposite signs at m and b place the root between them. The invariant is a sign change
        // between a and b, and just b's value has to be carried along.
        if (rm * rb < 0)
            a = m;
        else
            b = m, rb = rm;
    }
    return false;
}

// Adds mirrored clothoids of equal length s to both ends and closes with an arc. The curvature
// changes by sigma1 s on either side, so the ends should enter with equal curvature and mirrored
// tangents. If the bisection finds no root, nothing is added and the curve is not finished.
void BlendCurveBuilder::SolveClothoidToEnd() {
    double sigma1 = 0, sigma2 = 0, lo = 0, hi = 0;
    ClothoidToEndBracket(sigma1, sigma2, lo, hi);
    if (std::fabs((lo + hi) * sigma1) >= std::fmax(std::fabs(k0 * 1e-7), 1e-7)) {
        bracketClothoid_ = ClothoidSegment2D::Setup(P0, T0, A0, sigma1);
        bracketSharpness_ = sigma1;
        const double f = sigma1 * lo + k0, e = sigma1 * hi + k0;
        // Takes the sign from the end of the interval with the larger curvature, since at a
        // zero-curvature end the curvature itself has none to offer.
        bracketSign_ = Sgn(std::fabs(f) > std::fabs(e) ? f : e);
        double s = 0;
        if (!BisectResidual(lo, hi, s, 1e-12, 1e-12, 1e-12 * hi)) return;
        AppendClothoid(sigma1, s);
        PrependClothoid(sigma2, s);
    }
    ConnectToEnd();
    curve.Finish();
}

// ---- biarc -------------------------------------------------------------------

bool BlendCurveBuilder::BiarcNormals(Vec2& N0, Vec2& N1) const {
    auto unit = [](Vec2 v) {
        const double n = Norm(v);
        return n > 0 ? (1 / n) * v : v;
    };
    N0 = unit(Perp(T0));
    N1 = unit({T1.y, -T1.x});
    const Vec2 D = P1 - P0;
    if (Dot(D, N0) < 0) N0 = -N0;
    if (Dot(D, N1) >= 0) N1 = -N1;
    // The two arcs of an S need their centres on opposite sides of the path. If the normals
    // already differ in side they stay; otherwise the one whose tangent runs more along the chord
    // is flipped. The return value says whether a flip was made, and SolveBiarc does not use it.
    if (Sgn(Cross(T0, N0)) != Sgn(Cross(T1, N1))) return false;
    if (Dot(D, T0) / Norm(T0) > Dot(D, T1) / Norm(T1))
        N0 = -N0;
    else
        N1 = -N1;
    return true;
}

void BlendCurveBuilder::FallbackBiarcSharpness(double J, double c) {
    // Half of the length c is q. The first term ramps up and down over q each and turns by twice
    // J, the second takes k1 to zero within q. J = 0.5, c = 2 and k1 = 0 give a sharpness of 1.
    const double q = c / 2;
    sharpness = std::fmax(sharpness, std::fabs(2 * J / (q * q)) + std::fabs(k1 / q));
}

void BlendCurveBuilder::PlanBiarcTurn(double J, double K, double& x) {
    // The turn is to fit in a tenth of the chord; the tiny substitute keeps the divisions by c
    // defined.
    const double c = K <= 0 ? 1e-13 : K / 10;
    double roots[5];
    // Ramping at sigma and back at -sigma from k1 to 0 over length c turns by k1 c / 2 - k1^2 / (4
    // sigma) + sigma c^2 / 4. Setting this to -J and multiplying by 4 sigma gives the quadratic.
    // For k1 = 0, c = 1 and J = -0.25 the roots are 0 and 1.
    const uint32_t n = QuadraticRoots(-k1 * k1, 2 * k1 * c + 4 * J, c * c, roots);
    auto planOfLength = [&](double sigma, bool& feasible) {
        ThreePhaseProfile profile;
        const MotionState1D start{0.0, k1, 0.0}, target{-J, 0.0, 0.0};
        const LimitBox box{-kTwoPi, kTwoPi, -1e30, 1e30, -sigma, sigma};
        feasible = PlanVelocityTransition(profile.Buffer(), start, target, box, false);
        // The root's sign is dropped before planning, so the plan is made and its length compared
        // with c before the sharpness is accepted.
        return feasible && IsNearlyEqual(profile.EndTime(), c, 1e-6, 1e-6);
    };
    bool feasible = false;
    bool done = false;
    if (n >= 1) {
        if (planOfLength(std::fabs(roots[0]), feasible)) {
            sharpness = std::fmax(sharpness, std::fabs(roots[0]));
            done = true;
        } else if (feasible) {
            FallbackBiarcSharpness(J, c);
            done = true;
        }
    }
    if (!done) {
        if (n >= 2 && planOfLength(std::fabs(roots[1]), feasible))
            sharpness = std::fmax(sharpness, std::fabs(roots[1]));
        else
            FallbackBiarcSharpness(J, c);
    }
    // Turning by J within c needs at least the mean curvature |J| / c, so the curvature limit is
    // raised to that.
    x = std::fmax(x, std::fabs(J) / c);
}

void BlendCurveBuilder::SolveBiarc() {
    Vec2 N0, N1;
    BiarcNormals(N0, N1);
    const Vec2 D = P1 - P0, w = N1 - N0;
    double roots[5];
    // Two circles of radius h, centred h along N0 and N1 from the ends, touch when |D + h w| = 2
    // h; squaring gives this quadratic. For D = (2, 2), N0 = (0, 1) and N1 = (0, -1) it reads 8 -
    // 8 h = 0, so h = 1 with centres (0, 1) and (2, 1).
    const uint32_t n = QuadraticRoots(Norm2(D), 2 * Dot(D, w), Norm2(w) - 4, roots);
    // No root, or none positive: no pair of touching circles.
    if (n == 0 || !(roots[n - 1] > 0)) return;
    const double h = roots[n - 1];
    sharpness = std::fmax(sharpness, std::fabs((1 / h) * (1 / h) * 0.5 / (kPi / 10)));
    const Vec2 c0 = P0 + h * N0, c1 = P1 + h * N1, M = 0.5 * (c0 + c1);
    // The path crosses from one circle to the other at M, along their common tangent. Its sign is
    // chosen so that the first circle is followed in the sense given by T0.
    Vec2 t = Perp(c1 - c0);
    if (Cross(t, c0 - M) * Cross(T0, c0 - P0) < 0) t = -t;
    const double kappa = (1 / h) * (Cross(T0, N0) >= 0 ? 1.0 : -1.0);
    // The junction lies just before P1, within about 0.32 of the chord, which leaves little room
    // for a second arc. A short turn at the end is tried in its place, followed by a single
    // curvature solve.
    if (Norm2(P1 - M) < 0.1 * Norm2(P1 - P0) && Dot(P1 - M, T1) > 0) {
        const double J = SignedAngle(T1, t);
        double x = 1 / h;
        PlanBiarcTurn(J, Norm(P1 - P0), x);
        PrependCurvatureProfile(J, sharpness, x, false, false);
        RunCurvatureSolver(kappa, sharpness);
    }
    if (curve.valid) return;
    double a = SignedAngle(T0, t);
    // The first arc must turn in the sense of kappa and the second against it, so an angle of the
    // wrong sign is replaced by the long way round: kappa = 0.5 and a = -1 give 5.28 and an arc
    // length of 10.57.
    if (a * kappa < 0) a += a <= 0 ? kTwoPi : -kTwoPi;
    double b = SignedAngle(t, T1);
    if (b * kappa > 0) b += b <= 0 ? kTwoPi : -kTwoPi;
    const double L0 = std::fabs(a / kappa), L1 = std::fabs(b / kappa);
    // Raises the sharpness until the ramp from the end's own curvature takes at most a tenth of
    // its arc.
    sharpness = std::fmax(sharpness, std::fmax(std::fabs((kappa - k0) / (L0 / 10)), std::fabs((-kappa - k1) / (L1 / 10))));
    bool ramped = false;
    const double a0 = Dot(A0, N0);
    // The end bends away from its circle, so its curvature is brought to zero first. That moves
    // the end and changes the circles, hence the fresh start below.
    if (a0 < -1e-12 && std::fabs(k0) > 1e-12) {
        const double s0 = Signed(sharpness, -k0);
        AppendClothoid(s0, -k0 / s0);
        k0 = 0;
        ramped = true;
    }
    const double a1 = Dot(A1, N1);
    if (a1 < -1e-12 && std::fabs(k1) > 1e-12) {
        const double s1 = Signed(sharpness, -k1);
        PrependClothoid(-s1, -k1 / s1);
        k1 = 0;
        ramped = true;
    }
    if (ramped) {
        SolveBiarc();
        return;
    }
    if (curve.valid) return;
    // First half to the junction, then the second from it.
    const Vec2 sP1 = P1, sT1 = T1, sA1 = A1;
    const double sk1 = k1;
    const uint64_t sTail = tailCount;
    // The first half is solved as a problem of its own that ends at the junction with zero
    // curvature.
    P1 = M, T1 = t, A1 = {0, 0}, k1 = 0;
    geometry.Retain(BlendGeometry::kStartCircle);
    RunCurvatureSolver(kappa, sharpness);
    const bool firstHalf = curve.valid;
    // The first half may have added end-side pieces. Restoring the old count turns them into start
    // pieces, so the second half is inserted after them and before the true tail.
    tailCount = sTail;
    // Cleared so that the flag afterwards speaks for the second half.
    curve.valid = false;
    P1 = sP1, T1 = sT1, A1 = sA1, k1 = sk1;
    geometry.Retain(BlendGeometry::kStartCircle);
    // Without the first half the second would leave a gap.
    if (!firstHalf) return;
    P0 = M, T0 = t, A0 = {0, 0}, k0 = 0;
    geometry.Retain(BlendGeometry::kEndCircle | BlendGeometry::kEndDistance);
    RunCurvatureSolver(kappa, sharpness);
}

// ---- common curvature ----------------------------------------------------------

bool CornerSplitAccepted(double startDistance, double endDistance) {
    // Distances 3 and 7 give a share of 0.7 and pass; 1 and 9 give 0.9 and do not.
    return InRangeWithTolerance(0.2, endDistance / (endDistance + startDistance), 0.8, 1e-12, 1e-12);
}

// Judges the trial's corner against this builder's chord, which still spans the unramped ends. A
// retry is asked for when the corner projects outside the chord, when reaching it takes more than
// half a turn, or when the split is too uneven. The corner test is skipped if the circles do not
// meet.
bool BlendCurveBuilder::CurvatureSolveNeedsRetry(BlendCurveBuilder& trial) {
    BlendGeometry& G = trial.geometry;
    const Vec2 chord = P1 - P0;
    const double length = Norm(chord);
    const Vec2 c = G.Corner();
    if (!std::isnan(c.x)) {
        const double l = Dot(c - P0, (1 / length) * chord);
        if (!(l >= 0 && l <= length)) return true;
    }
    const double s = G.StartDistance(), e = G.EndDistance();
    if (std::fabs(trial.k0 * s) > kPi || std::fabs(trial.k1 * e) > kPi) return true;
    return !CornerSplitAccepted(s, e);
}

// Ramps both ends to one curvature on a trial builder and retries with a tighter curve when the
// result is unbalanced. At depth 10, about 2.59 times the first curvature, the trial is taken
// without the check. A rejected trial leaves the ends unchanged, but the sharpness it raised stays
// for the next level.
void BlendCurveBuilder::SolveCurvature(double kappa, double d, int depth) {
    // Level n tries kappa 1.1^n of the first level's curvature.
    const double k = kappa * std::pow(1.1, depth);
    // Keeps either ramp to at most a tenth of d.
    sharpness = std::fmax(sharpness, std::fmax(std::fabs((k - k0) / (d / 10)), std::fabs((k - k1) / (d / 10))));
    BlendCurveBuilder trial(Problem(), curvatureLimit, sharpness, false);
    const double s0 = Signed(sharpness, k - k0);
    trial.AppendClothoid(s0, (k - k0) / s0);
    const double s1 = Signed(sharpness, k - k1);
    trial.PrependClothoid(-s1, (k - k1) / s1);
    if (depth < 10 && CurvatureSolveNeedsRetry(trial)) {
        SolveCurvature(kappa, d, depth + 1);
        return;
    }
    // The same balancing as in BalanceCornerDistances, with line or arc chosen by the common
    // curvature k.
    double b = trial.geometry.EndDistance() - trial.geometry.StartDistance();
    if (!std::isfinite(b)) b = trial.geometry.RearStartDistance() - trial.geometry.RearEndDistance();
    const bool curved = std::fabs(k) > 1e-12;
    if (b > 1e-12) {
        curved ? trial.PrependArc(b) : trial.PrependLine(b);
    } else if (b < -1e-12) {
        curved ? trial.AppendArc(-b) : trial.AppendLine(-b);
    }
    // Takes over the ramps and the balancing piece; the gap between the ends is left open here.
    MergeBuilder(trial);
}
