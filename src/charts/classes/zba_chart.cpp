/*
 * Converts between three coordinates (z, then the first two angles of a B-A-C sequence) and
 * frames, rotations and points. The spatial frame forms pass a shared layout to the component
 * kernels, while the rotation, point and planar forms are worked out here. These first take the
 * range of derivative orders from the request, return success with the output untouched if it
 * holds nothing for them, and only then test pointers and write. Jet forms work on the orders lo
 * to hi; the plain forms run when position is in the range. What three coordinates cannot express
 * is set to a neutral value or dropped, so a round trip through a rotation or a point can lose
 * data.
 */
#include "charts/classes/zba_chart.h"

#include "charts/kernels/rotation_to_euler.h"

namespace {
namespace zba_chart_detail {

// Coordinates 0, 1 and 2 stand for components 2, 3 and 4 of the six (three translations, then
// three angles): z and the first two B-A-C angles. The rotation and point forms below index the
// coordinates by hand in this same order, so a change here must be made there too.
constexpr McsComponentLayout kZbaLayout = {3, {2, 3, 4}, true, -1, kMcsComponentsBAC};

// On false, lo and hi stay unset, so a caller must test the result before it reads them.
bool RangeKnown(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
// The test of lo relies on the short circuit, as lo has a value only after RangeKnown succeeds. A
// range that starts at velocity has lo = 1 and gives false.
bool HasPosition(const McsChartRequest* r) {
    int lo, hi;
    return RangeKnown(r, lo, hi) && lo == 0;
}
// Returns a reference, so the loops can assign through it. Any k other than 0, 1 or 2 lands on the
// jerk, so k has to stay within 0 to 3.
double& JetAt(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
// Axes 1, 0, 2 are y, x, z: the sequence of the layout above, so the rotation forms and the frame
// forms read the angles alike.
const McsSixDofSequence& Bac() { return *FindMcsSixDofSequence(1, 0, 2); }

}  // namespace zba_chart_detail
}  // namespace

// The options are ignored in this direction; the two spatial ConvertFrom counterparts hand theirs
// on.
HRESULT CMcsChartZBA::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                          FrameState* o) {
    return ComponentsToFrameState(this, zba_chart_detail::kZbaLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartZBA::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    return ComponentsToPose(this, zba_chart_detail::kZbaLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartZBA::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                            CoordinateJet* o) {
    return ComponentsFromFrameState(this, zba_chart_detail::kZbaLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartZBA::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    return ComponentsFromPose(this, zba_chart_detail::kZbaLayout, r, j, c, nullptr, nullptr, o);
}

// The coordinates fix no planar pose: neutral values.
HRESULT CMcsChartZBA::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet*, const McsConfiguration*,
                                            FrameState2D* o) {
    int lo, hi;
    // The range test comes before the null test, so a request without orders succeeds even with a
    // null output.
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    *o = {};
    // Clearing leaves sine and cosine both 0, which is no rotation; cosine 1 makes it the
    // identity. The whole state is reset here, whatever the range, unlike the jet outputs below.
    o->c = 1.0;
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertToPose2D(McsChartRequest* r, const double*, const McsConfiguration*, Pose2D* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    *o = {0.0, 1.0, 0.0, 0.0};
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D*, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    // Orders outside lo to hi keep what the caller had in them.
    for (int i = 0; i < 3; ++i)
        for (int k = lo; k <= hi; ++k) zba_chart_detail::JetAt(o[i], k) = 0.0;
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromPose2D(McsChartRequest* r, const Pose2D*, const McsConfiguration*, double* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    o[0] = o[1] = o[2] = 0.0;
    return S_OK_;
}

// Coordinate 0 is not used, as z has no part in the orientation.
HRESULT CMcsChartZBA::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                            RotationState* o) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    // The third angle and its derivatives are held at 0, so the result is Ry(j[1]) Rx(j[2]) with
    // no turn about the last axis.
    const double angles[3] = {j[1].pos, j[2].pos, 0.0}, rates[3] = {j[1].vel, j[2].vel, 0.0};
    const double accelerations[3] = {j[1].acc, j[2].acc, 0.0}, jerks[3] = {j[1].jerk, j[2].jerk, 0.0};
    SequenceRotationState(zba_chart_detail::Bac(), range, angles, rates, accelerations, jerks, *o);
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration*,
                                        RotationMatrix* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const double angles[3] = {j[1], j[2], 0.0};
    ComposeSequenceRotation(zba_chart_detail::Bac(), angles, *o);
    return S_OK_;
}
// The kernel is chosen by the highest order because each one also delivers the orders below it;
// the loop then stores just those in the range. With lo = 1 and hi = 2, the angles land in a[0]
// and are dropped, while a[1] and a[2] are stored.
HRESULT CMcsChartZBA::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // First index is the derivative order, second the place in the B-A-C sequence.
    double a[4][3] = {};
    switch (hi) {
        case 0: ConvertRotationToEulerPos_BAC(*i, a[0]); break;
        case 1: ConvertRotationToEulerPosVel_BAC(*i, a[0], a[1]); break;
        case 2: ConvertRotationToEulerPosVelAcc_BAC(*i, a[0], a[1], a[2]); break;
        default: ConvertRotationToEulerPosToJerk_BAC(*i, a[0], a[1], a[2], a[3]); break;
    }
    // The third angle, a[k][2], has no coordinate and is lost: a rotation with C = 0.3 comes back
    // from ConvertToRotationJets with C = 0. Coordinate 0 is left as it was.
    for (int k = lo; k <= hi; ++k) {
        zba_chart_detail::JetAt(o[1], k) = a[k][0];
        zba_chart_detail::JetAt(o[2], k) = a[k][1];
    }
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                          double* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    double a[3];
    SequenceAnglesOfRotation(zba_chart_detail::Bac(), *i, a);
    // As in the jet form, o[0] is not written, so a caller must not expect a z from a bare
    // rotation.
    o[1] = a[0];
    o[2] = a[1];
    return S_OK_;
}

HRESULT CMcsChartZBA::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                         PositionState* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    // Pointers by order let one loop fill just the requested vectors.
    Vec3* v[4] = {&o->p, &o->v, &o->a, &o->j};
    const double z[4] = {j[0].pos, j[0].vel, j[0].acc, j[0].jerk};
    // With lo = 0, hi = 1, z = 2 and rate 0.5, this gives p = (0, 0, 2) and v = (0, 0, 0.5), and
    // leaves a and j alone.
    for (int k = lo; k <= hi; ++k) *v[k] = {0.0, 0.0, z[k]};
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration*, Vec3* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = {0.0, 0.0, j[0]};
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet*, const McsConfiguration*,
                                           PositionState2D* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    Vec2* v[4] = {&o->p, &o->v, &o->a, &o->j};
    for (int k = lo; k <= hi; ++k) *v[k] = {0.0, 0.0};
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertToPoint2D(McsChartRequest* r, const double*, const McsConfiguration*, Vec2* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    *o = {0.0, 0.0};
    return S_OK_;
}
// The point's x and y are dropped and the angles become 0, since a point carries no orientation.
HRESULT CMcsChartZBA::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration*,
                                           CoordinateJet* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double z[4] = {i->p.z, i->v.z, i->a.z, i->j.z};
    for (int k = lo; k <= hi; ++k) {
        zba_chart_detail::JetAt(o[0], k) = z[k];
        zba_chart_detail::JetAt(o[1], k) = 0.0;
        zba_chart_detail::JetAt(o[2], k) = 0.0;
    }
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*, double* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // (3, 4, 5) gives the coordinates (5, 0, 0), which ConvertToPoint turns into (0, 0, 5).
    o[0] = i->z;
    o[1] = o[2] = 0.0;
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D*, const McsConfiguration*,
                                             CoordinateJet* o) {
    int lo, hi;
    if (!zba_chart_detail::RangeKnown(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    for (int i = 0; i < 2; ++i)
        for (int k = lo; k <= hi; ++k) zba_chart_detail::JetAt(o[i], k) = 0.0;
    return S_OK_;
}
HRESULT CMcsChartZBA::ConvertFromPoint2D(McsChartRequest* r, const Vec2*, const McsConfiguration*, double* o) {
    if (!zba_chart_detail::HasPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    o[0] = o[1] = 0.0;
    return S_OK_;
}
