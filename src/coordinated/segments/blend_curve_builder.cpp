/*
 * Grows a planar curve from both ends of an open problem and keeps the state of each end in step
 * with the pieces added. The Append methods carry P0, T0, A0 and k0 forwards; the Prepend methods
 * walk P1, T1, A1 and k1 backwards. Both insert at one seam in the piece list, which tailCount
 * locates. The geometry cache reads the same two ends, so a step that moves an end must also
 * shift, retain or clear its entries. The curvature-profile methods plan a turn and replay its
 * phases as arcs and clothoids; MergeBuilder takes over what a trial builder has made.
 */
#include "coordinated/segments/blend_curve_builder.h"

#include <cmath>
#include <utility>

#include "coordinated/segments/blend_vec2.h"
#include "profiles/point_to_point/velocity_transition.h"
#include "profiles/profile.h"

using namespace blend_vec2;

namespace {
namespace blend_builder_detail {

constexpr double kNegligible = 1e-12;

// A turn of the heading over arc length as a velocity transition: heading
// from 0 to the turn, curvature from k to 0.
bool PlanTurn(ThreePhaseProfile& profile, double k, double turn, double sharpness, double curvatureLimit) {
    const MotionState1D start{0.0, k, 0.0};
    const MotionState1D target{turn, 0.0, 0.0};
    const LimitBox box{-2 * kPi, 2 * kPi, -curvatureLimit, curvatureLimit, -sharpness, sharpness};
    if (!PlanVelocityTransition(profile.Buffer(), start, target, box, false)) return false;
    profile.Commit();
    return true;
}

// The curvature at the start of the last phase (the plateau of a three-phase turn).
double PlateauCurvature(const ThreePhaseProfile& profile) {
    const uint32_t n = profile.Count();
    // With three phases, records[2] opens the last one, so its acceleration is the curvature held
    // just before the ramp to zero. A profile of fewer than two phases yields its first record.
    return profile.records[n < 2 ? 0 : n - 1].acceleration;
}

}  // namespace blend_builder_detail
}  // namespace

BlendCurveBuilder::BlendCurveBuilder(const BlendProblem& problem, double limit, double sharp, bool solve)
    : BlendProblem(problem), curvatureLimit(limit), sharpness(sharp) {
    if (solve) SolveTwoSided();
}

// The list holds the start pieces followed by tailCount end pieces, and both kinds enter at the
// seam between them. With S1 S2 E1 and tailCount 1, at is 2 and a new N gives S1 S2 N E1. Counting
// N to the tail makes the next piece land before it; otherwise the next piece follows it.
void BlendCurveBuilder::Insert(const RtSharedPtr<ISegment>& segment, double length, bool reversed, bool fromEnd) {
    BlendPiece piece;
    piece.segment = segment;
    piece.length = length;
    piece.reversed = reversed;
    // Pieces hold shared handles: appended, then rotated into place.
    const uint64_t at = curve.pieces.Count() - tailCount;
    curve.pieces.PushBack(std::move(piece));
    for (uint64_t i = curve.pieces.Count() - 1; i > at; --i) std::swap(curve.pieces[i], curve.pieces[i - 1]);
    if (fromEnd) ++tailCount;
}

// A clothoid too short for a piece still changes the curvature.
void BlendCurveBuilder::JumpCurvature(const Vec2& T, Vec2& A, double& k, double to) {
    // Curvature is Cross(T, A) / |T|^3, so the factor Norm(T) gives the wanted value for a tangent
    // that is not of unit length. Near zero curvature A has no usable direction to scale, hence
    // the rebuild from the normal.
    A = std::fabs(k) <= 1e-7 ? (to * Norm(T)) * Perp(T) : (to / k) * A;
    k = to;
    geometry.Invalidate();
}

void BlendCurveBuilder::RecomputeK0() { k0 = Curvature(T0, A0); }

void BlendCurveBuilder::RaiseLimit(double k) {
    // A clothoid from 0 to curvature c at sharpness s turns by c^2 / (2 s), so a limit of 1 asks
    // for a sharpness of about 1.59. Both values can rise here but not fall.
    curvatureLimit = std::fmax(curvatureLimit, std::fabs(k));
    sharpness = std::fmax(sharpness, curvatureLimit * curvatureLimit / (2 * (kPi / 10)));
}

void BlendCurveBuilder::AppendLine(double x) {
    // The negated comparison also turns away NaN, which a corner distance can be.
    if (!(std::fabs(x) > blend_builder_detail::kNegligible)) return;
    AppendLineTo(P0 + (x / Norm(T0)) * T0);
}

void BlendCurveBuilder::AppendLineTo(const Vec2& Q) {
    const double length = Norm(Q - P0);
    Insert(MakeLinePiece(&P0, &Q), length, false, false);
    P0 = Q;
    geometry.Shift(BlendGeometry::kStartDistance, -length);
    geometry.Shift(BlendGeometry::kRearStartDistance, length);
}

void BlendCurveBuilder::AppendArc(double x) {
    if (!(std::fabs(x) > blend_builder_detail::kNegligible)) return;
    PlanarArc a;
    if (OsculatingArc(P0, T0, A0, x, a) < 0) return;
    const double sweep = a.endAngle - a.startAngle;
    Insert(MakeArcPiece(a.centre, a.radius, a.startAngle, a.endAngle), x, false, false);
    const Vec2 radial = {std::cos(a.endAngle), std::sin(a.endAngle)};
    P0 = a.centre + a.radius * radial;
    // The derivatives are taken over a parameter running from 0 to 1 along the arc, so T0 now has
    // the arc's length instead of 1. Code that needs a unit tangent must divide by Norm(T0), as
    // AppendLine does.
    T0 = (sweep * a.radius) * Perp(radial);
    A0 = (-sweep * sweep * a.radius) * radial;
    // P0 moves along its own circle, so the corner stays and is nearer by x. The start circle
    // entry is dropped because its arc begins at the old P0, and the corners because they are
    // ranked by arc length from there.
    geometry.Retain(BlendGeometry::kEndCircle | BlendGeometry::kEndDistance | BlendGeometry::kStartDistance);
    geometry.Shift(BlendGeometry::kStartDistance, -x);
}

void BlendCurveBuilder::AppendClothoid(double sigma, double L) {
    if (!(std::fabs(L) > blend_builder_detail::kNegligible) || sigma == 0) {
        if (std::fabs(sigma * L) > 1e-9) JumpCurvature(T0, A0, k0, k0 + sigma * L);
        return;
    }
    ClothoidSegment2D piece(ClothoidSegment2D::Setup(P0, T0, A0, sigma), L);
    double p[2], v[2], acc[2], j[2];
    piece.Evaluate(1, p, v, acc, j);
    Insert(MakeClothoidPiece(piece), L, false, false);
    P0 = {p[0], p[1]};
    // The segment is evaluated over a parameter from 0 to 1; dividing by L and L^2 turns its
    // derivatives into derivatives by arc length.
    T0 = {v[0] / L, v[1] / L};
    A0 = {acc[0] / (L * L), acc[1] / (L * L)};
    k0 += sigma * L;
    geometry.Invalidate();
}

// Turns the start heading by theta. With k0 = 0, sigma = 1, limit = 0.5 and theta = 1, a
// three-phase plan ramps up over 0.5, holds for 1.5 and ramps down over 0.5. With single, just the
// first ramp is added. With dropLast, the ramp down is left out, so the start side stops at
// curvature 0.5 after turning 0.875.
bool BlendCurveBuilder::AppendCurvatureProfile(double theta, double sigma, double limit, bool single, bool dropLast) {
    using namespace blend_builder_detail;
    ThreePhaseProfile profile;
    if (!PlanTurn(profile, k0, theta, sigma, limit)) return false;
    if (single) {
        const double w = PlateauCurvature(profile);
        const double s = Signed(sigma, w - k0);
        AppendClothoid(s, (w - k0) / s);
        // Assigned outright so that rounding in the clothoid's running sum does not blur a later
        // comparison with the limit.
        k0 = w;
        return true;
    }
    const uint32_t n = profile.Count();
    for (uint32_t i = 0; i < n - (dropLast && n > 0 ? 1 : 0); ++i) {
        const double length = profile.records[i + 1].time - profile.records[i].time;
        const double j = profile.records[i].jerk;
        if (std::fabs(j) <= kNegligible)
            AppendArc(length);
        else
            AppendClothoid(j, length);
    }
    return true;
}

void BlendCurveBuilder::PrependLine(double x) {
    if (!(std::fabs(x) > blend_builder_detail::kNegligible)) return;
    const Vec2 Q = P1 - (x / Norm(T1)) * T1;
    Insert(MakeLinePiece(&Q, &P1), x, false, true);
    P1 = Q;
    geometry.Shift(BlendGeometry::kEndDistance, -x);
    geometry.Shift(BlendGeometry::kRearEndDistance, x);
}

void BlendCurveBuilder::PrependArc(double x) {
    if (!(std::fabs(x) > blend_builder_detail::kNegligible)) return;
    if (std::fabs(x * k1) < 1e-4) {
        // Too little turning for an arc of its own: the Taylor quintic.
        // The new end state from the Taylor coefficients, as the piece holds
        // them: so the two sides of the joint agree to the last digits.
        double c[2][6];
        SetupArcQuintic2D(c, P1, -T1, A1, x);
        Insert(MakeArcQuinticPiece(P1, -T1, A1, x), x, true, true);
        double p[2], v[2];
        for (int i = 0; i < 2; ++i) {
            p[i] = c[i][0] + c[i][1] + c[i][2] + c[i][3] + c[i][4] + c[i][5];
            v[i] = c[i][1] + 2 * c[i][2] + 3 * c[i][3] + 4 * c[i][4] + 5 * c[i][5];
        }
        P1 = {p[0], p[1]};
        const Vec2 t = {-v[0], -v[1]};
        T1 = (1 / Norm(t)) * t;
        A1 = k1 * Perp(T1);
    } else {
        PlanarArc a;
        if (OsculatingArc(P1, -T1, A1, x, a) < 0) return;
        const double sweep = a.endAngle - a.startAngle;
        Insert(MakeArcPiece(a.centre, a.radius, a.startAngle, a.endAngle), x, true, true);
        const Vec2 radial = {std::cos(a.endAngle), std::sin(a.endAngle)};
        P1 = a.centre + a.radius * radial;
        T1 = (-sweep * a.radius) * Perp(radial);
        A1 = (-sweep * sweep * a.radius) * radial;
    }
    geometry.Retain(BlendGeometry::kStartCircle | BlendGeometry::kStartDistance | BlendGeometry::kEndDistance);
    geometry.Shift(BlendGeometry::kEndDistance, -x);
}

// sigma applies along the backward walk, where curvature has the opposite sign: -k1 grows by sigma
// L, so k1 falls by it. This is why PrependCurvatureProfile passes -j.
void BlendCurveBuilder::PrependClothoid(double sigma, double L) {
    if (!(std::fabs(L) > blend_builder_detail::kNegligible) || sigma == 0) {
        if (std::fabs(sigma * L) > 1e-9) JumpCurvature(T1, A1, k1, k1 - sigma * L);
        return;
    }
    const Clothoid2D clothoid = ClothoidSegment2D::Setup(P1, -T1, A1, sigma);
    double p[2], d1[2], d2[2];
    // The bare clothoid is evaluated at arc length L, so its derivatives need no division, unlike
    // those of the segment in AppendClothoid.
    clothoid.Evaluate(L, p, d1, d2, nullptr);
    Insert(MakeClothoidPiece(ClothoidSegment2D(clothoid, L)), L, true, true);
    P1 = {p[0], p[1]};
    T1 = {-d1[0], -d1[1]};
    A1 = {d2[0], d2[1]};
    k1 -= sigma * L;
    geometry.Invalidate();
}

bool BlendCurveBuilder::PrependCurvatureProfile(double theta, double sigma, double limit, bool single,
                                                bool dropLast) {
    using namespace blend_builder_detail;
    ThreePhaseProfile profile;
    if (!PlanTurn(profile, k1, theta, sigma, limit)) return false;
    if (single) {
        SetEndCurvature(PlateauCurvature(profile), sigma);
        return true;
    }
    const uint32_t n = profile.Count();
    for (uint32_t i = 0; i < n - (dropLast && n > 0 ? 1 : 0); ++i) {
        const double length = profile.records[i + 1].time - profile.records[i].time;
        const double j = profile.records[i].jerk;
        if (std::fabs(j) <= kNegligible)
            PrependArc(length);
        else
            PrependClothoid(-j, length);
    }
    return true;
}

void BlendCurveBuilder::SetEndCurvature(double k, double sigma) {
    // With k1 = 0.2, k = 0.5 and sigma = 0.1 the change is 0.3, s is 0.1 and the length 3;
    // PrependClothoid then computes 0.2 - (-0.1)(3) = 0.5.
    const double d = k - k1;
    const double s = Signed(sigma, d);
    PrependClothoid(-s, d / s);
    k1 = k;
}

// Lengthens the side whose end is farther from the corner until both are equally far. Start 5 and
// end 3 give b = -2, so 2 is added at the start. Without a finite difference the rear distances
// serve, subtracted the other way round because moving inwards takes an end away from a rear
// corner. If that is NaN too, both comparisons fail and nothing is added.
void BlendCurveBuilder::BalanceCornerDistances(bool keepEnd, bool keepStart) {
    double b = geometry.EndDistance() - geometry.StartDistance();
    if (!std::isfinite(b)) b = geometry.RearStartDistance() - geometry.RearEndDistance();
    if (b < -blend_builder_detail::kNegligible) {
        if (keepStart) return;
        if (std::fabs(k0) <= blend_builder_detail::kNegligible)
            AppendLine(-b);
        else
            AppendArc(-b);
    } else if (b > blend_builder_detail::kNegligible) {
        if (keepEnd) return;
        if (std::fabs(k1) <= blend_builder_detail::kNegligible)
            PrependLine(b);
        else
            PrependArc(b);
    }
}

// Closes the gap with one piece and leaves P0 and P1 where they are. The arc is fixed by P0, T0
// and P1 alone, so it fits T1 when the two ends mirror each other about the chord's bisector. A
// nearly straight gap gets a quintic, which takes both end states.
void BlendCurveBuilder::ConnectToEnd() {
    const double d = Norm(P1 - P0);
    double rho = 0, sweep = 0;
    Vec2 centre;
    if (TangentArcThrough(P0, T0, P1, rho, centre, sweep) && std::fabs(sweep) >= 0.001) {
        const double start = std::atan2(P0.y - centre.y, P0.x - centre.x);
        Insert(MakeArcPiece(centre, rho, start, start + sweep), std::fabs(sweep) * rho, false, false);
    } else {
        // The quintic's parameter runs from 0 to 1 over a chord of length d, so tangents are
        // stretched to length d and second derivatives by the square of that factor, which leaves
        // the curvature unchanged.
        const double s0 = d / Norm(T0), s1 = d / Norm(T1);
        Insert(MakeQuinticPiece(P0, s0 * T0, (s0 * s0) * A0, P1, s1 * T1, (s1 * s1) * A1), d, false, false);
    }
    geometry.Invalidate();
}

// Travelling the other way swaps the ends and negates tangents and curvatures, while second
// derivatives keep their values. Pieces are not touched: the flag tells a reader such as
// AppendResult to take the list from back to front.
void BlendCurveBuilder::Reverse() {
    const BlendProblem old = *this;
    P0 = old.P1, P1 = old.P0;
    T0 = -old.T1, T1 = -old.T0;
    A0 = old.A1, A1 = old.A0;
    k0 = -old.k1, k1 = -old.k0;
    curve.reversed = true;
    geometry.Invalidate();
}

void BlendCurveBuilder::AppendResult(const PlanarBlendCurve& other) {
    const uint64_t n = other.pieces.Count();
    for (uint64_t i = 0; i < n; ++i) {
        const BlendPiece& p = other.reversed ? other.pieces[n - 1 - i] : other.pieces[i];
        Insert(p.segment, p.length, other.reversed ? !p.reversed : p.reversed, false);
    }
    RecomputeK0();
}

// Expects other to have started from this builder's current ends. Its pieces go in at the seam,
// and adding its tailCount moves the seam to where other had it, so later pieces land in other's
// gap. The ends are then taken from other, replacing the k0 that AppendResult computed; limit,
// sharpness and curve.valid are not taken.
void BlendCurveBuilder::MergeBuilder(const BlendCurveBuilder& other) {
    AppendResult(other.curve);
    tailCount += other.tailCount;
    static_cast<BlendProblem&>(*this) = other.Problem();
    geometry.Invalidate();
}

// The circle tangent to direction d at B through A: radius, centre and the
// sweep from B to A; false when A lies on the tangent line.
bool TangentArcThrough(const Vec2& B, const Vec2& d, const Vec2& A, double& rho, Vec2& centre, double& sweep) {
    const Vec2 v = A - B;
    // A chord v at angle alpha to the tangent has length 2 rho sin(alpha), and q is 4
    // sin^2(alpha). B = (0, 0), d = (1, 0), A = (1, 1) give q = 2, rho = 1, centre (0, 1) and a
    // sweep of pi / 2. A equal to B makes q NaN, which the next test rejects.
    const double q = 4 * (1 - Dot(v, d) * Dot(v, d) / (Norm2(d) * Norm2(v)));
    if (!(q > 0)) return false;
    rho = std::sqrt(Norm2(v) / q);
    const Vec2 n = (1 / Norm(d)) * Perp(d);
    const bool left = Dot(n, v) > 0;
    centre = B + ((left ? 1.0 : -1.0) * rho) * n;
    ArcAngles a;
    if (ComputeArcAngles(B, centre, A, left ? kArcCounterClockwise : kArcClockwise, a) < 0) return false;
    sweep = a.endAngle - a.startAngle;
    return true;
}

PlanarBlendCurve CopyCurve(const PlanarBlendCurve& c) {
    PlanarBlendCurve copy;
    copy.pieces = c.pieces;
    copy.valid = c.valid;
    copy.reversed = c.reversed;
    copy.totalLength = c.totalLength;
    return copy;
}
