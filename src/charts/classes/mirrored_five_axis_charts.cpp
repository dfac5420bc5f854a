/*
 * Lets five-axis charts with reversed linear axes reuse the shared component, pose and point
 * routines. sign_ holds +1 or -1 for x, y and z; towards a frame or pose it is applied before the
 * shared routine, and from a frame or pose after it but before the result is committed. Each
 * factor is its own inverse, so one array serves both directions. The two angles are never
 * negated.
 */
#include "charts/classes/mirrored_five_axis_charts.h"

#include "charts/classes/axis_angle_charts.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/low_dof/component_bodies.h"

namespace {
namespace mirrored_five_axis_detail {

// Coordinates 0 to 4 stand at the component of the same number. CAB has to match the CAB kernels
// used in the opposite direction, or a round trip would give other angles.
constexpr McsComponentLayout kXyzcaLayout = {5, {0, 1, 2, 3, 4}, true, -1, kMcsComponentsCAB};

double& JetOrderOf(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double ZOf(const Vec3& v) { return v.z; }
// Needed so that SignedJetsUpToHighest compiles for Vec2; with a count of 2 its value is never
// used.
double ZOf(const Vec2&) { return 0.0; }
double& VecOf(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
Vec3& PointOrderOf(PointJet& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }
Vec2& PlaneOrderOf(PositionState2D& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }

// A constant factor carries through differentiation, so all four orders of a coordinate get the
// same sign.
void SignJets(const double* sign, CoordinateJet* jets, int count) {
    for (int i = 0; i < count; ++i) jets[i] = {sign[i] * jets[i].pos, sign[i] * jets[i].vel, sign[i] * jets[i].acc,
                                               sign[i] * jets[i].jerk};
}
// A point's jets into the chart's: every order from position up to the
// range's highest (its lowest does not matter), signed, and 0 above it.
template <class Vec>
void SignedJetsUpToHighest(const McsChartRequest* r, const double* sign, const Vec (&orders)[4], int count,
                           CoordinateJet* jets) {
    // With a highest order of 1, position and velocity are written signed while acc and jerk
    // become 0. Entries from count upward are left alone.
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone || !jets) return;
    const int highest = kMcsRangeHighest[range];
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < count; ++i) {
            const double value = i == 0 ? orders[k].x : (i == 1 ? orders[k].y : ZOf(orders[k]));
            JetOrderOf(jets[i], k) = k <= highest ? sign[i] * value : 0.0;
        }
}
bool AtPosition(const McsChartRequest* r) {
    const McsOrderRange range = McsOrderRangeOf(r);
    return range != kMcsRangeNone && kMcsRangeLowest[range] == 0;
}

}  // namespace mirrored_five_axis_detail
}  // namespace

// Only y depends on the type: (10, 20, 30) becomes (-10, -20, -30) for kMcsChartXiYiZiCA and (-10,
// 20, -30) otherwise.
CMcsMirroredFiveAxisChart::CMcsMirroredFiveAxisChart(const McsChartClassTraits& traits)
    : CMcsTableChart(traits), sign_{-1.0, traits.type == kMcsChartXiYiZiCA ? -1.0 : 1.0, -1.0} {}

// Only the translation is mirrored, in a local copy because the pose is the caller's; the rotation
// goes through as it is. A null pose is handed on before anything reads it.
void CMcsMirroredFiveAxisChart::SetPresetFromPose(const Frame3x4* pose) {
    if (!pose) return SetReferencePose_CAB(this, pose);
    Frame3x4 chart = *pose;
    chart.t = {sign_[0] * chart.t.x, sign_[1] * chart.t.y, sign_[2] * chart.t.z};
    SetReferencePose_CAB(this, &chart);
}

HRESULT CMcsMirroredFiveAxisChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j,
                                                       const McsConfiguration*, FrameState* o) {
    namespace md = mirrored_five_axis_detail;
    // The input is const, so the signs go on a copy. Missing input is passed on as null, since
    // five zero jets would look like a real position at the origin.
    CoordinateJet signed5[5] = {};
    if (j) {
        for (int i = 0; i < 5; ++i) signed5[i] = j[i];
        md::SignJets(sign_, signed5, 3);
    }
    return ComponentsToFrameState(this, md::kXyzcaLayout, r, j ? signed5 : nullptr, nullptr, nullptr, o);
}

HRESULT CMcsMirroredFiveAxisChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*,
                                                 Frame3x4* o) {
    namespace md = mirrored_five_axis_detail;
    if (!md::AtPosition(r)) return S_OK_;
    // Without input the cached chart values stand in for the coordinates.
    double six[6];
    // The cache fills all six values first, because p supplies just five and the sixth keeps its
    // cached value.
    GetCachedPositions(this, six, r);
    if (p)
        for (int i = 0; i < 5; ++i) six[i] = p[i];
    // Done after the merge so that cached values, which are in chart coordinates like p, are
    // mirrored too.
    for (int i = 0; i < 3; ++i) six[i] *= sign_[i];
    return ComponentsToPose(this, md::kXyzcaLayout, r, six, nullptr, nullptr, o);
}

HRESULT CMcsMirroredFiveAxisChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* in,
                                                         const McsConfiguration*, CoordinateJet* o) {
    namespace md = mirrored_five_axis_detail;
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    const int lo = kMcsRangeLowest[range], hi = kMcsRangeHighest[range];
    StackedJets6 s;
    ComponentsKernelVector(*in, nullptr, nullptr, hi, s, kMcsComponentsCAB);
    // Starts at order 0 and not at lo because the whole stack is handed to the commit, not just
    // the orders written to o. The y velocity, for instance, sits at s.v[7].
    for (int k = 0; k <= hi; ++k)
        for (int i = 0; i < 3; ++i) s.v[6 * k + i] *= sign_[i];
    if (o)
        for (int k = lo; k <= hi; ++k)
            for (int i = 0; i < 5; ++i) md::JetOrderOf(o[i], k) = s.v[6 * k + i];
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}

HRESULT CMcsMirroredFiveAxisChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* in, const McsConfiguration*,
                                                   double* o) {
    if (!mirrored_five_axis_detail::AtPosition(r)) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    double six[6];
    // The kernel works in unmirrored axes, so the signs follow it. o takes five of the six values,
    // while the commit gets the full array, even when o is null.
    ConvertFramePoseToXyzAngles_CAB(*in, six);
    for (int i = 0; i < 3; ++i) six[i] *= sign_[i];
    if (o)
        for (int i = 0; i < 5; ++i) o[i] = six[i];
    (void)CommitPoseResult(this, r, o, six);
    return S_OK_;
}

// ---- Points: the copies with the reversed axes negated -----------------------------------

HRESULT CMcsMirroredFiveAxisChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j,
                                                      const McsConfiguration* c, PositionState* o) {
    const HRESULT hr = CoordinatesToPositionStateCopy(this, r, j, c, o);
    const McsOrderRange range = McsOrderRangeOf(r);
    if (hr != S_OK_ || range == kMcsRangeNone || !o) return hr;
    // Negates just the requested orders; with a range of 1 to 2, o->p and o->j stay as the copy
    // left them.
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        for (int i = 0; i < 3; ++i) mirrored_five_axis_detail::VecOf(mirrored_five_axis_detail::PointOrderOf(*o, k), i) *= sign_[i];
    return hr;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                                  Vec3* o) {
    const HRESULT hr = PositionCopy3(this, r, j, c, o);
    // The sign is applied only if the copy succeeded, both pointers are there and position was
    // requested. Otherwise o stays as PositionCopy3 left it, since negating a value that was not
    // refreshed would flip it again on every call.
    if (hr == S_OK_ && o && j && mirrored_five_axis_detail::AtPosition(r))
        *o = {sign_[0] * o->x, sign_[1] * o->y, sign_[2] * o->z};
    return hr;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                        const McsConfiguration* c, PositionState2D* o) {
    const HRESULT hr = CoordinatesToPositionState2DCopy(this, r, j, c, o);
    const McsOrderRange range = McsOrderRangeOf(r);
    if (hr != S_OK_ || range == kMcsRangeNone || !o) return hr;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) {
        Vec2& v = mirrored_five_axis_detail::PlaneOrderOf(*o, k);
        v = {sign_[0] * v.x, sign_[1] * v.y};
    }
    return hr;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                                    Vec2* o) {
    const HRESULT hr = PositionCopy2(this, r, j, c, o);
    if (hr == S_OK_ && o && j && mirrored_five_axis_detail::AtPosition(r)) *o = {sign_[0] * o->x, sign_[1] * o->y};
    return hr;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* in,
                                                        const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    // A null point succeeds without writing o. Otherwise jets 0 to 2 are filled and the two angle
    // jets stay as they were.
    if (!in) return S_OK_;
    const Vec3 orders[4] = {in->p, in->v, in->a, in->j};
    mirrored_five_axis_detail::SignedJetsUpToHighest(r, sign_, orders, 3, o);
    return S_OK_;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertFromPoint(McsChartRequest* r, const Vec3* in, const McsConfiguration* c,
                                                    double* o) {
    const HRESULT hr = PositionCopy3(this, r, in, c, o);
    if (hr == S_OK_ && o && in && mirrored_five_axis_detail::AtPosition(r))
        for (int i = 0; i < 3; ++i) o[i] *= sign_[i];
    return hr;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* in,
                                                          const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    if (!in) return S_OK_;
    const Vec2 orders[4] = {in->p, in->v, in->a, in->j};
    // The count of 2 leaves the z jet alone along with the angles.
    mirrored_five_axis_detail::SignedJetsUpToHighest(r, sign_, orders, 2, o);
    return S_OK_;
}
HRESULT CMcsMirroredFiveAxisChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* in, const McsConfiguration* c,
                                                      double* o) {
    const HRESULT hr = PositionCopy2(this, r, in, c, o);
    if (hr == S_OK_ && o && in && mirrored_five_axis_detail::AtPosition(r))
        for (int i = 0; i < 2; ++i) o[i] *= sign_[i];
    return hr;
}

// This and the three methods after it replace the record-driven turn handling of CMcsTableChart
// with five-coordinate routines. No signs are needed, since input and output are both in the
// chart's own coordinates.
HRESULT CMcsMirroredFiveAxisChart::SplitTurnsFromPositions(const double* i, double* o, McsConfiguration* c) {
    return FiveCoordinateSplitTurns(i, o, c);
}
HRESULT CMcsMirroredFiveAxisChart::SplitTurnsFromJets(const CoordinateJet* i, CoordinateJet* o, McsConfiguration* c) {
    return FiveCoordinateSplitTurnsJets(i, o, c);
}
HRESULT CMcsMirroredFiveAxisChart::ApplyTurnsToPositions(const double* i, const McsConfiguration* c, double* o) {
    return FiveCoordinateApplyTurns(i, c, o);
}
HRESULT CMcsMirroredFiveAxisChart::ApplyTurnsToJets(const CoordinateJet* i, const McsConfiguration* c,
                                                    CoordinateJet* o) {
    return FiveCoordinateApplyTurnsJets(i, c, o);
}
