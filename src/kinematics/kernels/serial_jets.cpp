/*
 * Computes the inverse and forward motion of planar revolute arms, plus some jet helpers, on
 * values and derivatives at once. Apart from the small square and subtract helpers, the exported
 * functions choose the order N and forward to a template. Both arm inverses meet in SolveArmPlane:
 * the three-joint arm first steps back from the flange to its wrist, the two-link arm passes its
 * target directly. They cut their inputs to order N first and fill their outputs only after the
 * reach test.
 */
#include "kinematics/kernels/serial_jets.h"

#include <cmath>

#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/coordinate_jet.h"

namespace {
namespace serial_jets_detail {

using jet_orders::WrapAngle;

// Differentiates y^2 = r^2 - x^2 repeatedly: y y' = -x x', then y y'' + y'^2 = -(x'^2 + x x''),
// each solved for the newest derivative. With r = 5, x = 3, x' = 1 and x'' = 0 it gives y = 4, y'
// = -0.75 and y'' = -0.390625. out must not be the same object as x, since out.pos is written
// before x.pos is read again.
template <int N>
void LegOfRightTriangle(CoordinateJet& out, double r, const CoordinateJet& x) {
    const double d = r * r - x.pos * x.pos;
    const double y0 = d > 0.0 ? std::sqrt(d) : 0.0;
    out.pos = y0;
    // The derivatives all divide by y0, so a zero leg stops here.
    if (!(y0 > 0.0) || N == 0) return;
    const double y1 = -(x.pos * x.vel) / y0;
    out.vel = y1;
    if constexpr (N >= 2) {
        const double y2 = -(x.vel * x.vel + x.pos * x.acc + y1 * y1) / y0;
        out.acc = y2;
        if constexpr (N >= 3) out.jerk = (-3.0 * (x.vel * x.acc + y1 * y2) - x.pos * x.jerk) / y0;
    }
}

template <int N>
void Atan2Of(CoordinateJet& out, const CoordinateJet& y, const CoordinateJet& x) {
    if constexpr (N == 0) out = CoordinateJet{std::atan2(y.pos, x.pos), 0, 0, 0};
    else if constexpr (N == 1) Atan2JetPosVel(&out.pos, &y.pos, &x.pos);
    else if constexpr (N == 2) Atan2JetPosVelAcc(&out.pos, &y.pos, &x.pos);
    else Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
}

// Orders above N of the input are dropped so that no higher order leaks in.
template <int N>
CoordinateJet Truncated(const CoordinateJet& q) {
    // The zeros matter because SinCosOfCoordinateJet is not told N and receives the whole jet.
    CoordinateJet r{};
    for (int k = 0; k <= N; ++k) kin_jets::At(r, k) = kin_jets::At(q, k);
    return r;
}

// The elbow and shoulder of a two-link planar arm reaching (xw, yw); |cos
// of the elbow| must stay below `bound`. Nothing written on failure.
template <int N>
HRESULT SolveArmPlane(double l1, double l2, bool negativeElbow, double bound, const CoordinateJet& xw,
                      const CoordinateJet& yw, CoordinateJet& c1, CoordinateJet& c2) {
    using namespace kin_jets;
    // The lengths are constant, so the derivatives are already those of the cosine; only the
    // position needs l1^2 + l2^2 taken off and is replaced next.
    CoordinateJet cosElbow = Scale<N>(Add<N>(Square<N>(xw), Square<N>(yw)), 1.0 / (2.0 * l1 * l2));
    cosElbow.pos = (xw.pos * xw.pos + yw.pos * yw.pos - (l2 * l2 + l1 * l1)) / (2.0 * l1 * l2);
    // Negated so that NaN fails too. For positive lengths a target on the shoulder gives -(l1^2 +
    // l2^2) / (2 l1 l2), at most -1, and is refused before its direction is needed.
    if (!(std::fabs(cosElbow.pos) < bound)) return kHrScaraOutOfReach;

    CoordinateJet sinElbow{};
    LegOfRightTriangle<N>(sinElbow, 1.0, cosElbow);
    // Mirroring the sine picks the other elbow. For l1 = l2 = 1 and target (1, 1) the cosine is 0:
    // the positive branch gives q1 = 0 and q2 = 90 degrees, the negative one q1 = 90 and q2 = -90.
    if (negativeElbow) sinElbow = Scale<N>(sinElbow, -1.0);

    CoordinateJet k1 = Scale<N>(cosElbow, l2);
    k1.pos += l1;
    const CoordinateJet k2 = Scale<N>(sinElbow, l2);
    CoordinateJet phi{}, theta{}, q2{};
    Atan2Of<N>(phi, k2, k1);
    Atan2Of<N>(theta, yw, xw);
    CoordinateJet q1 = Sub<N>(theta, phi);
    Atan2Of<N>(q2, sinElbow, cosElbow);
    // Wrapping shifts by whole turns, so the derivatives stay as they are.
    q1.pos = WrapAngle(q1.pos);
    q2.pos = WrapAngle(q2.pos);
    c1 = q1;
    c2 = q2;
    return 0;
}

// The orientation c fixes the last link, so stepping back l3 along it leaves a two-link problem
// for the wrist. With unit lengths, flange (2, 1) and c = 0, the wrist is (1, 1) and the positive
// elbow gives 0, 90 and -90 degrees.
template <int N>
HRESULT SolveScara(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& xIn,
                   const CoordinateJet& yIn, const CoordinateJet& cIn, CoordinateJet& c1, CoordinateJet& c2,
                   CoordinateJet& c3) {
    using namespace kin_jets;
    const CoordinateJet x = Truncated<N>(xIn), y = Truncated<N>(yIn), c = Truncated<N>(cIn);
    CoordinateJet sinC{}, cosC{};
    if constexpr (N == 0) {
        sinC.pos = std::sin(c.pos);
        cosC.pos = std::cos(c.pos);
    } else {
        SinCosOfCoordinateJet(sinC, cosC, c);
    }
    const CoordinateJet xw = Sub<N>(x, Scale<N>(cosC, l3));
    const CoordinateJet yw = Sub<N>(y, Scale<N>(sinC, l3));
    CoordinateJet q1{}, q2{};
    // A zero l1 or l2 makes the elbow's cosine infinite or NaN, which the reach test refuses.
    const HRESULT hr = SolveArmPlane<N>(l1, l2, negativeElbow, 1.0, xw, yw, q1, q2);
    if (hr != 0) return hr;
    CoordinateJet q3 = Sub<N>(Sub<N>(c, q1), q2);
    // q1 and q2 may have been shifted by whole turns; this wrap absorbs the shift.
    q3.pos = WrapAngle(q3.pos);
    c1 = q1;
    c2 = q2;
    c3 = q3;
    return 0;
}

// At this bound the elbow's sine is still about 1.4e-6, which limits how far the derivatives
// divided by it can grow near stretch or fold.
constexpr double kTwoLinkReachBound = 0.999999999999;

template <int N>
HRESULT SolveTwoLink(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q) {
    if (!(l1 > 0.0) || !(l2 > 0.0)) return kHrTwoLinkInvalidLength;
    // Truncated makes copies, so q may overlap xy.
    return SolveArmPlane<N>(l1, l2, negativeElbow, kTwoLinkReachBound, Truncated<N>(xy[0]), Truncated<N>(xy[1]),
                            q[0], q[1]);
}

template <int N>
HRESULT OffsetAngle(double d, const CoordinateJet& xIn, const CoordinateJet& yIn, CoordinateJet& out) {
    using namespace kin_jets;
    if (std::fabs(d) <= 1e-12) {
        // Decided before the point is looked at, so even x = y = 0 succeeds here. Orders above N
        // keep the caller's values.
        for (int k = 0; k <= N; ++k) At(out, k) = 0.0;
        return 0;
    }
    const CoordinateJet x = Truncated<N>(xIn), y = Truncated<N>(yIn);
    const CoordinateJet s = Add<N>(Square<N>(x), Square<N>(y));
    if (!(s.pos > 1e-12)) return kHrScaraOutOfReach;
    const CoordinateJet r = Sqrt<N>(s);
    // Strict, so u stays inside (-1, 1), where asin has finite derivatives. With d = 3 and point
    // (3, 4), r = 5, u = 0.6 and the angle is about 36.87 degrees.
    if (!(r.pos > std::fabs(d))) return kHrScaraOutOfReach;
    const CoordinateJet u = Div<N>(CoordinateJet{d, 0, 0, 0}, r);
    CoordinateJet delta{};
    if constexpr (N == 0) delta.pos = std::asin(u.pos);
    else if constexpr (N == 1) MakeAsinJetPosVel(delta, u);
    else if constexpr (N == 2) AsinJetPosVelAcc(delta, u);
    else AsinJetPosToJerk(delta, u);
    out = delta;
    return 0;
}

template <int N>
HRESULT TwoLinkForward(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                       CoordinateJet& y) {
    using namespace kin_jets;
    if (!(l1 > 0.0) || !(l2 > 0.0)) return kHrTwoLinkInvalidLength;
    CoordinateJet a{}, b{};
    // The second link's absolute angle is q1 + q2, summed order by order. The local copies hold
    // orders above N at 0 and let x or y share storage with q1 or q2.
    for (int k = 0; k <= N; ++k) {
        At(a, k) = At(q1, k);
        At(b, k) = At(q1, k) + At(q2, k);
    }
    CoordinateJet s1{}, c1{}, sp{}, cp{};
    SinCosOfCoordinateJet(s1, c1, a);
    SinCosOfCoordinateJet(sp, cp, b);
    for (int k = 0; k <= N; ++k) {
        At(x, k) = l1 * At(c1, k) + l2 * At(cp, k);
        At(y, k) = l1 * At(s1, k) + l2 * At(sp, k);
    }
    return 0;
}

}  // namespace serial_jets_detail
}  // namespace

// Both squares are finished before out is assigned, so out may be a or b.
void SumOfSquaresOfCoordinateJets(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b) {
    out = kin_jets::Add<3>(kin_jets::Square<3>(a), kin_jets::Square<3>(b));
}

void SqrtRSquaredMinusJetSquared(CoordinateJet& out, double r, const CoordinateJet& x) {
    serial_jets_detail::LegOfRightTriangle<3>(out, r, x);
}

void SqrtRSquaredMinusJetSquared2(CoordinateJet& out, double r, const CoordinateJet& x) {
    serial_jets_detail::LegOfRightTriangle<2>(out, r, x);
}

HRESULT SolveScaraInversePos(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                             const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1, CoordinateJet& c2,
                             CoordinateJet& c3) {
    return serial_jets_detail::SolveScara<0>(l1, l2, l3, negativeElbow, x, y, c, c1, c2, c3);
}

HRESULT SolveScaraInversePosVel(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1, CoordinateJet& c2,
                                CoordinateJet& c3) {
    return serial_jets_detail::SolveScara<1>(l1, l2, l3, negativeElbow, x, y, c, c1, c2, c3);
}

HRESULT SolveScaraInversePosVelAcc(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                   const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1,
                                   CoordinateJet& c2, CoordinateJet& c3) {
    return serial_jets_detail::SolveScara<2>(l1, l2, l3, negativeElbow, x, y, c, c1, c2, c3);
}

HRESULT SolveScaraInversePosToJerk(double l1, double l2, double l3, bool negativeElbow, const CoordinateJet& x,
                                   const CoordinateJet& y, const CoordinateJet& c, CoordinateJet& c1,
                                   CoordinateJet& c2, CoordinateJet& c3) {
    return serial_jets_detail::SolveScara<3>(l1, l2, l3, negativeElbow, x, y, c, c1, c2, c3);
}

// xy and q must each point to at least two jets.
HRESULT SolveTwoLinkPlanarIkPos(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q) {
    return serial_jets_detail::SolveTwoLink<0>(l1, l2, negativeElbow, xy, q);
}

HRESULT SolveTwoLinkPlanarIkVel(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q) {
    return serial_jets_detail::SolveTwoLink<1>(l1, l2, negativeElbow, xy, q);
}

HRESULT SolveTwoLinkPlanarIkAcc(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q) {
    return serial_jets_detail::SolveTwoLink<2>(l1, l2, negativeElbow, xy, q);
}

HRESULT SolveTwoLinkPlanarIkJerk(double l1, double l2, bool negativeElbow, const CoordinateJet* xy, CoordinateJet* q) {
    return serial_jets_detail::SolveTwoLink<3>(l1, l2, negativeElbow, xy, q);
}

HRESULT OffsetAngleJetPos(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out) {
    return serial_jets_detail::OffsetAngle<0>(d, x, y, out);
}

HRESULT OffsetAngleJetPosVel(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out) {
    return serial_jets_detail::OffsetAngle<1>(d, x, y, out);
}

HRESULT OffsetAngleJetPosVelAcc(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out) {
    return serial_jets_detail::OffsetAngle<2>(d, x, y, out);
}

HRESULT OffsetAngleJetPosToJerk(double d, const CoordinateJet& x, const CoordinateJet& y, CoordinateJet& out) {
    return serial_jets_detail::OffsetAngle<3>(d, x, y, out);
}

// As with the sum, out may be one of the operands.
void DifferenceOfSquaresOfCoordinateJets(CoordinateJet& out, const CoordinateJet& a, const CoordinateJet& b) {
    out = kin_jets::Sub<3>(kin_jets::Square<3>(a), kin_jets::Square<3>(b));
}

double* SubtractVec3InPlace(double* a, const double* b) {
    a[0] -= b[0];
    a[1] -= b[1];
    a[2] -= b[2];
    return a;
}

double* SubtractVec2InPlace(double* a, const double* b) {
    a[0] -= b[0];
    a[1] -= b[1];
    return a;
}

// Needs no reach test, so a stretched arm works here though the inverse refuses it. Unit links at
// 0 and 90 degrees give (1, 1), which the inverse turns back into those angles with the positive
// elbow.
HRESULT TwoLinkPlanarFkPos(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y) {
    return serial_jets_detail::TwoLinkForward<0>(l1, l2, q1, q2, x, y);
}

HRESULT TwoLinkPlanarFkVel(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y) {
    return serial_jets_detail::TwoLinkForward<1>(l1, l2, q1, q2, x, y);
}

HRESULT TwoLinkPlanarFkAcc(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                           CoordinateJet& y) {
    return serial_jets_detail::TwoLinkForward<2>(l1, l2, q1, q2, x, y);
}

HRESULT TwoLinkPlanarFkJerk(double l1, double l2, const CoordinateJet& q1, const CoordinateJet& q2, CoordinateJet& x,
                            CoordinateJet& y) {
    return serial_jets_detail::TwoLinkForward<3>(l1, l2, q1, q2, x, y);
}
