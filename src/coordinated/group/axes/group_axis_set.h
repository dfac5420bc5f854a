// The group's member-axis slots: one per coordinate (MCS, then additional,
// then ACS), bound to axis objects by object id and identification, kept in
// step with the configured-axis lists of the parameter set, read for the
// planner's dynamics and limits, and switched between being driven by the
// group (the axis reads the group's channel) and being followed by it (the
// group couples to the axis as its slave).
#pragma once

#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "charts/base/mcs_chart.h"
#include "coordinated/group/core/group_parameters.h"
#include "coordinated/group/core/group_planning.h"
#include "coordinated/group/group_jobs.h"
#include "runtime/commands/coupling_graph.h"

inline constexpr uint32_t kPidAxisMaxJerk = 0x05093015;
inline constexpr uint32_t kSlotNameChars = 20;

// Axis states the group reads through the group link.
inline constexpr uint16_t kAxisStateDisabled = 1;
inline constexpr uint16_t kAxisStateStandstill = 2;
inline constexpr uint16_t kAxisStateErrorStop = 4;
inline constexpr uint16_t kAxisStateSynchronized = 8;
constexpr bool AxisMayBeTakenOver(uint16_t state) {
    return state == 1 || state == 2 || (state >= 11 && state <= 13);
}

// The setpoint sources of SetSetpointSource: 0 the group follows every axis,
// 1 drives every axis, 2 drives the ACS axes and follows the others, 3
// drives the MCS axes and follows the others.
enum GroupSetpointMode : uint32_t {
    kSourceFollowAll = 0,
    kSourceDriveAll = 1,
    kSourceFollowMcs = 2,
    kSourceFollowAcs = 3,
};

// The coordinate layout a set is configured with.
struct GroupLayout {
    uint32_t optionWord = 1;
    RtSharedPtr<CMcsChart> mcsChart;
    RtSharedPtr<CMcsChart> acsChart;
    RtSharedPtr<CMcsChart> thirdChart;
    uint32_t auxCount = 0;
    uint32_t mcsCount = 0;
    uint32_t acsCount = 0;

    uint32_t Total() const { return mcsCount + auxCount + acsCount; }
};

class GroupAxisSlot {
public:
    GroupAxisSlot() = default;
    GroupAxisSlot(const GroupAxisSlot&) = delete;
    GroupAxisSlot& operator=(const GroupAxisSlot&) = delete;
    ~GroupAxisSlot() { Release(); }

    HRESULT Bind(IObjectServer* server, uint32_t axisId, uint32_t mcInstanceId, const RtSharedPtr<CouplingNode>& group);
    // Hands an axis that the group drives back to `own` first (when given).
    void Release(const RtSharedPtr<GroupJobPayload>* own = nullptr);
    HRESULT TakeOver(GroupSetpointSource& source, const RtSharedPtr<GroupJobPayload>& shared);
    void Detach(const RtSharedPtr<GroupJobPayload>& own);
    HRESULT Follow(uint8_t mode, const RtSharedPtr<CouplingNode>& group);
    void EndFollow();

    bool Bound() const { return axisId != 0; }
    uint16_t AxisState() const { return groupLink ? groupLink->GetAxisState() : 0; }

    RtSharedPtr<AxisGroupPort> groupLink;
    RtSharedPtr<AxisObject> axis;
    uint32_t axisId = 0;
    int32_t index = -1;
    int32_t kind = 0;
    int32_t value = -1;
    uint8_t followMode = 0;
    uint8_t following = 0;
    Subscription followEdge;
    CouplingLink followLink;
    char name[kSlotNameChars + 1] = {};
    uint8_t noMaxJerk = 0;
};

class GroupAxisSet {
public:
    GroupAxisSet(IObjectServer* const* server, IGroupAxisChannel& channel, GroupParameters& parameters);
    GroupAxisSet(const GroupAxisSet&) = delete;
    GroupAxisSet& operator=(const GroupAxisSet&) = delete;

    // Lays the slots out for the layout; removed slots end their coupling.
    // More coordinates than the group holds: 0x9811814A, nothing changed.
    HRESULT Configure(const GroupLayout& layout);
    int32_t FindSlot(const IdentInGroup& ident) const;
    HRESULT AddAxis(uint32_t axisId, const IdentInGroup& ident);
    // By object id as configured: the object is brought to OP first.
    HRESULT AddAxisByOid(uint32_t axisId, const IdentInGroup& ident);
    // The configured lists of the active set; entries that cannot be bound
    // are removed from the configuration.
    void BindConfiguredAxes();
    // 0x98118151 when a driven axis refuses to leave, unless forced (the end
    // of operation lets every axis go).
    HRESULT RemoveAllAxes(bool force = false);
    // One slot released, its configured id cleared; 0x98118151 when its axis
    // refuses to leave.
    HRESULT RemoveSlot(int32_t slot);
    HRESULT SetSetpointSource(uint32_t source);
    // The axes' dynamics and limits; true when anything changed.
    bool RefreshAxisData();
    bool AnyAxisInErrorStop() const;
    HRESULT RecordConfiguredAxis(const IdentInGroup& ident, uint32_t axisId);
    // Every reset a share of the aggregate (slot i: sub-status i in order).
    void RequestResets(const RtSharedPtr<MultiCommandStatus>& aggregate);

    uint32_t SlotCount() const { return slotCount_; }
    GroupAxisSlot& Slot(uint32_t i) { return slots_[i]; }
    const GroupAxisSlot& Slot(uint32_t i) const { return slots_[i]; }
    uint32_t BoundCount() const { return boundCount_; }
    void SetMcInstanceId(uint32_t id) { mcInstanceId_ = id; }
    const DynamicLimits* DefaultDynamics() const { return defaults_; }
    const DynamicLimits* MaximumDynamics() const { return maxima_; }
    const GroupPositionLimit* PositionLimits() const { return limits_; }
    bool AnyFollowing() const;

private:
    IdentInGroup IdentOf(uint32_t slot) const;
    bool Driven(const GroupAxisSlot& slot, uint32_t source) const;

    IObjectServer* const* server_;
    RtSharedPtr<CouplingNode> groupNode_;
    GroupParameters& parameters_;
    RtSharedPtr<GroupSetpointSource> groupSource_;
    RtSharedPtr<GroupJobPayload> groupShared_;
    RtSharedPtr<GroupJobPayload> ownSource_;
    RtSharedPtr<GroupJobPayload> resetSource_;
    GroupAxisSlot slots_[kMaxGroupCoordinates];
    uint32_t slotCount_ = 0;
    DynamicLimits defaults_[kMaxGroupCoordinates] = {};
    DynamicLimits maxima_[kMaxGroupCoordinates] = {};
    GroupPositionLimit limits_[kMaxGroupCoordinates] = {};
    uint32_t boundCount_ = 0;
    uint32_t mcInstanceId_ = 0;
    GroupLayout layout_;
};
