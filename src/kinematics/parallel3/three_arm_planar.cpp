/*
 * Solves a planar machine with three driven arms in closed form for the inverse and with a frame
 * fit for the forward direction. Arms 1 and 2 hold the platform's two ends; arm 3 moves a bell
 * crank pivoting on elbow 2, which sets the platform's rotation through a third rod. Forward and
 * Inverse move data between the context and the pose solvers, then both call ComputePassiveJoints
 * with the drive angles and the pose. The bell crank is located by one shared rule, so forward,
 * assembly mode and passive joints agree on it.
 */
#include "kinematics/parallel3/three_arm_planar.h"

#include "geometry/2d/intersection_sets_2d.h"
#include "geometry/2d/planar_frame_fit.h"
#include "geometry/2d/pose_node_2d.h"
#include "kinematics/kernels/jet_orders.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace three_arm_planar_detail {

constexpr double kDegToRad = 0.01745329251994329;
// Where the closure starts, unrotated: below the drives, where the platform
// works.
constexpr Vec2 kClosureStart = {0.0, -900.0};

// The two crossings of two circles in the order the radical line meets the
// first; false unless there are two.
bool CrossCircles(Vec2 a, double ra, Vec2 b, double rb, Vec2 out[2]) {
    CCircle2D first(ra), second(rb);
    first.SetLocalPosition(a.x, a.y);
    second.SetLocalPosition(b.x, b.y);
    bool identical = false;
    // A single touching point or coinciding circles count as failure, like circles that do not
    // meet.
    return IntersectCircles2D(first, second, out, identical) == 2;
}
// On a tie the second point.
Vec2 SmallerX(const Vec2* p) { return p[0].x < p[1].x ? p[0] : p[1]; }
Vec2 LargerX(const Vec2* p) { return p[0].x > p[1].x ? p[0] : p[1]; }

Vec2 Minus(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
double SquaredNorm(Vec2 a) { return a.x * a.x + a.y * a.y; }
// centre + Rz(angle) v.
Vec2 TurnedAbout(Vec2 centre, Vec2 v, double angle) {
    // The planar pose takes the sine before the cosine.
    return ApplyPose2D({std::sin(angle), std::cos(angle), centre.x, centre.y}, v);
}
// An elbow angle by the law of cosines; a rounding beyond +-1 is the
// stretched or folded arm, not a NaN.
double ElbowAngle(double a, double b, double squaredOpposite) {
    // The inner angle between the two links: lengths 3 and 4 with a squared distance of 25 give c
    // = 0 and a right angle. Neither length may be zero.
    const double c = (a * a + b * b - squaredOpposite) / (2.0 * a * b);
    return std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c));
}

// Drive 2 counts clockwise, so at 90 degrees the elbow is straight below its centre. Drive 3 in
// Elbow3 counts counterclockwise.
Vec2 Elbow2(const CThreeArmPlanarModel& m, double q2) {
    return {m.jointDisplacement + m.innerArmLength * std::cos(q2), -m.innerArmLength * std::sin(q2)};
}
Vec2 Elbow3(const CThreeArmPlanarModel& m, double q3) {
    return {m.secondArmCentre.x + m.secondInnerArmLength * std::cos(q3),
            m.secondArmCentre.y + m.secondInnerArmLength * std::sin(q3)};
}
// Equal to the distance between platform joints 2 and 3, which is why turning one about elbow 2
// can produce the other.
double CrankArm(const CThreeArmPlanarModel& m) { return std::sqrt(Dot(m.couplerVector, m.couplerVector)); }
// The bell crank's end as the forward takes it: the crossing with the
// larger x of the crank circle about E2 and the link circle about E3.
bool BellCrankEnd(const CThreeArmPlanarModel& m, Vec2 e2, Vec2 e3, Vec2& p) {
    Vec2 points[2];
    if (!CrossCircles(e2, CrankArm(m), e3, m.secondOuterArmLength, points)) return false;
    p = LargerX(points);
    return true;
}
double AngleFromDrive3(const CThreeArmPlanarModel& m, Vec2 p) {
    return std::atan2(p.y - m.secondArmCentre.y, p.x - m.secondArmCentre.x);
}

// The platform joints of a pose in machine coordinates.
struct PlatformJoints {
    Vec2 p1, p2, p3;
};
PlatformJoints JointsOf(const CThreeArmPlanarModel& m, const Frame3x4& pose) {
    // In platform coordinates the joints are (-h, 0), (h, 0) and (h - x, y) of the coupler vector,
    // and SolveForwardPose hands the same three points to the fit. A tcpDistance of 100 with
    // coupler (20, 30) puts joint 3 at (30, 30).
    const double h = 0.5 * m.tcpDistance, a = h - m.couplerVector.x, b = m.couplerVector.y;
    const Vec2 t = {pose.t.x, pose.t.y}, e = {pose.R(0, 0), pose.R(1, 0)}, f = {pose.R(0, 1), pose.R(1, 1)};
    return {{t.x - h * e.x, t.y - h * e.y}, {t.x + h * e.x, t.y + h * e.y},
            {t.x + a * e.x + b * f.x, t.y + a * e.y + b * f.y}};
}

}  // namespace three_arm_planar_detail
}  // namespace

const uint16_t* KyP3D_3C::DofCodes() {
    static const uint16_t codes[3] = {0x64, 0x64, 0x64};
    return codes;
}

const uint16_t* KyP3D_3C::InternalJointCodes() {
    static const uint16_t codes[5] = {0x64, 0x64, 0x64, 0x64, 0x64};
    return codes;
}

int32_t KyP3D_3C::SolveForwardPose(const Model& m, const double* q, Frame3x4& pose) {
    namespace d = three_arm_planar_detail;
    // Arm 1 is the mirror image of arm 2 about the y axis.
    const Vec2 e1 = {-m.jointDisplacement - m.innerArmLength * std::cos(q[0]), -m.innerArmLength * std::sin(q[0])};
    const Vec2 e2 = d::Elbow2(m, q[1]), e3 = d::Elbow3(m, q[2]);
    Vec2 p;
    if (!d::BellCrankEnd(m, e2, e3, p)) return kThreeArmPlanarNoSolution;
    // The crank's other end. With elbow 2 and platform joints 2 and 3 it forms a parallelogram, so
    // the third rod has the outer arm's length l as well.
    const Vec2 anchor3 = d::TurnedAbout(e2, d::Minus(p, e2), m.jointAngle * d::kDegToRad);
    const double h = 0.5 * m.tcpDistance;
    Frame3x4 fit = kIdentityFrame;
    fit.t = {d::kClosureStart.x, d::kClosureStart.y, 0.0};
    const double l = m.outerArmLength;
    if (FitFrameToThreeDistances(e1, e2, anchor3, {-h, 0.0}, {h, 0.0}, {h - m.couplerVector.x, m.couplerVector.y}, l,
                                 l, l, fit) != 0)
        return kThreeArmPlanarNoSolution;
    // pose is written only after the fit has succeeded.
    pose = fit;
    return 0;
}

int32_t KyP3D_3C::SolveInversePose(const Model& m, const Frame3x4& pose, const McsConfiguration* config,
                                   CoordinateJet* q) {
    namespace d = three_arm_planar_detail;
    const d::PlatformJoints joints = d::JointsOf(m, pose);
    const double dx = m.jointDisplacement, l = m.innerArmLength, outer = m.outerArmLength;
    Vec2 points[2];
    if (!d::CrossCircles({-dx, 0.0}, l, joints.p1, outer, points)) return kThreeArmPlanarNoSolution;
    // Elbow 1 takes the crossing further left and elbow 2 the one further right, so both arms bend
    // outwards.
    const Vec2 e1 = d::SmallerX(points);
    if (!d::CrossCircles({dx, 0.0}, l, joints.p2, outer, points)) return kThreeArmPlanarNoSolution;
    const Vec2 e2 = d::LargerX(points);
    // The inverse of the elbow formulas: an elbow straight below its centre gives 90 degrees for
    // either arm.
    q[0].pos = std::atan2(-e1.y, -(e1.x + dx));
    q[1].pos = std::atan2(-e2.y, e2.x - dx);
    // Goes back through the parallelogram: the platform side from joint 2 to joint 3, turned back
    // by jointAngle and set at elbow 2, ends where arm 3's outer link attaches. If the next
    // crossing fails, q[0] and q[1] have already been overwritten.
    const Vec2 p = d::TurnedAbout(e2, d::Minus(joints.p3, joints.p2), -m.jointAngle * d::kDegToRad);
    if (!d::CrossCircles(p, m.secondOuterArmLength, m.secondArmCentre, m.secondInnerArmLength, points))
        return kThreeArmPlanarNoSolution;
    const Vec2 e3 = d::SmallerX(points);
    double q3 = std::atan2(e3.y - m.secondArmCentre.y, e3.x - m.secondArmCentre.x);
    const double gamma = d::AngleFromDrive3(m, p);
    // Without a record the zero-filled one: branch 0, at or below gamma.
    const bool above = config != nullptr && config->branch == 1;
    // The two elbow positions of arm 3 mirror each other about the line from its centre to p, so
    // the other angle is 2 gamma - q3. With gamma = 1.0 and q3 = 0.7, branch 1 gives 1.3.
    if (above ? !(q3 >= gamma) : !(q3 <= gamma)) q3 = jet_orders::WrapAngle(2.0 * gamma - q3);
    q[2].pos = q3;
    return 0;
}

int32_t KyP3D_3C::DetermineAssemblyMode(const Model& m, const double* q, McsConfiguration* config) {
    namespace d = three_arm_planar_detail;
    Vec2 p;
    if (!d::BellCrankEnd(m, d::Elbow2(m, q[1]), d::Elbow3(m, q[2]), p)) return kThreeArmPlanarNoSolution;
    // Branch 1 is the one SolveInversePose treats as above gamma; 2 selects the same side there as
    // 0. Without a record the call still reports whether the crank closes.
    if (config != nullptr) config->branch = d::AngleFromDrive3(m, p) < q[2] ? 1 : 2;
    return 0;
}

int32_t KyP3D_3C::ComputePassiveJoints(const Model& m, const double* q, const Frame3x4& pose, double* out) {
    namespace d = three_arm_planar_detail;
    const Vec2 e2 = d::Elbow2(m, q[1]);
    Vec2 p;
    // The crank end is rebuilt from the drive angles, not from the pose.
    if (!d::BellCrankEnd(m, e2, d::Elbow3(m, q[2]), p)) return kThreeArmPlanarNoSolution;
    const d::PlatformJoints joints = d::JointsOf(m, pose);
    const double dx = m.jointDisplacement, l = m.innerArmLength, outer = m.outerArmLength;
    out[0] = d::ElbowAngle(l, outer, d::SquaredNorm(d::Minus(joints.p1, {-dx, 0.0})));
    out[1] = d::ElbowAngle(l, outer, d::SquaredNorm(d::Minus(joints.p2, {dx, 0.0})));
    const double gamma = d::AngleFromDrive3(m, p);
    // Negative while drive 3 is up to half a turn ahead of gamma: gamma = 0.5 and q[2] = 0.8 give
    // -1. Equal angles give +1.
    const double side = gamma < q[2] && q[2] < gamma + jet_orders::kPi ? -1.0 : 1.0;
    out[2] = side * d::ElbowAngle(m.secondInnerArmLength, m.secondOuterArmLength,
                                  d::SquaredNorm(d::Minus(p, m.secondArmCentre)));
    // Arm 2 points in direction -q[1], so adding q[1] makes the crank's direction relative to that
    // arm. A jointAngle of 90 takes off 45 degrees. The sum is not wrapped.
    out[3] = std::atan2(p.y - e2.y, p.x - e2.x) - (90.0 - 0.5 * m.jointAngle) * d::kDegToRad + q[1];
    // Uses out[1], which must be set first.
    out[4] = jet_orders::kHalfPi - q[1] + out[1] - std::atan2(pose.R(1, 0), pose.R(0, 0));
    return 0;
}

int32_t KyP3D_3C::Forward(const Model& m, CalcContext& context) {
    if (context.orderFlags[0] == 0) return 0;
    double q[3];
    GatherJetPositions(context.dofJets, q, 3);
    Frame3x4 pose;
    const int32_t code = SolveForwardPose(m, q, pose);
    if (code < 0) return code;
    // No rates are computed: zero twists rather than what the state held.
    FrameStateFromPose(pose, context.mechanismFrameState);
    // The mechanism frame is already updated at this point, so a failure here leaves the new pose
    // in the context.
    return ComputePassiveJoints(m, q, pose, context.auxOutputs);
}

int32_t KyP3D_3C::Inverse(const Model& m, CalcContext& context) {
    if (context.orderFlags[0] == 0) return 0;
    const Frame3x4& pose = context.mechanismFrameState.pose;
    // Only the positions in dofJets are replaced; their rates keep what they held.
    const int32_t code = SolveInversePose(m, pose, context.configRecord, context.dofJets);
    if (code < 0) return code;
    double q[3];
    GatherJetPositions(context.dofJets, q, 3);
    return ComputePassiveJoints(m, q, pose, context.auxOutputs);
}
