/*
 * Collects segments until their coordinate counts match the descriptor, and then builds the length
 * tables that the path calls read. Whichever of AddSegment and SetDescriptor completes the match
 * triggers the build. Lengths are converted through the parameter u, which both tables share: one
 * table turns a length into u, the other turns u into a length. The seed table is built
 * separately, by walking the finished geometry from a start set, and FillPositionSet later hands
 * out its nearest entry.
 */
#include "coordinated/segments/path_segment_core.h"

#include <cmath>

#include "coordinated/group/state_set.h"
#include "runtime/util/tolerant_range.h"

namespace {
namespace path_segment_core_detail {

// At or below this linear length the linear table does not serve as the path table, and
// BuildArcLengthTables makes a metric-2 table instead.
constexpr double kShortestLinearTable = 1e-6;

// Without a table u keeps the caller's value and the failure code is the answer, so result has to
// be tested before u is used.
void LookUpParameter(const RtSharedPtr<ArcLengthTable>& table, HRESULT& result, double s, double& u) {
    result = table ? table->ParameterAtLength(s, u) : kHrLengthOutsideTable;
}

void LookUpLength(const RtSharedPtr<ArcLengthTable>& table, HRESULT& result, double u, double& s) {
    result = table ? table->LengthAtFraction(u, s) : kHrLengthOutsideTable;
}

// The nearer of entries a and a + 1 to u, the later one on a tie.
uint64_t Nearer(const PositionTable& t, uint64_t a, double u) {
    // Entry a + 1 has to exist; SeedIndex rules out the last entry before it calls this.
    return u - t.At(a).parameter < t.At(a + 1).parameter - u ? a : a + 1;
}

// Guesses the index as if the entries were evenly spaced, and searches when the guess does not
// bracket u. With 20 entries over [0, 1] and u = 0.3 the guess is floor(0.3 * 19) = 5. Entries 5
// (0.263) and 6 (0.316) enclose u, and 6 is nearer.
uint64_t SeedIndex(const PositionTable& t, double u) {
    // Needs at least one entry, as count - 1 would wrap at 0; FillPositionSet refuses an empty
    // table first.
    const uint64_t last = t.count - 1;
    const double p0 = t.At(0).parameter, pn = t.At(last).parameter;
    // Written as a negation so that a NaN also ends here, at entry 0.
    if (!(u > p0)) return 0;
    // Also ends the one-entry case, where p0 equals pn, so the division below has a positive
    // divisor.
    if (u >= pn) return last;
    const double guess = std::floor((u - p0) / (pn - p0) * double(last));
    // Clamped while still a double: converting a value outside the range of uint64_t is undefined.
    const uint64_t d = guess < 0 ? 0 : guess >= double(last) ? last : uint64_t(guess);
    if (d == last) return last;
    if (t.At(d).parameter <= u && u <= t.At(d + 1).parameter) return Nearer(t, d, u);
    uint64_t lo = 0, hi = last;  // parameter(lo) < u < parameter(hi)
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        // An entry equal to u becomes lo, and Nearer then returns it because its distance is 0.
        if (t.At(mid).parameter <= u)
            lo = mid;
        else
            hi = mid;
    }
    return Nearer(t, lo, u);
}

}  // namespace path_segment_core_detail
}  // namespace

PathSegmentCore::PathSegmentCore(StateDescriptor descriptor) : descriptor_(static_cast<StateDescriptor&&>(descriptor)) {}

// The core owns its segments through raw pointers, so they are deleted by hand, last one first,
// after the tables are released.
PathSegmentCore::~PathSegmentCore() {
    positionTable_.Reset();
    spareTable_.Reset();
    pathTable_.Reset();
    linearTable_.Reset();
    for (uint64_t i = segments_.Count(); i > 0; --i) delete segments_[i - 1];
    segments_.Clear();
}

// Means little without a chart, so ShouldBuildTables and IsReady test the chart first.
bool PathSegmentCore::HasMatchingDimensions() const {
    return derivativeCount_ == VelocityLevelSizeOfDescriptor(descriptor_) &&
           positionCount_ == PositionSizeOfDescriptor(descriptor_);
}

// Ownership passes to the core at once: the caller's pointer is nulled even when the segment is
// refused. S_OK_ with counts still short means accepted, not ready.
void PathSegmentCore::AddSegment(HRESULT& result, ISegment*& segment) {
    SegmentOwner owner(segment);
    segment = nullptr;
    if (!owner.segment || !owner.segment->IsValid()) {
        result = kHrSegmentDoesNotFit;
        return;
    }
    const uint32_t d = owner.segment->GetDerivativeDimension(), p = owner.segment->GetPositionDimension();
    // Added in 64 bits so that the sums cannot wrap. While there is no chart there is no limit,
    // and segments may be collected before the descriptor arrives.
    if (descriptor_.chart && (uint64_t(derivativeCount_) + d > VelocityLevelSizeOfDescriptor(descriptor_) ||
                              uint64_t(positionCount_) + p > PositionSizeOfDescriptor(descriptor_))) {
        result = kHrSegmentDoesNotFit;
        return;
    }
    segments_.PushBack(owner.segment);
    // The guard lets go after the list holds the pointer; until then an early return disposes of
    // the segment.
    owner.segment = nullptr;
    derivativeCount_ += d;
    positionCount_ += p;
    result = S_OK_;
    // A failed build does not take the segment out again; the result reports the build, not the
    // append.
    if (ShouldBuildTables()) BuildArcLengthTables(result);
}

// Counts that do not match the new descriptor are no error here: the result is S_OK_ and no table
// is built. IsReady tells the two cases apart.
void PathSegmentCore::SetDescriptor(HRESULT& result, StateDescriptor&& descriptor) {
    descriptor_.chart = static_cast<RtSharedPtr<CMcsChart>&&>(descriptor.chart);
    descriptor_.additionalAxisCount = descriptor.additionalAxisCount;
    for (int i = 0; i < 16; ++i) descriptor_.options[i] = descriptor.options[i];
    result = S_OK_;
    if (ShouldBuildTables()) BuildArcLengthTables(result);
}

bool PathSegmentCore::IsReady() {
    return descriptor_.chart && HasMatchingDimensions() && linearTable_ && pathTable_;
}

bool PathSegmentCore::GetLinearLengthTotal(double& total) {
    if (!linearTable_) return false;
    total = linearTable_->totalLength;
    return true;
}

void PathSegmentCore::BuildArcLengthTables(HRESULT& result) {
    using namespace path_segment_core_detail;
    // A rebuild reuses the linear table in place. The spare is consumed by the first build, and
    // the allocator is asked when there is none.
    if (!linearTable_)
        linearTable_ = spareTable_ ? static_cast<RtSharedPtr<ArcLengthTable>&&>(spareTable_) : MakeArcLengthTable();
    linearTable_->metric = 0;
    // The shortcut for steady speed is tried first; the general build runs when it declines.
    result = BuildSteadySpeedTable(*linearTable_, *this) ? S_OK_ : BuildArcLengthTable(*linearTable_, *this);
    if (result < 0) return;
    if (linearTable_->valid && linearTable_->totalLength > kShortestLinearTable) {
        // Sharing one table makes both lengths equal, and GetLengthMetricKind then answers 0. A
        // linear length of 250 ends here; a length of 0 goes to the other branch.
        pathTable_ = linearTable_;
    } else {
        // A table shared with the linear one is not rebuilt in its place.
        if (!pathTable_ || pathTable_.Get() == linearTable_.Get()) pathTable_ = MakeArcLengthTable();
        pathTable_->metric = 2;
        result = BuildArcLengthTable(*pathTable_, *this);
        if (result < 0) return;
    }
    // A build can succeed and still leave a table marked as not valid, which is answered as a
    // failure here.
    if (!pathTable_->valid) result = kHrPathWithoutLength;
}

// Each seed starts as a copy of the one before and is updated from the state at its own u, so the
// choices made in the start set are carried along step by step.
void PathSegmentCore::BuildPositionTable(HRESULT& result, const PositionSet& start, RtSharedPtr<PositionTable> table) {
    if (!table || table->count != 0) {
        result = kHrSegmentBadInput;
        return;
    }
    PositionTable& t = *table;
    // Make has to come before At, which reads storage without checking that an entry was
    // constructed there.
    t.Make(0).parameter = 0;
    AssignPositionSet(t.At(0).set, start);
    t.count = 1;
    CMotionState state;
    // Set once: nothing in the loop changes the descriptor or the sizes.
    SetStateDescriptor(state, descriptor_);
    for (uint64_t i = 1; i < kPositionTableEntries; ++i) {
        const double u = double(i) * (1.0 / 19.0);
        // Writes straight into the state's position array, so SetStateDescriptor must have sized
        // it beforehand. No derivatives are needed for a seed.
        Evaluate(u, state.position.Data(), nullptr, nullptr, nullptr);
        result = UpdateFrameStateFromCoordinates(state, 0);
        if (result >= 0) {
            PositionTable::Entry& entry = t.Make(t.count);
            const PositionTable::Entry& previous = t.At(t.count - 1);
            AssignPositionSet(entry.set, previous.set);
            result = UpdatePositionSetFromMotionState(entry.set, state, previous.set);
            // Counting an entry only when its parameter rises keeps the parameters strictly
            // increasing, which the search in SeedIndex depends on.
            if (result >= 0 && u > previous.parameter) {
                entry.parameter = u;
                ++t.count;
            }
        }
        if (result < 0) {
            // Leaves the caller's table empty, so it may be offered again.
            for (uint64_t k = 0; k < t.Built(); ++k)
                DestroyPositionSetEntries(t.At(k).set.entries, 0, kPositionSetEntries);
            t.count = 0;
            return;
        }
    }
    // Attached only after the whole loop succeeded, so a failure keeps the seed table the core had
    // before.
    positionTable_ = static_cast<RtSharedPtr<PositionTable>&&>(table);
    result = S_OK_;
}

bool PathSegmentCore::HasSteadyVelocity() const {
    const uint64_t n = segments_.Count();
    for (uint64_t i = 0; i < n; ++i)
        if (!::HasSteadyVelocity(*segments_[i])) return false;
    return n > 0;
}

void PathSegmentCore::Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) {
    const uint64_t n = segments_.Count();
    // A core of one segment (most paths' pieces) hands the call on whole.
    if (n == 1) return segments_[0]->Evaluate(u, position, velocity, acceleration, jerk);
    for (uint64_t i = 0; i < n; ++i) {
        ISegment& s = *segments_[i];
        s.Evaluate(u, position, velocity, acceleration, jerk);
        // Nothing follows the last segment's values.
        if (i + 1 == n) break;
        // Positions and derivatives advance by separate counts, since a segment may have different
        // numbers of each. After one with p = 2 and d = 2 the next segment writes from index 2 of
        // each array passed.
        const uint32_t p = s.GetPositionDimension(), d = s.GetDerivativeDimension();
        if (position) position += p;
        if (velocity) velocity += d;
        if (acceleration) acceleration += d;
        if (jerk) jerk += d;
    }
}

// -1 stands for a table that is not built, where GetLinearLengthTotal answers false.
double PathSegmentCore::GetLinearLength() { return linearTable_ ? linearTable_->totalLength : -1.0; }
double PathSegmentCore::GetPathLength() { return pathTable_ ? pathTable_->totalLength : -1.0; }

double PathSegmentCore::LinearToPathLength(double s) {
    return MapLengthBetweenTables(s, linearTable_.Get(), pathTable_.Get());
}

double PathSegmentCore::PathToLinearLength(double s) {
    return MapLengthBetweenTables(s, pathTable_.Get(), linearTable_.Get());
}

// Before the tables are built both handles are null and compare equal, which gives 0.
int PathSegmentCore::GetLengthMetricKind() { return pathTable_.Get() != linearTable_.Get() ? 1 : 0; }

void PathSegmentCore::ParameterAtLinearLength(HRESULT& result, double s, double& u) {
    path_segment_core_detail::LookUpParameter(linearTable_, result, s, u);
}

void PathSegmentCore::ParameterAtPathLength(HRESULT& result, double s, double& u) {
    path_segment_core_detail::LookUpParameter(pathTable_, result, s, u);
}

void PathSegmentCore::LinearLengthAtParameter(HRESULT& result, double u, double& s) {
    path_segment_core_detail::LookUpLength(linearTable_, result, u, s);
}

void PathSegmentCore::PathLengthAtParameter(HRESULT& result, double u, double& s) {
    path_segment_core_detail::LookUpLength(pathTable_, result, u, s);
}

void PathSegmentCore::FillPositionSet(HRESULT& result, double u, PositionSet& set) {
    if (!positionTable_ || positionTable_->count == 0) {
        result = kHrSegmentBadInput;
        return;
    }
    // The seed is copied as it stands, with no interpolation between neighbours.
    AssignPositionSet(set, positionTable_->At(path_segment_core_detail::SeedIndex(*positionTable_, u)).set);
    result = S_OK_;
}

// FillPositionSet hands out entries below count and no others, so checking those covers each set
// it can give.
bool PathSegmentCore::FillsOnlyChart(const CMcsChart* chart) const {
    const PositionTable* table = positionTable_.Get();
    if (!table || table->count == 0 || table->count > table->Built()) return false;
    for (uint64_t i = 0; i < table->count; ++i)
        if (!PositionSetNamesOnlyChart(table->At(i).set, chart)) return false;
    return true;
}

double MapLengthBetweenTables(double s, ArcLengthTable* from, ArcLengthTable* to) {
    if (!from || !to) return -1.0;
    if (!InRangeWithTolerance(0.0, s, from->totalLength, 1e-12, 1e-12)) return -1.0;
    // The ends map exactly onto the ends of the other table, without the rounding of two look-ups.
    // This also absorbs lengths that passed the check above by tolerance alone.
    if (s <= 0) return 0.0;
    if (s >= from->totalLength) return to->totalLength;
    if (from == to) return s;
    double u = 0;
    // A failed look-up has no parameter to map.
    if (from->ParameterAtLength(s, u) != S_OK_) return -1.0;
    if (u < -1e-10 || u > 1.0000000001) return 0.0;
    // A linear table needs no look-up: u = 0.25 with a total of 80 gives 20.
    if (to->kind == kTableLinear) return u * to->totalLength;
    if (to->kind != kTableInterpolated) return 0.0;
    double length = 0;
    // A failed look-up leaves 0.
    to->LengthAtFraction(u, length);
    return length;
}

void AssignPositionSet(PositionSet& target, const PositionSet& source) {
    if (&target == &source) return;
    target.pose = source.pose;
    const uint64_t n = source.entryCount < kPositionSetEntries ? source.entryCount : kPositionSetEntries;
    for (uint64_t i = 0; i < n; ++i) CopyPositionSetEntry(target.entries[i], source.entries[i]);
    // Uses the old entryCount, so it has to run before the count is overwritten. With 3 source
    // entries over 5 in the target, entries 3 and 4 are released.
    if (target.entryCount > n) DestroyPositionSetEntries(target.entries, n, target.entryCount);
    target.entryCount = n;
    for (uint64_t i = 0; i < kPositionSetAdditionalValues; ++i) target.additionalValues[i] = source.additionalValues[i];
    target.additionalCount =
        source.additionalCount < kPositionSetAdditionalValues ? source.additionalCount : kPositionSetAdditionalValues;
}

RtSharedPtr<PathSegmentCore> MakePathSegmentCore() { return MakeSharedInPlace<PathSegmentCore>(); }

RtSharedPtr<PathSegmentCore> MakePathSegmentCore(const StateDescriptor& descriptor) {
    return MakeSharedInPlace<PathSegmentCore>(StateDescriptor(descriptor));
}

RtSharedPtr<PathSegmentCore> MakePathSegmentCore(StateDescriptor&& descriptor) {
    return MakeSharedInPlace<PathSegmentCore>(static_cast<StateDescriptor&&>(descriptor));
}

RtSharedPtr<PositionTable> MakePositionTable() { return MakeSharedInPlace<PositionTable>(); }

// The seed is a separate copy, so set keeps its old contents when the look-up, the seed or the
// evaluation fails; it is written in the last step.
void EvaluatePositionSetAtPathLength(IPathGeometry& path, HRESULT& result, double s, PositionSet& set) {
    PositionSet seed(set);
    double t = 0;
    path.ParameterAtPathLength(result, s, t);
    if (result < 0) return;
    path.FillPositionSet(result, t, seed);
    if (result < 0) return;
    CMotionState state;
    EvaluateAtPathLength(path, result, s, state, 0);
    if (result < 0) return;
    result = UpdatePositionSetFromMotionState(set, state, seed);
}
