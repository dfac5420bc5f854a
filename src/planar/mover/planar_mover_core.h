// The mover core: the mover's motion object, its state machine over a device
// adapter whose hooks enable, disable and reset the hardware mover (each
// step with its own time-out), the lag supervision and the bodies of the
// commands that act on the core itself. `Cycle` runs in the execution task
// and takes the task's time, which the time-outs are measured against.
#pragma once

#include <cstdint>
#include <cstring>

#include "planar/common/planar_state_link.h"
#include "planar/common/planar_state_node.h"
#include "planar/group/group_core.h"
#include "planar/mover/deferred_command.h"
#include "planar/mover/hardware_mover_interface.h"
#include "planar/mover/motion/mover_environment.h"
#include "planar/mover/motion/mover_lag_monitor.h"
#include "planar/mover/motion/mover_motion.h"
#include "planar/mover/mover_plc_interface.h"
#include "planar/mover/mover_transition.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/objects/mc_object_base.h"

namespace mover_pid {
inline constexpr uint32_t kTimeout = 0x0503D004, kMoverState = 0x050300B6, kMotionMode = 0x050300B7,
                          kActualPositions = 0x050300C1, kTrackRecord = 0x050300C2, kGroupId = 0x050300C3,
                          kSetPositions = 0x050300D2, kExternalKind = 0x050300DB, kSetPartId = 0x05030126,
                          kExternalSetpoint = 0x050300BB, kResetLagPeaks = 0x050301A3, kMaxDynamicsB2 = 0x050300B2,
                          kMaxDynamicsB3 = 0x050300B3, kInConnection = 0x05030175, kLeaveReady = 0x05030178,
                          kLeaveStatus = 0x05030184;
}

// A parameter answer of `size` bytes: a short buffer gets 0x98110705 and the
// length it needs.
inline HRESULT AnswerMoverParameter(uint32_t* length, void* data, const void* value, uint32_t size) {
    if (!length) return Hr(0x80004003u);
    if (*length < size || !data) {
        *length = size;
        return kHrWrongSize;
    }
    std::memcpy(data, value, size);
    *length = size;
    return S_OK_;
}

inline constexpr int32_t kErrMoverTimeout = int32_t(0x98118124u);
inline constexpr int64_t kNoStartTime = -1234567890;

class PlanarMoverCore {
public:
    PlanarMoverCore(LogPrefixAdapter* log, McLogger* logger, RtSharedPtr<MoverPlcInterface> plc,
                    RtSharedPtr<HardwareMoverInterface> hardware);
    ~PlanarMoverCore();
    PlanarMoverCore(const PlanarMoverCore&) = delete;
    PlanarMoverCore& operator=(const PlanarMoverCore&) = delete;

    // One execution cycle: PLC presence, the hardware's input, the motion,
    // the node's step, positions on enable, outputs, supervision.
    void Cycle(int64_t time);

    // ---- command bodies ---------------------------------------------------
    void Enable(const CommandRef& command);
    void Disable(const CommandRef& command);
    void Reset(const CommandRef& command);
    void SetPosition(const CommandRef& command, const XycPosition& position);
    void StartExternalSetpointGeneration(const CommandRef& command, uint16_t mode, int64_t startTime);
    void StopExternalSetpointGeneration(const CommandRef& command, int64_t stopTime);
    void CoupleTo(PlanarMoverCore& master, const CommandRef& command);
    void Decouple(const CommandRef& command);
    // Enabled required; an empty group 0x98118148 with {6, 0}.
    void AddToGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group);
    // Also on disable and reset; a refusal of the motion object changes nothing.
    void LeaveGroup(const CommandRef& command);
    // True when the node is Enabled; else the command is finished with the
    // node's rejection code and {1, state}.
    bool RequireState(uint16_t state, const CommandRef& command);

    // ---- hand-overs between systems (mover_transition.cpp) ------------------
    // At SAFEOP to OP: the mover joins the manager's list.
    void AttachEnvironmentCore(const RtSharedPtr<NeighborSystemManager>& manager);
    void LeaveSystemAt(const RtSharedPtr<TrackConnection>& connection, const DynamicsLimits& limits, double gap,
                       uint16_t gapMode, uint16_t dynMode, const CommandRef& command);
    // Once per cycle, in this order, after the motion and the node.
    void TrackCurrentPart();
    void StepTransition();
    bool StepLeaveSystem();
    bool StepArrival();
    bool PublishTransitionRecord();
    MoverTransition& Transition() { return transition_; }
    // The mover id the records carry (-1 sent as 0).
    uint32_t TransitionMoverId() const { return ownerId_ == 0xFFFFFFFFu ? 0u : ownerId_; }

    // ---- control requests (deferred_command.cpp) ----------------------------
    // True when the command was taken care of: deferred while the neighbour
    // controls the mover, or rejected because the mover moves.
    bool DeferUntilControl(DeferredCommandKind kind, const CommandRef& command, DeferredRequest request = {});
    const DeferredCommand& Deferred() const { return deferred_; }
    // The held command's executor, at the take-over.
    void ExecuteDeferredCommand();
    void ExecuteDeferredReset(const CommandRef& command) { node_.RequestReset(command); }

    // ---- the NC-axis face's side --------------------------------------------
    // An error of another object; ignored when it names this mover.
    void OnForeignError(int32_t code, uint32_t firstObject, uint32_t secondObject);
    uint32_t GetAxisUnit();
    double GetAxisActualPosition();
    // 2 in error, 1 Enabled, else 0.
    uint32_t GetAxisStatus();
    HRESULT StartBodePlot(uint32_t coordinate);
    HRESULT StopBodePlot();

    // Raised with the error target rule.
    void RaiseWithTargetRule(int32_t code);
    uint16_t TargetFor(int32_t code);

    // 0x98110703 for an id that is not the core's.
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data);
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data);

    // At SAFEOP to OP; the first failure is returned.
    HRESULT CommitParameterSets(bool withInitialPosition);
    // Leaving OP: all motion stopped, the sets editable again.
    void StopAndUncommit();
    void SetOwnerId(uint32_t id);
    // At SAFEOP to OP, for an environment with movable parts: the motion
    // object and its planners place the mover on its parts; a mover on
    // hardware enables only through the part it stands on (links made once).
    void SetEnvironment(const RtSharedPtr<PlanarEnvironmentModel>& model);
    const RtSharedPtr<PlanarEnvironmentModel>& Environment() const { return environment_; }

    AttachableStateNode& Node() { return node_; }
    CMoverMotion& Motion() { return *motion_; }
    const RtSharedPtr<CMoverMotion>& MotionHandle() const { return motion_; }
    HardwareMoverInterface& Hardware() { return *hardware_; }
    MoverLagMonitor& Lag() { return lag_; }
    int64_t Timeout() const { return timeout_; }
    uint32_t GetGroupId();
    // The hardware's actual state in the active frame of its part.
    HardwareActualState GetActualStateOnPart();

private:
    // The part of a group's entry map for the mover's frame, joined.
    void JoinGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group);
    void RunDeferredCommand();
    void RequestEnableOnNode(const CommandRef& command);
    struct TransitionPosition {
        double x, y;
        uint32_t partId;
    };
    TransitionPosition PositionForTransition();
    // The transfer part's distance to p; false without one or when it
    // cannot be computed (`found` tells the part exists).
    bool TransferDistance(const TransitionPosition& p, double& distance, bool& found);
    void StepIdle(NeighborSystemManager& manager, const TransitionPosition& p, bool leaving, bool arriving,
                  bool onTrack);
    // False when the cycle's step ends (no record published).
    bool StepControlReleased(const MoverTransitionRecord& partner, const TransitionPosition& p);
    void FollowPartner(const MoverTransitionRecord& partner);
    void FinishOnRequest();
    // On leaving ErrorPending and at Disabled: both connections and the
    // reservation go, the leave state and the partner id are 0, the leave
    // status valid with 0.
    void ReleaseConnections();
    void PublishEntry();
    void StartEnable(int32_t* result);
    bool IsEnableDone();
    void StartDisable();
    bool IsDisableDone();
    void StartReset(int32_t* result);
    bool IsResetDone();
    void OnStateError(int32_t code, uint16_t& target);
    bool CanLeaveErrorPending();
    // True when the step begun at `start` ran out of time: logged, raised
    // on the node with target Disabled, its start cleared.
    bool TimedOut(int64_t& start, const char* message);
    void InitializeFromHardware();
    // What the PLC records are composed of, kept alive for one composition.
    struct PlcRecordSources {
        uint16_t assignments[5];
        PlcTrackState track;
        HardwareActualState actual;
    };
    PlcMoverOutputs ComposeOutputs(PlcRecordSources& sources, const double* push);
    void WriteCyclicOutputs();
    void SuperviseActualPosition();
    // A state-bound write in the wrong state: logged once until a write passes.
    HRESULT RefuseWrite(const char* message);
    HRESULT WriteExternalSetpoint(uint32_t length, const void* data);
    // The out connection may take the leave now: its leave is pending, the
    // route is down to one track and 5 % of it lie behind.
    bool LeaveReady();

    LogPrefixAdapter* log_;
    RtSharedPtr<MoverPlcInterface> plc_;
    RtSharedPtr<HardwareMoverInterface> hardware_;
    RtSharedPtr<CMoverMotion> motion_;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    AttachableStateNode node_;
    MoverLagMonitor lag_;
    int64_t now_ = 0;
    int64_t timeout_ = 5'000'000'000;
    int64_t enableStart_ = kNoStartTime, disableStart_ = kNoStartTime, resetStart_ = kNoStartTime;
    CommandRef errorStop_, disableStop_;
    RtSharedPtr<PlanarCommandStatus> externalStatus_;
    MoverSetState lastExternal_{};
    uint8_t lastExternalSet_ = 0;
    uint8_t writeRefused_ = 0;
    uint32_t ownerId_ = 0;
    RtSharedPtr<PlanarGroupCore> group_;
    RtSpinLock membershipLock_{};
    RtSharedPtr<PlanarEnvironmentModel> environment_;
    MoverTransition transition_;
    DeferredCommand deferred_;
    uint8_t takingOver_ = 0;
};
