/*
 * Converts between chart coordinates and frames, poses, rotations or points, for charts whose
 * coordinates are some of the six components x, y, z and three angles. A layout says which
 * component each coordinate fills; the forward path stacks the coordinates into six values per
 * order, runs the kernel of the angle sequence, and applies base and tool frames. The reverse path
 * strips base and tool, runs the inverse kernel, adds whole turns and picks out the laid
 * components. Pure x, y, z layouts have shortcuts built to match the kernel down to the sign of a
 * zero. The request's order range decides which orders are delivered, and an empty range succeeds
 * before the pointers are tested. The planar and identity forms near the end copy fields directly,
 * without layout or kernel.
 */
#include "charts/low_dof/component_bodies.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "charts/kernels/frame_to_jets.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state_offsets.h"

namespace {
namespace component_bodies_detail {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Read in place of a null jets pointer, so that the laid coordinates count as 0.
constexpr CoordinateJet kNoJets[3] = {};
constexpr double kNoValues[3] = {};

// Maps order 0, 1, 2 to value, first and second derivative; any other k selects the jerk, so
// callers keep k within 0 to 3.
double Order(const CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }
double& Order(CoordinateJet& j, int k) { return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk)); }

// The table entry is looked up on first use and kept in a function-local static, which C++
// initializes once even with several threads. The arguments are the axes in turn order, 2 for z
// down to 0 for x.
const McsSixDofSequence& Cba() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(2, 1, 0);
    return *s;
}
const McsSixDofSequence& Abc() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(0, 1, 2);
    return *s;
}
const McsSixDofSequence& Bac() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(1, 0, 2);
    return *s;
}
const McsSixDofSequence& Bca() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(1, 2, 0);
    return *s;
}
const McsSixDofSequence& Cab() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(2, 0, 1);
    return *s;
}
const McsSixDofSequence& Cbc() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(2, 1, 2);
    return *s;
}
const McsSixDofSequence& Bcb() {
    static const McsSixDofSequence* s = FindMcsSixDofSequence(1, 2, 1);
    return *s;
}
// A value that matches none of the named sequences ends at CBA, the default of the chain.
const McsSixDofSequence& SequenceOf(uint8_t sequence) {
    if (sequence == kMcsComponentsCBC) return Cbc();
    if (sequence == kMcsComponentsBCB) return Bcb();
    if (sequence == kMcsComponentsBCA) return Bca();
    if (sequence == kMcsComponentsCAB) return Cab();
    return sequence == kMcsComponentsABC ? Abc() : (sequence == kMcsComponentsBAC ? Bac() : Cba());
}
const McsSixDofSequence& SequenceOf(const McsComponentLayout& l) { return SequenceOf(l.sequence); }

// The kernel of orders 0 .. hi for a local state built from scratch.
constexpr McsOrderRange kSpanOf[4] = {kMcsRangePos, kMcsRangePosVel, kMcsRangePosToAcc, kMcsRangePosToJerk};

// Fills s with six values per order: x, y, z at 0 to 2 and the three angles at 3 to 5, so order k
// starts at 6 * k. The kernel is picked by sequence and highest order, which spares the work of
// orders nobody asked for.
void KernelVectorOfFrame(const FrameState& f, int hi, StackedJets6& s, uint8_t sequence) {
    if (sequence == kMcsComponentsCBC || sequence == kMcsComponentsBCB) {
        const bool cbc = sequence == kMcsComponentsCBC;
        switch (hi) {
            case 0: cbc ? ConvertFrameToMcsJetsPos_CBC(f, s) : ConvertFrameToMcsJetsPos_BCB(f, s); break;
            case 1: cbc ? ConvertFrameToMcsJetsPosVel_CBC(f, s) : ConvertFrameToMcsJetsPosVel_BCB(f, s); break;
            case 2: cbc ? ConvertFrameToMcsJetsPosVelAcc_CBC(f, s) : ConvertFrameToMcsJetsPosVelAcc_BCB(f, s); break;
            default: cbc ? ConvertFrameToMcsJets_CBC(f, s) : ConvertFrameToMcsJets_BCB(f, s); break;
        }
        return;
    }
    if (sequence == kMcsComponentsBCA) {
        switch (hi) {
            case 0: ConvertFrameToMcsJetsPos_BCA(f, s); break;
            case 1: ConvertFrameToMcsJetsPosVel_BCA(f, s); break;
            case 2: ConvertFrameToMcsJetsPosVelAcc_BCA(f, s); break;
            default: ConvertFrameToMcsJets_BCA(f, s); break;
        }
        return;
    }
    if (sequence == kMcsComponentsCAB) {
        switch (hi) {
            case 0:
                // For a position alone the angles are taken straight from the rotation matrix and
                // the translation is copied. Clearing s first leaves the higher orders at 0.
                s = {};
                s.v[0] = f.pose.t.x, s.v[1] = f.pose.t.y, s.v[2] = f.pose.t.z;
                SequenceAnglesOfRotation(Cab(), f.pose.R, s.v + 3);
                break;
            case 1: ConvertFrameToMcsJetsPosVel_CAB(f, s); break;
            case 2: ConvertFrameToMcsJetsPosVelAcc_CAB(f, s); break;
            default: ConvertFrameToMcsJets_CAB(f, s); break;
        }
        return;
    }
    if (sequence != kMcsComponentsCBA) {
        const bool abc = sequence == kMcsComponentsABC;
        switch (hi) {
            case 0:
                // ABC and BAC take the same direct route for a position as CAB above.
                s = {};
                s.v[0] = f.pose.t.x, s.v[1] = f.pose.t.y, s.v[2] = f.pose.t.z;
                SequenceAnglesOfRotation(SequenceOf(sequence), f.pose.R, s.v + 3);
                break;
            case 1: abc ? ConvertFrameToMcsJetsPosVel_ABC(f, s) : ConvertFrameToMcsJetsPosVel_BAC(f, s); break;
            case 2: abc ? ConvertFrameToMcsJetsPosVelAcc_ABC(f, s) : ConvertFrameToMcsJetsPosVelAcc_BAC(f, s); break;
            default: SequenceOf(sequence).frameToJets(f, s); break;
        }
        return;
    }
    switch (hi) {
        case 0: ConvertFrameToMcsJetsPos_CBA(f, s); break;
        case 1: ConvertFrameToMcsJetsPosVel_CBA(f, s); break;
        case 2: ConvertFrameToMcsJetsPosVelAcc_CBA(f, s); break;
        default: ConvertFrameToMcsJets_CBA(f, s); break;
    }
}

// Valid for k from 1 to 3. Order 0 is the pose, which is no twist, and would end up at the jerk
// here.
Twist* TwistOf(FrameState& f, int k) { return k == 1 ? &f.vel : (k == 2 ? &f.acc : &f.jerk); }

// Angles read from a rotation can't tell whole turns apart, so the configuration supplies the
// count: -1 turns shifts the angle by -2 pi. A negative index marks a layout without a turning
// coordinate.
double TurnsOffset(const McsComponentLayout& l, const McsConfiguration* options) {
    if (l.turnsIndex < 0 || !options) return 0.0;
    return kTwoPi * options->turns[l.turnsIndex];
}

// Undoes base * local * tool by taking base off on the left and tool off on the right; a null
// pointer stands for no such frame.
void LocalFrame(const Frame3x4* base, const Frame3x4* tool, Frame3x4& f) {
    if (base) PreMultiplyFrameInverse(f, *base);
    if (tool) PostMultiplyFrameInverse(f, *tool);
}

// The kernel of the layout's sequence from the stacked orders up to hi; from
// order 0 it writes the pose and every twist up to hi before it reads them.
void LayoutStackedToFrame(const McsComponentLayout& l, int hi, const StackedJets6& s, FrameState& out) {
    // This branch writes the pose and leaves the twists in out as they were.
    if (hi == 0) {
        ComposeSequenceRotation(SequenceOf(l), s.v + 3, out.pose.R);
        out.pose.t = {s.v[0], s.v[1], s.v[2]};
    } else {
        SequenceOf(l).toFrame[kSpanOf[hi]](s, out);
    }
}

// The kernel's rotation and rates of the CBA angles at zero up to the
// jerk, taken from the kernel once; still: every rate +0.
struct ZeroAngles {
    FrameState frame;
    bool still;
};

// The kernel runs once, on 24 zeros (six components in four orders), and the result is shared by
// later calls.
const ZeroAngles& ZeroAnglesOfCba() {
    static const ZeroAngles rest = [] {
        StackedJets6 s;
        std::fill_n(s.v, 24, 0.0);
        ZeroAngles z = {{kIdentityFrame, {}, {}, {}}, false};
        SequenceOf(kMcsComponentsCBA).toFrame[kSpanOf[3]](s, z.frame);
        // The test asks for +0 and not just for zero, because a rate of -0 would flip the sign of
        // the cross products that the shortcuts form with literal +0.
        z.still = IsPositiveZeroVec3(z.frame.vel.w) && IsPositiveZeroVec3(z.frame.acc.w) &&
                  IsPositiveZeroVec3(z.frame.jerk.w);
        return z;
    }();
    return rest;
}

// Up to the jerk, a layout that lays its coordinates into x, y and z only
// (the angles +0, so the rotation rests): where t, the velocity and the
// acceleration are finite, the kernel takes the resting rotation and each
// linear rate as the coordinates' (a zero or NaN less the cross products of
// the resting rates), which is built here without the kernel vector. False
// (nothing written) where the kernel is needed.
// The coordinates laid into x, y and z, where the translation route applies.
bool LayTranslation(const McsComponentLayout& l, const McsSplitJets& split, Vec3& t, Vec3& velocity,
                    Vec3& acceleration, Vec3& jerk) {
    // Components 3 to 5 are angles, and three coordinates are enough for x, y and z, so a larger
    // count can be turned down before the loop.
    if (l.sequence != kMcsComponentsCBA || l.count > 3) return false;
    t = velocity = acceleration = jerk = {0, 0, 0};
    for (int i = 0; i < l.count; ++i) {
        const uint8_t c = l.component[i];
        // Some axes may already be laid when this returns, which is harmless as both callers pass
        // locals and drop them on false.
        if (c > 2) return false;
        VecAt(t, c) = split.positions ? split.positions[i] : 0.0;
        VecAt(velocity, c) = split.velocities ? split.velocities[i] : 0.0;
        VecAt(acceleration, c) = split.accelerations ? split.accelerations[i] : 0.0;
        VecAt(jerk, c) = split.jerks ? split.jerks[i] : 0.0;
    }
    // An infinity or NaN times a zero rate is NaN, which the kernel would spread to other axes.
    // The jerk isn't tested because it enters no cross product.
    if (!IsFiniteVec3(t) || !IsFiniteVec3(velocity) || !IsFiniteVec3(acceleration)) return false;
    return ZeroAnglesOfCba().still;
}

bool TranslationToFrame(const McsComponentLayout& l, const McsSplitJets& split, FrameState& out) {
    Vec3 t, velocity, acceleration, jerk;
    if (!LayTranslation(l, split, t, velocity, acceleration, jerk)) return false;
    const ZeroAngles& rest = ZeroAnglesOfCba();
    // The resting rates are +0: each cross product with them is the
    // kernel's expression with those zeros.
    const Vec3 zero = {0.0, 0.0, 0.0};
    // With finite operands these products are zeros whose signs depend on the operands, and those
    // signs are the reason for computing them.
    const Vec3 tw = Cross(zero, t), vw = Cross(zero, velocity), aw = Cross(zero, acceleration);
    // Subtracting a zero leaves a nonzero value as it is, so the subtraction matters for zeros: -0
    // minus +0 stays -0, but -0 minus -0 gives +0.
    auto rate = [](double a, double cross) { return std::fabs(a) > 0.0 ? a : a - cross; };
    out.pose.R = rest.frame.pose.R;
    out.pose.t = t;
    out.vel.w = out.acc.w = out.jerk.w = zero;
    out.vel.v = {rate(velocity.x, tw.x), rate(velocity.y, tw.y), rate(velocity.z, tw.z)};
    // a - (alpha x t) - (w x v), and j - (zeta x t) - (w x a) - 2 (alpha x v).
    out.acc.v = {std::fabs(acceleration.x) > 0.0 ? acceleration.x : acceleration.x - tw.x - vw.x,
                 std::fabs(acceleration.y) > 0.0 ? acceleration.y : acceleration.y - tw.y - vw.y,
                 std::fabs(acceleration.z) > 0.0 ? acceleration.z : acceleration.z - tw.z - vw.z};
    // The factor 2 belongs to the cross product of angular acceleration and velocity in the third
    // derivative. Doubling a zero keeps its sign.
    out.jerk.v = {std::fabs(jerk.x) > 0.0 ? jerk.x : jerk.x - tw.x - aw.x - 2.0 * vw.x,
                  std::fabs(jerk.y) > 0.0 ? jerk.y : jerk.y - tw.y - aw.y - 2.0 * vw.y,
                  std::fabs(jerk.z) > 0.0 ? jerk.z : jerk.z - tw.z - aw.z - 2.0 * vw.z};
    return true;
}

// The pose of a layout into x, y and z alone (no angle laid): the order-0
// kernel's rotation of the angles +0, composed once, and the laid t; false
// (nothing written) for any other layout.
bool TranslationToPose(const McsComponentLayout& l, const McsSplitJets& split, FrameState& out) {
    // Needs neither the finiteness test nor the resting rates of the jerk route, since a pose has
    // no rates and no cross product is formed.
    if (l.sequence != kMcsComponentsCBA || l.count > 3) return false;
    Vec3 t = {0.0, 0.0, 0.0};
    for (int i = 0; i < l.count; ++i) {
        const uint8_t c = l.component[i];
        if (c > 2) return false;
        VecAt(t, c) = split.positions ? split.positions[i] : 0.0;
    }
    // Composed on the first call and copied from then on, so later positions cost three
    // assignments and a matrix copy.
    static const RotationMatrix rest = [] {
        const double zero[3] = {0.0, 0.0, 0.0};
        RotationMatrix R;
        ComposeSequenceRotation(SequenceOf(kMcsComponentsCBA), zero, R);
        return R;
    }();
    out.pose.R = rest;
    out.pose.t = t;
    return true;
}

}  // namespace component_bodies_detail
}  // namespace

// Delivers the rates of the frame's origin, not the spatial linear rates that TranslationToFrame
// writes. With nothing turning the two agree except for the sign of zeros. The outputs are written
// at the end, so a false return leaves them alone.
bool TranslationOriginRates(const McsComponentLayout& l, const McsSplitJets& split, Vec3& velocity,
                            Vec3& acceleration, Vec3& jerk) {
    Vec3 t, v, a, j;
    if (!component_bodies_detail::LayTranslation(l, split, t, v, a, j)) return false;
    // The frame's sums with every angular rate +0: each cross product is a
    // zero of either sign (its operands finite), and adding one to a value
    // neither zero nor NaN leaves that value, so only zeros and NaN take the
    // sums, in the frame's and then the origin's order.
    const Vec3 zero = {0.0, 0.0, 0.0};
    auto z = [&zero](const Vec3& x, int k) { return CrossComponent(zero, x, k); };
    Vec3 vo, ao, jo;
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(v, k);
        // First takes w x t off, as the frame does, then puts it back for the origin. For a
        // velocity of -0 the result is +0 whichever sign the cross product has.
        VecAt(vo, k) = std::fabs(x) > 0.0 ? x : (x - z(t, k)) + z(t, k);
    }
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(a, k);
        // Uses vo, the origin's velocity from the loop above, in the last term, so the velocity
        // loop has to be finished first.
        VecAt(ao, k) = std::fabs(x) > 0.0 ? x : (((x - z(t, k)) - z(v, k)) + z(t, k)) + z(vo, k);
    }
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(j, k);
        // Reads ao and vo, which makes this the last of the three loops. A NaN jerk can get here,
        // as LayTranslation doesn't test the jerk, and stays NaN through the sums.
        VecAt(jo, k) = std::fabs(x) > 0.0
                           ? x
                           : ((((x - z(t, k)) - z(a, k)) - 2.0 * z(v, k)) + z(t, k)) + 2.0 * z(vo, k) + z(ao, k);
    }
    velocity = vo;
    acceleration = ao;
    jerk = jo;
    return true;
}

// Answers for the layout alone, before any values are known. LayTranslation still checks each
// sample for finite values, so a true result doesn't promise that a given sample takes the
// shortcut.
bool ConvertsAsTranslation(const McsComponentLayout& l) {
    if (l.sequence != kMcsComponentsCBA || l.count > 3) return false;
    for (int i = 0; i < l.count; ++i)
        if (l.component[i] > 2) return false;
    return component_bodies_detail::ZeroAnglesOfCba().still;
}

HRESULT ComponentsToFrameState(CMcsChart* chart, const McsComponentLayout& l, McsChartRequest* request,
                               const CoordinateJet* jets, const Frame3x4* base, const Frame3x4* tool,
                               FrameState* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    // Comes before the null test, so a request without orders succeeds even with no output to
    // write to.
    if (range == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const CoordinateJet* in = jets ? jets : component_bodies_detail::kNoJets;
    const int lo = kMcsRangeLowest[range], hi = kMcsRangeHighest[range];
    // The kernels read the orders up to hi only.
    StackedJets6 s;
    // Six entries for each order up to hi: a velocity request clears 12 of the 24.
    std::fill_n(s.v, 6 * (hi + 1), 0.0);
    // Cached values go in first and the laid coordinates overwrite their own components in the
    // loop below. The other components, which this chart doesn't carry, keep the cached values.
    if (l.cached && chart) GetCachedJetsStacked(chart, request, s);
    for (int k = 0; k <= hi; ++k)
        for (int i = 0; i < l.count; ++i) s.v[6 * k + l.component[i]] = component_bodies_detail::Order(in[i], k);
    // From the position up and without base frame, the state is built in
    // place: the kernel writes the pose and every twist up to hi before it
    // reads them, so the values are those of a local copy.
    if (lo == 0 && !base) {
        component_bodies_detail::LayoutStackedToFrame(l, hi, s, *out);
        // The tool touches the pose alone, because the spatial twists already hold for every frame
        // fixed to the body.
        if (tool) PostMultiplyFrame(out->pose, *tool);
        return S_OK_;
    }
    // A range starting above the position still needs the lower orders for the kernel, but must
    // not write them to the caller. The kernel fills this local state, and just the requested
    // orders are copied out.
    FrameState local = {kIdentityFrame, {}, {}, {}};
    component_bodies_detail::LayoutStackedToFrame(l, hi, s, local);
    if (lo == 0) {
        out->pose = local.pose;
        if (base) PreMultiplyFrame(out->pose, *base);
        if (tool) PostMultiplyFrame(out->pose, *tool);
    }
    // The spatial twists of a rigid body are the same for every frame fixed
    // to it: the tool frame does not change them.
    for (int k = lo < 1 ? 1 : lo; k <= hi; ++k) {
        // k starts at 1 even when the range begins at the position, which has no twist. Every
        // order up to the jerk goes through the same TransformTwist, as the base frame doesn't
        // move.
        const Twist t = *component_bodies_detail::TwistOf(local, k);
        *component_bodies_detail::TwistOf(*out, k) = base ? TransformTwist(*base, t) : t;
    }
    return S_OK_;
}

// A variant with the coordinates in one array per order and without base, tool or cached values.
// Orders 0 and 3 try the translation shortcut first; the other cases, and layouts that the
// shortcut turns down, go through the kernel.
void ComponentsToFrameStateSplit(const McsComponentLayout& l, int hi, const McsSplitJets& split, FrameState& out) {
    // Path sampling converts the translating charts here at every sample.
    if (hi == 3 && component_bodies_detail::TranslationToFrame(l, split, out)) return;
    // A position alone of a layout into x, y and z: the kernel's rotation of
    // the angles +0 (the same for every such position) and the laid t.
    if (hi == 0 && component_bodies_detail::TranslationToPose(l, split, out)) return;
    // Indexed by order, so a null array makes the coordinates of that order 0 while the other
    // orders are still read.
    const double* orders[4] = {split.positions, split.velocities, split.accelerations, split.jerks};
    // The kernel reads the orders up to hi only. Each is zeroed by plain
    // stores: the whole array's zeroing compiled to a string store, slow to
    // start for its size, on every path sample.
    StackedJets6 s;
    for (int k = 0; k <= hi; ++k) {
        double* block = s.v + 6 * k;
        for (int i = 0; i < 6; ++i) block[i] = 0.0;
        for (int i = 0; i < l.count; ++i) block[l.component[i]] = orders[k] ? orders[k][i] : 0.0;
    }
    component_bodies_detail::LayoutStackedToFrame(l, hi, s, out);
}

// Handles the position order alone. A range that starts higher returns success without writing
// anything.
HRESULT ComponentsToPose(CMcsChart* chart, const McsComponentLayout& l, McsChartRequest* request,
                         const double* positions, const Frame3x4* base, const Frame3x4* tool, Frame3x4* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    const double* in = positions ? positions : component_bodies_detail::kNoValues;
    double six[6] = {};
    // The cached values must come before the laid ones: the next loop overwrites the chart's own
    // components and leaves the rest as cached.
    if (l.cached) GetCachedPositions(chart, six, request);
    for (int i = 0; i < l.count; ++i) six[l.component[i]] = in[i];
    ComposeSequenceRotation(component_bodies_detail::SequenceOf(l), six + 3, out->R);
    out->t = {six[0], six[1], six[2]};
    if (base) PreMultiplyFrame(*out, *base);
    if (tool) PostMultiplyFrame(*out, *tool);
    return S_OK_;
}

// Reverse of ComponentsToFrameState. The laid components go to out, while the whole stacked vector
// goes to the commit call, so components outside the layout are passed on too.
HRESULT ComponentsFromFrameState(CMcsChart* chart, const McsComponentLayout& l, McsChartRequest* request,
                                 const FrameState* in, const McsConfiguration* options, const Frame3x4* base,
                                 const Frame3x4* tool, CoordinateJet* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    // Base and tool are stripped from this copy, which leaves the caller's state unchanged.
    FrameState local = *in;
    if (base) {
        Frame3x4 inverse = *base;
        InvertFrame(inverse);
        PreMultiplyFrameStateByFrame(local, inverse);
    }
    // Only the pose is corrected for the tool, matching the forward direction, where the tool
    // leaves the twists alone.
    if (tool) PostMultiplyFrameInverse(local.pose, *tool);
    StackedJets6 s;
    // Solves from order 0 even if the range starts higher, since the angle rates depend on the
    // angles; the loop below selects the orders to deliver.
    component_bodies_detail::KernelVectorOfFrame(local, kMcsRangeHighest[range], s, l.sequence);
    // Entries 0 to 5 are the values of order 0, so a whole turn shifts the angle itself. A
    // constant has no derivative, so the higher orders need no change.
    s.v[l.turnsComponent] += component_bodies_detail::TurnsOffset(l, options);
    // A null out isn't an error here: the result is still handed to the commit call below.
    if (out)
        for (int i = 0; i < l.count; ++i)
            for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
                component_bodies_detail::Order(out[i], k) = s.v[6 * k + l.component[i]];
    (void)CommitStackedJetsResult(chart, request, out, s);
    return S_OK_;
}

HRESULT ComponentsFromPose(CMcsChart* chart, const McsComponentLayout& l, McsChartRequest* request,
                           const Frame3x4* in, const McsConfiguration* options, const Frame3x4* base,
                           const Frame3x4* tool, double* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!in) return kHrMcsNullPointer;
    Frame3x4 local = *in;
    component_bodies_detail::LocalFrame(base, tool, local);
    double six[6] = {local.t.x, local.t.y, local.t.z, 0.0, 0.0, 0.0};
    // The angles come back in their principal range, so the turns have to be added after this
    // call.
    SequenceAnglesOfRotation(component_bodies_detail::SequenceOf(l), local.R, six + 3);
    six[l.turnsComponent] += component_bodies_detail::TurnsOffset(l, options);
    if (out)
        for (int i = 0; i < l.count; ++i) out[i] = six[l.component[i]];
    (void)CommitPoseResult(chart, request, out, six);
    return S_OK_;
}

// ---- Shared planar and identity forms --------------------------------------------------

HRESULT AngleCoordinateToRotationState2D(uint32_t k, McsChartRequest* request, const CoordinateJet* jets,
                                         RotationState2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    const int lo = kMcsRangeLowest[range], hi = kMcsRangeHighest[range];
    const CoordinateJet& q = jets[k];
    if (lo == 0) out->s = std::sin(q.pos), out->c = std::cos(q.pos);
    // A field is written when its order lies between lo and hi. A range of accelerations alone
    // leaves s, c and w untouched.
    if (lo <= 1 && hi >= 1) out->w = q.vel;
    if (lo <= 2 && hi >= 2) out->alpha = q.acc;
    if (hi >= 3) out->zeta = q.jerk;
    return S_OK_;
}

HRESULT AngleCoordinateToRotation2D(uint32_t k, McsChartRequest* request, const double* positions,
                                    Rotation2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!positions || !out) return kHrMcsNullPointer;
    *out = {std::sin(positions[k]), std::cos(positions[k])};
    return S_OK_;
}

HRESULT RotationState2DToAngleCoordinate(uint32_t k, McsChartRequest* request, const RotationState2D* in,
                                         CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!in || !jets) return kHrMcsNullPointer;
    // atan2 yields an angle between -pi and pi, so whole turns are lost: a coordinate of 7 comes
    // back as about 0.717. It needs s and c in the right proportion, not of unit length.
    const double q[4] = {std::atan2(in->s, in->c), in->w, in->alpha, in->zeta};
    for (int n = kMcsRangeLowest[range]; n <= kMcsRangeHighest[range]; ++n)
        component_bodies_detail::Order(jets[k], n) = q[n];
    return S_OK_;
}

HRESULT Rotation2DToAngleCoordinate(uint32_t k, McsChartRequest* request, const Rotation2D* in, double* positions) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!in || !positions) return kHrMcsNullPointer;
    positions[k] = std::atan2(in->s, in->c);
    return S_OK_;
}

HRESULT CartesianCoordinatesToFrameState2D(CMcsChart*, McsChartRequest* request, const CoordinateJet* jets,
                                           const McsConfiguration*, FrameState2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    // Rows are orders and columns are x, y and the turning rate. Order 0 has no third pointer
    // because its orientation is the pair s and c, which the loop sets to no rotation.
    double* fields[4][3] = {{&out->x, &out->y, nullptr},
                            {&out->vx, &out->vy, &out->wz},
                            {&out->ax, &out->ay, &out->alphaz},
                            {&out->jx, &out->jy, &out->zetaz}};
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) {
        *fields[k][0] = component_bodies_detail::Order(jets[0], k);
        *fields[k][1] = component_bodies_detail::Order(jets[1], k);
        if (k == 0) {
            out->s = 0.0;
            out->c = 1.0;
        } else {
            *fields[k][2] = 0.0;
        }
    }
    return S_OK_;
}

HRESULT CartesianCoordinatesToPose2D(CMcsChart*, McsChartRequest* request, const double* positions,
                                     const McsConfiguration*, Pose2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!positions || !out) return kHrMcsNullPointer;
    *out = {0.0, 1.0, positions[0], positions[1]};
    return S_OK_;
}

// The orientation and turning rates of the frame are dropped without a check, so converting back
// gives an unrotated frame.
HRESULT FrameState2DToCartesianXY(CMcsChart*, McsChartRequest* request, const FrameState2D* in,
                                  const McsConfiguration*, CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !in) return kHrMcsNullPointer;
    const double x[4] = {in->x, in->vx, in->ax, in->jx};
    const double y[4] = {in->y, in->vy, in->ay, in->jy};
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) {
        component_bodies_detail::Order(jets[0], k) = x[k];
        component_bodies_detail::Order(jets[1], k) = y[k];
    }
    return S_OK_;
}

HRESULT Pose2DToCartesianXY(CMcsChart*, McsChartRequest* request, const Pose2D* in, const McsConfiguration*,
                            double* positions) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    // Tested after the range, so a null pointer passes unnoticed when no position is requested.
    if (!positions || !in) return kHrMcsNullPointer;
    positions[0] = in->x;
    positions[1] = in->y;
    return S_OK_;
}

// Writes the complete resting state for any non-empty range, without looking at the coordinates,
// so lower orders are overwritten even if only a higher one was asked for.
HRESULT IdentityRotationState(CMcsChart*, McsChartRequest* request, const CoordinateJet*, const McsConfiguration*,
                              RotationState* out) {
    if (McsOrderRangeOf(request) == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    *out = kIdentityRotationState;
    return S_OK_;
}

// Unlike the state form, this one writes nothing unless the range includes the position.
HRESULT IdentityRotation(CMcsChart*, McsChartRequest* request, const double*, const McsConfiguration*,
                         RotationMatrix* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    *out = kIdentityRotation;
    return S_OK_;
}

// A cosine of 1 with sine and rates at 0; as in the spatial form, every field is written whatever
// the range.
HRESULT IdentityRotationState2D(CMcsChart*, McsChartRequest* request, const CoordinateJet*, const McsConfiguration*,
                                RotationState2D* out) {
    if (McsOrderRangeOf(request) == kMcsRangeNone) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    *out = {0.0, 1.0, 0.0, 0.0, 0.0};
    return S_OK_;
}

HRESULT IdentityRotation2D(CMcsChart*, McsChartRequest* request, const double*, const McsConfiguration*,
                           Rotation2D* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!out) return kHrMcsNullPointer;
    *out = {0.0, 1.0};
    return S_OK_;
}

namespace {
namespace component_bodies_detail {
// As with Order, k beyond 2 selects the jerk. The const overload lets the reverse conversion read
// its input.
Vec3* PointOrder(PointJet& p, int k) { return k == 0 ? &p.p : (k == 1 ? &p.v : (k == 2 ? &p.a : &p.j)); }
const Vec3* PointOrder(const PointJet& p, int k) { return k == 0 ? &p.p : (k == 1 ? &p.v : (k == 2 ? &p.a : &p.j)); }
}  // namespace component_bodies_detail
}  // namespace

// Puts the two coordinates into the plane z = 0, and with the third component 0 in each order the
// point has no motion out of that plane either.
HRESULT PlanarCoordinatesToPositionState(CMcsChart*, McsChartRequest* request, const CoordinateJet* jets,
                                         const McsConfiguration*, PositionState* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !out) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k)
        *component_bodies_detail::PointOrder(*out, k) = {component_bodies_detail::Order(jets[0], k),
                                                         component_bodies_detail::Order(jets[1], k), 0.0};
    return S_OK_;
}

HRESULT PlanarPositionCopyZeroThird(CMcsChart*, McsChartRequest* request, const double* positions,
                                    const McsConfiguration*, Vec3* out) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!positions || !out) return kHrMcsNullPointer;
    *out = {positions[0], positions[1], 0.0};
    return S_OK_;
}

// The z components are ignored, not tested, so a point off the plane is projected onto it along z.
HRESULT PositionStateToPlanarCoordinates(CMcsChart*, McsChartRequest* request, const PositionState* in,
                                         const McsConfiguration*, CoordinateJet* jets) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone) return S_OK_;
    if (!jets || !in) return kHrMcsNullPointer;
    for (int k = kMcsRangeLowest[range]; k <= kMcsRangeHighest[range]; ++k) {
        component_bodies_detail::Order(jets[0], k) = component_bodies_detail::PointOrder(*in, k)->x;
        component_bodies_detail::Order(jets[1], k) = component_bodies_detail::PointOrder(*in, k)->y;
    }
    return S_OK_;
}

HRESULT PositionToPlanarCoordinates(CMcsChart*, McsChartRequest* request, const Vec3* in, const McsConfiguration*,
                                    double* positions) {
    const McsOrderRange range = McsOrderRangeOf(request);
    if (range == kMcsRangeNone || kMcsRangeLowest[range] != 0) return S_OK_;
    if (!positions || !in) return kHrMcsNullPointer;
    positions[0] = in->x;
    positions[1] = in->y;
    return S_OK_;
}

// Gives the bare kernel vector for a state, with base and tool taken off as in
// ComponentsFromFrameState but with no turns added, no coordinates picked out and nothing
// committed. The angles are therefore principal values, and hi sets the highest order solved.
void ComponentsKernelVector(const FrameState& in, const Frame3x4* base, const Frame3x4* tool, int hi,
                            StackedJets6& out, uint8_t sequence) {
    FrameState local = in;
    if (base) {
        Frame3x4 inverse = *base;
        InvertFrame(inverse);
        PreMultiplyFrameStateByFrame(local, inverse);
    }
    if (tool) PostMultiplyFrameInverse(local.pose, *tool);
    component_bodies_detail::KernelVectorOfFrame(local, hi, out, sequence);
}
