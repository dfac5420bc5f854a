// A legacy axis's membership in a collision-avoidance group: which group and
// member index, the group's settings for the handlers and the standstill
// mode, the publishing of each setpoint to the group's registry, and the
// axis's bounds and gap handed to its member when it joins. Also the track
// activation through a track's position transformation.
#pragma once

#include <cstdint>

#include "coordinated/group/group_jobs.h"
#include "legacy/axis/reference_track_link.h"
#include "legacy/axis/track_space_link.h"
#include "legacy/modes/motion_mode_manager.h"

// The group's parameter set as the axis reads it (pinned by the group).
struct CaGroupParameters {
    double defaultGap = 100.0;
    int32_t gapControlMode = 1;
    int32_t parameter503009C = 1;
    uint8_t standbyGapControl = 0;
    double defaultVelocity = 0.0;
    double defaultAcceleration = 0.0;
    double defaultDeceleration = 0.0;
    double defaultJerk = 0.0;
    double railLength = 0.0;
    int32_t defaultDynamicsAfterSync = 1;
};

class CaMembership;

// What the axis needs of its group beside the group view: the parameters
// and the registry the rail host guards with its mutex.
class ICaGroupHost {
public:
    virtual ~ICaGroupHost() = default;
    virtual CaGroupParameters ReadParameters() = 0;
    // Under the registry mutex: the setpoint as the member's start state in
    // the domain's space, then the registry's reset or renewal.
    virtual void PublishMember(int32_t memberIndex, const TimedAxisState& setpoint, bool renew) = 0;
    // Under the registry mutex: the setpoint as the member's start state in
    // the domain's space, then the member registered in that domain; 0, or
    // the failure of either step. A host without a registry takes it as is.
    virtual HRESULT RegisterMember(int32_t /*memberIndex*/, const TimedAxisState& /*setpoint*/) { return S_OK_; }
    // The same with the whole membership (member, proxy, entry id), which a
    // host with a registry needs; by default the index versions.
    virtual void PublishMember(CaMembership& membership, const TimedAxisState& setpoint, bool renew);
    virtual HRESULT RegisterMember(CaMembership& membership, const TimedAxisState& setpoint);
    // The group core drops the axis of that NC axis object id from its axis
    // table (a joined axis that is joined again).
    virtual void RemoveAxisByOid(uint32_t /*ncAxisOid*/) {}
};

class CaMembership final : public ICaGroupStatusSource {
public:
    CaGroupStatus GetGroupStatus() override;
    int32_t GetSpaceId() const;
    // The group's "DefaultDynamicsAfterSync"; 1 outside a group.
    int32_t DefaultDynamicsAfterSync();
    void Join();
    void Leave();
    void PublishSetpoint(const TimedAxisState& s);
    void Republish(const TimedAxisState& s);
    bool IsJoined() const { return joined && group; }

    RtSharedPtr<CaMember> member;
    RtSharedPtr<AxisRefProxy> proxy;
    ICaGroupView* group = nullptr;
    ICaGroupHost* host = nullptr;
    uint8_t joined = 0;
    CaGroupCore* groupCore = nullptr;
    int32_t memberIndex = -1;
    int32_t axisOid = 0;
    // The reference track link the axis is on (the proxy's modulo provider).
    RtSharedPtr<ReferenceTrackLink> referenceLink;
};

inline constexpr HRESULT kHrNoValidPosition = Hr(0x98118F34u);

// Links the axis to the track through its position transformation (track
// id 0: back to the axis's own space). The setpoint the manager holds is
// re-expressed in the new space and the current mode synced to it.
HRESULT ActivateTrack(AxisRefProxy& proxy, CaMembership& membership, StateHistoryStore& history,
                      MotionModeManager& manager, ILegacyNcPosition* position, int32_t trackId);

// Links the axis to a track given by a reference object (the track becomes
// the proxy's axis and modulo provider); without a track object the axis
// leaves its track. The manager restarts from the newest setpoint of the
// track's space (or the main history's when newer): everything queued is
// aborted with code 1 and the standstill mode synced to it.
HRESULT ActivateReferenceTrack(AxisRefProxy& proxy, CaMembership& membership, StateHistoryStore& history,
                               MotionModeManager& manager, IAxis* track, const TrackTargetReference& target,
                               double positionOffset);
