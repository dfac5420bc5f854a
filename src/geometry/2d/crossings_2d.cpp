/*
 * Finds crossing points by closed formulas: a line or a circle with the x axis, two circles with
 * each other, and a rectangle's outline with the axis. The rectangle case feeds its edges one by
 * one through the line routine.
 */
#include "geometry/2d/crossings_2d.h"

#include <cmath>

#include "math/tolerant_compare.h"
#include "math/nearly_equal.h"

namespace {
namespace crossings_2d_detail {

constexpr double kTol = 1e-12;

}  // namespace crossings_2d_detail
}  // namespace

bool IntersectLineWithXAxis2D(const Pose2D& P, Vec2& out) {
    if (std::fabs(std::fabs(P.c) - 1.0) <= crossings_2d_detail::kTol) return false;
    double xi;
    if (std::fabs(P.s) <= crossings_2d_detail::kTol) {
        const double k = P.s / P.c;
        xi = (k * P.x - P.y) / k;
    } else {
        // Slides from (x, y) along (c, s) to height 0: from (3, 2) at 45 degrees this gives 3 - 2
        // = 1.
        xi = P.x - P.y * P.c / P.s;
    }
    out = {xi, 0.0};
    return true;
}

bool CircleXAxisCrossings2D(double R, const Pose2D& P, Vec2& p1, Vec2& p2) {
    if (!AtMost(std::fabs(P.y), R)) return false;
    const double q = R * R - P.y * P.y;
    // Near tangency rounding can leave q slightly below 0, which the root must not see.
    const double w = Exceeds(q, 0.0) ? std::sqrt(q) : 0.0;
    p1 = {P.x + w, 0.0};
    p2 = {P.x - w, 0.0};
    return true;
}

bool CircleCircleCrossings2D(double RA, double RB, const Pose2D& P, Vec2& p1, Vec2& p2) {
    const double g = P.x, h = P.y;
    // Subtracting the two circle equations leaves 2gx + 2hy = RB^2 - rho, the line through both
    // crossings. With both radii 5, g = 6 and h = 0, rho is -11, x0 is 3 and the half chord a is
    // 4, hence (3, 4) and (3, -4).
    const double rho = RA * RA - g * g - h * h;
    bool found = false;
    bool haveLine = true;
    double x0 = 0.0, y0 = 0.0, angle = 0.0;
    if (std::fabs(h) <= crossings_2d_detail::kTol) {
        if (std::fabs(g) <= crossings_2d_detail::kTol) {
            haveLine = false;
        } else {
            x0 = -(rho - RB * RB) / (2.0 * g);
            angle = std::atan2(1.0, -h / g);
        }
    } else {
        y0 = -(rho - RB * RB) / (2.0 * h);
        angle = std::atan2(-g / h, 1.0);
    }
    if (haveLine) {
        const double sn = std::sin(angle), cs = std::cos(angle);
        const double beta = x0 * sn - y0 * cs;
        if (!AtMost(std::fabs(beta), RB)) {
            p1 = p2 = {x0, y0};
        } else {
            const double tau0 = -(x0 * cs + y0 * sn);
            const double q = RB * RB - beta * beta;
            const double a = Exceeds(q, 0.0) ? std::sqrt(q) : 0.0;
            p1 = {x0 + (tau0 + a) * cs, y0 + (tau0 + a) * sn};
            p2 = {x0 + (tau0 - a) * cs, y0 + (tau0 - a) * sn};
            found = true;
        }
    }
    if (std::fabs(g) <= crossings_2d_detail::kTol && std::fabs(h) <= crossings_2d_detail::kTol &&
        IsNearlyEqual(RA, RB, crossings_2d_detail::kTol, crossings_2d_detail::kTol)) {
        p1 = p2 = {RB, 0.0};
        found = true;
    }
    return found;
}

bool CRectangle2D::ChordOnXAxis(const CRectangle2D& rectangle, const Pose2D& P, CSegment2D& out) {
    const double hw = rectangle.width / 2.0, hh = rectangle.height / 2.0;
    const Vec2 c[5] = {ApplyPose2D(P, {-hw, -hh}), ApplyPose2D(P, {hw, -hh}), ApplyPose2D(P, {hw, hh}),
                       ApplyPose2D(P, {-hw, hh}), ApplyPose2D(P, {-hw, -hh})};
    Vec2 found[2];
    int n = 0;
    for (int i = 0; i < 4 && n < 2; ++i) {
        if (!AtMost(c[i].y * c[i + 1].y, 0.0)) continue;
        CSegment2D edge(c[i], c[i + 1]);
        Vec2 x;
        // An edge lying along the axis yields no point itself; its two neighbours supply the ends
        // of the chord.
        if (IntersectLineWithXAxis2D(edge.localPose, x)) found[n++] = x;
    }
    if (n != 2) return false;
    out.SetEndpoints(found[0].x, found[0].y, found[1].x, found[1].y);
    return true;
}
