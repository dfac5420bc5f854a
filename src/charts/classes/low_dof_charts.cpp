/*
 * Implements the charts of two and three coordinates (XYZ, XY, ZC, XYC): each maps its coordinates
 * to and from spatial and planar frames, rotations and points. Frame forms pass a component layout
 * to shared routines, while simpler forms copy values or fill in the constants a chart implies,
 * such as an identity rotation. The request's order range selects which derivatives, position to
 * jerk, are written; where these methods test it themselves, an unknown range returns success
 * before the pointers are looked at. XYZ and XYC hand their base and tool frames to the spatial
 * frame forms, XY and ZC work without any.
 */
#include "charts/classes/low_dof_charts.h"

#include <cmath>

#include "math/frames/frame_algebra.h"
#include "math/frames/planar_pose.h"

namespace {
namespace low_dof_charts_detail {

// The same orders of Z zero: the planar forms give no height.
template <class Fn>
HRESULT WithZeroZ(McsChartRequest* request, CoordinateJet* jets, Fn fn) {
    // The conversion runs first and its result decides: after a failure, a null output or an
    // unknown range Z is left as it was.
    const HRESULT hr = fn();
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || !jets || Failed(hr)) return hr;
    double* z[4] = {&jets[2].pos, &jets[2].vel, &jets[2].acc, &jets[2].jerk};
    // Only the requested orders are cleared. For a range from velocity to acceleration the
    // position and jerk of Z keep what the caller had there.
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) *z[k] = 0.0;
    return hr;
}

}  // namespace low_dof_charts_detail
}  // namespace




// The planar forms of this chart get neither base nor tool frame; they work on the plain
// coordinates, and Z has no counterpart in the result.
HRESULT CMcsChartXYZ::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState2D* o) {
    (void)c;
    return CartesianCoordinatesToFrameState2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Pose2D* o) {
    (void)c;
    return CartesianCoordinatesToPose2D(this, r, j, c, o);
}
// Three translations cannot turn anything, so the four rotation forms answer with the identity
// whatever the coordinates are.
HRESULT CMcsChartXYZ::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState* o) {
    (void)c;
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration* c, RotationMatrix* o) {
    (void)c;
    return IdentityRotation(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState2D* o) {
    (void)c;
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Rotation2D* o) {
    (void)c;
    return IdentityRotation2D(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState2D* o) {
    (void)c;
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
// No step here sets Z, unlike ConvertFromFrameState2D and ConvertFromPose2D, which write a zero
// height themselves.
HRESULT CMcsChartXYZ::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
// Here the base and tool frames enter. The point forms copy the coordinates without them, so with
// frames present a point and the origin of a frame made from the same coordinates can differ.
HRESULT CMcsChartXYZ::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState* o) {
    (void)c;
    return ComponentsToFrameState(this, kMcsXyzLayout, r, j, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration* c, Frame3x4* o) {
    (void)c;
    return ComponentsToPose(this, kMcsXyzLayout, r, j, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState* o) {
    (void)c;
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    (void)c;
    return PositionCopy3(this, r, j, c, o);
}
// The configuration and the same two frames go along, so that a frame built by ConvertToFrameState
// is taken apart with the geometry it was made with.
HRESULT CMcsChartXYZ::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return ComponentsFromFrameState(this, kMcsXyzLayout, r, j, c, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    (void)c;
    return ComponentsFromPose(this, kMcsXyzLayout, r, j, c, Base(), Tool(), o);
}
HRESULT CMcsChartXYZ::ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionStateToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYZ::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy3(this, r, j, c, o);
}
// The planar state yields X and Y only; the wrapper adds the zero Z for the same orders, so the
// three jets agree in what was written.
HRESULT CMcsChartXYZ::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* j, const McsConfiguration* c,
                                              CoordinateJet* o) {
    return low_dof_charts_detail::WithZeroZ(r, o, [&] { return FrameState2DToCartesianXY(this, r, j, c, o); });
}
HRESULT CMcsChartXYZ::ConvertFromPose2D(McsChartRequest* r, const Pose2D* j, const McsConfiguration* c, double* o) {
    const HRESULT hr = Pose2DToCartesianXY(this, r, j, c, o);
    const McsOrderRange range = McsOrderRangeOf(r);
    // Z is cleared under the conditions in which X and Y were really written: the range starts at
    // position, both pointers are there and the helper succeeded. A velocity-only request succeeds
    // too and must leave o[2] alone.
    if (range != kMcsRangeNone && kMcsRangeLowest[range] == 0 && o && Succeeded(hr) && j) o[2] = 0.0;
    return hr;
}
// The XY chart shares the planar helpers of XYZ, since these read the first two coordinates; a
// change in a helper therefore reaches both charts.
HRESULT CMcsChartXY::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState2D* o) {
    (void)c;
    return CartesianCoordinatesToFrameState2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Pose2D* o) {
    (void)c;
    return CartesianCoordinatesToPose2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState* o) {
    (void)c;
    return IdentityRotationState(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration* c, RotationMatrix* o) {
    (void)c;
    return IdentityRotation(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, RotationState2D* o) {
    (void)c;
    return IdentityRotationState2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Rotation2D* o) {
    (void)c;
    return IdentityRotation2D(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, PositionState2D* o) {
    (void)c;
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c, double* o) {
    (void)c;
    return PositionCopy2(this, r, j, c, o);
}
// The null pointers stand for base and tool: this chart has no geometry of its own, and the frame
// forms in both directions have to agree on that.
HRESULT CMcsChartXY::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c, FrameState* o) {
    (void)c;
    return ComponentsToFrameState(this, kMcsXyLayout, r, j, nullptr, nullptr, o);
}
// In mode zero z and the angles are zeros at every order: the rotation
// rests, w x t is zeros for a finite t, and the origin's velocity is
// (x', y', 0) up to the signs of zeros, which the squares drop.
bool CMcsChartXY::OriginSpeedSquaredFromCoordinates(const double* p, const double* v, double* squared) const {
    // A finite position matters although it does not enter the result: the zero angular velocity
    // crossed with an infinite t would give NaN, not zero. On false *squared is unwritten and the
    // caller has to take the full conversion.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(v[0]) || !std::isfinite(v[1])) return false;
    // Velocities (3, 4) give 9 + 16 = 25; the result is the square, no root is taken.
    const Vec3 o = {v[0], v[1], 0.0};
    *squared = Dot(o, o);
    return true;
}
HRESULT CMcsChartXY::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration* c, Frame3x4* o) {
    (void)c;
    return ComponentsToPose(this, kMcsXyLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return ComponentsFromFrameState(this, kMcsXyLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    (void)c;
    return ComponentsFromPose(this, kMcsXyLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartXY::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* j, const McsConfiguration* c, CoordinateJet* o) {
    (void)c;
    return FrameState2DToCartesianXY(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPose2D(McsChartRequest* r, const Pose2D* j, const McsConfiguration* c, double* o) {
    (void)c;
    return Pose2DToCartesianXY(this, r, j, c, o);
}
// A plane point becomes a spatial one with a zero third component, while ConvertFromPointJets goes
// the other way and drops the height, so a round trip from a point off the plane does not return
// its z.
HRESULT CMcsChartXY::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                        PositionState* o) {
    return PlanarCoordinatesToPositionState(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    return PlanarPositionCopyZeroThird(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c,
                                          CoordinateJet* o) {
    return PositionStateToPlanarCoordinates(this, r, j, c, o);
}
HRESULT CMcsChartXY::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) {
    return PositionToPlanarCoordinates(this, r, j, c, o);
}

// ---- ZC ------------------------------------------------------------------------------------

namespace {
namespace low_dof_charts_detail {

// Order 0 is the position and 3 the jerk. Any other index also ends at jerk, so callers keep k
// within 0 to 3.
double JetOrderOf(const CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double& JetOrderOf(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

// On false lo and hi stay unset, so callers have to return before using them.
bool Known(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
// The forms that carry positions only have nothing to write when a range begins at velocity or
// higher; they then return success with the output untouched.
bool StartsAtPosition(const McsChartRequest* r) {
    int lo, hi;
    return Known(r, lo, hi) && lo == 0;
}

// The C jet from an angle and its rates, and Z from four values, for the
// orders lo .. hi.
void WriteZc(CoordinateJet* jets, int lo, int hi, const double* z, const double* c) {
    // A null z means the source knows no height, and Z then keeps its old value; zeros in z mean
    // that the height is known to be zero. Entries of z and c outside lo to hi are not read.
    for (int k = lo; k <= hi; ++k) {
        if (z) JetOrderOf(jets[0], k) = z[k];
        JetOrderOf(jets[1], k) = c[k];
    }
}

}  // namespace low_dof_charts_detail
}  // namespace

// Z and C describe the whole frame, so the configuration has no choice to make here and stays
// unnamed.
HRESULT CMcsChartZC::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                         FrameState* o) {
    return ComponentsToFrameState(this, kMcsZcLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartZC::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    return ComponentsToPose(this, kMcsZcLayout, r, j, nullptr, nullptr, o);
}
HRESULT CMcsChartZC::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                           CoordinateJet* o) {
    return ComponentsFromFrameState(this, kMcsZcLayout, r, j, c, nullptr, nullptr, o);
}
HRESULT CMcsChartZC::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    return ComponentsFromPose(this, kMcsZcLayout, r, j, c, nullptr, nullptr, o);
}

HRESULT CMcsChartZC::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                           FrameState2D* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const CoordinateJet& c = j[1];
    // The assignment replaces the whole struct, so the rates are passed back in from *o to survive
    // it. The origin sits at (0, 0) because the chart turns about z and moves only along it.
    if (lo == 0) *o = {std::sin(c.pos), std::cos(c.pos), 0.0, 0.0, o->vx, o->vy, o->wz, o->ax, o->ay, o->alphaz,
                       o->jx, o->jy, o->zetaz};
    // Each test asks whether its order lies within lo to hi: a range of 1 to 2 writes velocity and
    // acceleration here and leaves s, c and the jerk terms alone. Order 3 is the highest, so hi
    // alone decides the last one.
    if (lo <= 1 && hi >= 1) o->vx = o->vy = 0.0, o->wz = c.vel;
    if (lo <= 2 && hi >= 2) o->ax = o->ay = 0.0, o->alphaz = c.acc;
    if (hi >= 3) o->jx = o->jy = 0.0, o->zetaz = c.jerk;
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration*, Pose2D* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    // Only the angle j[1] shows in the plane; the height j[0] is lost and comes back as zero from
    // ConvertFromPose2D.
    if (!j || !o) return kHrMcsNullPointer;
    *o = {std::sin(j[1]), std::cos(j[1]), 0.0, 0.0};
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                           RotationState* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = kIdentityRotationState;
    // Unlike the planar state above, the output was first reset as a whole, so orders outside the
    // range hold the identity state's values and not the caller's. A request from velocity up
    // leaves R as the identity, not as the turn by C.
    if (lo == 0) RotationAboutZ(o->R, j[1].pos);
    if (lo <= 1 && hi >= 1) o->w.z = j[1].vel;
    if (lo <= 2 && hi >= 2) o->alpha.z = j[1].acc;
    if (hi >= 3) o->zeta.z = j[1].jerk;
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration*,
                                       RotationMatrix* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    RotationAboutZ(*o, j[1]);
    return S_OK_;
}
// The 1 is the index of C among this chart's coordinates; XYC passes 2 to the same helpers.
HRESULT CMcsChartZC::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                             RotationState2D* o) {
    return AngleCoordinateToRotationState2D(1, r, j, o);
}
HRESULT CMcsChartZC::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration*,
                                         Rotation2D* o) {
    return AngleCoordinateToRotation2D(1, r, j, o);
}
HRESULT CMcsChartZC::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                        PositionState* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    // The table lets the order index pick the vector, so its entries have to stay in the sequence
    // position, velocity, acceleration, jerk.
    Vec3* v[4] = {&o->p, &o->v, &o->a, &o->j};
    for (int k = lo; k <= hi; ++k) *v[k] = {0.0, 0.0, low_dof_charts_detail::JetOrderOf(j[0], k)};
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration*, Vec3* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = {0.0, 0.0, j[0]};
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                          PositionState2D* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    Vec2* v[4] = {&o->p, &o->v, &o->a, &o->j};
    // A point on the z axis projects onto the origin at every order, so the coordinates are tested
    // for null but their values are not used.
    for (int k = lo; k <= hi; ++k) *v[k] = {0.0, 0.0};
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration*, Vec2* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = {0.0, 0.0};
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* i, const McsConfiguration*,
                                             CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const double z[4] = {0, 0, 0, 0};
    // atan2 needs s and c only up to a common positive factor and answers within [-pi, pi]: s = 1,
    // c = 0 gives pi/2. Full turns are not recovered, so C can jump where a continuous angle would
    // pass pi.
    const double c[4] = {std::atan2(i->s, i->c), i->wz, i->alphaz, i->zetaz};
    low_dof_charts_detail::WriteZc(o, lo, hi, z, c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromPose2D(McsChartRequest* r, const Pose2D* i, const McsConfiguration*, double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // The pose has no height, so Z is set to zero, as in the state form; its x and y have no
    // coordinate to go to and are ignored.
    o[0] = 0.0;
    o[1] = std::atan2(i->s, i->c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i, const McsConfiguration*,
                                             CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // Only the heading about z is kept. For a rotation that is a pure turn about z, the z
    // components of w, alpha and zeta are exactly the rates of C; a tilt has no coordinate in this
    // chart.
    const SinCos h = HeadingOfRotation(i->R);
    const double c[4] = {std::atan2(h.s, h.c), i->w.z, i->alpha.z, i->zeta.z};
    // The null height leaves Z untouched: a rotation says nothing about it, so a caller can fill Z
    // from another source before or after this call.
    low_dof_charts_detail::WriteZc(o, lo, hi, nullptr, c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                         double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const SinCos h = HeadingOfRotation(*i);
    // o[0] is deliberately not written, matching the null height in the state form.
    o[1] = std::atan2(h.s, h.c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D* i,
                                               const McsConfiguration*, CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // In the plane the angular rates are scalars and equal the rates of C, so they need no
    // conversion.
    const double c[4] = {std::atan2(i->s, i->c), i->w, i->alpha, i->zeta};
    low_dof_charts_detail::WriteZc(o, lo, hi, nullptr, c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D* i, const McsConfiguration*,
                                           double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    o[1] = std::atan2(i->s, i->c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration*,
                                          CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // A point has a height but no heading: Z takes the z components and C is written as zero for
    // the requested orders, so an angle stored there before is lost. x and y are dropped.
    const double z[4] = {i->p.z, i->v.z, i->a.z, i->j.z};
    const double c[4] = {0, 0, 0, 0};
    low_dof_charts_detail::WriteZc(o, lo, hi, z, c);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration*, double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    o[0] = i->z;
    o[1] = 0.0;
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* i, const McsConfiguration*,
                                            CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // Neither coordinate can be seen in a plane point, so both become zero; the input matters only
    // through its null check.
    const double zero[4] = {0, 0, 0, 0};
    low_dof_charts_detail::WriteZc(o, lo, hi, zero, zero);
    return S_OK_;
}
HRESULT CMcsChartZC::ConvertFromPoint2D(McsChartRequest* r, const Vec2* i, const McsConfiguration*, double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // Whatever the point is, the answer is Z = 0 and C = 0, the position part of what the state
    // form writes.
    o[0] = 0.0;
    o[1] = 0.0;
    return S_OK_;
}

// ---- XYC -----------------------------------------------------------------------------------

namespace {
namespace low_dof_charts_detail {

// The request with every order from position up to its highest.
McsChartRequest FromPositionUp(const McsChartRequest* r, int hi) {
    McsChartRequest full = *r;
    // A range that ends at acceleration (hi = 2) becomes orders 1, 1, 1, 0, whether it began at
    // position or later. The work is done on a copy, so the caller's request does not change.
    for (int k = 0; k < 4; ++k) full.orders[k] = k <= hi ? 1 : 0;
    return full;
}

}  // namespace low_dof_charts_detail
}  // namespace

HRESULT CMcsChartXYC::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                          FrameState* o) {
    // X, Y and C are taken relative to the base frame and the tool frame is applied too; the
    // planar forms further down leave both out.
    return ComponentsToFrameState(this, kMcsXycLayout, r, j, Base(), Tool(), o);
}
// With c' = 0 the angular velocity is zero (every term of it carries a
// rate), so the origin's velocity, the twist's v plus w x t, is (x', y', 0)
// up to the signs of zeros, which the squares drop; a tool frame moves t
// only, a base frame would turn v.
bool CMcsChartXYC::OriginSpeedSquaredFromCoordinates(const double* p, const double* v, double* squared) const {
    // A NaN rate also fails the test, because NaN != 0.0 is true, while a negative zero passes. As
    // in the XY chart, false means that no answer was written and the full conversion is needed.
    if (Base() || !std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || v[2] != 0.0) return false;
    const Vec3 o = {v[0], v[1], 0.0};
    *squared = Dot(o, o);
    return true;
}
// Null tells the caller that the bare layout does not describe the chart, because a base or tool
// frame would have to be applied as well. Without frames, or when the caller leaves them aside,
// the shared constant layout is returned; nobody has to free it.
const McsComponentLayout* CMcsChartXYC::ModeZeroKernelLayout(bool withFrames) const {
    return withFrames && (Base() || Tool()) ? nullptr : &kMcsXycLayout;
}
HRESULT CMcsChartXYC::ConvertToPose(McsChartRequest* r, const double* j, const McsConfiguration*, Frame3x4* o) {
    return ComponentsToPose(this, kMcsXycLayout, r, j, Base(), Tool(), o);
}
HRESULT CMcsChartXYC::ConvertFromFrameState(McsChartRequest* r, const FrameState* j, const McsConfiguration* c,
                                            CoordinateJet* o) {
    return ComponentsFromFrameState(this, kMcsXycLayout, r, j, c, Base(), Tool(), o);
}
HRESULT CMcsChartXYC::ConvertFromPose(McsChartRequest* r, const Frame3x4* j, const McsConfiguration* c, double* o) {
    return ComponentsFromPose(this, kMcsXycLayout, r, j, c, Base(), Tool(), o);
}

// The planar forms take no base or tool frame: the whole planar state of
// the orders up to the highest, every order above it zero.
HRESULT CMcsChartXYC::ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                            FrameState2D* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    // The projection reads the complete state, and the heading and origin are part of it, so a
    // request for rates alone still has to compute the position first.
    McsChartRequest full = low_dof_charts_detail::FromPositionUp(r, hi);
    // The identity and zero start supplies the orders above hi that the conversion does not write;
    // without it the projection would read unset values.
    FrameState local = {kIdentityFrame, {}, {}, {}};
    const HRESULT hr = ComponentsToFrameState(this, kMcsXycLayout, &full, j, nullptr, nullptr, &local);
    // Returning before the projection leaves the caller's state as it was when the conversion
    // fails; working in a local makes this possible.
    if (Failed(hr)) return hr;
    ProjectFrameStateTo2DWithJerk(local, *o);
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertToPose2D(McsChartRequest* r, const double* j, const McsConfiguration*, Pose2D* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!o) return kHrMcsNullPointer;
    Frame3x4 local;
    const HRESULT hr = ComponentsToPose(this, kMcsXycLayout, r, j, nullptr, nullptr, &local);
    if (Failed(hr)) return hr;
    // The planar pose stores sine and cosine, so the heading is taken from the matrix directly and
    // no angle has to be formed.
    const SinCos h = HeadingOfRotation(local.R);
    *o = {h.s, h.c, local.t.x, local.t.y};
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertToRotationJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                            RotationState* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    *o = kIdentityRotationState;
    // Same pattern as in the ZC chart, with C at index 2: the output was reset first, and then
    // only the orders within the range receive the angle and its rates.
    if (lo == 0) RotationAboutZ(o->R, j[2].pos);
    if (lo <= 1 && hi >= 1) o->w.z = j[2].vel;
    if (lo <= 2 && hi >= 2) o->alpha.z = j[2].acc;
    if (hi >= 3) o->zeta.z = j[2].jerk;
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertToRotation(McsChartRequest* r, const double* j, const McsConfiguration*,
                                        RotationMatrix* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    RotationAboutZ(*o, j[2]);
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                              RotationState2D* o) {
    return AngleCoordinateToRotationState2D(2, r, j, o);
}
HRESULT CMcsChartXYC::ConvertToRotation2D(McsChartRequest* r, const double* j, const McsConfiguration*,
                                          Rotation2D* o) {
    return AngleCoordinateToRotation2D(2, r, j, o);
}
// X and Y are the first two coordinates as in the XY chart, so its helpers are reused; C does not
// move the origin and is ignored by the point forms.
HRESULT CMcsChartXYC::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                         PositionState* o) {
    return PlanarCoordinatesToPositionState(this, r, j, c, o);
}
HRESULT CMcsChartXYC::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) {
    return PlanarPositionCopyZeroThird(this, r, j, c, o);
}
HRESULT CMcsChartXYC::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                           PositionState2D* o) {
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsChartXYC::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) {
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsChartXYC::ConvertFromFrameState2D(McsChartRequest* r, const FrameState2D* i, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    Vec2 v, a, jk;
    // The twist's v is not the rate of the origin, which is v plus w x t. With x = 2, y = 0, v = 0
    // and wz = 1 the origin moves at (0, 2), so copying vx and vy into X and Y would lose that
    // motion.
    OriginVelAccJerkOfFrameState2D(*i, v, a, jk);
    const double x[4] = {i->x, v.x, a.x, jk.x};
    const double y[4] = {i->y, v.y, a.y, jk.y};
    const double c[4] = {std::atan2(i->s, i->c), i->wz, i->alphaz, i->zetaz};
    // The arrays hold every order, but only the requested ones are stored; the input state still
    // has to be complete, since the origin's higher derivatives are built from the lower orders.
    for (int k = lo; k <= hi; ++k) {
        low_dof_charts_detail::JetOrderOf(o[0], k) = x[k];
        low_dof_charts_detail::JetOrderOf(o[1], k) = y[k];
        low_dof_charts_detail::JetOrderOf(o[2], k) = c[k];
    }
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertFromPose2D(McsChartRequest* r, const Pose2D* i, const McsConfiguration*, double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    // A position needs no such correction: the pose's x and y are the origin itself and go
    // straight into the coordinates.
    o[0] = i->x;
    o[1] = i->y;
    o[2] = std::atan2(i->s, i->c);
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertFromRotationJets(McsChartRequest* r, const RotationState* i, const McsConfiguration*,
                                              CoordinateJet* o) {
    int lo, hi;
    if (!low_dof_charts_detail::Known(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const SinCos h = HeadingOfRotation(i->R);
    const double c[4] = {std::atan2(h.s, h.c), i->w.z, i->alpha.z, i->zeta.z};
    // Only C is written. X and Y keep their values, so a rotation can be merged into coordinates
    // that already hold a point.
    for (int k = lo; k <= hi; ++k) low_dof_charts_detail::JetOrderOf(o[2], k) = c[k];
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertFromRotation(McsChartRequest* r, const RotationMatrix* i, const McsConfiguration*,
                                          double* o) {
    if (!low_dof_charts_detail::StartsAtPosition(r)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    const SinCos h = HeadingOfRotation(*i);
    o[2] = std::atan2(h.s, h.c);
    return S_OK_;
}
HRESULT CMcsChartXYC::ConvertFromRotation2DJets(McsChartRequest* r, const RotationState2D* i,
                                                const McsConfiguration*, CoordinateJet* o) {
    // The 2 is again the index of C; the request goes along so that the helper can apply the order
    // range.
    return RotationState2DToAngleCoordinate(2, r, i, o);
}
HRESULT CMcsChartXYC::ConvertFromRotation2D(McsChartRequest* r, const Rotation2D* i, const McsConfiguration*,
                                            double* o) {
    return Rotation2DToAngleCoordinate(2, r, i, o);
}
HRESULT CMcsChartXYC::ConvertFromPointJets(McsChartRequest* r, const PositionState* i, const McsConfiguration* c,
                                           CoordinateJet* o) {
    const HRESULT hr = PositionStateToPlanarCoordinates(this, r, i, c, o);
    int lo, hi;
    if (Failed(hr) || !low_dof_charts_detail::Known(r, lo, hi)) return hr;
    // A point carries no heading, so C and its rates become zero in the requested orders, but only
    // once X and Y have been converted; after a failure C stays as it was.
    for (int k = lo; k <= hi; ++k) low_dof_charts_detail::JetOrderOf(o[2], k) = 0.0;
    return hr;
}
HRESULT CMcsChartXYC::ConvertFromPoint(McsChartRequest* r, const Vec3* i, const McsConfiguration* c, double* o) {
    const HRESULT hr = PositionToPlanarCoordinates(this, r, i, c, o);
    // Success alone is not enough: the range must also start at position, otherwise a request for
    // rates would wipe an angle that it did not ask for.
    if (Succeeded(hr) && low_dof_charts_detail::StartsAtPosition(r)) o[2] = 0.0;
    return hr;
}
HRESULT CMcsChartXYC::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* i, const McsConfiguration* c,
                                             CoordinateJet* o) {
    // This form and the next only pass X and Y on and set no C themselves, unlike the two spatial
    // point forms above; a caller that needs a defined angle has to provide it.
    return PositionState2DToCoordinatesCopy(this, r, i, c, o);
}
HRESULT CMcsChartXYC::ConvertFromPoint2D(McsChartRequest* r, const Vec2* i, const McsConfiguration* c, double* o) {
    return PositionCopy2(this, r, i, c, o);
}
