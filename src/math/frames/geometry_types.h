// Plain value records of rigid-body geometry. Every interface that carries
// them relies on the field order below, so none of them may gain, lose or
// reorder a member. They are trivial aggregates: no constructors, no
// invariants; the algebra lives in free functions (frame_algebra.h and its
// neighbours).
//
// Shared conventions:
//  - an angle carried as a pair is stored sine first, then cosine;
//  - 3x3 matrices are stored by columns, element (row i, column j) at 3j + i,
//    so column j of a rotation is the image of coordinate axis j;
//  - six-value records put the linear part first (velocity before angular
//    velocity, force before torque); twists are spatial.
#pragma once

#include <cstddef>
#include <type_traits>

struct Vec2 {
    double x, y;
};

struct Vec3 {
    double x, y, z;
};

// 3x3 matrix by columns; a rotation when produced by the frame algebra.
struct RotationMatrix {
    double m[9];

    double& operator()(int row, int col) { return m[3 * col + row]; }
    double operator()(int row, int col) const { return m[3 * col + row]; }
};

// Rigid transform p -> R p + t; the implicit fourth row is (0, 0, 0, 1).
struct Frame3x4 {
    RotationMatrix R;
    Vec3 t;
};

// Spatial velocity (or a time derivative of it): w the angular velocity, v the
// velocity of the body point momentarily at the expressing frame's origin.
// The same record carries wrenches: v = force, w = torque about the origin.
struct Twist {
    Vec3 v;
    Vec3 w;
};

// Pose of a moving frame in its parent with the spatial velocity twist and
// its first two time derivatives, all expressed in the parent.
struct FrameState {
    Frame3x4 pose;
    Twist vel;
    Twist acc;
    Twist jerk;
};

struct PointJet {
    Vec3 p;    // position
    Vec3 v;    // velocity
    Vec3 a;    // acceleration
    Vec3 j;    // jerk
};

struct CoordinateJet {
    double pos, vel, acc, jerk;
};

// A (sine, cosine) pair of one angle.
struct SinCos {
    double s, c;
};

// Planar pose: rotation by theta, then translation (x, y).
struct Pose2D {
    double s, c;    // sin theta, cos theta
    double x, y;
};

// The direction of travel at one length of a path: the unit tangent and the
// curvature vector (curvature times the unit normal, toward the centre).
// A pose's heading c is a chart coordinate and need not be this direction.
struct PathTangent {
    double tx = 1.0, ty = 0.0;
    double kx = 0.0, ky = 0.0;
};

// Planar pose with its planar velocity, acceleration and jerk twists (linear
// x, y then angular z of each), spatial convention as for Twist.
struct FrameState2D {
    double s, c, x, y;
    double vx, vy, wz;
    double ax, ay, alphaz;
    double jx, jy, zetaz;
};

// Inertia about the origin of the expressing frame: rotational inertia (the
// symmetric matrix with diagonal Ixx, Iyy, Izz and off-diagonal entries Ixy,
// Iyz, Ixz), first moment h = m c and mass m.
struct SpatialInertia {
    double Ixx, Iyy, Izz, Ixy, Iyz, Ixz;
    double hx, hy, hz;
    double m;
};

struct PlanarInertia {
    double I, hx, hy, m;
};

// The (sine, cosine) pairs of an angle triple (a, b, c).
struct SinCos3 {
    double sa, ca, sb, cb, sc, cc;
};

// Unit quaternion, scalar part first.
struct Quaternion {
    double w, x, y, z;
};

namespace detail {
template <class T, size_t N>
constexpr bool kIsDoubleRecord = std::is_trivial_v<T> && std::is_standard_layout_v<T> &&
                                 sizeof(T) == N * sizeof(double);
}
static_assert(detail::kIsDoubleRecord<Vec2, 2>);
static_assert(detail::kIsDoubleRecord<Vec3, 3>);
static_assert(detail::kIsDoubleRecord<RotationMatrix, 9>);
static_assert(detail::kIsDoubleRecord<Frame3x4, 12>);
static_assert(detail::kIsDoubleRecord<Twist, 6>);
static_assert(detail::kIsDoubleRecord<FrameState, 30>);
static_assert(detail::kIsDoubleRecord<PointJet, 12>);
static_assert(detail::kIsDoubleRecord<CoordinateJet, 4>);
static_assert(detail::kIsDoubleRecord<SinCos, 2>);
static_assert(detail::kIsDoubleRecord<Pose2D, 4>);
static_assert(detail::kIsDoubleRecord<FrameState2D, 13>);
static_assert(detail::kIsDoubleRecord<SpatialInertia, 10>);
static_assert(detail::kIsDoubleRecord<PlanarInertia, 4>);
static_assert(detail::kIsDoubleRecord<SinCos3, 6>);
static_assert(detail::kIsDoubleRecord<Quaternion, 4>);
static_assert(offsetof(Frame3x4, t) == 9 * sizeof(double));
static_assert(offsetof(FrameState, vel) == 12 * sizeof(double));
static_assert(offsetof(FrameState, jerk) == 24 * sizeof(double));

// Identity values, for initialising the records above.
constexpr RotationMatrix kIdentityRotation = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
constexpr Frame3x4 kIdentityFrame = {kIdentityRotation, {0, 0, 0}};
