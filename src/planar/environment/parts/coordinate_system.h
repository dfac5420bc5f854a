// The part position object: a part standing at one of its positions, with
// the parts connected to it there. Positions convert between the position's
// frame and the connected parts' frames by pure translations.
#pragma once

#include <cstdint>

#include "planar/common/planar_state_interfaces.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/parts/part_position_pair.h"
#include "runtime/containers/rt_vector.h"

struct GroupEntry;
class PartRegion;

struct CoordinateSystem {
    uint32_t frameId = 0;    // object id of the coordinate system
    RtWeakPtr<IFloorEnvironment> environment;
    RtVector<RtSharedPtr<IFloorPart>> connectedParts;
    PairList pairs;    // the pairs of this position
    // Installed by every part standing here as its node's dependant mirror,
    // so that the objects on this coordinate system follow the parts.
    RtSharedPtr<IPlanarStateMirror> stateMirror;
    // Inside a planar group: the entry of this id (given when the group binds
    // the environment) and, while joined, the holder of this coordinate
    // system's area in the entry's table with its identity.
    RtSharedPtr<GroupEntry> groupEntry;
    RtSharedPtr<PartRegion> groupRegion;
    uint64_t groupIdentity = 0;
};

// The mirror a coordinate system offers: it holds the dependants of the
// parts standing there and never asks anything of the parts' nodes.
class PositionStateMirror final : public IPlanarStateMirror {
public:
    void OnStateChanged(uint16_t state, int32_t, uint16_t) override { lastState = state; }
    void OnEnableDropped() override {}
    bool WantsEnable() override { return false; }
    bool WantsReset() override { return false; }
    bool IsErrorAcknowledged() override { return true; }
    PlanarListenerSet& MirrorListeners() override { return listeners; }

    PlanarListenerSet listeners;
    uint16_t lastState = 0;
};

// {ok, position} or a code.
struct FramePositionResult {
    uint32_t code = 0;
    PlanarPosition position;
    bool Ok() const { return code == 0; }
};

struct PartLookup {
    uint32_t code = 0;
    RtSharedPtr<IFloorPart> part;
};

RtSharedPtr<IFloorPart> FindConnectedPartById(const CoordinateSystem& cs, uint32_t partId);
PartLookup FindConnectedPartContaining(const CoordinateSystem& cs, const PlanarPosition& p);
bool IsEquivalentFrame(const CoordinateSystem& cs, uint32_t frameId);
FramePositionResult ConvertToPositionFrame(const CoordinateSystem& cs, const PlanarPosition& p);
// `state` holds the planar x, y and frame id of a mover state.
bool ChangeStateFrame(const CoordinateSystem& cs, PlanarPosition& state, uint32_t targetFrame);
FramePositionResult LocateOnConnectedPart(const CoordinateSystem& cs, const PlanarPosition& p);
// 0 when p may name a place on the part: on its tiles in its own frame,
// anywhere in the frame of its coordinate system (frame 0 only while that
// frame is common), on the tiles of a part standing beside it in that
// part's frame; else 0x98118192 (a frame not usable here), 0x98118193 or
// 0x98118F3A (no live coordinate system).
int32_t CheckPositionOnFloorPart(const IFloorPart& part, const PlanarPosition& p);
