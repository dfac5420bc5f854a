// The stop prediction of one member: its jerk-limited braking profile from
// one timed state, the instant at which profile time 0 lies and the space of
// its positions. A value type (the caches and the guard copy it freely);
// nothing here allocates.
//
// Invariant: the profile holds a plan whose last phase may be continued in
// place. A braking plan has at most three phases, the first continuation
// adds a jerk-0 phase and every later one merges into it, so the four
// phases suffice for every change these operations make.
#pragma once

#include "collision/prediction/prediction.h"

// Both within this of each other: the same instant for AdvanceTo.
inline constexpr double kPredictionTimeTolerance = 1e-14;
// AdvanceTo continues the end state slightly longer than it drops, so that
// the profile still reaches its former end afterwards.
inline constexpr double kAdvanceContinuationFactor = 1.0001;

class CaStopPrediction final : public ICaPrediction {
public:
    // Not valid, no time, no space.
    CaStopPrediction();
    CaStopPrediction(const FourPhaseProfile& profile, const CaTimeStamp& reference, int32_t spaceId);
    CaStopPrediction(const CaStopPrediction&) = default;
    CaStopPrediction& operator=(const CaStopPrediction&) = default;
    ~CaStopPrediction() override = default;

    // A copy of a planned profile; not valid when the plan is not, or when it
    // has more than four phases.
    static CaStopPrediction FromPlan(const ProfileReader& plan, const CaTimeStamp& reference, int32_t spaceId);

    bool IsValid() const override { return profile_.IsValid(); }
    TaggedValue GetEndPosition() const override;
    TaggedValue GetStartPosition() const override;
    TimedMotionState GetStartState() const override;
    bool AdvanceTo(const CaTimeStamp& t) override;
    CaEvaluation EvaluateAt(const CaTimeStamp& t) const override;
    void ExtendToCover(const ICaPrediction& other) override;
    CaTimeStamp GetEndTime() const override;
    CaTimeStamp GetReferenceTime() const override { return reference_; }
    // Moves profile time 0 to another instant (a cached braking plan reused
    // at another time); changes nothing on an invalid prediction.
    void SetReferenceTime(const CaTimeStamp& t) {
        if (IsValid()) reference_ = t;
    }
    void SetSpaceId(int32_t spaceId) {
        if (IsValid()) spaceId_ = spaceId;
    }
    CaPositionRange GetPositionRange() const override;
    int32_t GetSpaceId() const override { return spaceId_; }
    void ShiftPositions(double delta) override;
    CaGapResult MinimumGapTo(const ICaPrediction& other) const override;
    void ExtendBy(double duration) override;
    EightPhaseProfile DifferenceTo(const ICaPrediction& other) const override;
    CaLimitedEvaluation EvaluateWithLimits(double t, const LimitBox& limits) const override;
    const ProfileReader& GetProfile() const override { return profile_; }

    const FourPhaseProfile& Phases() const { return profile_; }

private:
    // Appends a jerk-0 phase of duration d from the end state (merged into a
    // last jerk-0 phase). Only on a valid profile.
    void ContinueEndState(double d);

    FourPhaseProfile profile_;
    CaTimeStamp reference_;
    int32_t spaceId_;
};

// a - b phase by phase over their common time span (both must start at
// profile time 0); an empty, invalid profile when more than eight phases
// would be needed or a start time is not 0.
EightPhaseProfile ComputeDifferenceProfile(const Profile& a, const Profile& b);
