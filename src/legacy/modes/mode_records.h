// The records that pass between a legacy axis's motion modes and their
// manager: timed setpoints, start records, the evaluation answer, dynamics
// limits and their boxes, and the small value rules the modes share
// (offset rounding, maximum markers, the live gap value of a command).
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "axis/commands/companions/timed_states.h"
#include "collision/axis/axis_ref_proxy.h"
#include "collision/axis/setpoint_filter.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/util/no_value.h"

inline constexpr int64_t kNoTimeNs = -1234567890;
inline constexpr int32_t kNoSpace = -1;
// A mode not yet activated: its start offset.
inline constexpr uint64_t kUnsetOffsetBits = 0x7FF8000000000000ull;
inline constexpr double kUnsetOffset = std::bit_cast<double>(kUnsetOffsetBits);

inline constexpr HRESULT kHrModeSyncNotSupported = Hr(0x98118F73u);
inline constexpr HRESULT kHrModeUnexpected = Hr(0x98118FECu);
inline constexpr HRESULT kHrModeQueueFull = Hr(0x98118144u);
inline constexpr HRESULT kHrModeBadBufferMode = Hr(0x9811813Cu);
inline constexpr HRESULT kHrModeActivationFailed = Hr(0x98118190u);
inline constexpr HRESULT kHrModeNotPlanned = Hr(0x98118FE8u);
inline constexpr HRESULT kHrModeTargetOutOfRange = Hr(0x98118182u);
inline constexpr HRESULT kHrModeMasterLost = Hr(0x981142A0u);
inline constexpr HRESULT kHrModeNoTransition = Hr(0x98118F35u);
inline constexpr HRESULT kHrModeTransitionLost = Hr(0x98118FEAu);
inline constexpr HRESULT kHrModeInitialisation = Hr(0x80004004u);

// Kind codes the axis reports as its PLCopen-style state.
enum ModeKind : uint32_t {
    kModeDiscrete = 0,
    kModeSynchronised = 1,
    kModeContinuous = 2,
    kModeStopping = 3,
    kModeContinuous2 = 4,
    kModeStopping2 = 5,
    kModeStandstill = 6,
    kModeOther = 7,
};

inline constexpr TimedAxisState kNoAxisSetpoint{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};

struct ModeStartRecord {
    TimedAxisState setpoint;
    double offset;  // s after setpoint.time
};

// Engaged: `ended` says which alternative; the setpoint is this cycle's
// (running) or the final one, reached at time + offset (ended).
struct ModeEvaluation {
    bool engaged;
    HRESULT code;  // when not engaged
    TimedAxisState setpoint;
    double endOffset;
    int64_t alternative;  // 0 ended, 1 running

    static ModeEvaluation Failed(HRESULT code) { return {false, code, kNoAxisSetpoint, 0.0, 1}; }
    static ModeEvaluation Running(const TimedAxisState& s) { return {true, S_OK_, s, 0.0, 1}; }
    static ModeEvaluation Ended(const TimedAxisState& s, double offset) { return {true, S_OK_, s, offset, 0}; }
    bool IsEnded() const { return engaged && alternative == 0; }
    bool IsRunning() const { return engaged && alternative == 1; }
};

// Magnitudes and the space they are given in.
struct DynamicsLimits {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
    int32_t spaceId;
};

// The state part of a setpoint: what the proxy converts.
inline TaggedState StateOf(const TimedAxisState& s) { return {s.velocity, s.acceleration, s.position, s.spaceId}; }
inline TimedAxisState WithState(const TaggedState& s, int64_t time) {
    return {s.velocity, s.acceleration, s.position, s.spaceId, time};
}
inline MotionState1D MotionOf(const TimedAxisState& s) { return {s.velocity, s.acceleration, s.position}; }

// round(offset * 1e9), halves away from zero; far outside the i64 range the
// answer saturates instead of overflowing.
int64_t OffsetToNs(double offsetSeconds);
inline int64_t StartInstantNs(int64_t time, double offset) { return time + OffsetToNs(offset); }

// [-v, v], [-d, a], [-j, j] (forward) or [-a, d] (negative direction).
CaDynamicLimits BoxFromLimits(const DynamicsLimits& l, bool negativeDirection = false);
// {vmax, amax, -amin, min(-jmin, jmax), space}.
DynamicsLimits LimitsFromBox(const CaDynamicLimits& box);

// Maximum markers: the axis value for a positive one, minus it for a
// negative one, anything else unchanged.
double ResolveMaximumMarker(double value, double axisValue);

// A live gap value handed over with a command.
class IValueFallback {
public:
    virtual ~IValueFallback() = default;
    virtual RtOptional<double> Read() = 0;
};

struct SignalReading {
    double value;
    bool valid;
};

// The reader answers whether it has nothing new (`unchanged`) and otherwise
// reads a value.
struct ValueSignalReader {
    RtCallable<bool()> unchanged;
    RtCallable<SignalReading()> read;
};

class ValueSignal {
public:
    // The new value when it changed; the fallback's for the Default marker
    // and for 1e300.
    RtOptional<double> ReadChange();

    double lastValue = 0.0;
    bool valid = false;
    ValueSignalReader reader;
    RtSharedPtr<IValueFallback> fallback;
};
