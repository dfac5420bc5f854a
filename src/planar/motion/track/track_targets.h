// Targets of track commands: the gap's default markers and the position a
// modulo direction reaches on a closed track.
#pragma once

#include <cstdint>

// The default marker (either form) or the PLC's 1e300.
bool IsDefaultGap(double gap);
// Direction 1 Positive, 2 ShortestWay, 3 Negative; 0 and `out`, or the
// code of the modulo computation.
int32_t ModuloTarget(double x, double target, uint16_t direction, double period, uint32_t turns, double tolerance,
                     double& out);
