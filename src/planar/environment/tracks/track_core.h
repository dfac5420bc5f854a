// The face of a planar track object that the network, the routes and the
// command executor reach: its link node, its routing cost, its enable state
// machine and its group operations. The track object implements it.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/environment/tracks/track_link_node.h"
#include "runtime/containers/rt_shared_ptr.h"

// A planar group as the track's group commands hand it on.
class ITrackGroup {
public:
    virtual ~ITrackGroup() = default;
};

class ITrackCore : public TrackLinkNode {
public:
    // +infinity while disabled, else the cost override when set, else the
    // length of the track's geometry.
    virtual double RoutingCost() = 0;
    // 0, or why the track cannot be disabled now.
    virtual int32_t DisableTrack() = 0;
    // The enable state machine's requests; each finishes the status.
    virtual void RequestEnable(const RtSharedPtr<PlanarCommandStatus>& status) = 0;
    virtual void RequestDisable(const RtSharedPtr<PlanarCommandStatus>& status) = 0;
    virtual void RequestReset(const RtSharedPtr<PlanarCommandStatus>& status) = 0;
    // Group operations; each finishes the status.
    virtual void JoinGroup(const RtSharedPtr<PlanarCommandStatus>& status, const RtSharedPtr<ITrackGroup>& group) = 0;
    virtual void LeaveGroup(const RtSharedPtr<PlanarCommandStatus>& status) = 0;
};
