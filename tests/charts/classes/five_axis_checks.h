// Checks the five-coordinate chart tests share: forward jets against finite
// differences of the chart's own pose form along quartic coordinate
// trajectories (through the time derivatives of the 3x4 frame matrix), and
// inverse jets against finite differences of the position inverse along
// quartic frame trajectories.
#pragma once

#include <cmath>

#include "charts/six_dof/six_dof_cases.h"
#include "math/frames/frame_state.h"

namespace five_axis_checks {

// Step of both checks. Five samples from -2 to 2 steps cover only 0.002 in t, yet 2 h^3 = 2.5e-10
// is still large enough to keep rounding in the third difference below its bound.
inline constexpr double kStep = 5e-4;

// Quartic coordinate trajectories, value at t = 0.25 moved to the given centre.
struct CoordinateTrajectory {
    // Room for five coordinates, so n may not exceed 5 in the constructor or in the two readers.
    geotest::Poly4 p[5];
    CoordinateTrajectory(geotest::Rng& rng, const double* centre, int n, double rate = 1.0) {
        for (int i = 0; i < n; ++i) {
            for (double& c : p[i].c) c = rate * rng.Uniform(-1.0, 1.0);
            double v[4];
            p[i].At(0.25, v);
            // c[0] is the constant term: with a centre of 2 and a value of 0.6 at t = 0.25, adding
            // 1.4 moves the curve onto the centre and leaves its derivatives unchanged.
            p[i].c[0] += centre[i] - v[0];
        }
    }
    // Reads the same polynomials as Positions, so the rates handed to a chart are the exact
    // derivatives of the positions being differenced.
    void Jets(double t, int n, CoordinateJet* out) const {
        for (int i = 0; i < n; ++i) {
            double v[4];
            p[i].At(t, v);
            out[i] = {v[0], v[1], v[2], v[3]};
        }
    }
    void Positions(double t, int n, double* out) const {
        for (int i = 0; i < n; ++i) {
            double v[4];
            p[i].At(t, v);
            out[i] = v[0];
        }
    }
};

// The 12 entries of a frame (rotation by columns, then translation).
inline double FrameEntry(const Frame3x4& f, int e) {
    // Indices 0 to 8 run down the columns of R, so 6 to 8 are its third column; 9, 10 and 11 are
    // the translation.
    return e < 9 ? f.R.m[e] : (e == 9 ? f.t.x : (e == 10 ? f.t.y : f.t.z));
}

// Absolute near zero and relative for large values: with want = 1000 and tol = 1e-8 the gap may be
// about 1e-5. A NaN makes the comparison false and so counts as a mismatch.
inline bool NearFd(double got, double want, double tol) { return std::fabs(got - want) <= tol * (1 + std::fabs(want)); }

// The frame state of ConvertToFrameState (all orders, request mode `mode`)
// against differences of ConvertToPose along the trajectory.
inline ::testing::AssertionResult ForwardMatchesDifferences(CMcsChart& chart, const CoordinateTrajectory& q, int n,
                                                            const McsConfiguration* branch,
                                                            int32_t mode = kMcsModeZero) {
    // Samples the pose at five instants around t = 0.25, where the trajectory passes its centre,
    // then asks once for the full state there. A conversion that fails ends the check with the
    // name of its step.
    const double h = kStep;
    Frame3x4 f[5];
    for (int s = -2; s <= 2; ++s) {
        double p[5];
        q.Positions(0.25 + s * h, n, p);
        McsChartRequest pos = MakeMcsChartRequest(mode, 0, kMcsOrdersPos);
        if (chart.ConvertToPose(&pos, p, branch, &f[s + 2]) != 0) return ::testing::AssertionFailure() << "pose";
    }
    CoordinateJet jets[5];
    q.Jets(0.25, n, jets);
    McsChartRequest all = MakeMcsChartRequest(mode, 0, kMcsOrdersPosToJerk);
    FrameState st = {};
    if (chart.ConvertToFrameState(&all, jets, branch, &st) != 0) return ::testing::AssertionFailure() << "state";
    Frame3x4 d1, d2, d3;
    // The twists are turned into time derivatives of the 3x4 matrix, whose entries are plain
    // functions of time and can be differenced one by one. The third helper takes its output
    // first, the other two take it last.
    FrameMatrixFirstDerivative(st, d1);
    FrameMatrixSecondDerivative(st, d2);
    FrameMatrixThirdDerivative(d3, st.pose, st.vel, st.acc, st.jerk);
    for (int e = 0; e < 12; ++e) {
        const double v[5] = {FrameEntry(f[0], e), FrameEntry(f[1], e), FrameEntry(f[2], e), FrameEntry(f[3], e),
                             FrameEntry(f[4], e)};
        // Central differences, with errors of order h^4 for the first two and h^2 for the third.
        const double fd1 = (v[0] - 8 * v[1] + 8 * v[3] - v[4]) / (12 * h);
        const double fd2 = (-v[0] + 16 * v[1] - 30 * v[2] + 16 * v[3] - v[4]) / (12 * h * h);
        const double fd3 = (-v[0] + 2 * v[1] - 2 * v[3] + v[4]) / (2 * h * h * h);
        // The pose has to match the middle sample almost exactly; the bounds then widen with the
        // order, because rounding is divided by h, h^2 and h^3.
        if (!NearFd(FrameEntry(st.pose, e), v[2], 1e-12) || !NearFd(FrameEntry(d1, e), fd1, 1e-8) ||
            !NearFd(FrameEntry(d2, e), fd2, 1e-6) || !NearFd(FrameEntry(d3, e), fd3, 1e-3))
            return ::testing::AssertionFailure()
                   << "entry " << e << ": " << FrameEntry(d1, e) << " / " << fd1 << ", " << FrameEntry(d2, e) << " / "
                   << fd2 << ", " << FrameEntry(d3, e) << " / " << fd3;
    }
    return ::testing::AssertionSuccess();
}

// The jets of ConvertFromFrameState (all orders) against differences of
// ConvertFromPose along a frame trajectory (a callable t -> FrameState).
template <class Trajectory>
::testing::AssertionResult InverseMatchesDifferences(CMcsChart& chart, const Trajectory& at, int n,
                                                     const McsConfiguration* config) {
    // The reverse check: p holds one row per instant and one column per coordinate. A coordinate
    // must not jump by a full turn or switch solution between samples, or its differences mean
    // nothing.
    const double h = kStep;
    double p[5][5];
    for (int s = -2; s <= 2; ++s) {
        const FrameState f = at(0.25 + s * h);
        McsChartRequest pos = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPos);
        // The same configuration goes to the five samples and to the jets below, so they refer to
        // the same solution.
        if (chart.ConvertFromPose(&pos, &f.pose, config, p[s + 2]) != 0) return ::testing::AssertionFailure() << "pose";
    }
    const FrameState f = at(0.25);
    McsChartRequest all = MakeMcsChartRequest(kMcsModeZero, 0, kMcsOrdersPosToJerk);
    CoordinateJet jets[5];
    if (chart.ConvertFromFrameState(&all, &f, config, jets) != 0) return ::testing::AssertionFailure() << "state";
    for (int i = 0; i < n; ++i) {
        const double d1 = (p[0][i] - 8 * p[1][i] + 8 * p[3][i] - p[4][i]) / (12 * h);
        const double d2 = (-p[0][i] + 16 * p[1][i] - 30 * p[2][i] + 16 * p[3][i] - p[4][i]) / (12 * h * h);
        const double d3 = (-p[0][i] + 2 * p[1][i] - 2 * p[3][i] + p[4][i]) / (2 * h * h * h);
        if (!NearFd(jets[i].pos, p[2][i], 1e-12) || !NearFd(jets[i].vel, d1, 1e-8) || !NearFd(jets[i].acc, d2, 1e-6) ||
            !NearFd(jets[i].jerk, d3, 1e-3))
            return ::testing::AssertionFailure() << "coordinate " << i << ": " << jets[i].pos << " / " << p[2][i] << ", "
                                                 << jets[i].vel << " / " << d1 << ", " << jets[i].acc << " / " << d2
                                                 << ", " << jets[i].jerk << " / " << d3;
    }
    return ::testing::AssertionSuccess();
}

// A quartic C-B-A frame trajectory around t = 0.25.
struct FrameTrajectory {
    // Angles and origin are independent quartics, so these frames do not come from any chart's
    // forward conversion.
    geotest::Poly4 angle[3], origin[3];
    explicit FrameTrajectory(geotest::Rng& rng) {
        for (geotest::Poly4* p : {&angle[0], &angle[1], &angle[2], &origin[0], &origin[1], &origin[2]})
            for (double& c : p->c) c = rng.Uniform(-1.0, 1.0);
        // Moves the constant term of x from between -1 and 1 to between 1 and 3.
        origin[0].c[0] += 2.0;    // away from the z axis
    }
    FrameState operator()(double t) const {
        double a[4][3], o[4][3], jet[4];
        for (int i = 0; i < 3; ++i) {
            angle[i].At(t, jet);
            // At delivers the four orders of one angle, while TruthOf takes one row per order, so
            // the values are stored transposed.
            for (int k = 0; k < 4; ++k) a[k][i] = jet[k];
            origin[i].At(t, jet);
            for (int k = 0; k < 4; ++k) o[k][i] = jet[k];
        }
        return chart_test::TruthOf(chart_test::kChartSequences[0], a, o).frame;
    }
};

}  // namespace five_axis_checks
