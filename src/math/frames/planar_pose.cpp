/*
 * Composes planar motions made of a (sin, cos) heading, a position and twists up to jerk, and
 * reduces spatial states to the plane. The linear part of a twist belongs to the point at the base
 * origin, not to the moving frame, so composing needs the adjoint and brackets, and the frame
 * origin's own motion is worked out separately. The PreMultiply functions build on one another:
 * pose, velocity, acceleration, then jerk, each reading the lower orders already composed.
 */
#include "math/frames/planar_pose.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

namespace {

// A (sin, cos) pair whose squared norm is within this of 1 is left alone.
constexpr double kSinCosDriftTolerance = 1e-8;

// Planar twist (linear x, y; angular z).
struct Twist2 {
    double x, y, w;
};

// Linear part of the bracket of two planar twists (the angular part is zero).
Twist2 Bracket(const Twist2& a, const Twist2& b) {
    return {-a.w * b.y + b.w * a.y, a.w * b.x - b.w * a.x, 0.0};
}

// Rotation and shift of one planar twist by the pose (s, c, x, y):
// R u + w (y, -x), angular part unchanged.
Twist2 Adjoint(double s, double c, double px, double py, const Twist2& t) {
    // A pure turn w = 1 in a frame at (2, 0) with heading zero becomes (0, -2, 1): turning about
    // (2, 0) moves the point at the base origin by -2 in y.
    return {c * t.x - s * t.y + t.w * py, s * t.x + c * t.y - t.w * px, t.w};
}

Twist2 Vel(const FrameState2D& f) { return {f.vx, f.vy, f.wz}; }
Twist2 Acc(const FrameState2D& f) { return {f.ax, f.ay, f.alphaz}; }
Twist2 Jerk(const FrameState2D& f) { return {f.jx, f.jy, f.zetaz}; }

// Pose step of other * state.
void PrePose(FrameState2D& st, const FrameState2D& o) {
    // The old values are read first because the new y needs the old x, and the new cosine the old
    // sine.
    const double x = st.x, y = st.y, s = st.s, c = st.c;
    st.x = o.c * x - o.s * y + o.x;
    st.y = o.s * x + o.c * y + o.y;
    st.s = c * o.s + o.c * s;
    st.c = o.c * c - s * o.s;
    RenormalizeSinCos(st.s, st.c);
}

}  // namespace

void RenormalizeSinCos(double& s, double& c) {
    // (3, 4) has squared norm 25 and becomes (0.6, 0.8); (0, 0) becomes (0, 1), since atan2(0, 0)
    // is 0.
    if (std::fabs(s * s + c * c - 1.0) > kSinCosDriftTolerance) {
        const double phi = std::atan2(s, c);
        s = std::sin(phi);
        c = std::cos(phi);
    }
}

void PostMultiplyPose2D(Pose2D& pose, const Pose2D& other) {
    // The copy lets other be pose itself, whose fields change below.
    const Pose2D o = other;
    const double s = pose.s, c = pose.c;
    pose.x += c * o.x - s * o.y;
    pose.y += s * o.x + c * o.y;
    pose.s = s * o.c + c * o.s;
    pose.c = c * o.c - s * o.s;
    RenormalizeSinCos(pose.s, pose.c);
}

void PreTranslatePose2D(FrameState2D& state, const PlanarTranslationRefs& refs) {
    state.x += refs.position[0];
    state.y += refs.position[1];
    RenormalizeSinCos(state.s, state.c);
}

void PreMultiplyFrameState2DVel(FrameState2D& state, const FrameState2D& other) {
    // Without the copy, other being state itself would hand Adjoint the pose that PrePose has just
    // changed.
    const FrameState2D o = other;
    PrePose(state, o);
    const Twist2 v = Adjoint(o.s, o.c, o.x, o.y, Vel(state));
    state.vx = o.vx + v.x;
    state.vy = o.vy + v.y;
    state.wz = o.wz + v.w;
}

void PreMultiplyFrameState2DAcc(FrameState2D& state, const FrameState2D& other) {
    const FrameState2D o = other;
    PreMultiplyFrameState2DVel(state, o);
    // Vel(state) is already the composed velocity, which includes Vel(o); that share drops out,
    // since the bracket of a twist with itself is zero.
    const Twist2 b1 = Bracket(Vel(o), Vel(state));
    const Twist2 a = Adjoint(o.s, o.c, o.x, o.y, Acc(state));
    state.ax = o.ax + a.x + b1.x;
    state.ay = o.ay + a.y + b1.y;
    state.alphaz = o.alphaz + a.w;
}

void PreMultiplyFrameState2D(FrameState2D& state, const FrameState2D& other) {
    const FrameState2D o = other;
    PreMultiplyFrameState2DAcc(state, o);
    const Twist2 v = Vel(state), a = Acc(state);
    const Twist2 b1 = Bracket(Vel(o), v);
    const Twist2 j = Adjoint(o.s, o.c, o.x, o.y, Jerk(state));
    // Differentiating A = Ao + Ad(a) + [Vo, V] gives [Vo, Ad(a)] + [Vo, A] besides [Ao, V]. With
    // Ad(a) = A - Ao - [Vo, V], both fold into one bracket of Vo with 2A - Ao - [Vo, V].
    const Twist2 combo = {2.0 * a.x - o.ax - b1.x, 2.0 * a.y - o.ay - b1.y, 2.0 * a.w - o.alphaz};
    const Twist2 k1 = Bracket(Acc(o), v), k2 = Bracket(Vel(o), combo);
    state.jx = o.jx + j.x + k1.x + k2.x;
    state.jy = o.jy + j.y + k1.y + k2.y;
    state.zetaz = o.zetaz + j.w;
}

void OriginVelAccJerkOfFrameState2D(const FrameState2D& st, Vec2& velocity, Vec2& acceleration, Vec2& jerk) {
    const Vec2 v = {st.vx - st.wz * st.y, st.vy + st.wz * st.x};
    // With wz = 2, the origin at (3, 0) and all else zero, v = (0, 6) and a = (-12, 0), the
    // centripetal 2 * 2 * 3.
    const Vec2 a = {st.ax - st.alphaz * st.y - st.wz * v.y, st.ay + st.alphaz * st.x + st.wz * v.x};
    const Vec2 j = {st.jx - st.zetaz * st.y - 2.0 * st.alphaz * v.y - st.wz * a.y,
                    st.jy + st.zetaz * st.x + 2.0 * st.alphaz * v.x + st.wz * a.x};
    velocity = v;
    acceleration = a;
    jerk = j;
}

void ProjectFrameStateTo2DVel(const FrameState& state, FrameState2D& out) {
    const SinCos h = HeadingOfRotation(state.pose.R);
    const FrameState& s = state;
    // Overwrites the whole of out, so the callers below must add acceleration and jerk after this
    // call.
    out = {h.s, h.c, s.pose.t.x, s.pose.t.y, s.vel.v.x, s.vel.v.y, s.vel.w.z, 0, 0, 0, 0, 0, 0};
}

void ProjectFrameStateTo2D(const FrameState& state, FrameState2D& out) {
    ProjectFrameStateTo2DVel(state, out);
    out.ax = state.acc.v.x;
    out.ay = state.acc.v.y;
    out.alphaz = state.acc.w.z;
}

void ProjectFrameStateTo2DWithJerk(const FrameState& state, FrameState2D& out) {
    ProjectFrameStateTo2D(state, out);
    out.jx = state.jerk.v.x;
    out.jy = state.jerk.v.y;
    out.zetaz = state.jerk.w.z;
}
