/*
 * Finds a planar placement by Newton steps on three distance errors. Each pass measures the
 * current distances, probes how they change under a unit motion in x, in y and about z, and solves
 * the resulting 3x3 system by determinants. The step is composed onto T, the only state carried
 * from one pass to the next.
 */
#include "geometry/2d/planar_frame_fit.h"

#include <cmath>

#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace planar_frame_fit_detail {

constexpr int kMaxIterations = 50;
constexpr double kConverged = 1e-6;

void Distances(const Vec3 fixed[3], const Vec3 body[3], const Frame3x4& T, double out[3]) {
    Vec3 q[3];
    TransformThreePoints(q, body, T);
    for (int k = 0; k < 3; ++k) {
        const double dx = fixed[k].x - q[k].x, dy = fixed[k].y - q[k].y, dz = fixed[k].z - q[k].z;
        out[k] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
}

// The motion is multiplied on the right, so its x, y and rotation are taken along the body's
// current axes, not the fixed ones.
Frame3x4 Followed(const Frame3x4& T, const Twist& xi) {
    Frame3x4 out = T;
    PostMultiplyFrame(out, FrameFromTwistExponential(xi));
    return out;
}

double Det3(const double a[3], const double b[3], const double c[3]) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) + c[0] * (a[1] * b[2] - a[2] * b[1]);
}

}  // namespace planar_frame_fit_detail
}  // namespace

void TransformThreePoints(Vec3 out[3], const Vec3 in[3], const Frame3x4& T) {
    for (int k = 0; k < 3; ++k) {
        const Vec3 p = in[k];
        out[k] = {T.R(0, 0) * p.x + T.R(0, 1) * p.y + T.R(0, 2) * p.z + T.t.x,
                  T.R(1, 0) * p.x + T.R(1, 1) * p.y + T.R(1, 2) * p.z + T.t.y,
                  T.R(2, 0) * p.x + T.R(2, 1) * p.y + T.R(2, 2) * p.z + T.t.z};
    }
}

int FitFrameToThreeDistances(Vec2 f0, Vec2 f1, Vec2 f2, Vec2 m0, Vec2 m1, Vec2 m2, const double& l0, const double& l1,
                             const double& l2, Frame3x4& T) {
    namespace pfd = planar_frame_fit_detail;
    const Vec3 fixed[3] = {{f0.x, f0.y, 0.0}, {f1.x, f1.y, 0.0}, {f2.x, f2.y, 0.0}};
    const Vec3 body[3] = {{m0.x, m0.y, 0.0}, {m1.x, m1.y, 0.0}, {m2.x, m2.y, 0.0}};
    const Twist unit[3] = {{{1, 0, 0}, {0, 0, 0}}, {{0, 1, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 1}}};
    for (int iteration = 0; iteration < pfd::kMaxIterations; ++iteration) {
        double d[3];
        pfd::Distances(fixed, body, T, d);
        const double e[3] = {l0 - d[0], l1 - d[1], l2 - d[2]};
        // The limit applies to the sum of squares: a single remaining error of 0.001 sits right at
        // it.
        if (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] < pfd::kConverged) return 0;
        double J[3][3];    // J[i] the column of the i-th unit twist
        for (int i = 0; i < 3; ++i) {
            double trial[3];
            pfd::Distances(fixed, body, pfd::Followed(T, unit[i]), trial);
            // A forward difference over a whole unit step, so no division by the step size
            // follows.
            for (int k = 0; k < 3; ++k) J[i][k] = trial[k] - d[k];
        }
        const double det = pfd::Det3(J[0], J[1], J[2]);
        // Cramer's rule: the error vector replaces the column of the unknown being solved for.
        const double dx = pfd::Det3(e, J[1], J[2]) / det;
        const double dy = pfd::Det3(J[0], e, J[2]) / det;
        const double dt = pfd::Det3(J[0], J[1], e) / det;
        // A singular Jacobian has no step: stop rather than let an infinite
        // or NaN frame through.
        if (det == 0.0 || !std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dt)) return 1;
        // Only half of the solved rotation is applied, while the translation is taken in full.
        T = pfd::Followed(T, Twist{{dx, dy, 0.0}, {0.0, 0.0, 0.5 * dt}});
    }
    return 1;
}
