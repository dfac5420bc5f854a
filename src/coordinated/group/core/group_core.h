// The coordinated-motion group itself: its parameters, state machine,
// member-axis slots, setpoint vector, status area and event queue. The
// component forwards every group operation here; the path planning sits
// behind the IGroupPlanning seam.
#pragma once

#include <cstdint>

#include "coordinated/group/axes/group_axis_set.h"
#include "coordinated/group/commands/group_records.h"
#include "coordinated/group/core/group_parameters.h"
#include "coordinated/group/core/group_planning.h"
#include "coordinated/group/core/group_state_machine.h"
#include "coordinated/group/core/group_types.h"
#include "coordinated/group/group_requests.h"
#include "coordinated/group/pathing/group_planner_host.h"
#include "runtime/commands/command_queue.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/mutex_handle.h"

// The group commands of the execution task.
inline constexpr uint32_t kGroupCommandEnable = 36;
inline constexpr uint32_t kGroupCommandDisable = 37;
inline constexpr uint32_t kGroupCommandSetSetpointSource = 41;
inline constexpr uint32_t kGroupCommandTriggerError = 4209;

class IKinTransform;

class CmGroupCore final : public ICommandQueueOwner, public IGroupAxisChannel, private IGroupParameterOwner {
public:
    static constexpr uint32_t kStopRingCapacity = 10;

    CmGroupCore(IObjectServer* const* server, McLogger& logger);
    ~CmGroupCore() override;
    CmGroupCore(const CmGroupCore&) = delete;
    CmGroupCore& operator=(const CmGroupCore&) = delete;

    // ---- event queue owner ----
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent& event) override { OnGroupEvent(event); }
    // The first error sends the machine into error and aborts the path; an
    // error from another object is recorded as 0x981142A0.
    void OnGroupEvent(const QueueEvent& event);
    // {code, code, own id, next sequence, own id, flag}, run at once.
    void PostEvent(int32_t code, uint32_t flag);
    void DrainEvents() { events_.DrainIncoming(); }

    // ---- IGroupAxisChannel ----
    void ReadAxisSetpoint(HRESULT* result, int32_t axisIndex, AxisSetpointEntry* entry,
                          AxisSetpointExtra* extra) override;
    void WriteAxisSetpoint(HRESULT* result, int32_t axisIndex, const AxisSetpointEntry& entry) override;
    void GetGroupCouplingNode(RtSharedPtr<CouplingNode>* node) override { *node = couplingNode_; }
    const RtSharedPtr<CouplingNode>& CouplingNodeForTests() const { return couplingNode_; }

    // ---- life cycle ----
    HRESULT StartOperation(uint32_t objectId, const char* name, double metCycleTime, double mptCycleTime,
                           uint32_t mcInstanceId);
    // OP to SAFEOP: path aborted, axes released, disabled, ids cleared.
    void StopOperation();
    void SetMptCycleTime(double seconds) { mptCycleTime_ = seconds; }

    // ---- cycle ----
    HRESULT ApplyUserOverride();
    HRESULT ComputeSetpoints(int64_t time);
    void ProcessStopRequests();
    void CyclicOutput();
    // The planner step of the preparation task, under the planner mutex.
    HRESULT ProcessPlanner();

    // ---- commands ----
    int32_t ExecuteCommandInMet(const McCommandRequest& request);
    int32_t ExecuteCommandInMpt(const McCommandRequest& request);
    // A Stop waiting for its end (the preparation task's Stop adds it);
    // 0x98118144 when the ring is full.
    HRESULT QueueStopRequest(RtSharedPtr<CommandStatus> handle, CompletionWatcher watcher);

    // ---- parameters ----
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data);
    // 0x98110703 for ids the group does not have, so that the base answers.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data);
    GroupStatusArea* StatusAreaAddress() { return &status_; }
    HRESULT ConfigureMcsChart(uint32_t trafoId, uint32_t auxCount, uint32_t& chartType);

    // ---- planning ----
    HRESULT ActivatePlanning();
    // Following with a transformation: the side not followed from the one
    // followed (the joints when fromAcs), through the tool's frame state.
    HRESULT ConvertFollowedSetpoints(bool fromAcs);
    // The ACS extras from the coupling stage of the ACS view, valid on
    // success; invalid without a stage or when its conversion fails.
    void UpdateAcsExtras();
    HRESULT PushPlannerConfiguration(bool force);
    void AbortPath(int32_t errorId);
    // Replaces the standstill planning (null: back to it).
    void SetPlanning(IGroupPlanning* planning) { planning_ = planning ? planning : &planner_; }
    GroupPlannerHost& Planner() { return planner_; }

    // ---- views ----
    GroupStatusArea& Status() { return status_; }
    GroupInputArea& Input() { return input_; }
    GroupStateMachine& StateMachine() { return stateMachine_; }
    GroupAxisSet& Axes() { return axisSlots_; }
    GroupParameters& Parameters() { return parameters_; }
    GroupRecordPool& RecordPool() { return recordPool_; }
    const GroupLayout& Layout() const { return layout_; }
    int32_t GroupErrorId() const { return groupErrorId_; }
    bool PlanningActive() const { return planningActive_ != 0; }
    uint32_t ObjectId() const { return objectId_; }
    uint32_t SetpointCount() const { return setpointCount_; }
    AxisSetpointEntry& Setpoint(uint32_t i) { return setpoints_[i]; }
    double CoordinateScale(uint32_t i) const { return i < kMaxMcsCoordinates ? scale_[i] : 1.0; }
    double MetCycleTime() const { return metCycleTime_; }
    double MptCycleTime() const { return mptCycleTime_; }
    uint64_t PendingResetCount() const { return pendingResets_.Count(); }

private:
    struct PendingReset {
        FeedbackWriter progress;
        RtSharedPtr<MultiCommandStatus> aggregate;
        uint8_t errorCleared = 0;
    };
    struct StopRequest {
        RtSharedPtr<CommandStatus> handle;
        CompletionWatcher watcher;
        uint8_t valid = 0;
    };

    // IGroupParameterOwner
    HRESULT CheckGroupParameters(GroupParameterValues& values) override;
    uint32_t BoundAxisCount() const override { return axisSlots_.BoundCount(); }
    int32_t InternalState() const override { return stateMachine_.State(); }

    HRESULT Enable();
    HRESULT Disable();
    HRESULT Reset(const McCommandRequest& request);
    HRESULT SetSetpointSource(const McCommandRequest& request);
    HRESULT RemoveAxis(const McCommandRequest& request);
    HRESULT UngroupAllAxes(const McCommandRequest& request);
    HRESULT AddAxis(const McCommandRequest& request);
    HRESULT TriggerError(const McCommandRequest& request);
    HRESULT MovePath(const McCommandRequest& request);
    HRESULT Halt(const McCommandRequest& request);
    HRESULT Stop(const McCommandRequest& request);
    HRESULT ReleaseBlocker(const McCommandRequest& request);
    HRESULT SetCoordinateTransformCommand(const McCommandRequest& request);
    HRESULT SetCoordinateTransform(uint32_t oid, const StatusRef& status);
    // A tracking command's record as read; masters and references 0 where
    // the command has none.
    struct TrackingCommandData {
        const uint8_t* record;
        uint32_t size;
        uint32_t transformation;
        uint32_t masters[3];
        double references[3];
        double dynamics[4];  // velocity, acceleration, deceleration, jerk
        uint16_t offsetMode;
        bool conveyor;
    };
    HRESULT TrackConveyorBelt(const McCommandRequest& request);
    HRESULT TrackGroup3D(const McCommandRequest& request);
    HRESULT EndTracking(RtSharedPtr<CommandStatus> handle, double deceleration, double jerk);
    HRESULT PrepareTracking(const TrackingCommandData& data, TrackingStartRequest& job);
    void ProcessPendingResets();
    bool CompleteReset(PendingReset& reset);
    void ClearError();
    HRESULT ReadSetpointBlock(uint32_t pid, uint32_t* length, void* data);
    HRESULT ReadJobList(uint32_t* length, void* data);
    HRESULT ConfigureTransformation(uint32_t trafoId, uint32_t& chartType, RtSharedPtr<CMcsChart>& mcs,
                                    RtSharedPtr<CMcsChart>& acs, RtSharedPtr<CMcsChart>& third);
    bool AllAxesReady() const;
    bool MotionPending();
    void Log(uint32_t type, const char* format, ...);

    GroupStatusArea status_{};
    GroupInputArea input_{};
    IObjectServer* const* server_;
    McLogger& logger_;
    GroupRecordPool recordPool_;
    GroupParameters parameters_;
    uint32_t objectId_ = 0;
    uint32_t mcInstanceId_ = 0;
    const char* objectName_ = nullptr;
    double metCycleTime_ = 0;
    double mptCycleTime_ = 0;
    GroupStateMachine stateMachine_;
    CommandQueue events_;
    RtSharedPtr<CouplingNode> couplingNode_;
    GroupAxisSet axisSlots_;
    int32_t groupErrorId_ = 0;
    MutexHandle plannerMutex_{};
    GroupPlannerHost planner_;
    IGroupPlanning* planning_ = &planner_;
    uint8_t planningActive_ = 0;
    uint8_t planningJustActivated_ = 0;
    AxisSetpointEntry setpoints_[kMaxGroupCoordinates] = {};
    AxisSetpointExtra acsExtras_[kMaxGroupCoordinates] = {};
    uint8_t setpointRead_[kMaxGroupCoordinates] = {};
    uint32_t setpointCount_ = 0;
    double userOverrideApplied_ = 1.0;
    int64_t lastMetTime_ = -1;
    // The MCS coordinates' unit factors (1.0: none).
    double scale_[kMaxMcsCoordinates] = {1, 1, 1, 1, 1, 1};
    uint32_t trafoId_ = 0;
    GroupLayout layout_;
    IKinTransform* trafoObject_ = nullptr;  // counted
    uint32_t trafoObjectId_ = 0;
    RtInlineVector<PendingReset, 2> pendingResets_;
    StopRequest stopRing_[kStopRingCapacity];
    uint32_t stopHead_ = 0;
    uint32_t stopCount_ = 0;
    RtSpinLock stopLock_{};
};
