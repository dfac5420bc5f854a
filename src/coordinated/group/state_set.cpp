/*
 * Keeps the chart views of one tool position consistent with a common frame or pose. An update
 * takes the frame and the matching view from a motion state, converts the other views back from
 * that frame, picks the solution nearest a reference, and copies the additional axes last. The
 * frame therefore has to be stored before any view is derived. Errors return at once without
 * undoing earlier steps, so a failed update can leave a set partly new. The last functions convert
 * between state sets and position sets, where derivatives are dropped or filled with zeros.
 */
#include "coordinated/group/state_set.h"

#include <cstring>

namespace {
namespace state_set_detail {

// Sized by the chart; a chart of more coordinates than the inline arrays
// hold is refused rather than written past them.
HRESULT CoordinateCountOf(const CMcsChart* chart, uint64_t& n) {
    // No chart counts as zero coordinates and is accepted, so an entry without a chart can be
    // made. Position entries are held to the same kStateSetJets bound.
    n = chart ? chart->GetDofCount() : 0;
    return n > kStateSetJets ? kHrStateSetCountMismatch : S_OK_;
}

McsChartRequest ConversionRequest(uint32_t orderWord) {
    McsChartRequest request = MotionStateChartRequest(3);
    SetMcsOrderWord(request, orderWord);
    return request;
}

HRESULT OptionsFromPose(CMcsChart& chart, const Frame3x4& pose, uint8_t options[16]) {
    // The present options seed the configuration the chart is given. They are overwritten only
    // when the chart's answer is no failure, so a failed query keeps the old bytes.
    McsConfiguration configuration = ConfigurationOfOptions(options);
    const HRESULT r = chart.GetConfigurationFromPose(&pose, &configuration);
    if (!ChartAnswerFailed(r)) std::memcpy(options, &configuration, 16);
    return ChartAnswerAsResult(r);
}

void PositionsAsJets(const double* values, uint64_t n, CoordinateJet* jets) {
    for (uint64_t i = 0; i < n; ++i) jets[i] = {values[i], 0, 0, 0};
}

// Coordinates of the motion state's chart part: velocity-level count less
// the axes; -1 when the vectors hold fewer values than the axes.
int64_t ChartCoordinateCount(const CMotionState& state) {
    // The subtraction is signed on purpose: 2 velocities with 4 axes give -2, which equals no
    // entry's count, where unsigned arithmetic would wrap to a huge number.
    return int64_t(state.velocity.Count()) - int64_t(state.descriptor.additionalAxisCount);
}

HRESULT CopyAxes(CoordinateJet* axes, uint64_t& axisCount, const CMotionState& state) {
    const uint64_t k = state.descriptor.additionalAxisCount;
    // Checked before the subtractions below, which are unsigned and would wrap if a vector held
    // fewer values than there are axes.
    if (k > kStateSetAxes || state.position.Count() < k || state.velocity.Count() < k) return kHrStateSetCountMismatch;
    // The axes are the last k values of each vector. Positions and velocities get separate offsets
    // because their counts may differ: with 7 positions, 6 velocities and one axis, the axis is
    // read at position 6 and velocity 5.
    const uint64_t p = state.position.Count() - k, v = state.velocity.Count() - k;
    for (uint64_t i = 0; i < k; ++i) {
        axes[i].pos = state.position[p + i];
        axes[i].vel = state.velocity[v + i];
        // Acceleration and jerk follow the velocity layout and may be shorter or empty; a value
        // that is not there reads as zero.
        axes[i].acc = v + i < state.acceleration.Count() ? state.acceleration[v + i] : 0.0;
        axes[i].jerk = v + i < state.jerk.Count() ? state.jerk[v + i] : 0.0;
    }
    axisCount = k;
    return S_OK_;
}

HRESULT SizeAxes(CoordinateJet* axes, uint64_t& axisCount, uint64_t k) {
    if (k > kStateSetAxes) return kHrStateSetCountMismatch;
    // Only axes that are new get zeroed; those already counted keep their values. Growing from 2
    // to 4 clears indices 2 and 3, and shrinking just lowers the count.
    for (uint64_t i = axisCount; i < k; ++i) axes[i] = {0, 0, 0, 0};
    axisCount = k;
    return S_OK_;
}

// The motion state's view taken over by entry e.
HRESULT TakeJetsFromMotionState(StateSetEntry& e, const CMotionState& state) {
    const int64_t n = ChartCoordinateCount(state);
    // The velocity count less the axes must equal the entry's jet count exactly, while the
    // position vector only has to be long enough. Nothing in the entry has changed when this
    // fails.
    if (n != int64_t(e.jetCount) || state.position.Count() < e.jetCount) return kHrStateSetCountMismatch;
    for (uint64_t i = 0; i < e.jetCount; ++i) {
        e.jets[i].pos = state.position[i];
        e.jets[i].vel = state.velocity[i];
        e.jets[i].acc = i < state.acceleration.Count() ? state.acceleration[i] : 0.0;
        e.jets[i].jerk = i < state.jerk.Count() ? state.jerk[i] : 0.0;
    }
    // The working configuration has to follow the new jets, since later conversions of this view
    // from a frame are handed it.
    return ChartAnswerAsResult(e.chart->GetConfigurationFromJets(e.jets, &e.context.working));
}

// The frame from the motion state and the view on its chart (matched by
// IsSameChart; none is allowed) from its vectors.
HRESULT TakeMotionStateView(StateSet& set, const CMotionState& state, StateSetEntry*& e) {
    e = FindStateSetEntry(set, state.descriptor.chart.Get());
    // The frame is taken even when no view matches. The caller then gets a null e, which skips
    // nothing, so all views are derived from this frame.
    set.frame = state.frame;
    return e ? TakeJetsFromMotionState(*e, state) : S_OK_;
}

HRESULT AppendStateSetEntry(StateSet& set, const RtSharedPtr<CMcsChart>& chart) {
    if (set.entryCount >= kStateSetEntries) return kHrStateSetNoView;
    // A temporary copy of the pointer is handed over, so the caller's chart reference survives the
    // move. The count rises only after success, which keeps a refused entry out of the set.
    const HRESULT r = MakeStateSetEntry(set.entries[set.entryCount], RtSharedPtr<CMcsChart>(chart));
    if (r < 0) return r;
    ++set.entryCount;
    return S_OK_;
}

const PositionSetEntry* SameChartEntry(const PositionSet& set, const CMcsChart* chart) {
    return FindPositionSetEntry(set, chart);
}

const StateSetEntry* SameChartEntry(const StateSet& set, const CMcsChart* chart) {
    // Compares the chart pointers themselves, whereas FindStateSetEntry asks IsSameChart. A
    // reference view must therefore hold the very same chart object to be found here.
    for (uint64_t i = 0; i < set.entryCount; ++i)
        if (set.entries[i].chart.Get() == chart) return &set.entries[i];
    return nullptr;
}

}  // namespace state_set_detail
}  // namespace

// ---- Entries ------------------------------------------------------------------------------

HRESULT MakeStateSetEntry(StateSetEntry& entry, RtSharedPtr<CMcsChart>&& chart) {
    // The count is checked before the chart is moved, so a refusal leaves both the entry and the
    // caller's pointer as they were.
    uint64_t n = 0;
    const HRESULT r = state_set_detail::CoordinateCountOf(chart.Get(), n);
    if (r < 0) return r;
    entry.chart = static_cast<RtSharedPtr<CMcsChart>&&>(chart);
    entry.context = ChartConversionContext();
    for (uint64_t i = 0; i < kStateSetJets; ++i) entry.jets[i] = {0, 0, 0, 0};
    entry.jetCount = n;
    if (entry.chart) entry.chart->GetConfigurationFromJets(entry.jets, &entry.context.working);
    return S_OK_;
}

HRESULT MakePositionSetEntry(PositionSetEntry& entry, RtSharedPtr<CMcsChart>&& chart) {
    uint64_t n = 0;
    const HRESULT r = state_set_detail::CoordinateCountOf(chart.Get(), n);
    if (r < 0) return r;
    entry.chart = static_cast<RtSharedPtr<CMcsChart>&&>(chart);
    // Unlike the state form, this does not ask the chart for a configuration of the zero values.
    // The context stays fresh until a caller fills it.
    entry.context = ChartConversionContext();
    for (uint64_t i = 0; i < kPositionSetEntryValues; ++i) entry.values[i] = 0;
    entry.valueCount = n;
    return S_OK_;
}

void AssignCoordinateJets(StateSetEntry& entry, const CoordinateJet* first, const CoordinateJet* last) {
    uint64_t n = 0;
    // Jets beyond the inline array are dropped without an error: a range of 8 stores 6 and sets
    // jetCount to 6. Slots after a shorter range keep their old contents, so readers must respect
    // jetCount.
    for (const CoordinateJet* j = first; j != last && n < kStateSetJets; ++j) entry.jets[n++] = *j;
    entry.jetCount = n;
}

void DestroyStateSetEntries(StateSet& set, uint64_t first, uint64_t last) {
    // Releases the chart references only. entryCount is not lowered, so the caller has to reset it
    // before the set is searched again.
    for (uint64_t i = first; i < last && i < kStateSetEntries; ++i) set.entries[i].chart.Reset();
}

StateSetEntry* FindStateSetEntry(StateSet& set, const CMcsChart* chart) {
    for (uint64_t i = 0; i < set.entryCount; ++i)
        if (IsSameChart(set.entries[i].chart.Get(), chart)) return &set.entries[i];
    return nullptr;
}

// ---- Per-entry conversions -------------------------------------------------------------------

HRESULT StateSetEntryFromFrameState(StateSetEntry& entry, const StateSet& set) {
    if (!entry.chart) return kHrStateSetNoView;
    CMcsChart& chart = *entry.chart;
    const McsChartRequest request = state_set_detail::ConversionRequest(kMcsOrdersPosToJerk);
    // The result goes straight into entry.jets, with the working configuration as input. A caller
    // that needs the previous jets to choose the nearest solution must copy them before this call.
    const HRESULT r = chart.FrameAdapter()->FromTargetJets(&request, &set.frame, &entry.context.working, entry.jets);
    if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
    return state_set_detail::OptionsFromPose(chart, set.frame.pose, entry.context.options);
}

HRESULT UpdateStateSetEntryNear(StateSetEntry& entry, const StateSet& set, const StateSetEntry& reference) {
    if (&entry != &reference) {
        // Starting from the reference's jets and configuration gives the conversion the
        // reference's branch to work from. When the entry is its own reference, both are already
        // in place.
        for (uint64_t i = 0; i < kStateSetJets; ++i) entry.jets[i] = reference.jets[i];
        entry.context.working = reference.context.working;
    }
    // The reference may be the entry itself: its jets are read before they change.
    CoordinateJet near[kStateSetJets];
    for (uint64_t i = 0; i < kStateSetJets; ++i) near[i] = reference.jets[i];
    const HRESULT r = StateSetEntryFromFrameState(entry, set);
    if (r < 0) return r;
    return ChartAnswerAsResult(entry.chart->SelectJetsNearReference(near, entry.jets));
}

HRESULT UpdateStateSetEntryNearPositions(StateSetEntry& entry, const StateSet& set, const PositionSetEntry& reference) {
    const uint64_t n = entry.jetCount < kStateSetJets ? entry.jetCount : kStateSetJets;
    // A position reference has no derivatives, so only the positions are seeded here; the
    // conversion from the frame then supplies the jets.
    for (uint64_t i = 0; i < n; ++i) entry.jets[i].pos = reference.values[i];
    entry.context.working = reference.context.working;
    const HRESULT r = StateSetEntryFromFrameState(entry, set);
    if (r < 0) return r;
    // Zero-initialised, so coordinates past n and all derivatives have defined values when the
    // chart compares.
    CoordinateJet near[kStateSetJets] = {};
    state_set_detail::PositionsAsJets(reference.values, n, near);
    return ChartAnswerAsResult(entry.chart->SelectJetsNearReference(near, entry.jets));
}

HRESULT PositionSetEntryFromPose(PositionSetEntry& entry, const Frame3x4& pose) {
    if (!entry.chart) return kHrStateSetNoView;
    CMcsChart& chart = *entry.chart;
    const McsChartRequest request = state_set_detail::ConversionRequest(kMcsOrdersPosVelAcc);
    const HRESULT r = chart.FrameAdapter()->FromTargetPositions(&request, &pose, &entry.context.working, entry.values);
    if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
    return state_set_detail::OptionsFromPose(chart, pose, entry.context.options);
}

HRESULT UpdatePositionSetEntryNear(PositionSetEntry& entry, const PositionSet& set, const PositionSetEntry& reference) {
    if (&entry != &reference) {
        for (uint64_t i = 0; i < kPositionSetEntryValues; ++i) entry.values[i] = reference.values[i];
        entry.context.working = reference.context.working;
    }
    double near[kPositionSetEntryValues];
    // Copied before the conversion overwrites entry.values, because the reference may be this very
    // entry and its old values decide which solution is nearest.
    for (uint64_t i = 0; i < kPositionSetEntryValues; ++i) near[i] = reference.values[i];
    const HRESULT r = PositionSetEntryFromPose(entry, set.pose);
    if (r < 0) return r;
    return ChartAnswerAsResult(entry.chart->SelectPositionsNearReference(near, entry.values));
}

// ---- Whole sets --------------------------------------------------------------------------------

HRESULT ResolveOtherStateSetEntries(StateSet& set, const StateSet& reference, const StateSetEntry* skip) {
    for (uint64_t i = 0; i < set.entryCount; ++i) {
        StateSetEntry& e = set.entries[i];
        if (&e == skip) continue;
        HRESULT r;
        // With the set as its own reference, each view's old positions are saved before conversion
        // and serve as the reference, with derivatives left at zero.
        if (&reference == &set) {
            CoordinateJet kept[kStateSetJets] = {};
            for (uint64_t k = 0; k < e.jetCount && k < kStateSetJets; ++k) kept[k] = {e.jets[k].pos, 0, 0, 0};
            r = StateSetEntryFromFrameState(e, set);
            if (r >= 0) r = ChartAnswerAsResult(e.chart->SelectJetsNearReference(kept, e.jets));
        } else {
            const StateSetEntry* ref = state_set_detail::SameChartEntry(reference, e.chart.Get());
            // A view whose chart object is absent from the reference ends the whole pass, though
            // its chart could still convert the frame. Entries handled earlier in the loop stay
            // updated.
            r = ref ? UpdateStateSetEntryNear(e, set, *ref) : kHrStateSetNoView;
        }
        if (r < 0) return r;
    }
    return S_OK_;
}

HRESULT ResolveOtherPositionSetEntries(PositionSet& set, const PositionSet& reference, const PositionSetEntry* skip) {
    for (uint64_t i = 0; i < set.entryCount && i < kPositionSetEntries; ++i) {
        PositionSetEntry& e = set.entries[i];
        if (&e == skip) continue;
        const PositionSetEntry* ref = state_set_detail::SameChartEntry(reference, e.chart.Get());
        // No separate branch is needed for a set that is its own reference:
        // UpdatePositionSetEntryNear saves the old values before it converts.
        const HRESULT r = ref ? UpdatePositionSetEntryNear(e, set, *ref) : kHrStateSetNoView;
        if (r < 0) return r;
    }
    return S_OK_;
}

HRESULT UpdateStateSetFromMotionState(StateSet& set, const CMotionState& state, const StateSet& reference) {
    using namespace state_set_detail;
    // Only an empty set takes its views from the reference. A set that already has views keeps its
    // charts, and the reference must then cover those being derived.
    if (set.entryCount == 0) {
        for (uint64_t i = 0; i < reference.entryCount; ++i) {
            const HRESULT r = AppendStateSetEntry(set, reference.entries[i].chart);
            if (r < 0) return r;
        }
        const HRESULT sized = SizeAxes(set.axes, set.axisCount, state.descriptor.additionalAxisCount);
        if (sized < 0) return sized;
    }
    StateSetEntry* e = nullptr;
    HRESULT r = TakeMotionStateView(set, state, e);
    if (r < 0) return r;
    r = ResolveOtherStateSetEntries(set, reference, e);
    if (r < 0) return r;
    // The axes come last, so an error in any view returns with the new frame stored but the old
    // axes still in the set.
    return CopyAxes(set.axes, set.axisCount, state);
}

HRESULT UpdateStateSetFromMotionStateAndPositions(StateSet& set, const CMotionState& state,
                                                  const PositionSet& reference) {
    using namespace state_set_detail;
    if (set.entryCount == 0) {
        for (uint64_t i = 0; i < reference.entryCount && i < kPositionSetEntries; ++i) {
            const HRESULT r = AppendStateSetEntry(set, reference.entries[i].chart);
            if (r < 0) return r;
        }
        // An empty reference leaves nothing to copy charts from, so the motion state's own chart
        // becomes the single view. When the lookup matches it, no other view needs a reference.
        if (reference.entryCount == 0) {
            const HRESULT r = AppendStateSetEntry(set, state.descriptor.chart);
            if (r < 0) return r;
        }
        const HRESULT r = SizeAxes(set.axes, set.axisCount, state.descriptor.additionalAxisCount);
        if (r < 0) return r;
    }
    StateSetEntry* e = nullptr;
    const HRESULT taken = TakeMotionStateView(set, state, e);
    if (taken < 0) return taken;
    // Same pass as ResolveOtherStateSetEntries, but the reference holds positions only. The view
    // taken from the motion state is skipped, as its jets are already the source values.
    for (uint64_t i = 0; i < set.entryCount; ++i) {
        StateSetEntry& other = set.entries[i];
        if (&other == e) continue;
        const PositionSetEntry* ref = SameChartEntry(reference, other.chart.Get());
        const HRESULT r = ref ? UpdateStateSetEntryNearPositions(other, set, *ref) : kHrStateSetNoView;
        if (r < 0) return r;
    }
    return CopyAxes(set.axes, set.axisCount, state);
}

HRESULT SetStateSetFromChartEntry(StateSet& set, const StateSetEntry& entry, const StateSet& reference) {
    if (!entry.chart) return kHrStateSetNoView;
    const McsChartRequest request = state_set_detail::ConversionRequest(kMcsOrdersPosToJerk);
    // The way to the frame uses the configuration in the option bytes, while the way back from the
    // frame uses context.working.
    const McsConfiguration options = ConfigurationOfOptions(entry.context.options);
    const HRESULT r = entry.chart->FrameAdapter()->ToTargetJets(&request, entry.jets, &options, &set.frame);
    if (ChartAnswerFailed(r)) return ChartAnswerAsResult(r);
    StateSetEntry* stored = FindStateSetEntry(set, entry.chart.Get());
    if (!stored) {
        if (set.entryCount >= kStateSetEntries) return kHrStateSetNoView;
        stored = &set.entries[set.entryCount++];
    }
    // The entry may already be the one stored in this set, in which case there is nothing to copy.
    // Otherwise its chart, context and jets are taken over unchanged, since the frame was computed
    // from them.
    if (stored != &entry) {
        stored->chart = entry.chart;
        stored->context = entry.context;
        AssignCoordinateJets(*stored, entry.jets, entry.jets + entry.jetCount);
    }
    // The stored view is skipped so that it keeps the given coordinates; the others are derived
    // from the new frame. The set's axes are not touched.
    return ResolveOtherStateSetEntries(set, reference, stored);
}

HRESULT StateSetToMotionState(const StateSet& set, CMotionState& state, const StateDescriptor& descriptor) {
    const StateSetEntry* e = nullptr;
    for (uint64_t i = 0; i < set.entryCount && !e; ++i)
        if (IsSameChart(set.entries[i].chart.Get(), descriptor.chart.Get())) e = &set.entries[i];
    if (!e) return kHrStateSetNoView;
    // Only the chart comes from the given descriptor. The axis count is the set's own, and the
    // remaining fields keep their defaults.
    StateDescriptor own;
    own.chart = descriptor.chart;
    own.additionalAxisCount = uint32_t(set.axisCount);
    SetStateDescriptor(state, own);
    const uint64_t n = e->jetCount;
    // The new descriptor is already in the state when this check fails, so a caller must not go on
    // using the state after a mismatch.
    if (state.position.Count() < n + set.axisCount || state.velocity.Count() < n + set.axisCount)
        return kHrStateSetCountMismatch;
    AxisValueVector* vectors[4] = {&state.position, &state.velocity, &state.acceleration, &state.jerk};
    for (uint64_t i = 0; i < n + set.axisCount; ++i) {
        // Chart coordinates come first, then the axes: with 6 jets and 2 axes, indices 6 and 7
        // take axes[0] and axes[1].
        const CoordinateJet& j = i < n ? e->jets[i] : set.axes[i - n];
        const double values[4] = {j.pos, j.vel, j.acc, j.jerk};
        for (int k = 0; k < 4; ++k)
            if (i < vectors[k]->Count()) (*vectors[k])[i] = values[k];
    }
    return UpdateFrameStateFromCoordinates(state, 3);
}

HRESULT UpdatePositionSetFromMotionState(PositionSet& set, const CMotionState& state, const PositionSet& reference) {
    if (set.entryCount == 0) {
        for (uint64_t i = 0; i < reference.entryCount && i < kPositionSetEntries; ++i) {
            const HRESULT r = MakePositionSetEntry(set.entries[i], RtSharedPtr<CMcsChart>(reference.entries[i].chart));
            if (r < 0) return r;
            // Raised after each entry succeeds, so the count never includes an entry that was
            // refused.
            set.entryCount = i + 1;
        }
    }
    // The lookup only returns a const entry. Casting it away is valid because the entry belongs to
    // the non-const set passed in.
    PositionSetEntry* e = const_cast<PositionSetEntry*>(FindPositionSetEntry(set, state.descriptor.chart.Get()));
    set.pose = state.frame.pose;
    if (e) {
        // This view keeps the option bytes of the motion state's descriptor, whereas the derived
        // views get theirs from the pose.
        std::memcpy(e->context.options, state.descriptor.options, 16);
        const int64_t n = state_set_detail::ChartCoordinateCount(state);
        if (n != int64_t(e->valueCount) || state.position.Count() < e->valueCount) return kHrStateSetCountMismatch;
        for (uint64_t i = 0; i < e->valueCount; ++i) e->values[i] = state.position[i];
        const HRESULT r = ChartAnswerAsResult(e->chart->GetConfigurationFromPositions(e->values, &e->context.working));
        if (r < 0) return r;
    }
    const HRESULT r = ResolveOtherPositionSetEntries(set, reference, e);
    if (r < 0) return r;
    const uint64_t k = state.descriptor.additionalAxisCount;
    if (k > kPositionSetAdditionalValues || state.position.Count() < k) return kHrStateSetCountMismatch;
    for (uint64_t i = set.additionalCount; i < k; ++i) set.additionalValues[i] = 0;
    // The axes are the last k positions: with 8 positions and k = 2, indices 6 and 7 are copied.
    for (uint64_t i = 0; i < k; ++i) set.additionalValues[i] = state.position[state.position.Count() - k + i];
    set.additionalCount = k;
    return S_OK_;
}

void MakeStateSetFromPositionSet(StateSet& out, const PositionSet& positions) {
    // The old chart references are released first, while entryCount still tells how many entries
    // there are.
    DestroyStateSetEntries(out, 0, out.entryCount);
    // A position set carries no motion, so the frame's derivatives start at zero, as do those of
    // the jets and axes below.
    out.frame = {positions.pose, {}, {}, {}};
    out.entryCount = 0;
    for (uint64_t i = 0; i < positions.entryCount && i < kStateSetEntries; ++i) {
        const PositionSetEntry& p = positions.entries[i];
        StateSetEntry& e = out.entries[out.entryCount++];
        e.chart = p.chart;
        e.context = p.context;
        // There is no error to return here, so counts above the array size are cut down and the
        // surplus values are lost. Unused slots are zeroed rather than left with old data.
        e.jetCount = p.valueCount < kStateSetJets ? p.valueCount : kStateSetJets;
        for (uint64_t k = 0; k < kStateSetJets; ++k) e.jets[k] = {k < e.jetCount ? p.values[k] : 0.0, 0, 0, 0};
    }
    out.axisCount = positions.additionalCount < kStateSetAxes ? positions.additionalCount : kStateSetAxes;
    for (uint64_t k = 0; k < kStateSetAxes; ++k)
        out.axes[k] = {k < out.axisCount ? positions.additionalValues[k] : 0.0, 0, 0, 0};
}

namespace {
namespace state_set_detail {

// A fresh position view of a state view: its positions, the option bytes,
// the chart's configuration of them.
void RebuildPositionEntry(PositionSetEntry& p, const StateSetEntry& e) {
    if (MakePositionSetEntry(p, RtSharedPtr<CMcsChart>(e.chart)) < 0) {
        // A refused chart leaves an empty view instead of an error. The slot still counts in the
        // caller, so later entries keep the same index as in the state set.
        p.chart.Reset();
        p.valueCount = 0;
        return;
    }
    // The counts can differ, because AssignCoordinateJets sets jetCount from its range and not
    // from the chart. The fresh entry then keeps its zero values.
    if (p.valueCount == e.jetCount) {
        for (uint64_t k = 0; k < p.valueCount; ++k) p.values[k] = e.jets[k].pos;
        if (p.chart) p.chart->GetConfigurationFromPositions(p.values, &p.context.working);
    }
    std::memcpy(p.context.options, e.context.options, 16);
}

void CopyAxisPositions(PositionSet& positions, const StateSet& states) {
    // Axes beyond the position set's capacity are dropped, and unused slots are cleared.
    positions.additionalCount = states.axisCount < kPositionSetAdditionalValues ? states.axisCount
                                                                                 : kPositionSetAdditionalValues;
    for (uint64_t k = 0; k < kPositionSetAdditionalValues; ++k)
        positions.additionalValues[k] = k < positions.additionalCount ? states.axes[k].pos : 0.0;
}

}  // namespace state_set_detail
}  // namespace

void MakePositionSetFromStateSet(PositionSet& out, const StateSet& states) {
    // Everything is rebuilt: old entries go first, then each view gets a fresh context and its
    // chart is asked again for the configuration.
    DestroyPositionSetEntries(out.entries, 0, out.entryCount);
    out.pose = states.frame.pose;
    out.entryCount = 0;
    for (uint64_t i = 0; i < states.entryCount && i < kPositionSetEntries; ++i)
        state_set_detail::RebuildPositionEntry(out.entries[out.entryCount++], states.entries[i]);
    state_set_detail::CopyAxisPositions(out, states);
}

void AssignPositionSetFromStateSet(PositionSet& positions, const StateSet& states) {
    // Different view counts force a full rebuild. With equal counts the entries are reused and
    // paired by index, so view i of one set always becomes view i of the other.
    if (positions.entryCount != states.entryCount) {
        MakePositionSetFromStateSet(positions, states);
        return;
    }
    positions.pose = states.frame.pose;
    for (uint64_t i = 0; i < positions.entryCount && i < kPositionSetEntries; ++i) {
        PositionSetEntry& p = positions.entries[i];
        const StateSetEntry& e = states.entries[i];
        if (p.chart.Get() != e.chart.Get()) p.chart = e.chart;
        p.valueCount = e.jetCount;
        for (uint64_t k = 0; k < kPositionSetEntryValues; ++k) p.values[k] = k < e.jetCount ? e.jets[k].pos : 0.0;
        // The whole context is copied, working configuration and options included, so this path
        // needs no call to the chart, unlike the rebuild.
        p.context = e.context;
    }
    state_set_detail::CopyAxisPositions(positions, states);
}
