// A mover's registration on one track; the track counts its members and
// keeps its corridor reserved while it has any.
#pragma once

#include "planar/common/command_ref.h"
#include "planar/environment/environment_faces.h"

struct CTrackMembership {
    RtSharedPtr<IFloorTrack> track;
    RtWeakPtr<ITrackMember> member;
};

bool LeaveTrackMembership(CTrackMembership& membership);
// A refused join returns the join's result and keeps the old membership.
TrackJoinResult SwitchTrackMembership(CTrackMembership& membership, const RtSharedPtr<IFloorTrack>& track,
                                      const RtWeakPtr<ITrackMember>& member);
void DestroyTrackMembership(CTrackMembership& membership);
// Completes the status with a refused join's code and detail; nothing for an
// accepted join. A refusal without a code reports 0x98118F59.
void ReportJoinResult(const CommandRef& status, const TrackJoinResult& result);
