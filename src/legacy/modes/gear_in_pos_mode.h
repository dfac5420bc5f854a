// Couples a legacy axis (the slave) to a master so that both reach a
// synchronised relation at given positions, under collision avoidance
// (kind 1). Each cycle: sample the master (smoothed by a Kalman filter once
// its samples jumped), let the sync generator compute the slave setpoint,
// pass it through the collision-avoidance runtime and, when the runtime
// moved it, catch up on a planned transition. Ends only when a buffered
// command waits and the generator is synchronised.
#pragma once

#include "axis/sync/sync_generator.h"
#include "legacy/modes/axis_motion_mode.h"
#include "legacy/modes/mode_sources.h"
#include "math/linalg/fixed_matrix.h"
#include "profiles/profile.h"

// Position, velocity, acceleration of the master from position and velocity
// samples.
class MasterStateFilter {
public:
    explicit MasterStateFilter(int64_t timeStepNs);
    void Reset(const MotionState1D& master);
    void Predict();
    void Correct(double position, double velocity);

    bool initialised = false;
    FixedMatrix<3, 1> x;
    FixedMatrix<3> P, F, Q, I;
    FixedMatrix<2, 3> H;
    FixedMatrix<2> R;
    FixedMatrix<3, 2> K;
};

struct GearInParameters {
    double referencePosition;  // the slave's sync position
    int32_t referenceSpaceId;
    int64_t timeStep;      // ns, the filter's cycle
    uint16_t moduloMode;   // 0 none, 1 positive, 2 shortest, 3 negative
    double moduloPeriod;
    bool publishDirection;
    int16_t jumpCheck;  // 0 checks
};

struct GearInPosSetup {
    RtSharedPtr<CommandStatus> status;
    int32_t commandIndex;
    RtSharedPtr<IMasterStateReader> master;
    ValueSignal* signal;  // moved in when given
    CaMemberSettings settings;
    RtSharedPtr<AxisRefProxy> proxy;
    int16_t syncKind;
    CouplingSetup coupling;
    GearInParameters parameters;
    DynamicsLimits stopLimits;
    DynamicsLimits syncLimits;
    DynamicsLimits couplingLimits;
};

// The slave's sync position reached from `from` modulo the period in the
// parameters' direction mode (0 leaves it); 0x98118F73 for an unknown mode.
HRESULT ResolveSyncReference(AxisRefProxy& proxy, const TaggedValue& from, GearInParameters& p);

class GearInPosMode final : public AxisMotionMode {
public:
    // A generator that cannot be made reports its code through hr.
    GearInPosMode(HRESULT& hr, const GearInPosSetup& setup);
    ~GearInPosMode() override;

    uint32_t GetKind() const override { return kModeSynchronised; }
    DynamicsLimits GetLimits() const override { return LimitsFromBox(activeBox); }
    void OnSuccessorQueued() override { finish = true; }

    HRESULT ReadMaster(int64_t t);
    int32_t MotionDirection() const;
    int32_t GeneratorState() const { return generator ? generator->state : kSyncApproaching; }

    RtSharedPtr<IMasterStateReader> master;
    RtSharedPtr<CommandStatus> outputs;  // a status with the two output flags
    ValueSignal signal;
    CaMemberSettings settings;
    RtSharedPtr<AxisRefProxy> proxy;
    SyncProfileGenerator* generator = nullptr;
    SevenPhaseProfile transition;
    bool finish = false;
    CouplingSetup coupling;
    GearInParameters parameters;
    TimedAxisState last{0.0, 0.0, 0.0, 0, 0};
    double lastOffset = 0.0;
    TaggedValue previous{kNoValueMarker, kNoSpace};
    TaggedState masterState{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace};
    DynamicsLimits stopLimits;
    DynamicsLimits syncLimits;
    CaDynamicLimits syncBox;
    CaDynamicLimits couplingBox;
    bool limitsChanged = true;
    CaDynamicLimits activeBox;
    bool jumpDetected = false;
    MasterStateFilter filter;

protected:
    HRESULT OnActivate(const ModeStartRecord& start) override;
    ModeEvaluation ComputeSetpoint(int64_t time) override;

private:
    double SinceLast(int64_t t) const { return StampDifferenceSeconds(t, 0.0, last.time, lastOffset); }
    HRESULT ComputeMasterOffset();
    ModeEvaluation FallbackStop(int64_t t);
    HRESULT FollowTransition(int64_t t, MotionState1D& c);
    void UpdateSyncOutputs(bool disturbed);
};
