// The joint-space grid sampler: scans a transformation's workspace over a
// grid of actuator values, last coordinate fastest.
#pragma once

#include "kinematics/base/calc_context.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_vector.h"

#include <cstdint>

struct GridAxisRange {
    double minimum;
    double maximum;
    double step;
};

struct GridSample {
    uint32_t count;
    double values[kTrafoMaxCoordinates];
    double dofPositions[kTrafoMaxCoordinates];
    double chartValues[kTrafoMaxCoordinates];
    double determinant;   // NaN when the Jacobian gave none
    Frame3x4 pose;        // identity when the point failed to transform
};

// What the sampler needs of a core and its chart.
class IGridSampleSource {
public:
    virtual uint32_t DofCount() = 0;
    virtual int32_t MapAcsToDof(const CoordinateJet* acsJets, CoordinateJet* dofJets) = 0;
    virtual int32_t Forward(const CoordinateJet* dofJets, FrameState& out) = 0;
    // The first chart coordinates of the frame state.
    virtual int32_t ToChart(const FrameState& state, CoordinateJet* chartJets) = 0;
    // False when the Jacobian has no value.
    virtual bool Determinant(const CoordinateJet* dofJets, double& out) = 0;

protected:
    ~IGridSampleSource() = default;
};

// Points of the grid: per coordinate trunc((max - min) / step) + 1, their
// product. 0 (empty) for a step not > 0 or not finite, a quotient below -1
// or not finite, a quotient of -1, or a product beyond 32 bits.
uint32_t CountGridPoints(const GridAxisRange* grid, uint32_t n);

// Empties `out` and appends one sample per grid point. Grids with fewer
// records than the core has DOFs, or cores above 16 DOFs, give no samples.
void SampleJointSpaceGrid(RtVector<GridSample>& out, IGridSampleSource& source, const GridAxisRange* grid,
                          uint32_t gridCount);
