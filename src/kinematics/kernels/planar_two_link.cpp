/*
 * Solves the triangle of drive joint, elbow and target for theta and phi together with their time
 * derivatives. The four entry points pick N, the highest order carried (0 position to 3 jerk), and
 * forward to one template. It takes phi from the law of cosines, then theta as the target's
 * direction minus the angle the bent arm adds. Results are assigned after all checks, so a failure
 * leaves theta and phi untouched.
 */
#include "kinematics/kernels/planar_two_link.h"

#include <cmath>

#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/jet_arithmetic.h"

namespace {
namespace planar_two_link_detail {

template <int N>
CoordinateJet HypotOf(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet out{};
    if constexpr (N == 0) out.pos = std::sqrt(a.pos * a.pos + b.pos * b.pos);
    else if constexpr (N == 1) Hypot2JetPosVel(&out.pos, &a.pos, &b.pos);
    else if constexpr (N == 2) Hypot2JetPosVelAcc(&out.pos, &a.pos, &b.pos);
    else Hypot2JetPosToJerk(&out.pos, &a.pos, &b.pos);
    return out;
}

template <int N>
HRESULT SolvePlanarTwoLink(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                           CoordinateJet& theta, CoordinateJet& phi) {
    using namespace kin_jets;
    // The negated comparisons refuse NaN as well.
    if (!(l1 > 0.0) || !(r.pos > 0.0)) return kHrPlanarLinkInvalidLength;
    const CoordinateJet c = HypotOf<N>(dx, dz);
    // 2 L1 r cos(phi) = c^2 - L1^2 - r^2
    CoordinateJet num = Sub<N>(Square<N>(c), Square<N>(r));
    // L1 is constant, so it shifts the value but none of the derivatives.
    num.pos -= l1 * l1;
    const CoordinateJet cosPhi = Div<N>(num, Scale<N>(r, 2.0 * l1));
    // At exactly 1 the sine is 0, and the derivatives of its square root would divide by zero.
    if (!(std::fabs(cosPhi.pos) < 1.0)) return kHrPlanarLinkOutOfReach;
    CoordinateJet oneMinus = Scale<N>(Square<N>(cosPhi), -1.0);
    oneMinus.pos += 1.0;
    const CoordinateJet sinPhi = Sqrt<N>(oneMinus);

    CoordinateJet phiOut{}, toTarget{}, elbow{};
    kin_jets::Atan2<N>(phiOut, sinPhi, cosPhi);
    kin_jets::Atan2<N>(toTarget, dz, dx);
    CoordinateJet along = Mul<N>(r, cosPhi);
    along.pos += l1;
    // With L1 = r = 1 and target (1, 1), cos(phi) = (2 - 1 - 1) / 2 = 0, so phi is 90 degrees,
    // both directions are 45 degrees and theta is 0.
    kin_jets::Atan2<N>(elbow, Mul<N>(r, sinPhi), along);
    CoordinateJet thetaOut{};
    // Not wrapped: elbow lies in [0, pi], so theta can fall below -pi.
    for (int k = 0; k <= N; ++k) At(thetaOut, k) = At(toTarget, k) - At(elbow, k);
    theta = thetaOut;
    phi = phiOut;
    return 0;
}

}  // namespace planar_two_link_detail
}  // namespace

HRESULT SolvePlanarTwoLinkPos(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi) {
    return planar_two_link_detail::SolvePlanarTwoLink<0>(l1, r, dx, dz, theta, phi);
}

HRESULT SolvePlanarTwoLinkVel(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi) {
    return planar_two_link_detail::SolvePlanarTwoLink<1>(l1, r, dx, dz, theta, phi);
}

HRESULT SolvePlanarTwoLinkAcc(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                              CoordinateJet& theta, CoordinateJet& phi) {
    return planar_two_link_detail::SolvePlanarTwoLink<2>(l1, r, dx, dz, theta, phi);
}

HRESULT SolvePlanarTwoLinkJerk(double l1, const CoordinateJet& r, const CoordinateJet& dx, const CoordinateJet& dz,
                               CoordinateJet& theta, CoordinateJet& phi) {
    return planar_two_link_detail::SolvePlanarTwoLink<3>(l1, r, dx, dz, theta, phi);
}
