// The interface of every single-axis command that the executor drives, the
// base class that ties a command to its requester's status (Ready when
// built, Active when started, Done when finished, Aborted or completed with
// an error when aborted), and the standstill command that holds the axis
// when nothing else runs. Operations stand in vtable slot order.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/requests/axis_interfaces.h"
#include "axis/requests/request_status.h"
#include "axis/requests/special_numbers.h"
#include "profiles/envelope/velocity_envelope.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr int64_t kNoSetpointTime = -1234567890;

// One set-point: tag 0 {position, velocity, -}, tag 1 {velocity,
// acceleration, position}; the state holds `offset` seconds after `time`.
struct AxisSetpoint {
    uint64_t tag = 1;
    double values[3] = {kNoValueMarker, kNoValueMarker, kNoValueMarker};
    int64_t time = kNoSetpointTime;
    double offset = 0.0;

    static AxisSetpoint Motion(double velocity, double acceleration, double position, int64_t time, double offset) {
        return AxisSetpoint{1, {velocity, acceleration, position}, time, offset};
    }
};

struct AxisSetpointResult {
    bool ok = false;
    HRESULT error = S_OK_;
    AxisSetpoint setpoint;
    bool finished = false;

    static AxisSetpointResult Failed(HRESULT error) { return {false, error, {}, false}; }
    static AxisSetpointResult Of(const AxisSetpoint& s, bool finished) { return {true, S_OK_, s, finished}; }
};

// A state as commands start from it and modifiers see it.
struct AxisState5 {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
    int64_t time = kNoSetpointTime;
    double offset = 0.0;
};
// The start pair: what a set-point of tag 0 gives.
struct AxisStartPair {
    double position = 0.0;
    double velocity = 0.0;
    int64_t time = kNoSetpointTime;
    double offset = 0.0;
};
struct EndDynamics {
    double velocity;
    double acceleration;
};

// The state a queued command may have at its start in a BlendingLow chain.
struct EntryEnvelope {
    VelocityEnvelope envelope;
    RtOptional<double> reference;
    RtOptional<EndDynamics> admissible;
    bool direction = true;

    // The null envelope: only standstill admitted, no reference.
    static EntryEnvelope MakeStandstill() { return EntryEnvelope{}; }
    // The same with a reference position.
    static EntryEnvelope MakeStandstill(double reference) {
        EntryEnvelope e;
        e.reference.Emplace(reference);
        return e;
    }

    // Moves the reference back to x over the section between (moves/entry_envelope.cpp).
    void Extend(double x, const DirectionalLimitBox& box);
    // With which velocity and acceleration the point may be at the
    // reference; a negative direction mirrors the box in place.
    EndDynamics Evaluate(const MotionState1D& point, DirectionalLimitBox& box);
};

// Values of GetKind.
enum AxisCommandKind : int32_t {
    kKindMotion = 0,
    kKindSynchronised = 1,
    kKindVelocity = 2,
    kKindStopActive = 3,
    kKindCalibration = 4,
    kKindStopNotBlocking = 5,
    kKindStandstill = 6,
    kKindHoming = 7,
};

class AxisCommand {
public:
    virtual ~AxisCommand() = default;                                                          // 0
    virtual HRESULT Start(const AxisState5& state, const AxisStartPair& pair) = 0;            // 1
    virtual AxisSetpointResult Evaluate(int64_t timeNs) = 0;                                  // 2
    virtual HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) = 0;        // 3
    virtual void Abort(int32_t reason) = 0;                                                   // 4
    virtual void Finish() = 0;                                                                // 5
    virtual void SetOverride(double) {}                                                       // 6
    virtual void OnSuccessorBuffered() {}                                                     // 7
    virtual int32_t GetKind() const = 0;                                                      // 8
    virtual std::optional<double> GetTargetPosition() const { return std::nullopt; }         // 9
    virtual std::optional<EndDynamics> GetEndDynamics() const { return std::nullopt; }       // 10
    // Zeros: none.
    virtual DynamicLimits GetDynamicLimits() const = 0;                                      // 11
    virtual std::optional<EntryEnvelope> BlendInto(const EntryEnvelope&) { return std::nullopt; }  // 12

    // Drives the axis by another quantity or from an outside source: its
    // set-points say nothing a successor could brake from, so whoever takes
    // over starts from the axis's actual motion.
    bool DrivesFromOutside() const { return drivesFromOutside_; }

protected:
    bool drivesFromOutside_ = false;
};

class AxisCommandBase : public AxisCommand {
public:
    // Takes the reference over; a present status becomes Ready at once.
    explicit AxisCommandBase(StatusRef status);

    HRESULT Start(const AxisState5& state, const AxisStartPair& pair) override;
    void Abort(int32_t reason) override;
    void Finish() override;

    CommandStatus* Status() const { return status_.status.Get(); }
    uint32_t StatusSlotIndex() const { return status_.slot; }

protected:
    virtual void OnAbort(int32_t) {}                             // 13
    virtual HRESULT OnStart(const AxisState5& state) = 0;        // 14

    void SetStatusState(int32_t state, int32_t error);
    const AxisState5& StartState() const { return start_; }

private:
    StatusRef status_;
    AxisState5 start_;
};

inline constexpr HRESULT kHrStandstillNotAtRest = Hr(0x98118140u);
inline constexpr HRESULT kHrCommandNotAllowed = Hr(0x98118151u);
// The state is at rest within this.
inline constexpr double kRestTolerance = 1e-12;

class StandstillCommand final : public AxisCommandBase {
public:
    StandstillCommand() : AxisCommandBase(StatusRef{}) {}

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    int32_t GetKind() const override { return kKindStandstill; }
    std::optional<double> GetTargetPosition() const override { return hold_; }
    DynamicLimits GetDynamicLimits() const override { return {0, 0, 0, 0}; }

    double HoldPosition() const { return hold_; }
    void SetHoldPosition(double p) { hold_ = p; }

protected:
    HRESULT OnStart(const AxisState5& state) override;

private:
    double hold_ = kNoValueMarker;
};
