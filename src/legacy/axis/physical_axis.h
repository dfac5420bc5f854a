// The core of a legacy axis: its setpoint history, life state, motion modes,
// the writing of setpoints into the NC while the NC takes external
// setpoints, the feeding of actual values back while it does not, the
// publication to its collision-avoidance group and the status snapshot. All
// of it runs in the owner's execution task except the snapshot's readers and
// the group jobs' posting.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_dispatcher.h"
#include "legacy/axis/axis_event_state_machine.h"
#include "legacy/axis/axis_status.h"
#include "legacy/axis/ca_membership.h"
#include "legacy/axis/command_handlers.h"
#include "legacy/axis/nc_axis_link.h"
#include "legacy/axis/nc_dynamics_provider.h"
#include "legacy/modes/monitor_token.h"
#include "legacy/modes/motion_mode_manager.h"

inline constexpr HRESULT kHrGroupNotOperational = Hr(0x981142A0u);
inline constexpr HRESULT kHrAxisDeinitialised = Hr(0x98118152u);

inline constexpr HRESULT kHrResetFailed = Hr(0x98118191u);
inline constexpr HRESULT kHrResetTimeout = Hr(0x98118124u);
inline constexpr HRESULT kHrRegainInGroupFailed = Hr(0x98118167u);
inline constexpr HRESULT kHrStillJoined = Hr(0x98118FEEu);
inline constexpr HRESULT kHrRegainRefused = Hr(0x9811424Du);
inline constexpr HRESULT kHrRegainImpossible = Hr(0x9811424Eu);
inline constexpr int64_t kResetTimeoutNs = 10'000'000'000;

// What the axis raises for its error sink: flag 1 for commands, a failed
// evaluation while the NC takes external setpoints and a forced leave.
struct AxisErrorRecord {
    int32_t code;
    int32_t code2;
    int32_t queueId;
    int64_t sequence;
    int32_t queueId2;
    int32_t flag;
};

// A command's or job's status: Done for 0, else ended with the code.
void EndCommandStatus(const RtSharedPtr<CommandStatus>& status, int32_t code, uint32_t index);

inline constexpr HRESULT kHrTrackObjectsMissing = Hr(0x98118122u);
inline constexpr uint32_t kPidNcPositionObject = 0x5093001u;
inline constexpr uint32_t kPidTrackSecondObject = 0x5100408u;

// What a track activation reads of the NC's track objects: the first one
// (the NC's position object) answers the space reference, the second one
// learns the space id. Both held while the handle lives.
struct TrackActivationHandle {
    RtSharedPtr<SpaceParameterSource> source;
    InterfaceRef<IServedObject> first;
    uint32_t firstId = 0;
    InterfaceRef<IServedObject> second;
    uint32_t secondId = 0;
};

class PhysicalAxis final : public AxisGroupPort, public AxisObject {
public:
    PhysicalAxis(const RtSharedPtr<LegacyNcAxisLink>& link, McLogger* logger);
    ~PhysicalAxis();
    PhysicalAxis(const PhysicalAxis&) = delete;
    PhysicalAxis& operator=(const PhysicalAxis&) = delete;

    // 0x98118FFB for a negative cycle time (the core stays deinitialised).
    HRESULT Init(uint32_t objectId, const char* name, int64_t cycleTime, int64_t now);
    void Deinit();
    bool IsInitialised() const { return initialised_; }

    // Predicted from the space's two newest history entries.
    bool GetStateAtTime(int64_t time, int32_t spaceId, TimedAxisState& out);
    bool IsInError() const { return fsm.state == kAxisError; }

    // The axis face that IAxis hands out: the prediction (0x98118FFB without
    // history for the space), the error state, the coupling node.
    AxisStateSample GetStateAtTime(int64_t timeNs, int32_t spaceId) override;
    bool IsUnusable() override { return IsInError(); }
    RtSharedPtr<CouplingNode> GetCouplingNode() override { return couplingNode; }
    bool IsStandstill() const { return IsHistoryStandstill(history.Own()); }

    // The cycle steps (the life state picks the update step).
    void CyclicUpdate(int64_t t);
    void StepDisabled(int64_t t);
    void StepInOperation(int64_t t);
    void StepError(int64_t t);
    void OutputStep(int64_t t);
    HRESULT ApplySetpoint(const TimedAxisState& s);
    void PublishStatusSnapshot();
    AxisStatusSnapshot ReadStatusSnapshot() { return snapshots.Read(); }

    // Control of the NC's setpoint generation.
    HRESULT RegainControl();
    void ReleaseControl();

    // The group-facing face.
    uint16_t GetAxisState() override;
    bool IsReadyForGroup() override;
    void SubmitGroupJob(const RtSharedPtr<GroupJobTicket>& job, uint32_t statusIndex) override;
    bool IsAtRest() override { return IsHistoryAtRest(history.Own()); }
    HRESULT GetDefaultDynamics(DynamicLimits* out) override;
    HRESULT GetMaximumDynamics(DynamicLimits* out) override;
    HRESULT GetPositionLimits(AxisPositionRange* out) override;
    // A legacy axis takes no requests of the command layer.
    HRESULT DispatchRequest(AxisCommandRequest&) override { return kHrUnknownGroupJob; }

    // The cycle as the component object runs it.
    void CyclicCommands(int64_t t);
    void CyclicOutput(int64_t t);
    void DrainGroupJobs();
    void ProcessEvents(int64_t t);
    void WatchNcError();
    void WatchPendingCommand();

    // A record with the next sequence number, handed to TriggerAxisError.
    void RaiseAxisError(int32_t code, bool flag);
    bool TriggerAxisError(const AxisErrorRecord& record);
    // Commands of kinds 6 (reset), 7 (trigger error), 41, 43, 45, 46 and 47.
    HRESULT ExecuteCommand(AxisCommandRecord& record);
    void ExecuteReset(const RtSharedPtr<CommandStatus>& status, uint32_t index, bool fromGroup);
    int32_t HandleGroupJob(const AxisSetpointSourceRequest& job) override;
    void LeaveGroups();
    // The NC's actual value into the history, every mode aborted; an NC
    // error goes to `dispatcher` (when given and both ways are coupled), and
    // `listener` (when given) hears the axis's events from now on.
    void TakeOver(const CouplingNode* dispatcher = nullptr, const RtOptional<QueueEvent>& record = {});
    // The coupling-direction flag: with a collision-avoidance group coupled,
    // whether the group hears the axis's events.
    void SetCoupleBothWays(bool on);
    // An event that reached the axis's queue (its own or a peer's).
    void HandleQueueEvent(const QueueEvent& event);
    // Kind 24: the axis follows a coordinated-motion group's setpoints.
    void JoinMotionGroup(const AxisSetpointSourceRequest& job);
    // 0 with an empty handle when the NC has no position object;
    // 0x98118122 when its objects cannot be read.
    HRESULT ReadTrackActivation(TrackActivationHandle& out);
    // The NC's actual value extrapolated to `t`.
    HRESULT ReadActualAt(int64_t t, TimedAxisState& out) const;
    int64_t Now();
    bool HoldsModes();
    bool InAnyGroup() const { return inMotionGroup || caCoupled; }

    RtSharedPtr<LegacyNcAxisLink> linkHandle;
    LegacyNcAxisLink* link;
    McLogger* logger;
    uint8_t regainPending = 0;
    AxisEventStateMachine fsm;
    uint8_t ncEnabled = 0;
    RtSharedPtr<TargetWindowMonitor> targetMonitor;
    AxisCommandRing ring;
    RtSharedPtr<AxisRefProxy> proxy;
    StateHistoryStore history;
    uint8_t jerkFromHistory = 0;
    CaMembership membership;
    NcAxisDynamicsProvider dynamics;
    MotionModeManager modes;
    CommandQueue queue;
    RtSharedPtr<CouplingNode> couplingNode;
    // The event connections with the collision-avoidance group joined.
    CouplingLink caCouplingLink;
    LegacyCommandContext commandContext;
    StatusSnapshotBuffer snapshots;
    int64_t lastUpdateTime = -1;
    uint8_t coupleBothWays = 1;
    uint8_t caCoupled = 0;
    uint8_t inMotionGroup = 0;
    uint32_t objectId = 0;
    char name[128] = "<Unnamed PhysicalAxis>";
    int64_t cycleTime = -1;
    // The runtime's time; the task's through the object server when empty.
    RtCallable<int64_t()> runtimeClock;
    // The status of the latest gear-in command (kind 46); its readers take
    // the lock.
    RtSharedPtr<CommandStatus> GearInState();
    RtSharedPtr<CommandStatus> pendingStatus;
    uint32_t pendingIndex = 0;
    int64_t pendingDeadline = 0;
    uint8_t pending = 0;
    int32_t lastNcErrorId = 0;
    int64_t sequence = 0;
    AxisErrorRecord lastRaised{};
    uint64_t raisedCount = 0;

private:
    class QueueOwner final : public ICommandQueueOwner {
    public:
        explicit QueueOwner(PhysicalAxis& axis) : axis_(axis) {}
        bool IsEventIgnored(const QueueEvent&) override { return false; }
        void HandleEvent(const QueueEvent& event) override { axis_.HandleQueueEvent(event); }

    private:
        PhysicalAxis& axis_;
    };

    void JoinCaGroup(const AxisSetpointSourceRequest& job);
    void PublishToGroup(const TimedAxisState& s);
    QueueOwner queueOwner_{*this};
    RtSharedPtr<CommandStatus> gearInState_;
    RtSpinLock gearInLock_{};
    int32_t raisingFlag_ = 0;
    uint32_t previousKind_ = kModeStandstill;
    bool initialised_ = false;
};
