// The kinematics of the six-joint arm Ky_CBBCB: forward by joint steps,
// link states, the closed-form inverse of a wrist without offset by order,
// its configuration, the offset wrist's numeric inverse (roots in q6 of a
// residual, by the nearest seed or by enumeration), dynamics and chart.
#include "kinematics/composite/six_joint_arm.h"

#include "charts/classes/chart_factory.h"
#include "kinematics/base/forward_state.h"
#include "kinematics/composite/composite_arm_steps.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/twist_list.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace six_joint_kinematics_detail {

using namespace composite_arm_steps;

// Angles are in radians. kHalfPi also appears inside the continuation of the lateral branch in
// EvalFunction, where it must equal asin(1) for the function to stay continuous.
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kLateralTolerance = 1e-12;
// Compared with squared lengths in SphericalInverse: a wrist centre counts as lying on the first
// axis when its squared distance is at most 1e-12, that is within 1e-6 of it.
constexpr double kAxisTolerance = 1e-12;
constexpr double kWristTolerance = 1e-6;
constexpr double kResidualTolerance = 1e-6;
// Serves three different tests: the Halley denominator, the width of the Falsi interval and the
// squared lengths in Complete. Changing it moves all three.
constexpr double kStepTolerance = 1e-12;
// Looser than kResidualTolerance because the reach boundary only supplies a starting point for the
// residual search, never a solution itself.
constexpr double kReachTolerance = 0.001;
constexpr double kBoundaryGap = 0.001;
constexpr double kBoundaryStep = 0.02;
constexpr int kHalleyEvaluations = 15;
constexpr int kBoundaryEvaluations = 13;
constexpr int kFalsiSteps = 20;
// Tied to the 8192 in ByIndex: the last level has 2^13 = 8192 intervals per half turn and a code
// step of 1. One more level would make the integer step 0.
constexpr int kLevels = 14;

// Turns joint values into model angles at every order. Each sign is 1 or -1, so the same
// multiplication also leads back from model angles to joint values.
void SignedJets(const CKyCbbcbModel& m, const CoordinateJet* q, CoordinateJet* j) {
    for (uint32_t i = 0; i < kCbbcbJointCount; ++i) j[i] = Scaled(q[i], m.Sign(i));
}

// ---- forward ----

int32_t ForwardJets(const CKyCbbcbModel& m, const CoordinateJet* q, int top, FrameState& out) {
    // `out` is written only at the end, so this early return leaves the caller's state as it was.
    if (q == nullptr) return kCbbcbMissingInput;
    CoordinateJet j[kCbbcbJointCount];
    SignedJets(m, q, j);
    // The joint steps turn the carried state in place; a fixed offset along
    // the state's own axes leaves its spatial twists as they are.
    FrameState s;
    IdentityFrameState(s);
    RevoluteZStep(top, s, j[0]);
    // The order of steps is the kinematic model itself. Complete repeats these offsets in its
    // `lengths` table and JointLinkStates repeats them per link, so a change here has to be made
    // in all three.
    TranslateFrameAlongOwnAxes(s.pose, m.shoulderOffset, 0.0, 0.0);
    RevoluteYStep(top, s, j[1]);
    TranslateFrameAlongOwnAxes(s.pose, 0.0, 0.0, m.armLength1);
    RevoluteYStep(top, s, j[2]);
    TranslateFrameAlongOwnAxes(s.pose, -m.elbowOffset, m.lateralOffset, 0.0);
    RevoluteZStep(top, s, j[3]);
    TranslateFrameAlongOwnAxes(s.pose, 0.0, 0.0, m.armLength2);
    RevoluteYStep(top, s, j[4]);
    TranslateFrameAlongOwnAxes(s.pose, 0.0, m.wristLateralOffset, m.armLength3);
    RevoluteZStep(top, s, j[5]);
    out = s;
    return 0;
}

// Fixes the highest order at compile time so that the four orders fit the function pointers of the
// solver table. The context is not used.
template <int Top>
int32_t ForwardMember(const CKyCbbcbModel& m, const CoordinateJet* q, FrameState& out, CalcContext&) {
    return ForwardJets(m, q, Top, out);
}

// ---- closed form without wrist offset ----

bool Front(const McsConfiguration* config) { return config == nullptr || config->half[1] != 2; }
// The two selectors default to opposite sides of their tests: without a record, or with a value of
// 0, the arm is front and the elbow is not negative. Only half[1] = 2 selects the back and only
// half[0] = 1 the negative elbow.
bool NegativeElbow(const McsConfiguration* config) { return config != nullptr && config->half[0] == 1; }

// Model angles by order into `out` (orders up to top), before the signs.
int32_t SphericalInverse(const CKyCbbcbModel& m, const FrameState& in, const McsConfiguration* config, int top,
                         CoordinateJet* out) {
    const FrameState target = TruncatedTarget(in, top);
    FrameState wrist = target;
    // Stepping back along the tool's own z axis reaches the wrist centre, which the last three
    // joints cannot move when there is no wrist offset. That splits the problem into an arm part
    // and a rotation part.
    TranslateFrameAlongOwnAxes(wrist.pose, 0.0, 0.0, -m.armLength3);
    CoordinateJet p[3];
    OriginJets(wrist, p);
    const double y = m.lateralOffset;
    // On the first axis the azimuth is undefined; inside the cylinder the
    // offset arm plane cannot pass the centre, on its wall it only grazes it.
    const double radial = p[0].pos * p[0].pos + p[1].pos * p[1].pos;
    if (std::fabs(radial) <= kAxisTolerance) return kCbbcbCentreUnplaceable;
    // Squared length of the arm's reach within its plane. With y = 3 and a centre at radius 5 it
    // is 25 - 9 = 16, so the centre lies 4 along the plane; at radius 3 it is 0 and the front and
    // back solutions coincide.
    const double clearance = radial - y * y;
    if (clearance < 0.0) return kCbbcbCentreUnplaceable;
    if (std::fabs(clearance) <= kAxisTolerance) return kCbbcbDegenerate;
    // Stays zero at every order without a lateral offset, so both branches below then use the
    // plain azimuth.
    CoordinateJet e = {};
    if (std::fabs(y) > kLateralTolerance) {
        const HRESULT r = OffsetAngle(top, y, p[0], p[1], e);
        if (r < 0) return r;
    }
    CoordinateJet q[kCbbcbJointCount] = {};
    Azimuth(top, p[1], p[0], q[0]);
    if (Front(config)) {
        q[0] = Sum(q[0], e, -1.0);
    } else {
        q[0] = Sum(q[0], e);
        // The half turn is constant, so it enters the position alone and the rates stay as summed.
        q[0].pos += kPi;
    }
    q[0].pos = WrapAngleToPi(q[0].pos);

    // The wrist centre seen from the frame turned by joint 0, whose turn
    // carries joint 0's rates.
    FrameState turned;
    RotationStateAboutZFromValues(turned, q[0].pos, q[0].vel, q[0].acc, q[0].jerk);
    // Inverting a state that carries rates makes the product give the wrist centre's motion
    // relative to the turning arm plane, not just its position there.
    FrameState plane = InvertFrameState(turned);
    PostMultiplyFrameState(plane, wrist);
    CoordinateJet w[3];
    OriginJets(plane, w);
    // The plane's first coordinate is z and its second is x, because the arm points along z at
    // zero angles and a positive turn about y carries z towards x. Swapping them would measure the
    // joint angles from the wrong axis.
    CoordinateJet xy[2] = {w[2], w[0]};
    xy[1].pos -= m.shoulderOffset;
    CoordinateJet arm[2] = {};
    const HRESULT r = TwoLink(top, m.armLength1, m.forearmLength, NegativeElbow(config), xy, arm);
    if (r < 0) return r;
    q[1] = arm[0];
    q[2] = arm[1];
    // TwoLink works with the straight line from elbow joint to wrist centre. The constant angle
    // between that line and the real forearm link is added back here, and being constant it leaves
    // the rates alone.
    q[2].pos += m.forearmAngle;

    // The wrist turns Rz(q3) Ry(q4) Rz(q5) after Rz(q0) Ry(q1 + q2).
    FrameState elbow, pitch;
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], elbow);
    MakeRevoluteYFrameState(0.0, 0.0, 0.0, Sum(q[1], q[2]), pitch);
    PostMultiplyFrameState(elbow, pitch);
    // Removing Rz(q0) Ry(q1 + q2) from the target leaves the rotation that the last three joints
    // have to produce, with its rates.
    FrameState hand = InvertFrameState(elbow);
    PostMultiplyFrameState(hand, target);
    StackedJets6 angles;
    AnglesZyz(top, hand, angles);
    q[3] = StackedJet(angles, 3);
    q[4] = StackedJet(angles, 4);
    q[5] = StackedJet(angles, 5);
    // A straight or folded wrist leaves q3 + q5 (or q3 - q5) alone defined.
    if (std::fabs(q[4].pos) < kWristTolerance || std::fabs(std::fabs(q[4].pos) - kPi) < kWristTolerance)
        return kCbbcbWristSingular;
    // The wrist of the record: q4 >= 0 unless it asks for the other, which
    // turns the pitch over.
    const bool negativePitch = config != nullptr && config->half[2] == 2;
    // Rz(a + pi) Ry(-b) Rz(c + pi) equals Rz(a) Ry(b) Rz(c), so the hand keeps its orientation.
    // With q4 = -0.5 and half[2] = 1 the pitch becomes 0.5 and both neighbours move by pi; the
    // pitch changes sign at every order, the neighbours only in position.
    if ((q[4].pos < 0.0) != negativePitch) {
        q[3].pos += kPi;
        q[4] = Scaled(q[4], -1.0);
        q[5].pos += kPi;
    }
    for (uint32_t i = 0; i < kCbbcbJointCount; ++i) {
        q[i].pos = WrapAngleToPi(q[i].pos);
        // Orders above `top` are not written, so whatever `out` held there survives.
        for (int k = 0; k <= top; ++k) At(out[i], k) = At(q[i], k);
    }
    // Passes on the non-negative code of the two-link step instead of a plain 0, so callers should
    // test for less than 0.
    return r;
}

template <int Top>
int32_t InverseMember(const CKyCbbcbModel& m, const FrameState& target, CoordinateJet* out, CalcContext& c) {
    CoordinateJet q[kCbbcbJointCount];
    // Works on a copy that starts from the caller's jets: a failure leaves `out` untouched, and a
    // success replaces only the orders up to Top. The results are model angles, not yet turned by
    // the joint signs.
    CopyCoordinateJets(q, out, kCbbcbJointCount);
    const int32_t code = SphericalInverse(m, target, c.configRecord, Top, q);
    if (code < 0) return code;
    CopyCoordinateJets(out, q, kCbbcbJointCount);
    return code;
}

int32_t ConfigurationNoWristOffset(const CKyCbbcbModel& m, const double* q, McsConfiguration& record) {
    CbbcbArmSelectors(m, q, record);
    // Uses the same convention as SphericalInverse, so a solution's record selects that solution
    // again. The angle is wrapped before its sign is read: a model angle of 3.5 wraps to about
    // -2.78 and gives 2.
    record.half[2] = WrapAngleToPi(m.Sign(4) * q[4]) >= 0.0 ? 1 : 2;
    return 0;
}

// ---- the offset wrist's functions of q6 ----

// A value with its first and second derivative.
struct Jet2 {
    // Value and derivatives by q6. EvalFunction runs on this type or on plain double, so one
    // formula yields both the cheap value and the derivatives Halley needs.
    double v, d, dd;
};
Jet2 operator+(Jet2 a, Jet2 b) { return {a.v + b.v, a.d + b.d, a.dd + b.dd}; }
Jet2 operator-(Jet2 a, Jet2 b) { return {a.v - b.v, a.d - b.d, a.dd - b.dd}; }
Jet2 operator-(Jet2 a) { return {-a.v, -a.d, -a.dd}; }
Jet2 operator*(Jet2 a, Jet2 b) { return {a.v * b.v, a.d * b.v + a.v * b.d, a.dd * b.v + 2.0 * a.d * b.d + a.v * b.dd}; }
Jet2 operator*(double s, Jet2 a) { return {s * a.v, s * a.d, s * a.dd}; }
Jet2 operator+(Jet2 a, double s) { return {a.v + s, a.d, a.dd}; }
// Follows from differentiating a = q b twice: a' = q' b + q b' and a'' = q'' b + 2 q' b' + q b''.
// Each line solves for the next derivative using the ones before it.
Jet2 operator/(Jet2 a, Jet2 b) {
    const double q = a.v / b.v;
    const double d = (a.d - q * b.d) / b.v;
    return {q, d, (a.dd - 2.0 * d * b.d - q * b.dd) / b.v};
}
// f(a) from f, f', f'' at a.v.
Jet2 Chain(Jet2 a, double f, double f1, double f2) { return {f, f1 * a.d, f1 * a.dd + f2 * a.d * a.d}; }
Jet2 Sin(Jet2 a) { return Chain(a, std::sin(a.v), std::cos(a.v), -std::sin(a.v)); }
Jet2 Cos(Jet2 a) { return Chain(a, std::cos(a.v), -std::sin(a.v), -std::cos(a.v)); }
// The derivatives are not finite at 0, even though the value is. Halley has to cope with that near
// the edge of the reachable region.
Jet2 Sqrt(Jet2 a) {
    const double s = std::sqrt(a.v);
    return Chain(a, s, 0.5 / s, -0.25 / (s * a.v));
}
// As with Sqrt, the derivatives blow up at the end of the domain, here at 1 and -1.
Jet2 Asin(Jet2 a) {
    const double c = 1.0 - a.v * a.v;
    const double r = 1.0 / std::sqrt(c);
    return Chain(a, std::asin(a.v), r, a.v * r / c);
}
Jet2 Atan2(Jet2 y, Jet2 x) {
    const double n = x.v * x.v + y.v * y.v;
    const double d = (x.v * y.d - y.v * x.d) / n;
    const double dd = (x.v * y.dd - y.v * x.dd) / n - 2.0 * d * (x.v * x.d + y.v * y.d) / n;
    return {std::atan2(y.v, x.v), d, dd};
}
// These overloads let the template body below compile unchanged for double, where no derivatives
// are carried.
double Sin(double a) { return std::sin(a); }
double Cos(double a) { return std::cos(a); }
double Sqrt(double a) { return std::sqrt(a); }
double Asin(double a) { return std::asin(a); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Value(double a) { return a; }
double Value(Jet2 a) { return a.v; }
// The first argument only selects the result type; the constant gets zero derivatives.
double Lift(double, double c) { return c; }
Jet2 Lift(Jet2, double c) { return {c, 0.0, 0.0}; }

// One of the three functions at q6; false when the evaluation left the
// reachable region (its value then continues across it).
template <class T>
bool EvalFunction(CbbcbOffsetFunction f, const CKyCbbcbModel& m, const FrameState& target,
                  const McsConfiguration* config, T q6, T& out) {
    const RotationMatrix& R = target.pose.R;
    const T zero = Lift(q6, 0.0);
    const T sn = Sin(q6), cs = Cos(q6);
    const double p6 = m.wristLateralOffset;
    T o[3], w[3];
    for (int i = 0; i < 3; ++i) {
        // The wrist's lateral offset as a vector in the base frame. Undoing the last turn on the
        // tool's axes gives the y axis before joint 6 as sin(q6) times the first column plus
        // cos(q6) times the second.
        o[i] = p6 * (R(i, 0) * sn + R(i, 1) * cs);
        // The wrist centre, which here moves with q6 because the offset is subtracted. This is why
        // no closed form is used and q6 becomes the unknown.
        w[i] = Lift(q6, (&target.pose.t.x)[i] - m.armLength3 * R(i, 2)) - o[i];
    }
    bool valid = true;
    const T r = Sqrt(w[0] * w[0] + w[1] * w[1]);
    const bool positive = m.lateralOffset > 0.0;
    // The plane is built from the offset's absolute value. With a positive lateral offset, `u`
    // points against the arm's forward direction, so the front selector, the elbow selector and
    // the sign of the shoulder offset are all switched together through `positive`.
    const bool mirrored = positive == Front(config);
    const bool elbow = positive == NegativeElbow(config);
    const double sigma = positive ? 1.0 : -1.0;
    const double lateral = std::fabs(m.lateralOffset);
    T u[2], foot[2] = {zero, zero};
    if (lateral <= kLateralTolerance) {
        const double k = mirrored ? -1.0 : 1.0;
        u[0] = k * (w[0] / r);
        u[1] = k * (w[1] / r);
    } else {
        const T s = Lift(q6, lateral) / r;
        if (std::isnan(Value(s))) {
            out = zero;
            return false;
        }
        // The ratio is reported as valid even above 1, since the boundary search looks for the
        // place where it crosses 1.
        if (f == CbbcbOffsetFunction::kLateral) {
            out = s;
            return true;
        }
        T alpha;
        if (Value(s) <= 1.0) {
            alpha = Asin(s);
        } else {
            // Continues the angle past the cylinder wall instead of returning NaN, so that root
            // finders can step across. It meets asin at s = 1, both giving pi/2; at s = 1.25 it
            // gives pi/2 + 0.5 and the evaluation is marked invalid.
            alpha = Sqrt(s + -1.0) + kHalfPi;
            valid = false;
        }
        T turn = alpha + -kHalfPi;
        if (mirrored) turn = -turn;
        const T gamma = Atan2(w[1], w[0]) + turn;
        const T sg = Sin(gamma), cg = Cos(gamma);
        // The point where the arm plane passes the first axis, at the lateral distance. `u` is the
        // horizontal direction within that plane, perpendicular to it.
        foot[0] = lateral * cg;
        foot[1] = lateral * sg;
        u[0] = -sg;
        u[1] = cg;
    }
    // Horizontal distance from the shoulder joint to the wrist centre along `u`. The sign factor
    // makes the shoulder offset count in the direction `u` really points.
    const T d = w[0] * u[0] + w[1] * u[1] + sigma * m.shoulderOffset;
    const T dist = Sqrt(d * d + w[2] * w[2]);
    const double p0 = m.armLength1, l = m.forearmLength;
    // The upper arm's projection onto the line from shoulder to wrist centre; k2 is then the
    // squared height of the elbow above that line. With lengths 3 and 4 and distance 5, i = (9 -
    // 16 + 25) / 10 = 1.8 and k2 = 9 - 3.24 = 5.76, a height of 2.4.
    const T i = (Lift(q6, p0 * p0 - l * l) + dist * dist) / (2.0 * dist);
    const T k2 = Lift(q6, p0 * p0) - i * i;
    // Returned before the sign test below, so a negative k2 does not make this result invalid;
    // only a crossed lateral limit does.
    if (f == CbbcbOffsetFunction::kReach) {
        out = k2;
        return valid;
    }
    if (std::isnan(Value(k2))) {
        out = zero;
        return false;
    }
    T a;
    if (Value(k2) >= 0.0) {
        a = Sqrt(k2);
    } else {
        // Keeps the height continuous through 0 when the triangle cannot close. With lengths 3 and
        // 4 and distance 8, k2 is about -3.69 and the height about -1.92, usable for stepping but
        // not as a solution.
        a = -Sqrt(-k2);
        valid = false;
    }
    // The elbow in plane coordinates, one of two mirror images about the line from shoulder to
    // wrist centre.
    const T ex = elbow ? (i * d - a * w[2]) / dist : (i * d + a * w[2]) / dist;
    const T ez = elbow ? (i * w[2] + a * d) / dist : (i * w[2] - a * d) / dist;
    const T dx = d - ex, dz = w[2] - ez;
    const double rho = m.offsetRatio, sp = m.offsetSin, cp = m.offsetCos;
    // Moves from the elbow joint to the corner where the forearm's own axis starts, by turning and
    // scaling the vector from elbow to wrist centre with the model's derived ratio and angle.
    const T kx = ex + rho * (cp * dx - sp * dz);
    const T kz = ez + rho * (sp * dx + cp * dz);
    const T along = kx + -sigma * m.shoulderOffset;
    const T corner[3] = {foot[0] + along * u[0], foot[1] + along * u[1], kz};
    // The forearm's roll axis runs from the corner to the wrist centre, and the wrist offset lies
    // along the pitch axis, which must be perpendicular to it. The dot product is therefore zero
    // exactly where joints 4 and 5 can meet the target.
    out = (w[0] - corner[0]) * o[0] + (w[1] - corner[1]) * o[1] + (w[2] - corner[2]) * o[2];
    return valid;
}

// The solver of one request: the model, the target, the selectors and the
// context's scratch.
class OffsetSolver {
public:
    // The target is copied while the context and its part are held by reference, so the context
    // must outlive the solver. The record pointer is read once, here.
    OffsetSolver(const CKyCbbcbModel& m, CalcContext& c)
        : m_(m), c_(c), part_(CbbcbPartOf(c)), target_(c.mechanismFrameState), config_(c.configRecord) {}

    int32_t Nearest();
    int32_t ByIndex();

private:
    // f, f', f'' of a function (only f for order 0); sets solutionValid.
    double Eval(CbbcbOffsetFunction f, double x, int order, double* d = nullptr) {
        // Each call overwrites solutionValid, so the flag describes the latest evaluation only.
        // Callers must read it before evaluating anything else.
        ++part_.evaluations;
        bool valid;
        if (order == 0) {
            double v = 0.0;
            valid = EvalFunction<double>(f, m_, target_, config_, x, v);
            part_.solutionValid = valid ? 1 : 0;
            return v;
        }
        Jet2 v = {};
        valid = EvalFunction<Jet2>(f, m_, target_, config_, Jet2{x, 1.0, 0.0}, v);
        part_.solutionValid = valid ? 1 : 0;
        // Any non-zero order fills both derivatives, so `d` needs room for two values even for
        // order 1.
        if (d != nullptr) {
            d[0] = v.d;
            d[1] = v.dd;
        }
        return v.v;
    }
    double Residual(double x) { return Eval(CbbcbOffsetFunction::kResidual, x, 0); }
    // The boundary function less its target: J, or B - 1.
    double Boundary(bool reach, double x, int order, double* d = nullptr) {
        return reach ? Eval(CbbcbOffsetFunction::kReach, x, order, d)
                     : Eval(CbbcbOffsetFunction::kLateral, x, order, d) - 1.0;
    }

    // Halley steps on a function from x; the root wrapped into [-pi, pi).
    template <class F>
    bool Halley(F f, double x, int evaluations, double tolerance, double& root) {
        // On success the last evaluation was at the root itself, so solutionValid tells whether
        // that root is reachable. For x * x - 2 from x = 1, the denominator is 8 + 2 = 10 and the
        // first step leads to 1.4.
        for (int k = 0; k < evaluations; ++k) {
            double d[2];
            const double v = f(x, d);
            if (std::fabs(v) <= tolerance) {
                root = WrapAngleToPi(x);
                return true;
            }
            const double den = 2.0 * d[0] * d[0] - v * d[1];
            // Written as a negated comparison so that a NaN denominator, possible where a square
            // root reaches 0, also ends the iteration.
            if (!(std::fabs(den) > kStepTolerance)) break;
            x -= 2.0 * v * d[0] / den;
        }
        root = std::numeric_limits<double>::quiet_NaN();
        return false;
    }
    bool HalleyOnResidual(double x, double& root) {
        return Halley([this](double t, double* d) { return Eval(CbbcbOffsetFunction::kResidual, t, 2, d); }, x,
                      kHalleyEvaluations, kResidualTolerance, root);
    }
    // Anderson-Bjoerck on [a, b]; the validity is the root's evaluation's.
    template <class F>
    bool Falsi(F f, double a, double b, double& root) {
        double fa = f(a);
        // f(b) is evaluated before `a` is tested, so the flag belonging to `a` is saved and put
        // back if `a` is the root.
        const uint8_t va = part_.solutionValid;
        double fb = f(b);
        if (std::fabs(fa) <= kResidualTolerance) {
            part_.solutionValid = va;
            root = WrapAngleToPi(a);
            return true;
        }
        if (std::fabs(fb) <= kResidualTolerance) {
            root = WrapAngleToPi(b);
            return true;
        }
        // Two ends with the same sign bracket nothing; `root` is then left unset.
        if (fa * fb > 0.0) return false;
        for (int k = 0; k < kFalsiSteps; ++k) {
            const double c = a - (b - a) * fa / (fb - fa);
            const double fc = f(c);
            if (std::fabs(fc) <= kResidualTolerance) {
                root = WrapAngleToPi(c);
                return true;
            }
            if (std::fabs(b - a) <= kStepTolerance) return false;
            // `b` is always the newest point. On a sign change the previous `b` becomes the other
            // end; otherwise `a` stays and its value is reduced so that the next secant is drawn
            // towards it. With fb = 2 and fc = 0.5 the factor is 0.75; with fb = 1 and fc = 1.5 it
            // would be -0.5, so 0.5 is used.
            if (fc * fb < 0.0) {
                a = b;
                fa = fb;
            } else {
                const double scale = 1.0 - fc / fb;
                fa *= scale > 0.0 ? scale : 0.5;
            }
            b = c;
            fb = fc;
        }
        return false;
    }
    bool FalsiOnResidual(double a, double b, double& root) {
        return Falsi([this](double t) { return Residual(t); }, a, b, root);
    }
    // Looks for another crossing within one full turn after x. The gap at both ends keeps the
    // known crossing at x, and its repeat a turn later, out of the interval.
    bool FalsiOnBoundary(bool reach, double x, double& root) {
        return Falsi([this, reach](double t) { return Boundary(reach, t, 0); }, x + kBoundaryGap,
                     x + kTwoPi - kBoundaryGap, root);
    }
    bool RefineFromBoundary(bool reach, double x, double& root);
    bool SearchFromBoundaries(bool reach, double x, double& root);
    // A sign change in [lo, hi] not met before: its root is kept and, when
    // valid, counted; true once the wanted one is accepted (`result` its
    // completion), or once the slots are full (`result` 0x98118159).
    bool TryRootInterval(int32_t codeLo, int32_t codeHi, double lo, double hi, int32_t& result);
    int8_t SignAt(int32_t code, double x) {
        // The mask folds codes modulo 16384, one full turn: -1 uses slot 16383, while -8192 and
        // 8192, the same angle, share slot 8192. An entry of 0 means not yet evaluated, so a zero
        // residual is stored as -1. A cached answer leaves solutionValid unchanged.
        int8_t& s = part_.signCache[static_cast<uint32_t>(code) & (kCbbcbSignCodes - 1)];
        if (s == 0) s = Residual(x) > 0.0 ? 1 : -1;
        return s;
    }
    int32_t Complete(double q6);

    const CKyCbbcbModel& m_;
    CalcContext& c_;
    CbbcbContextPart& part_;
    const FrameState target_;
    const McsConfiguration* config_;
};

// Looks for a residual root close to a boundary crossing at x. The slope tells which side is
// reachable: the reach discriminant must grow, the lateral ratio must fall. The point 0.02 inside
// is then compared with x; a sign change is bracketed, otherwise one Newton step starts Halley.
bool OffsetSolver::RefineFromBoundary(bool reach, double x, double& root) {
    double d[2];
    Boundary(reach, x, 1, d);
    const bool up = reach ? d[0] > 0.0 : d[0] < 0.0;
    const double x1 = up ? x + kBoundaryStep : x - kBoundaryStep;
    const bool above = Residual(x) > 0.0;
    if (above != (Residual(x1) > 0.0)) return FalsiOnResidual(x, x1, root);
    double r[2];
    const double v = Eval(CbbcbOffsetFunction::kResidual, x1, 1, r);
    return HalleyOnResidual(x1 - v / r[0], root);
}

bool OffsetSolver::SearchFromBoundaries(bool reach, double x, double& root) {
    double c;
    // The lateral search ignores x and starts from the seed that a successful reach search stores,
    // half a turn from its boundary. Nearest therefore runs the reach search first.
    const double start = reach ? x : part_.boundarySeed;
    if (!Halley([this, reach](double t, double* d) { return Boundary(reach, t, 2, d); }, start, kBoundaryEvaluations,
                reach ? kReachTolerance : kResidualTolerance, c))
        return false;
    if (reach) part_.boundarySeed = c + kPi;
    if (RefineFromBoundary(reach, c, root) && part_.solutionValid != 0) return true;
    double c2;
    if (!FalsiOnBoundary(reach, c, c2)) return false;
    if (RefineFromBoundary(reach, c2, root) && part_.solutionValid != 0) return true;
    double lo = c, hi = c2;
    // Makes the arc from c to c2 run upwards, since both angles come back wrapped.
    if (lo > hi) hi += kTwoPi;
    double d[2];
    Boundary(reach, c, 1, d);
    // When the region past c is unreachable, or the slope says nothing, the complementary arc is
    // taken. For c = 1 and c2 = 2, lo becomes about 7.28 and the midpoint about 4.64 instead of
    // 1.5. Falsi accepts its ends in either order.
    if (d[0] == 0.0 || std::isnan(d[0]) || (!reach && d[0] > 0.0) || (reach && d[0] < 0.0)) lo += kTwoPi;
    if (HalleyOnResidual(0.5 * (lo + hi), root) && part_.solutionValid != 0) return true;
    return FalsiOnResidual(lo, hi, root) && part_.solutionValid != 0;
}

int32_t OffsetSolver::Nearest() {
    // The current joint 6 value, as a model angle, is the start, so the dofJets serve as input
    // here and as output in Complete.
    const double seed = m_.Sign(5) * c_.dofJets[5].pos;
    static constexpr double kSteps[8] = {0.0,         kPi,         kHalfPi,         -kHalfPi,
                                         0.25 * kPi, -0.25 * kPi, 0.75 * kPi, -0.75 * kPi};
    double root = 0.0;
    bool found = false;
    // The first start that converges wins, so the order of the steps sets the preference: the seed
    // itself, then half a turn away, then the quarters and eighths.
    for (double step : kSteps)
        if (HalleyOnResidual(seed + step, root)) {
            found = true;
            break;
        }
    if (!found) return kCbbcbNoRoot;
    // Still refers to the root just found, as Halley evaluated there last. An unreachable root is
    // not discarded but becomes the starting point of the boundary search.
    if (part_.solutionValid != 0) return Complete(root);
    double other;
    if (SearchFromBoundaries(true, root, other) || SearchFromBoundaries(false, root, other)) return Complete(other);
    return kCbbcbNoRoot;
}

bool OffsetSolver::TryRootInterval(int32_t codeLo, int32_t codeHi, double lo, double hi, int32_t& result) {
    if (SignAt(codeLo, lo) == SignAt(codeHi, hi)) return false;
    // Finer levels revisit the same stretch, and this keeps a root from being counted again. It
    // also means that a second root inside such an interval is found only once a finer interval
    // separates it from the first.
    for (uint32_t k = 0; k < part_.rootCount; ++k)
        if (part_.roots[k] >= lo && part_.roots[k] <= hi) return false;
    double root;
    if (!FalsiOnResidual(lo, hi, root)) return false;
    if (part_.rootCount == kCbbcbRootSlots) {
        result = kCbbcbNoRoot;
        return true;
    }
    part_.roots[part_.rootCount++] = root;
    // An unreachable root keeps its slot, so it is not searched for again, but it does not advance
    // the configuration count.
    if (part_.solutionValid == 0) return false;
    ++part_.validRootCount;
    // The index counts from 0: for index 2 the third valid root is accepted. Without a set index
    // the first valid root is taken.
    if (part_.configurationSet != 0 && part_.validRootCount <= part_.configurationIndex) return false;
    result = Complete(root);
    return true;
}

int32_t OffsetSolver::ByIndex() {
    // The cached signs belong to one target and one record, so they must be cleared before each
    // enumeration.
    std::memset(part_.signCache, 0, sizeof(part_.signCache));
    part_.rootCount = 0;
    part_.validRootCount = 0;
    for (int level = 0; level < kLevels; ++level) {
        const int32_t n = 1 << level;
        const double h = kPi / n;
        const int32_t step = 8192 / n;
        // Each level halves the intervals and walks outwards from zero, the negative side first.
        // This order numbers the roots, so changing it would give a configuration index another
        // solution. Level 0 tests [-pi, 0] and [0, pi]; level 1 starts with [-pi/2, 0] and [0,
        // pi/2].
        for (int32_t j = 0; j < n; ++j) {
            // A code times pi / 8192 is the angle at every level, so signs computed on coarse
            // levels are reused by the finer ones.
            int32_t result = 0;
            if (TryRootInterval(-(j + 1) * step, -j * step, -(j + 1) * h, -j * h, result)) return result;
            if (TryRootInterval(j * step, (j + 1) * step, j * h, (j + 1) * h, result)) return result;
        }
    }
    return kCbbcbNoRoot;
}

// Turns an accepted q6 into all six joints, and into rates and accelerations if requested. The
// closed-form arm steps apply again because the wrist centre is fixed once q6 is known.
int32_t OffsetSolver::Complete(double q6) {
    const RotationMatrix& R = target_.pose.R;
    const double p6 = m_.wristLateralOffset, p4 = m_.lateralOffset;
    const double sn = std::sin(q6), cs = std::cos(q6);
    double w[3];
    for (int i = 0; i < 3; ++i)
        w[i] = (&target_.pose.t.x)[i] - m_.armLength3 * R(i, 2) - p6 * (sn * R(i, 0) + cs * R(i, 1));
    const double e = w[0] * w[0] + w[1] * w[1];
    if (e <= kStepTolerance || e - p4 * p4 <= kStepTolerance) return kCbbcbDegenerate;
    const double u = (Front(config_) ? 1.0 : -1.0) * std::sqrt(e - p4 * p4);
    double q[kCbbcbJointCount];
    // Solves Rz(q0) applied to (u, p4) = (w[0], w[1]). For w = (5, 0) and p4 = 3, u is 4 and q0 =
    // atan2(-0.6, 0.8), about -0.64; turning (4, 3) by that gives (5, 0) again.
    q[0] = std::atan2((u * w[1] - w[0] * p4) / e, (u * w[0] + w[1] * p4) / e);
    const CoordinateJet xy[2] = {{w[2], 0, 0, 0}, {u - m_.shoulderOffset, 0, 0, 0}};
    CoordinateJet arm[2] = {};
    const HRESULT r = SolveTwoLinkPlanarIkPos(m_.armLength1, m_.forearmLength, NegativeElbow(config_), xy, arm);
    if (r < 0) return r;
    q[1] = arm[0].pos;
    q[2] = arm[1].pos + m_.forearmAngle;
    q[5] = q6;
    // Rw = Ry(-(q1 + q2)) Rz(-q0) R Rz(-q5) = Rz(q3) Ry(q4): its second
    // column and third row give both angles for either sign of q4.
    RotationMatrix turn, pitch, Rw;
    RotationAboutZ(turn, -q[0]);
    RotationAboutY(pitch, -(q[1] + q[2]));
    Rw = pitch;
    PostMultiplyRotation(Rw, turn);
    PostMultiplyRotation(Rw, R);
    RotationAboutZ(turn, -q6);
    PostMultiplyRotation(Rw, turn);
    // Rz(q3) Ry(q4) has a zero in the third row, second column. The vanishing residual is what
    // provides it, so these two angles match the target only at a root.
    q[3] = std::atan2(-Rw(0, 1), Rw(1, 1));
    q[4] = std::atan2(-Rw(2, 0), Rw(2, 2));

    double rates[kCbbcbJointCount] = {}, accs[kCbbcbJointCount] = {};
    // Accelerations need the rates for the Jacobian's own change, so asking for them alone also
    // computes and writes velocities.
    const bool velocity = c_.orderFlags[1] != 0 || c_.orderFlags[2] != 0;
    if (velocity) {
        // The joint twists (p x w, w) along the chain at the solution.
        Twist twists[kCbbcbJointCount];
        Frame3x4 f = kIdentityFrame, step;
        const double lengths[6][3] = {{0, 0, 0},
                                      {m_.shoulderOffset, 0, 0},
                                      {0, 0, m_.armLength1},
                                      {-m_.elbowOffset, m_.lateralOffset, 0},
                                      {0, 0, m_.armLength2},
                                      {0, p6, m_.armLength3}};
        static constexpr bool kAboutZ[6] = {true, false, false, true, false, true};
        for (uint32_t i = 0; i < kCbbcbJointCount; ++i) {
            if (kAboutZ[i]) MakeRotationZFrame(lengths[i][0], lengths[i][1], lengths[i][2], q[i], step);
            else MakeRotationYFrame(lengths[i][0], lengths[i][1], lengths[i][2], q[i], step);
            PostMultiplyFrame(f, step);
            // Taken after the joint's own turn, which is harmless because a rotation leaves its
            // own axis in place.
            twists[i] = kAboutZ[i] ? JointTwistAboutLocalZ(f, 1.0) : JointTwistAboutLocalY(f, 1.0);
        }
        Frame3x4 frame = kIdentityFrame;
        TwistList list = {&frame, twists, kCbbcbJointCount};
        if (!SolveTwistCoefficients(list, target_.vel, rates)) return kCbbcbDegenerate;
        if (c_.orderFlags[2] != 0) {
            Twist product;
            if (!JacobianDerivativeTimesRates(list, rates, product)) return kCbbcbDegenerate;
            // The target acceleration is J times the joint accelerations plus the derivative of J
            // times the rates. Subtracting the second part leaves a system with the same twists as
            // the one for the rates.
            const Twist rest = {target_.acc.v - product.v, target_.acc.w - product.w};
            if (!SolveTwistCoefficients(list, rest, accs)) return kCbbcbDegenerate;
        }
    }
    // The jets are written only after every solve has succeeded, so a failure leaves the context's
    // joints as they were. Jerk is not written at this stage.
    for (uint32_t i = 0; i < kCbbcbJointCount; ++i) {
        const double s = m_.Sign(i);
        c_.dofJets[i].pos = s * WrapAngleToPi(q[i]);
        if (velocity) c_.dofJets[i].vel = s * rates[i];
        if (c_.orderFlags[2] != 0) c_.dofJets[i].acc = s * accs[i];
    }
    return 0;
}

int32_t SolveNumeric(const CKyCbbcbModel& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kCbbcbMissingInput;
    OffsetSolver solver(m, c);
    return solver.Nearest();
}

int32_t SolveNumericWithConfiguration(const CKyCbbcbModel& m, CalcContext& c) {
    // The enumeration takes no seed from the jets; they are needed only to receive the solution.
    if (c.dofJets == nullptr) return kCbbcbMissingInput;
    OffsetSolver solver(m, c);
    return solver.ByIndex();
}

}  // namespace six_joint_kinematics_detail
}  // namespace

CbbcbSolvers CbbcbKinematics() {
    namespace d = six_joint_kinematics_detail;
    // The position in each array is the derivative order, 0 for position to 3 for jerk, and the
    // groups follow the member order of CbbcbSolvers.
    return {{&d::InverseMember<0>, &d::InverseMember<1>, &d::InverseMember<2>, &d::InverseMember<3>},
            &d::SolveNumeric,
            &d::SolveNumericWithConfiguration,
            &d::ConfigurationNoWristOffset,
            {&d::ForwardMember<0>, &d::ForwardMember<1>, &d::ForwardMember<2>, &d::ForwardMember<3>}};
}

bool EvalCbbcbOffsetFunction(CbbcbOffsetFunction f, const CKyCbbcbModel& m, const FrameState& target,
                             const McsConfiguration* config, double q6, int order, double* out) {
    namespace d = six_joint_kinematics_detail;
    if (out == nullptr) return false;
    // `out` needs one value for order 0, two for order 1 and three for order 2. No context is
    // involved, so neither the evaluation count nor solutionValid changes.
    if (order == 0) return d::EvalFunction<double>(f, m, target, config, q6, out[0]);
    d::Jet2 v = {};
    const bool valid = d::EvalFunction<d::Jet2>(f, m, target, config, d::Jet2{q6, 1.0, 0.0}, v);
    out[0] = v.v;
    out[1] = v.d;
    if (order >= 2) out[2] = v.dd;
    return valid;
}

// ---- links, dynamics, chart ----

void Ky_CBBCB::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    namespace d = six_joint_kinematics_detail;
    CoordinateJet j[kCbbcbJointCount];
    d::SignedJets(m, q, j);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, j[0], joints[0]);
    MakeRevoluteYFrameState(m.shoulderOffset, 0.0, 0.0, j[1], joints[1]);
    // The lateral offset is applied before joint 2's turn here, but after it in ForwardJets. Both
    // give the same pose, since a shift along y is unchanged by a turn about y.
    MakeRevoluteYFrameState(0.0, m.lateralOffset, m.armLength1, j[2], joints[2]);
    MakeRevoluteZFrameState(-m.elbowOffset, 0.0, 0.0, j[3], joints[3]);
    MakeRevoluteYFrameState(0.0, 0.0, m.armLength2, j[4], joints[4]);
    MakeRevoluteZFrameState(0.0, m.wristLateralOffset, m.armLength3, j[5], joints[5]);
    IdentityFrameState(end);
}

void Ky_CBBCB::LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links) {
    composite_arm_steps::ArmLinkFrames<Ky_CBBCB>(m, c, links);
}

void Ky_CBBCB::LinkStates(const Model& m, const CalcContext& c, FrameState* links) {
    composite_arm_steps::ArmLinkStates<Ky_CBBCB>(m, c, links);
}

int32_t Ky_CBBCB::EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local) {
    return composite_arm_steps::ArmEvaluateLinkFrames<Ky_CBBCB>(m, jets, local);
}

int32_t Ky_CBBCB::EvaluateForwardState(const Model& m, CalcContext& c) {
    return TwoAxisEvaluateForwardState<Ky_CBBCB>(m, c);
}

double Ky_CBBCB::JointForce(const Model& m, uint32_t joint, const Twist& wrench) {
    return composite_arm_steps::ArmJointForce<Ky_CBBCB>(m, joint, wrench);
}

int32_t Ky_CBBCB::DynamicsTerms(const Model& m, CalcContext& c, double* forces) {
    return composite_arm_steps::ArmDynamicsTerms<Ky_CBBCB>(m, c, forces);
}

int32_t Ky_CBBCB::ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets) {
    return composite_arm_steps::ArmForwardDynamicsTerms<Ky_CBBCB>(m, c, forces, jets);
}

RtSharedPtr<CMcsChart> Ky_CBBCB::CreateChart(const Model*, const Frame3x4&, const Frame3x4&) {
    // The chart depends on the type code alone; the model and both frames are ignored.
    return CreateMcsChart6D(kCbbcbChartType);
}
