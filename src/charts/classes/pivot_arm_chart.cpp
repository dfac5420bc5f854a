/*
 * Converts between frames and five coordinates whose arm angle c is no coordinate of its own but
 * is solved from X and Y. Both directions go through PivotArmAngleJet: towards a frame, c fills
 * the first rotation and is added to C; from a frame, c is turned back off the rotation and B and
 * C are read from the rest. The branch selects one of two arm angles for the same point. It comes
 * from the options on the way to a frame, and from the pose on the way back, where the options are
 * ignored.
 */
#include "charts/classes/pivot_arm_chart.h"

#include <cmath>
#include <numbers>

#include "charts/classes/derived_angle_charts.h"
#include "charts/kernels/scalar_jets.h"
#include "charts/low_dof/component_bodies.h"
#include "charts/low_dof/polar_bodies.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace pivot_arm_detail {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
// To a frame: X, Y, Z and c, B, c + C of C1-B2-C3.
constexpr McsComponentLayout kArmLayout = {6, {0, 1, 2, 3, 4, 5}, false, -1, kMcsComponentsCBC};

// Missing options and the cleared code 0 both count as branch 2.
int32_t ArmBranchOf(const McsConfiguration* options) { return options && options->branch == 1 ? 1 : 2; }

// Axis indices 0, 1, 2 mean A, B, C. The lookup runs on the first call only and its pointer is
// dereferenced unchecked, so the sequence must exist.
const McsSixDofSequence& ArmBca() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(1, 2, 0);
    return *s;
}
const McsSixDofSequence& ArmBcb() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(1, 2, 1);
    return *s;
}

// B1-C2-A3 keeps its middle angle away from a quarter turn, B1-C2-B3 from 0.
bool ArmUsesBca(const RotationMatrix& r) { return std::fabs(r(1, 0)) < 0.5; }

}  // namespace pivot_arm_detail
}  // namespace

// Solves rho sin(c - phi) = offset, phi being the azimuth about the pivot; the two branches are
// its two solutions. With offset 1 and the point 2 from the pivot along +x, branch 2 gives
// asin(0.5) = 30 degrees and branch 1 gives 180 - 30 = 150.
HRESULT PivotArmAngleJet(const CoordinateJet& x, const CoordinateJet& y, int n, int32_t branch, double offset,
                         double pivotX, double pivotY, CoordinateJet& c) {
    namespace pd = pivot_arm_detail;
    CoordinateJet u = FiveAxisTruncated(x, n), w = FiveAxisTruncated(y, n);
    // The pivot is constant, so only the position entries shift.
    u.pos -= pivotX;
    w.pos -= pivotY;
    const CoordinateJet q = SquaredDistanceJet(u, w);
    // Written as a negated comparison so that a NaN distance is refused too.
    if (!(q.pos > 1e-12)) return kHrMcsPolarSingularity;
    CoordinateJet rho;
    SqrtJetPosToJerk(rho, q);
    const double reach = std::fabs(offset);
    if (!(rho.pos > reach - 1e-12)) return kHrMcsPolarSingularity;
    CoordinateJet phi = {};
    Atan2JetPosToJerk(&phi.pos, &w.pos, &u.pos);
    if (branch == 1) phi.pos += pd::kPi;
    // rho exceeds 1e-6 here, so the reciprocal stays finite.
    const CoordinateJet s = ScaledReciprocalJet(branch == 1 ? -offset : offset, rho);
    CoordinateJet psi = {};
    // On the circle's rim the arm points straight at the head: the angle
    // holds, its rates would be infinite.
    if (rho.pos < reach + 1e-12)
        psi.pos = std::asin(s.pos < -1.0 ? -1.0 : (s.pos > 1.0 ? 1.0 : s.pos));
    else
        AsinJetPosToJerk(psi, s);
    CoordinateJet sum;
    for (int k = 0; k < 4; ++k) FiveAxisOrder(sum, k) = FiveAxisOrder(phi, k) + FiveAxisOrder(psi, k);
    c = FiveAxisTruncated(sum, n);
    return S_OK_;
}

// ---- Branch and configuration ----------------------------------------------------------------

HRESULT CMcsPivotArmChart::GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) {
    namespace pd = pivot_arm_detail;
    if (!pose || !out) return kHrMcsNullPointer;
    out->branch = 0;
    out->kind = 0;
    out->turns[0] = 0;
    out->turns[1] = 0;
    Frame3x4 f = *pose;
    if (const Frame3x4* b = Base()) PreMultiplyFrameInverse(f, *b);
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(f, *t);
    // An upright tool axis has no horizontal direction to compare with the line from the pivot, so
    // branch 1 is taken by convention.
    if (std::fabs(f.R(0, 2)) <= 1e-12 && std::fabs(f.R(1, 2)) <= 1e-12) {
        out->branch = 1;
        return S_OK_;
    }
    // Where the tool axis leans against the line from the pivot, with the
    // side of the offset.
    const double alpha = std::atan2(f.R(1, 2), f.R(0, 2));
    const double beta = std::atan2(f.t.y - parameters[2], f.t.x - parameters[1]);
    // Wraps beta - alpha into [-pi, pi): 3 - (-3) = 6 becomes about -0.28. Without it the sign
    // test below would depend on where atan2 jumps.
    double l = beta - alpha + pd::kPi;
    if (l < 0 || l >= pd::kTwoPi) l -= std::floor(l / pd::kTwoPi) * pd::kTwoPi;
    l -= pd::kPi;
    // The tool axis points along the arm for positive B and against it for negative B, which moves
    // l by half a turn. Flipping q beyond a quarter turn cancels that. For a positive offset, l =
    // -0.3 gives branch 2, and so does l = 2.84, the same arm with B negated.
    bool q = parameters[0] > 0 ? l >= 0 : l < 0;
    if (std::fabs(l) > pd::kPi / 2) q = !q;
    out->branch = q ? 1 : 2;
    return S_OK_;
}

// The coordinates fit either branch equally well, so nothing is read from them and the default
// configuration is returned.
HRESULT CMcsPivotArmChart::GetConfigurationFromPositions(const double*, McsConfiguration* out) {
    if (!out) return kHrMcsNullPointer;
    *out = MakeMcsConfiguration();
    return S_OK_;
}
HRESULT CMcsPivotArmChart::GetConfigurationFromJets(const CoordinateJet*, McsConfiguration* out) {
    return GetConfigurationFromPositions(nullptr, out);
}

// ---- To a frame --------------------------------------------------------------------------------

HRESULT CMcsPivotArmChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* b,
                                               FrameState* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    CoordinateJet six[6] = {j[0], j[1], j[2], {}, j[3], {}};
    // Solved for orders 0 to hi even if the request starts higher, since the rates of c depend on
    // the position. A failure returns before the output is touched.
    const HRESULT hr = PivotArmAngleJet(j[0], j[1], hi, pivot_arm_detail::ArmBranchOf(b), parameters[0],
                                        parameters[1], parameters[2], six[3]);
    if (Failed(hr)) return hr;
    for (int k = 0; k <= hi; ++k) FiveAxisOrder(six[5], k) = FiveAxisOrder(j[4], k) + FiveAxisOrder(six[3], k);
    return ComponentsToFrameState(this, pivot_arm_detail::kArmLayout, r, six, Base(), Tool(), o);
}

HRESULT CMcsPivotArmChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration* b,
                                         Frame3x4* o) {
    int lo, hi;
    // A request without order 0 has nothing to do here and succeeds with the output unwritten.
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    CoordinateJet c;
    const HRESULT hr = PivotArmAngleJet({p[0], 0, 0, 0}, {p[1], 0, 0, 0}, 0, pivot_arm_detail::ArmBranchOf(b),
                                        parameters[0], parameters[1], parameters[2], c);
    if (Failed(hr)) return hr;
    const double six[6] = {p[0], p[1], p[2], c.pos, p[3], c.pos + p[4]};
    return ComponentsToPose(this, pivot_arm_detail::kArmLayout, r, six, Base(), Tool(), o);
}

// ---- From a frame (no commit) -------------------------------------------------------------------

HRESULT CMcsPivotArmChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration*,
                                           double* o) {
    namespace pd = pivot_arm_detail;
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    McsConfiguration branch;
    HRESULT hr = GetConfigurationFromPose(i, &branch);
    if (Failed(hr)) return hr;
    Frame3x4 f = *i;
    if (const Frame3x4* b = Base()) PreMultiplyFrameInverse(f, *b);
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(f, *t);
    o[0] = f.t.x;
    o[1] = f.t.y;
    o[2] = f.t.z;
    CoordinateJet c;
    hr = PivotArmAngleJet({o[0], 0, 0, 0}, {o[1], 0, 0, 0}, 0, branch.branch, parameters[0], parameters[1],
                          parameters[2], c);
    if (Failed(hr)) return hr;
    RotationMatrix head;
    // Rz(-c) in front of the rotation cancels the arm and leaves Ry(B) Rz(c + C), whose angles are
    // read next.
    RotationAboutZ(head, -c.pos);
    PostMultiplyRotation(head, f.R);
    double angles[3];
    // Element (1, 0) of that remainder is the sine of c + C, so B1-C2-A3 serves within 30 degrees
    // of 0 or of a half turn.
    const bool bca = pd::ArmUsesBca(head);
    SequenceAnglesOfRotation(bca ? pd::ArmBca() : pd::ArmBcb(), head, angles);
    // A third angle near a half turn marks the other solution of the same rotation. Moving to its
    // twin brings the third angle back near 0: a middle angle of 10 degrees becomes -190, which is
    // 170 once wrapped.
    if (bca && std::fabs(angles[2]) > pd::kPi / 2) {
        angles[0] += pd::kPi;
        angles[1] = -(angles[1] + pd::kPi);
    }
    o[3] = FiveAxisWrapped(angles[0]);
    o[4] = FiveAxisWrapped(angles[1] - c.pos);
    return S_OK_;
}

HRESULT CMcsPivotArmChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i, const McsConfiguration*,
                                                 CoordinateJet* o) {
    namespace pd = pivot_arm_detail;
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    McsConfiguration branch;
    HRESULT hr = GetConfigurationFromPose(&i->pose, &branch);
    if (Failed(hr)) return hr;
    FrameState s = *i;
    // The base changes the pose and the derivatives, so its inverse goes through the whole state;
    // the tool is taken off the pose alone. Both must be done before the origin's rates are read
    // from s.
    if (const Frame3x4* b = Base()) {
        Frame3x4 inverse = *b;
        InvertFrame(inverse);
        PreMultiplyFrameStateByFrame(s, inverse);
    }
    if (const Frame3x4* t = Tool()) PostMultiplyFrameInverse(s.pose, *t);
    // Every order from the position up: the arm angle needs them all.
    Vec3 v, a, jk;
    OriginVelAccJerkOfFrameState(s, v, a, jk);
    const Vec3 point[4] = {s.pose.t, v, a, jk};
    // Orders below the requested range are written to the output as well.
    for (int k = 0; k <= hi; ++k) {
        FiveAxisOrder(o[0], k) = point[k].x;
        FiveAxisOrder(o[1], k) = point[k].y;
        FiveAxisOrder(o[2], k) = point[k].z;
    }
    CoordinateJet c;
    hr = PivotArmAngleJet(o[0], o[1], hi, branch.branch, parameters[0], parameters[1], parameters[2], c);
    if (Failed(hr)) return hr;
    FrameState head;
    // All orders of c are negated, so the turning of the arm also leaves the rates of the head.
    const CoordinateJet back = {-c.pos, -c.vel, -c.acc, -c.jerk};
    RotationStateAboutZ(head, back);
    PostMultiplyFrameState(head, s);
    const bool bca = pd::ArmUsesBca(head.pose.R);
    StackedJets6 k6;
    ComponentsKernelVector(head, nullptr, nullptr, hi, k6, bca ? kMcsComponentsBCA : kMcsComponentsBCB);
    // Decided once from the order 0 angle and applied to each order; deciding per order would mix
    // two solutions.
    const bool other = bca && std::fabs(k6.v[5]) > pd::kPi / 2;
    for (int k = 0; k <= hi; ++k) {
        double bk = k6.v[6 * k + 3], ck = k6.v[6 * k + 4];
        if (other) {
            // The half turns are constants and enter at order 0 only, while the sign change of the
            // middle angle carries into its rates.
            if (k == 0) bk += pd::kPi;
            ck = k == 0 ? -(ck + pd::kPi) : -ck;
        }
        // c comes off after the change of solution, because that change applies to the sum c + C.
        // Only order 0 is an angle and may be wrapped.
        ck -= FiveAxisOrder(c, k);
        FiveAxisOrder(o[3], k) = k == 0 ? FiveAxisWrapped(bk) : bk;
        FiveAxisOrder(o[4], k) = k == 0 ? FiveAxisWrapped(ck) : ck;
    }
    return S_OK_;
}
