/*
 * Turns a rotation and its derivatives into three Euler angles and their time derivatives, with
 * one family of functions for each of twelve axis sequences. The functions do no arithmetic of
 * their own: each picks a sequence type and a highest order and forwards to the chart_euler
 * templates. The Pos members pass on R alone, the other Convert members hand the solver a private
 * copy of the state, and the Solve members hand it the caller's own state. Results go straight to
 * the caller's arrays, and nothing is kept here between calls.
 */
#include "charts/kernels/rotation_to_euler.h"

#include "charts/kernels/euler_canonical.h"

namespace {
namespace rotation_to_euler_detail {

// The Convert functions take a const state, while the solver gets one it is free to alter; the
// copy keeps the two apart at the cost of one RotationState per call. Hi is the highest derivative
// wanted, and a, r, s, u carry angles, rates, accelerations and jerks in that order. Hi and the
// pointers must agree: those up to order Hi are real arrays, and the callers below pass null for
// those above it.
template <class S, int Hi>
void OnCopy(const RotationState& state, double* a, double* r, double* s, double* u) {
    RotationState work = state;
    chart_euler::RotationToEuler<S, Hi>(work, a, r, s, u);
}

}  // namespace rotation_to_euler_detail
}  // namespace


// Uses nothing of the state but R, so w, alpha and zeta need not be filled, and no copy is made
// here.
void ConvertRotationToEulerPos_CBA(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqCBA>(state.R, angles);
}
// The angles come from RotationToEuler here but from ExtractPrincipalAngles in the Pos member, so
// a change to how one of them chooses angles has to be checked against the other.
void ConvertRotationToEulerPosVel_CBA(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBA, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_CBA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBA, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_CBA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBA, 3>(state, angles, rates, accelerations, jerks);
}
// Works directly on the caller's state and saves the copy that the PosToJerk member makes. Pass a
// scratch state, and do not count on it still holding the input motion afterwards.
void SolveEulerJets_CBA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqCBA, 3>(work, angles, rates, accelerations, jerks);
}

// With three different axes the sequence is singular where the middle angle is +-90 degrees: the
// first and third axes are then parallel, and R fixes only one combination of the outer angles.
// Nothing here tests for this; the outcome there is up to the template.
void ConvertRotationToEulerPos_CAB(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqCAB>(state.R, angles);
}
// The rates are derivatives of the angles, not components of w. w is the sum of each rate times
// the present axis of its angle, and the first and third of these axes are in general not at right
// angles.
void ConvertRotationToEulerPosVel_CAB(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAB, 1>(state, angles, rates, nullptr, nullptr);
}
// alpha contains products of the rates besides the accelerations (see AboutLocalAxis in
// joint_steps.cpp), so angles that change at constant rates can still go with a nonzero alpha, and
// the accelerations cannot be found without the rates.
void ConvertRotationToEulerPosVelAcc_CAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAB, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_CAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAB, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_CAB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqCAB, 3>(work, angles, rates, accelerations, jerks);
}
// The only in-place member that stops at acceleration; the other families have just the jerk one.
// The null jerk pointer goes with order 2, and work is to be treated as scratch here too.
void SolveEulerJetsPosVelAcc_CAB(RotationState& work, double* angles, double* rates, double* accelerations) {
    chart_euler::RotationToEuler<chart_euler::SeqCAB, 2>(work, angles, rates, accelerations, nullptr);
}

// Two sets of angles describe the same rotation: (10, 20, 30) and (190, 160, 210) degrees give one
// R. No preference is passed from here; the choice is made in ExtractPrincipalAngles.
void ConvertRotationToEulerPos_BCA(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqBCA>(state.R, angles);
}
// Between those two sets the middle angle b becomes 180 - b, so its rate changes sign while the
// outer rates stay equal. Rates are therefore only valid together with angles of the same set.
void ConvertRotationToEulerPosVel_BCA(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCA, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_BCA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCA, 2>(state, angles, rates, accelerations, nullptr);
}
// Close to the singular position the outer rates can grow as 1/cos of the middle angle, a factor
// of about 57 at 89 degrees. Accelerations and jerks contain products of the rates and grow faster
// still, so large values there need not mean a bad input.
void ConvertRotationToEulerPosToJerk_BCA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCA, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_BCA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqBCA, 3>(work, angles, rates, accelerations, jerks);
}

// Apart from the sequence type the families have identical bodies and signatures. A wrong Seq type
// in one of them would still compile and return believable angles, so check the type against the
// function's suffix when adding or editing a member.
void ConvertRotationToEulerPos_BAC(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqBAC>(state.R, angles);
}
void ConvertRotationToEulerPosVel_BAC(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAC, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_BAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAC, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_BAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAC, 3>(state, angles, rates, accelerations, jerks);
}
// Runs the same solver instance as ConvertRotationToEulerPosToJerk_BAC, so equal input motions
// give equal results; the two differ only in whose state is worked on.
void SolveEulerJets_BAC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqBAC, 3>(work, angles, rates, accelerations, jerks);
}

void ConvertRotationToEulerPos_ACB(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqACB>(state.R, angles);
}
void ConvertRotationToEulerPosVel_ACB(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACB, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_ACB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACB, 2>(state, angles, rates, accelerations, nullptr);
}
// The four results go through separate pointers, so the blocks need not lie next to each other in
// memory. None of the pointers is checked for null here.
void ConvertRotationToEulerPosToJerk_ACB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACB, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_ACB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqACB, 3>(work, angles, rates, accelerations, jerks);
}

void ConvertRotationToEulerPos_ABC(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqABC>(state.R, angles);
}
// When all angles are zero the three axes are at right angles, and the rates are then simply the
// components of w along them in the order of the sequence.
void ConvertRotationToEulerPosVel_ABC(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABC, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_ABC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABC, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_ABC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABC, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_ABC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqABC, 3>(work, angles, rates, accelerations, jerks);
}

// From here on the first and third axes are the same letter, which moves the singular positions to
// middle angles of 0 and 180 degrees. The identity rotation is thus singular: (30, 0, 40) and (70,
// 0, 0) degrees give one R, as only the sum of the outer angles is fixed.
void ConvertRotationToEulerPos_CBC(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqCBC>(state.R, angles);
}
// At middle angle 0 the first and third axes coincide, so no finite rates can reproduce a w with a
// part at right angles to both that axis and the middle one.
void ConvertRotationToEulerPosVel_CBC(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBC, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_CBC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBC, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_CBC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCBC, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_CBC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqCBC, 3>(work, angles, rates, accelerations, jerks);
}

// At a middle angle of 180 degrees it is the difference of the outer angles that is fixed: (30,
// 180, 40) and (-10, 180, 0) degrees are the same rotation.
void ConvertRotationToEulerPos_CAC(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqCAC>(state.R, angles);
}
// For a repeated axis the growth of the outer rates follows 1/sin of the middle angle, so the
// factor of about 57 is reached 1 degree away from 0 or 180.
void ConvertRotationToEulerPosVel_CAC(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAC, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_CAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAC, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_CAC(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqCAC, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_CAC(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqCAC, 3>(work, angles, rates, accelerations, jerks);
}

// The second set of angles also differs from the one for three different axes: here (10, 20, 30)
// and (190, -20, 210) degrees give the same R, so the sign of the middle angle is what tells the
// two apart.
void ConvertRotationToEulerPos_BCB(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqBCB>(state.R, angles);
}
void ConvertRotationToEulerPosVel_BCB(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCB, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_BCB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCB, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_BCB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBCB, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_BCB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqBCB, 3>(work, angles, rates, accelerations, jerks);
}

void ConvertRotationToEulerPos_BAB(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqBAB>(state.R, angles);
}
void ConvertRotationToEulerPosVel_BAB(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAB, 1>(state, angles, rates, nullptr, nullptr);
}
// Order 2 and the null in the jerk place belong together; raising the order without a real jerk
// array would give the solver a null for an order it is asked to produce.
void ConvertRotationToEulerPosVelAcc_BAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAB, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_BAB(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqBAB, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_BAB(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqBAB, 3>(work, angles, rates, accelerations, jerks);
}

void ConvertRotationToEulerPos_ACA(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqACA>(state.R, angles);
}
// The three axes are at right angles when the middle angle is 90 degrees, which is where the rates
// react least to errors in w, in contrast to the families with three different axes, where that
// position is singular.
void ConvertRotationToEulerPosVel_ACA(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACA, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_ACA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACA, 2>(state, angles, rates, accelerations, nullptr);
}
void ConvertRotationToEulerPosToJerk_ACA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqACA, 3>(state, angles, rates, accelerations, jerks);
}
void SolveEulerJets_ACA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqACA, 3>(work, angles, rates, accelerations, jerks);
}

void ConvertRotationToEulerPos_ABA(const RotationState& state, double* angles) {
    chart_euler::ExtractPrincipalAngles<chart_euler::SeqABA>(state.R, angles);
}
void ConvertRotationToEulerPosVel_ABA(const RotationState& state, double* angles, double* rates) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABA, 1>(state, angles, rates, nullptr, nullptr);
}
void ConvertRotationToEulerPosVelAcc_ABA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABA, 2>(state, angles, rates, accelerations, nullptr);
}
// zeta mixes the jerks with products of rates and accelerations, so each order rests on those
// below it. That is why the lower arrays have to be real ones even for a caller interested in the
// jerks alone.
void ConvertRotationToEulerPosToJerk_ABA(const RotationState& state, double* angles, double* rates,
                                       double* accelerations, double* jerks) {
    rotation_to_euler_detail::OnCopy<chart_euler::SeqABA, 3>(state, angles, rates, accelerations, jerks);
}
// There is no in-place member of lower order in this family: a caller who needs only accelerations
// either uses the copying PosVelAcc member or supplies a jerk array here.
void SolveEulerJets_ABA(RotationState& work, double* angles, double* rates, double* accelerations, double* jerks) {
    chart_euler::RotationToEuler<chart_euler::SeqABA, 3>(work, angles, rates, accelerations, jerks);
}
