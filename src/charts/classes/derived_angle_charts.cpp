/*
 * Converts between frames and the four coordinates X, Y, Z and B of a chart whose C rotation is
 * computed from X and Y instead of being stored. Towards a frame, DerivedAngleJet finds C from the
 * point, a pivot, an offset and the configuration branch, and the five components then go through
 * the shared component kernels. From a frame, base and tool are taken off, a C-B-A or C-B-C kernel
 * solves the rotation, and C is left out of the result. The branch is not among the coordinates,
 * so a round trip also needs GetConfigurationFromPose.
 */
#include "charts/classes/derived_angle_charts.h"

#include <cmath>
#include <numbers>

#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/scalar_jets.h"
#include "charts/low_dof/component_bodies.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace derived_angle_charts_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
// Stands in for parameters[0] when the chart is Fixed; the pivot is then the origin.
constexpr double kFixedOffset = 30.4;
// The coordinates to a frame: X, Y, Z, c, B of C1-B2-A3, A zero.
constexpr McsComponentLayout kToFrameLayout = {5, {0, 1, 2, 3, 4}, false, -1, kMcsComponentsCBA};

const Frame3x4& QuarterTurnTool() {
    static const Frame3x4 f = [] {
        Frame3x4 t = kIdentityFrame;
        RotationAboutZ(t.R, kPi / 2);
        return t;
    }();
    return f;
}

double& OrderOf(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double OrderOf(const CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

// Orders above n come back as zero, so values a caller left in them cannot enter the derivative
// formulas.
CoordinateJet Truncated(const CoordinateJet& j, int n) {
    CoordinateJet t = {};
    for (int k = 0; k <= n; ++k) OrderOf(t, k) = OrderOf(j, k);
    return t;
}

// A null configuration and every code other than 1 select branch 2.
int32_t BranchOf(const McsConfiguration* options) { return options && options->branch == 1 ? 1 : 2; }

// The range is closed below and open above: pi becomes -pi, while -pi stays.
double WrapHalfOpen(double b) {
    if (b < -kPi || b >= kPi) b -= std::floor((b + kPi) / kTwoPi) * kTwoPi;
    return b;
}
double ReduceTwoPi(double g) {
    if (g < 0 || g >= kTwoPi) g -= std::floor(g / kTwoPi) * kTwoPi;
    return g;
}

// C-B-A keeps its middle angle away from +-90 degrees, C-B-C from 0 and 180.
bool UseCba(const RotationMatrix& r) { return std::fabs(r(2, 0)) < 0.5; }

// Each kernel starts at the position order even if the request begins higher, because the caller
// needs the position of the third angle to choose the solution. Orders above hi are not computed
// and must not be read.
void KernelOfHighest(const FrameState& f, int hi, bool cba, StackedJets6& s) {
    switch (hi) {
        case 0: cba ? ConvertFrameToMcsJetsPos_CBA(f, s) : ConvertFrameToMcsJetsPos_CBC(f, s); break;
        case 1: cba ? ConvertFrameToMcsJetsPosVel_CBA(f, s) : ConvertFrameToMcsJetsPosVel_CBC(f, s); break;
        case 2: cba ? ConvertFrameToMcsJetsPosVelAcc_CBA(f, s) : ConvertFrameToMcsJetsPosVelAcc_CBC(f, s); break;
        default: cba ? ConvertFrameToMcsJets_CBA(f, s) : ConvertFrameToMcsJets_CBC(f, s); break;
    }
}

}  // namespace derived_angle_charts_detail
}  // namespace

// Product rule applied to u*u + w*w. With u = 3 moving at 1 and w = 4 at rest, the result is 25
// with rate 6 and second derivative 2.
CoordinateJet SquaredDistanceJet(const CoordinateJet& u, const CoordinateJet& w) {
    return {u.pos * u.pos + w.pos * w.pos, 2 * (u.pos * u.vel + w.pos * w.vel),
            2 * (u.vel * u.vel + u.pos * u.acc) + 2 * (w.vel * w.vel + w.pos * w.acc),
            2 * (u.pos * u.jerk + 3 * u.vel * u.acc) + 2 * (w.pos * w.jerk + 3 * w.vel * w.acc)};
}

CoordinateJet ScaledReciprocalJet(double k, const CoordinateJet& r) {
    CoordinateJet s;
    s.pos = k / r.pos;
    s.vel = -s.pos * r.vel / r.pos;
    s.acc = (-s.pos * r.acc - 2 * s.vel * r.vel) / r.pos;
    s.jerk = (-s.pos * r.jerk - 3 * (s.acc * r.vel + s.vel * r.acc)) / r.pos;
    return s;
}

// Solves r * sin(c - phi) = d, where r and phi are the polar coordinates of the point about the
// pivot. The two solutions are c = phi + asin(d / r) for branch 2 and c = phi + pi - asin(d / r)
// for branch 1. With the point 50 along x from the pivot and d = 30, asin(0.6) is about 0.6435,
// giving 0.6435 or 2.4981. On failure c is left as it was.
HRESULT DerivedAngleJet(const CoordinateJet& x, const CoordinateJet& y, int n, int32_t branch, double d,
                        double pivotX, double pivotY, CoordinateJet& c) {
    namespace dd = derived_angle_charts_detail;
    CoordinateJet u = dd::Truncated(x, n), w = dd::Truncated(y, n);
    u.pos -= pivotX;
    w.pos -= pivotY;
    CoordinateJet phi = {};
    if (n == 0)
        phi.pos = std::atan2(w.pos, u.pos);
    else
        Atan2JetPosToJerk(&phi.pos, &w.pos, &u.pos);
    if (branch == 1) phi.pos += dd::kPi;
    // Without an offset the angle is the plain azimuth, so the radius tests below do not apply.
    if (!(std::fabs(d) > 0)) {
        c = dd::Truncated(phi, n);
        return S_OK_;
    }
    const CoordinateJet q = SquaredDistanceJet(u, w);
    // The radius is a divisor further on, so it must exceed about 1e-6; the negated comparison
    // also refuses a NaN.
    if (!(q.pos > 1e-12)) return kHrMcsDerivedAngleUndefined;
    CoordinateJet r;
    SqrtJetPosToJerk(r, q);
    // Equality is refused too: at r = |d| the arcsine is at the end of its range, where its
    // derivative is infinite.
    if (!(r.pos > std::fabs(d))) return kHrMcsDerivedAngleUndefined;
    // Negating d here together with the half turn added to phi yields the second solution.
    const CoordinateJet s = ScaledReciprocalJet(branch == 1 ? -d : d, r);
    CoordinateJet psi;
    AsinJetPosToJerk(psi, s);
    CoordinateJet sum = {};
    for (int k = 0; k <= n; ++k) dd::OrderOf(sum, k) = dd::OrderOf(phi, k) + dd::OrderOf(psi, k);
    c = sum;
    return S_OK_;
}

// A Fixed chart ignores the configured left and right frames and works with the constant quarter
// turn as its tool.
const Frame3x4* CMcsDerivedAngleChart::Base() const {
    if (Fixed()) return nullptr;
    return left.present ? &left.frame : nullptr;
}
const Frame3x4* CMcsDerivedAngleChart::Tool() const {
    if (Fixed()) return &derived_angle_charts_detail::QuarterTurnTool();
    return right.present ? &right.frame : nullptr;
}

// ---- Branch and configuration -------------------------------------------------------------

HRESULT CMcsDerivedAngleChart::GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) {
    namespace dd = derived_angle_charts_detail;
    if (!pose || !out) return kHrMcsNullPointer;
    Frame3x4 f = *pose;
    if (const Frame3x4* b = Base()) PreMultiplyFrameInverse(f, *b);
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(f, *t);
    int32_t code = 2;
    if (!Fixed()) {
        // z of (t - pivot) x (y axis): r cos(phi - c) for a frame of the chart.
        const double k = (f.t.x - parameters[1]) * f.R(1, 1) - (f.t.y - parameters[2]) * f.R(0, 1);
        code = k < 0 ? 1 : 2;
    } else {
        double alpha = std::atan2(f.R(1, 0), f.R(0, 0));
        // With B at a quarter turn the x axis is vertical and has no azimuth, so the z axis
        // supplies the direction.
        if (std::fabs(f.R(1, 0)) <= 1e-12 && std::fabs(f.R(0, 0)) <= 1e-12) alpha = std::atan2(f.R(1, 2), f.R(0, 2));
        const double beta = std::atan2(f.t.y, f.t.x);
        double g = dd::ReduceTwoPi(beta - alpha + dd::kPi);
        g = dd::ReduceTwoPi(g + dd::kTwoPi) - dd::kPi;
        // The x axis points along C or, when cos B is negative, opposite to it, so each branch
        // owns two opposite quadrants. At radius 60.8 the arcsine is 30 degrees: branch 2 gives g
        // = -30 or 150, branch 1 gives -150 or 30.
        code = ((g > 0 && g <= dd::kPi / 2) || g < -dd::kPi / 2) ? 1 : 2;
    }
    out->branch = code;
    out->kind = 0;
    out->turns[0] = 0;
    out->turns[1] = 0;
    return S_OK_;
}

HRESULT CMcsDerivedAngleChart::GetConfigurationFromPositions(const double*, McsConfiguration* out) {
    // X, Y, Z and B do not reveal the branch. A chart that is not Fixed therefore reports success
    // and leaves the output untouched, even a null one; a Fixed one writes the default
    // configuration.
    if (!Fixed()) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    *out = MakeMcsConfiguration();
    return S_OK_;
}
HRESULT CMcsDerivedAngleChart::GetConfigurationFromJets(const CoordinateJet*, McsConfiguration* out) {
    return GetConfigurationFromPositions(nullptr, out);
}

void CMcsDerivedAngleChart::SetPresetFromPose(const Frame3x4* pose) { SetReferencePose_CBA(this, pose); }

// ---- To a frame ------------------------------------------------------------------------------

HRESULT CMcsDerivedAngleChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j,
                                                   const McsConfiguration* c, FrameState* o) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    const int hi = kMcsRangeHighest[range];
    const double d = Fixed() ? derived_angle_charts_detail::kFixedOffset : parameters[0];
    const double x0 = Fixed() ? 0.0 : parameters[1], y0 = Fixed() ? 0.0 : parameters[2];
    CoordinateJet five[5] = {j[0], j[1], j[2], {}, j[3]};
    // Derived up to the highest requested order, lower ones included, since the higher derivatives
    // of C depend on them. A failure returns before the output frame is touched.
    const HRESULT hr = DerivedAngleJet(j[0], j[1], hi, derived_angle_charts_detail::BranchOf(c), d, x0, y0, five[3]);
    if (Failed(hr)) return hr;
    return ComponentsToFrameState(this, derived_angle_charts_detail::kToFrameLayout, r, five, Base(), Tool(), o);
}

HRESULT CMcsDerivedAngleChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration* c,
                                             Frame3x4* o) {
    const McsOrderRange range = McsOrderRangeOf(r);
    // A pose holds positions only, so a request that starts at a higher order succeeds without any
    // work.
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    const double d = Fixed() ? derived_angle_charts_detail::kFixedOffset : parameters[0];
    const double x0 = Fixed() ? 0.0 : parameters[1], y0 = Fixed() ? 0.0 : parameters[2];
    CoordinateJet angle;
    const HRESULT hr = DerivedAngleJet({p[0], 0, 0, 0}, {p[1], 0, 0, 0}, 0, derived_angle_charts_detail::BranchOf(c),
                                       d, x0, y0, angle);
    if (Failed(hr)) return hr;
    const double five[5] = {p[0], p[1], p[2], angle.pos, p[3]};
    return ComponentsToPose(this, derived_angle_charts_detail::kToFrameLayout, r, five, Base(), Tool(), o);
}

// ---- From a frame ---------------------------------------------------------------------------

HRESULT CMcsDerivedAngleChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration*,
                                               double* o) {
    namespace dd = derived_angle_charts_detail;
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!i) return kHrMcsNullPointer;
    Frame3x4 f = *i;
    if (const Frame3x4* b = Base()) PreMultiplyFrameInverse(f, *b);
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(f, *t);
    // For a frame of this chart |R(2, 0)| is |sin B|, so C-B-A is taken while B is less than 30
    // degrees from 0 or 180.
    const bool cba = dd::UseCba(f.R);
    double six[6];
    if (cba)
        ConvertFramePoseToXyzAngles_CBA(f, six);
    else
        ConvertFramePoseToXyzAngles_CBC(f, six);
    // A C-B-A solution with A near half a turn holds the chart's B on the
    // other side of the middle angle's range.
    double b = six[4];
    // For B = 170 degrees C-B-A finds 10 with A at 180; -(10 + 180) = -190 then wraps to 170. The
    // test holds for C-B-A only, as entry 5 of C-B-C is the third angle C.
    if (cba && std::fabs(six[5]) > dd::kPi / 2) b = -(b + dd::kPi);
    // The output may be null; the commit below still runs, and it gets the kernel's own six values
    // rather than the folded B.
    if (o) {
        o[0] = six[0];
        o[1] = six[1];
        o[2] = six[2];
        o[3] = dd::WrapHalfOpen(b);
    }
    (void)CommitPoseResult(this, r, o, six);
    return S_OK_;
}

HRESULT CMcsDerivedAngleChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i,
                                                     const McsConfiguration*, CoordinateJet* o) {
    namespace dd = derived_angle_charts_detail;
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return S_OK_;
    if (!i) return kHrMcsNullPointer;
    FrameState f = *i;
    if (const Frame3x4* b = Base()) {
        Frame3x4 inverse = *b;
        InvertFrame(inverse);
        PreMultiplyFrameStateByFrame(f, inverse);
    }
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(f.pose, *t);
    const bool cba = dd::UseCba(f.pose.R);
    const int lo = kMcsRangeLowest[range], hi = kMcsRangeHighest[range];
    StackedJets6 s;
    dd::KernelOfHighest(f, hi, cba, s);
    // Decided once from the position of A, so that every order of B uses the same solution.
    const bool flip = cba && std::fabs(s.v[5]) > dd::kPi / 2;
    if (o)
        for (int k = lo; k <= hi; ++k) {
            for (int n = 0; n < 3; ++n) dd::OrderOf(o[n], k) = s.v[6 * k + n];
            const double b = s.v[6 * k + 4];
            // The half turn is constant and drops out of the derivatives, which only change sign;
            // for the same reason just the position is wrapped. Orders below lo stay unwritten.
            dd::OrderOf(o[3], k) = !flip ? b : (k == 0 ? -(b + dd::kPi) : -b);
            if (k == 0) o[3].pos = dd::WrapHalfOpen(o[3].pos);
        }
    (void)CommitStackedJetsResult(this, r, o, s);
    return S_OK_;
}

// ---- Point forms ----------------------------------------------------------------------------

HRESULT CMcsDerivedAngleChart::ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j,
                                                  const McsConfiguration* c, PositionState* o) {
    // The point forms hand X, Y and Z, or X and Y in the plane, to shared copy helpers. They do
    // not call DerivedAngleJet themselves, so a point too close to the pivot for a frame is not
    // refused here.
    return CoordinatesToPositionStateCopy(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                              Vec3* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                    const McsConfiguration* c, PositionState2D* o) {
    return CoordinatesToPositionState2DCopy(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c,
                                                Vec2* o) {
    return PositionCopy2(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertFromPointJets(McsChartRequest* r, const PositionState* j,
                                                    const McsConfiguration* c, CoordinateJet* o) {
    return PositionStateToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c,
                                                double* o) {
    return PositionCopy3(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j,
                                                      const McsConfiguration* c, CoordinateJet* o) {
    return PositionState2DToCoordinatesCopy(this, r, j, c, o);
}
HRESULT CMcsDerivedAngleChart::ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c,
                                                  double* o) {
    return PositionCopy2(this, r, j, c, o);
}
