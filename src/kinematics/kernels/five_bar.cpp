/*
 * Closes the planar five-bar in both directions without keeping state between calls. Forward, the
 * drive jets become two elbow points, and the platform centre is the lower point at outer-arm
 * distance from both, found by one template for the order asked. Inverse, each arm is solved on
 * its own as a two-link arm. Every function that takes the arms moves the drives inwards by the
 * same half platform, so a change of that shift must reach forward, inverse and passive joints
 * alike.
 */
#include "kinematics/kernels/five_bar.h"

#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/serial_jets.h"
#include "math/frames/coordinate_jet.h"

#include <cmath>

namespace {
namespace five_bar_detail {

// Compared with a squared length in the first test of Solve and with a pure ratio in the second.
constexpr double kFiveBarBand = 1e-12;

template <int N>
HRESULT Solve(double radius, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    using namespace kin_jets;
    const CoordinateJet dx = Sub<N>(c2[0], c1[0]), dy = Sub<N>(c2[1], c1[1]);
    const CoordinateJet s = Add<N>(Square<N>(dx), Square<N>(dy));
    // Negated so that a NaN fails as well; s is the divisor below.
    if (!(s.pos > kFiveBarBand)) return kHrFiveBarNoClosure;
    CoordinateJet four{};
    four.pos = 4.0 * radius * radius;
    CoordinateJet k = Div<N>(four, s);
    k.pos -= 1.0;
    // k is (2h / d)^2, with d the distance of the centres and h the height of the point off the
    // line joining them. At 0 the circles only touch, and the derivatives of the root would divide
    // by zero.
    if (!(k.pos > kFiveBarBand)) return kHrFiveBarNoClosure;
    // r is h / d, so r times (dx, dy) has length h. For centres (-5, 0) and (5, 0) and radius 13:
    // s = 100, k = 6.76 - 1 = 5.76, r = 1.2, a = -12, and the point is (0, -12).
    const CoordinateJet r = Scale<N>(Sqrt<N>(k), 0.5);
    const CoordinateJet mx = Scale<N>(Add<N>(c1[0], c2[0]), 0.5), my = Scale<N>(Add<N>(c1[1], c2[1]), 0.5);
    const CoordinateJet a = Scale<N>(Mul<N>(r, dx), -1.0);
    const CoordinateJet rdy = Mul<N>(r, dy);
    // Both branches take the lower intersection.
    const bool positive = a.pos > 0.0;
    // The position alone picks the branch and the whole jets follow, so the derivatives belong to
    // the same point. With dx = 0 both points have the same y and the sign of dy decides.
    p[0] = positive ? Sub<N>(mx, rdy) : Add<N>(mx, rdy);
    p[1] = positive ? Sub<N>(my, a) : Add<N>(my, a);
    return 0;
}

// The drives moved inwards by half the platform.
double Shift(const FiveBarArms& arms) { return arms.drive - 0.5 * arms.platform; }

}  // namespace five_bar_detail
}  // namespace

HRESULT FiveBarForwardPos(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<0>(r, c1, c2, p);
}
HRESULT FiveBarForwardVel(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<1>(r, c1, c2, p);
}
HRESULT FiveBarForwardAcc(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<2>(r, c1, c2, p);
}
HRESULT FiveBarForwardJerk(double r, const CoordinateJet* c1, const CoordinateJet* c2, CoordinateJet* p) {
    return five_bar_detail::Solve<3>(r, c1, c2, p);
}

void FiveBarElbows(const FiveBarArms& arms, double q1, double q2, double* a, double* b) {
    const double shift = five_bar_detail::Shift(arms);
    a[0] = -shift - arms.inner * std::cos(q1);
    a[1] = -arms.inner * std::sin(q1);
    b[0] = shift + arms.inner * std::cos(q2);
    b[1] = -arms.inner * std::sin(q2);
}

HRESULT FiveBarForwardOfDrives(const FiveBarArms& arms, const CoordinateJet* q, int order, CoordinateJet* xy) {
    const double l1 = arms.inner, shift = five_bar_detail::Shift(arms);
    CoordinateJet s1, c1, s2, c2;
    SinCosOfCoordinateJet(s1, c1, q[0]);
    SinCosOfCoordinateJet(s2, c2, q[1]);
    CoordinateJet a[2], b[2];
    for (int k = 0; k < 4; ++k) {
        JetOrder(a[0], k) = -l1 * JetOrder(c1, k);
        JetOrder(a[1], k) = -l1 * JetOrder(s1, k);
        JetOrder(b[0], k) = l1 * JetOrder(c2, k);
        JetOrder(b[1], k) = -l1 * JetOrder(s2, k);
    }
    // The shift is constant, so it enters the positions and no derivative.
    a[0].pos -= shift;
    b[0].pos += shift;
    switch (order) {
    case 0: return FiveBarForwardPos(arms.outer, a, b, xy);
    case 1: return FiveBarForwardVel(arms.outer, a, b, xy);
    case 2: return FiveBarForwardAcc(arms.outer, a, b, xy);
    default: return FiveBarForwardJerk(arms.outer, a, b, xy);
    }
}

HRESULT FiveBarInverse(const FiveBarArms& arms, const CoordinateJet* xy, int order, CoordinateJet* q) {
    // Negative here, as it is added to coordinates seen from the drives. With drive 4, platform 2
    // and centre (0, -12), both p1 and p2 become (-3, 12).
    const double shift = -five_bar_detail::Shift(arms);
    CoordinateJet p1[2], p2[2];
    for (int k = 0; k < 4; ++k) {
        JetOrder(p1[0], k) = -JetOrder(xy[0], k);
        JetOrder(p1[1], k) = -JetOrder(xy[1], k);
        JetOrder(p2[0], k) = JetOrder(xy[0], k);
        JetOrder(p2[1], k) = -JetOrder(xy[1], k);
    }
    p1[0].pos += shift;
    p2[0].pos += shift;
    auto solve = [&](const CoordinateJet* p, CoordinateJet* out) {
        switch (order) {
        case 0: return SolveTwoLinkPlanarIkPos(arms.inner, arms.outer, false, p, out);
        case 1: return SolveTwoLinkPlanarIkVel(arms.inner, arms.outer, false, p, out);
        case 2: return SolveTwoLinkPlanarIkAcc(arms.inner, arms.outer, false, p, out);
        default: return SolveTwoLinkPlanarIkJerk(arms.inner, arms.outer, false, p, out);
        }
    };
    // Solved into locals, so q stays untouched when the second arm fails after the first has
    // succeeded.
    CoordinateJet arm1[2] = {}, arm2[2] = {};
    HRESULT hr = solve(p1, arm1);
    if (hr >= 0) hr = solve(p2, arm2);
    if (hr < 0) return hr;
    for (int k = 0; k <= order; ++k) {
        JetOrder(q[0], k) = JetOrder(arm1[0], k);
        JetOrder(q[1], k) = JetOrder(arm2[0], k);
    }
    return 0;
}

void FiveBarPassiveJoints(const FiveBarArms& arms, const double* q, double x, double y, double* out) {
    constexpr double kPi = jet_orders::kPi;
    const double l1 = arms.inner, shift = five_bar_detail::Shift(arms);
    // The directions of the outer arms from their elbows.
    const double a1 = std::atan2(y + l1 * std::sin(q[0]), x + shift + l1 * std::cos(q[0]));
    const double a2 = std::atan2(y + l1 * std::sin(q[1]), x - shift - l1 * std::cos(q[1]));
    // The platform does not turn, so each drive angle and its two passive joints add up to pi,
    // apart from full turns.
    out[0] = WrapAngleToPi(a1 - kPi - q[0]);
    out[1] = WrapAngleToPi(kPi - (a1 - kPi));
    out[2] = WrapAngleToPi(-a2 - q[1]);
    out[3] = WrapAngleToPi(kPi + a2);
}
