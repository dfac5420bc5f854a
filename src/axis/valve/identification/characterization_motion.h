// The setpoints of a valve characterisation: open-loop velocity steps under
// jerk-limited transitions, braked in time for the position limit ahead
// with the velocity the curve identified so far predicts. Two strategies
// govern the stop: 0 follows the braking profile in time, 1 along the
// axis's actual position and waits until it has come to rest.
#pragma once

#include <cstdint>

#include "axis/valve/identification/output_stepper.h"
#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/module/mc_logger.h"

enum CharacterizationMotionCode : uint32_t {
    kMotionStandstill = 0,
    kMotionChangingVelocity = 1,
    kMotionConstantVelocity = 4,
    kMotionBraking = 5,
};

struct CharacterizationSetpoint {
    double velocity;
    double acceleration;
    double position;
    int64_t time;
    uint32_t previousCode;
    uint32_t code;
};

struct BrakeDecision {
    bool brake;
    bool valid;
};

class CharacterizationMotionGenerator;

class CharacterizationStopStrategy {
public:
    virtual ~CharacterizationStopStrategy() = default;
    // False with `reason` 0 (no setpoint) or 1 (re-plan).
    virtual bool Setpoint(int64_t t, const ValveActualState& st, ValveActualState* out, uint32_t* reason) = 0;
    virtual void OnRefusal(uint32_t reason) = 0;
    virtual bool Stopped(int64_t t, const ValveActualState& st) = 0;
    virtual void NewTarget(double velocity) = 0;
    virtual bool Stopping() const = 0;
    virtual uint32_t Kind() const = 0;
};

class SetpointStopStrategy final : public CharacterizationStopStrategy {
public:
    explicit SetpointStopStrategy(CharacterizationMotionGenerator* g) : g_(g) {}
    bool Setpoint(int64_t t, const ValveActualState& st, ValveActualState* out, uint32_t* reason) override;
    void OnRefusal(uint32_t) override {}
    bool Stopped(int64_t t, const ValveActualState& st) override;
    void NewTarget(double velocity) override { stopRequested_ = velocity == 0.0; }
    bool Stopping() const override { return stopRequested_; }
    uint32_t Kind() const override { return 0; }

private:
    CharacterizationMotionGenerator* g_;
    bool stopRequested_ = false;
};

class ActualStopStrategy final : public CharacterizationStopStrategy {
public:
    explicit ActualStopStrategy(CharacterizationMotionGenerator* g) : g_(g) {}
    bool Setpoint(int64_t t, const ValveActualState& st, ValveActualState* out, uint32_t* reason) override;
    void OnRefusal(uint32_t reason) override {
        if (reason == 1) phase_ = 2;
    }
    bool Stopped(int64_t t, const ValveActualState& st) override;
    void NewTarget(double velocity) override;
    bool Stopping() const override { return phase_ == 1 || phase_ == 2; }
    uint32_t Kind() const override { return 1; }

private:
    CharacterizationMotionGenerator* g_;
    bool stopped_ = false;
    uint32_t phase_ = 0;
    double positionStep_ = 1.0;
    int64_t standstillTime_ = 1000000000;
    int64_t lastCheckTime_ = kValveNoTime;
    double lastPosition_ = 0.0;
    int64_t lastPositionTime_ = kValveNoTime;
};

// Brakes an expected state so that it ends on the limit ahead, or at once
// when it is outside the window moving outward.
class PositionWindowStopPlanner {
public:
    explicit PositionWindowStopPlanner(double referenceVelocity) : threshold_(0.01 * referenceVelocity) {}
    // False: no valid answer. `*braking` tells whether `out` holds a profile.
    bool Plan(const MotionState1D& expected, double actualVelocity, double limitAhead, const LimitBox& window,
              double negativeLimit, double positiveLimit, ThreePhaseProfile& out, bool* braking) const;

private:
    double threshold_;
};

class CharacterizationMotionGenerator {
public:
    CharacterizationMotionGenerator(McLogger* logger, const LimitSet& limits, double positionLimitNegative,
                                    double positionLimitPositive, uint32_t decelerationStrategy,
                                    const PositionWindowStopPlanner& planner, ValveCurveTable* curve,
                                    double referenceVelocity, const MonotonicPointAdjuster* adjuster);
    CharacterizationMotionGenerator(const CharacterizationMotionGenerator&) = delete;
    CharacterizationMotionGenerator& operator=(const CharacterizationMotionGenerator&) = delete;

    bool Start(double velocity, double acceleration);
    double SetTarget(double velocity, bool takeActual);
    // With the working curve as it stands (a provisional point may be in).
    BrakeDecision MustBrakeNow(int64_t t, const ValveActualState& st);
    bool Setpoint(int64_t t, const ValveActualState& st, CharacterizationSetpoint* out);
    bool AtStandstill() const { return code_ == kMotionStandstill; }
    double TargetVelocity() const { return target_; }
    const ValveActualState& CurrentState() const { return state_; }
    uint32_t StopStrategyKind() const { return strategy_->Kind(); }
    void RecreateStopStrategy(uint32_t decelerationStrategy);
    bool ProfilePlanned() const { return planned_; }

    // For the strategies.
    double ProfileTime(int64_t t) const {
        return static_cast<double>(t - profileStart_) / 1e9 - offset_;
    }
    const ThreePhaseProfile& ActiveProfile() const { return profile_; }
    LimitBox LimitWindow(double velocity) const;
    double TargetAcceleration() const { return targetAcceleration_; }

private:
    double SetTargetValue(double velocity);
    bool Advance(int64_t t, const ValveActualState& st, int depth);
    bool BrakeCheck(const ValveActualState& st, ThreePhaseProfile& braking, bool* brake);
    void Classify(int64_t t, const ValveActualState& st);
    double CurveVelocity(double nominal) const;

    [[maybe_unused]] McLogger* logger_;    // taken for messages it does not write yet
    ValveActualState state_;
    ThreePhaseProfile profile_;
    ThreePhaseProfile braking_;
    bool planned_ = false;
    int64_t profileStart_ = 0;
    double offset_ = 0.0;
    double negativeLimit_;
    double positiveLimit_;
    LimitSet limits_;
    double target_;
    double targetAcceleration_;
    double limitAhead_;
    SetpointStopStrategy setpointStrategy_;
    ActualStopStrategy actualStrategy_;
    CharacterizationStopStrategy* strategy_;
    PositionWindowStopPlanner planner_;
    bool takeActual_ = false;
    ValveCurveTable* curve_;
    double scale_;
    uint32_t previousCode_ = kMotionStandstill;
    uint32_t code_ = kMotionStandstill;
    ProvisionalPointHolder provisional_;
};

// Where a profile passes `position` (its start when they are equal).
bool FindProfilePassing(const Profile& profile, double position, double* time, double* velocity,
                        double* acceleration);
