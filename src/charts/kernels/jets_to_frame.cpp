/*
 * Builds a frame's pose, velocity, acceleration and jerk from three coordinates and three Euler
 * angles with their derivatives. Each named function fixes a sequence and a range of orders Lo to
 * Hi, and they all end in one template that writes only those orders of the frame. A range that
 * starts above 0 takes the lower orders from the frame itself, so the same frame must already be
 * filled up to order Lo - 1. When the range starts at 0, all-zero angles reuse a rotation computed
 * once at start-up, which is the only shared state.
 */
#include "charts/kernels/jets_to_frame.h"

#include <cmath>
#include <cstdint>

#include "charts/kernels/euler_canonical.h"
#include "charts/kernels/joint_steps.h"
#include "math/frames/frame_algebra.h"

namespace {
namespace jets_to_frame_detail {

// Keeps a null block null: adding 3 to it directly would be undefined and would hide from the
// kernel that the order is absent.
const double* Angles(const double* block) { return block ? block + 3 : nullptr; }

// Angles of orders 0 .. Hi that are all +0: the rotation of a chart that
// only translates (its angles preset to zero), taken by every path sample.
template <int Hi>
bool AnglesAtRest(const double* p, const double* v, const double* a, const double* j) {
    // The position block has no null check, so p must be valid for every range. The test asks for
    // +0, so an angle of -0.0 goes to the kernel, whose zeros may then differ in sign from the
    // stored ones.
    if (!IsPositiveZero3(p + 3)) return false;
    // A missing block of a needed order counts as not at rest. Orders above Hi are not looked at:
    // with Hi = 1 a null or non-zero acceleration block makes no difference.
    if (Hi >= 1 && (!v || !IsPositiveZero3(v + 3))) return false;
    if (Hi >= 2 && (!a || !IsPositiveZero3(a + 3))) return false;
    return Hi < 3 || (j && IsPositiveZero3(j + 3));
}

// The rotation state of angles at rest, worked out once by the kernel itself
// so that it is the kernel's answer to the bit. Filled before main; until
// then (ready is zero-initialised) the kernel runs.
struct RestingTurn {
    // Guards against use during static initialisation, when rs would still be all zero bytes and
    // its R no rotation at all.
    bool ready;
    // Every rate of orders 1 .. Hi is +0.
    bool still;
    // Only the rates of orders 1 to Hi are meaningful; the reader copies no others.
    RotationState rs;
};

// Runs the real kernel on zero angles instead of writing down an identity matrix, so the stored
// signs of zero agree with what a direct call gives.
template <class S, int Hi>
RestingTurn MakeRestingTurn() {
    // Laid out like one block of six, so that zero + 3 gives three zero angles in the same way as
    // p + 3 does; the one array serves for every order.
    const double zero[6] = {};
    RestingTurn t = {true, false, {}};
    chart_euler::EulerToRotation<S, 0, Hi, false>(zero + 3, zero + 3, zero + 3, zero + 3, t.rs);
    const Vec3 rates[3] = {t.rs.w, t.rs.alpha, t.rs.zeta};
    t.still = true;
    // Checks exactly Hi rates: for Hi = 2 that is w and alpha, and zeta is left out. A rate of
    // -0.0 clears still, and the callers then use the general translation path.
    for (int k = 0; k < Hi; ++k) t.still = t.still && IsPositiveZeroVec3(rates[k]);
    return t;
}

// There is one instance for each pair of sequence and Hi, because the kernel is run for that many
// orders. It is const, so after start-up it is only read.
template <class S, int Hi>
const RestingTurn kRestingTurn = MakeRestingTurn<S, Hi>();

// The linear rates of a frame whose angular rates are all +0 and whose t,
// velocity and acceleration are finite: every cross product is then a zero
// (of either sign), and taking a zero from a value neither zero nor NaN
// leaves it to the bit. A zero or NaN value gets the kernels' own sums.
template <int Hi>
void StillTranslation(const Vec3& velocity, const Vec3& acceleration, const Vec3& jerk, FrameState& f) {
    // The caller must already have stored pose.t and the angular rates in f, since the sums below
    // read them from there.
    const Vec3& t = f.pose.t;
    for (int k = 0; k < 3; ++k) {
        const double x = VecAt(velocity, k);
        // The sign of a zero is why zeros take the long way: -0.0 minus +0.0 stays -0.0, but -0.0
        // minus -0.0 gives +0.0. A value such as 2.5 is unchanged by either zero, so the cross
        // product is skipped. NaN fails the comparison and also takes the sum.
        VecAt(f.vel.v, k) = std::fabs(x) > 0.0 ? x : x - CrossComponent(f.vel.w, t, k);
    }
    if (Hi >= 2)
        for (int k = 0; k < 3; ++k) {
            const double x = VecAt(acceleration, k);
            // The full sum undoes the derivative of v + w x t, which is acc.v + alpha x t + w x
            // velocity. The terms are subtracted in a fixed order, because the sign of a zero
            // result can depend on it.
            VecAt(f.acc.v, k) =
                std::fabs(x) > 0.0 ? x : x - CrossComponent(f.acc.w, t, k) - CrossComponent(f.vel.w, velocity, k);
        }
    if (Hi >= 3)
        for (int k = 0; k < 3; ++k) {
            const double x = VecAt(jerk, k);
            // The factor 2 comes from differentiating once more: alpha x t and w x velocity each
            // contribute one alpha x velocity. The acceleration is crossed with w here, which is
            // why it has to be finite when Hi is 3.
            VecAt(f.jerk.v, k) = std::fabs(x) > 0.0 ? x
                                                 : x - CrossComponent(f.jerk.w, t, k) - CrossComponent(f.vel.w, acceleration, k) -
                                                       2.0 * CrossComponent(f.acc.w, velocity, k);
        }
}

// Writes orders Lo to Hi of f and leaves the others as they were. The translation blocks v and a
// are read up to Hi even when Lo is higher than their order, because the higher rates depend on
// them; only the translation in p is skipped when Lo is above 0.
template <class S, int Lo, int Hi>
void JetsToFrame(const double* p, const double* v, const double* a, const double* j, FrameState& f) {
    // Starts from the frame's present rotation and rates, so that a kernel run with Lo above 0 has
    // the lower orders to build on. The copy also means that f changes only where it is assigned
    // below.
    RotationState rs = {f.pose.R, f.vel.w, f.acc.w, f.jerk.w};
    // The kernel reads nothing of rs when it starts from the angles.
    if (Lo == 0 && kRestingTurn<S, Hi>.ready && AnglesAtRest<Hi>(p, v, a, j)) {
        // The stored result replaces the kernel call only; unless the shorter translation path
        // below applies as well, control goes on to the general code with rs filled.
        const RotationState& rest = kRestingTurn<S, Hi>.rs;
        rs.R = rest.R;
        // Rates above Hi are not taken over from the stored state, so rs keeps there what it got
        // from f.
        if (Hi >= 1) rs.w = rest.w;
        if (Hi >= 2) rs.alpha = rest.alpha;
        if (Hi >= 3) rs.zeta = rest.zeta;
        // Hi >= 2 also protects the load of a: for Hi = 1 the test above has not looked at that
        // block, which may be null.
        if (Hi >= 2 && kRestingTurn<S, Hi>.still) {
            const Vec3 t = chart_euler::Load(p), velocity = chart_euler::Load(v), acceleration = chart_euler::Load(a);
            // A finite value times a zero rate is a zero, but infinity times zero is NaN, so an
            // infinite t or velocity must go through the real sums. The acceleration enters a
            // cross product only at order 3, hence its condition, and the jerk enters none, so it
            // is not tested.
            if (IsFiniteVec3(t) && IsFiniteVec3(velocity) && (Hi < 3 || IsFiniteVec3(acceleration))) {
                // The pose and the angular rates are stored before the call because
                // StillTranslation reads them back from f.
                f.pose.R = rs.R;
                f.pose.t = t;
                f.vel.w = rs.w;
                f.acc.w = rs.alpha;
                if (Hi >= 3) f.jerk.w = rs.zeta;
                // For Hi = 2 the jerk block may be null, so it is not loaded; the zero vector only
                // fills the parameter and is not used.
                StillTranslation<Hi>(velocity, acceleration, Hi >= 3 ? chart_euler::Load(j) : Vec3{0, 0, 0}, f);
                return;
            }
        }
    } else {
        // Reached when Lo is above 0, when an angle or rate up to Hi is not +0, or during start-up
        // before the stored state is ready.
        chart_euler::EulerToRotation<S, Lo, Hi, false>(p + 3, Angles(v), Angles(a), Angles(j), rs);
    }
    // The pose is written only when the range begins at order 0; otherwise the frame keeps the
    // pose from an earlier call.
    if (Lo == 0) {
        f.pose.R = rs.R;
        f.pose.t = chart_euler::Load(p);
    }
    // Read from f and not from p, so with Lo above 0 the rates refer to the pose the frame holds,
    // even if the translation in p has changed since.
    const Vec3 t = f.pose.t;
    // Orders above Hi keep these zeros, as their blocks may be null and must not be loaded.
    Vec3 velocity = {0, 0, 0}, acceleration = {0, 0, 0};
    if (Hi >= 1) velocity = chart_euler::Load(v);
    if (Hi >= 2) acceleration = chart_euler::Load(a);
    if (Lo <= 1 && Hi >= 1) {
        f.vel.w = rs.w;
        // Removes the turning part and so leaves the velocity of the body point that is at the
        // reference origin. With velocity (0, 2, 0), w = (0, 0, 2) and t = (1, 0, 0) the cross
        // product is (0, 2, 0), and vel.v becomes 0.
        f.vel.v = velocity - Cross(f.vel.w, t);
    }
    if (Lo <= 2 && Hi >= 2) {
        f.acc.w = rs.alpha;
        // f.acc.w has to be set first, and f.vel must be valid, from the step above or from an
        // earlier call. For the same steady turn the acceleration is (-4, 0, 0), equal to w x
        // velocity, so acc.v comes out as 0.
        RelativePointVelocity(velocity, acceleration, f, f.vel, f.acc);
    }
    // Needs no test of Lo, since no range starts above 3.
    if (Hi >= 3) {
        f.jerk.w = rs.zeta;
        // Comes last because it uses the velocity and acceleration parts of f as well as the new
        // jerk.w. In the steady turn the jerk (0, -8, 0) equals w x acceleration, and jerk.v is
        // again 0.
        RelativePointAcceleration(velocity, acceleration, chart_euler::Load(j), f, f.vel, f.acc, f.jerk);
    }
}

// Hands over all four blocks whatever the range is; the template arguments decide which of them
// count.
template <class S, int Lo, int Hi>
void StackedToFrame(const StackedJets6& jets, FrameState& f) {
    JetsToFrame<S, Lo, Hi>(jets.Block(0), jets.Block(1), jets.Block(2), jets.Block(3), f);
}

}  // namespace jets_to_frame_detail
}  // namespace

// A single-order form: only frame.vel changes, and the frame must already hold the pose that
// belongs to the same jets.
void ConvertMcsJetsToFrameVel_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 1, 1>(jets, frame);
}
// Needs the pose and velocity in the frame, and also the velocity block in jets, since the
// acceleration is corrected by w x velocity.
void ConvertMcsJetsToFrameAcc_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 2, 2>(jets, frame);
}
// Needs everything below the jerk in the frame, with the velocity and acceleration blocks in jets
// still valid.
void ConvertMcsJetsToFrameJerk_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 3, 3>(jets, frame);
}
// Takes the orders as separate arrays, so a caller can pass null for accelerations and jerks,
// whose translations are not loaded for this range. Positions and velocities are needed, six
// doubles each.
void ConvertMcsJetsToFramePosVel_CBA(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBA, 0, 1>(positions, velocities, accelerations, jerks, frame);
}
// Continues from a frame that has its pose, for example one whose angles were converted by an
// earlier call.
void ConvertMcsJetsToFrameVelAcc_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 1, 2>(jets, frame);
}
// Together with a PosVel call before it, this fills the same orders as one PosToJerk call.
void ConvertMcsJetsToFrameAccJerk_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 2, 3>(jets, frame);
}
// Starts at order 0, so nothing is needed in the frame beforehand; frame.jerk keeps its old
// content.
void ConvertMcsJetsToFramePosVelAcc_CBA(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBA, 0, 2>(positions, velocities, accelerations, jerks, frame);
}
// Since Lo is 1, this goes through the kernel even if every angle is zero; the stored resting
// rotation serves only ranges from 0.
void ConvertMcsJetsToFrameVelToJerk_CBA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBA, 1, 3>(jets, frame);
}
// Fills the whole frame in one call, so all four arrays must be given.
void ConvertMcsJetsToFramePosToJerk_CBA(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBA, 0, 3>(positions, velocities, accelerations, jerks, frame);
}
// All CAB forms take stacked jets, including those from order 0, where the CBA forms take separate
// arrays. The ranges behind the names are the same as for CBA.
void ConvertMcsJetsToFrameVel_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 3, 3>(jets, frame);
}
// Stops at order 1, so with resting angles only the rotation is reused and the translation takes
// the general path.
void ConvertMcsJetsToFramePosVel_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_CAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAB, 0, 3>(jets, frame);
}
void ConvertMcsJetsToFrameVel_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_BCA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCA, 0, 3>(jets, frame);
}
void ConvertMcsJetsToFrameVel_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_BAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAC, 0, 3>(jets, frame);
}
// The Vel, Acc and Jerk forms can be called one after another to raise a frame order by order, but
// only in that sequence, as each reads what the one before it stored.
void ConvertMcsJetsToFrameVel_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_ACB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACB, 0, 3>(jets, frame);
}
void ConvertMcsJetsToFrameVel_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 3, 3>(jets, frame);
}
// As with CBA, the ABC ranges that start at order 0 take four separate arrays, while the others
// read stacked jets.
void ConvertMcsJetsToFramePosVel_ABC(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqABC, 0, 1>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVelAcc_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_ABC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqABC, 0, 2>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVelToJerk_ABC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABC, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_ABC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqABC, 0, 3>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVel_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 3, 3>(jets, frame);
}
// CBC is the third and last sequence whose ranges from order 0 take separate arrays.
void ConvertMcsJetsToFramePosVel_CBC(const double* positions, const double* velocities,
                                     const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBC, 0, 1>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVelAcc_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_CBC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBC, 0, 2>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVelToJerk_CBC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCBC, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_CBC(const double* positions, const double* velocities,
                                        const double* accelerations, const double* jerks, FrameState& frame) {
    jets_to_frame_detail::JetsToFrame<chart_euler::SeqCBC, 0, 3>(positions, velocities, accelerations, jerks, frame);
}
void ConvertMcsJetsToFrameVel_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_BCB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBCB, 0, 3>(jets, frame);
}

// A frame must be carried on with the sequence it was begun with: the angles in jets mean a
// different rotation under another one, and the stored pose would no longer match the rates.
void ConvertMcsJetsToFrameVel_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_CAC(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqCAC, 0, 3>(jets, frame);
}
void ConvertMcsJetsToFrameVel_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_BAB(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqBAB, 0, 3>(jets, frame);
}
// The position block must stay filled even for this velocity-only form, because its angles are
// still passed to the kernel.
void ConvertMcsJetsToFrameVel_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 1, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosToJerk_ACA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqACA, 0, 3>(jets, frame);
}
void ConvertMcsJetsToFrameVel_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 1, 1>(jets, frame);
}
void ConvertMcsJetsToFrameAcc_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 2, 2>(jets, frame);
}
void ConvertMcsJetsToFrameJerk_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 3, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVel_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 0, 1>(jets, frame);
}
void ConvertMcsJetsToFrameVelAcc_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 1, 2>(jets, frame);
}
void ConvertMcsJetsToFrameAccJerk_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 2, 3>(jets, frame);
}
void ConvertMcsJetsToFramePosVelAcc_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 0, 2>(jets, frame);
}
void ConvertMcsJetsToFrameVelToJerk_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 1, 3>(jets, frame);
}
// The stacked block supplies every order here, so the resting-angle test covers all twelve angle
// values, and one non-zero value is enough to run the kernel.
void ConvertMcsJetsToFramePosToJerk_ABA(const StackedJets6& jets, FrameState& frame) {
    jets_to_frame_detail::StackedToFrame<chart_euler::SeqABA, 0, 3>(jets, frame);
}
