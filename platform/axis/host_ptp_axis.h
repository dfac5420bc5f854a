// The host's point-to-point axis: a component object that stands in for an
// axis of the runtime's motion system. It is created through the host's own
// class factory, takes its dynamics, limits, feed enables, modulo and drive
// from its init parameters, finds the execution task of its McInstance (its
// parent) and computes a set-point there every cycle on the single-axis
// command layer, with a simulated drive behind it. Commands reach it through
// IMcCommandTarget and run in the next cycle of that task; its state is read
// through the parameters the JSON API reads of such an axis.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "axis/commands/external/axis_state_reader.h"
#include "axis/commands/holding/wait_stable_command.h"
#include "axis/host_axis_owner.h"
#include "axis/requests/axis_interfaces.h"
#include "axis/simulated_drive.h"
#include "coordinated/group/group_jobs.h"
#include "coordinated/group/group_requests.h"
#include "runtime/commands/command_queue.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/commands/command_interfaces.h"
#include "host/host_identity.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/task_interfaces.h"

inline constexpr Guid kClassIdHostPtpAxis = GuidFrom("05FF0100-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostPtpAxis = "Kvhost::HostPtpAxis";
// The host's own way to the object behind the interfaces; not counted.
inline constexpr Guid kIidHostPtpAxis = GuidFrom("05FF0101-0000-0000-E000-000000000064");

// Init parameters (f64 unless said otherwise).
inline constexpr uint32_t kPidAxisMaxVelocity = 0x05FF0010;
inline constexpr uint32_t kPidAxisMaxAcceleration = 0x05FF0011;
inline constexpr uint32_t kPidAxisMaxDeceleration = 0x05FF0012;
inline constexpr uint32_t kPidAxisMaxJerk = 0x05FF0013;
inline constexpr uint32_t kPidAxisDefaultVelocity = 0x05FF0014;
inline constexpr uint32_t kPidAxisDefaultAcceleration = 0x05FF0015;
inline constexpr uint32_t kPidAxisDefaultDeceleration = 0x05FF0016;
inline constexpr uint32_t kPidAxisDefaultJerk = 0x05FF0017;
inline constexpr uint32_t kPidAxisLimitsEnabled = 0x05FF0020;  // bool
inline constexpr uint32_t kPidAxisLowerLimit = 0x05FF0021;
inline constexpr uint32_t kPidAxisUpperLimit = 0x05FF0022;
inline constexpr uint32_t kPidAxisFeedPositive = 0x05FF0023;  // bool
inline constexpr uint32_t kPidAxisFeedNegative = 0x05FF0024;  // bool
inline constexpr uint32_t kPidAxisModuloPeriod = 0x05FF0025;
inline constexpr uint32_t kPidAxisModuloTolerance = 0x05FF0026;
inline constexpr uint32_t kPidDriveLagTime = 0x05FF0030;      // s
inline constexpr uint32_t kPidDriveDeadTime = 0x05FF0031;     // s
inline constexpr uint32_t kPidDriveEnableDelay = 0x05FF0032;  // s
// The drive's touch probe (f64: where its input switches; none without it)
// and the Home command's approach: the distance to travel (f64, not 0; its
// sign the direction) and the velocity (f64, positive). Without an approach
// a Home fails as a sequence with no step.
inline constexpr uint32_t kPidDriveProbePosition = 0x05FF0033;
inline constexpr uint32_t kPidHomingDistance = 0x05FF0034;
inline constexpr uint32_t kPidHomingVelocity = 0x05FF0035;
// bool: the axis stands in for a linear mover as well (its parameters and
// commands below).
inline constexpr uint32_t kPidAxisLinearMover = 0x05FF0027;

// What a group reads of a member axis: its maximum jerk (f64).
inline constexpr uint32_t kPidGroupMemberMaxJerk = 0x05093015;

// What the JSON API reads and writes of a point-to-point axis.
inline constexpr uint32_t kPidPtpPlcToMcStd = 0x0503C011;
inline constexpr uint32_t kPidPtpMcToPlcStd = 0x0503C012;
inline constexpr uint32_t kPidPtpMcToPlcSet = 0x0503C013;
inline constexpr uint32_t kPidPtpMcToPlcAct = 0x0503C014;
inline constexpr uint32_t kPidPtpMcToPlcLoad = 0x0503C016;
inline constexpr uint32_t kPidPtpMcToPlcModulo = 0x0503C019;
inline constexpr uint32_t kPidPtpMcToPlcFluidPower = 0x0503C00E;
inline constexpr uint32_t kPidPtpUiToMc = 0x05037997;
inline constexpr uint32_t kPidPtpPlcRunning = 0x05037998;
inline constexpr uint32_t kPidPtpCommissioning = 0x05037999;
inline constexpr uint32_t kPidPtpVelocityOverride = 0x05030231;
inline constexpr uint32_t kPidPtpLagPeakMin = 0x050301A1;
inline constexpr uint32_t kPidPtpLagPeakMax = 0x050301A2;
inline constexpr uint32_t kPidPtpResetLag = 0x050301A3;
inline constexpr uint32_t kPidPtpDisablePlc = 0x05030171;

// What the JSON API reads and writes of a linear mover, and its commands.
inline constexpr uint32_t kPidLinearMcToPlcStd = 0x0503C01E;
inline constexpr uint32_t kPidLinearMcToPlcSet = 0x0503C01F;
inline constexpr uint32_t kPidLinearMcToPlcAct = 0x0503C020;
inline constexpr uint32_t kPidLinearForwardAllowed = 0x0503023C;
inline constexpr uint32_t kPidLinearBackwardAllowed = 0x0503023B;
inline constexpr uint32_t kTypeLinearMoveToPosition = 0x1063;
inline constexpr uint32_t kTypeLinearEnable = 0x10AA;
inline constexpr uint32_t kTypeLinearDisable = 0x10AB;

// Where the axis registers on its execution task.
inline constexpr uint32_t kHostAxisCookie = 0x4000;
inline constexpr uint32_t kHostAxisOrder = 200;

// Axis state codes of the McToPlcStd record.
enum HostAxisStateCode : uint16_t {
    kAxisStateDisabled = 1,
    kAxisStateStandstill = 2,
    kAxisStateErrorStop = 4,
    kAxisStateStopping = 5,
    kAxisStateDiscreteMotion = 6,
    kAxisStateContinuousMotion = 7,
    // Geared to a master, or driven by a group.
    kAxisStateSynchronizedMotion = 8,
};
// An axis a group drives refuses its own commands.
inline constexpr HRESULT kHrAxisGroupControlled = Hr(0x98118151u);
const char* HostAxisStateName(uint16_t code);

// One cycle of one axis as the trace shows it.
struct HostAxisTraceRow {
    int64_t timeNs;
    uint32_t oid;
    double setPosition;
    double setVelocity;
    double setAcceleration;
    double actualPosition;
    uint16_t state;  // HostAxisStateCode
    uint8_t guarded = 0;  // an NC axis's guard flag (its state area's byte 152, bit 0)
};

class HostAxisTraceSink {
public:
    virtual ~HostAxisTraceSink() = default;
    virtual void Row(const HostAxisTraceRow& row) = 0;
};

// The text the command layer logs, with its type.
class HostAxisMessageSink {
public:
    virtual ~HostAxisMessageSink() = default;
    virtual void Message(uint32_t oid, uint32_t type, const char* text) = 0;
};

class HostPtpAxis final : public HostServedObject<kClassIdHostPtpAxis>,
                          public IMcCommandTarget,
                          public ICyclicCallback,
                          public IMcCommandHistory,
                          public IAxis {
public:
    HostPtpAxis();
    ~HostPtpAxis();
    HostPtpAxis(const HostPtpAxis&) = delete;
    HostPtpAxis& operator=(const HostPtpAxis&) = delete;

    // IComponentBase
    uint32_t AddRef() override { return AddRefObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override { return ReleaseObject(); }

    // IComponentObject
    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    // IMcCommandTarget: commands wait for the next cycle of the execution task.
    void SubmitCommand(HRESULT* code, IMcCommand* command) override;
    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    // ICyclicCallback: one cycle of the execution task.
    HRESULT CycleUpdate(ITaskContext* caller, uintptr_t context, uint32_t cookie) override;

    // IMcCommandHistory: the last five commands taken, newest first.
    void GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) override;

    // IAxis: the axis as a group's member and as a master of another's coupling.
    int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override;
    int32_t GetAxisId(uint32_t* oid) override;

    // ---- host side ---------------------------------------------------------
    // The sinks live as long as the axis is at OP.
    void SetTraceSink(HostAxisTraceSink* sink) { trace_ = sink; }
    void SetMessageSink(HostAxisMessageSink* sink) { messages_ = sink; }
    // The time of the cycle running or last run.
    int64_t NowNs() const { return now_; }
    uint32_t ExecutionTask() const { return taskOid_; }
    const AxisSetpoint& Setpoint() const { return setpoint_; }
    double ActualPosition() const { return drive_.ActualPosition(); }
    uint16_t StateCode() const;
    // The error id TriggerError set, 0 without error.
    uint32_t ErrorId() const { return error_; }
    HostAxisOwner& Owner() { return owner_; }
    // True while a group drives the axis: its own commands are refused.
    bool IsGroupControlled() const { return groupChannel_.load(std::memory_order_acquire) != nullptr; }

private:
    // Forwards what the command layer logs to the message sink.
    class Logger final : public McLogger {
    public:
        explicit Logger(HostPtpAxis& axis) : McLogger(nullptr, nullptr), axis_(axis) {}
        void Log(uint32_t type, const char* format, ...) override;

    private:
        HostPtpAxis& axis_;
    };

    static constexpr size_t kSubmitRing = 32;
    static constexpr size_t kHistoryLength = 5;

    // The faces a coordinated-motion group asks of a member axis; counted
    // through the axis.
    class CyclicFace final : public IMcCyclicObject {
    public:
        explicit CyclicFace(HostPtpAxis& axis) : axis_(axis) {}
        uint32_t AddRef() override { return axis_.AddRef(); }
        uint32_t Release() override { return axis_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return axis_.QueryInterface(iid, out); }
        HRESULT CyclicInput(int64_t) override { return S_OK_; }
        HRESULT CyclicCommands(int64_t) override { return S_OK_; }
        HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
        HRESULT CyclicOutput(int64_t) override { return S_OK_; }
        HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
        uint32_t McInstanceOid() override { return axis_.parent_; }

    private:
        HostPtpAxis& axis_;
    };
    class AuxFace final : public IAxisAux {
    public:
        explicit AuxFace(HostPtpAxis& axis) : axis_(axis) {}
        uint32_t AddRef() override { return axis_.AddRef(); }
        uint32_t Release() override { return axis_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return axis_.QueryInterface(iid, out); }
        int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) override;
        // The axis as a belt or master a tracking group follows.
        int32_t GetPositionSource(RtSharedPtr<AxisPositionSource>* source) override;

    private:
        HostPtpAxis& axis_;
    };
    // The axis object the axis is known by: to a group as its member and
    // link, to other axes as their master. Its one coupling node is the
    // axis's own. It reaches the axis only while that lives (the axis
    // detaches it when it goes).
    class GroupMember final : public AxisObject, public AxisGroupPort, private ICommandQueueOwner {
    public:
        explicit GroupMember(HostPtpAxis* axis)
            : axis_(axis), events_(this), node_(CreateCouplingNode(events_.Registry())) {}
        RtSharedPtr<CouplingNode> GetCouplingNode() override { return node_; }
        // What the group posts to the axis's node is let go each cycle.
        void DrainEvents() { events_.DrainIncoming(); }
        AxisStateSample GetStateAtTime(int64_t timeNs, int32_t spaceId) override;
        bool IsUnusable() override;
        uint16_t GetAxisState() override;
        bool IsReadyForGroup() override;
        int32_t HandleGroupJob(const AxisSetpointSourceRequest& request) override;
        HRESULT GetDefaultDynamics(DynamicLimits* out) override;
        HRESULT GetMaximumDynamics(DynamicLimits* out) override;
        HRESULT GetPositionLimits(AxisPositionRange* out) override;
        HRESULT DispatchRequest(AxisCommandRequest& request) override;
        void Detach() { axis_.store(nullptr, std::memory_order_release); }

    private:
        bool IsEventIgnored(const QueueEvent&) override { return false; }
        void HandleEvent(const QueueEvent&) override {}

        HostPtpAxis* Axis() const { return axis_.load(std::memory_order_acquire); }

        std::atomic<HostPtpAxis*> axis_;
        CommandQueue events_;
        RtSharedPtr<CouplingNode> node_;
    };
    friend class GroupMember;
    // The simulated drive's actual position, which MC_WaitForStableActualPosition watches.
    class ActualFace final : public ActualPositionSource {
    public:
        explicit ActualFace(const SimulatedDrive& drive) : drive_(drive) {}
        double ActualPosition() override { return drive_.ActualPosition(); }

    private:
        const SimulatedDrive& drive_;
    };
    // What load control and the Bode plot read of the axis: its set-point
    // state, and the drive's measured load.
    class StateFace final : public AxisStateReader {
    public:
        StateFace(AxisCommandExecutor& executor, const SimulatedDrive& drive) : executor_(executor), drive_(drive) {}
        LimiterState CurrentMotion() override;
        RampState MeasuredLoad() override { return {drive_.Load(), drive_.LoadRate(), drive_.LoadTime()}; }

    private:
        AxisCommandExecutor& executor_;
        const SimulatedDrive& drive_;
    };
    // The drive's face to the Home command: its touch probe, its new origin
    // and its actual position; it has no torque limit to change.
    class HomingFace final : public HomingDrive {
    public:
        explicit HomingFace(SimulatedDrive& drive) : drive_(drive) {}
        HRESULT ActivateTouchProbe(const TouchProbeRequest& request, int64_t timeNs,
                                   const RtSharedPtr<TouchProbeTracker>& tracker) override;
        HRESULT DeactivateTouchProbe(const TouchProbeRequest& request) override;
        HRESULT SetAxisPosition(double position, int64_t timeNs) override;
        double ActualPosition() override { return drive_.ActualPosition(); }
        HRESULT ReadTorqueLimit(const DriveParameterRequest&) override { return kHrCommandNotSupported; }
        HRESULT WriteTorqueLimit(const DriveParameterRequest&) override { return kHrCommandNotSupported; }
        DriveParameterAddress TorqueLimitAddress() override { return {}; }
        // After the drive's step: a latch completes the armed probe's tracker.
        void Poll();

    private:
        SimulatedDrive& drive_;
        RtSharedPtr<TouchProbeTracker> tracker_;
    };
    // The group's set-point of this cycle into `setpoint_`; false without one.
    bool ReadGroupSetpoint(int64_t now);

    HRESULT ReadInitParameters(const InitParameterList* list);
    HRESULT BindTask(IObjectServer* server);
    // A linear mover's command: its move runs as a MoveAbsolute.
    HRESULT HandleLinear(IMcCommand* command);
    // What the axis takes itself: Reset, TriggerError, SetPosition.
    HRESULT HandleOwn(IMcCommand* command);
    // Keeps the command, counted, in the history; gives back the one it
    // drops, still counted, for the caller to let go.
    IMcCommand* Remember(IMcCommand* command);
    void ForgetHistory();
    HRESULT LinearPara(uint32_t pid, uint32_t* length, void* data);
    void StandardRecord(uint8_t (&record)[24]) const;
    void ActualRecord(uint8_t (&record)[56]) const;
    void ReleaseTask();
    // Out of line: the cycle calls it only when a command waits.
    [[gnu::noinline]] void TakeQueued();
    void FlushQueued(HRESULT reason);

    HostAxisParameterProvider provider_;
    Logger logger_{*this};
    HostAxisOwner owner_{provider_, logger_};
    SimulatedDriveConfig driveConfig_;
    SimulatedDrive drive_;

    IObjectServer* server_ = nullptr;  // where it is served from PREOP on
    uint32_t taskOid_ = 0;
    int64_t cycleNs_ = 0;
    ICyclicCaller* caller_ = nullptr;
    TaskRegistration registration_{};

    uint32_t error_ = 0;
    std::atomic<size_t> queued_{0};  // submitCount_, read without the lock

    int64_t now_ = 0;
    AxisSetpoint setpoint_ = AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0);
    std::atomic<double> override_{1.0};
    double appliedOverride_ = 1.0;
    double lagMin_ = 0.0;
    double lagMax_ = 0.0;
    std::atomic<bool> resetLag_{false};
    uint8_t uiToMc_[24] = {};
    uint8_t disablePlc_ = 0;
    bool linear_ = false;
    std::atomic<bool> linearForward_{true};
    std::atomic<bool> linearBackward_{true};
    bool linearDisabled_ = false;

    HostAxisTraceSink* trace_ = nullptr;
    HostAxisMessageSink* messages_ = nullptr;

    CyclicFace cyclicFace_{*this};
    AuxFace auxFace_{*this};
    ActualFace actualFace_{drive_};
    StateFace stateFace_{owner_.executor, drive_};
    HomingFace homingFace_{drive_};
    RtSharedPtr<GroupMember> member_;
    std::atomic<IGroupAxisChannel*> groupChannel_{nullptr};
    int32_t groupSlot_ = -1;

    // Last: a cycle that takes nothing leaves the submit ring and the
    // history alone, so they stay off the lines every cycle reads.
    std::mutex submitLock_;
    std::mutex historyLock_;
    struct Taken {
        IMcCommand* command;  // counted
        int64_t timeNs;
    };
    Taken history_[kHistoryLength] = {};
    size_t historyNext_ = 0;
    IMcCommand* submitted_[kSubmitRing] = {};
    size_t submitHead_ = 0;
    size_t submitCount_ = 0;
};

// The class factory the host registers for its axis class.
class HostAxisClassFactory final : public HostClassFactory<HostPtpAxis> {
public:
    HostAxisClassFactory() : HostClassFactory(kClassIdHostPtpAxis, kClassNameHostPtpAxis) {}
};
