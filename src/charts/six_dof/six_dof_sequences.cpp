/*
 * Holds a constant table with the kernels of twelve angle sequences, and the functions that choose
 * from it. A request's order flags become a range, and the range indexes a record's kernel arrays,
 * so their entries must stand in the order of McsOrderRange. Rotations from angles alone first try
 * a second table, filled at start-up with each sequence's rotation at zero angles. Vectors that a
 * kernel leaves in the order of its axes are put back into x, y, z before the caller sees them.
 */
#include "charts/six_dof/six_dof_sequences.h"

#include <cstddef>
#include <cstdint>

#include "charts/kernels/derivative_orders.h"
#include "charts/kernels/euler_to_rotation.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/jets_to_frame.h"
#include "charts/kernels/rotation_to_euler.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace six_dof_sequences_detail {

using SplitFn = void (*)(const double*, const double*, const double*, const double*, FrameState&);

// Gives a kernel that takes four separate arrays the signature of a toFrame entry. F is a template
// argument, so each instance is a plain function whose address fits the table.
template <SplitFn F>
void FromSplit(const StackedJets6& j, FrameState& f) {
    F(j.Block(0), j.Block(1), j.Block(2), j.Block(3), f);
}

// Bits are numbered by range: AccJerk is 6 and VelToJerk is 8, so a record with both has the mask
// 64 + 256 = 320.
constexpr uint16_t kAccJerkBit = 1u << kMcsRangeAccJerk;
constexpr uint16_t kVelToJerkBit = 1u << kMcsRangeVelToJerk;

// Canonical component order (first axis, middle axis, remaining axis) back
// into x, y, z.
Vec3 FromCanonicalOrder(const McsSixDofSequence& s, const Vec3& c) {
    // The axis numbers add up to 3, so k is the axis that i and j leave over. It can't be read
    // from axes[2], because a proper sequence repeats its first axis there. For BCA (axes 1, 2, 0)
    // the vector (10, 20, 30) gives v[1] = 10, v[2] = 20, v[0] = 30, hence (30, 10, 20).
    const int i = s.axes[0], j = s.axes[1], k = 3 - i - j;
    double v[3];
    v[i] = c.x;
    v[j] = c.y;
    v[k] = c.z;
    return {v[0], v[1], v[2]};
}

}  // namespace six_dof_sequences_detail
}  // namespace

// Every sequence's members; the split-form frame kernels of CBA, ABC and CBC
// enter through FromSplit.
#define KV_SIX_DOF_ROT(S)                                                                                      \
    ConvertRotationToEulerPos_##S, ConvertRotationToEulerPosVel_##S, ConvertRotationToEulerPosVelAcc_##S,       \
        ConvertRotationToEulerPosToJerk_##S, ConvertFrameToMcsJets_##S
// P fills the position entry and may be nullptr; KernelRotation then falls back on the PosVel
// kernel. The signatures of all entries agree, so a swapped pair would compile and silently run
// the wrong kernel.
#define KV_SIX_DOF_TO_ROT(P, S)                                                                                \
    {P, ConvertEulerToRotationVel_##S, ConvertEulerToRotationAcc_##S, ConvertEulerToRotationJerk_##S,          \
     ConvertEulerToRotationPosVel_##S, ConvertEulerToRotationVelAcc_##S, ConvertEulerToRotationAccJerk_##S,     \
     ConvertEulerToRotationPosVelAcc_##S, ConvertEulerToRotationVelToJerk_##S, ConvertEulerToRotationPosToJerk_##S}
// The position entry is null here and in the split form, so toFrame must not be called for
// kMcsRangePos.
#define KV_SIX_DOF_TO_FRAME_STACKED(S)                                                                         \
    {nullptr, ConvertMcsJetsToFrameVel_##S, ConvertMcsJetsToFrameAcc_##S, ConvertMcsJetsToFrameJerk_##S,       \
     ConvertMcsJetsToFramePosVel_##S, ConvertMcsJetsToFrameVelAcc_##S, ConvertMcsJetsToFrameAccJerk_##S,        \
     ConvertMcsJetsToFramePosVelAcc_##S, ConvertMcsJetsToFrameVelToJerk_##S, ConvertMcsJetsToFramePosToJerk_##S}
#define KV_SIX_DOF_TO_FRAME_SPLIT(S)                                                                           \
    {nullptr, ConvertMcsJetsToFrameVel_##S, ConvertMcsJetsToFrameAcc_##S, ConvertMcsJetsToFrameJerk_##S,       \
     six_dof_sequences_detail::FromSplit<ConvertMcsJetsToFramePosVel_##S>, ConvertMcsJetsToFrameVelAcc_##S,     \
     ConvertMcsJetsToFrameAccJerk_##S, six_dof_sequences_detail::FromSplit<ConvertMcsJetsToFramePosVelAcc_##S>, \
     ConvertMcsJetsToFrameVelToJerk_##S, six_dof_sequences_detail::FromSplit<ConvertMcsJetsToFramePosToJerk_##S>}

namespace {
namespace six_dof_sequences_detail {

// A row's mask describes what its kernels write, so exchanging a kernel means checking its bit as
// well. The order of the rows is free: lookup compares axes, and the resting rotations are filled
// and read by the same index.
const McsSixDofSequence kSequences[] = {
    {"CBA", {2, 1, 0}, false, KV_SIX_DOF_ROT(CBA), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_CBA, CBA),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_SPLIT(CBA)},
    {"CAB", {2, 0, 1}, false, KV_SIX_DOF_ROT(CAB), KV_SIX_DOF_TO_ROT(nullptr, CAB), 0,
     KV_SIX_DOF_TO_FRAME_STACKED(CAB)},
    {"BCA", {1, 2, 0}, false, KV_SIX_DOF_ROT(BCA), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_BCA, BCA),
     kAccJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(BCA)},
    {"BAC", {1, 0, 2}, false, KV_SIX_DOF_ROT(BAC), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_BAC, BAC),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(BAC)},
    {"ACB", {0, 2, 1}, false, KV_SIX_DOF_ROT(ACB), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_ACB, ACB),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(ACB)},
    {"ABC", {0, 1, 2}, false, KV_SIX_DOF_ROT(ABC), KV_SIX_DOF_TO_ROT(nullptr, ABC), 0,
     KV_SIX_DOF_TO_FRAME_SPLIT(ABC)},
    {"CBC", {2, 1, 2}, true, KV_SIX_DOF_ROT(CBC), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_CBC, CBC),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_SPLIT(CBC)},
    {"CAC", {2, 0, 2}, true, KV_SIX_DOF_ROT(CAC), KV_SIX_DOF_TO_ROT(nullptr, CAC), 0,
     KV_SIX_DOF_TO_FRAME_STACKED(CAC)},
    {"BCB", {1, 2, 1}, true, KV_SIX_DOF_ROT(BCB), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_BCB, BCB),
     kAccJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(BCB)},
    {"BAB", {1, 0, 1}, true, KV_SIX_DOF_ROT(BAB), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_BAB, BAB),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(BAB)},
    {"ACA", {0, 2, 0}, true, KV_SIX_DOF_ROT(ACA), KV_SIX_DOF_TO_ROT(ConvertEulerToRotationPos_ACA, ACA),
     kAccJerkBit | kVelToJerkBit, KV_SIX_DOF_TO_FRAME_STACKED(ACA)},
    {"ABA", {0, 1, 0}, true, KV_SIX_DOF_ROT(ABA), KV_SIX_DOF_TO_ROT(nullptr, ABA), 0,
     KV_SIX_DOF_TO_FRAME_STACKED(ABA)},
};

}  // namespace six_dof_sequences_detail
}  // namespace

#undef KV_SIX_DOF_ROT
#undef KV_SIX_DOF_TO_ROT
#undef KV_SIX_DOF_TO_FRAME_STACKED
#undef KV_SIX_DOF_TO_FRAME_SPLIT

McsOrderRange McsOrderRangeOf(const McsChartRequest* request) {
    if (!request) return kMcsRangeNone;
    int32_t r[2];
    // r[0] receives the highest order and r[1] the lowest. Position to acceleration gives {2, 0},
    // which matches at k = 7, kMcsRangePosToAcc.
    DecodeDerivativeOrderRange(request->orders, r);
    if (r[0] < 0 || r[1] < 0) return kMcsRangeNone;
    for (int k = 0; k < kMcsRangeCount; ++k)
        if (kMcsRangeHighest[k] == r[0] && kMcsRangeLowest[k] == r[1]) return static_cast<McsOrderRange>(k);
    return kMcsRangeNone;
}

// The result points into the constant table, so it stays valid for the whole run and IndexOf
// recognises it. Axes that repeat next to each other, such as 0, 0, 1, match no row.
const McsSixDofSequence* FindMcsSixDofSequence(int first, int middle, int last) {
    for (const McsSixDofSequence& s : six_dof_sequences_detail::kSequences)
        if (s.axes[0] == first && s.axes[1] == middle && s.axes[2] == last) return &s;
    return nullptr;
}

namespace {
namespace six_dof_sequences_detail {

// Runs a kernel every time and never looks at the resting rotations, which is why
// MakeRestingRotations can fill them with it.
RotationMatrix KernelRotation(const McsSixDofSequence& s, const double* angles) {
    RotationState st = kIdentityRotationState;
    if (s.toRotation[kMcsRangePos]) {
        s.toRotation[kMcsRangePos](angles, nullptr, nullptr, nullptr, st);
    } else {
        // CAB, ABC, CAC and ABA have no position kernel. Their PosVel kernel needs a real array of
        // rates; zeros will do, because only R is kept.
        const double rest[3] = {0.0, 0.0, 0.0};
        s.toRotation[kMcsRangePosVel](angles, rest, nullptr, nullptr, st);
    }
    return st.R;
}

constexpr size_t kSequenceCount = sizeof(kSequences) / sizeof(kSequences[0]);

// The rotation of three +0 angles, composed once per sequence by its own
// kernel, so it is the kernel's answer to the bit: a chart that only
// translates (its angles preset to zero) composes it for every path sample.
// Filled before main; until then (ready is zero-initialised) the kernel runs.
struct RestingRotations {
    bool ready;
    RotationMatrix R[kSequenceCount];
};

RestingRotations MakeRestingRotations() {
    const double zero[3] = {0.0, 0.0, 0.0};
    RestingRotations r = {true, {}};
    for (size_t i = 0; i < kSequenceCount; ++i) r.R[i] = KernelRotation(kSequences[i], zero);
    return r;
}

// Must stay below kSequences, since objects of one source file are initialised in the order of
// their definitions.
const RestingRotations kRestingRotations = MakeRestingRotations();

// The index of a record of the table, or the count for any other record.
size_t IndexOf(const McsSixDofSequence& s) {
    // Compared as integers, because C++ does not specify how pointers to unrelated objects are
    // ordered.
    const uintptr_t at = reinterpret_cast<uintptr_t>(&s), first = reinterpret_cast<uintptr_t>(kSequences);
    if (at < first) return kSequenceCount;
    const size_t i = (at - first) / sizeof(McsSixDofSequence);
    // The division rounds down, so an address within a record would also yield an index; the
    // second test accepts only the start of a record.
    return i < kSequenceCount && &kSequences[i] == &s ? i : kSequenceCount;
}

}  // namespace six_dof_sequences_detail
}  // namespace

void ComposeSequenceRotation(const McsSixDofSequence& s, const double* angles, RotationMatrix& out) {
    using namespace six_dof_sequences_detail;
    // A record that is a copy of a table row still gets its rotation, from the kernel.
    if (kRestingRotations.ready && IsPositiveZero3(angles)) {
        const size_t i = IndexOf(s);
        if (i < kSequenceCount) {
            out = kRestingRotations.R[i];
            return;
        }
    }
    out = KernelRotation(s, angles);
}

void SequenceRotationState(const McsSixDofSequence& s, McsOrderRange range, const double* angles,
                           const double* rates, const double* accelerations, const double* jerks,
                           RotationState& state) {
    // kMcsRangeNone is -1 and would index in front of the kernel array, so it has to leave here,
    // with the state untouched.
    if (range == kMcsRangeNone) return;
    if (range == kMcsRangePos) {
        ComposeSequenceRotation(s, angles, state.R);
        return;
    }
    s.toRotation[range](angles, rates, accelerations, jerks, state);
    if (!((s.canonicalMask >> range) & 1)) return;
    const int lo = kMcsRangeLowest[range];
    // For AccJerk the lowest order is 2: w is an input already in base coordinates and must not be
    // reordered. For VelToJerk it is 1, and the kernel has just written w in its own order.
    if (lo <= 1) state.w = six_dof_sequences_detail::FromCanonicalOrder(s, state.w);
    // Reordered without a test of the range, because both ranges that have a mask bit write alpha
    // and zeta. A bit for a range that ends below jerk would shuffle a zeta its kernel had not
    // written.
    state.alpha = six_dof_sequences_detail::FromCanonicalOrder(s, state.alpha);
    state.zeta = six_dof_sequences_detail::FromCanonicalOrder(s, state.zeta);
}

void SequenceAnglesOfRotation(const McsSixDofSequence& s, const RotationMatrix& rotation, double* angles) {
    // The kernel expects a whole state, so zero vectors fill the derivatives.
    const RotationState st = {rotation, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    s.anglesPos(st, angles);
}
