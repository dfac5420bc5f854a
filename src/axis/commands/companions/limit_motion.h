// MC_LimitMotion: confines a load-controlled axis to a position window and a
// velocity limit. The request hands its activation over through a pending
// slot under a spin lock (request and cycle may run in different tasks); the
// load-control command then runs the cycle with the axis state, which
// engages the position limiter when the state would leave the window.
#pragma once

#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "runtime/commands/command_status.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrLimitMotionBusy = Hr(0x9811813Du);
inline constexpr HRESULT kHrLimitMotionVelocity = Hr(0x98118146u);
inline constexpr HRESULT kHrLimitMotionStateInvalid = Hr(0x98118F2Fu);
inline constexpr HRESULT kHrLimitMotionOutsideWindow = Hr(0x98118196u);
inline constexpr HRESULT kHrLimitMotionNotTaken = Hr(0x98118140u);
inline constexpr int64_t kLimitMotionNoTime = -1234567890;
// The window tolerance of an engagement.
inline constexpr double kLimitMotionTolerance = 1e-12;

struct LimiterState {
    double velocity;
    double acceleration;
    double position;
    int64_t time;  // ns; kLimitMotionNoTime when none
};

// Reasons of a refused engagement.
enum LimiterRefusal : int32_t {
    kLimiterStateInvalid = 0,
    kLimiterOutsideWindow = 1,
    kLimiterNotAccepted = 2,
};

struct LimiterEngageResult {
    bool ok;
    int32_t reason;  // when not ok
};

// The motion engine behind the limit motion: plans and evaluates the motion
// that keeps the axis inside [lower, upper] (open sides infinite).
class PositionLimiter {
public:
    PositionLimiter(double lower, double upper) : lower(lower), upper(upper) {}
    virtual ~PositionLimiter() = default;

    virtual LimiterEngageResult EngageWithState(const LimiterState& state, double tolerance, int32_t engageCode) = 0;
    // 0 none, 1 above the velocity limit, 2 below its negative, 3 no stop inside the window.
    virtual int32_t MustEngage(const LimiterState& state) = 0;
    virtual LimiterState Evaluate(int64_t time) = 0;
    virtual bool TakeOverState(const LimiterState& state) = 0;

    double lower;
    double upper;
    double velocityLimit = 0.0;
    int64_t stateTime = kLimitMotionNoTime;  // of the last state checked inside the window
};

// Builds the limiter from the window and the request's resolved dynamics.
using PositionLimiterMaker =
    RtCallable<RtSharedPtr<PositionLimiter>(double lower, double upper, const DynamicLimits& dynamics)>;

// The 24-byte record of the request's input source.
struct LimitMotionInputs {
    uint8_t enable;
    uint8_t pad[7];
    double velocity;
    double rest;
};
static_assert(sizeof(LimitMotionInputs) == 24);

// Answers true with a fresh value.
using LimitMotionInputSource = RtCallable<bool(LimitMotionInputs& out)>;

struct LimitMotionActivation {
    RtSharedPtr<PositionLimiter> limiter;
    RtSharedPtr<CommandStatus> status;  // only a limit-motion status
    LimitMotionInputs inputs;
    LimitMotionInputSource source;
};

class LimitMotion {
public:
    LimitMotion(McLogger& logger, AxisParameterProvider& provider, PositionLimiterMaker maker);
    LimitMotion(const LimitMotion&) = delete;
    LimitMotion& operator=(const LimitMotion&) = delete;
    ~LimitMotion();

    // Non-finite bounds and +-1e301 are open sides. Any task.
    HRESULT ActivateLimitMotion(double minimum, double maximum, const DynamicLimits& dynamics,
                                const RtSharedPtr<CommandStatus>& status, const LimitMotionInputs& inputs,
                                LimitMotionInputSource source);
    // Without a code the active request ends Done, else with the code.
    void DeactivateLimitMotion(HRESULT code = S_OK_);
    void LimitMotionCycle(const LimiterState& state);
    void ResetLimitMotion();

    bool Active() const { return active_; }
    int32_t Engaged() const { return engaged_; }
    bool Pending();
    PositionLimiter* Limiter() const { return limiter_.Get(); }
    const LimiterState& PreviousState() const { return previous_; }

private:
    bool TakePending(LimitMotionActivation& out);
    void Install(LimitMotionActivation& activation);
    // 0 or the mapped code.
    HRESULT CheckInWindow(const LimiterState& state);
    void HandleInputs(const LimiterState& state);
    void SetDetailFlag(bool engaged);
    void ForgetPrevious();

    McLogger& logger_;
    AxisParameterProvider& provider_;
    PositionLimiterMaker maker_;
    LimitMotionActivation pending_;
    bool pendingFlag_ = false;
    RtSpinLock lock_;
    int32_t engaged_ = 0;
    LimiterState previous_;
    RtSharedPtr<PositionLimiter> limiter_;
    RtSharedPtr<CommandStatus> status_;
    LimitMotionInputs inputs_ = {};
    LimitMotionInputSource source_;
    bool active_ = false;
};

// Pushes the detail flag (byte 8 of a limit-motion status record) when it
// changes; other statuses are left alone.
void SetLimitingMotionFlag(CommandStatus& status, bool limiting);
