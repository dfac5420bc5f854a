// The sampled map between a path's parameter u in [0, 1] and its length: 200
// samples of the cumulative length, read through a four-point cubic in each
// direction, or the plain proportional rule when the length grows exactly with
// u. Built once per path in the preparation task, then only read.
#pragma once

#include <cstdint>

#include "axis/cam/laws/cubic_splines.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"

// A length outside [0, L].
inline constexpr HRESULT kHrLengthOutsideTable = Hr(0x9811819Cu);
// A table that cannot answer (not built, or u outside [0, 1]).
inline constexpr HRESULT kHrTableNotUsable = Hr(0x98118F48u);

// A borrowed array of doubles presented to a tabulated curve; never frees it.
class TableArrayView final : public PointSource {
public:
    explicit TableArrayView(const double* values) : values_(values) {}
    double Value(uint32_t index) const override { return values_[index]; }

private:
    const double* values_;
};

// Newton cubic through the four points around an inner interval, linear in
// the first and last one. Takes no end conditions and keeps no coefficients.
class CubicTableCurve final : public TabulatedCurve {
public:
    // The base keeps a buffer only when a class asks for one; one double
    // marks the curve prepared.
    uint32_t MemoryNeed(uint32_t) const override { return sizeof(double); }
    uint32_t MinimumPoints() const override { return 2; }
    int32_t CheckConditions() const override;
    int32_t ComputeCoefficients() override { return kMfOk; }
    int32_t EvaluateInterval(double x, double* position, double* velocity, double* acceleration, double* jerk,
                             uint32_t interval) const override;
};

inline constexpr uint32_t kArcLengthSamples = 200;

enum ArcLengthTableKind : int32_t { kTableNotBuilt = 0, kTableLinear = 1, kTableInterpolated = 2 };

struct ArcLengthTable {
    ArcLengthTable();
    ArcLengthTable(const ArcLengthTable&) = delete;
    ArcLengthTable& operator=(const ArcLengthTable&) = delete;

    // Result 0, 0x9811819C (outside [0, L] beyond 1e-10) or 0x98118F48.
    HRESULT ParameterAtLength(double length, double& parameter);
    // Result 0 or 0x98118F48 (u outside [-1e-10, 1 + 1e-10], or not built);
    // u is not clamped.
    HRESULT LengthAtFraction(double parameter, double& length);

    int32_t kind = kTableNotBuilt;
    double totalLength = 0;
    // Strictly increasing finite samples and a non-zero speed at both ends.
    bool valid = false;
    double u[kArcLengthSamples];
    double s[kArcLengthSamples];
    CubicTableCurve toParameter;
    CubicTableCurve toLength;
    // Both curves prepared without a warning over s and u: the look-ups read
    // the arrays themselves, with the curves' arithmetic.
    bool readsSamples = false;
    // The SquaredSpeedNorm metric: 0 linear, 2 with rotation and axes.
    uint32_t metric = 0;
};

// Counts and table in one block.
RtSharedPtr<ArcLengthTable> MakeArcLengthTable();

// Fills the table from the path (its metric set first): 0, the evaluation's
// negative code (kind left 0), or 0x98118F48 when an interpolator cannot be
// set up. An invalid table still answers 0 with its length set.
HRESULT BuildArcLengthTable(ArcLengthTable& table, IPathGeometry& path);
// The same table, the composite's evaluation called without the interface.
class PathSegmentCore;
HRESULT BuildArcLengthTable(ArcLengthTable& table, PathSegmentCore& path);
// A metric-0 table of a core whose kinds give it one speed at every u: its
// chart lays its coordinates into distinct x, y and z (the origin moves as
// they do) and every segment over them is a line, a constant or a planar
// arc, one arc at least (a circle's length is linear in its angle). The
// table is then proportional with that speed as its length, without
// sampling. True where so built (the first sample's speed through the chart
// within 1e-12 of it); false, the table untouched, elsewhere.
bool BuildSteadySpeedTable(ArcLengthTable& table, PathSegmentCore& path);
