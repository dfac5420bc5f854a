/*
 * Builds, composes and differentiates frame states whose twists are spatial. The elementary
 * builders fill a state from scratch, the compositions update it in place, and the derivative
 * functions assemble a 3x4 matrix from the twists and leave its product with the pose to
 * LeftMultiplyAffine3x4. Compositions climb from velocity to jerk, and the higher orders reuse the
 * lower ones just written, so statement order is part of the formulas. Values needed after an
 * overwrite are copied first.
 */
#include "math/frames/frame_state.h"

#include "math/frames/frame_algebra.h"

namespace {

// Below this squared size a motion counts as planar and translational.
constexpr double kPlanarMotionTolerance = 1e-8;

constexpr Twist kZeroTwist = {{0, 0, 0}, {0, 0, 0}};

Twist operator+(const Twist& a, const Twist& b) { return {a.v + b.v, a.w + b.w}; }
Twist operator*(double k, const Twist& a) { return {k * a.v, k * a.w}; }
Twist operator-(const Twist& a, const Twist& b) { return {a.v - b.v, a.w - b.w}; }

Vec3 PlanarVector(const double* p) { return {p[0], p[1], 0.0}; }

// [w]x by columns.
RotationMatrix Skew(const Vec3& w) { return {{0, w.z, -w.y, -w.z, 0, w.x, w.y, -w.x, 0}}; }

RotationMatrix Product(const RotationMatrix& a, const RotationMatrix& b) {
    RotationMatrix r = a;
    PostMultiplyMatrix3(r, b);
    return r;
}

void AddTo(RotationMatrix& a, const RotationMatrix& b, double k = 1.0) {
    for (int i = 0; i < 9; ++i) a.m[i] += k * b.m[i];
}

}  // namespace

void IdentityFrameState(FrameState& state) { state = {kIdentityFrame, kZeroTwist, kZeroTwist, kZeroTwist}; }

void FrameStateFromPointJet(FrameState& state, const PointJet& jet) {
    const PointJet j = jet;
    state = {{kIdentityRotation, j.p}, {j.v, {0, 0, 0}}, {j.a, {0, 0, 0}}, {j.j, {0, 0, 0}}};
}

// The state is cleared before the pointers are read, so refs must not point into it. The Acc and
// Jerk variants build on this one and add one order each, which is why the pointers of higher
// orders go unread here.
void FrameStateFromPlanarTranslationVel(FrameState& state, const PlanarTranslationRefs& refs) {
    IdentityFrameState(state);
    state.pose.t = PlanarVector(refs.position);
    state.vel.v = PlanarVector(refs.velocity);
}

void FrameStateFromPlanarTranslationAcc(FrameState& state, const PlanarTranslationRefs& refs) {
    FrameStateFromPlanarTranslationVel(state, refs);
    state.acc.v = PlanarVector(refs.acceleration);
}

void FrameStateFromPlanarTranslationJerk(FrameState& state, const PlanarTranslationRefs& refs) {
    FrameStateFromPlanarTranslationAcc(state, refs);
    state.jerk.v = PlanarVector(refs.jerk);
}

void RotationStateAboutY(FrameState& state, const CoordinateJet& angle) {
    // Copied before IdentityFrameState clears the state, so a jet stored inside the state still
    // supplies its values.
    const CoordinateJet q = angle;
    IdentityFrameState(state);
    RotationAboutY(state.pose.R, q.pos);
    state.vel.w.y = q.vel;
    state.acc.w.y = q.acc;
    state.jerk.w.y = q.jerk;
}

void RotationStateAboutZ(FrameState& state, const CoordinateJet& angle) {
    RotationStateAboutZFromValues(state, angle.pos, angle.vel, angle.acc, angle.jerk);
}

// The axis passes through the origin, so the linear parts of the twists stay zero. The scalars
// arrive by value and survive the clearing.
void RotationStateAboutZFromValues(FrameState& state, double theta, double rate, double acc, double jerk) {
    IdentityFrameState(state);
    RotationAboutZ(state.pose.R, theta);
    state.vel.w.z = rate;
    state.acc.w.z = acc;
    state.jerk.w.z = jerk;
}

bool IsPlanarTranslationalMotion(const FrameState& state) {
    // Velocity and acceleration share one budget: w_z = 5e-5 with alpha = 0 gives 2.5e-9 and
    // passes, 2e-4 gives 4e-8 and fails. A NaN in a part read here makes the result false.
    const double angular = Dot(state.vel.w, state.vel.w) + Dot(state.acc.w, state.acc.w);
    const double vertical = state.vel.v.z * state.vel.v.z + state.acc.v.z * state.acc.v.z;
    return angular < kPlanarMotionTolerance && vertical < kPlanarMotionTolerance;
}

// The origin's motion is taken while the twists are still whole, as it depends on their angular
// parts: w = (0, 0, 2), v = 0 and t = (1, 0, 0) give v_o = w x t = (0, 2, 0).
void ReduceToTranslationalMotion(FrameState& state) {
    Vec3 vo, ao;
    OriginVelAccOfFrameState(state, vo, ao);
    state.pose.R = kIdentityRotation;
    state.vel = {vo, {0, 0, 0}};
    state.acc = {ao, {0, 0, 0}};
}

void PostMultiplyFrameStateVel(FrameState& state, const FrameState& other) {
    // The adjoint needs the pose from before the product, so it is saved and the twist mapped
    // first.
    const Frame3x4 p = state.pose;
    const Twist w = TransformTwist(p, other.vel);
    PostMultiplyFrame(state.pose, other.pose);
    state.vel = state.vel + w;
}

void PostMultiplyFrameStateAcc(FrameState& state, const FrameState& other) {
    const Frame3x4 p = state.pose;
    const Twist w = TransformTwist(p, other.vel);
    const Twist a2 = TransformTwist(p, other.acc);
    PostMultiplyFrame(state.pose, other.pose);
    state.vel = state.vel + w;
    // state.vel is already the sum V1 + w here, which changes nothing because [w, w] = 0: the term
    // equals [V1, w].
    state.acc = state.acc + TwistCrossProduct(state.vel, w) + a2;
}

void PostMultiplyFrameState(FrameState& state, const FrameState& other) {
    const Frame3x4 p = state.pose;
    const Twist w = TransformTwist(p, other.vel);
    const Twist a2 = TransformTwist(p, other.acc);
    const Twist j2 = TransformTwist(p, other.jerk);
    PostMultiplyFrame(state.pose, other.pose);
    state.vel = state.vel + w;
    const Twist b1 = TwistCrossProduct(state.vel, w);
    state.acc = state.acc + b1 + a2;
    // Derivative of A = A1 + a2 + [V, w], with w' = a2 + b1 and a2' = j2 + [V1, a2]. Writing V1 as
    // V - w turns [V1, a2] into [V, a2] + [a2, w], hence the factor 2 and the a2 beside state.acc,
    // which must already hold the new A.
    state.jerk = state.jerk + TwistCrossProduct(state.vel, 2.0 * a2 + b1) + j2 +
                 TwistCrossProduct(state.acc + a2, w);
}

void PreMultiplyFrameState(FrameState& state, const FrameState& other) {
    const FrameState o = other;    // other may be state itself
    const Frame3x4& f = o.pose;
    PreMultiplyFrame(state.pose, f);
    state.vel = o.vel + TransformTwist(f, state.vel);
    const Twist b1 = TwistCrossProduct(o.vel, state.vel);
    state.acc = TransformTwist(f, state.acc) + o.acc + b1;
    // Ad_f of the old acceleration is recovered as state.acc - o.acc - b1. Its bracket with o.vel,
    // from differentiating the adjoint, joins [o.vel, state.acc] from differentiating b1, giving
    // the 2.0 * state.acc form.
    state.jerk = TransformTwist(f, state.jerk) + o.jerk + TwistCrossProduct(o.acc, state.vel) +
                 TwistCrossProduct(o.vel, 2.0 * state.acc - o.acc - b1);
}

void PreTranslateFrameStateVel(FrameState& state, const PlanarTranslationRefs& refs) {
    const Frame3x4 f = {kIdentityRotation, PlanarVector(refs.position)};
    const Twist vf = {PlanarVector(refs.velocity), {0, 0, 0}};
    PreMultiplyFrame(state.pose, f);
    state.vel = TransformTwist(f, state.vel) + vf;
}

void PreTranslateFrameStateAcc(FrameState& state, const PlanarTranslationRefs& refs) {
    const Frame3x4 f = {kIdentityRotation, PlanarVector(refs.position)};
    const Twist vf = {PlanarVector(refs.velocity), {0, 0, 0}};
    const Twist af = {PlanarVector(refs.acceleration), {0, 0, 0}};
    PreMultiplyFrame(state.pose, f);
    state.vel = TransformTwist(f, state.vel) + vf;
    // F does not rotate, so its twists have no angular part and the bracket contributes only the
    // linear term u x w.
    state.acc = TransformTwist(f, state.acc) + af + TwistCrossProduct(vf, state.vel);
}

void FrameMatrixFirstDerivative(const FrameState& state, Frame3x4& out) {
    // out may be state.pose, which the next statement overwrites.
    const Frame3x4 pose = state.pose;
    out = {Skew(state.vel.w), state.vel.v};
    LeftMultiplyAffine3x4(out, pose, true);
}

void FrameMatrixSecondDerivative(const FrameState& state, Frame3x4& out) {
    const Frame3x4 pose = state.pose;
    const Vec3 w = state.vel.w;
    Frame3x4 m = {Skew(state.acc.w), state.acc.v};
    // V^2: block w w^T - |w|^2 1, column w x v.
    const double w2 = Dot(w, w);
    const double wc[3] = {w.x, w.y, w.z};
    // For w = (0, 0, 2), w2 is 4 and the diagonal gains (-4, -4, 0): centripetal terms across the
    // axis, none along it.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) m.R(i, j) += wc[i] * wc[j] - (i == j ? w2 : 0.0);
    m.t = m.t + Cross(w, state.vel.v);
    out = m;
    LeftMultiplyAffine3x4(out, pose, true);
}

// Differentiating (A^ + V^2) T gives J^ + A^ V^ + V^ A^ from the bracket and (A^ + V^2) V^ from T'
// = V^ T. The two A^ V^ terms add up, but V^ A^ stays separate because the matrices do not
// commute.
void FrameMatrixThirdDerivative(Frame3x4& out, const Frame3x4& pose, const Twist& vel, const Twist& acc,
                                const Twist& jerk) {
    const Frame3x4 t = pose;
    const Vec3 w = vel.w, v = vel.v, al = acc.w, a = acc.v;
    const RotationMatrix sw = Skew(w), sa = Skew(al);
    Frame3x4 m = {Skew(jerk.w), jerk.v};
    // V^3: block -|w|^2 [w]x, column [w]x^2 v.
    AddTo(m.R, sw, -Dot(w, w));
    m.t = m.t + Cross(w, Cross(w, v));
    // 2 A^ V^: block 2 [alpha]x [w]x, column 2 alpha x v.
    AddTo(m.R, Product(sa, sw), 2.0);
    m.t = m.t + 2.0 * Cross(al, v);
    // V^ A^: block [w]x [alpha]x, column w x a.
    AddTo(m.R, Product(sw, sa));
    m.t = m.t + Cross(w, a);
    out = m;
    LeftMultiplyAffine3x4(out, t, true);
}

// Both inputs are copied, so pose may be part of m. The old m.t is read into col before it is
// replaced; without addTranslation it is dropped and the column is just block * t.
void LeftMultiplyAffine3x4(Frame3x4& m, const Frame3x4& pose, bool addTranslation) {
    const Frame3x4 t = pose;
    const RotationMatrix block = m.R;
    Vec3 col = Rotate(block, t.t);
    if (addTranslation) col = col + m.t;
    m.R = Product(block, t.R);
    m.t = col;
}
