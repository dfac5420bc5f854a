/*
 * Joins line, arc, clothoid and quintic pieces into one planar curve read by the fraction of its
 * length, and makes those pieces. The pieces and their lengths come first; Finish then turns the
 * lengths into the end fractions and the total that Evaluate searches and divides by, so it has to
 * run again after a change to the pieces. Evaluate maps the fraction to one piece's own parameter
 * and rescales that piece's derivatives by the chain rule.
 */
#include "coordinated/segments/blend_curve.h"

#include <cmath>

#include "motion/paths/path_geometry.h"

namespace {
namespace blend_curve_detail {

constexpr double kShortestShare = 1e-11;

template <class T, class... A>
RtSharedPtr<ISegment> MakePiece(A&&... args) {
    return RtSharedPtr<ISegment>(MakeSharedInPlace<T>(static_cast<A&&>(args)...));
}

}  // namespace blend_curve_detail
}  // namespace

void PlanarBlendCurve::Finish() {
    valid = true;
    totalLength = 0;
    for (const BlendPiece& p : pieces) totalLength += p.length;
    double sum = 0;
    // Adds in the same order as the total above, so the last fraction comes out as 1. Lengths 1,
    // 2, 1 give 0.25, 0.75, 1.
    for (BlendPiece& p : pieces) {
        sum += p.length;
        p.endFraction = sum / totalLength;
    }
}

void PlanarBlendCurve::Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) {
    using blend_curve_detail::kShortestShare;
    if (reversed) x = 1 - x;
    const uint64_t n = pieces.Count();
    uint64_t i = 0;
    while (i < n && !(pieces[i].endFraction > x)) ++i;
    // An x on a joint belongs to the piece after it; x = 1 lies below no end fraction and falls
    // back to the last piece.
    if (i == n) i = n - 1;
    auto share = [&](uint64_t k) { return pieces[k].length / totalLength; };
    // Derivatives divide by up to the cube of the share, so a tiny piece is left for a neighbour:
    // forward first, then back, then forward again, in bounded steps.
    double r = share(i);
    for (int k = 0; k < 10 && r < kShortestShare && i + 1 < n; ++k) r = share(++i);
    for (int k = 0; k < 20 && r < kShortestShare && i > 0; ++k) r = share(--i);
    for (int k = 0; k < 20 && r < kShortestShare && i + 1 < n; ++k) r = share(++i);
    const BlendPiece& p = pieces[i];
    const double start = i == 0 ? 0.0 : pieces[i - 1].endFraction;
    // For a piece from 0.25 to 0.75, x = 0.35 gives t = 0.2, or 0.8 when the piece is reversed.
    // After a skip, t can fall slightly outside [0, 1].
    const double t = p.reversed ? (p.endFraction - x) / r : (x - start) / r;
    double q[2], v[2], a[2], j[2];
    p.segment->Evaluate(t, q, v, a, j);
    // Each reversal negates dt/dx, so two cancel; the second derivative takes the square and keeps
    // its sign.
    const double odd = p.reversed != reversed ? -1.0 : 1.0;
    position[0] = q[0], position[1] = q[1];
    if (velocity) velocity[0] = odd * v[0] / r, velocity[1] = odd * v[1] / r;
    if (acceleration) acceleration[0] = a[0] / (r * r), acceleration[1] = a[1] / (r * r);
    if (jerk) jerk[0] = odd * j[0] / (r * r * r), jerk[1] = odd * j[1] / (r * r * r);
}

void SetupArcQuintic2D(double c[2][6], const Vec2& P, const Vec2& T, const Vec2& A, double L) {
    const double t = std::sqrt(T.x * T.x + T.y * T.y);
    const double th[2] = {T.x / t, T.y / t};
    const double a[2] = {A.x / (t * t), A.y / (t * t)};
    const double along = th[0] * a[0] + th[1] * a[1];
    // Dividing by the speed and dropping the tangential part leaves the curvature vector, whatever
    // parameter T and A were taken in. T must not be zero.
    const double normal[2] = {a[0] - along * th[0], a[1] - along * th[1]};
    const double tv[2] = {T.x, T.y}, av[2] = {A.x, A.y};
    const double rho = RadiusOfCurvature(tv, av, 2);
    const double q = (L / rho) * (L / rho);
    const double p[2] = {P.x, P.y};
    for (int i = 0; i < 2; ++i) {
        c[i][0] = p[i];
        c[i][1] = L * th[i];
        c[i][2] = L * L * normal[i] / 2;
        // On a circle each derivative is -q times the one two orders lower, q being the squared
        // turning angle; the divisors come from the factorials.
        c[i][3] = -q * c[i][1] / 6;
        c[i][4] = -q * c[i][2] / 12;
        c[i][5] = q * q * c[i][1] / 120;
    }
}

RtSharedPtr<ISegment> MakeClothoidPiece(const Vec2& P, const Vec2& T, const Vec2& A, double sharpness, double length) {
    return blend_curve_detail::MakePiece<ClothoidSegment2D>(ClothoidSegment2D::Setup(P, T, A, sharpness), length);
}

RtSharedPtr<ISegment> MakeClothoidPiece(const ClothoidSegment2D& other) {
    return blend_curve_detail::MakePiece<ClothoidSegment2D>(other);
}

RtSharedPtr<ISegment> MakeLinePiece(const LinearSegment2D& other) {
    return blend_curve_detail::MakePiece<LinearSegment2D>(other);
}

RtSharedPtr<ISegment> MakeLinePiece(const Vec2* start, const Vec2* end) {
    const double s[2] = {start ? start->x : 0.0, start ? start->y : 0.0};
    const double e[2] = {end ? end->x : 0.0, end ? end->y : 0.0};
    return blend_curve_detail::MakePiece<LinearSegment2D>(s, e);
}

RtSharedPtr<ISegment> MakeArcPiece(const ArcSegment2D& other) {
    return blend_curve_detail::MakePiece<ArcSegment2D>(other);
}

RtSharedPtr<ISegment> MakeArcPiece(const Vec2& centre, double radius, double startAngle, double endAngle) {
    const double c[2] = {centre.x, centre.y};
    // The constructor takes the sweep before the start angle: from 1 to 0.25 the sweep is -0.75.
    return blend_curve_detail::MakePiece<ArcSegment2D>(c, radius, endAngle - startAngle, startAngle);
}

RtSharedPtr<ISegment> MakeQuinticPiece(const Vec2& P0, const Vec2& T0, const Vec2& A0, const Vec2& P1,
                                       const Vec2& T1, const Vec2& A1) {
    const double p0[2] = {P0.x, P0.y}, t0[2] = {T0.x, T0.y}, a0[2] = {A0.x, A0.y};
    const double p1[2] = {P1.x, P1.y}, t1[2] = {T1.x, T1.y}, a1[2] = {A1.x, A1.y};
    return blend_curve_detail::MakePiece<QuinticSegment2D>(p0, t0, a0, p1, t1, a1);
}

RtSharedPtr<ISegment> MakeArcQuinticPiece(const Vec2& P, const Vec2& T, const Vec2& A, double L) {
    double c[2][6];
    SetupArcQuintic2D(c, P, T, A, L);
    // The Taylor polynomial as it stands: rebuilt from its end conditions, a
    // piece far shorter than its distance from the origin keeps only the digits
    // its end positions have, and its end derivatives turn wrong.
    return blend_curve_detail::MakePiece<QuinticSegment2D>(c);
}
