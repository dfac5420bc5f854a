/*
 * Converts six chart coordinates, three translations followed by three angles of a rotation
 * sequence, to and from frames, poses and rotations. A layout ties the chart's angle order to the
 * sequence's axis order, and the conversions pass through it when they move angles into or out of
 * the sequence kernels. The request's order range decides which derivatives are written, and its
 * commit mode makes a forward frame or pose conversion update the chart's cache and reference.
 * Separate functions choose between the two angle triples that describe one rotation. The last
 * part holds plain copies and planar conversions that go through the chart's own spatial ones.
 */
#include "charts/six_dof/six_dof_bodies.h"

#include <cmath>
#include <numbers>

#include "charts/kernels/euler_records.h"
#include "charts/kernels/rotation_to_euler.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/planar_pose.h"

namespace {
namespace six_dof_bodies_detail {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNearest = 0.5;
constexpr double kSnapTolerance = 0.2;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Read in place of a null input array, so a null input means that every coordinate is zero.
constexpr CoordinateJet kZeroJets[6] = {};
constexpr double kZeroValues[6] = {};

// The high nibble of a coordinate code selects the axis, and -1 marks a code without one. For 0x52
// the shift gives 5, which is axis 1.
int AxisOfLetter(uint16_t code) {
    switch (code >> 4) {
        case 4: return 0;
        case 5: return 1;
        case 6: return 2;
        default: return -1;
    }
}

// These selectors let loops address a jet, a vector or a state by number. Numbers past the end are
// not rejected but fall through to the last member, so callers must keep orders within 0 to 3 and
// indices within the vector's size.
double Order(const CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double& Order(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double Get(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
double& Get(Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
double Get(const Vec2& v, int i) { return i == 0 ? v.x : v.y; }
double& Get(Vec2& v, int i) { return i == 0 ? v.x : v.y; }
const Vec3& OrderOf(const PointJet& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }
Vec3& OrderOf(PointJet& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }
const Vec2& OrderOf(const PositionState2D& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }
Vec2& OrderOf(PositionState2D& p, int k) { return k == 0 ? p.p : (k == 1 ? p.v : (k == 2 ? p.a : p.j)); }

// Chart jets, orders 0 .. hi, into the stacked layout in sequence order.
StackedJets6 PackInSequenceOrder(const McsSixDofLayout& l, const CoordinateJet* jets, int hi) {
    // Starts from zero so that orders above hi reach the kernels as zeros.
    StackedJets6 s = {};
    for (int k = 0; k <= hi; ++k) {
        for (int i = 0; i < 3; ++i) s.v[6 * k + i] = Order(jets[i], k);
        // Slot 6 * k + 3 + p takes the coordinate that stands p-th in the rotation sequence. With
        // place {5, 4, 3}, the first angle of the velocity row, slot 9, comes from jets[5].
        for (int p = 0; p < 3; ++p) s.v[6 * k + 3 + p] = Order(jets[l.place[p]], k);
    }
    return s;
}

// A kernel's stacked result (sequence order) in chart order.
StackedJets6 ToChartOrder(const McsSixDofLayout& l, const StackedJets6& s) {
    // The copy carries the translations over. The angles are then read from s, not from c, because
    // permuting them in place would overwrite values that are still to be read.
    StackedJets6 c = s;
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < 3; ++p) c.v[6 * k + l.place[p]] = s.v[6 * k + 3 + p];
    return c;
}

// Replaces three angles in place with the other triple that gives the same rotation. The arguments
// are in sequence order, not chart order. Sequences that repeat their first axis follow a
// different rule from those with three distinct axes.
void Alternate(const McsSixDofLayout& l, double* a, double* b, double* c) {
    if (l.sequence->proper)
        AlternateEulerSolutionProper(a, b, c);
    else
        AlternateEulerSolutionTaitBryan(a, b, c);
}

// Tests the angle positions only; derivatives play no part in deciding which solution is near.
bool JetAnglesNear(const McsChartReference* r, const CoordinateJet* jets) {
    for (uint32_t i = 3; i < 6; ++i)
        if (!AngleNearReference(r, i, &jets[i].pos, &kSnapTolerance)) return false;
    return true;
}

// Moves value by whole turns towards reference. Angles must pass through here before they are
// subtracted, or two nearly equal directions could appear a full turn apart.
double Wrapped(double reference, double value) {
    WrapToReferencePeriod(&reference, &kTwoPi, &kNearest, &value);
    return value;
}

// The winning triple of the nearer-solution choice (positions in chart
// order); true when the second solution won.
bool ChooseNearer(const McsSixDofLayout& l, const double* reference, const double* values, double* winner) {
    // Only entries 3 to 5 of w, s and winner are filled, so callers must not read the first three
    // entries of winner.
    double w[6], s[6];
    for (int i = 3; i < 6; ++i) w[i] = s[i] = Wrapped(reference[i], values[i]);
    // The place indices hand the angles over in sequence order, while the arrays themselves stay
    // in chart order.
    Alternate(l, &s[l.place[0]], &s[l.place[1]], &s[l.place[2]]);
    // The second solution is measured next to the reference too: formed from
    // the wrapped triple its middle angle can stand a turn away, and the
    // exact match would lose to the other solution.
    for (int i = 3; i < 6; ++i) s[i] = Wrapped(reference[i], s[i]);
    double d1 = 0.0, d2 = 0.0;
    for (int i = 3; i < 6; ++i) {
        d1 += (reference[i] - w[i]) * (reference[i] - w[i]);
        d2 += (reference[i] - s[i]) * (reference[i] - s[i]);
    }
    // The first solution must be strictly nearer to win, so equal distances select the second one.
    // If d1 is 0.04 and d2 is 0.09, the distances are 0.2 and 0.3 and the first solution stays.
    const bool second = !(std::sqrt(d1) < std::sqrt(d2));
    for (int i = 3; i < 6; ++i) winner[i] = Wrapped(reference[i], second ? s[i] : w[i]);
    return second;
}

// The alternate solution mirrors the middle angle, which reverses the sign of its derivatives. The
// outer two angles shift by a constant, so their derivatives stay as they are. Call this exactly
// when the positions were swapped for the alternate triple.
void NegateMiddleDerivatives(const McsSixDofLayout& l, CoordinateJet* jets) {
    CoordinateJet& m = jets[l.place[1]];
    m.vel = -m.vel;
    m.acc = -m.acc;
    m.jerk = -m.jerk;
}

void StoreCacheJets(CMcsChart* chart, const CoordinateJet* jets, int hi) {
    McsJetCache* cache = chart->JetCache();
    if (!cache) return;
    for (int i = 0; i < 6; ++i) {
        // Each cached jet is rebuilt from zero, so orders above hi are cleared rather than left
        // over from an earlier commit.
        CoordinateJet j = {};
        for (int k = 0; k <= hi; ++k) Order(j, k) = Order(jets[i], k);
        cache->sets[0][i] = j;
    }
}

const McsSixDofLayout& ProperLayout(int first, int middle) {
    // Built once, on the first call, and shared by every chart afterwards. The angles are in
    // sequence order, so place is the identity mapping onto coordinates 3 to 5.
    static const McsSixDofLayout kLayouts[4] = {
        {FindMcsSixDofSequence(2, 0, 2), {3, 4, 5}},
        {FindMcsSixDofSequence(1, 0, 1), {3, 4, 5}},
        {FindMcsSixDofSequence(0, 2, 0), {3, 4, 5}},
        {FindMcsSixDofSequence(0, 1, 0), {3, 4, 5}},
    };
    for (const McsSixDofLayout& l : kLayouts)
        if (l.sequence->axes[0] == first && l.sequence->axes[1] == middle) return l;
    // An axis pair that is not in the table gets the (2, 0, 2) layout instead of an error, so a
    // new kernel needs its own row above.
    return kLayouts[0];
}

// Takes the order range from the template argument and not from the request. The request is still
// passed on because its mode decides whether the result is committed.
template <int First, int Middle, McsOrderRange Range>
HRESULT ProperJetsToFrameState(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                               const McsConfiguration*, FrameState* out) {
    return SixDofJetsToFrameState(chart, ProperLayout(First, Middle), Range, request, jets, out);
}

}  // namespace six_dof_bodies_detail
}  // namespace

// Builds the layout from six coordinate codes. The translations must come first and in x, y, z
// order, while the angles may stand in any chart order, since the low nibble of each code names
// its place in the sequence. When the result is false, out is left untouched.
bool MakeMcsSixDofLayout(const uint16_t* codes, McsSixDofLayout& out) {
    if (!codes || codes[0] != kMcsDofX || codes[1] != kMcsDofY || codes[2] != kMcsDofZ) return false;
    int axis[3] = {-1, -1, -1};
    uint8_t place[3] = {0, 0, 0};
    for (int i = 3; i < 6; ++i) {
        // The low nibble counts from 1. A code 0x62 at index 3 gives p = 1 and a = 2, so the
        // second rotation is about axis 2 and place[1] becomes 3.
        const int p = (codes[i] & 0xF) - 1;
        const int a = six_dof_bodies_detail::AxisOfLetter(codes[i]);
        // The last test refuses two angles that claim the same place. Three accepted angles
        // therefore fill all three places, and no -1 is left in axis.
        if (p < 0 || p > 2 || a < 0 || axis[p] >= 0) return false;
        axis[p] = a;
        place[p] = static_cast<uint8_t>(i);
    }
    const McsSixDofSequence* s = FindMcsSixDofSequence(axis[0], axis[1], axis[2]);
    if (!s) return false;
    out = {s, {place[0], place[1], place[2]}};
    return true;
}

// ---- Conversions ---------------------------------------------------------------------------

HRESULT SixDofJetsToFrameState(CMcsChart* chart, const McsSixDofLayout& l, McsOrderRange range,
                               McsChartRequest* request, const CoordinateJet* jets, FrameState* out) {
    // Tested before the pointers, so a request for nothing succeeds even with a null output.
    if (range == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const CoordinateJet* in = jets ? jets : six_dof_bodies_detail::kZeroJets;
    const int hi = kMcsRangeHighest[range];
    // Packing starts at order 0 whatever the lowest requested order is, because the derivatives of
    // a rotation also depend on its angles and lower rates.
    const StackedJets6 s = six_dof_bodies_detail::PackInSequenceOrder(l, in, hi);
    // A position-only request writes just the pose and leaves the derivative members of out alone.
    // The other ranges go to the sequence's own kernel, picked from a table indexed by range.
    if (range == kMcsRangePos) {
        ComposeSequenceRotation(*l.sequence, s.v + 3, out->pose.R);
        out->pose.t = {s.v[0], s.v[1], s.v[2]};
    } else {
        l.sequence->toFrame[range](s, *out);
    }
    // Committing comes after the conversion and uses in rather than jets, so a null input commits
    // zeros. The cache receives the orders up to hi.
    if (request->mode == kMcsModeCommit) {
        six_dof_bodies_detail::StoreCacheJets(chart, in, hi);
        SetReferenceJets(chart, in);
    }
    return S_OK_;
}

HRESULT SixDofToFrameState(CMcsChart* chart, const McsSixDofLayout& l, McsChartRequest* request,
                           const CoordinateJet* jets, FrameState* out) {
    return SixDofJetsToFrameState(chart, l, McsOrderRangeOf(request), request, jets, out);
}

// Works on bare positions. A range that does not include the position succeeds without writing or
// committing anything.
HRESULT SixDofToPose(CMcsChart* chart, const McsSixDofLayout& l, McsChartRequest* request, const double* positions,
                     Frame3x4* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const double* v = positions ? positions : six_dof_bodies_detail::kZeroValues;
    const double angles[3] = {v[l.place[0]], v[l.place[1]], v[l.place[2]]};
    ComposeSequenceRotation(*l.sequence, angles, out->R);
    out->t = {v[0], v[1], v[2]};
    if (request->mode == kMcsModeCommit) {
        // Only the position of each cached jet changes here; derivatives from earlier commits
        // remain, unlike in the jet version, which rebuilds the entries.
        if (McsJetCache* cache = chart->JetCache())
            for (int i = 0; i < 6; ++i) cache->sets[0][i].pos = v[i];
        if (McsChartReference* r = chart->Reference()) {
            // The count limits the loop for a reference with fewer than six descriptors. Marking
            // the reference valid is what lets later snapping use it.
            for (uint64_t i = 0; i < r->descriptors.Count() && i < 6; ++i) r->descriptors[i]->reference.pos = v[i];
            r->valid = 1;
        }
    }
    return S_OK_;
}

// Needs no chart because nothing is committed. The translations are packed along with the angles
// but are not passed on.
HRESULT SixDofToRotationState(const McsSixDofLayout& l, McsChartRequest* request, const CoordinateJet* jets,
                              RotationState* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const CoordinateJet* in = jets ? jets : six_dof_bodies_detail::kZeroJets;
    const StackedJets6 s = six_dof_bodies_detail::PackInSequenceOrder(l, in, kMcsRangeHighest[range]);
    // The offsets follow 6 * k + 3 and point at the angle triples of position, velocity,
    // acceleration and jerk. Orders above the range are zero from the packing.
    SequenceRotationState(*l.sequence, range, s.v + 3, s.v + 9, s.v + 15, s.v + 21, *out);
    return S_OK_;
}

HRESULT SixDofToRotation(const McsSixDofLayout& l, McsChartRequest* request, const double* positions,
                         RotationMatrix* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const double* v = positions ? positions : six_dof_bodies_detail::kZeroValues;
    const double angles[3] = {v[l.place[0]], v[l.place[1]], v[l.place[2]]};
    ComposeSequenceRotation(*l.sequence, angles, *out);
    return S_OK_;
}

// Computes the whole stacked result and then copies out only the requested orders. The output may
// be null, in which case the result still goes to the commit step.
HRESULT SixDofFromFrameState(CMcsChart* chart, const McsSixDofLayout& l, McsChartRequest* request,
                             const FrameState* in, CoordinateJet* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    StackedJets6 s;
    l.sequence->frameToJets(*in, s);
    // The kernel answers in sequence order, so the angles must be moved to chart order before they
    // are copied out or committed.
    const StackedJets6 c = six_dof_bodies_detail::ToChartOrder(l, s);
    if (out)
        for (int i = 0; i < 6; ++i)
            for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
                six_dof_bodies_detail::Order(out[i], k) = c.v[6 * k + i];
    return CommitStackedJetsResult(chart, request, out, c);
}

// The pose counterpart of the function above. The output is optional here too, because the commit
// step receives the complete local array.
HRESULT SixDofFromPose(CMcsChart* chart, const McsSixDofLayout& l, McsChartRequest* request, const Frame3x4* in,
                       double* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    double angles[3];
    SequenceAnglesOfRotation(*l.sequence, in->R, angles);
    double six[6] = {in->t.x, in->t.y, in->t.z, 0.0, 0.0, 0.0};
    // Spreads the angles from sequence order to their chart slots. With place {4, 3, 5}, angles[0]
    // lands in six[4] and angles[1] in six[3].
    for (int p = 0; p < 3; ++p) six[l.place[p]] = angles[p];
    if (out)
        for (int i = 0; i < 6; ++i) out[i] = six[i];
    return CommitPoseResult(chart, request, out, six);
}

// Unlike the frame version, this one requires an output, since there is no commit step to use the
// result otherwise. Only the angle coordinates are written; the three translations keep their
// values.
HRESULT SixDofFromRotationState(const McsSixDofLayout& l, McsChartRequest* request, const RotationState* in,
                                CoordinateJet* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in || !out) return kHrMcsNullPointer;
    double a[4][3] = {};
    const McsSixDofSequence& s = *l.sequence;
    // The highest order picks the kernel, which also yields the lower orders. The loop below then
    // drops those that lie under the range.
    switch (kMcsRangeHighest[range]) {
        case 0: s.anglesPos(*in, a[0]); break;
        case 1: s.anglesPosVel(*in, a[0], a[1]); break;
        case 2: s.anglesPosVelAcc(*in, a[0], a[1], a[2]); break;
        default: s.anglesPosToJerk(*in, a[0], a[1], a[2], a[3]); break;
    }
    for (int p = 0; p < 3; ++p)
        for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
            six_dof_bodies_detail::Order(out[l.place[p]], k) = a[k][p];
    return S_OK_;
}

// Writes the three angles in chart order and leaves the translation entries of out as they were.
HRESULT SixDofFromRotation(const McsSixDofLayout& l, McsChartRequest* request, const RotationMatrix* in,
                           double* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!in || !out) return kHrMcsNullPointer;
    double angles[3];
    SequenceAnglesOfRotation(*l.sequence, *in, angles);
    for (int p = 0; p < 3; ++p) out[l.place[p]] = angles[p];
    return S_OK_;
}

// ---- Solutions ----------------------------------------------------------------------------

HRESULT SixDofSnapPositions(const McsChartReference* r, const McsSixDofLayout& l, double* v) {
    // Without a valid reference there is nothing to compare with, so the values pass unchanged and
    // the call succeeds, even for a null array.
    if (!r || !r->valid) return S_OK_;
    if (!v) return kHrMcsNullPointer;
    if (!AnglesNearReference(r, v, six_dof_bodies_detail::kSnapTolerance)) {
        // The alternate triple replaces the caller's angles in place before the second test. If
        // that test fails too, the array returned with the error holds the alternate angles, not
        // the original ones.
        six_dof_bodies_detail::Alternate(l, &v[l.place[0]], &v[l.place[1]], &v[l.place[2]]);
        if (!AnglesNearReference(r, v, six_dof_bodies_detail::kSnapTolerance)) return kHrMcsNotNearReference;
    }
    return WrapPositionsToReference(r, v);
}

HRESULT SixDofSnapJets(const McsChartReference* r, const McsSixDofLayout& l, CoordinateJet* jets) {
    if (!r || !r->valid) return S_OK_;
    if (!jets) return kHrMcsNullPointer;
    if (!six_dof_bodies_detail::JetAnglesNear(r, jets)) {
        six_dof_bodies_detail::Alternate(l, &jets[l.place[0]].pos, &jets[l.place[1]].pos, &jets[l.place[2]].pos);
        // The derivatives have to follow the swap of the positions, or the jets would describe a
        // different motion. The near test reads positions only, so it would not notice a mismatch.
        six_dof_bodies_detail::NegateMiddleDerivatives(l, jets);
        if (!six_dof_bodies_detail::JetAnglesNear(r, jets)) return kHrMcsNotNearReference;
    }
    return WrapJetsToReference(r, jets);
}

// Always picks one of the two solutions, however far both are from the reference, where snapping
// would return an error. The translations are not touched.
HRESULT SixDofSelectPositions(const McsSixDofLayout& l, const double* reference, double* positions) {
    if (!reference || !positions) return kHrMcsNullPointer;
    double winner[6];
    six_dof_bodies_detail::ChooseNearer(l, reference, positions, winner);
    for (int i = 3; i < 6; ++i) positions[i] = winner[i];
    return S_OK_;
}

HRESULT SixDofSelectJets(const McsSixDofLayout& l, const CoordinateJet* reference, CoordinateJet* jets) {
    if (!reference || !jets) return kHrMcsNullPointer;
    double r[6], v[6], winner[6];
    // The choice is made on positions alone. The first three are copied as well, but the chooser
    // looks only at entries 3 to 5.
    for (int i = 0; i < 6; ++i) r[i] = reference[i].pos, v[i] = jets[i].pos;
    const bool second = six_dof_bodies_detail::ChooseNearer(l, r, v, winner);
    for (int i = 3; i < 6; ++i) jets[i].pos = winner[i];
    // This depends on which solution won, not on whether a value changed: wrapping by whole turns
    // leaves the derivatives as they are.
    if (second) six_dof_bodies_detail::NegateMiddleDerivatives(l, jets);
    return S_OK_;
}

// ---- Reference and preset ------------------------------------------------------------------

void SixDofStorePreset(CMcsChart* chart, const McsSixDofSequence& sequence, const Frame3x4* pose) {
    // A null chart, a chart without a cache or a null pose makes the call do nothing.
    McsJetCache* cache = chart ? chart->JetCache() : nullptr;
    if (!cache || !pose) return;
    double angles[3];
    SequenceAnglesOfRotation(sequence, pose->R, angles);
    // The angles are stored in sequence order, since no layout is given here. They go to set 1,
    // apart from the committed values in set 0, and only the positions are changed.
    const double six[6] = {pose->t.x, pose->t.y, pose->t.z, angles[0], angles[1], angles[2]};
    for (int i = 0; i < 6; ++i) cache->sets[1][i].pos = six[i];
}

// In these suffixes A, B and C stand for axes 0, 1 and 2, read from the first rotation to the
// last, so CBA asks for the sequence (2, 1, 0).
void SetReferencePose_CBA(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(2, 1, 0), p); }
void SetReferencePose_CAB(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(2, 0, 1), p); }
void SetReferencePose_BCA(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(1, 2, 0), p); }
void SetReferencePose_BAC(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(1, 0, 2), p); }
void SetReferencePose_ABC(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(0, 1, 2), p); }
void SetReferencePose_CBC(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(2, 1, 2), p); }
void SetReferencePose_BCB(CMcsChart* c, const Frame3x4* p) { SixDofStorePreset(c, *FindMcsSixDofSequence(1, 2, 1), p); }

// Takes degrees and stores radians, so 90 becomes about 1.5708. The three angles go to coordinates
// 3 to 5 in the order given, without any layout mapping.
void SetReferenceAngles(CMcsChart* chart, const double* a, const double* b, const double* c) {
    if (!chart || !a || !b || !c) return;
    const double angles[3] = {*a * six_dof_bodies_detail::kDegreesToRadians,
                              *b * six_dof_bodies_detail::kDegreesToRadians,
                              *c * six_dof_bodies_detail::kDegreesToRadians};
    McsChartReference* r = chart->Reference();
    McsJetCache* cache = chart->JetCache();
    for (int i = 0; i < 3; ++i) {
        // Checked for each angle, because a reference may hold fewer than six descriptors. With
        // five of them, angles 0 and 1 are stored and the last one is skipped.
        if (r && r->descriptors.Count() > static_cast<uint64_t>(3 + i)) r->descriptors[3 + i]->reference.pos = angles[i];
        // Both cache sets receive the same angle, so the preset and the committed position agree
        // afterwards. Derivatives and translations are not changed.
        if (cache) cache->sets[0][3 + i].pos = cache->sets[1][3 + i].pos = angles[i];
    }
    if (r) r->valid = 1;
}

// ---- Proper-Euler frame kernels ----------------------------------------------------------------

#define KV_SIX_DOF_PROPER_KERNEL(NAME, F, M, RANGE)                                                         \
    HRESULT NAME(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,                    \
                 const McsConfiguration* options, FrameState* out) {                                       \
        return six_dof_bodies_detail::ProperJetsToFrameState<F, M, RANGE>(chart, request, jets, options, out); \
    }
// Stamps out one kernel per order range for a sequence. The suffix S only forms the name, while F
// and M select the layout, so the two must be kept in agreement by hand.
#define KV_SIX_DOF_PROPER_KERNELS(S, F, M)                                                                  \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateVel_##S, F, M, kMcsRangeVel)                                   \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateAcc_##S, F, M, kMcsRangeAcc)                                   \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateJerk_##S, F, M, kMcsRangeJerk)                                 \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateVelAcc_##S, F, M, kMcsRangeVelAcc)                             \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateAccJerk_##S, F, M, kMcsRangeAccJerk)                           \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStatePosVelAcc_##S, F, M, kMcsRangePosToAcc)                        \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStateVelToJerk_##S, F, M, kMcsRangeVelToJerk)                       \
    KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStatePosToJerk_##S, F, M, kMcsRangePosToJerk)
// The axis pairs here must match rows of the table in ProperLayout. The position-and-velocity
// kernel is not part of the group macro and is generated separately for ABA.
KV_SIX_DOF_PROPER_KERNELS(CAC, 2, 0)
KV_SIX_DOF_PROPER_KERNELS(BAB, 1, 0)
KV_SIX_DOF_PROPER_KERNELS(ACA, 0, 2)
KV_SIX_DOF_PROPER_KERNELS(ABA, 0, 1)
KV_SIX_DOF_PROPER_KERNEL(JetsToFrameStatePosVel_ABA, 0, 1, kMcsRangePosVel)
#undef KV_SIX_DOF_PROPER_KERNELS
#undef KV_SIX_DOF_PROPER_KERNEL

void FrameToPositionAndEuler_ABA(const Frame3x4& frame, double* six) {
    // The angle kernel takes a rotation state, so the matrix is wrapped in one with zero rates;
    // only the angles are asked for.
    const RotationState st = {frame.R, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    six[0] = frame.t.x, six[1] = frame.t.y, six[2] = frame.t.z;
    ConvertRotationToEulerPos_ABA(st, six + 3);
}

// Same steps as the ABA form with another angle kernel. The angles land in six[3] to six[5] in the
// order the kernel writes them.
void FrameToPositionAndEuler_CAC(const Frame3x4& frame, double* six) {
    const RotationState st = {frame.R, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    six[0] = frame.t.x, six[1] = frame.t.y, six[2] = frame.t.z;
    ConvertRotationToEulerPos_CAC(st, six + 3);
}

// ---- Bodies any chart takes over -----------------------------------------------------------------

HRESULT GetBranchNone(CMcsChart*, const Frame3x4*, McsConfiguration* out) {
    // A null output counts as success, as there is nothing else to report. Otherwise each field is
    // cleared, so no earlier branch survives in the caller's record.
    if (!out) return S_OK_;
    out->branch = 0;
    out->kind = 0;
    out->turns[0] = 0;
    out->turns[1] = 0;
    return S_OK_;
}

// Copies coordinates straight to vector components, for charts whose first three coordinates are
// x, y and z. Orders outside the requested range keep the values they had in out.
HRESULT CoordinatesToPositionStateCopy(CMcsChart*, McsChartRequest* request, const CoordinateJet* jets,
                                       const McsConfiguration*, PositionState* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        for (int i = 0; i < 3; ++i)
            six_dof_bodies_detail::Get(six_dof_bodies_detail::OrderOf(*out, k), i) =
                six_dof_bodies_detail::Order(jets[i], k);
    return S_OK_;
}

// The reverse copy, under the same rules. Only the first three jets are written, so a chart with
// further coordinates keeps those unchanged.
HRESULT PositionStateToCoordinatesCopy(CMcsChart*, McsChartRequest* request, const PositionState* in,
                                       const McsConfiguration*, CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !in) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        for (int i = 0; i < 3; ++i)
            six_dof_bodies_detail::Order(jets[i], k) =
                six_dof_bodies_detail::Get(six_dof_bodies_detail::OrderOf(*in, k), i);
    return S_OK_;
}

// The planar variant, which reads two jets and so accepts an array of just two.
HRESULT CoordinatesToPositionState2DCopy(CMcsChart*, McsChartRequest* request, const CoordinateJet* jets,
                                         const McsConfiguration*, PositionState2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        for (int i = 0; i < 2; ++i)
            six_dof_bodies_detail::Get(six_dof_bodies_detail::OrderOf(*out, k), i) =
                six_dof_bodies_detail::Order(jets[i], k);
    return S_OK_;
}

HRESULT PositionState2DToCoordinatesCopy(CMcsChart*, McsChartRequest* request, const PositionState2D* in,
                                         const McsConfiguration*, CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !in) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        for (int i = 0; i < 2; ++i)
            six_dof_bodies_detail::Order(jets[i], k) =
                six_dof_bodies_detail::Get(six_dof_bodies_detail::OrderOf(*in, k), i);
    return S_OK_;
}

namespace {
namespace six_dof_bodies_detail {
// The empty range is ruled out before the table of lowest orders is consulted. The position-only
// functions below use this test to leave their output alone when no position is wanted.
bool StartsAtPosition(const McsChartRequest* request) {
    const McsOrderRange range = McsOrderRangeOf(request);
    return range != kMcsRangeNone && kMcsRangeLowest[range] == 0;
}
}  // namespace six_dof_bodies_detail
}  // namespace

// The range test comes before the null test, so null pointers are an error only when a position
// was actually requested.
HRESULT PositionCopy3(CMcsChart*, McsChartRequest* request, const double* positions, const McsConfiguration*,
                      Vec3* out) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!positions || !out) return kHrMcsNullPointer;
    *out = {positions[0], positions[1], positions[2]};
    return S_OK_;
}

HRESULT PositionCopy3(CMcsChart*, McsChartRequest* request, const Vec3* in, const McsConfiguration*,
                      double* positions) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!positions || !in) return kHrMcsNullPointer;
    positions[0] = in->x, positions[1] = in->y, positions[2] = in->z;
    return S_OK_;
}

HRESULT PositionCopy2(CMcsChart*, McsChartRequest* request, const double* positions, const McsConfiguration*,
                      Vec2* out) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!positions || !out) return kHrMcsNullPointer;
    *out = {positions[0], positions[1]};
    return S_OK_;
}

// Writes the first two entries only; any further coordinates in the caller's array stay as they
// are.
HRESULT PositionCopy2(CMcsChart*, McsChartRequest* request, const Vec2* in, const McsConfiguration*,
                      double* positions) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!positions || !in) return kHrMcsNullPointer;
    positions[0] = in->x, positions[1] = in->y;
    return S_OK_;
}

// Lets the chart do its spatial conversion into a local state and then projects that onto the
// plane. On failure the local state is dropped and out is untouched.
HRESULT CoordinatesToFrameState2DViaFrame(CMcsChart* chart, McsChartRequest* request, const CoordinateJet* jets,
                                          const McsConfiguration* options, FrameState2D* out) {
    if (McsOrderRangeOf(request) == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    FrameState local = {kIdentityFrame, {}, {}, {}};
    const HRESULT hr = chart->ConvertToFrameState(request, jets, options, &local);
    if (Failed(hr)) return hr;
    ProjectFrameStateTo2DWithJerk(local, *out);
    // Returns the chart's own code, so a success value other than S_OK_ reaches the caller.
    return hr;
}

HRESULT CoordinatesToPose2DViaFrame(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                    const McsConfiguration* options, Pose2D* out) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    Frame3x4 local = kIdentityFrame;
    const HRESULT hr = chart->ConvertToPose(request, positions, options, &local);
    if (Failed(hr)) return hr;
    // The heading is kept as a sine and cosine pair rather than an angle, so no wrapping is
    // involved. The z translation and any tilt out of the plane have no place in the result.
    const SinCos h = HeadingOfRotation(local.R);
    *out = {h.s, h.c, local.t.x, local.t.y};
    return hr;
}

HRESULT CoordinatesToRotationState2DViaRotation(CMcsChart* chart, McsChartRequest* request,
                                                const CoordinateJet* jets, const McsConfiguration* options,
                                                RotationState2D* out) {
    if (McsOrderRangeOf(request) == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    RotationState local = kIdentityRotationState;
    const HRESULT hr = chart->ConvertToRotationJets(request, jets, options, &local);
    if (Failed(hr)) return hr;
    // In the plane only rotation about z remains, so the z components of the three rate vectors
    // are kept and the x and y components are dropped.
    const SinCos h = HeadingOfRotation(local.R);
    *out = {h.s, h.c, local.w.z, local.alpha.z, local.zeta.z};
    return hr;
}

// The position-only form: it goes through the chart's rotation matrix and keeps nothing but the
// heading.
HRESULT CoordinatesToRotation2DViaRotation(CMcsChart* chart, McsChartRequest* request, const double* positions,
                                           const McsConfiguration* options, Rotation2D* out) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    RotationMatrix local = kIdentityRotation;
    const HRESULT hr = chart->ConvertToRotation(request, positions, options, &local);
    if (Failed(hr)) return hr;
    const SinCos h = HeadingOfRotation(local);
    *out = {h.s, h.c};
    return hr;
}

HRESULT RotationState2DToCoordinatesViaRotation(CMcsChart* chart, McsChartRequest* request,
                                                const RotationState2D* in, const McsConfiguration* options,
                                                CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    RotationState local = kIdentityRotationState;
    // atan2 depends only on the ratio and signs of s and c, so the pair need not have unit length:
    // s = 2 and c = 0 still give a quarter turn.
    RotationAboutZ(local.R, std::atan2(in->s, in->c));
    const int hi = kMcsRangeHighest[range];
    // Rates are filled from the first order up to the highest requested one, even if the range
    // starts later, so the chart also has the lower orders. Rates above hi keep the identity
    // state's values.
    if (hi >= 1) local.w.z = in->w;
    if (hi >= 2) local.alpha.z = in->alpha;
    if (hi >= 3) local.zeta.z = in->zeta;
    // jets is not checked here, so how a null output is treated is up to the chart's conversion.
    return chart->ConvertFromRotationJets(request, &local, options, jets);
}

// Lifts the planar rotation to a matrix about z and hands it to the chart, whose result code is
// returned unchanged.
HRESULT Rotation2DToCoordinatesViaRotation(CMcsChart* chart, McsChartRequest* request, const Rotation2D* in,
                                           const McsConfiguration* options, double* positions) {
    if (!six_dof_bodies_detail::StartsAtPosition(request)) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    RotationMatrix local;
    RotationAboutZ(local, std::atan2(in->s, in->c));
    return chart->ConvertFromRotation(request, &local, options, positions);
}
