// Algebra on rotation matrices, frames, twists and wrenches.
//
// Every frame or rotation composition below re-orthonormalises its result when
// the determinant has drifted from 1 by more than kDeterminantDriftTolerance;
// inversion, the elementary rotations and the post-rotations about x and z do
// not. Nothing here allocates, locks or fails. Operands may alias the result
// unless a comment says otherwise.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "math/frames/geometry_types.h"
#include "math/nearly_equal.h"

// A composed rotation is re-orthonormalised once |det R - 1| exceeds this.
inline constexpr double kDeterminantDriftTolerance = 1e-9;
// A quaternion is renormalised once |norm^2 - 1| exceeds this.
inline constexpr double kQuaternionNormTolerance = 1e-9;

// ---- Points and axial vectors ---------------------------------------------

// p := R p + t
void TransformPoint(const Frame3x4& frame, Vec3& p);
// out := C in with C the cofactor matrix of the rotation (C = R when proper).
void RotateAxialVector(const RotationMatrix& rotation, const Vec3& in, Vec3& out);

// ---- Frame and rotation composition ---------------------------------------

// R := R^T, t := -R^T t (no re-orthonormalisation).
void InvertFrame(Frame3x4& frame);
// frame := other * frame
void PreMultiplyFrame(Frame3x4& frame, const Frame3x4& other);
// frame := frame * other
void PostMultiplyFrame(Frame3x4& frame, const Frame3x4& other);
// frame := other^-1 * frame
void PreMultiplyFrameInverse(Frame3x4& frame, const Frame3x4& other);
// frame := frame * other^-1
void PostMultiplyFrameInverse(Frame3x4& frame, const Frame3x4& other);
// R := R O
void PostMultiplyRotation(RotationMatrix& rotation, const RotationMatrix& other);
// R := R O^T
void PostMultiplyRotationTransposed(RotationMatrix& rotation, const RotationMatrix& other);
// M := M N for general 3x3 matrices by columns (no re-orthonormalisation).
void PostMultiplyMatrix3(RotationMatrix& m, const RotationMatrix& n);
// out := Q applied to all four columns of in (a 3x4 matrix stored like a frame).
void PreRotateFrame(const RotationMatrix& q, const Frame3x4& in, Frame3x4& out);
// R := R Rz(phi), given (sin phi, cos phi); only columns 0 and 1 change.
void PostRotateFrameAboutZ(Frame3x4& frame, double sinPhi, double cosPhi);
// R := R Rx(phi), given (sin phi, cos phi); only columns 1 and 2 change.
void PostRotateFrameAboutX(Frame3x4& frame, double sinPhi, double cosPhi);

// ---- Elementary rotations and constructions --------------------------------

void RotationAboutX(RotationMatrix& out, double angle);
void RotationAboutY(RotationMatrix& out, double angle);
void RotationAboutZ(RotationMatrix& out, double angle);

// Replaces a drifted rotation by the rotation of its (normalised) quaternion.
void ReorthonormalizeRotation(RotationMatrix& rotation);
// |det R - 1|, the determinant by cofactors along row 0.
inline double RotationDrift(const RotationMatrix& r) {
    const double det = r(0, 0) * (r(1, 1) * r(2, 2) - r(1, 2) * r(2, 1)) -
                       r(0, 1) * (r(1, 0) * r(2, 2) - r(1, 2) * r(2, 0)) +
                       r(0, 2) * (r(1, 0) * r(2, 1) - r(1, 1) * r(2, 0));
    return std::fabs(det - 1.0);
}
// True when ReorthonormalizeRotation would leave the rotation as it is (a NaN
// drift included). Inline: the pair queries ask it of every root partner.
inline bool RotationNeedsNoRepair(const RotationMatrix& r) { return !(RotationDrift(r) > kDeterminantDriftTolerance); }
// Result has w >= 0.
Quaternion QuaternionFromRotation(const RotationMatrix& rotation);
// Column 2 is the cross product of columns 0 and 1.
void RotationFromQuaternion(const Quaternion& q, RotationMatrix& out);

// Columns x, y, x cross y when x and y are orthonormal within 1e-8; otherwise
// the identity and false.
bool RotationFromXYAxes(RotationMatrix& out, const Vec3& xAxis, const Vec3& yAxis);
// Origin p0, p1 on the x axis, p2 in the xy plane; degenerate points leave the
// identity rotation.
void FrameFromThreePoints(Frame3x4& out, const Vec3& p0, const Vec3& p1, const Vec3& p2);
// Rz(theta), translation d along z, a along the new x, Rx(alpha).
void DenavitHartenbergFrame(Frame3x4& out, double d, double theta, double a, double alpha);
// (sin psi, cos psi) of the rotation about the parent z axis left after the
// rotation is tilted back so that its z axis points along +z.
SinCos HeadingOfRotation(const RotationMatrix& rotation);
// exp([w]x) for the rotation vector w (axis times angle).
RotationMatrix RotationFromRotationVector(const Vec3& w);
// The rotation vector of R (inverse of the above for angles below pi).
Vec3 LogOfRotation(const RotationMatrix& rotation);

// ---- Vectors ----------------------------------------------------------------

// Divides by the length when it exceeds 1e-12, else leaves v unchanged.
void NormalizeVec3(Vec3& v);
// out := v / length when |length| > 1e-9, else zero.
void NormalizeVec3ByLength(Vec3& out, const Vec3& v, double length);
// Largest absolute component.
double MaxAbsComponentVec3(const Vec3& v);
double MaxAbsComponentVec2(const Vec2& v);
// Azimuth atan2(y, x) and polar angle from +z; unspecified for the zero vector.
void SphericalAnglesOfVec3(const Vec3& v, double& azimuth, double& polar);
// Angle from a to b in [-pi, pi], positive counter-clockwise; 0 for a zero vector.
double SignedAngleBetweenVec2(const Vec2& a, const Vec2& b);

// ---- Comparisons and predicates ----------------------------------------------

bool IsNearlyEqualVec3(const Vec3& a, const Vec3& b, double relTol, double absTol);
// The three rotation columns, then the translation.
bool IsNearlyEqualFrame(const Frame3x4& a, const Frame3x4& b, const double& relTol,
                        const double& absTol);
// Each diagonal element d satisfies d <= e + 1 and d + e >= 1.
bool HasUnitDiagonal(const RotationMatrix& rotation, double e);
// Translation within 1e-12 of zero and unit diagonal within 1e-12; the
// off-diagonal elements are not examined.
bool IsIdentityFrame(const Frame3x4& frame);
// No rotation (trace within 1e-12 of 3) and |t_z| <= 1e-8.
bool IsXYTranslationFrame(const Frame3x4& frame);

// ---- Twists and wrenches ---------------------------------------------------------

// The adjoint of F: the same motion expressed in F's parent frame.
Twist TransformTwist(const Frame3x4& frame, const Twist& twist);
Twist InverseTransformTwist(const Frame3x4& frame, const Twist& twist);
// Rotation at `rate` about F's local y (z) axis through F's origin, in F's parent.
Twist JointTwistAboutLocalY(const Frame3x4& frame, double rate);
Twist JointTwistAboutLocalZ(const Frame3x4& frame, double rate);
// Lie bracket [a, b].
Twist TwistCrossProduct(const Twist& a, const Twist& b);
// Dual maps of the adjoint: power is the same in both frames.
Twist TransformWrench(const Frame3x4& frame, const Twist& wrench);
Twist InverseTransformWrench(const Frame3x4& frame, const Twist& wrench);

// ---- Motion of a frame state's origin ------------------------------------------

void OriginVelAccOfFrameState(const FrameState& state, Vec3& velocity, Vec3& acceleration);
void OriginVelAccJerkOfFrameState(const FrameState& state, Vec3& velocity, Vec3& acceleration,
                                  Vec3& jerk);

// ---- Small vector helpers shared by the kernel ----------------------------------

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(double k, const Vec3& a) { return {k * a.x, k * a.y, k * a.z}; }
inline double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Component k of Cross(a, b), the same expression; component k of v.
inline double CrossComponent(const Vec3& a, const Vec3& b, int k) {
    if (k == 0) return a.y * b.z - a.z * b.y;
    if (k == 1) return a.z * b.x - a.x * b.z;
    return a.x * b.y - a.y * b.x;
}
inline double VecAt(const Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
inline double& VecAt(Vec3& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }
inline bool IsFiniteVec3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// All three +0: no bit set (a -0 keeps its sign bit); of three doubles from x.
inline bool IsPositiveZero3(const double* x) {
    return (std::bit_cast<uint64_t>(x[0]) | std::bit_cast<uint64_t>(x[1]) | std::bit_cast<uint64_t>(x[2])) == 0;
}
inline bool IsPositiveZeroVec3(const Vec3& v) {
    return (std::bit_cast<uint64_t>(v.x) | std::bit_cast<uint64_t>(v.y) | std::bit_cast<uint64_t>(v.z)) == 0;
}
// R v and R^T v.
inline Vec3 Rotate(const RotationMatrix& r, const Vec3& v) {
    const double* m = r.m;
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}
inline Vec3 RotateTransposed(const RotationMatrix& r, const Vec3& v) {
    const double* m = r.m;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}
inline Vec3 Column(const RotationMatrix& r, int j) { return {r.m[3 * j], r.m[3 * j + 1], r.m[3 * j + 2]}; }
// Whether r's columns are orthonormal within tolerance: every product of two
// of them within it of the identity's entry (a NaN fails).
inline bool ColumnsOrthonormalWithin(const RotationMatrix& r, double tolerance) {
    const Vec3 x = Column(r, 0), y = Column(r, 1), z = Column(r, 2);
    const auto near = [tolerance](double v, double w) { return std::fabs(v - w) <= tolerance; };
    return near(Dot(x, x), 1.0) && near(Dot(y, y), 1.0) && near(Dot(z, z), 1.0) && near(Dot(x, y), 0.0) &&
           near(Dot(x, z), 0.0) && near(Dot(y, z), 0.0);
}

// out := a b (3x3 by columns, the sums as written); out must not alias a or b.
// Inline so that a chain starting at the identity folds its unit factors.
[[gnu::always_inline]] inline void MultiplyRotations(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix& out) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const double b0 = b.m[3 * j], b1 = b.m[3 * j + 1], b2 = b.m[3 * j + 2];
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) out.m[3 * j + i] = a.m[i] * b0 + a.m[3 + i] * b1 + a.m[6 + i] * b2;
    }
}
// out := a b, re-orthonormalised as PostMultiplyFrame does (which is this);
// out must not alias a or b.
[[gnu::always_inline]] inline void ComposeFrames(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    out.t = a.t + Rotate(a.R, b.t);
    MultiplyRotations(a.R, b.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}
// out := frame^-1 by InvertFrame's steps, frame left as it is; out must not
// alias it.
[[gnu::always_inline]] inline void InvertFrameInto(const Frame3x4& frame, Frame3x4& out) {
    const Vec3 t = RotateTransposed(frame.R, frame.t);
    out.t = {-t.x, -t.y, -t.z};
    const double* m = frame.R.m;
    double* o = out.R.m;
    o[0] = m[0], o[1] = m[3], o[2] = m[6];
    o[3] = m[1], o[4] = m[4], o[5] = m[7];
    o[6] = m[2], o[7] = m[5], o[8] = m[8];
}
// frame^-1 by InvertFrame's steps, as a value.
[[gnu::always_inline]] inline Frame3x4 InverseOf(const Frame3x4& frame) {
    Frame3x4 out;
    InvertFrameInto(frame, out);
    return out;
}
// out := a^T b, re-orthonormalised as the frame products do: the rotation
// of the two inverse compositions below; out must not alias either.
[[gnu::always_inline]] inline void TransposedTimesRepaired(const RotationMatrix& a, const RotationMatrix& b,
                                                           RotationMatrix& out) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        const double b0 = b.m[3 * j], b1 = b.m[3 * j + 1], b2 = b.m[3 * j + 2];
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) out.m[3 * j + i] = a.m[3 * i] * b0 + a.m[3 * i + 1] * b1 + a.m[3 * i + 2] * b2;
    }
    if (!RotationNeedsNoRepair(out)) ReorthonormalizeRotation(out);
}
// out := a^-1 b as ComposeFrames does it on InvertFrame's copy of a, the
// transposed rotation read in place; out must not alias either.
[[gnu::always_inline]] inline void ComposeInverseFrames(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    const Vec3 u = RotateTransposed(a.R, a.t);
    out.t = Vec3{-u.x, -u.y, -u.z} + RotateTransposed(a.R, b.t);
    TransposedTimesRepaired(a.R, b.R, out.R);
}
// out := a^-1 b as PreComposeFrames does it with InvertFrame's copy of a
// first, the transposed rotation read in place; out must not alias either.
[[gnu::always_inline]] inline void PreComposeInverseFrames(const Frame3x4& a, const Frame3x4& b, Frame3x4& out) {
    const Vec3 u = RotateTransposed(a.R, a.t);
    out.t = RotateTransposed(a.R, b.t) + Vec3{-u.x, -u.y, -u.z};
    TransposedTimesRepaired(a.R, b.R, out.R);
}
// out := other frame, re-orthonormalised as PreMultiplyFrame does (which is
// this), inline for the hot paths; out must not alias either.
[[gnu::always_inline]] inline void PreComposeFrames(const Frame3x4& other, const Frame3x4& frame, Frame3x4& out) {
    out.t = Rotate(other.R, frame.t) + other.t;
    MultiplyRotations(other.R, frame.R, out.R);
    if (!RotationNeedsNoRepair(out.R)) ReorthonormalizeRotation(out.R);
}
// Parts of ComposeFrames(kIdentityFrame, f, out) in its own order, for a
// root node's global pose: the translation (any f), and column j of the
// rotation (where out.R is not repaired). The zero products only settle the
// signs of zeros, and turn an infinity beside into NaN.
inline Vec3 IdentityTimesTranslation(const Vec3& t) {
    return {0.0 + ((t.x + 0.0 * t.y) + 0.0 * t.z), 0.0 + ((0.0 * t.x + t.y) + 0.0 * t.z),
            0.0 + ((0.0 * t.x + 0.0 * t.y) + t.z)};
}
inline Vec3 IdentityTimesColumn(const RotationMatrix& r, int j) {
    const double b0 = r.m[3 * j], b1 = r.m[3 * j + 1], b2 = r.m[3 * j + 2];
    return {(b0 + 0.0 * b1) + 0.0 * b2, (0.0 * b0 + b1) + 0.0 * b2, (0.0 * b0 + 0.0 * b1) + b2};
}
// True where ComposeFrames(kIdentityFrame, f, out) leaves out.R unrepaired
// and r is finite: a drift that is a number within the tolerance needs a
// finite determinant, so finite entries (an infinity or NaN in any entry
// reaches it); the product then differs from r only in the signs of zeros,
// and so does its determinant.
inline bool IdentityTimesNeedsNoRepair(const RotationMatrix& r) { return RotationDrift(r) <= kDeterminantDriftTolerance; }
