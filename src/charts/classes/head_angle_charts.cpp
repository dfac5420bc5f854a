/*
 * Converts between the five coordinates of a C-B head and frames by way of the tool direction: the
 * head angles give a unit vector, the vector gives two frame angles, and shared component routines
 * build the frame from X, Y, Z and those angles. The way back splits a frame into the same two
 * angles, forms the direction from them and picks one of two head solutions. The frame variant,
 * set at construction, decides angle order, signs and the extra half turn both ways, so a change
 * in one direction has to be matched in the other. Conversions from a frame also update the
 * chart's reference.
 */
#include "charts/classes/head_angle_charts.h"

#include <cmath>
#include <numbers>

#include "charts/kernels/axis_turns.h"
#include "charts/kernels/scalar_jets.h"
#include "charts/low_dof/component_bodies.h"
#include "charts/six_dof/six_dof_bodies.h"
#include "math/frames/coordinate_jet.h"

namespace {
namespace head_angle_detail {

constexpr double kPi = std::numbers::pi;
// Below this a frame angle of CBtoBAi reads as zero.
constexpr double kTurnedFrameGuard = 1e-8;

// Both layouts take the five values in slots 0 to 4 in order and differ only in the angle
// sequence, so one array serves either; on the way back the two angles are read from slots 3 and
// 4.
constexpr McsComponentLayout kBaLayout = {5, {0, 1, 2, 3, 4}, false, -1, kMcsComponentsBAC};
constexpr McsComponentLayout kAbLayout = {5, {0, 1, 2, 3, 4}, false, -1, kMcsComponentsABC};

// A type code without a case here becomes kBA, so a new head chart needs its own case or it takes
// CBtoBA's frame without any error.
McsHeadFrame HeadFrameOf(uint32_t type) {
    switch (type) {
        case kMcsChartCBtoBAi: return McsHeadFrame::kBAi;
        case kMcsChartCBtoAB: return McsHeadFrame::kAB;
        case kMcsChartCBtoABi: return McsHeadFrame::kABi;
        case kMcsChartCBtoABLegacy: return McsHeadFrame::kABLegacy;
        default: return McsHeadFrame::kBA;
    }
}

// Zero counts as positive, so subtracting HeadSign(c) * pi moves C by a full half turn in either
// case: C = 0 goes to -pi, C = -3 to about 0.14.
double HeadSign(double x) { return x < 0.0 ? -1.0 : 1.0; }

CoordinateJet Negated(const CoordinateJet& j) { return {-j.pos, -j.vel, -j.acc, -j.jerk}; }

// The kernel gets only the address of pos and works on pos to jerk, so the members of
// CoordinateJet have to stay adjacent doubles in this order.
CoordinateJet Atan2Of(const CoordinateJet& y, const CoordinateJet& x) {
    CoordinateJet out;
    Atan2JetPosToJerk(&out.pos, &y.pos, &x.pos);
    return out;
}
CoordinateJet HypotOf(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet out = {};
    Hypot2JetPosToJerk(&out.pos, &a.pos, &b.pos);
    return out;
}
CoordinateJet ProductOf(const CoordinateJet& a, const CoordinateJet& b) {
    CoordinateJet out;
    MultiplyCoordinateJets(out, a, b);
    return out;
}

// The head's C and B of the frame angles (B1-A2 or A1-B2) of orders 0 .. hi,
// read as the frame's z axis d.
void FrameAnglesToHead(McsHeadFrame frame, CoordinateJet first, CoordinateJet second, int hi,
                       const McsConfiguration* options, CoordinateJet& c, CoordinateJet& b) {
    // Cutting the inputs keeps orders nobody asked for out of the products. The second cut at the
    // end is needed too: the product of two velocities already puts a value into acc when hi is 1.
    first = FiveAxisTruncated(first, hi);
    second = FiveAxisTruncated(second, hi);
    if (frame == McsHeadFrame::kBAi) {
        // With both angles near zero the direction is the pole, where dx and dy vanish and their
        // atan2 would turn rounding noise into an arbitrary C. Only the positions are snapped, the
        // rates stay.
        if (std::fabs(first.pos) < kTurnedFrameGuard) first.pos = 0.0;
        if (std::fabs(second.pos) < kTurnedFrameGuard) second.pos = 0.0;
    }
    CoordinateJet s1, c1, s2, c2;
    SinCosOfCoordinateJet(s1, c1, first);
    SinCosOfCoordinateJet(s2, c2, second);
    const bool bFirst = frame == McsHeadFrame::kBA || frame == McsHeadFrame::kBAi;
    // B1-A2: d = (s1 c2, -s2, c1 c2); A1-B2: d = (s2, -c2 s1, c1 c2).
    const CoordinateJet dx = bFirst ? ProductOf(s1, c2) : s2;
    const CoordinateJet dy = bFirst ? Negated(s2) : Negated(ProductOf(c2, s1));
    const CoordinateJet dz = ProductOf(c1, c2);
    // h is not negative, so B first comes out in [0, pi] (negated for kABi) and C carries the full
    // heading; the steps below may trade the pair for (C +- pi, -B), which points the same way.
    c = Atan2Of(dy, dx);
    const CoordinateJet h = HypotOf(dx, dy);
    bool other;
    switch (frame) {
        case McsHeadFrame::kABi: b = Negated(Atan2Of(h, Negated(dz))); break;
        case McsHeadFrame::kABLegacy: b = Atan2Of(h, Negated(dz)); break;
        default: b = Atan2Of(h, dz); break;
    }
    const bool firstCode = !options || options->half[0] != 1;
    if (bFirst) {
        // |j| > pi/2 just when s1 > 0, so under the first code B takes the sign of the first
        // angle. First angle 0.5, second 0: C = 0, B = 0.5 is kept. First angle -0.5: C = -pi, B =
        // 0.5 is swapped for C = 0, B = -0.5. Half flag 1 reverses both choices.
        const double j = std::atan2(c1.pos * s2.pos, -s1.pos);
        other = (!firstCode) == (b.pos >= 0 && std::fabs(j) > kPi / 2);
        if (other) c.pos = FiveAxisWrapped(c.pos + kPi);
    } else {
        // CBtoAB leaves B positive unless half flag 0 is 1; the other two ignore the configuration
        // and fold C into [-pi/2, pi/2], letting B change sign instead.
        other = frame == McsHeadFrame::kAB ? !firstCode : std::fabs(c.pos) > kPi / 2;
        if (other) c.pos -= HeadSign(c.pos) * kPi;
    }
    if (other) b = Negated(b);
    c = FiveAxisTruncated(c, hi);
    b = FiveAxisTruncated(b, hi);
}

}  // namespace head_angle_detail
}  // namespace

void HeadAnglesToFrameAngles(McsHeadFrame frame, const CoordinateJet& c, const CoordinateJet& b, int hi,
                             int32_t branch, CoordinateJet& first, CoordinateJet& second) {
    namespace hd = head_angle_detail;
    CoordinateJet sc, cc, sb, cb;
    SinCosOfCoordinateJet(sc, cc, FiveAxisTruncated(c, hi));
    SinCosOfCoordinateJet(sb, cb, FiveAxisTruncated(b, hi));
    // The direction is (sin B cos C, sin B sin C, cos B). For C = 90 and B = 30 degrees it is (0,
    // 0.5, 0.866), which gives B1 = 0 and A2 = -30 degrees, or A1 = -30 and B2 = 0.
    CoordinateJet dx = hd::ProductOf(sb, cc), dy = hd::ProductOf(sc, sb), dz = cb;
    if (frame == McsHeadFrame::kABi) dx = hd::Negated(dx), dy = hd::Negated(dy);
    if (frame == McsHeadFrame::kABi || frame == McsHeadFrame::kABLegacy) dz = hd::Negated(dz);
    if (frame == McsHeadFrame::kBA || frame == McsHeadFrame::kBAi) {
        first = hd::Atan2Of(dx, dz);
        second = hd::Atan2Of(hd::Negated(dy), hd::HypotOf(dx, dz));
    } else {
        first = hd::Atan2Of(hd::Negated(dy), dz);
        second = hd::Atan2Of(dx, hd::HypotOf(dy, dz));
    }
    // The second frame of the direction: turned by pi about its own z axis.
    if (branch == 1 && frame != McsHeadFrame::kABLegacy) {
        // The second angle becomes pi minus itself, kept in (-pi, pi], and its rates change sign:
        // -30 degrees gives -(150) = -150, and 0 gives +pi. The first angle only shifts, so its
        // rates stay.
        const double s0 = second.pos;
        first.pos = FiveAxisWrapped(first.pos + hd::kPi);
        second = hd::Negated(second);
        second.pos = -FiveAxisWrapped(s0 + hd::kPi);
    }
    first = FiveAxisTruncated(first, hi);
    second = FiveAxisTruncated(second, hi);
}

CMcsHeadAngleChart::CMcsHeadAngleChart(const McsChartClassTraits& traits)
    : McsFiveCoordinateForms<CMcsTableChart>(traits), frame_(head_angle_detail::HeadFrameOf(traits.type)) {}

HRESULT CMcsHeadAngleChart::GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) {
    if (frame_ == McsHeadFrame::kABLegacy) return CMcsTableChart::GetConfigurationFromPose(pose, out);
    if (!pose || !out) return kHrMcsNullPointer;
    RotationMatrix m = pose->R;
    // The half turn about the x axis is its own inverse, so the same call that ConvertToPose
    // applies last also takes it off here, on a copy.
    if (frame_ == McsHeadFrame::kBAi) RotateAxesAboutFirstByPi(m);
    // The second frame has its y (B-A) or x (A-B) axis turned away; NaN reads as the first.
    const double v = BFirst() ? m(1, 1) : m(0, 0);
    // v is the cosine of the second frame angle. The plain branch keeps that angle within [-pi/2,
    // pi/2] and branch 1 moves it to the other half, so the sign recovers the code.
    out->branch = v < 0 ? 1 : 2;
    return S_OK_;
}

void CMcsHeadAngleChart::SetPresetFromPose(const Frame3x4* pose) {
    if (BFirst())
        SetReferencePose_BAC(this, pose);
    else
        SetReferencePose_ABC(this, pose);
}

HRESULT CMcsHeadAngleChart::ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j,
                                                const McsConfiguration* b, FrameState* o) {
    namespace hd = head_angle_detail;
    int lo, hi;
    // The range is tested before the pointers: a request outside the known ranges succeeds and
    // writes nothing, even with null arguments.
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!j || !o) return kHrMcsNullPointer;
    CoordinateJet five[5] = {j[0], j[1], j[2], {}, {}};
    HeadAnglesToFrameAngles(frame_, j[3], j[4], hi, b ? b->branch : 0, five[3], five[4]);
    const McsComponentLayout& layout = BFirst() ? hd::kBaLayout : hd::kAbLayout;
    if (frame_ == McsHeadFrame::kABi || frame_ == McsHeadFrame::kABLegacy)
        return ComponentsToFrameState(this, layout, r, five, nullptr, nullptr, o);
    // CBtoBA, CBtoBAi and CBtoAB write the pose and every twist up to the highest order.
    McsChartRequest full = *r;
    // The promotion works on a copy, so the caller's request keeps its orders. CBtoBAi depends on
    // it: the half turn below must meet a pose this call has just written, or a velocity-only
    // request would flip an old one.
    SetMcsOrderWord(full, PromotedMcsOrderWord(*r));
    const HRESULT hr = ComponentsToFrameState(this, layout, &full, five, nullptr, nullptr, o);
    if (frame_ == McsHeadFrame::kBAi) RotateAxesAboutFirstByPi(o->pose.R);
    return hr;
}

HRESULT CMcsHeadAngleChart::ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration* b,
                                          Frame3x4* o) {
    namespace hd = head_angle_detail;
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!p || !o) return kHrMcsNullPointer;
    CoordinateJet first, second;
    // Only positions go in and hi is 0, so the rates stay zero and the same angle code serves the
    // pose form.
    HeadAnglesToFrameAngles(frame_, {p[3], 0, 0, 0}, {p[4], 0, 0, 0}, 0, b ? b->branch : 0, first, second);
    const double five[5] = {p[0], p[1], p[2], first.pos, second.pos};
    const HRESULT hr = ComponentsToPose(this, BFirst() ? hd::kBaLayout : hd::kAbLayout, r, five, nullptr, nullptr, o);
    if (frame_ == McsHeadFrame::kBAi) RotateAxesAboutFirstByPi(o->R);
    return hr;
}

HRESULT CMcsHeadAngleChart::ConvertFromPose(McsChartRequest* r, const Frame3x4* i, const McsConfiguration* c,
                                            double* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi) || lo != 0) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    RotationMatrix m = i->R;
    if (frame_ == McsHeadFrame::kBAi) RotateAxesAboutFirstByPi(m);
    double six[6] = {i->t.x, i->t.y, i->t.z, 0.0, 0.0, 0.0};
    // The third angle, the turn about the tool axis, has no place among five coordinates; it stays
    // in six[5] and reaches only the commit of the B-A charts.
    SequenceAnglesOfRotation(*FindMcsSixDofSequence(BFirst() ? 1 : 0, BFirst() ? 0 : 1, 2), m, six + 3);
    CoordinateJet head[2];
    head_angle_detail::FrameAnglesToHead(frame_, {six[3], 0, 0, 0}, {six[4], 0, 0, 0}, 0, c, head[0], head[1]);
    o[0] = six[0];
    o[1] = six[1];
    o[2] = six[2];
    o[3] = head[0].pos;
    o[4] = head[1].pos;
    // The A-B charts make every answer the reference, whatever the mode:
    // no cache, no wrap.
    if (BFirst()) {
        (void)CommitPoseResult(this, r, o, six);
    } else {
        (void)SetReferencePositions(this, o);
    }
    return S_OK_;
}

HRESULT CMcsHeadAngleChart::ConvertFromFrameState(McsChartRequest* r, const FrameState* i,
                                                  const McsConfiguration* c, CoordinateJet* o) {
    int lo, hi;
    if (!FiveAxisRange(r, lo, hi)) return S_OK_;
    if (!i || !o) return kHrMcsNullPointer;
    FrameState f = *i;
    if (frame_ == McsHeadFrame::kBAi) RotateAxesAboutFirstByPi(f.pose.R);
    StackedJets6 s;
    ComponentsKernelVector(f, nullptr, nullptr, hi, s, BFirst() ? kMcsComponentsBAC : kMcsComponentsABC);
    CoordinateJet first = {}, second = {};
    // The loop starts at 0 even for a request that begins at velocity, because the rates of C and
    // B depend on the angles themselves.
    for (int k = 0; k <= hi; ++k) {
        FiveAxisOrder(first, k) = s.v[6 * k + 3];
        FiveAxisOrder(second, k) = s.v[6 * k + 4];
        for (int n = 0; n < 3; ++n) FiveAxisOrder(o[n], k) = s.v[6 * k + n];
    }
    head_angle_detail::FrameAnglesToHead(frame_, first, second, hi, c, o[3], o[4]);
    if (BFirst()) {
        (void)CommitStackedJetsResult(this, r, o, s);
    } else {
        (void)SetReferenceJets(this, o);
    }
    return S_OK_;
}

HRESULT CMcsHeadAngleChart::ConvertToRotation2DJets(McsChartRequest* r, const CoordinateJet* j,
                                                    const McsConfiguration* c, RotationState2D* o) {
    if (frame_ != McsHeadFrame::kAB) return McsFiveCoordinateForms<CMcsTableChart>::ConvertToRotation2DJets(r, j, c, o);
    return CoordinatesToRotationState2DViaRotation(this, r, j, c, o);
}

HRESULT CMcsHeadAngleChart::ConvertToRotation2D(McsChartRequest* r, const double* p, const McsConfiguration* c,
                                                Rotation2D* o) {
    if (frame_ != McsHeadFrame::kAB) return McsFiveCoordinateForms<CMcsTableChart>::ConvertToRotation2D(r, p, c, o);
    return CoordinatesToRotation2DViaRotation(this, r, p, c, o);
}
