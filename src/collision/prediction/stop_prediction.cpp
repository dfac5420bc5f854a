/*
 * Holds a braking profile and answers where the member is, how far it reaches and how it lies to
 * another prediction. reference_ ties profile time 0 to an instant, so queries by time stamp first
 * turn the stamp into seconds from it. Changes to the profile run from BeginWrite through the edit
 * to Commit, and methods that lengthen it share ContinueEndState. Comparisons with another
 * prediction require the same space and work on profile time alone.
 */
#include "collision/prediction/stop_prediction.h"

#include <cmath>

#include "axis/planner/timeline/limit_box_advance.h"

namespace {

// Enough for two four-phase profiles, whose phase ends give at most 4 + 4 boundaries.
inline constexpr uint32_t kDifferencePhases = 8;

constexpr TaggedValue kNoPosition{kNoValueMarker, kNoSpaceId};

}  // namespace

CaStopPrediction::CaStopPrediction() : reference_(kCaNoTimeStamp), spaceId_(kNoSpaceId) {}

CaStopPrediction::CaStopPrediction(const FourPhaseProfile& profile, const CaTimeStamp& reference, int32_t spaceId)
    : profile_(profile), reference_(reference), spaceId_(spaceId) {}

CaStopPrediction CaStopPrediction::FromPlan(const ProfileReader& plan, const CaTimeStamp& reference,
                                            int32_t spaceId) {
    CaStopPrediction p;
    // Time and space are set before the plan is looked at, so even a prediction that is not valid
    // carries them.
    p.reference_ = reference;
    p.spaceId_ = spaceId;
    if (!plan.IsValid()) return p;
    const PhaseBuffer b = p.profile_.BeginWrite();
    if (b.CopyFrom(plan.Get())) p.profile_.Commit();
    return p;
}

TaggedValue CaStopPrediction::GetEndPosition() const {
    if (!IsValid()) return kNoPosition;
    return {profile_.GetEndPosition(), spaceId_};
}

TaggedValue CaStopPrediction::GetStartPosition() const {
    if (!IsValid()) return kNoPosition;
    return {profile_.GetStartPosition(), spaceId_};
}

TimedMotionState CaStopPrediction::GetStartState() const {
    if (!IsValid()) return kNoTimedMotionState;
    const PhaseRecord& r = profile_.records[0];
    return MakeTimedMotionState(r.velocity, r.acceleration, r.position, spaceId_, reference_);
}

void CaStopPrediction::ContinueEndState(double d) {
    const PhaseBuffer b = profile_.BeginWrite();
    const PhaseRecord& e = b.EndRecord();
    // Copied out first, because the end record lies in the buffer that AppendPhase writes to.
    const double a = e.acceleration, v = e.velocity, p = e.position;
    // Constant acceleration over d: from a = 2, v = 1, p = 0 and d = 3 the new end has velocity 7
    // and position 12. A plan that ended at rest simply stands longer.
    b.AppendPhase(d, 0.0, a, a * d + v, (a / 2.0 * d + v) * d + p, true);
    profile_.Commit();
}

bool CaStopPrediction::AdvanceTo(const CaTimeStamp& t) {
    if (!IsValid()) return false;
    const double dt = StampDifference(t, reference_);
    // Written as a negation so that a NaN difference, as from a missing time, is refused along
    // with a step back.
    if (!(dt >= -kPredictionTimeTolerance)) return false;
    if (dt <= kPredictionTimeTolerance) return true;
    // Extending before dropping leaves a profile even when t lies past the end. With 0.05 s left
    // and dt = 0.1 the profile grows to 0.15001 s, and 0.05001 s remain after the cut.
    ContinueEndState(dt * kAdvanceContinuationFactor);
    const PhaseBuffer b = profile_.BeginWrite();
    b.DropPrefix(dt);
    profile_.Commit();
    // Has to move together with the dropped prefix, or each later query would be off by dt.
    reference_ = t;
    return true;
}

CaEvaluation CaStopPrediction::EvaluateAt(const CaTimeStamp& t) const {
    if (!IsValid()) return {kNoTimedMotionState, false};
    const double dt = StampDifference(t, reference_);
    // A NaN would slip past the comparison with the end time below.
    if (std::isnan(dt)) return {kNoTimedMotionState, false};
    if (dt > profile_.GetEndTime())
        return {MakeTimedMotionState(0.0, 0.0, profile_.GetEndPosition(), spaceId_, t), true};
    double p, v, a, j;
    if (!profile_.EvaluateAtTime(dt, p, v, a, j)) return {kNoTimedMotionState, false};
    return {MakeTimedMotionState(v, a, p, spaceId_, t), true};
}

void CaStopPrediction::ExtendToCover(const ICaPrediction& other) {
    if (!IsValid() || !other.IsValid()) return;
    // Durations are compared, not instants: 0.3 s against the other's 0.5 s adds 0.2 s, whatever
    // the two reference times are.
    const double d = StampDifference(other.GetEndTime(), other.GetReferenceTime()) - profile_.GetEndTime();
    if (d > 0.0) ContinueEndState(d);
}

CaTimeStamp CaStopPrediction::GetEndTime() const { return StampPlusSeconds(reference_, profile_.GetEndTime()); }

CaPositionRange CaStopPrediction::GetPositionRange() const {
    if (!IsValid()) return {kNoValueMarker, kNoSpaceId, kNoValueMarker, kNoSpaceId};
    const ValueRange r = profile_.GetPositionRange();
    return {r.lowest, spaceId_, r.highest, spaceId_};
}

void CaStopPrediction::ShiftPositions(double delta) {
    if (delta == 0.0 || !IsValid()) return;
    const PhaseBuffer b = profile_.BeginWrite();
    // The bound is inclusive because n phases have n + 1 records, the last one being the end
    // state.
    for (uint32_t k = 0; k <= b.Count(); ++k) b.records[k].position += delta;
    profile_.Commit();
}

// Positions are compared at equal profile time and the reference times do not enter, so both
// predictions should start at the same instant for the gap to be a real one. The same holds for
// DifferenceTo.
CaGapResult CaStopPrediction::MinimumGapTo(const ICaPrediction& other) const {
    // An invalid other would stop the module in its checked accessor; its
    // gap cannot be measured.
    if (!IsValid() || !other.IsValid() || other.GetSpaceId() != spaceId_) return {kNoValueMarker, kNoSpaceId};
    return {profile_.MinimumGapTo(other.GetProfile().Get()), spaceId_};
}

void CaStopPrediction::ExtendBy(double duration) {
    if (duration == 0.0 || !IsValid()) return;
    ContinueEndState(duration);
}

EightPhaseProfile CaStopPrediction::DifferenceTo(const ICaPrediction& other) const {
    if (!IsValid() || !other.IsValid() || other.GetSpaceId() != spaceId_) return EightPhaseProfile();
    return ComputeDifferenceProfile(profile_, other.GetProfile().Get());
}

CaLimitedEvaluation CaStopPrediction::EvaluateWithLimits(double t, const LimitBox& limits) const {
    if (!IsValid()) return {kNoValueMarker, kNoValueMarker, kNoValueMarker, false};
    // Starts at the marker, so a field the evaluation leaves unset does not read as a real value.
    ProfileState s{kNoValueMarker, kNoValueMarker, kNoValueMarker};
    const bool ok = EvaluateWithExtrapolation(profile_, t, s, limits);
    return {s.velocity, s.acceleration, s.position, ok};
}

EightPhaseProfile ComputeDifferenceProfile(const Profile& a, const Profile& b) {
    EightPhaseProfile result;
    const uint32_t na = a.Count(), nb = b.Count();
    // The sum is an upper bound: 5 + 4 phases are refused even if some ends coincide.
    if (na + nb > kDifferencePhases || a.records[0].time != 0.0 || b.records[0].time != 0.0) return result;
    const PhaseBuffer out = result.BeginWrite();
    const PhaseRecord& a0 = a.records[0];
    const PhaseRecord& b0 = b.records[0];
    // The starting difference and the jerks below determine the whole result; no other record
    // values of a or b are needed than the phase end times.
    out.Reset({a0.velocity - b0.velocity, a0.acceleration - b0.acceleration, a0.position - b0.position});
    uint32_t i = 1, j = 1;
    double last = 0.0;
    // The two lists' phase ends in time order; between two of them the
    // difference is one cubic, of the difference of the two jerks.
    while (na > 0 && nb > 0 && i <= na && j <= nb) {
        // With phase ends 1, 3 in a and 2, 3 in b the result has phases ending at 1, 2 and 3. The
        // loop stops when either list runs out, which limits it to the common span.
        const double ta = a.records[i].time, tb = b.records[j].time;
        const double boundary = tb < ta ? tb : ta;
        if (boundary > last && out.Count() < kDifferencePhases) {
            // Record i - 1 carries the jerk of the phase that ends at record i.
            out.AppendPhaseByJerk(boundary - last, a.records[i - 1].jerk - b.records[j - 1].jerk, true);
            last = boundary;
        }
        if (ta == tb) {
            ++i;
            ++j;
        } else if (tb < ta) {
            ++j;
        } else {
            ++i;
        }
    }
    result.Commit();
    return result;
}
