/*
 * Converts Euler angles and their derivatives into a rotation state, with one plain function for
 * each offered pairing of axis sequence and derivative range. The functions forward their
 * arguments untouched to chart_euler::EulerToRotation and differ in the template arguments: the
 * sequence, the lowest and highest order wanted (0 position, 1 velocity, 2 acceleration, 3 jerk,
 * both ends included) and a flag. The flag is true in part of the functions whose range starts at
 * 1 or 2 and ends at 3, and false elsewhere. They share one signature, so a single function
 * pointer type fits them, and none calls another.
 */
#include "charts/kernels/euler_to_rotation.h"

#include "charts/kernels/euler_canonical.h"

// The CBA group. Three different letters make a Tait-Bryan sequence, and these run against the
// circle A, B, C, A, which makes it anticyclic in the terms of euler_records.h. Bounds 0, 0 ask
// for the position order alone, which depends mathematically on the angles; the derivative
// pointers are still passed on because the signature is shared.
void ConvertEulerToRotationPos_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    // Angles are in radians, in line with the pi shifts of AlternateEulerSolutionTaitBryan. By its
    // rule (0.5, 0.3, 0.1) and about (-2.6416, 2.8416, -3.0416) are the same rotation.
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
// Angular velocity is J r, with r the rates and J built from the angles, so the angles must be
// valid although the position order is not asked for.
void ConvertEulerToRotationVel_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// Angular acceleration is J s + J' r, with s the angle accelerations. It need not vanish when s is
// zero: at zero angles, rates (2, 3, 0) turn about C and B and leave a term of size 2 * 3 = 6
// about A.
void ConvertEulerToRotationAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// Angular jerk is J u + 2 J' s + J'' r, with u the angle jerks, so all four input arrays carry
// weight here. The last two terms are the part that EulerJerkTermsTaitBryanAnticyclic adds for
// this kind of sequence.
void ConvertEulerToRotationJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// Bounds 0, 1 cover in one call the orders that the Pos and Vel functions ask for one at a time.
void ConvertEulerToRotationPosVel_CBA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
// The input pointers all have the same type, so exchanging rates and accelerations still compiles
// and shows up just as wrong numbers. Keep the order angles, rates, accelerations, jerks, from the
// lowest derivative to the highest.
void ConvertEulerToRotationVelAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // The flag is true here but false in the Acc and Jerk functions of this group, although bounds
    // 2, 3 span just those two orders. As a template argument it picks another instantiation at
    // compile time; nothing at run time can change it.
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Bounds 1, 3 also go with a true flag in this group. Pos and this function together cover the
    // orders 0 to 3 once each.
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // A range that starts at 0 goes with a false flag in every group of this file, also when it
    // reaches order 3. The true flag of VelToJerk_CBA must not be copied here by analogy.
    chart_euler::EulerToRotation<chart_euler::SeqCBA, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The CAB group. The letters follow the circle A, B, C, A starting at C, so this Tait-Bryan
// sequence is cyclic, and by euler_records.h its canonical angles keep their sign where those of
// CBA are negated. The flag is false throughout the group.
void ConvertEulerToRotationVel_CAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// The J' r part is quadratic in the rates. At zero angles rates (2, 3, 0) give a term of size 6,
// and the doubled rates (4, 6, 0) give 24, not 12.
void ConvertEulerToRotationAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// With all rates zero the terms 2 J' s and J'' r both vanish, whatever the accelerations are, and
// the jerk is J u alone. A test that starts from rest therefore does not exercise the cross terms.
void ConvertEulerToRotationJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// The matrix and the angular velocity belong to the same angles. Passing rates sampled at another
// moment than the angles gives a state whose two parts do not fit together, and nothing here
// reports it.
void ConvertEulerToRotationPosVel_CAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // False here, while AccJerk_CBA passes true for the same bounds. Copying a function from one
    // group to another means checking the flag as well as the Seq name.
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 2, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // The same holds for bounds 1, 3: false in this cyclic group, true in the anticyclic CBA
    // group.
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Running the same path at twice the speed multiplies the rates by 2, the accelerations by 4
    // and the jerks by 8. Angular velocity, acceleration and jerk grow by the same factors, and
    // the position order stays as it was, which makes a simple check across all four orders.
    chart_euler::EulerToRotation<chart_euler::SeqCAB, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The BCA group, a cyclic Tait-Bryan sequence starting at B. Unlike CAB it holds both flag
// settings: true for bounds 2, 3, and one function of each setting for bounds 1, 3.
void ConvertEulerToRotationPos_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
// Velocity is linear in the rates: doubling them doubles it, and zero rates give zero at any
// angles.
void ConvertEulerToRotationVel_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// If just one angle moves and the other two stand still, its axis is fixed and J' r is zero, so an
// angle acceleration of 5 gives an angular acceleration of size 5. Cross terms need at least two
// moving angles.
void ConvertEulerToRotationAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_BCA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
// If the angles were replaced through AlternateEulerSolutionTaitBryan, the middle rate and
// acceleration must change sign too. The new middle angle is pi - a2 or -pi - a2, with derivative
// -a2'; the outer angles move by a constant and keep their derivatives.
void ConvertEulerToRotationVelAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // True, as in the anticyclic groups, although BCA is cyclic. The flag therefore cannot be
    // derived from the direction of the sequence alone.
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
// Shares sequence and bounds with VelToJerkBase_BCA below; the flag is the one difference. The
// signatures match as well, so the compiler will not notice if a caller takes one for the other.
void ConvertEulerToRotationVelToJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerkBase_BCA(const double* angles, const double* rates, const double* accelerations,
                                             const double* jerks, RotationState& state) {
    // The true counterpart of VelToJerk_BCA. This setting matches AccJerk_BCA, so in this group
    // the function without Base in its name is the one that departs from the AccJerk setting.
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
// Adding 2 pi to any of the angles leaves all four orders unchanged up to rounding, since the
// angles enter through sines and cosines. Angles need not be wrapped into [-pi, pi] for the
// mathematics to hold.
void ConvertEulerToRotationPosToJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCA, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The BAC group, anticyclic Tait-Bryan like CBA and with the same flags as CBA: true for bounds 2,
// 3 and 1, 3, false otherwise.
void ConvertEulerToRotationPos_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    // BAC read backwards is CAB, which gives a check between two groups: the inverse of BAC at
    // (0.1, 0.2, 0.3) is CAB at (-0.3, -0.2, -0.1).
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
// At a middle angle of pi/2 the first and third axes lie on one line, so the first and third rates
// turn about the same line. The velocity is still well defined; it is the way back from velocity
// to rates that breaks down there.
void ConvertEulerToRotationVel_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// Zero angle accelerations and jerks do not imply zero angular jerk, because J'' r remains when
// two or more angles turn. The rates must be filled in even for a motion of constant rates.
void ConvertEulerToRotationJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// With the middle angle at pi/2 the matrix depends on the two outer angles through one combination
// of them, a sum or a difference. Different triples then give the same position order, so
// comparing angles after a round trip can fail where comparing matrices succeeds.
void ConvertEulerToRotationPosVel_BAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // The flag follows the CBA pattern, true from order 2 to order 3. The separate Acc and Jerk
    // functions of this group pass false for those orders.
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Here the flag is true without a Base suffix in the name, unlike in the BCA group. The name
    // alone does not tell the setting; the template argument does.
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAC, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The ACB group, the third anticyclic Tait-Bryan sequence beside CBA and BAC, with the same flag
// pattern as those two.
void ConvertEulerToRotationPos_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    // Its mirror is BCA: the inverse of ACB at (a1, a2, a3) is BCA at (-a3, -a2, -a1). Both the
    // order and the signs change; reversing the order without negating gives another rotation.
    chart_euler::EulerToRotation<chart_euler::SeqACB, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVel_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// Bounds 2, 2 name the acceleration alone. A caller that needs velocity as well should take the
// VelAcc function rather than expect order 1 as a by-product.
void ConvertEulerToRotationAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// The factor 2 in 2 J' s comes from differentiating J r twice: one J' s arises from J s and
// another from J' r. Dropping it would leave the result right from rest and wrong in motion with
// angle accelerations.
void ConvertEulerToRotationJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_ACB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // True for bounds 2, 3, with the lower orders left out of the range. The velocity is not
    // requested, yet the rates still enter both requested orders through J' and J''.
    chart_euler::EulerToRotation<chart_euler::SeqACB, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Bounds 1, 3 request three orders: velocity, acceleration and jerk. The matrix is left to a
    // range that starts at 0.
    chart_euler::EulerToRotation<chart_euler::SeqACB, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACB, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The ABC group, the plain alphabetical order and so cyclic Tait-Bryan. As in CAB the flag is
// false in every function of the group.
void ConvertEulerToRotationVel_ABC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// With the third angle and its derivatives at zero, ABC and ABA describe the same motion, since
// their first two axes agree. Acc_ABC and Acc_ABA must then agree up to rounding.
void ConvertEulerToRotationAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// For small angles the order of the axes hardly matters, and the angles act almost like a vector.
// A test with angles near zero can thus pass with the wrong Seq argument; use clearly non-zero,
// different angles.
void ConvertEulerToRotationPosVel_ABC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // Stays false, as in AccJerk_CAB. These two and their proper counterparts CAC and ABA are the
    // groups that pass false for bounds 2, 3.
    chart_euler::EulerToRotation<chart_euler::SeqABC, 2, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // False for bounds 1, 3 too, so this function and PosToJerk_ABC differ in the lower bound
    // alone. In the CBA group the same two functions differ in the flag as well.
    chart_euler::EulerToRotation<chart_euler::SeqABC, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABC, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The CBC group. The first letter returns at the end, which makes this a proper Euler sequence,
// and the step from C to B runs against the circle, so it is anticyclic. The other solution now
// follows AlternateEulerSolutionProper: (0.5, 0.3, 0.1) matches about (-2.6416, -0.3, -3.0416).
void ConvertEulerToRotationPos_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    // At a middle angle of 0 both outer turns share the axis C, and the outer angles simply add:
    // (0.2, 0, 0.3) gives the same matrix as (0.5, 0, 0).
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
// At a middle angle of 0 the outer rates add as well: rates (0.2, 0, 0.3) give 0.5 about C. No set
// of rates then reaches the direction perpendicular to both C and the middle axis.
void ConvertEulerToRotationVel_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// At zero angles the outer rates pull the cross term in opposite directions. Rates (2, 3, 4) leave
// 3 * (4 - 2) = 6 about A, and rates (2, 3, 2) leave nothing, so equal outer rates are a poor test
// there.
void ConvertEulerToRotationAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// The terms besides J u match EulerJerkTermsProperAnticyclic, which needs a record of the proper
// kind. A Tait-Bryan record has the same type but comes from different formulas.
void ConvertEulerToRotationJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_CBC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // Proper sequences repeat the flag pattern of the Tait-Bryan ones with the same first two
    // letters: CBC follows CBA, here with true.
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // True for bounds 1, 3, as in VelToJerk_CBA.
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCBC, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The CAC group, proper Euler and cyclic, since A follows C on the circle. It follows CAB in
// passing a false flag everywhere.
void ConvertEulerToRotationVel_CAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// CAC and CBC share the outer axis and differ by quarter turns: raising one outer angle by pi/2
// and lowering the other by pi/2 turns one description into the other. The shifts are constant, so
// rates, accelerations and jerks carry over unchanged.
void ConvertEulerToRotationAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// At a middle angle of pi the third axis points against the first, and the outer angles and rates
// subtract instead of adding as they do at 0.
void ConvertEulerToRotationPosVel_CAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // False, where AccJerk_CBC passes true, although both are proper sequences around C. The
    // middle letter decides the direction and must be checked with the flag.
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 2, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
// The quarter-turn relation to CBC can be checked here over all four orders at once, by shifting
// the two outer angles and passing the same derivative arrays to PosToJerk_CBC.
void ConvertEulerToRotationPosToJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqCAC, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The BCB group, proper Euler and cyclic, since C follows B. It mirrors BCA, with both flag
// settings offered for bounds 1, 3.
void ConvertEulerToRotationPos_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVel_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
// After AlternateEulerSolutionProper the middle rate and acceleration must be negated, because the
// middle angle became -a2. The half-turn shifts of the outer angles leave their derivatives alone.
void ConvertEulerToRotationAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_BCB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // True, as in AccJerk_BCA. CBA, BCA, BAC, ACB and their proper counterparts all pass true for
    // bounds 2, 3.
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
// The false variant for bounds 1, 3. Its partner VelToJerkBase_BCB has the same sequence, orders
// and signature, so the choice between them rests on the name at the call site.
void ConvertEulerToRotationVelToJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerkBase_BCB(const double* angles, const double* rates, const double* accelerations,
                                             const double* jerks, RotationState& state) {
    // The true variant. BCA and BCB are the two groups where the setting for bounds 1, 3 is left
    // to the caller; elsewhere it is fixed by the sequence.
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBCB, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The BAB group, proper Euler and anticyclic, since the step from B to A runs against the circle.
// Its flags follow BAC.
void ConvertEulerToRotationPos_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    // A proper sequence is its own mirror: the inverse of BAB at (0.1, 0.2, 0.3) is BAB at (-0.3,
    // -0.2, -0.1). No second group is needed for that check.
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVel_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// Angle jerks enter linearly through J u, so changing them alone shifts the result by J times the
// change. This separates an error in J from one in the cross terms.
void ConvertEulerToRotationJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_BAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // True, while AccJerk_CAC and AccJerk_ABA pass false; BAB differs from ABA just in the order
    // of the same two letters, which is easy to misread.
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // True and without a choice, in contrast to the neighbouring BCB group, which has a second
    // function for the same bounds.
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqBAB, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The ACA group, proper Euler and anticyclic, with the flags of ACB: true for bounds 2, 3 and 1,
// 3.
void ConvertEulerToRotationPos_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 0, 0, false>(angles, rates, accelerations, jerks, state);
}
// A pure turn about A can be split freely between the first and third rates while the middle angle
// is 0: (0.5, 0, 0) and (0.2, 0, 0.3) give the same angular velocity.
void ConvertEulerToRotationVel_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
// With the third angle and rate at zero, this and PosVel_ACB describe the same motion, since both
// start with A and C.
void ConvertEulerToRotationPosVel_ACA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // ACA is the last group here with a true flag; the ABA functions after it pass false.
    chart_euler::EulerToRotation<chart_euler::SeqACA, 2, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Bounds 1, 3 with true, matching VelToJerk_ACB. PosToJerk_ACA reaches the same highest order
    // but passes false.
    chart_euler::EulerToRotation<chart_euler::SeqACA, 1, 3, true>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosToJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqACA, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
// The ABA group, proper Euler and cyclic, since B follows A. As in ABC, its counterpart with the
// same first two letters, the flag is false everywhere.
void ConvertEulerToRotationVel_ABA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 1, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 2, 2, false>(angles, rates, accelerations, jerks, state);
}
// Needs the lower derivatives as much as the angle jerks: at steady rates with u and s zero, J'' r
// can still be the whole result.
void ConvertEulerToRotationJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 3, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVel_ABA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 0, 1, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 1, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationAccJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state) {
    // False, where AccJerk_ACA passes true. The quarter-turn relation between ACA and ABA still
    // holds for the mathematics of these orders, so it links two functions with different flags.
    chart_euler::EulerToRotation<chart_euler::SeqABA, 2, 3, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationPosVelAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 0, 2, false>(angles, rates, accelerations, jerks, state);
}
void ConvertEulerToRotationVelToJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    // Like VelToJerk_ABC, this differs from its PosToJerk neighbour in the lower bound alone.
    chart_euler::EulerToRotation<chart_euler::SeqABA, 1, 3, false>(angles, rates, accelerations, jerks, state);
}
// A new sequence or range needs its name, its Seq argument, both bounds and the flag to agree; a
// slip in one of them still compiles, because the signature does not change with them.
void ConvertEulerToRotationPosToJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state) {
    chart_euler::EulerToRotation<chart_euler::SeqABA, 0, 3, false>(angles, rates, accelerations, jerks, state);
}
