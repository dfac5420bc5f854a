// The last four stop predictions of a member (or of one neighbour), reused
// when a new question differs only in position and time: a braking plan
// depends on velocity, acceleration and limits, so a hit is shifted and
// re-timed instead of planned again. Entries live inline; nothing here
// allocates. Used only from the guard's task: the busy counter detects
// re-entrant use and stops the module.
#pragma once

#include <cstdint>

#include "collision/members/member_records.h"

// Fatal numbers of the busy counter: a reference taken during a change, a
// lookup while a handle is held.
inline constexpr uint32_t kFatalCacheChanging = 3;
inline constexpr uint32_t kFatalCacheInUse = 4;

// A stop prediction answering in the requested space. Without a prediction
// it answers as an invalid prediction does.
class CaCachedPrediction final : public ICaPrediction {
public:
    CaCachedPrediction() : evaluator_(CaDynamicLimits{}) {}
    CaCachedPrediction(const CaCachedPrediction&) = default;
    CaCachedPrediction& operator=(const CaCachedPrediction&) = default;
    ~CaCachedPrediction() override = default;

    // Plans the prediction of s answering in `space`, moved by `offset`.
    void Build(const CaStopProfileSource& source, const CaSpaceConverter& converter, const TimedMotionState& s,
               int32_t space, const TaggedValue& offset);
    // An entry without prediction that no key ever matches.
    void BuildEmpty(const CaSpaceConverter& converter, int32_t space);

    bool HasPrediction() const { return present_; }
    const CaStopPrediction& Prediction() const { return prediction_; }
    int32_t RequestedSpace() const { return requestedSpace_; }
    const TaggedState& Key() const { return key_; }
    void SetKeyPosition(double p) { key_.position = p; }
    void SetKey(const TaggedState& key) { key_ = key; }
    void SetReferenceTime(const CaTimeStamp& t) { prediction_.SetReferenceTime(t); }
    // Keyed exactly by velocity, acceleration, space and requested space.
    bool Matches(const TaggedState& s, int32_t space) const {
        return key_.velocity == s.velocity && key_.acceleration == s.acceleration && key_.spaceId == s.spaceId &&
               requestedSpace_ == space;
    }

    bool IsValid() const override { return present_ && prediction_.IsValid(); }
    TaggedValue GetEndPosition() const override;
    TaggedValue GetStartPosition() const override;
    TimedMotionState GetStartState() const override;
    bool AdvanceTo(const CaTimeStamp& t) override;
    CaEvaluation EvaluateAt(const CaTimeStamp& t) const override;
    void ExtendToCover(const ICaPrediction& other) override;
    CaTimeStamp GetEndTime() const override;
    CaTimeStamp GetReferenceTime() const override;
    CaPositionRange GetPositionRange() const override;
    int32_t GetSpaceId() const override { return present_ ? prediction_.GetSpaceId() : kNoSpaceId; }
    void ShiftPositions(double delta) override;
    CaGapResult MinimumGapTo(const ICaPrediction& other) const override;
    void ExtendBy(double duration) override;
    EightPhaseProfile DifferenceTo(const ICaPrediction& other) const override;
    CaLimitedEvaluation EvaluateWithLimits(double t, const LimitBox& limits) const override;
    const ProfileReader& GetProfile() const override { return prediction_.GetProfile(); }

private:
    // The prediction's value in the requested space; no value on failure.
    TaggedValue InRequested(const TaggedValue& v) const;
    // The state in the requested space; false when it cannot be converted.
    bool ToRequested(const TimedMotionState& s, TimedMotionState& out) const;
    // The other's prediction when it answers in this entry's space.
    const ICaPrediction* Comparable(const ICaPrediction& other) const;

    const CaSpaceConverter* converter_ = nullptr;
    TaggedValue offset_{0.0, kNoSpaceId};
    int32_t sourceSpace_ = kNoSpaceId;
    int32_t requestedSpace_ = kNoSpaceId;
    bool present_ = false;
    CaStopPrediction prediction_;
    mutable bool rangeComputed_ = false;
    mutable CaPositionRange range_{};
    CaPositionRangeEvaluator evaluator_;
    TaggedState key_{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpaceId};
};

// A held entry: the cache's busy counter stays positive while it lives.
class CaPredictionHandle {
public:
    CaPredictionHandle(int32_t* busy, CaCachedPrediction* entry);
    CaPredictionHandle(CaPredictionHandle&& other) noexcept : busy_(other.busy_), entry_(other.entry_) {
        other.busy_ = nullptr;
        other.entry_ = nullptr;
    }
    CaPredictionHandle(const CaPredictionHandle&) = delete;
    CaPredictionHandle& operator=(const CaPredictionHandle&) = delete;
    CaPredictionHandle& operator=(CaPredictionHandle&&) = delete;
    ~CaPredictionHandle() { Release(); }

    void Release() {
        if (busy_) --*busy_;
        busy_ = nullptr;
        entry_ = nullptr;
    }
    CaCachedPrediction& operator*() const { return *entry_; }
    CaCachedPrediction* operator->() const { return entry_; }
    CaCachedPrediction* Get() const { return entry_; }

private:
    int32_t* busy_;
    CaCachedPrediction* entry_;
};

class CaPredictionCache {
public:
    static constexpr int kEntries = 4;

    // A cache whose source has no limits; new neighbour entries get no offset.
    CaPredictionCache();
    CaPredictionCache(const CaPredictionCache&) = delete;
    CaPredictionCache& operator=(const CaPredictionCache&) = delete;

    // A neighbour's cache: its limits, the offset of new entries, the side
    // (0 ahead, 1 behind).
    void InitPredictionCache(const CaStopProfileSource& source, const RtSharedPtr<CSpaceGraph>& graph,
                             const CaDynamicLimits& limits, const TaggedValue& defaultOffset, int32_t side);
    void InitEmptyPredictionCache();
    void ResetCache(const CaStopProfileSource& source, const RtSharedPtr<CSpaceGraph>& graph);

    CaPredictionHandle Lookup(const TimedMotionState& s, int32_t space);
    // The prediction of the state that s's prediction reaches at t. An
    // instant the prediction cannot answer gives an entry without prediction.
    CaPredictionHandle LookupAt(const TimedMotionState& s, int32_t space, const CaTimeStamp& t);
    // A neighbour's published state extrapolated to t (ns), moving towards
    // the member as hard as its limits allow unless it stands (flag).
    CaPredictionHandle LookupNeighbourAt(const TimedMotionState& n, int64_t t, bool standstill, int32_t space);

    const CaSpaceConverter& Converter() const { return converter_; }
    int64_t RingIndex() const { return ring_; }
    int32_t Count() const { return count_; }
    int32_t Busy() const { return busy_; }
    const CaCachedPrediction& EntryAt(int i) const { return entries_[i]; }

private:
    // Takes the counter for a change; a held handle stops the module.
    void BeginChange();
    CaPredictionHandle HandOut(int index);
    // The newest constructed entry matching, -1 when none.
    int FindKeyed(const TaggedState& key, int32_t space) const;
    // The slot after the newest, skipping `keep` when it would be overwritten.
    int NextSlot(int keep);
    void Shift(CaCachedPrediction& e, double position, const CaTimeStamp& t);

    CaCachedPrediction entries_[kEntries];
    int64_t ring_ = kEntries - 1;
    int32_t count_ = 0;
    int32_t busy_ = 0;
    CaStopProfileSource source_;
    CaSpaceConverter converter_;
    CaDynamicLimits neighbourLimits_;
    TaggedValue defaultOffset_{kNoValueMarker, kNoSpaceId};
    int32_t side_ = 0;
};
