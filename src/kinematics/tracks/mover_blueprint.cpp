/*
 * Converts cyclic positions, distances and motion between a track line and a line lying sideways
 * of it by c. BuildModuleTable checks the elements, fills the spare set with module lengths and
 * the curve's offset arc length, and commits it; before that the conversions answer
 * kHrMoverNoModuleTable. A conversion pins one set, adds the origin stored in that set and lets
 * Locate split the sum into lap, module and local coordinate. Lines keep the local coordinate,
 * curves interpolate it in the table, and SpeedRatio scales velocity and acceleration there.
 */
#include "kinematics/tracks/mover_blueprint.h"

#include <cmath>

namespace {
namespace mover_blueprint_detail {

constexpr uint32_t kLast = kStandardCurveSamples - 1;
constexpr uint32_t kArcStart = 875;
constexpr uint32_t kArcEnd = 4125;

struct Located {
    double local;
    double start;
    double laps;
    uint32_t module;
};

// Lap and module of x; lengths are the line's per module. A position at the
// end of a module belongs to it.
Located Locate(double x, const double* lengths, double total, uint32_t count) {
    // fmod keeps the sign of x, so a negative remainder is moved up by one total and the lap count
    // lowered. With total 10, x = -1 gives local 9 in lap -1, and x = 10 gives local 0 in lap 1.
    // The total must be above zero, which the callers ensure through Usable.
    double r = std::fmod(x, total);
    double n = std::round((x - r) / total);
    if (r < 0.0) {
        r += total;
        n -= 1.0;
    }
    // Adding total to a tiny negative remainder can round to total itself; that position is the
    // start of the next lap.
    if (r >= total) {
        r -= total;
        n += 1.0;
    }
    Located at{r, n * total, n, 0};
    const uint32_t lastModule = count > 0 ? count - 1 : 0;
    // The walk stops at the last module, so an excess left by rounding stays there and the index
    // cannot run past the lengths.
    while (at.module < lastModule && at.local > lengths[at.module]) {
        at.local -= lengths[at.module];
        at.start += lengths[at.module];
        ++at.module;
    }
    return at;
}

// The value of `to` at `from` = d, by the interval of `from` holding d.
double Interpolate(const RukCurveTable& table, double d, bool fromGrid) {
    const uint32_t i = FindCurveSampleIndex(table, d, fromGrid);
    const double* from = fromGrid ? table.sampleParameter : table.offsetArcLength;
    const double* to = fromGrid ? table.offsetArcLength : table.sampleParameter;
    const double span = from[i + 1] - from[i];
    // Equal neighbours would divide by zero, so the value at the lower sample stands for the whole
    // interval.
    if (!(span > 0.0)) return to[i];
    return to[i] + (d - from[i]) / span * (to[i + 1] - to[i]);
}

double BeforeModule(const double* lengths, uint32_t module) {
    double sum = 0.0;
    for (uint32_t m = 0; m < module; ++m) sum += lengths[m];
    return sum;
}

double GridScale(const MoverModuleSet& set, uint32_t module) {
    const double length = set.trackLengths[module];
    // A module of length zero is left unscaled instead of dividing by zero.
    return length > 0.0 ? set.table.sampleParameter[kLast] / length : 1.0;
}

// S: track line to mover line.
double MoverCoordinate(const MoverModuleSet& set, double x) {
    const Located at = Locate(x, set.trackLengths, set.trackTotal, set.moduleCount);
    double local = at.local;
    if (set.curve[at.module]) {
        // The curve's track-line length and the grid's end differ by
        // rounding; scaling onto the grid keeps S continuous and invertible
        // at the curve's end.
        local *= GridScale(set, at.module);
        // Subtracting the value at 0 makes the local coordinate start at 0, whatever the table
        // holds at its first sample.
        local = Interpolate(set.table, local, true) - Interpolate(set.table, 0.0, true);
    }
    // Whole laps are counted in the total of the target line, so three laps on one line stay three
    // laps on the other although the totals differ.
    return at.laps * set.moverTotal + BeforeModule(set.moverLengths, at.module) + local;
}

// R: mover line to track line.
double TrackCoordinate(const MoverModuleSet& set, double y) {
    const Located at = Locate(y, set.moverLengths, set.moverTotal, set.moduleCount);
    double local = at.local;
    if (set.curve[at.module]) {
        // Undoes MoverCoordinate in reverse order: first the table, then the scale from the grid
        // back to the track length.
        local = Interpolate(set.table, local, false) - Interpolate(set.table, 0.0, false);
        local /= GridScale(set, at.module);
    }
    return at.laps * set.trackTotal + BeforeModule(set.trackLengths, at.module) + local;
}

double OriginOnMoverLine(const MoverModuleSet& set) {
    return std::fabs(set.trackOrigin) > 1e-8 ? MoverCoordinate(set, set.trackOrigin) : 0.0;
}

uint32_t OnArcToFirst(const MoverModuleSet& set, uint32_t i) {
    // Samples 875 to 4125 all use the derivatives of sample 875, so the ratio is constant there:
    // 2000 becomes 875, while 874 stays. Callers compare the result with kArcStart to drop the
    // change term.
    return set.table.mode == 1 && i >= kArcStart && i <= kArcEnd ? kArcStart : i;
}

// Speed ratio m and its change k at sample i.
void SpeedRatio(const MoverModuleSet& set, uint32_t i, double& m, double& k) {
    double d1, d2, d3, d4;
    CurveTangentDerivatives(set.table, i, d1, d2, d3, d4);
    const double c = set.lateralOffset;
    const double tx = set.table.tangentCos[i];
    // The table holds this component negated, so the sign is turned back before it is used as a
    // tangent.
    const double ty = -set.table.tangentNegSin[i];
    m = std::hypot(tx - c * d1, ty - c * d2);
    k = (tx * d3 + ty * d4) / (1.0 - c * (tx * d1 + ty * d2));
}

// Locate divides by these totals, so a table built from zero modules counts as no table.
bool Usable(const MoverModuleSet& set) { return set.built && set.trackTotal > 0.0 && set.moverTotal > 0.0; }

bool Finite(const NcPositionRecord& r) {
    return std::isfinite(r.position) && std::isfinite(r.velocity) && std::isfinite(r.acceleration);
}

}  // namespace mover_blueprint_detail
}  // namespace

RukMoverBlueprint::RukMoverBlueprint() {
    // Both blocks need their own curve table: CopyEditableFrom copies nothing, and a rebuild
    // writes only the mode, the offset and the offset arc lengths.
    BuildRukCurveTable(sets_.blockA().table);
    BuildRukCurveTable(sets_.blockB().table);
    sets_.Activate();
}

HRESULT RukMoverBlueprint::BuildModuleTable(const RtVector<RtSharedPtr<CTrackElement>>& elements, uint32_t count) {
    using namespace mover_blueprint_detail;
    const double c = LateralOffset();
    // The negated comparison also refuses NaN. All checks come before the edit begins, so a
    // refusal does not touch either block.
    if (!(c >= 0.0) || !std::isfinite(c) || !std::isfinite(trackOrigin)) return kHrMoverInvalidParameter;
    if (count > kMoverMaxModules || count > elements.Count()) return kHrMoverInvalidParameter;
    for (uint32_t i = 0; i < count; ++i) {
        if (!elements[i]) return kHrMoverInvalidParameter;
        const TrackElementKind kind = elements[i]->Kind();
        if (kind != TrackElementKind::kLine && kind != TrackElementKind::kStandardCurve)
            return kHrMoverInvalidParameter;
    }
    ParamEditHandle<MoverModuleSet> edit = sets_.BeginParameterEdit();
    MoverModuleSet* set = edit.block();
    if (set == nullptr) return kHrMoverRebuildBusy;

    set->modules.Clear();
    // The element's own +y, which is left of a line running along +x; the curve turns this
    // direction with its heading.
    const double left[2] = {0.0, 1.0};
    for (uint32_t i = 0; i < count; ++i) {
        RtSharedPtr<CTrackElement> offset;
        elements[i]->MakeOffset(offset, c, left);
        set->modules.PushBack(offset);
    }
    set->moduleCount = count;

    RukCurveTable& table = set->table;
    table.mode = 1;
    table.curveOffset = c;
    double* ml = table.offsetArcLength;
    ml[0] = 0.0;
    double px = 0.0;
    // The point before sample 1 as the table has always taken it.
    double py = -kStandardCurveStartY - c;
    double e = 0.0;
    // Sums the chords between offset points up to the middle. From sample 875 on, the chord
    // between samples 873 and 874 is added again at each step, so the arc length grows evenly on
    // the arc.
    for (uint32_t j = 1; j <= kLast / 2; ++j) {
        if (j < kArcStart) {
            // Moves the stored point by c to the right of its tangent (tangentCos,
            // -tangentNegSin).
            const double x = StoredCurveX(j) - c * table.tangentNegSin[j];
            const double y = StoredCurveY(j) - c * table.tangentCos[j];
            e = std::hypot(x - px, y - py);
            px = x;
            py = y;
        }
        ml[j] = ml[j - 1] + e;
    }
    // The second half mirrors the first about the middle: with 100 at the middle and 30 at the
    // mirrored sample, the entry is 170. The last entry is twice the middle one.
    for (uint32_t j = kLast / 2 + 1; j <= kLast; ++j) ml[j] = 2.0 * ml[kLast / 2] - ml[kLast - j];

    set->trackTotal = 0.0;
    set->moverTotal = 0.0;
    // Runs over all slots and not just count, because the block may still hold the lengths of an
    // earlier, longer track.
    for (uint32_t i = 0; i < kMoverMaxModules; ++i) {
        const bool inTrack = i < count;
        set->curve[i] = inTrack && elements[i]->Kind() == TrackElementKind::kStandardCurve;
        set->trackLengths[i] = inTrack ? elements[i]->Length() : 0.0;
        // A curve takes its length from the table the conversions interpolate in, not from its
        // sampled copy, so that module end and table end agree.
        set->moverLengths[i] = !inTrack ? 0.0 : set->curve[i] ? ml[kLast] : set->modules[i]->Length();
        set->trackTotal += set->trackLengths[i];
        set->moverTotal += set->moverLengths[i];
    }
    set->lateralOffset = c;
    set->trackOrigin = trackOrigin;
    set->built = true;
    return edit.Commit();
}

HRESULT RukMoverBlueprint::TrackToMoverDistance(const double& p, const double& q, double& out) {
    using namespace mover_blueprint_detail;
    if (!std::isfinite(p) || !std::isfinite(q)) return kHrMoverNonFinite;
    ActiveModelGuard<MoverModuleSet> set(sets_);
    if (set.result() < 0 || !Usable(*set.block())) return kHrMoverNoModuleTable;
    const double f = set->trackOrigin;
    // Finite inputs can still overflow when added, as 1e308 + 1e308 does.
    if (!std::isfinite(f + p + q)) return kHrMoverNonFinite;
    // A distance depends on where it starts, since curves stretch it and lines do not; hence the
    // difference of two full positions. A q of one trackTotal gives one moverTotal, up to
    // rounding.
    out = MoverCoordinate(*set.block(), f + p + q) - MoverCoordinate(*set.block(), f + p);
    return S_OK_;
}

HRESULT RukMoverBlueprint::MoverToTrackDistance(const double& p, const double& q, double& out) {
    using namespace mover_blueprint_detail;
    if (!std::isfinite(p) || !std::isfinite(q)) return kHrMoverNonFinite;
    ActiveModelGuard<MoverModuleSet> set(sets_);
    if (set.result() < 0 || !Usable(*set.block())) return kHrMoverNoModuleTable;
    // Taken from the pinned set and not through MoverLineOrigin, which pins separately and could
    // read a newer table.
    const double b = OriginOnMoverLine(*set.block());
    if (!std::isfinite(b + p + q)) return kHrMoverNonFinite;
    out = TrackCoordinate(*set.block(), b + p + q) - TrackCoordinate(*set.block(), b + p);
    return S_OK_;
}

double RukMoverBlueprint::MoverLineOrigin() {
    using namespace mover_blueprint_detail;
    ActiveModelGuard<MoverModuleSet> set(sets_);
    if (set.result() < 0 || !Usable(*set.block())) return 0.0;
    return OriginOnMoverLine(*set.block());
}

HRESULT RukMoverBlueprint::TrackToMover(const NcPositionRecord& in, NcPositionRecord& out) {
    using namespace mover_blueprint_detail;
    if (!Finite(in)) return kHrMoverNonFinite;
    ActiveModelGuard<MoverModuleSet> pinned(sets_);
    if (pinned.result() < 0 || !Usable(*pinned.block())) return kHrMoverNoModuleTable;
    const MoverModuleSet& set = *pinned.block();
    const double f = set.trackOrigin;
    if (!std::isfinite(f + in.position)) return kHrMoverNonFinite;
    const Located at = Locate(f + in.position, set.trackLengths, set.trackTotal, set.moduleCount);
    // Subtracting the origin's coordinate maps position 0 to 0. Velocity and acceleration start
    // out unchanged, which is already the result on a line.
    NcPositionRecord r{in.tag, MoverCoordinate(set, f + in.position) - MoverCoordinate(set, f), in.velocity,
                       in.acceleration};
    if (set.curve[at.module]) {
        const double half = 0.5 * set.trackLengths[at.module];
        double u = at.local;
        double e = 1.0;
        // The second half is looked up at its mirror point in the first: with length 500, local
        // 450 gives u = 50. The curve is then run through backwards, so the change term turns its
        // sign through e.
        if (at.local > half) {
            u = set.trackLengths[at.module] - at.local;
            e = -1.0;
        }
        const uint32_t i = OnArcToFirst(set, FindCurveSampleIndex(set.table, u, true));
        double m, k;
        SpeedRatio(set, i, m, k);
        const double v = in.velocity;
        r.velocity = m * v;
        r.acceleration = m * in.acceleration;
        // Differentiating m * v gives this extra term in v squared wherever m changes along the
        // curve. On the arc m is constant and the acceleration is only scaled.
        if (i != kArcStart) r.acceleration -= e * set.lateralOffset * m * v * v * k;
    }
    // Written last from a local record, so in and out may be the same object.
    out = r;
    return S_OK_;
}

HRESULT RukMoverBlueprint::MoverToTrack(const NcPositionRecord& in, NcPositionRecord& out) {
    using namespace mover_blueprint_detail;
    if (!Finite(in)) return kHrMoverNonFinite;
    ActiveModelGuard<MoverModuleSet> pinned(sets_);
    if (pinned.result() < 0 || !Usable(*pinned.block())) return kHrMoverNoModuleTable;
    const MoverModuleSet& set = *pinned.block();
    const double b = OriginOnMoverLine(set);
    if (!std::isfinite(b + in.position)) return kHrMoverNonFinite;
    const Located at = Locate(b + in.position, set.moverLengths, set.moverTotal, set.moduleCount);
    NcPositionRecord r{in.tag, TrackCoordinate(set, b + in.position) - TrackCoordinate(set, b), in.velocity,
                       in.acceleration};
    if (set.curve[at.module]) {
        const double lm = set.table.offsetArcLength[kLast];
        double u = at.local;
        double e = 1.0;
        if (at.local > 0.5 * lm) {
            u = lm - at.local;
            e = -1.0;
        }
        const uint32_t i0 = OnArcToFirst(set, FindCurveSampleIndex(set.table, u, false));
        // The sample found by mover arc length is searched again by its grid position, so the
        // final choice comes from the same grid search as in TrackToMover.
        const uint32_t i = OnArcToFirst(set, FindCurveSampleIndex(set.table, set.table.sampleParameter[i0], true));
        double m, k;
        SpeedRatio(set, i, m, k);
        const double v = in.velocity / m;
        r.velocity = v;
        r.acceleration = in.acceleration / m;
        // Inverts the acceleration formula of TrackToMover. Here v is already the track velocity,
        // so the term carries no factor m.
        if (i != kArcStart) r.acceleration += e * set.lateralOffset * k * v * v;
    }
    out = r;
    return S_OK_;
}

RtSharedPtr<RukMoverBlueprint> CreateMoverBlueprint() { return MakeShared<RukMoverBlueprint>(); }
