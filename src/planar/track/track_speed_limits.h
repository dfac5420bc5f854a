// Speed-limit zones of a track: the configured list as written, and the
// effective list in which overlaps resolve to the lowest limit. Both are
// rebuilt on a write or at enable, never in the cycle.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"

class LogPrefixAdapter;

struct SpeedLimitZone {
    double velocity;
    double start;
    double end;
    uint32_t id;
    uint32_t padding;
};
static_assert(sizeof(SpeedLimitZone) == 32);

// The zones of a write checked in order; 0 or 0x9811070B. Every zone whose
// id occurs elsewhere logs once. length is checked against only when
// checkLength is set (the track is enabled).
int32_t CheckSpeedLimitZones(const SpeedLimitZone* zones, uint64_t count, bool checkLength, double length,
                             LogPrefixAdapter* logger);
// Zones ending beyond length end there; warns when logger is given.
void CutSpeedLimitZones(RtVector<SpeedLimitZone>& zones, double length, LogPrefixAdapter* logger);
// The effective zones of the configured ones (out is replaced).
void BuildEffectiveSpeedLimits(const RtVector<SpeedLimitZone>& configured, RtVector<SpeedLimitZone>& out);
