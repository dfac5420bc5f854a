// Frame states (pose with spatial velocity, acceleration and jerk twists):
// elementary states, composition up to jerk, and the time derivatives of the
// 3x4 frame matrix. All in place on caller storage, no failure path.
//
// Notation: Ad_F is TransformTwist by F, [X, Y] is TwistCrossProduct.
#pragma once

#include "math/frames/geometry_types.h"

// Pointers to planar vectors (x, y) of a planar translation and its motion;
// the members a given operation does not read may be null.
struct PlanarTranslationRefs {
    const double* position;
    const double* velocity;
    const double* acceleration;
    const double* jerk;
};

// ---- Elementary states (every field not named is zero) ---------------------

void IdentityFrameState(FrameState& state);
// Identity rotation, t = p, linear parts p', p'', p'''.
void FrameStateFromPointJet(FrameState& state, const PointJet& jet);
// Identity rotation, t = (x, y, 0) and the linear parts of the orders given.
void FrameStateFromPlanarTranslationVel(FrameState& state, const PlanarTranslationRefs& refs);
void FrameStateFromPlanarTranslationAcc(FrameState& state, const PlanarTranslationRefs& refs);
void FrameStateFromPlanarTranslationJerk(FrameState& state, const PlanarTranslationRefs& refs);
// Rotation about y (z) by the jet's angle, its rates on the angular y (z) parts.
void RotationStateAboutY(FrameState& state, const CoordinateJet& angle);
void RotationStateAboutZ(FrameState& state, const CoordinateJet& angle);
void RotationStateAboutZFromValues(FrameState& state, double theta, double rate, double acc, double jerk);

// ---- Tests and reductions -------------------------------------------------------

// |w|^2 + |alpha|^2 < 1e-8 and v_z^2 + a_z^2 < 1e-8; pose and jerk not examined.
bool IsPlanarTranslationalMotion(const FrameState& state);
// Keeps the motion of the origin: R := I, V := (v_o, 0), A := (a_o, 0);
// translation and jerk unchanged.
void ReduceToTranslationalMotion(FrameState& state);

// ---- Composition -------------------------------------------------------------------

// state := state * other up to velocity (acceleration and jerk untouched).
void PostMultiplyFrameStateVel(FrameState& state, const FrameState& other);
// state := state * other up to acceleration (jerk untouched).
void PostMultiplyFrameStateAcc(FrameState& state, const FrameState& other);
// state := state * other up to jerk.
void PostMultiplyFrameState(FrameState& state, const FrameState& other);
// state := other * state up to jerk.
void PreMultiplyFrameState(FrameState& state, const FrameState& other);
// state := F * state with F the planar translation (p, 0) moving at (u, 0),
// up to velocity (acceleration and jerk untouched).
void PreTranslateFrameStateVel(FrameState& state, const PlanarTranslationRefs& refs);
// The same up to acceleration, with the translation's acceleration.
void PreTranslateFrameStateAcc(FrameState& state, const PlanarTranslationRefs& refs);

// ---- Frame-matrix derivatives ----------------------------------------------------------
// 3x4 matrices are stored like a Frame3x4 (3x3 block by columns, then the
// fourth column). The output may be the state's own pose.

// T' = V^ T
void FrameMatrixFirstDerivative(const FrameState& state, Frame3x4& out);
// T'' = (A^ + V^2) T
void FrameMatrixSecondDerivative(const FrameState& state, Frame3x4& out);
// T''' = (J^ + V^3 + 2 A^ V^ + V^ A^) T
void FrameMatrixThirdDerivative(Frame3x4& out, const Frame3x4& pose, const Twist& vel, const Twist& acc,
                                const Twist& jerk);
// M := (3x3 block of M) * T; with addTranslation the old fourth column of M
// is added to the new one (the affine product [M_R m; 0 1] * T).
void LeftMultiplyAffine3x4(Frame3x4& m, const Frame3x4& pose, bool addTranslation);
