// MC_MoveVelocity and MC_MoveJog: brings the axis to a commanded velocity
// and keeps it there. With an enabled position limit ahead the whole motion
// is planned to stop exactly on it. The jog form ends when its button is
// released or its input is no longer refreshed.
#pragma once

#include <cstdint>
#include <optional>

#include "axis/commands/axis_command.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "runtime/containers/rt_callable.h"

inline constexpr HRESULT kHrVelocityNotPlanned = Hr(0x98118FE9u);

// High byte: a value is present; low byte: the value (0 = released).
using JogWordSource = RtCallable<uint16_t()>;

struct JogInput {
    uint16_t word = 0;
    JogWordSource source;  // empty once expired
    int64_t aliveTime = 0;
    bool released = false;
};

struct VelocityCommandSetup {
    double commandedVelocity;
    DynamicLimits limits;
    std::optional<DynamicLimits> transitionLimits;  // Aborting requests only
    PositionLimits positionLimits;
    double jogTimeout = 0.0;  // s
};

class VelocityMoveCommand final : public AxisCommandBase {
public:
    VelocityMoveCommand(StatusRef status, const VelocityCommandSetup& setup);
    // The jog form; the alive time starts at the creation time.
    VelocityMoveCommand(StatusRef status, const VelocityCommandSetup& setup, uint16_t initialWord,
                        JogWordSource source, int64_t creationTime);

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    void Finish() override;
    void SetOverride(double factor) override;
    void OnSuccessorBuffered() override;
    int32_t GetKind() const override { return kKindVelocity; }
    DynamicLimits GetDynamicLimits() const override;
    std::optional<EntryEnvelope> BlendInto(const EntryEnvelope&) override;

    double TargetVelocity() const;
    bool InVelocity() const;
    std::optional<double> PositionLimit() const { return positionLimit_; }
    bool Planned() const { return planned_; }
    bool HasTransitionLimits() const { return transitionLimits_.has_value(); }

protected:
    HRESULT OnStart(const AxisState5& state) override;
    void OnAbort(int32_t reason) override;

private:
    HRESULT Plan(double vT);
    // The state on the list at t; runs on at the reached velocity after its end.
    void EvaluateAt(int64_t t);
    double Elapsed(int64_t t) const { return double(t - listStartNs_) / 1e9 - listStartOffset_; }
    bool AtPositionLimit() const;
    void PushInVelocity();

    VelocityStatus* feedback_ = nullptr;  // a kind-3 status of the base's reference
    std::optional<JogInput> jog_;
    bool planned_ = false;
    KnotBuffer18 segments_;
    int64_t listStartNs_ = 0;
    double listStartOffset_ = 0.0;
    std::optional<double> transitionEnd_;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    double position_ = 0.0;
    int64_t timeNs_ = 0;
    double timeOffset_ = 0.0;
    double commandedVelocity_;
    double override_ = 1.0;
    std::optional<double> positionLimit_;
    std::optional<DynamicLimits> transitionLimits_;
    DynamicLimits limits_;
    bool successorBuffered_ = false;
    double jogTimeout_;
};
