// Charts, states and cores of the path-segment tests, and an independent
// quadrature (composite Gauss-Legendre) for lengths.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/chart_factory.h"
#include "coordinated/segments/path_segment_core.h"
#include "motion/segments/polynomial_segments.h"

namespace segments_test {

inline constexpr double kPi = 3.14159265358979323846;

// axes counts the additional axes on top of the chart's own coordinates; the other descriptor
// fields keep their defaults.
inline StateDescriptor Descriptor(uint32_t chartType, uint32_t axes = 0) {
    StateDescriptor d;
    d.chart = CreateMcsChart(chartType);
    d.additionalAxisCount = axes;
    return d;
}

// Builds a full state from short lists: missing entries become zero and surplus ones are ignored,
// so a test names only the values it needs.
inline CMotionState MakeState(const StateDescriptor& d, const std::vector<double>& p,
                              const std::vector<double>& v = {}, const std::vector<double>& a = {}) {
    CMotionState s;
    // The descriptor has to come first, because the loops below take their lengths from the
    // state's own arrays.
    SetStateDescriptor(s, d);
    for (uint64_t i = 0; i < s.position.Count(); ++i) s.position[i] = i < p.size() ? p[i] : 0.0;
    for (uint64_t i = 0; i < s.velocity.Count(); ++i) {
        s.velocity[i] = i < v.size() ? v[i] : 0.0;
        s.acceleration[i] = i < a.size() ? a[i] : 0.0;
        s.jerk[i] = 0;
    }
    // The frame is derived from the coordinates, so this must follow the loops that fill them. A
    // failure is recorded in the running test, and the state is returned all the same.
    EXPECT_EQ(UpdateFrameStateFromCoordinates(s, 3), S_OK_);
    return s;
}

inline RtSharedPtr<PathSegmentCore> LineCore(const StateDescriptor& d, const std::vector<double>& from,
                                             const std::vector<double>& to) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(d);
    HRESULT r;
    // The dimension is taken from the start point alone, so the other list must hold at least as
    // many values.
    CreateLinearSegment(r, *core, from.data(), to.data(), uint32_t(from.size()));
    EXPECT_EQ(r, S_OK_);
    return core;
}

inline RtSharedPtr<PathSegmentCore> QuinticCore(const StateDescriptor& d, const std::vector<double>& p0,
                                                const std::vector<double>& v0, const std::vector<double>& a0,
                                                const std::vector<double>& p1, const std::vector<double>& v1,
                                                const std::vector<double>& a1) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(d);
    HRESULT r;
    // Bare pointers are passed with the size of p0, so none of the six lists may be shorter than
    // p0.
    CreateQuinticSegment(r, *core, p0.data(), v0.data(), a0.data(), p1.data(), v1.data(), a1.data(),
                         uint32_t(p0.size()));
    EXPECT_EQ(r, S_OK_);
    return core;
}

// Integral of f over [a, b]: 64 panels of 5-point Gauss-Legendre.
inline double Integrate(const std::function<double(double)>& f, double a, double b, int panels = 64) {
    // Nodes and weights are for the interval from -1 to 1. The rule is exact for polynomials up to
    // degree 9 on a panel.
    static const double x[5] = {0.0, -0.5384693101056831, 0.5384693101056831, -0.9061798459386640,
                                0.9061798459386640};
    static const double w[5] = {0.5688888888888889, 0.4786286704993665, 0.4786286704993665, 0.2369268850561891,
                                0.2369268850561891};
    const double h = (b - a) / panels;
    double sum = 0;
    for (int p = 0; p < panels; ++p) {
        const double m = a + (p + 0.5) * h;
        for (int k = 0; k < 5; ++k) sum += w[k] * f(m + x[k] * h / 2);
    }
    // The weights add up to 2, the width of the reference interval, hence h / 2. For f = 1 over
    // [0, 1] with 64 panels the sum is 128 and h / 2 is 1/128, which gives 1.
    return sum * h / 2;
}

// |d position / du| of the frame origin of a path at u.
inline double OriginSpeed(IPathGeometry& path, double u) {
    CMotionState s;
    HRESULT r;
    // Order 1 asks for the first derivative, which the speed below is made from.
    EvaluatePathIntoMotionState(path, r, u, s, 1);
    return std::sqrt(SquaredSpeedNorm(s, 0));
}

}  // namespace segments_test
