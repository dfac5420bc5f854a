#include "charts/kernels/axis_turns.h"

#include <cmath>
#include <numbers>

namespace {
namespace axis_turns_detail {

// Columns a, b := c a + s b, -s a + c b.
void TurnColumnPair(RotationMatrix& r, int a, int b, double s, double c) {
    for (int i = 0; i < 3; ++i) {
        const double x = r.m[3 * a + i], y = r.m[3 * b + i];
        r.m[3 * a + i] = c * x + s * y;
        r.m[3 * b + i] = -s * x + c * y;
    }
}

}  // namespace axis_turns_detail
}  // namespace

void RotateAxesAboutFirstByPi(RotationMatrix& rotation) {
    axis_turns_detail::TurnColumnPair(rotation, 1, 2, std::sin(std::numbers::pi), std::cos(std::numbers::pi));
}

void RotateAxesAboutSecond(RotationMatrix& rotation, const double* angle) {
    // u' = c u - s w, w' = s u + c w is the pair (w, u) turned by the angle.
    axis_turns_detail::TurnColumnPair(rotation, 2, 0, std::sin(*angle), std::cos(*angle));
}

void RotateAxesAboutThird(RotationMatrix& rotation, const double* angle) {
    axis_turns_detail::TurnColumnPair(rotation, 0, 1, std::sin(*angle), std::cos(*angle));
}

void InterleaveVec3Pair(double* out, const Vec3& p, const Vec3& q) {
    out[0] = p.x;
    out[1] = q.x;
    out[2] = p.y;
    out[3] = q.y;
    out[4] = p.z;
    out[5] = q.z;
}
