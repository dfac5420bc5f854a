/*
 * Converts full jets or bare positions between spherical and Cartesian coordinates. Going out, the
 * sine and cosine jets of both angles are combined with the radius by repeated Leibniz products.
 * Coming back, the radius is solved first, then u = z / r, then the polar angle from u, and last
 * the azimuth from x and y. The radius and u must be ready before the polar angle, so those stages
 * cannot be reordered.
 */
#include "charts/low_dof/spherical_bodies.h"

#include <cmath>

#include "charts/kernels/scalar_jets.h"

namespace {
namespace spherical_bodies_detail {

constexpr double kLeastRadius = 1e-8;
constexpr double kAxisBand = 1e-8;

void SinCosJets(const CoordinateJet& a, double* s, double* c) {
    const double sn = std::sin(a.pos), cs = std::cos(a.pos), p1 = a.vel, p2 = a.acc, p3 = a.jerk;
    c[0] = cs, c[1] = -sn * p1, c[2] = -cs * p1 * p1 - sn * p2, c[3] = sn * p1 * p1 * p1 - 3 * cs * p1 * p2 - sn * p3;
    s[0] = sn, s[1] = cs * p1, s[2] = -sn * p1 * p1 + cs * p2, s[3] = -cs * p1 * p1 * p1 - 3 * sn * p1 * p2 + cs * p3;
}

// Leibniz rule up to hi.
void Product(const double* a, const double* b, int hi, double* out) {
    const double binomial[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    for (int k = 0; k <= hi; ++k) {
        double sum = 0.0;
        for (int i = 0; i <= k; ++i) sum += binomial[k][i] * a[k - i] * b[i];
        out[k] = sum;
    }
}

// Gives the address of order k inside a jet so that loops can store by order; a k outside 0 to 2
// selects the jerk.
double* Field(CoordinateJet& j, int k) { return k == 0 ? &j.pos : (k == 1 ? &j.vel : (k == 2 ? &j.acc : &j.jerk)); }

}  // namespace spherical_bodies_detail
}  // namespace

void SphericalToCartesianJets(const CoordinateJet* rtp, int hi, double* x, double* y, double* z) {
    double st[4], ct[4], sp[4], cp[4], q[4] = {};
    spherical_bodies_detail::SinCosJets(rtp[1], st, ct);
    spherical_bodies_detail::SinCosJets(rtp[2], sp, cp);
    const double r[4] = {rtp[0].pos, rtp[0].vel, rtp[0].acc, rtp[0].jerk};
    // q is r sin(theta), the distance from the z axis, with its derivatives; x and y both build on
    // it.
    spherical_bodies_detail::Product(r, st, hi, q);
    spherical_bodies_detail::Product(q, cp, hi, x);
    spherical_bodies_detail::Product(q, sp, hi, y);
    spherical_bodies_detail::Product(r, ct, hi, z);
}

HRESULT CartesianToSphericalJets(const double* x, const double* y, const double* z, int lo, int hi,
                                 CoordinateJet* rtp) {
    using spherical_bodies_detail::Field;
    double r[4] = {rtp[0].pos, rtp[0].vel, rtp[0].acc, rtp[0].jerk};
    if (lo == 0) r[0] = std::sqrt(x[0] * x[0] + y[0] * y[0] + z[0] * z[0]), rtp[0].pos = r[0];
    const double R = r[0];
    const auto dot = [&](int a, int b) { return x[a] * x[b] + y[a] * y[b] + z[a] * z[b]; };
    if (lo <= 1 && hi >= 1) r[1] = dot(0, 1) / R;
    if (lo <= 2 && hi >= 2) r[2] = (dot(1, 1) + dot(0, 2) - r[1] * r[1]) / R;
    if (hi >= 3) r[3] = (3 * (dot(1, 2) - r[1] * r[2]) + dot(0, 3)) / R;
    if (R > 0.0)
        for (int k = lo < 1 ? 1 : lo; k <= hi; ++k) *Field(rtp[0], k) = r[k];
    if (!(std::fabs(R) > spherical_bodies_detail::kLeastRadius)) return kHrMcsPolarSingularity;

    double u[4] = {0.0, 0.0, 0.0, 0.0};
    // Each order of u comes from differentiating z = u * r and solving for the newest term, as in
    // z'' = u'' r + 2 u' r' + u r''.
    u[0] = z[0] / R;
    if (hi >= 1) u[1] = (z[1] - u[0] * r[1]) / R;
    if (hi >= 2) u[2] = (z[2] - u[0] * r[2] - 2 * u[1] * r[1]) / R;
    if (hi >= 3) u[3] = (z[3] - u[0] * r[3] - 3 * (u[2] * r[1] + u[1] * r[2])) / R;
    if (lo == 0) {
        double clamped[4];
        AcosClamped(clamped, u);
        rtp[1].pos = clamped[0];
    }
    const double band = 1.0 - u[0] * u[0];
    // sin(theta) divides every derivative of theta and vanishes on the z axis, hence the band. For
    // u = 0.6 the band is 0.64 and s is 0.8, so theta' = -u' / 0.8.
    if (band > spherical_bodies_detail::kAxisBand && hi >= 1) {
        const double s = std::sqrt(band);
        double t[4] = {rtp[1].pos, rtp[1].vel, rtp[1].acc, rtp[1].jerk};
        if (lo <= 1) t[1] = -u[1] / s;
        if (hi >= 2 && lo <= 2) t[2] = -(u[0] * t[1] * t[1] + u[2]) / s;
        // u[1] * t[1] equals -sin(theta) * theta'^2, which supplies the cubic term of the third
        // derivative.
        if (hi >= 3) t[3] = -((3 * u[0] * t[2] + u[1] * t[1]) * t[1] + u[3]) / s;
        for (int k = lo < 1 ? 1 : lo; k <= hi; ++k) *Field(rtp[1], k) = t[k];
    }

    double a[4] = {0.0, 0.0, 0.0, 0.0};
    switch (hi) {
        case 0: a[0] = std::atan2(y[0], x[0]); break;
        case 1: Atan2JetPosVel(a, y, x); break;
        case 2: Atan2JetPosVelAcc(a, y, x); break;
        default: Atan2JetPosToJerk(a, y, x); break;
    }
    rtp[2] = {a[0], a[1], a[2], a[3]};
    return S_OK_;
}

HRESULT CartesianToSpherical(double x, double y, double z, double* rtp) {
    rtp[0] = std::sqrt(x * x + y * y + z * z);
    if (!(std::fabs(rtp[0]) > spherical_bodies_detail::kLeastRadius)) return kHrMcsPolarSingularity;
    double u[4] = {z / rtp[0], 0, 0, 0}, t[4];
    // Only the angle itself is used here, so the derivative slots of u are zero.
    AcosClamped(t, u);
    rtp[1] = t[0];
    rtp[2] = std::atan2(y, x);
    return S_OK_;
}
