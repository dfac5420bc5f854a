// Rotations described by three angles about a fixed sequence of axes.
//
// The sequence with axes U, V, W means R = R_U(a) R_V(b) R_W(c), the angle
// triple stored as a Vec3 (a, b, c). Four base builders (XYZ and XYX, each
// also with negated angles) carry the family; every other sequence is a base
// rotation with the coordinate axes relabelled. Relabelling by a swap reverses
// the sense of each elementary rotation, hence the negated bases.
#pragma once

#include "math/frames/geometry_types.h"

// ---- Base builders: fill the (sin, cos) cache of the angles actually used ----

void RotationFromAnglesXYZ(const Vec3& angles, SinCos3& cache, RotationMatrix& out);
// Rx(-a) Ry(-b) Rz(-c); the cache holds the pairs of -a, -b, -c.
void RotationFromNegatedAnglesXYZ(const Vec3& angles, SinCos3& cache, RotationMatrix& out);
void RotationFromAnglesXYX(const Vec3& angles, SinCos3& cache, RotationMatrix& out);
// Rx(-a) Ry(-b) Rx(-c); the cache holds the pairs of -a, -b, -c.
void RotationFromNegatedAnglesXYX(const Vec3& angles, SinCos3& cache, RotationMatrix& out);

// ---- Relabelled sequences -----------------------------------------------------
// ZXY and ZXZ have no builder of their own: build XYZ (XYX) and apply
// PermuteRotationAxesCyclic(r, false).

void RotationFromAnglesXZY(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesYXZ(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesYZX(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesZYX(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesXZX(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesYXY(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesYZY(const Vec3& angles, RotationMatrix& out);
void RotationFromAnglesZYZ(const Vec3& angles, RotationMatrix& out);

// Conjugates the matrix by a cyclic relabelling of the axes, in place.
// forward: x to y, y to z, z to x (XYZ becomes YZX); otherwise x to z, y to x,
// z to y (XYZ becomes ZXY). The two directions undo each other exactly.
void PermuteRotationAxesCyclic(RotationMatrix& m, bool forward);

// ---- Extraction ------------------------------------------------------------------
// Tait-Bryan: b in [-pi/2, pi/2], a and c in [-pi, pi]. Proper Euler: b in
// [0, pi] before NormalizeProperEulerAngles. Singular orientations are not
// treated specially.

void AnglesXYZFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesXZYFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesYXZFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesYZXFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesZXYFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesZYXFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesXYXFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesXZXFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesYXYFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesYZYFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesZXZFromRotation(Vec3& angles, RotationMatrix rotation);
void AnglesZYZFromRotation(Vec3& angles, RotationMatrix rotation);

// Chooses between the proper-Euler solutions (a, b, c) and (a +- pi, -b,
// c +- pi): when b >= 0 and |c| > pi/2 the second one is taken.
void NormalizeProperEulerAngles(Vec3& angles);

// ---- Angle rates -------------------------------------------------------------------

// (a', b', c') of the XYZ sequence from the angular velocity w (parent frame),
// reading (sin a, cos a, sin b, cos b) from the builder's cache. Unspecified
// at cos b = 0.
void SolveAngleRateSystem(const SinCos3& cache, const Vec3& w, Vec3& rates);
// The same for the XYX sequence, with the singular middle angle (sin b near 0)
// resolved by a zero third rate.
void SolveAngleRateSystemGuarded(const SinCos3& cache, const Vec3& w, Vec3& rates);
