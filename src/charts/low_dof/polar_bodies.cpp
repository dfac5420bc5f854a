/*
 * Converts position, velocity, acceleration and jerk between polar and Cartesian form, or a
 * position on its own. The forward path expands the derivatives of sine and cosine by the chain
 * rule and multiplies them with the radius jet. The way back solves the derivatives of R * R = x *
 * x + y * y one order at a time, each from the orders below it, and leaves the angle to atan2.
 */
#include "charts/low_dof/polar_bodies.h"

#include <cmath>

#include "charts/kernels/scalar_jets.h"

namespace {
namespace polar_bodies_detail {
constexpr double kLeastRadius = 1e-8;
}  // namespace polar_bodies_detail
}  // namespace

void PolarToCartesianJets(const CoordinateJet& r, const CoordinateJet& p, int hi, double* x, double* y) {
    const double s = std::sin(p.pos), c = std::cos(p.pos);
    const double p1 = p.vel, p2 = p.acc, p3 = p.jerk;
    // Time derivatives of cos(P) and sin(P). With P = 0, P' = 2 and the higher orders zero, cj is
    // {1, 0, -4, 0} and sj is {0, 2, 0, -8}.
    const double cj[4] = {c, -s * p1, -c * p1 * p1 - s * p2, s * p1 * p1 * p1 - 3 * c * p1 * p2 - s * p3};
    const double sj[4] = {s, c * p1, -s * p1 * p1 + c * p2, -c * p1 * p1 * p1 - 3 * s * p1 * p2 + c * p3};
    const double rj[4] = {r.pos, r.vel, r.acc, r.jerk};
    const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int k = 0; k <= hi; ++k) {
        double xs = 0.0, ys = 0.0;
        for (int i = 0; i <= k; ++i) {
            xs += binomial[k][i] * rj[k - i] * cj[i];
            ys += binomial[k][i] * rj[k - i] * sj[i];
        }
        x[k] = xs;
        y[k] = ys;
    }
}

HRESULT CartesianToPolarJets(const double* x, const double* y, int lo, int hi, CoordinateJet& radius,
                             CoordinateJet& angle) {
    double r[4] = {radius.pos, radius.vel, radius.acc, radius.jerk};
    if (lo == 0) r[0] = std::sqrt(x[0] * x[0] + y[0] * y[0]);
    if (lo == 0) radius.pos = r[0];
    const double R = r[0];
    const bool positive = R > 0.0;
    if (hi >= 1 && lo <= 1) {
        // At R = 0 the quotient is not finite; it stays in the local array because the output is
        // written only for positive R.
        r[1] = (x[0] * x[1] + y[0] * y[1]) / R;
        if (positive) radius.vel = r[1];
    }
    if (hi >= 2 && lo <= 2) {
        r[2] = (x[1] * x[1] + x[0] * x[2] + y[1] * y[1] + y[0] * y[2] - r[1] * r[1]) / R;
        if (positive) radius.acc = r[2];
    }
    if (hi >= 3) {
        r[3] = (3 * (x[1] * x[2] + y[1] * y[2] - r[1] * r[2]) + x[0] * x[3] + y[0] * y[3]) / R;
        if (positive) radius.jerk = r[3];
    }
    // The negated comparison also refuses a NaN radius.
    if (!(std::fabs(R) > polar_bodies_detail::kLeastRadius)) return kHrMcsPolarSingularity;
    double a[4] = {0.0, 0.0, 0.0, 0.0};
    switch (hi) {
        case 0: a[0] = std::atan2(y[0], x[0]); break;
        case 1: Atan2JetPosVel(a, y, x); break;
        case 2: Atan2JetPosVelAcc(a, y, x); break;
        default: Atan2JetPosToJerk(a, y, x); break;
    }
    angle = {a[0], a[1], a[2], a[3]};
    return S_OK_;
}

HRESULT CartesianToPolar(double x, double y, double& radius, double& angle) {
    radius = std::sqrt(x * x + y * y);
    if (!(std::fabs(radius) > polar_bodies_detail::kLeastRadius)) return kHrMcsPolarSingularity;
    angle = std::atan2(y, x);
    return S_OK_;
}
