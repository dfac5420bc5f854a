// The construction driver: normalises the problem, classifies it and lets
// the solvers try with growing curvature limit and sharpness.
#include "coordinated/segments/planar_blend_construction.h"

#include <cmath>
#include <utility>

#include "coordinated/segments/blend_curve_builder.h"
#include "coordinated/segments/blend_vec2.h"
#include "math/nearly_equal.h"
#include "math/roots/roots.h"

using namespace blend_vec2;

namespace {
namespace blend_driver_detail {

double MaxAbs(const Vec2& v) { return std::fmax(std::fabs(v.x), std::fabs(v.y)); }
bool Straight(double k) { return std::fabs(k) <= 1e-12; }

}  // namespace blend_driver_detail
}  // namespace

using namespace blend_driver_detail;

PlanarBlendCurve BuildPlanarBlendCurve(const Vec2& P0, const Vec2& D0, const Vec2& DD0, const Vec2& P1,
                                       const Vec2& D1, const Vec2& DD1, double initialSharpness,
                                       double initialCurvatureLimit) {
    BlendProblem problem{P0, D0, DD0, P1, D1, DD1, Curvature(D0, DD0), Curvature(D1, DD1)};
    // A state that is not finite (or has no direction) has no blend.
    if (!IsFinite(P0) || !IsFinite(D0) || !IsFinite(DD0) || !IsFinite(P1) || !IsFinite(D1) || !IsFinite(DD1) ||
        !std::isfinite(problem.k0) || !std::isfinite(problem.k1) || !std::isfinite(initialSharpness) ||
        !std::isfinite(initialCurvatureLimit))
        return PlanarBlendCurve();
    const double limit = std::fmax(std::fabs(initialCurvatureLimit), 0.0);
    BlendCurveBuilder builder(problem, limit, std::fmax(initialSharpness, limit * limit / (2 * (kPi / 10))), false);
    builder.Build();
    return std::move(builder.curve);
}

void BlendCurveBuilder::Build() {
    const double n0 = Norm(T0), n1 = Norm(T1);
    T0 = (1 / n0) * T0, A0 = (1 / (n0 * n0)) * A0;
    T1 = (1 / n1) * T1, A1 = (1 / (n1 * n1)) * A1;
    geometry.Invalidate();
    if (std::fabs(k0) > std::fabs(k1)) Reverse();
    if (std::fabs(k0) < 1e-6) {
        const double s = -k0 < 0 ? -1000.0 : 1000.0;
        AppendClothoid(s, -k0 / s);
        k0 = 0;
    }
    if (std::fabs(k1) < 1e-6) {
        const double s = -k1 < 0 ? -1000.0 : 1000.0;
        PrependClothoid(-s, -k1 / s);
        k1 = 0;
    }
    geometry.Invalidate();
    RaiseLimit(k0);
    RaiseLimit(k1);
    if (IsNearlyEqual(P0.x, P1.x, 1e-5, 1e-5) && IsNearlyEqual(P0.y, P1.y, 1e-5, 1e-5)) return;
    if (IsStraightConnection()) return;
    if (IsCornerCase())
        BuildCornerBlend();
    else
        BuildGeneralBlend();
}

bool BlendCurveBuilder::IsStraightConnection() const {
    const double d = Dot(T0, T1);
    return Straight(k0) && Straight(k1) && d < 0 && IsNearlyEqual(d * d, Norm2(T0) * Norm2(T1), 1e-10, 1e-10) &&
           std::fabs(Cross(P1 - P0, T0)) <= 1e-10 * (MaxAbs(P0) + MaxAbs(T0) + MaxAbs(P1));
}

bool BlendCurveBuilder::IsCornerCase() {
    const Vec2 c = geometry.Corner();
    const Vec2 chord = P1 - P0;
    if (std::isnan(c.x)) return Straight(k0) && Straight(k1) && geometry.SameTurningSense();
    const PlanarArc &sc = geometry.StartCircle(), &ec = geometry.EndCircle();
    if (HasCircle(sc) && Dot(sc.centre - P0, chord) > 0 && !geometry.EndInsideStartCircle()) return false;
    if (HasCircle(ec) && Dot(ec.centre - P1, chord) < 0 && !geometry.StartInsideEndCircle()) return false;
    if (k0 * k1 <= -1e-7 && HasCircle(sc) && HasCircle(ec)) {
        const Vec2 d = sc.centre - ec.centre;
        auto side = [&](const Vec2& X, const Vec2& o) { return (X.y - o.y) * d.x - (X.x - o.x) * d.y; };
        const bool startInside = geometry.StartInsideEndCircle(), endInside = geometry.EndInsideStartCircle();
        if (geometry.StartDistance() < geometry.EndDistance()) {
            if (startInside && !endInside && side(P0, sc.centre) >= 0 && side(c, sc.centre) < 0) return false;
        } else if (endInside && !startInside && side(P1, ec.centre) >= 0 && side(c, ec.centre) < 0) {
            return false;
        }
    }
    if (!(Dot(c - P0, T0) > 0 && Dot(c - P1, T1) < 0)) return false;
    const Vec2 n = Perp(chord);
    return Dot(n, T0) * Dot(n, T1) <= 0;
}

void BlendCurveBuilder::TrySolve(double kappa) {
    if (kappa >= 0) RaiseLimit(kappa);
    BlendCurveBuilder solver(Problem(), curvatureLimit, sharpness, true);
    if (!solver.curve.valid) return;
    AppendResult(solver.curve);
    curve.Finish();
}

void BlendCurveBuilder::BuildCornerBlend() {
    const Vec2 chord = P1 - P0;
    if (Dot(chord, T0) < 0 || Dot(chord, T1) < 0) {
        TrySolve(std::fabs(2 / Norm(chord)));
        if (curve.valid) return;
    }
    const bool left = Cross(T0, chord) >= 0;
    if (IsNearlyEqual(k0, k1, 1e-7, 1e-7)) {
        const double s = Signed(std::fmax(1000.0, sharpness), k1 - k0);
        AppendClothoid(s, (k1 - k0) / s);
        k0 = k1;
        BalanceCornerDistances(false, false);
    } else if ((left && k1 > k0) || (!left && k1 <= k0)) {
        BalanceCornerDistances(true, false);
        SharpnessFromCorner();
        const double s = Signed(sharpness, k1 - k0);
        AppendClothoid(s, (k1 - k0) / s);
        k0 = k1;
    } else {
        BalanceCornerDistances(false, true);
        SharpnessFromCorner();
        SetEndCurvature(k0, sharpness);
    }
    TrySolve();
    if (curve.valid) return;
    BalanceCornerDistances(false, false);
    RunClothoidToEndSolver(sharpness);
}

double BlendCurveBuilder::SharpnessFromCorner() {
    const Vec2 c = geometry.Corner();
    const double diff = geometry.StartDistance() - geometry.EndDistance();
    Vec2 A = P0, B = P1;
    auto onCircle = [](const PlanarArc& circle, double along) {
        const double angle = circle.startAngle + along * (circle.endAngle - circle.startAngle);
        return circle.centre + circle.radius * Vec2{std::cos(angle), std::sin(angle)};
    };
    if (diff < 0) {
        const PlanarArc& e = geometry.EndCircle();
        B = HasCircle(e) ? onCircle(e, -diff) : P1 + (diff / Norm(T1)) * T1;
    } else {
        const PlanarArc& s = geometry.StartCircle();
        A = std::fabs(k0) <= 1e-8 || !HasCircle(s) ? P0 + (diff / Norm(T0)) * T0 : onCircle(s, diff);
    }
    // A, B and the corner in one line leave no arc: the limits stay.
    double rho = 0, sweep = 0;
    Vec2 centre;
    if (!TangentArcThrough(B, c - B, A, rho, centre, sweep) || !(std::fabs(sweep) * rho > 0)) return sharpness;
    RaiseLimit(1.3 / rho);
    sharpness = std::fmax(sharpness, curvatureLimit / (0.2 * std::fabs(sweep) * rho));
    return sharpness;
}

void BlendCurveBuilder::BuildGeneralBlend() {
    const Vec2 chord = P1 - P0;
    const double t = Dot(chord, T0), o = Dot(chord, T1), length = Norm(chord);
    RaiseLimit(k0);
    RaiseLimit(k1);
    auto wide = [&] {
        return curvatureLimit > 0 && Norm2(chord) / 9 > 1 / (curvatureLimit * curvatureLimit);
    };
    if (wide()) {
        TrySolve();
        if (curve.valid) return;
    }
    if (Dot(T0, T1) < 0 && (t < 0 || o < 0)) {
        TrySolve(std::fabs(2 / length));
        if (curve.valid) return;
    }
    const Vec2 n = Perp(chord);
    if (Dot(n, T0) * Dot(n, T1) < 0 && t * o >= 0) {
        // S-shaped: an arc through 80 % of the chord from the nearer-aligned end.
        double rho = 0, sweep = 0, sense = 1;
        Vec2 m, F, D;
        bool arc;
        if (std::fabs(t) > std::fabs(o)) {
            arc = TangentArcThrough(P1, -T1, P1 - 0.8 * chord, rho, m, sweep);
            F = P0, D = (1 / Norm(T0)) * T0, sense = Sgn(-sweep);
        } else {
            arc = TangentArcThrough(P0, T0, P0 + 0.8 * chord, rho, m, sweep);
            F = P1, D = (-1 / Norm(T1)) * T1, sense = Sgn(sweep);
        }
        if (arc) {
            const Vec2 w = m - F;
            const double e = std::asin(rho / Norm(w)), a = std::acos(Dot(D, w) / Norm(w));
            if (a >= e - 0.1) {
                if (t < 0 || o < 0) RaiseLimit(std::fabs(2 / length));
                TrySolve();
                if (!curve.valid) RunCurvatureSolver(sense * 0.8 / rho, sharpness);
                return;
            }
        }
    } else {
        if (wide()) {
            TrySolve();
            if (curve.valid) return;
        }
        if (t < 0 || o < 0) {
            Vec2 I, M;
            BiarcNormals(I, M);
            const double c[3] = {Norm2(chord), 2 * Dot(M - I, chord), Norm2(M - I) - 4};
            double roots[5];
            uint32_t count = 0;
            if (FindPolynomialRealRoots(Polynomial{c, 3}, roots, &count) == kRootsOk && count > 0) {
                const double rho = roots[count - 1];
                if (rho * rho > Norm2(chord) / 3) {
                    TrySolve(std::fabs(2 / length));
                    if (curve.valid) return;
                }
            }
        }
    }
    RunBiarcSolver(sharpness);
}

void BlendCurveBuilder::RunClothoidToEndSolver(double sigma) {
    BlendCurveBuilder solver(Problem(), curvatureLimit, sigma, false);
    solver.SolveClothoidToEnd();
    if (!solver.curve.valid) return;
    AppendResult(solver.curve);
    curve.Finish();
}

void BlendCurveBuilder::RunBiarcSolver(double sigma) {
    BlendCurveBuilder solver(Problem(), curvatureLimit, sigma, false);
    solver.SolveBiarc();
    if (!solver.curve.valid) return;
    AppendResult(solver.curve);
    curve.Finish();
}

void BlendCurveBuilder::RunCurvatureSolver(double kappa, double sigma) {
    BlendCurveBuilder solver(Problem(), curvatureLimit, sigma, false);
    solver.SolveCurvature(kappa, Norm(P1 - P0), 0);
    solver.RunClothoidToEndSolver(sigma);
    // Appending the pieces of a failed solve would finish a curve with a gap.
    if (!solver.curve.valid) return;
    AppendResult(solver.curve);
    curve.Finish();
}
