/*
 * Implements rigid-motion algebra on rotations, frames, twists and wrenches, with 3x3 matrices
 * held column by column. The frame compositions and the rotation products build their result in a
 * local, mostly through the inline helpers of the header, and copy it to the argument last, so an
 * operand may be the very object being overwritten. Those meant to yield a rotation then pass a
 * determinant check, and only a drifted matrix takes the slower route through a quaternion and
 * back. Logarithm, exponential and heading work on angles recovered from cosines, so they clamp or
 * snap the cosine first and use series or fixed answers near zero. There is no state between
 * calls.
 */
#include "math/frames/frame_algebra.h"

#include <cmath>
#include <numbers>

namespace {

// Axes whose length is within this of 1 (and whose dot product is within it of
// 0) are taken as orthonormal by RotationFromXYAxes.
constexpr double kAxisOrthonormalTolerance = 1e-8;
// Vectors at most this long are left unnormalised.
constexpr double kNormalizeMinLength = 1e-12;
// NormalizeVec3ByLength answers zero for lengths at most this.
constexpr double kDivideMinLength = 1e-9;
// A cosine computed just outside [-1, 1] by rounding is snapped back.
constexpr double kCosineSnapLimit = 1.00000001;
// Tilts and rotation angles at most this are treated as zero.
constexpr double kSmallAngle = 1e-8;
// QuaternionFromRotation uses the trace formula while trace + 1 exceeds this.
constexpr double kQuaternionTraceThreshold = 0.1;
// Tolerance of the identity and planar-translation predicates.
constexpr double kIdentityTolerance = 1e-12;
constexpr double kPlanarZTolerance = 1e-8;

// The compositions of every pose query run through these: the loops are
// unrolled (the compiler keeps them otherwise), the sums as written.
// out := a b^T
void Multiply3Transposed(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix& out) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        // These are the entries of row j of b, which is column j of its transpose. The result is
        // written while a and b are still being read, so out must be a separate matrix.
        const double b0 = b.m[j], b1 = b.m[3 + j], b2 = b.m[6 + j];
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) out.m[3 * j + i] = a.m[i] * b0 + a.m[3 + i] * b1 + a.m[6 + i] * b2;
    }
}

// out := a^T b
void MultiplyTransposed3(const RotationMatrix& a, const RotationMatrix& b, RotationMatrix& out) {
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
        // Here column j of b is read, and each entry of the result is the dot product of a column
        // of a with it. As above, out must be separate from both factors.
        const double b0 = b.m[3 * j], b1 = b.m[3 * j + 1], b2 = b.m[3 * j + 2];
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i)
            out.m[3 * j + i] = a.m[3 * i] * b0 + a.m[3 * i + 1] * b1 + a.m[3 * i + 2] * b2;
    }
}

void SetColumn(RotationMatrix& r, int j, const Vec3& c) {
    r.m[3 * j] = c.x;
    r.m[3 * j + 1] = c.y;
    r.m[3 * j + 2] = c.z;
}

// The rare path of the re-orthonormalisation, kept out of line so that the
// compositions stay small.
[[gnu::noinline]] void RepairRotation(RotationMatrix& rotation) {
    // The quaternion carries any uniform scale of the matrix in its norm. For the identity scaled
    // by 1 + 1e-6, the trace is 3 + 3e-6 and w squared is 1 + 7.5e-7; that exceeds the tolerance,
    // so dividing by the norm gives w = 1 and the identity comes back.
    Quaternion q = QuaternionFromRotation(rotation);
    const double n2 = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    if (std::fabs(n2 - 1.0) > kQuaternionNormTolerance) {
        const double n = std::sqrt(n2);
        q = {q.w / n, q.x / n, q.y / n, q.z / n};
    }
    // The conversion assumes a unit quaternion, so it has to follow the normalisation.
    RotationFromQuaternion(q, rotation);
}

// Only overshoot of about 1e-8 counts as rounding. A cosine further outside is returned unchanged,
// and acos of it is then NaN rather than a plausible angle.
double SnapCosine(double c) {
    if (c > 1.0 && c <= kCosineSnapLimit) return 1.0;
    if (c < -1.0 && c >= -kCosineSnapLimit) return -1.0;
    return c;
}

}  // namespace

void TransformPoint(const Frame3x4& frame, Vec3& p) { p = Rotate(frame.R, p) + frame.t; }

void RotateAxialVector(const RotationMatrix& rotation, const Vec3& in, Vec3& out) {
    // Column j of the cofactor matrix is the cross product of the other two
    // columns, in cyclic order.
    const Vec3 c0 = Column(rotation, 0), c1 = Column(rotation, 1), c2 = Column(rotation, 2);
    // For a proper rotation these columns equal those of R. For a reflection they are those of -R:
    // diag(1, 1, -1) gives diag(-1, -1, 1), which is how an angular velocity behaves under
    // mirroring.
    const Vec3 k0 = Cross(c1, c2), k1 = Cross(c2, c0), k2 = Cross(c0, c1);
    const Vec3 v = in;
    out = {k0.x * v.x + k1.x * v.y + k2.x * v.z, k0.y * v.x + k1.y * v.y + k2.y * v.z,
           k0.z * v.x + k1.z * v.y + k2.z * v.z};
}

void InvertFrame(Frame3x4& frame) {
    RotationMatrix& r = frame.R;
    // The translation needs the original rotation, so it is computed before the swaps below
    // transpose the matrix in place.
    const Vec3 t = RotateTransposed(r, frame.t);
    frame.t = {-t.x, -t.y, -t.z};
    double* m = r.m;
    double s;
    s = m[1], m[1] = m[3], m[3] = s;
    s = m[2], m[2] = m[6], m[6] = s;
    s = m[5], m[5] = m[7], m[7] = s;
}

void PreMultiplyFrame(Frame3x4& frame, const Frame3x4& other) {
    // The compose helper forbids aliasing between its output and its inputs, hence the local
    // result.
    Frame3x4 out;
    PreComposeFrames(other, frame, out);
    frame = out;
}

void PostMultiplyFrame(Frame3x4& frame, const Frame3x4& other) {
    Frame3x4 out;
    ComposeFrames(frame, other, out);
    frame = out;
}

void PreMultiplyFrameInverse(Frame3x4& frame, const Frame3x4& other) {
    Frame3x4 out;
    // Subtracting the translations before rotating gives O^T (t - t_o) with one rotation instead
    // of two.
    out.t = RotateTransposed(other.R, frame.t - other.t);
    MultiplyTransposed3(other.R, frame.R, out.R);
    ReorthonormalizeRotation(out.R);
    frame = out;
}

void PostMultiplyFrameInverse(Frame3x4& frame, const Frame3x4& other) {
    Frame3x4 out;
    Multiply3Transposed(frame.R, other.R, out.R);
    ReorthonormalizeRotation(out.R);
    // The translation uses the rotation of the result after any repair, so both parts of the frame
    // agree; moving this line above the repair would change it when the product has drifted.
    out.t = frame.t - Rotate(out.R, other.t);
    frame = out;
}

void PostMultiplyRotation(RotationMatrix& rotation, const RotationMatrix& other) {
    RotationMatrix out;
    MultiplyRotations(rotation, other, out);
    ReorthonormalizeRotation(out);
    rotation = out;
}

void PostMultiplyRotationTransposed(RotationMatrix& rotation, const RotationMatrix& other) {
    RotationMatrix out;
    Multiply3Transposed(rotation, other, out);
    ReorthonormalizeRotation(out);
    rotation = out;
}

void PostMultiplyMatrix3(RotationMatrix& m, const RotationMatrix& n) {
    RotationMatrix out;
    // The factors may be arbitrary 3x3 matrices, so a determinant other than 1 is legitimate here
    // and no repair may be applied.
    MultiplyRotations(m, n, out);
    m = out;
}

void PreRotateFrame(const RotationMatrix& q, const Frame3x4& in, Frame3x4& out) {
    // Unlike the frame products, this result gets no determinant check. The local lets in and out
    // be the same frame.
    Frame3x4 r;
    MultiplyRotations(q, in.R, r.R);
    r.t = Rotate(q, in.t);
    out = r;
}

void PostRotateFrameAboutZ(Frame3x4& frame, double sinPhi, double cosPhi) {
    double* m = frame.R.m;
    for (int i = 0; i < 3; ++i) {
        // Both old values are saved because each new column mixes them. With (sin, cos) = (1, 0),
        // column 0 becomes the old column 1 and column 1 the negated old column 0. The pair must
        // satisfy sin^2 + cos^2 = 1, or the columns are scaled; the translation is untouched.
        const double c0 = m[i], c1 = m[3 + i];
        m[i] = cosPhi * c0 + sinPhi * c1;
        m[3 + i] = -sinPhi * c0 + cosPhi * c1;
    }
}

void PostRotateFrameAboutX(Frame3x4& frame, double sinPhi, double cosPhi) {
    double* m = frame.R.m;
    for (int i = 0; i < 3; ++i) {
        const double c1 = m[3 + i], c2 = m[6 + i];
        m[3 + i] = cosPhi * c1 + sinPhi * c2;
        m[6 + i] = -sinPhi * c1 + cosPhi * c2;
    }
}

void RotationAboutX(RotationMatrix& out, double angle) {
    const double s = std::sin(angle), c = std::cos(angle);
    // The initialiser runs down the columns, so it reads as the transpose of the usual row layout.
    // The same holds for the y and z versions.
    out = {{1, 0, 0, 0, c, s, 0, -s, c}};
}

void RotationAboutY(RotationMatrix& out, double angle) {
    const double s = std::sin(angle), c = std::cos(angle);
    out = {{c, 0, -s, 0, 1, 0, s, 0, c}};
}

void RotationAboutZ(RotationMatrix& out, double angle) {
    const double s = std::sin(angle), c = std::cos(angle);
    out = {{c, s, 0, -s, c, 0, 0, 0, 1}};
}

void ReorthonormalizeRotation(RotationMatrix& rotation) {
    if (!RotationNeedsNoRepair(rotation)) RepairRotation(rotation);
}

Quaternion QuaternionFromRotation(const RotationMatrix& r) {
    Quaternion q = {1, 0, 0, 0};
    const double trace = r(0, 0) + r(1, 1) + r(2, 2);
    // For a rotation, trace + 1 equals 4 w^2, so this branch is taken while w is comfortably away
    // from zero. A half turn about x, diag(1, -1, -1), has trace + 1 = 0 and would divide by zero
    // here; the next branch gives s = 4 and x = 1 instead.
    if (trace + 1.0 > kQuaternionTraceThreshold) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q.w = 0.25 / s;
        q.x = (r(2, 1) - r(1, 2)) * s;
        q.y = (r(0, 2) - r(2, 0)) * s;
        q.z = (r(1, 0) - r(0, 1)) * s;
    } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + r(0, 0) - r(1, 1) - r(2, 2));
        q.x = s / 4.0;
        q.y = (r(0, 1) + r(1, 0)) / s;
        q.z = (r(0, 2) + r(2, 0)) / s;
        q.w = (r(2, 1) - r(1, 2)) / s;
    } else if (r(1, 1) > r(2, 2)) {
        const double s = 2.0 * std::sqrt(1.0 + r(1, 1) - r(0, 0) - r(2, 2));
        q.y = s / 4.0;
        q.x = (r(0, 1) + r(1, 0)) / s;
        q.z = (r(1, 2) + r(2, 1)) / s;
        q.w = (r(0, 2) - r(2, 0)) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 - r(0, 0) - r(1, 1) + r(2, 2));
        q.z = s / 4.0;
        q.x = (r(0, 2) + r(2, 0)) / s;
        q.y = (r(1, 2) + r(2, 1)) / s;
        q.w = (r(1, 0) - r(0, 1)) / s;
    }
    // q and -q describe the same rotation, so flipping all four signs only selects the
    // representative with non-negative w.
    if (q.w < 0.0) q = {-q.w, -q.x, -q.y, -q.z};
    return q;
}

void RotationFromQuaternion(const Quaternion& q, RotationMatrix& out) {
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const Vec3 c0 = {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y)};
    const Vec3 c1 = {2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x)};
    SetColumn(out, 0, c0);
    SetColumn(out, 1, c1);
    // Deriving the third column from the first two makes the result right-handed by construction.
    SetColumn(out, 2, Cross(c0, c1));
}

bool RotationFromXYAxes(RotationMatrix& out, const Vec3& xAxis, const Vec3& yAxis) {
    const Vec3 x = xAxis, y = yAxis;
    // The comparisons are phrased as acceptance, so a NaN in either axis fails them and leads to
    // the identity.
    const bool accepted = std::fabs(std::sqrt(Dot(x, x)) - 1.0) <= kAxisOrthonormalTolerance &&
                          std::fabs(std::sqrt(Dot(y, y)) - 1.0) <= kAxisOrthonormalTolerance &&
                          std::fabs(Dot(x, y)) <= kAxisOrthonormalTolerance;
    if (!accepted) {
        out = kIdentityRotation;
        return false;
    }
    SetColumn(out, 0, x);
    SetColumn(out, 1, y);
    SetColumn(out, 2, Cross(x, y));
    return true;
}

void FrameFromThreePoints(Frame3x4& out, const Vec3& p0, const Vec3& p1, const Vec3& p2) {
    Vec3 x = p1 - p0;
    NormalizeVec3(x);
    const Vec3 u = p2 - p0;
    // Removing the part of u along x leaves the in-plane direction perpendicular to x. This relies
    // on x having unit length already.
    Vec3 y = u - Dot(u, x) * x;
    const double ly = std::sqrt(Dot(y, y));
    if (ly > kNormalizeMinLength) y = (1.0 / ly) * y;
    const Vec3 origin = p0;
    out.R = kIdentityRotation;
    // The return value can be ignored because both outcomes write out.R. Coincident p0 and p1
    // leave x at its near-zero length, which is rejected, so the rotation is the identity while
    // the origin is still p0.
    RotationFromXYAxes(out.R, x, y);
    out.t = origin;
}

void DenavitHartenbergFrame(Frame3x4& out, double d, double theta, double a, double alpha) {
    const double st = std::sin(theta), ct = std::cos(theta);
    const double sa = std::sin(alpha), ca = std::cos(alpha);
    // This is the product Rz(theta) Rx(alpha) written out by columns. With theta a quarter turn, a
    // = 2, d = 1 and alpha = 0, the translation comes to (0, 2, 1): the offset a follows the
    // already turned x axis.
    out.R = {{ct, st, 0, -ca * st, ca * ct, sa, sa * st, -sa * ct, ca}};
    out.t = {a * ct, a * st, d};
}

SinCos HeadingOfRotation(const RotationMatrix& rotation) {
    // This zero heading is what remains when the z column is zero, since then neither branch below
    // applies.
    SinCos result = {0.0, 1.0};
    const Vec3 z = Column(rotation, 2);
    const double zz = Dot(z, z);
    double tilt = 0.0;
    if (zz != 0.0) {
        // Upright, as every planar frame is: acos(1) is +0.
        const double cz = SnapCosine(z.z / std::sqrt(zz));
        tilt = cz == 1.0 ? 0.0 : std::acos(cz);
    }
    if (std::fabs(tilt) > kSmallAngle) {
        Vec3 axis = {z.y, -z.x, 0.0};    // z cross e_z
        const double la = std::sqrt(Dot(axis, axis));
        if (la > kNormalizeMinLength) axis = (1.0 / la) * axis;
        RotationMatrix c = RotationFromRotationVector(tilt * axis);
        // The correction is expressed in parent axes, so it must be the left factor: c becomes c
        // times rotation.
        PostMultiplyRotation(c, rotation);
        const double psi = std::atan2(c(1, 0), c(0, 0));
        result = {std::sin(psi), std::cos(psi)};
    } else if (rotation(2, 2) > 0.5) {
        const double psi = std::atan2(rotation(1, 0), rotation(0, 0));
        result = {std::sin(psi), std::cos(psi)};
    }
    return result;
}

RotationMatrix RotationFromRotationVector(const Vec3& w) {
    const double t2 = Dot(w, w);
    if (t2 == 0.0) return kIdentityRotation;
    const double theta = std::sqrt(t2);
    double a, b;
    if (theta > kSmallAngle) {
        a = std::sin(theta) / theta;
        b = (1.0 - std::cos(theta)) / t2;
    } else {
        // Near zero the quotients sin(theta)/theta and (1 - cos(theta))/theta^2 are replaced by
        // their Taylor series, with limits 1 and 1/2.
        a = 1.0 - (1.0 - t2 / 20.0) * t2 / 6.0;
        b = 0.5 - (1.0 - t2 / 30.0) * t2 / 24.0;
    }
    // R = I + a [w]x + b [w]x^2, with [w]x^2 = w w^T - |w|^2 I.
    const double x = w.x, y = w.y, z = w.z;
    RotationMatrix r;
    r(0, 0) = 1.0 + b * (x * x - t2);
    r(1, 1) = 1.0 + b * (y * y - t2);
    r(2, 2) = 1.0 + b * (z * z - t2);
    r(1, 0) = a * z + b * x * y;
    r(0, 1) = -a * z + b * x * y;
    r(2, 0) = -a * y + b * x * z;
    r(0, 2) = a * y + b * x * z;
    r(2, 1) = a * x + b * y * z;
    r(1, 2) = -a * x + b * y * z;
    return r;
}

Vec3 LogOfRotation(const RotationMatrix& r) {
    double c = (r(0, 0) + r(1, 1) + r(2, 2) - 1.0) / 2.0;
    // Rounding can push the trace slightly past 3 or below -1, where acos would return NaN.
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
    const double theta = std::acos(c);
    double k;
    if (std::fabs(theta) > kSmallAngle) {
        // The differences of mirrored entries equal 2 sin(theta) times the axis, so this factor
        // turns them into theta times the axis. For a quarter turn about z, c = 0, k = pi/4 and
        // the z difference is 2, giving pi/2.
        k = (theta / 2.0) / std::sin(theta);
    } else {
        // 1/2 + theta^2/12 + 7 theta^4/720
        const double t2 = theta * theta;
        k = (t2 * 0.11666666666666667 + 1.0) * (t2 / 12.0) + 0.5;
    }
    return {k * (r(2, 1) - r(1, 2)), k * (r(0, 2) - r(2, 0)), k * (r(1, 0) - r(0, 1))};
}

void NormalizeVec3(Vec3& v) {
    const double l = std::sqrt(Dot(v, v));
    if (l > kNormalizeMinLength) v = {v.x / l, v.y / l, v.z / l};
}

void NormalizeVec3ByLength(Vec3& out, const Vec3& v, double length) {
    // The caller supplies the length, which is not checked against v; a negative one reverses the
    // direction.
    if (std::fabs(length) > kDivideMinLength)
        out = {v.x / length, v.y / length, v.z / length};
    else
        out = {0.0, 0.0, 0.0};
}

double MaxAbsComponentVec3(const Vec3& v) {
    double m = std::fabs(v.x);
    if (std::fabs(v.y) > m) m = std::fabs(v.y);
    if (std::fabs(v.z) > m) m = std::fabs(v.z);
    return m;
}

double MaxAbsComponentVec2(const Vec2& v) {
    double m = std::fabs(v.x);
    if (std::fabs(v.y) > m) m = std::fabs(v.y);
    return m;
}

void SphericalAnglesOfVec3(const Vec3& v, double& azimuth, double& polar) {
    const Vec3 u = v;
    azimuth = std::atan2(u.y, u.x);
    const double rho2 = u.x * u.x + u.y * u.y;
    double r = std::sqrt(rho2 / (rho2 + u.z * u.z));
    // Rounding could lift the ratio above 1, outside the domain of asin.
    if (r > 1.0) r = 1.0;
    // asin alone covers only the upper half-space. For (1, 0, -1) it gives pi/4, and the
    // reflection yields 3 pi/4.
    polar = u.z >= 0.0 ? std::asin(r) : std::numbers::pi - std::asin(r);
}

double SignedAngleBetweenVec2(const Vec2& a, const Vec2& b) {
    const double n2 = (a.x * a.x + a.y * a.y) * (b.x * b.x + b.y * b.y);
    if (n2 == 0.0) return 0.0;
    const double c = SnapCosine((a.x * b.x + a.y * b.y) / std::sqrt(n2));
    // acos supplies the magnitude and the 2D cross product the sign: from (1, 0) to (0, 1) gives
    // +pi/2. For opposite vectors the cross product is a zero whose own sign decides between pi
    // and -pi.
    return std::copysign(std::acos(c), a.x * b.y - a.y * b.x);
}

bool IsNearlyEqualVec3(const Vec3& a, const Vec3& b, double relTol, double absTol) {
    return IsNearlyEqual(a.x, b.x, relTol, absTol) && IsNearlyEqual(a.y, b.y, relTol, absTol) &&
           IsNearlyEqual(a.z, b.z, relTol, absTol);
}

bool IsNearlyEqualFrame(const Frame3x4& a, const Frame3x4& b, const double& relTol,
                        const double& absTol) {
    for (int j = 0; j < 3; ++j)
        if (!IsNearlyEqualVec3(Column(a.R, j), Column(b.R, j), relTol, absTol)) return false;
    return IsNearlyEqual(a.t.x, b.t.x, relTol, absTol) && IsNearlyEqual(a.t.y, b.t.y, relTol, absTol) &&
           IsNearlyEqual(a.t.z, b.t.z, relTol, absTol);
}

bool HasUnitDiagonal(const RotationMatrix& rotation, double e) {
    for (int i = 0; i < 3; ++i) {
        const double d = rotation(i, i);
        // Written as a negated acceptance test so that a NaN on the diagonal returns false.
        if (!(d <= e + 1.0 && d + e >= 1.0)) return false;
    }
    return true;
}

bool IsIdentityFrame(const Frame3x4& frame) {
    return std::fabs(frame.t.x) <= kIdentityTolerance && std::fabs(frame.t.y) <= kIdentityTolerance &&
           std::fabs(frame.t.z) <= kIdentityTolerance && HasUnitDiagonal(frame.R, kIdentityTolerance);
}

bool IsXYTranslationFrame(const Frame3x4& frame) {
    const RotationMatrix& r = frame.R;
    // The trace of a rotation is 1 + 2 cos(theta), so this tolerance admits angles up to about
    // 1e-6 radians.
    return std::fabs(r(0, 0) + r(1, 1) + r(2, 2) - 3.0) <= kIdentityTolerance &&
           std::fabs(frame.t.z) <= kPlanarZTolerance;
}

Twist TransformTwist(const Frame3x4& frame, const Twist& twist) {
    Twist out;
    RotateAxialVector(frame.R, twist.w, out.w);
    // The angular part must already be in parent axes, because the translation it is crossed with
    // is.
    out.v = Rotate(frame.R, twist.v) + Cross(frame.t, out.w);
    return out;
}

Twist InverseTransformTwist(const Frame3x4& frame, const Twist& twist) {
    const Vec3 w = RotateTransposed(frame.R, twist.w);
    // The lever-arm term is formed in the parent frame and then rotated, which equals R^T (v - t x
    // w).
    const Vec3 v = RotateTransposed(frame.R, twist.v) - RotateTransposed(frame.R, Cross(frame.t, twist.w));
    return {v, w};
}

Twist JointTwistAboutLocalY(const Frame3x4& frame, double rate) {
    Twist out;
    RotateAxialVector(frame.R, {0.0, rate, 0.0}, out.w);
    // A point on the axis is at rest, so the linear part at the parent origin is t x w; this
    // matches transforming a twist with no linear part.
    out.v = Cross(frame.t, out.w);
    return out;
}

Twist JointTwistAboutLocalZ(const Frame3x4& frame, double rate) {
    Twist out;
    RotateAxialVector(frame.R, {0.0, 0.0, rate}, out.w);
    out.v = Cross(frame.t, out.w);
    return out;
}

Twist TwistCrossProduct(const Twist& a, const Twist& b) {
    return {Cross(a.w, b.v) + Cross(a.v, b.w), Cross(a.w, b.w)};
}

Twist TransformWrench(const Frame3x4& frame, const Twist& wrench) {
    const Vec3 f = Rotate(frame.R, wrench.v);
    // A wrench keeps its force in v and its torque in w, so the lever arm acts on the torque here,
    // whereas for a twist it acts on v. A force (0, 1, 0) at t = (2, 0, 0), with no rotation, adds
    // torque (0, 0, 2).
    return {f, Rotate(frame.R, wrench.w) + Cross(frame.t, f)};
}

Twist InverseTransformWrench(const Frame3x4& frame, const Twist& wrench) {
    const Vec3 f = RotateTransposed(frame.R, wrench.v);
    const Vec3 tau = RotateTransposed(frame.R, wrench.w) - RotateTransposed(frame.R, Cross(frame.t, wrench.v));
    return {f, tau};
}

void OriginVelAccOfFrameState(const FrameState& state, Vec3& velocity, Vec3& acceleration) {
    const Vec3& t = state.pose.t;
    const Vec3 vo = state.vel.v + Cross(state.vel.w, t);
    // This differentiates v + w x t, with vo standing in for the derivative of t. For a steady w =
    // (0, 0, 2), t = (3, 0, 0) and v = 0, vo is (0, 6, 0) and ao is (-12, 0, 0), the centripetal
    // term.
    const Vec3 ao = state.acc.v + Cross(state.acc.w, t) + Cross(state.vel.w, vo);
    velocity = vo;
    acceleration = ao;
}

void OriginVelAccJerkOfFrameState(const FrameState& state, Vec3& velocity, Vec3& acceleration,
                                  Vec3& jerk) {
    const Vec3& t = state.pose.t;
    const Vec3 vo = state.vel.v + Cross(state.vel.w, t);
    const Vec3 ao = state.acc.v + Cross(state.acc.w, t) + Cross(state.vel.w, vo);
    // The factor 2 arises because differentiating both acc.w x t and vel.w x vo yields acc.w x vo.
    const Vec3 jo = state.jerk.v + Cross(state.jerk.w, t) + 2.0 * Cross(state.acc.w, vo) +
                    Cross(state.vel.w, ao);
    // The outputs are written only after everything has been computed, so they may refer to
    // vectors inside state.
    velocity = vo;
    acceleration = ao;
    jerk = jo;
}
