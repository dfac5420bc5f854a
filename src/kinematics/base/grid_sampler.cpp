/*
 * Counts the points of a grid, then walks them, taking each through the source's DOF mapping,
 * forward and chart conversion. The count alone ends the walk. A point that fails still gets a
 * sample, so a sample's index stays its position in the grid.
 */
#include "kinematics/base/grid_sampler.h"

#include <cmath>
#include <limits>

uint32_t CountGridPoints(const GridAxisRange* grid, uint32_t n) {
    // With no coordinates the product stays 1, which gives a single sample.
    uint64_t product = 1;
    for (uint32_t k = 0; k < n; ++k) {
        const GridAxisRange& g = grid[k];
        // The negated comparison also refuses a NaN step.
        if (!(g.step > 0.0) || !std::isfinite(g.step)) return 0;
        const double q = (g.maximum - g.minimum) / g.step;
        // Truncation keeps quotients in (-1, 0) at one point.
        if (!std::isfinite(q) || q <= -1.0 || q >= 4294967295.0) return 0;
        const uint64_t points = static_cast<uint64_t>(static_cast<int64_t>(q) + 1);
        // Both factors are below 2^32 here, so the 64-bit product cannot wrap before the check. A
        // range of 0 to 1 in steps of 0.3 has quotient 3.33 and gives 4 points.
        product *= points;
        if (product > 0xFFFFFFFFull) return 0;
    }
    return static_cast<uint32_t>(product);
}

void SampleJointSpaceGrid(RtVector<GridSample>& out, IGridSampleSource& source, const GridAxisRange* grid,
                          uint32_t gridCount) {
    out.Clear();
    const uint32_t n = source.DofCount();
    if (n > kTrafoMaxCoordinates || gridCount < n) return;
    const uint32_t points = CountGridPoints(grid, n);
    double values[kTrafoMaxCoordinates];
    for (uint32_t k = 0; k < n; ++k) values[k] = grid[k].minimum;
    for (uint32_t i = 0; i < points; ++i) {
        if (i > 0) {
            // Odometer, last coordinate fastest; never past the first.
            for (int k = static_cast<int>(n) - 1; k >= 0; --k) {
                const double next = values[k] + grid[k].step;
                if (values[k] < grid[k].maximum && next <= grid[k].maximum) {
                    values[k] = next;
                    break;
                }
                // This coordinate is used up: it restarts and the one before it advances, as in
                // (0,0), (0,1), (1,0), (1,1).
                values[k] = grid[k].minimum;
            }
        }
        CoordinateJet acs[kTrafoMaxCoordinates] = {};
        for (uint32_t k = 0; k < n; ++k) acs[k].pos = values[k];
        CoordinateJet dof[kTrafoMaxCoordinates] = {};
        CoordinateJet chart[kTrafoMaxCoordinates] = {};
        FrameState state = {kIdentityFrame, {}, {}, {}};
        // A failure skips the later steps, leaving the chart values at zero.
        bool ok = source.MapAcsToDof(acs, dof) >= 0;
        if (ok) ok = source.Forward(dof, state) >= 0;
        if (ok) source.ToChart(state, chart);
        GridSample s{};
        s.count = n;
        for (uint32_t k = 0; k < n; ++k) {
            s.values[k] = values[k];
            s.dofPositions[k] = dof[k].pos;
            s.chartValues[k] = chart[k].pos;
        }
        s.determinant = std::numeric_limits<double>::quiet_NaN();
        double det = 0.0;
        if (source.Determinant(dof, det)) s.determinant = det;
        s.pose = ok ? state.pose : kIdentityFrame;
        out.PushBack(s);
    }
}
