// The point-to-point move (absolute, relative, modulo and computed targets)
// on the axis planner, for moves that end at standstill: planned from the
// start state, re-planned after an override change or a modified set-point,
// done at the planner's exact end instant. Under override 0 (at the start
// or during the move) the moving-target follower brakes the axis and holds
// it until the override rises, when the planner takes over again.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "axis/commands/moves/move_target.h"
#include "axis/commands/moves/moving_target_follower.h"
#include "axis/planner/moves/axis_planner.h"

inline constexpr HRESULT kHrMoveStartMismatch = Hr(0x98118F33u);
inline constexpr HRESULT kHrMoveTargetOutsideLimits = Hr(0x98118182u);
inline constexpr HRESULT kHrMoveLimitsNotPositive = Hr(0x98118140u);
inline constexpr HRESULT kHrMoveNotModifiable = Hr(0x98118F73u);

// What a successor in a BlendingLow chain needs at this command's target.
struct BlendingEnvelope {
    std::optional<double> expectedStart;
    EntryEnvelope entry;

    // Stores the successor's envelope (a standstill one when it does not
    // start at the target); the result is it moved back to the expected start.
    std::optional<EntryEnvelope> Plan(const EntryEnvelope& successor, double target, const DirectionalLimitBox& box);
};

// Room for a value made and destroyed in place; whether it holds one its
// owner keeps elsewhere (std::optional's flag lies past the value, for the
// planner kilobytes from the fields read beside it).
template <class T>
class InPlaceSlot {
public:
    InPlaceSlot() {}
    InPlaceSlot(const InPlaceSlot&) = delete;
    InPlaceSlot& operator=(const InPlaceSlot&) = delete;

    template <class... A>
    T& Make(A&&... args) {
        return *::new (static_cast<void*>(bytes_)) T(std::forward<A>(args)...);
    }
    void Destroy() { Get().~T(); }
    T& Get() { return *std::launder(reinterpret_cast<T*>(bytes_)); }
    const T& Get() const { return *std::launder(reinterpret_cast<const T*>(bytes_)); }

private:
    alignas(T) unsigned char bytes_[sizeof(T)];
};

class PositionMoveCommand final : public AxisCommandBase {
public:
    // An absolute target, and a relative one with a known start, is known at once.
    PositionMoveCommand(StatusRef status, const DynamicLimits& limits, std::optional<DynamicLimits> transitionLimits,
                        MoveTargetSpec spec, std::optional<double> expectedStart);
    ~PositionMoveCommand() override;
    PositionMoveCommand(const PositionMoveCommand&) = delete;
    PositionMoveCommand& operator=(const PositionMoveCommand&) = delete;

    AxisSetpointResult Evaluate(int64_t timeNs) override;
    HRESULT OnSetpointModified(const std::optional<AxisState5>& modified) override;
    void SetOverride(double factor) override;
    int32_t GetKind() const override { return kKindMotion; }
    std::optional<double> GetTargetPosition() const override;
    std::optional<EndDynamics> GetEndDynamics() const override {
        if (hasBlending_) return std::nullopt;
        return EndDynamics{0.0, 0.0};
    }
    std::optional<EntryEnvelope> BlendInto(const EntryEnvelope& successor) override;
    DynamicLimits GetDynamicLimits() const override { return transitionLimits_ ? *transitionLimits_ : limits_; }

    bool HasTransitionLimits() const { return transitionLimits_.has_value(); }
    bool TrajectoryRanOut() const { return ranOut_; }
    bool IsFollowing() const { return hasFollower_; }

protected:
    HRESULT OnStart(const AxisState5& state) override;

private:
    // (v k, a, d, j) and, while transition limits are present, its maximum with them.
    LimitRecord OwnLimits() const;
    LimitRecord LimitsInForce() const;
    void EmplacePlanner();
    void RestartPlanner();
    void EmplaceFollower();
    void ResetPlanner();
    void ResetFollower();
    void ResetBlending();
    void EvaluatePlanner(int64_t t);
    FollowerState CurrentState() const;
    FollowerEndState GetEndState();
    DirectionalLimitBox OwnBox() const;

    // The small fields first, next to the base: a new command and each
    // cycle touch them, and they share a few lines instead of lying past
    // the planner's and the follower's kilobytes.
    double override_ = 1.0;
    double velocity_ = 0.0;
    double acceleration_ = 0.0;
    double position_ = 0.0;
    int64_t timeNs_ = 0;
    double timeOffset_ = 0.0;
    bool ranOut_ = false;
    // Whether planner_, follower_ and blending_ hold one: read by every
    // cycle, here rather than past each value.
    bool hasPlanner_ = false;
    bool hasFollower_ = false;
    bool hasBlending_ = false;
    std::optional<DynamicLimits> transitionLimits_;
    DynamicLimits limits_;
    std::optional<double> target_;
    std::optional<double> expectedStart_;
    MoveTargetSpec spec_;
    // At most one of the two is engaged.
    InPlaceSlot<AxisPlanner> planner_;
    InPlaceSlot<MovingTargetFollower> follower_;
    InPlaceSlot<BlendingEnvelope> blending_;
};
