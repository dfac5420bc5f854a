/*
 * Answers stop predictions from a small ring of inline entries and plans anew only when no stored
 * entry fits. A lookup searches the ring, takes the busy counter for the change, then shifts a
 * matching entry or fills the next slot, and returns the entry through a handle. The counter is -1
 * during a change and otherwise counts live handles, so a handle must be released before the next
 * lookup on the same cache. An entry holds its prediction in the source's space or in the
 * requested one and converts states and end points when they are read.
 */
#include "collision/guard/prediction_cache.h"

#include <cmath>

#include "runtime/services/fatal.h"

namespace {

// An offset up to this size counts as none, so a prediction can still be made where offsets cannot
// be carried between the spaces.
constexpr double kNoOffsetTolerance = 1e-12;
constexpr double kStandingTolerance = 1e-12;

// The position travels in the key although matching ignores it: a hit is shifted by the difference
// between the new and the stored position.
TaggedState KeyOf(const TimedMotionState& s) {
    return {s.state.velocity, s.state.acceleration, s.state.position, s.state.spaceId};
}

}  // namespace

// --- entry -----------------------------------------------------------------

void CaCachedPrediction::Build(const CaStopProfileSource& source, const CaSpaceConverter& converter,
                               const TimedMotionState& s, int32_t space, const TaggedValue& offset) {
    // The entry keeps only the address. For entries of a cache this is the cache's own converter,
    // so a copy of an entry must not outlive that cache.
    converter_ = &converter;
    offset_ = {0.0, space};
    sourceSpace_ = source.GetSpaceId();
    requestedSpace_ = space;
    present_ = false;
    prediction_ = CaStopPrediction();

    // If the conversion below fails, these markers stay, and whether the entry gets a prediction
    // rests on the validity of what is planned from them.
    TaggedState inSource{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpaceId};
    if (const RtOptional<TaggedState> c = converter.ConvertState(KeyOf(s), sourceSpace_); c.Engaged())
        inSource = c.Value();
    const auto timed = [&](const TaggedState& x) {
        return MakeTimedMotionState(x.velocity, x.acceleration, x.position, x.spaceId, StampOf(s));
    };
    const RtOptional<SpaceLinkProperties> link = converter.Properties(sourceSpace_, space);
    // Without a link that carries distances an offset has no meaning in the requested space. The
    // plan is then made in the source's space, and only for an offset of practically zero; a
    // larger or NaN offset leaves the entry without prediction. Results are converted later, when
    // they are read.
    if (!link.Engaged() || (!link.Value().keepsDistances && !link.Value().mapsDistances)) {
        if (std::fabs(offset.value) <= kNoOffsetTolerance) {
            prediction_ = source.PlanStopPrediction(timed(inSource));
            present_ = prediction_.IsValid();
        }
    } else if (const RtOptional<TaggedState> inK = converter.ConvertState(inSource, space); inK.Engaged()) {
        // With a usable link the state is converted first and planned there, so the prediction
        // already lies in the requested space and reading it needs no conversion.
        prediction_ = source.PlanStopPrediction(timed(inK.Value()));
        present_ = prediction_.IsValid();
        if (present_) {
            prediction_.SetSpaceId(space);
            // The displacement is converted at the planned position, because a mapped distance can
            // depend on where it is measured.
            const RtOptional<TaggedValue> o =
                converter.ConvertDisplacement(offset, {inK.Value().position, space}, space);
            if (o.Engaged()) {
                offset_ = o.Value();
                if (offset_.value != 0.0) prediction_.ShiftPositions(offset_.value);
            }
        }
    }
    // Drops what an invalid plan left behind, so an entry without prediction holds a default one.
    if (!present_) prediction_ = CaStopPrediction();
    evaluator_ = source.MakeRangeEvaluator();
    rangeComputed_ = false;
    // The key is the state as asked, before any conversion, so the same question matches again. It
    // is set even when planning failed: a repeated question then finds the empty entry instead of
    // planning again.
    key_ = KeyOf(s);
}

void CaCachedPrediction::BuildEmpty(const CaSpaceConverter& converter, int32_t space) {
    converter_ = &converter;
    offset_ = {0.0, space};
    requestedSpace_ = space;
    present_ = false;
    prediction_ = CaStopPrediction();
    rangeComputed_ = false;
    key_ = {kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpaceId};
}

TaggedValue CaCachedPrediction::InRequested(const TaggedValue& v) const {
    if (v.spaceId == requestedSpace_) return v;
    if (!converter_) return {kNoValueMarker, kNoSpaceId};
    const RtOptional<TaggedValue> c = converter_->ConvertValue(v, requestedSpace_);
    return c.Engaged() ? c.Value() : TaggedValue{kNoValueMarker, kNoSpaceId};
}

// Copies everything first, so the time survives and only the three motion values are replaced. On
// false, out already carries the requested space with unconverted values, and the caller must
// discard it.
bool CaCachedPrediction::ToRequested(const TimedMotionState& s, TimedMotionState& out) const {
    out = s;
    out.state.spaceId = requestedSpace_;
    if (s.state.spaceId == requestedSpace_) return true;
    if (!converter_) return false;
    const RtOptional<TaggedState> c = converter_->ConvertState(KeyOf(s), requestedSpace_);
    if (!c.Engaged()) return false;
    out.state.velocity = c.Value().velocity;
    out.state.acceleration = c.Value().acceleration;
    out.state.position = c.Value().position;
    return true;
}

// Unwraps a cached entry so that the calculation runs on the two inner predictions. Equal
// requested spaces are not enough: one prediction may be held in the source's space and the other
// in the requested one, and their raw positions would not compare. Null makes the callers answer
// without a value.
const ICaPrediction* CaCachedPrediction::Comparable(const ICaPrediction& other) const {
    if (!present_) return nullptr;
    if (const auto* cached = dynamic_cast<const CaCachedPrediction*>(&other)) {
        if (!cached->present_ || cached->requestedSpace_ != requestedSpace_ ||
            prediction_.GetSpaceId() != cached->prediction_.GetSpaceId())
            return nullptr;
        return &cached->prediction_;
    }
    return &other;
}

TaggedValue CaCachedPrediction::GetEndPosition() const {
    if (!present_) return {kNoValueMarker, kNoSpaceId};
    return InRequested(prediction_.GetEndPosition());
}

TaggedValue CaCachedPrediction::GetStartPosition() const {
    if (!present_) return {kNoValueMarker, kNoSpaceId};
    return InRequested(prediction_.GetStartPosition());
}

TimedMotionState CaCachedPrediction::GetStartState() const {
    TimedMotionState out;
    if (!present_ || !ToRequested(prediction_.GetStartState(), out)) return kNoTimedMotionState;
    return out;
}

bool CaCachedPrediction::AdvanceTo(const CaTimeStamp& t) {
    if (!present_) return false;
    // Advancing changes the phases the stored range was computed from, so the next query must
    // compute it again.
    rangeComputed_ = false;
    return prediction_.AdvanceTo(t);
}

CaEvaluation CaCachedPrediction::EvaluateAt(const CaTimeStamp& t) const {
    if (!present_) return {kNoTimedMotionState, false};
    const CaEvaluation r = prediction_.EvaluateAt(t);
    if (!r.valid) return r;
    TimedMotionState s;
    if (!ToRequested(r.state, s)) return {kNoTimedMotionState, false};
    return {s, true};
}

void CaCachedPrediction::ExtendToCover(const ICaPrediction& other) {
    if (!present_) return;
    if (const auto* cached = dynamic_cast<const CaCachedPrediction*>(&other)) {
        if (cached->present_) prediction_.ExtendToCover(cached->prediction_);
        return;
    }
    prediction_.ExtendToCover(other);
}

CaTimeStamp CaCachedPrediction::GetEndTime() const { return present_ ? prediction_.GetEndTime() : kCaNoTimeStamp; }

CaTimeStamp CaCachedPrediction::GetReferenceTime() const {
    return present_ ? prediction_.GetReferenceTime() : kCaNoTimeStamp;
}

// Computed on first use and kept in mutable fields. The range is given in the space the prediction
// is held in, which can differ from the requested one; the ids in the result tell which.
CaPositionRange CaCachedPrediction::GetPositionRange() const {
    if (!present_ || !prediction_.IsValid()) return {kNoValueMarker, kNoSpaceId, kNoValueMarker, kNoSpaceId};
    if (!rangeComputed_) {
        const ValueRange r = evaluator_.PositionRange(prediction_.Phases());
        const int32_t id = prediction_.GetSpaceId();
        range_ = {r.lowest, id, r.highest, id};
        rangeComputed_ = true;
    }
    return range_;
}

void CaCachedPrediction::ShiftPositions(double delta) {
    if (!present_ || delta == 0.0) return;
    prediction_.ShiftPositions(delta);
    // A pure shift moves both ends alike, so the stored range is corrected instead of recomputed:
    // 2 to 5 shifted by 1.5 becomes 3.5 to 6.5.
    if (rangeComputed_) {
        range_.min += delta;
        range_.max += delta;
    }
}

CaGapResult CaCachedPrediction::MinimumGapTo(const ICaPrediction& other) const {
    const ICaPrediction* o = Comparable(other);
    if (!o) return {kNoValueMarker, kNoSpaceId};
    return prediction_.MinimumGapTo(*o);
}

void CaCachedPrediction::ExtendBy(double duration) {
    if (present_) prediction_.ExtendBy(duration);
}

EightPhaseProfile CaCachedPrediction::DifferenceTo(const ICaPrediction& other) const {
    const ICaPrediction* o = Comparable(other);
    if (!o) return EightPhaseProfile();
    return prediction_.DifferenceTo(*o);
}

// The limits are applied in the prediction's own space and only the result is converted. The time
// stamp passed along is a placeholder, since just the three motion values are read back.
CaLimitedEvaluation CaCachedPrediction::EvaluateWithLimits(double t, const LimitBox& limits) const {
    if (!present_) return {kNoValueMarker, kNoValueMarker, kNoValueMarker, false};
    const CaLimitedEvaluation r = prediction_.EvaluateWithLimits(t, limits);
    if (!r.valid || prediction_.GetSpaceId() == requestedSpace_) return r;
    TimedMotionState s;
    if (!ToRequested(MakeTimedMotionState(r.velocity, r.acceleration, r.position, prediction_.GetSpaceId(),
                                          kCaNoTimeStamp),
                     s))
        return {kNoValueMarker, kNoValueMarker, kNoValueMarker, false};
    return {s.state.velocity, s.state.acceleration, s.state.position, true};
}

// --- handle ----------------------------------------------------------------

CaPredictionHandle::CaPredictionHandle(int32_t* busy, CaCachedPrediction* entry) : busy_(busy), entry_(entry) {
    // A negative counter means an entry is being rewritten, and a reference taken now could see it
    // half changed.
    if (*busy_ < 0) RaiseFatalError(kFatalCacheChanging);
    ++*busy_;
}

// --- cache -----------------------------------------------------------------

CaPredictionCache::CaPredictionCache() { InitEmptyPredictionCache(); }

void CaPredictionCache::InitPredictionCache(const CaStopProfileSource& source, const RtSharedPtr<CSpaceGraph>& graph,
                                            const CaDynamicLimits& limits, const TaggedValue& defaultOffset,
                                            int32_t side) {
    // The reset comes first because it checks the busy counter before the limits, offset and side
    // are replaced.
    ResetCache(source, graph);
    neighbourLimits_ = limits;
    defaultOffset_ = defaultOffset;
    side_ = side;
}

void CaPredictionCache::InitEmptyPredictionCache() {
    InitPredictionCache(CaStopProfileSource(), RtSharedPtr<CSpaceGraph>(), CaDynamicLimits{},
                        {kNoValueMarker, kNoSpaceId}, 0);
}

void CaPredictionCache::ResetCache(const CaStopProfileSource& source, const RtSharedPtr<CSpaceGraph>& graph) {
    if (busy_ != 0) RaiseFatalError(kFatalCacheInUse);
    for (int i = 0; i < kEntries; ++i) entries_[i] = CaCachedPrediction();
    // Starting at the last index makes the first NextSlot wrap to slot 0.
    ring_ = kEntries - 1;
    count_ = 0;
    busy_ = 0;
    source_ = source;
    converter_ = CaSpaceConverter(graph);
}

void CaPredictionCache::BeginChange() {
    if (busy_ != 0) RaiseFatalError(kFatalCacheInUse);
    busy_ = -1;
}

CaPredictionHandle CaPredictionCache::HandOut(int index) {
    // Ends the change before the handle is made, since the handle's constructor refuses a negative
    // counter. The counter goes from -1 to 0 and then to 1.
    busy_ = 0;
    return CaPredictionHandle(&busy_, &entries_[index]);
}

int CaPredictionCache::FindKeyed(const TaggedState& key, int32_t space) const {
    for (int i = 0; i < count_; ++i) {
        // Walks from the newest entry back; adding kEntries keeps the operand from going negative.
        // With ring_ at 1 and four entries the order is 1, 0, 3, 2.
        const int index = static_cast<int>((ring_ - i + kEntries) % kEntries);
        if (entries_[index].Matches(key, space)) return index;
    }
    return -1;
}

// Replacement follows the order of filling; a hit does not move an entry up. With ring_ at 1 and
// keep at 2 the result is 3, so slot 2 survives and the ring goes on from 3.
int CaPredictionCache::NextSlot(int keep) {
    int index = static_cast<int>((ring_ + 1) % kEntries);
    if (index == keep) index = (index + 1) % kEntries;
    ring_ = index;
    if (count_ < kEntries) ++count_;
    return index;
}

void CaPredictionCache::Shift(CaCachedPrediction& e, double position, const CaTimeStamp& t) {
    // The difference has to be taken before the key position is overwritten. A key at 10 and a new
    // position of 12 move the prediction by 2 and leave the key at 12.
    e.ShiftPositions(position - e.Key().position);
    e.SetReferenceTime(t);
    e.SetKeyPosition(position);
}

CaPredictionHandle CaPredictionCache::Lookup(const TimedMotionState& s, int32_t space) {
    const int hit = FindKeyed(KeyOf(s), space);
    BeginChange();
    if (hit >= 0) {
        Shift(entries_[hit], s.state.position, StampOf(s));
        return HandOut(hit);
    }
    const int index = NextSlot(-1);
    entries_[index].Build(source_, converter_, s, space, {0.0, space});
    return HandOut(index);
}

CaPredictionHandle CaPredictionCache::LookupAt(const TimedMotionState& s, int32_t space, const CaTimeStamp& t) {
    CaPredictionHandle e0 = Lookup(s, space);
    const int from = static_cast<int>(e0.Get() - entries_);
    const CaEvaluation r = e0->EvaluateAt(t);
    // r is a copy, so the handle can go. It has to go here, because BeginChange raises a fatal
    // error while one is held.
    e0.Release();
    BeginChange();
    if (!r.valid) {
        // The entry found first is spared, so a failed question about one instant does not cost
        // the prediction it was asked of.
        const int index = NextSlot(from);
        entries_[index].BuildEmpty(converter_, space);
        return HandOut(index);
    }
    const TaggedState key = KeyOf(r.state);
    // The search uses the state reached at t, already in the requested space, and may find any
    // stored entry, including the one evaluated above.
    if (const int hit = FindKeyed(key, space); hit >= 0) {
        Shift(entries_[hit], key.position, StampOf(r.state));
        return HandOut(hit);
    }
    const int index = NextSlot(from);
    CaCachedPrediction& e = entries_[index];
    // Advances a copy, so the prediction of s stays available for other instants; this is why
    // NextSlot must not return the source slot.
    e = entries_[from];
    e.AdvanceTo(t);
    // The key is read from the advanced prediction itself, so key and content describe the same
    // state.
    const CaEvaluation k = e.EvaluateAt(t);
    if (!k.valid)
        e.BuildEmpty(converter_, space);
    else
        e.SetKey(KeyOf(k.state));
    return HandOut(index);
}

CaPredictionHandle CaPredictionCache::LookupNeighbourAt(const TimedMotionState& n, int64_t t, bool standstill,
                                                        int32_t space) {
    // The neighbour ahead gets its lowest jerk and the one behind its highest, which is the motion
    // that closes the gap. Only a neighbour with practically no velocity and acceleration whose
    // flag is also set is kept without jerk.
    double jerk = side_ == 0 ? neighbourLimits_.jerkMin : neighbourLimits_.jerkMax;
    if (std::fabs(n.state.velocity) <= kStandingTolerance && std::fabs(n.state.acceleration) <= kStandingTolerance &&
        standstill)
        jerk = 0.0;
    TimedAxisState advanced{};
    AdvanceTimedState(advanced, n.state, t - n.state.time, jerk, neighbourLimits_.Box());
    const TimedMotionState s{{advanced.velocity, advanced.acceleration, advanced.position, n.state.spaceId, t}, 0.0};

    int hit = -1;
    for (int i = 0; i < count_ && hit < 0; ++i) {
        const int index = static_cast<int>((ring_ - i + kEntries) % kEntries);
        const CaCachedPrediction& e = entries_[index];
        const TimedMotionState start = e.GetStartState();
        // Velocity and acceleration are compared with the start of the stored prediction, not with
        // the key; only the space comes from the key. The comparison is exact, so a tiny
        // difference leads to a new plan.
        if (start.state.velocity == s.state.velocity && start.state.acceleration == s.state.acceleration &&
            e.Key().spaceId == s.state.spaceId && e.RequestedSpace() == space)
            hit = index;
    }
    BeginChange();
    if (hit >= 0) {
        CaCachedPrediction& e = entries_[hit];
        // The shift is measured in the neighbour's space and converted at the old key position.
        // Key 10 and new position 12 give a displacement of 2 at 10, which may have another length
        // in the requested space.
        const RtOptional<TaggedValue> d = converter_.ConvertDisplacement(
            {s.state.position - e.Key().position, s.state.spaceId}, {e.Key().position, e.Key().spaceId}, space);
        if (d.Engaged()) {
            e.ShiftPositions(d.Value().value);
            e.SetReferenceTime({t, 0.0});
            e.SetKeyPosition(s.state.position);
            return HandOut(hit);
        }
        // The shift could not be converted. The matching entry is left as it was, and an empty one
        // goes into another slot.
        const int index = NextSlot(hit);
        entries_[index].BuildEmpty(converter_, space);
        return HandOut(index);
    }
    const int index = NextSlot(-1);
    entries_[index].Build(source_, converter_, s, space, defaultOffset_);
    return HandOut(index);
}
