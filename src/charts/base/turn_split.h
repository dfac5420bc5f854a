// Whole turns out of chart angles and back: the split operations the chart
// classes bind for their SplitTurns / GetConfiguration slots, the turn split
// of a six-value pose, and the correction of a CBC angle triple at a middle
// angle of pi. Pure arithmetic on caller arrays.
//
// Turn split of an angle a: turns = floor((a + pi) / 2 pi) as a 32-bit count
// (saturated; 0 for NaN); a is reduced by that many turns only when it lies
// outside [-pi, pi). Half rules on the reduced angle: magnitude (1 when
// |a| >= pi/2, else 2), positive (1 when a > 0), negative (1 when a < 0).
// A linear coordinate is copied with turns 0 and half 2. Entries of the
// configuration an operation does not name keep their values.
#pragma once

#include <cstdint>

#include "charts/base/chart_records.h"
#include "runtime/interfaces/result_codes.h"

// Coordinate k reduced into out[k], its turns into turns[k]; half[k] = 2.
void WrapAngleCoordinate(uint32_t k, const double* in, double* out, McsConfiguration* config);
// X, Y, Z linear, coordinate 3 split (magnitude rule).
HRESULT SplitTurnsXYZAngle(const double* in, double* out, McsConfiguration* config);
// Coordinates 0, 1 linear; 2, 3 split.
HRESULT SplitTurnsLinearLinearAngleAngle(const double* in, double* out, McsConfiguration* config);
// Coordinate 0 linear; 1, 2 split.
HRESULT SplitTurnsLinearAngleAngle(const double* in, double* out, McsConfiguration* config);
// Coordinates 0, 2 linear; 1 split.
HRESULT SplitTurnsLinearAngleLinear(const double* in, double* out, McsConfiguration* config);
// Coordinate 0 linear; 1 split.
HRESULT SplitTurnsLinearAngle(const double* in, double* out, McsConfiguration* config);
// turns[1] and half[0] from in[3] (magnitude rule), in[4] (positive rule) or
// in[4] (negative rule); no position is written.
HRESULT HalfFlagFromAngleMagnitude(const double* in, McsConfiguration* config);
HRESULT HalfFlagFromPositiveAngle(const double* in, McsConfiguration* config);
HRESULT HalfFlagFromNegativeAngle(const double* in, McsConfiguration* config);

// Stacked X, Y, Z and the C1-B2-C3 angles: when the middle angle lies within
// 1e-12 of +-pi, the third angle takes the whole turn about z: p5 += atan2(Y,
// X) - p3, its velocity and acceleration minus those of coordinate 3; jerks
// and coordinate 3 stay.
void ResolveAngleSingularityAtPi(StackedJets6& jets);

// The three angles (values 3 to 5) of a six-value pose split by turns into
// `wrapped` (values 0 to 2 copied) with turns and half flags (magnitude rule)
// in places 3 to 5 of the configuration. The first two arguments are not read.
void WrapAnglesWithTurnCounts(const void* unused1, const void* unused2, const double* pose, double* wrapped,
                              McsConfiguration* config);

// The turn count and reduced value of one angle.
int32_t SplitAngleTurns(double* angle);
