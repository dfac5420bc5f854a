// Euler angles with their derivatives to a rotation with its angular
// velocity, acceleration and jerk, for the twelve angle sequences, one member
// per sequence and order range (suffix Pos, Vel, Acc, Jerk, PosVel, VelAcc,
// AccJerk, PosVelAcc, VelToJerk, PosToJerk).
//
// Every member takes (angles, rates, accelerations, jerks, state), arrays of
// three doubles in rotation order, and reads only the arrays its range needs
// (the others may be null). Members whose range holds the position build R
// from the angles. The others take R from the state (Acc and AccJerk also
// w), must be given the rotation of the same angles, and read of the angles
// only a2, as the branch reference: the sines and cosines come out of R, so
// inside the singular band (|cos a2| <= 1e-8 Tait-Bryan, |sin a2| <= 1e-8
// proper Euler) they describe the combined first angle with a3 = 0. They
// leave R, a given w and every vector outside their range untouched.
//
// Vectors are written in base coordinates, except by the base-order kernels
// (marked below), which write them in the canonical component order of their
// sequence: x and z exchanged for CBA and CBC, x and y for BAC and BAB, y and
// z for ACB and ACA, (y, z, x) for BCA and BCB. Nothing allocates or fails.
#pragma once

#include "charts/kernels/chart_kernel_types.h"


// ---- CBA
void ConvertEulerToRotationPos_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// Needs R in the state for these same angles, for example from the Pos member. Although only
// angles[1] is read, angles cannot be null: (a1, a2, a3) and (a1 + pi, pi - a2, a3 + pi) give the
// same R with opposite cos a2, and angles[1] settles which is meant. With the wrong choice the
// axis of the second rate points the other way, so rates (0, 1, 0) would give -w.
void ConvertEulerToRotationVel_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// The w in the state must belong to the same rates, so Vel or PosVel comes first. The rates are
// needed along with the accelerations because products of rates remain: rates (2, 3, 0) with zero
// accelerations still give an angular acceleration of length 2 * 3 = 6.
void ConvertEulerToRotationAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// Takes only R from the state, so the lower-order terms come from rates and accelerations, not
// from a stored w or acceleration. All three derivative arrays must therefore be valid, and
// vectors of another motion left in the state neither disturb the result nor get refreshed.
void ConvertEulerToRotationJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Needs nothing in the state beforehand, and no branch has to be chosen, since the sines and
// cosines come straight from the three angles. Outside the singular band it gives what Pos
// followed by Vel gives, up to rounding.
void ConvertEulerToRotationPosVel_CBA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// Writes w itself, so unlike Acc it needs no earlier Vel call, only R. The jerks are not part of
// this range and may be null.
void ConvertEulerToRotationVelAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// Following this with Jerk fills the state wholly in base coordinates. Following PosVel with
// AccJerk does not: w stays in (x, y, z) while the acceleration and jerk arrive as (z, y, x), so a
// base vector (1, 2, 3) is stored as (3, 2, 1) and must be reordered before it is combined with w
// or R.
void ConvertEulerToRotationPosVelAcc_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Writes base coordinates, so it is not interchangeable with Pos followed by VelToJerk, which
// exists for CBA in base order only. Swapping the first and third component of each vector
// converts either way, since the exchange is its own inverse: (3, 2, 1) goes back to (1, 2, 3).
void ConvertEulerToRotationPosToJerk_CBA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- CAB
void ConvertEulerToRotationVel_CAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// CAB has no base-order member, so its partial ranges can be chained, as in Vel, Acc, Jerk,
// without reordering a vector in between.
void ConvertEulerToRotationAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// The lowest range that builds R for CAB, which has no Pos member. A caller who wants R alone must
// still pass valid rates; three zeros will do, but they also overwrite w with zero.
void ConvertEulerToRotationPosVel_CAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// The singular band is narrow: a2 = pi/2 - 1e-9 has a cosine of about 1e-9 and falls inside, while
// pi/2 - 1e-7 has about 1e-7 and stays outside. Inside it R fixes only one combination of the
// first and third angle, which is why a3 is taken as 0 there.
void ConvertEulerToRotationVelAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// Depends on a w formed from the same rates, so PosVel followed by this call covers the range of
// PosToJerk. A w left from an earlier sample would be used as it stands, since nothing here
// reports a mismatch.
void ConvertEulerToRotationAccJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Replaces w instead of reading it, so only R has to be current. This is the difference from
// AccJerk, which relies on the w it finds.
void ConvertEulerToRotationVelToJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_CAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- BCA
void ConvertEulerToRotationPos_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// For a Tait-Bryan sequence such as this one, R gives sin a2 but leaves the sign of cos a2 open.
// Angles[1] = 0.2 and pi - 0.2 share the sine 0.1987 and have cosines +0.9801 and -0.9801, so a2
// must come from the same solution as the rates.
void ConvertEulerToRotationVel_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Uses the a1 and a3 it is given even inside the singular band, whereas Vel sees only their
// combination with a3 = 0. There the two can give different w for the same arguments when a3 and
// the second rate are both nonzero.
void ConvertEulerToRotationPosVel_BCA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// May be followed by Jerk to complete the state, with R and every vector then in base coordinates.
// The accelerations must be valid here, but the jerks may be null until that second call.
void ConvertEulerToRotationPosVelAcc_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Writes base coordinates, although the member of the same name for CBA is a base-order kernel.
// BCA has both forms, and VelToJerkBase writes (y, z, x), so a base vector (1, 2, 3) comes out as
// (2, 3, 1). A table that picks members by sequence must record the order for each entry, not
// infer it from the suffix.
void ConvertEulerToRotationVelToJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerkBase_BCA(const double* angles, const double* rates, const double* accelerations,
                                             const double* jerks, RotationState& state);
// Results of the base-order members need the inverse permutation to match these. The order (y, z,
// x) is not its own inverse: applying it again to (2, 3, 1) gives (3, 1, 2). Take x from the third
// slot, y from the first and z from the second to get (1, 2, 3).
void ConvertEulerToRotationPosToJerk_BCA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- BAC
void ConvertEulerToRotationPos_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationVel_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// Reads w from the state as well as R, so both must describe the sample whose rates and
// accelerations are passed. Calling Pos alone beforehand is not enough.
void ConvertEulerToRotationAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVel_BAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// Leaves a jerk already in the state as it was, so after this call that jerk may belong to an
// earlier sample until Jerk is run.
void ConvertEulerToRotationVelAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// Stays in base coordinates, unlike AccJerk and VelToJerk here, which store (1, 2, 3) as (2, 1,
// 3). Exchanging two components also reverses handedness: a cross product taken on two such stored
// vectors has the opposite sign of the reordered true product, so reorder first and multiply
// afterwards.
void ConvertEulerToRotationPosVelAcc_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Needs no prior state and all four arrays. It is the single call that fills every order for BAC
// in base coordinates.
void ConvertEulerToRotationPosToJerk_BAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- ACB
void ConvertEulerToRotationPos_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationVel_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// Can follow PosVelAcc, or VelAcc once R is set, to add the jerk in base coordinates. AccJerk
// covers the last two orders in one call, but in the exchanged component order.
void ConvertEulerToRotationJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVel_ACB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// Base coordinates again, while the base-order members of ACB store (1, 2, 3) as (1, 3, 2). The
// first component agrees in both orders, so a mix-up shows only in y and z, and a test vector with
// equal y and z, such as (1, 2, 2), would hide it.
void ConvertEulerToRotationPosVelAcc_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_ACB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- ABC
void ConvertEulerToRotationVel_ABC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// ABC has no Pos member, so this is its smallest range that builds R. The Vel, Acc and Jerk
// members depend on an R from here, from a longer range that starts at the position, or from the
// caller.
void ConvertEulerToRotationPosVel_ABC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// Writes (x, y, z) directly, so the acceleration and jerk can be used with R and the w already in
// the state without reordering.
void ConvertEulerToRotationAccJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationVelToJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Outside the singular band this agrees, up to rounding, with PosVel followed by AccJerk. Inside
// it the later call would work from the combined first angle, so only this member keeps a1 and a3
// separate through every order.
void ConvertEulerToRotationPosToJerk_ABC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- CBC
void ConvertEulerToRotationPos_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// For a proper Euler sequence the open sign is that of sin a2: (a1, a2, a3) and (a1 + pi, -a2, a3
// + pi) give the same R, so angles[1] = 0.2 and -0.2 select opposite axes for the second rate. The
// singular band lies around a2 = 0 and pi, so angles (0, 0, 0) are singular here but not for CBA.
void ConvertEulerToRotationVel_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Keeps the given first angle where Vel cannot: for angles (0.3, 0, 0.2), R holds only the sum, so
// Vel works from (0.5, 0, 0). Near a2 = pi the difference survives instead, and (0.3, pi, 0.2) is
// seen as (0.1, pi, 0). With a nonzero second rate the resulting w differs from the one formed
// here.
void ConvertEulerToRotationPosVel_CBC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// The base-order members of CBC return the same kind of vectors with the first and third component
// exchanged, so compare against this member only after swapping them back.
void ConvertEulerToRotationPosToJerk_CBC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- CAC
void ConvertEulerToRotationVel_CAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Also the way to get R for CAC, which has no Pos member. Rates of zero give w = 0, and the other
// two derivative arrays may be null.
void ConvertEulerToRotationPosVel_CAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationAccJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Writes base coordinates, as do the other CAC members, so with R in place its results line up
// with PosToJerk outside the singular band.
void ConvertEulerToRotationVelToJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_CAC(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- BCB
void ConvertEulerToRotationPos_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationVel_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Sets R and w, which is what Acc and AccJerk need next. Pass those calls the same angles and
// rates, since they take w as given.
void ConvertEulerToRotationPosVel_BCB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// The base-coordinate form; VelToJerkBase is the counterpart that writes (y, z, x), so an angular
// acceleration (4, 5, 6) appears there as (5, 6, 4). That order is cyclic and keeps handedness, so
// cross products of two vectors stored that way come out in the same order with the right sign.
void ConvertEulerToRotationVelToJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerkBase_BCB(const double* angles, const double* rates, const double* accelerations,
                                             const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_BCB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- BAB
void ConvertEulerToRotationPos_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationVel_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// An acceleration of all zeros does not make the result zero, because the axes of the later rates
// move with the earlier angles. The rates must therefore be the ones that produced w.
void ConvertEulerToRotationAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVel_BAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// Combine this with Jerk, not AccJerk, when the whole state must share one order: AccJerk would
// also overwrite the acceleration from here with its x and y exchanged.
void ConvertEulerToRotationPosVelAcc_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_BAB(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- ACA
void ConvertEulerToRotationPos_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationVel_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
// Runs after Vel or PosVel for the same sample. Inside the band around sin a2 = 0, the w from
// PosVel was formed with the given a3, while this call takes a3 = 0, so a sequence of partial
// calls is consistent there only when it starts from a3 = 0.
void ConvertEulerToRotationAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVel_ACA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationAccJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
// Its vectors differ from those of the base-order members by an exchange of y and z, so (4, 5, 6)
// here corresponds to (4, 6, 5) there.
void ConvertEulerToRotationPosVelAcc_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// base order
void ConvertEulerToRotationVelToJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationPosToJerk_ACA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);

// ---- ABA
void ConvertEulerToRotationVel_ABA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                   const double* jerks, RotationState& state);
void ConvertEulerToRotationJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                    const double* jerks, RotationState& state);
// Supplies R for ABA, which has no Pos member. Near a2 = 0 prefer a range that starts at the
// position when a3 matters, since the later ranges can no longer tell a1 from a3.
void ConvertEulerToRotationPosVel_ABA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
void ConvertEulerToRotationVelAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                      const double* jerks, RotationState& state);
// Replaces the acceleration and jerk together but leaves w alone, so w must already be current. No
// reordering is needed for ABA.
void ConvertEulerToRotationAccJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                       const double* jerks, RotationState& state);
void ConvertEulerToRotationPosVelAcc_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
void ConvertEulerToRotationVelToJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
// Reads all four arrays, so none may be null, and it overwrites R and every vector, whatever the
// state held before.
void ConvertEulerToRotationPosToJerk_ABA(const double* angles, const double* rates, const double* accelerations,
                                         const double* jerks, RotationState& state);
