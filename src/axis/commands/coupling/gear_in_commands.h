// The gear-in commands: MC_GearIn (velocity coupling by a ratio), MC_GearInPos
// (position coupling at sync positions, from rest) and its tracking form
// (from any state, with an in-sync tolerance and a catch-up). Each drives
// its synchronisation profile every cycle with the master's state and its
// own last setpoint; none ends by itself: it is aborted or, once in sync,
// hands over to a buffered successor.
//
// The master reference is the master's axis object: its state query is
// GetStateAtTime with the master source as its space id and, as the
// reference, the master position of the previous query (the position forms;
// the velocity form hands 0), its error query IsUnusable.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command.h"
#include "axis/commands/coupling/sync_in_profile.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrGearStartMoving = Hr(0x9811813Fu);
inline constexpr HRESULT kHrGearMasterInvalid = Hr(0x98118F37u);

enum GearCommandForm : uint32_t {
    kGearFormVelocity = 4,    // MC_GearIn
    kGearFormPosition = 5,    // MC_GearInPos
    kGearFormTracking = 48,   // MC_GearInPos, second form
};

// What a gear-in command is built from.
struct GearCommandSetup {
    RtSharedPtr<AxisObject> master;
    DynamicLimits syncLimits{0, 0, 0, 0};
    DynamicLimits coupledLimits{0, 0, 0, 0};
    GearSyncParameters parameters;
    uint32_t masterSource = 0;
    StatusRef status;
    CouplingLink link;
    McLogger* logger = nullptr;
};

// Shared by the three forms: the master queries, the setpoint bookkeeping
// and the synchronisation feedback.
class GearCommandBase : public AxisCommandBase {
public:
    GearCommandBase(uint32_t form, GearCommandSetup&& setup);
    ~GearCommandBase() override;

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    void OnSuccessorBuffered() override { successorBuffered_ = true; }
    int32_t GetKind() const override { return kKindSynchronised; }
    DynamicLimits GetDynamicLimits() const override;

    uint32_t Form() const { return form_; }
    bool InSync() const { return inSync_; }
    int64_t StartTime() const { return startTime_; }
    const MotionState1D& LastSetpoint() const { return last_; }
    const GearSyncParameters& Parameters() const { return parameters_; }
    const DynamicLimits& CoupledLimits() const { return coupledLimits_; }
    bool HasFeedback() const { return feedback_ != nullptr; }
    // The profile's state code (0 before the start).
    virtual int32_t ProfileState() const = 0;

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

    virtual void BuildProfile(const AxisState5& s) = 0;
    virtual HRESULT UpdateProfile(double x, const MotionState1D& m, const MotionState1D& s, double dt,
                                  MotionState1D& out) = 0;

    // The sync phase's box: velocity [-v, v], acceleration [-d, a] (or
    // [-a, d] mirrored), jerk [-j, j].
    static LimitBox BoxOf(const DynamicLimits& limits, bool mirrored);
    DynamicLimits SyncPhaseLimits() const;
    void RefreshFeedback(bool startSync);

    uint32_t form_;
    RtSharedPtr<AxisObject> master_;
    CommandStatus* feedback_ = nullptr;
    CouplingLink link_;
    DynamicLimits syncLimits_;
    DynamicLimits coupledLimits_;
    GearSyncParameters parameters_;
    uint32_t masterSource_;
    MotionState1D last_;
    int64_t lastTime_;
    int64_t startTime_ = 0;
    bool successorBuffered_ = false;
    bool inSync_ = false;
    double lastMasterPosition_;
    McLogger* logger_;

private:
    AxisStateSample QueryMaster(int64_t t);
};

// The profile a form runs and its bookkeeping.
template <class P>
class GearCommandWith : public GearCommandBase {
public:
    using GearCommandBase::GearCommandBase;
    int32_t ProfileState() const override { return profile_.Engaged() ? profile_.Value().state : 0; }
    const RtOptional<P>& Profile() const { return profile_; }

protected:
    HRESULT UpdateProfile(double x, const MotionState1D& m, const MotionState1D& s, double dt,
                          MotionState1D& out) override {
        const HRESULT r = profile_.Value().Update(x, m, s, dt);
        if (r < 0) return r;
        out = profile_.Value().GetState();
        return S_OK_;
    }

    RtOptional<P> profile_;
};

class GearInCommand final : public GearCommandWith<GearInSyncProfile> {
public:
    explicit GearInCommand(GearCommandSetup&& setup) : GearCommandWith(kGearFormVelocity, std::move(setup)) {}

protected:
    void BuildProfile(const AxisState5& s) override;
};

class GearInPosCommand final : public GearCommandWith<GearInPosSyncProfile> {
public:
    explicit GearInPosCommand(GearCommandSetup&& setup) : GearCommandWith(kGearFormPosition, std::move(setup)) {}

protected:
    void BuildProfile(const AxisState5& s) override;
};

class GearInPosTrackingCommand final : public GearCommandWith<CoupledFollower> {
public:
    explicit GearInPosTrackingCommand(GearCommandSetup&& setup)
        : GearCommandWith(kGearFormTracking, std::move(setup)) {}

protected:
    void BuildProfile(const AxisState5& s) override;
};
