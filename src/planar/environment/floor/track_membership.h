// A mover's registration on one track; the track counts its members and
// keeps its corridor reserved while it has any.
#pragma once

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
