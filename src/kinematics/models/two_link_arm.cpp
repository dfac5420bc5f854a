/*
 * Solves a planar two-link arm in closed form with the law of cosines, and gets rates and
 * accelerations by differentiating the same relations. SolveTwoLinkArm gives the solution with the
 * elbow angle between 0 and pi, and FlipTwoLinkArm mirrors it into the other one. The solver's
 * second angle is absolute but the flip takes the angle between the links, angles[1] - angles[0].
 */
#include "kinematics/models/two_link_arm.h"

#include <cmath>

int32_t SolveTwoLinkArm(double l1, double l2, const TwoLinkTarget& t, double* angles, double* rates,
                        double* accelerations) {
    const double r2 = t.px * t.px + t.py * t.py;
    const double r = std::sqrt(r2);
    if (!(r > 1e-8)) return kTwoLinkArmUnreachable;
    // For l1 = l2 = 1 and the target (1, 1), e = 0, q2 = 90 and mu = lambda = 45 degrees, so the
    // angles are 0 and 90.
    const double e = (r2 - l1 * l1 - l2 * l2) / (2.0 * l1 * l2);
    if (!(std::fabs(e) <= 1.0)) return kTwoLinkArmUnreachable;
    const double s = std::sqrt(1.0 - e * e);
    const double q2 = std::atan2(s, e);
    const double mu = std::atan2(t.py, t.px);
    const double lambda = std::atan2(s * l2 / r, (e * l2 + l1) / r);
    angles[0] = mu - lambda;
    angles[1] = angles[0] + q2;
    // Straight or folded arm: the angles are already written, but the rates would divide by s and
    // are left unset.
    if (!(std::fabs(s) > 1e-8)) return kTwoLinkArmStretched;

    // r^2 = L1^2 + L2^2 + 2 L1 L2 cos q2 gives q2'; lambda' follows from
    // tan(lambda) = L2 sin q2 / (L1 + L2 cos q2), and c L1 + B L2 = r.
    const double pv = t.px * t.vx + t.py * t.vy;
    const double q2d = -pv / (s * l1 * l2);
    const double b = (l2 + e * l1) / r;
    const double c = (e * l2 + l1) / r;
    const double den = c * l1 + b * l2;
    const double lambdad = q2d * l2 * b / den;
    const double theta1d = (t.px * t.vy - t.vx * t.py) / r2 - lambdad;
    rates[0] = theta1d;
    rates[1] = theta1d + q2d;

    const double q2dd = -(t.vx * t.vx + t.vy * t.vy + t.px * t.ax + t.py * t.ay) / (s * l1 * l2) - q2d * q2d * e / s;
    const double theta1dd = (t.px * t.ay - t.ax * t.py - 2.0 * pv * (theta1d + lambdad)) / r2 -
                            (q2dd * l2 * b - (q2d * q2d - 2.0 * q2d * lambdad) * l1 * (s * l2 / r)) / den;
    accelerations[0] = theta1dd;
    accelerations[1] = theta1dd + q2dd;
    return 0;
}

int32_t FlipTwoLinkArm(double l1, double l2, double& theta1, double& q2) {
    const double s1 = std::sin(theta1), c1 = std::cos(theta1);
    const double s12 = std::sin(theta1 + q2), c12 = std::cos(theta1 + q2);
    // phi points at the tip, and mirroring both links about that line keeps the tip in place: with
    // equal links, (0, 90) degrees becomes (90, -90).
    const double phi = std::atan2(l1 * s1 + l2 * s12, l1 * c1 + l2 * c12);
    theta1 = 2.0 * phi - theta1;
    q2 = -q2;
    return 0;
}
