// The motion object of a planar mover: it owns the mover's planners (XY path
// planner, XYC coordinate planners, Z, A and B planners, the external
// setpoint stream), decides from its mode record which of them drives which
// coordinate, turns motion commands into planner requests and collects the
// planners' output into one set state per execution cycle.
//
// Commands run in the preparation task, the cycle in the execution task.
// They meet only through the pending mode update (its spin lock), the
// planners' own request interfaces, the parameter sets' active buffers and
// the turn count's spin lock. Parameter writes (object server or command
// thread) reach the planners only through the cycle, which takes the size and
// the track limits under the position-limit set's lock. External setpoint
// producers (object server, preparation and execution task) share one
// producer lock; the cycle reads the ring without one.
#pragma once

#include <cstdint>

#include "planar/motion/coordinates/coordinate_planner.h"
#include "planar/motion/free/free_move_types.h"
#include "planar/motion/free/setpoint_stream.h"
#include "planar/motion/free/xy_path_move_planner.h"
#include "planar/motion/free/xyc_move_planner.h"
#include "planar/motion/parameters/mover_dynamics_parameters.h"
#include "planar/mover/hardware_mover_interface.h"
#include "planar/mover/motion/external_setpoint_input.h"
#include "planar/mover/motion/mover_motion_track.h"
#include "planar/mover/motion/mover_motion_types.h"
#include "planar/mover/motion/parameter_buffers.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

// What the motion object asks of the environment beyond the planners' face;
// null when the configuration has none.
class IMoverMotionEnvironment {
public:
    virtual ~IMoverMotionEnvironment() = default;
    // 0 when the part exists, else the lookup's code.
    virtual uint32_t FindPartByOid(uint32_t partId) = 0;
    // The state in the frame of its part's active coordinate system.
    virtual MoverSetState ConvertStateToActiveFrame(const MoverSetState& state) = 0;
    // Brings the state onto the part under its position (X, Y, part id may
    // change); false when it cannot be expressed on a part.
    virtual bool TryConvertStateToPartFrame(MoverSetState& state) = 0;
    // 0 when (x, y) lies on the part, else a negative code.
    virtual int32_t CheckPositionOnPart(uint32_t partId, double x, double y) = 0;
    // The position in the frame of another part whose active position
    // stands on the same coordinate system; false (unchanged) otherwise.
    virtual bool ConvertPositionToPart(PlanarPosition& p, uint32_t partId) { return p.frameId == partId; }
};

class CMoverMotion;

namespace initial_position_pid {
inline constexpr uint32_t kPosition = 0x050300B5, kPartId = 0x050300E0;
}

class DynamicsParameterBuffer final : public ParameterBufferBase, public MoverDynamicsParameters {
public:
    explicit DynamicsParameterBuffer(CMoverMotion& owner) : owner(owner) {}
    HRESULT Validate() override { return MoverDynamicsParameters::Validate(); }
    void CopyValuesFrom(const ParameterBufferBase& active) override;

    CMoverMotion& owner;
};

class MotionPositionLimitBuffer final : public ParameterBufferBase {
public:
    explicit MotionPositionLimitBuffer(CMoverMotion& owner) : owner(owner) {}
    HRESULT Validate() override { return values.Validate(); }
    void CopyValuesFrom(const ParameterBufferBase& active) override {
        values.CopyValuesFrom(static_cast<const MotionPositionLimitBuffer&>(active).values);
    }

    CMoverMotion& owner;
    PositionLimitParameterBuffer values;
};

class InitialPositionBuffer final : public ParameterBufferBase {
public:
    explicit InitialPositionBuffer(CMoverMotion& owner);
    // Positions the mover; 0x9811070B when it refuses.
    HRESULT Validate() override;
    void CopyValuesFrom(const ParameterBufferBase& active) override;

    CMoverMotion& owner;
    ParameterMap parameters;
    Array6Binding position;
    HeldParam<uint32_t> partId{0u};
};

class CMoverMotion {
public:
    CMoverMotion(int64_t startTime, const double (&initial)[6], const RtSharedPtr<HardwareMoverInterface>& hardware);
    virtual ~CMoverMotion();
    CMoverMotion(const CMoverMotion&) = delete;
    CMoverMotion& operator=(const CMoverMotion&) = delete;

    virtual uint64_t GetSlotOwnerIdentity() const;

    void SetOwnerId(uint32_t id);
    void SetLogger(McLogger* logger);
    McLogger* Logger() const { return logger_; }
    void AttachEnvironment(RtSharedPtr<IMoverMotionEnvironment> environment,
                           RtSharedPtr<IFreeMoveEnvironment> planners);

    // ---- mode record ------------------------------------------------------
    MotionModeRecord GetEffectiveModeRecord();
    MotionModeRecord CurrentModeRecord() const { return mode_; }
    void PostMode(uint16_t mode);
    void PostCAssignment(uint16_t c);
    void PostModeAndAssignments(uint16_t mode, uint16_t c, uint16_t xy);
    void SetCAssignment(uint16_t c);
    // Merges the non-zero fields into the pending update (resync kept).
    void PostRecord(const MotionModeRecord& record);

    // ---- status -----------------------------------------------------------
    bool IsMainMotionActive();
    bool IsMoving();
    uint8_t GetMotionStatusBits();
    bool IsInStandstillForControl();
    bool IsModeSourceAtRest();

    // ---- positions --------------------------------------------------------
    int32_t InitializeXYC(XycPosition& position);
    void InitializeZ(double z);
    void InitializeA(double a);
    void InitializeB(double b);
    int32_t InitializePosition(const double (&position)[6], uint32_t partId);
    int32_t SwitchXYToSingleAxes();
    int32_t SwitchXYToPath();
    bool LeavesFreeOrientationWindow(double current, double target, uint16_t kind);
    TrackPositionState ReadTrackPositionState() const;

    // ---- cycle ------------------------------------------------------------
    void MoverMotionCycle(int64_t time);
    void AdvanceAndCollectState();
    void ApplyExternalOffsetsAndFrame();
    void FinishModeTransitions();
    void AbortAllMotion(uint32_t code, CommandRef completion);

    // ---- parameters -------------------------------------------------------
    HRESULT ReadMoverParameter(uint32_t id, uint32_t* length, void* buffer);
    HRESULT WriteMoverParameter(uint32_t id, uint32_t length, const void* buffer);
    HRESULT CommitMoverParameterSets(bool withInitialPosition);

    // ---- free moves -------------------------------------------------------
    void MoveToPosition(CommandRef command, const PathTarget& target);
    bool CheckModeForPathCommand(uint16_t expected, const PathTarget& target, uint16_t cAssignment,
                                 const CommandRef& command);
    MotionResult StartPathMove(const PathTarget& target, uint16_t cAssignment, CommandRef command);
    MotionResult SetPositionCommand(const XycPosition& position);
    bool RequireNotMoving(const CommandRef& command);

    // ---- single coordinates and Halt ---------------------------------------
    void MoveX(CommandRef command, const SingleCoordinateCommand& args) { MoveXY(0, std::move(command), args); }
    void MoveY(CommandRef command, const SingleCoordinateCommand& args) { MoveXY(1, std::move(command), args); }
    void MoveZ(CommandRef command, const SingleCoordinateCommand& args) { MoveZab(0, std::move(command), args); }
    void MoveA(CommandRef command, const SingleCoordinateCommand& args) { MoveZab(1, std::move(command), args); }
    void MoveB(CommandRef command, const SingleCoordinateCommand& args) { MoveZab(2, std::move(command), args); }
    void MoveC(CommandRef command, const SingleCoordinateCommand& args);
    void PushX(CommandRef command, const PushCommand& push) { PushXY(0, std::move(command), push); }
    void PushY(CommandRef command, const PushCommand& push) { PushXY(1, std::move(command), push); }
    void PushZ(CommandRef command, const PushCommand& push) { PushZab(0, std::move(command), push); }
    void PushA(CommandRef command, const PushCommand& push) { PushZab(1, std::move(command), push); }
    void PushB(CommandRef command, const PushCommand& push) { PushZab(2, std::move(command), push); }
    void PushC(CommandRef command, const PushCommand& push);
    void Halt(CommandRef command, const RtSharedPtr<DynLimit>& limit);
    bool RequireSingleAssignment(uint16_t assignment, const CommandRef& command);
    double ClampTargetVelocity(double v, double limit, bool angular);

    // ---- coupling, external setpoints, groups -------------------------------
    void CoupleTo(const RtSharedPtr<CMoverMotion>& master, CommandRef command);
    void Decouple(CommandRef command);
    void StartExternalSetpointGeneration(CommandRef command, uint16_t setPositionMode, int64_t startTime,
                                         CommandRef sourceStatus);
    void StopExternalSetpointGeneration(CommandRef command, int64_t stopTime);
    // Any task; producers serialise on the producer lock.
    bool PushExternalSetpoint(const MoverSetState& record);
    MoverSetState LastExternalSetpoint();
    bool AddToGroup(const RtSharedPtr<ReservationTable>& group, CommandRef command);
    bool RemoveFromGroup(CommandRef command);

    // ---- tracks (mover_motion_track.cpp) -----------------------------------------
    void JoinTrack(CommandRef command, const RtSharedPtr<IMoverTrack>& track, const RtSharedPtr<DynLimit>& limit,
                   uint8_t useOrientation);
    void LeaveTrack(CommandRef command, const PathTarget& target);
    void MoveOnTrack(MoveOnTrackCommand& cmd);
    void MoveOnTrackVelocity(MoveOnTrackVelocityCommand& cmd);
    // The track move out of the system onto a connection.
    void LeaveSystemAt(LeaveSystemAtCommand& cmd);
    void HaltOnTrack(CommandRef command, const DynamicsLimits& limits);
    void GearInPosOnTrackWithMasterMover(GearInOnTrackCommand& cmd);
    void GearInPosOnTrack(GearInOnTrackCommand& cmd);
    // The axis-command job on the current track; the parameter is the one
    // the dispatcher read for it.
    void StartAxisSetpointGeneration(CommandRef command, DynamicsLimits limits, int64_t parameter);
    void AdoptTrackOrientation(CommandRef command, const RtSharedPtr<DynLimit>& limit, uint16_t direction,
                               int32_t turns);
    bool RequireEqualMaxAccelerationXY(const CommandRef& command);
    TrackMotionPlanner& TrackPlanner();
    // How a leave finds the track object of a track the mover moved onto.
    void SetTrackResolver(RtCallable<RtSharedPtr<IMoverTrack>(const RtSharedPtr<IRouteTrack>&)> resolve);
    const RtSharedPtr<TrackMotionPlanner>& SharedTrackPlanner() const { return track_.planner; }

    // ---- read by the mover core and tests ------------------------------------
    const MoverSetState& SetState() const { return setState_; }
    const MoverSetState& ActiveFrameState() const { return activeFrameState_; }
    int64_t LastCycleTime() const { return lastCycleTime_; }
    int64_t TurnCount();
    bool SuperimposedExternal() const { return superimposedExternal_ != 0; }
    double PushForce(uint32_t coordinate) const { return pushForce_[coordinate]; }
    double PushForceRate(uint32_t coordinate) const { return pushForceRate_[coordinate]; }
    XyPathMovePlanner& XyPlanner() { return *xyPlanner_; }
    XycMovePlanner& XycGroup() { return *xyc_; }
    CoordinatePlanner& CPlanner() { return xyc_->Planner(2); }
    CoordinatePlanner& ZabPlanner(uint32_t i) { return *zab_[i]; }
    SetpointStream& ExternalSetpoints() { return external_; }
    const double* CouplingOffsets() const { return couplingOffsets_; }
    const RtSharedPtr<ReservationTable>& Group() const { return group_; }

    DoubleBufferedParameterSet& DynamicsSet() { return dynamicsSet_; }
    DoubleBufferedParameterSet& PositionLimitSet() { return positionLimitSet_; }
    DoubleBufferedParameterSet& InitialPositionSet() { return initialPositionSet_; }

private:
    void MoveXY(uint32_t axis, CommandRef command, const SingleCoordinateCommand& args);
    void MoveZab(uint32_t index, CommandRef command, const SingleCoordinateCommand& args);
    void PushXY(uint32_t axis, CommandRef command, const PushCommand& push);
    void PushZab(uint32_t index, CommandRef command, const PushCommand& push);
    void InitializeZab(uint32_t index, double value);
    bool IsBusy(CoordinatePlanner& p) const { return p.IsActive() || p.HasPending(); }
    bool XyBusy() const { return xyPlanner_->MoveActive() || xyPlanner_->HasPending(); }
    bool InsideFreeWindow(double c);
    bool ExternalHasData() const;
    void CollectXyPlanner();
    // C target of a free move or a C move; 0 or the code.
    uint32_t ResolveCTarget(double current, double value, uint16_t direction, int32_t turns, double& target);
    // The command's path constraint with its markers resolved, bounded by the
    // maximum path and coordinate dynamics.
    RtSharedPtr<DynLimit> ResolvePathLimitObject(const RtSharedPtr<DynLimit>& command);
    CoordinateDynamics OneCoordinateLimit(uint32_t coordinate, const RtSharedPtr<DynLimit>& command);
    void StandstillC(double angle);
    // The mover's C as the track planner holds it.
    double TrackPlannerC() const;
    void ReleaseXyReservations();
    void ReleaseMaster() { master_.Reset(); }
    int32_t ApplyResync();

    // The cycle's track steps.
    void TakePendingLeaveJob(uint16_t pendingMode);
    void CollectTrackPlanner();
    void FinishJoin();
    void FinishLeave();
    // Standstill of the XY planner at the track position, join and leave
    // aborted, the track planner stopped on the slot.
    void AbortTrackMotion(uint32_t code, const MotionModeRecord& effective, CommandRef slot);
    bool CheckOnTrackMode(const CommandRef& command);
    // A Halt during a join or a leave: its command Aborted, the use given back.
    void AbortJoinOrLeave();
    // Markers resolved, clamped to the maximum path dynamics; with bound the
    // planner's curve acceleration is the maximum X acceleration.
    void ResolveTrackDynamics(DynamicsLimits& limits, bool bound);
    void ReleaseTrackUse();
    bool HoldsTrackUse(const IMoverTrack& track);
    // The handle takes a reserved use; one it held before is given back.
    void TakeTrackUse(const RtSharedPtr<IMoverTrack>& track);

    HRESULT WriteSetParameter(DoubleBufferedParameterSet& set, ParameterMap& (*map)(ParameterBufferBase&),
                              uint32_t id, uint32_t length, const void* buffer);
    HRESULT CommitSet(DoubleBufferedParameterSet& set);
    // The size, halt limits and stop override written since the last cycle,
    // given to the planners in the cycle that uses them.
    void TakeParameterHandOver();

    int64_t lastCycleTime_;
    MoverSetState setState_{};
    MoverSetState activeFrameState_{};
    double pushForce_[6];
    double pushForceRate_[6];
    MoverSetState superimposedRecord_{};
    int64_t turnCount_ = 0;
    RtSpinLock turnLock_{};
    uint8_t superimposedExternal_ = 0;
    uint32_t ownerId_ = 0xFFFFFFFFu;
    CommandRef resyncCompletion_;

    DynamicsParameterBuffer dynamicsBuffers_[2];
    MotionPositionLimitBuffer positionLimitBuffers_[2];
    InitialPositionBuffer initialPositionBuffers_[2];
    DoubleBufferedParameterSet dynamicsSet_;
    DoubleBufferedParameterSet positionLimitSet_;
    DoubleBufferedParameterSet initialPositionSet_;

    RtSharedPtr<HardwareMoverInterface> hardware_;
    RtSharedPtr<XyPathMovePlanner> xyPlanner_;
    RtSharedPtr<XycMovePlanner> xyc_;
    SetpointStream external_;
    RtSharedPtr<CoordinatePlanner> zab_[3];
    RtSharedPtr<CMoverMotion> master_;
    double couplingOffsets_[6] = {0, 0, 0, 0, 0, 0};
    RtSharedPtr<IMoverMotionEnvironment> environment_;
    RtSharedPtr<IFreeMoveEnvironment> planners_;
    RtSharedPtr<ReservationTable> group_;

    MotionModeRecord mode_ = kDefaultModeRecord;
    struct PendingModeUpdate {
        MotionModeRecord record = kEmptyModeRecord;
        uint8_t valid = 0;
        RtSpinLock lock{};
    };
    PendingModeUpdate pending_;

    ExternalSetpointInput externalInput_;

    // Parameter writes run on the object server's or the command thread: the
    // position-limit set's commit raises limitsChanged_, the optional track
    // limits are kept with trackLimitsChanged_ under that set's lock, and the
    // cycle hands both to the planners (TakeParameterHandOver).
    uint8_t limitsChanged_ = 0;
    uint8_t trackLimitsChanged_ = 0;
    uint8_t trackValueSet_ = 0;
    double trackValue_ = 0.0;
    uint8_t trackLimitsSet_ = 0;
    double trackLimits_[4] = {0, 0, 0, 0};

    McLogger* logger_ = nullptr;
    MoverTrackLink track_{logger_};
};

RtSharedPtr<CMoverMotion> MakeMoverMotion(int64_t startTime, const double (&initial)[6],
                                          const RtSharedPtr<HardwareMoverInterface>& hardware);
