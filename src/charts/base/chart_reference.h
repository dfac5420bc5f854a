// What a chart remembers per coordinate: the coordinate descriptor, the chart
// reference (one descriptor per coordinate and a valid flag, held by shared
// handle), the period wrap and proximity tests that use it, and the jet cache.
#pragma once

#include <cstdint>

#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

struct McsDofDescriptor {
    uint16_t code;
    double unitFactor;    // pi/180 for rotary codes, 1 for linear ones
    double additional;    // 0.0; not read by the chart framework
    double period;        // 2 pi for rotary codes, 0 for linear ones
    double bound1;        // quiet NaN; not read by the chart framework
    double bound2;
    CoordinateJet reference;    // the last accepted value, chart units
};

McsDofDescriptor* InitMcsDofDescriptor(McsDofDescriptor* descriptor, uint16_t code);
// Raises 0xE8910102 when memory runs out.
RtSharedPtr<McsDofDescriptor> MakeMcsDofDescriptor(uint16_t code);

// v moved by whole periods P next to the reference r: into r's revolution,
// then one more period towards r when |r - v| > t P. With t = 1/2 the
// representative nearest to r (half a period away stays on its side). A
// period not above 1e-8 (linear coordinates, NaN) leaves v alone. Turn counts
// beyond 32 bits saturate. Returns the new value.
double WrapToReferencePeriod(const double* reference, const double* period, const double* tolerance, double* value);

struct McsChartReference {
    RtVector<RtSharedPtr<McsDofDescriptor>> descriptors;
    uint8_t valid;
};

// One descriptor per code, not valid. Raises 0xE8910102 when memory runs out
// (what was made for it is freed first).
RtSharedPtr<McsChartReference> MakeMcsChartReference(const RtVector<uint16_t>& codes);
// Replaces the descriptor list by fresh descriptors of the codes.
void FillMcsChartReference(McsChartReference* reference, const RtVector<uint16_t>& codes);
// |angle - reference position of descriptor index| reduced into [-pi, pi)
// is below the tolerance (strict).
bool AngleNearReference(const McsChartReference* reference, uint32_t index, const double* angle,
                        const double* tolerance);

// The reference wraps of the charts with two to five coordinates: while the
// reference is valid, each value (for jets its position) moved next to its
// descriptor's reference position with the descriptor's period and tolerance
// 1/2; null arrays and an invalid reference change nothing. Return 0.
HRESULT WrapPositionsToReference(const McsChartReference* reference, double* positions);
HRESULT WrapJetsToReference(const McsChartReference* reference, CoordinateJet* jets);
// Coordinates 3, 4 and 5 each within the tolerance of their reference
// positions, the difference reduced by whole turns of 2 pi.
bool AnglesNearReference(const McsChartReference* reference, const double* positions, double tolerance);

// Set 0: last solution; set 1: preset solution (positions only), six
// coordinates X, Y, Z and three angles each.
struct McsJetCache {
    CoordinateJet sets[2][6];
};
// A zeroed cache into *out; raises 0xE8910102 when memory runs out.
void AllocateMcsJetCache(McsJetCache** out);
void FreeMcsJetCache(McsJetCache* cache);
