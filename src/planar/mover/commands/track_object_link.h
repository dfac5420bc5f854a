// A track component's track as a mover's command sees it (kept apart from
// the track planner's headers).
#pragma once

#include <cstdint>

#include "planar/mover/motion/mover_track.h"
#include "runtime/interfaces/interfaces.h"

struct ResolvedMoverTrack {
    RtSharedPtr<IMoverTrack> track;
    // The track's state node and its rejection code.
    uint16_t state = 0;
    int32_t rejectionCode = 0;
};

// 0 or 0x98118148 (no such track); the name is read into the buffer first.
int32_t ResolveMoverTrack(IObjectServer* server, uint32_t oid, char* name, uint32_t nameSize, ResolvedMoverTrack& out);

// The track object behind a planner's track, as a mover sees it; empty for
// a track of another kind.
RtSharedPtr<IMoverTrack> MoverTrackOfRoute(const RtSharedPtr<IRouteTrack>& route);
