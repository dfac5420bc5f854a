// The law the standard curve's samples follow, in closed form where it has
// one (curvature, heading) and by fine quadrature for the points: the truth
// the track tests measure against.
#pragma once

#include <cmath>
#include <numbers>

namespace curve_law {

inline constexpr double kRamp = 84.0;
inline constexpr double kK = std::numbers::pi / 416.0;
inline constexpr double kLength = 500.0;
inline constexpr double kRadius = 416.0 / std::numbers::pi;
inline constexpr double kCentreX = 41.959;

inline double Ramp(double t) { return t * t * t * (10.0 + t * (-15.0 + 6.0 * t)); }
inline double RampIntegral(double t) { return t * t * t * t * (2.5 + t * (-3.0 + t)); }

// Curvature (clockwise positive) and angle turned after arc length s.
inline double Curvature(double s) {
    if (s <= kRamp) return kK * Ramp(s / kRamp);
    if (s <= kLength - kRamp) return kK;
    return kK * Ramp((kLength - s) / kRamp);
}
inline double Turned(double s) {
    if (s <= kRamp) return kK * kRamp * RampIntegral(s / kRamp);
    if (s <= kLength - kRamp) return kK * (kRamp / 2.0 + (s - kRamp));
    return std::numbers::pi - kK * kRamp * RampIntegral((kLength - s) / kRamp);
}
// Heading in the clockwise orientation: 0 at the start, -pi at the end.
inline double Heading(double s) { return -Turned(s); }

// (x, y) of the law with y(250) = 0, by 3-point Gauss rules on steps of
// at most 0.05 from the start.
struct Point {
    double x, y;
};
inline Point Integrate(double from, double to) {
    const double nodes[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
    const double weights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};
    const int steps = static_cast<int>(std::ceil(std::fabs(to - from) / 0.05)) + 1;
    const double h = (to - from) / steps;
    Point p{0.0, 0.0};
    for (int k = 0; k < steps; ++k) {
        const double mid = from + (k + 0.5) * h;
        for (int q = 0; q < 3; ++q) {
            const double th = Heading(mid + nodes[q] * h / 2.0);
            p.x += weights[q] * h / 2.0 * std::cos(th);
            p.y += weights[q] * h / 2.0 * std::sin(th);
        }
    }
    return p;
}

// Cumulative points every 0.1, so a point anywhere costs one short step.
class LawCurve {
public:
    LawCurve() {
        x_[0] = 0.0;
        y_[0] = 0.0;
        for (int j = 1; j <= 5000; ++j) {
            const Point d = Integrate(0.1 * (j - 1), 0.1 * j);
            x_[j] = x_[j - 1] + d.x;
            y_[j] = y_[j - 1] + d.y;
        }
        const double shift = y_[2500];
        for (double& y : y_) y -= shift;
    }
    Point At(double s) const {
        int j = static_cast<int>(std::floor(s * 10.0));
        if (j < 0) j = 0;
        if (j > 5000) j = 5000;
        const Point d = Integrate(0.1 * j, s);
        return {x_[j] + d.x, y_[j] + d.y};
    }

private:
    double x_[5001];
    double y_[5001];
};

inline const LawCurve& Law() {
    static const LawCurve law;
    return law;
}

}  // namespace curve_law
