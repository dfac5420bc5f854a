/*
 * Turns arm jets and a platform state into the passive joint jets of a delta, and those into one
 * frame state per link. ComputePassiveJointJets fills two angles for each arm and then five values
 * for the central stick; ComputeLinkFrameStates reads them back by the same indices, so the two
 * layouts must change together. Link 0, the base, is left to the callers, which set it from the
 * model's base frame. LinkFrames and LinkStates start from the arm jets and platform state already
 * in the context.
 */
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace rotary_delta_y_links_detail {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kStickTolerance = 1e-12;

using kin_jets::At;

// k is the derivative order: 0 position, 1 velocity, 2 acceleration, 3 jerk. The platform is
// treated as translating only, so these vectors describe each of its points.
const Vec3& LinearAt(const FrameState& s, int k) {
    return k == 0 ? s.pose.t : (k == 1 ? s.vel.v : (k == 2 ? s.acc.v : s.jerk.v));
}

CoordinateJet Atan2(const CoordinateJet& y, const CoordinateJet& x) {
    CoordinateJet r{};
    Atan2JetPosToJerk(&r.pos, &y.pos, &x.pos);
    return r;
}

// The stick's azimuth, elevation, extension and counter-rotations.
void StickJets(const CDeltaModel& m, const FrameState& s, CoordinateJet* out) {
    using namespace kin_jets;
    CoordinateJet x{}, y{}, z{};
    for (int k = 0; k <= 3; ++k) {
        const Vec3& v = LinearAt(s, k);
        At(x, k) = v.x;
        At(y, k) = v.y;
        At(z, k) = v.z;
    }
    const CoordinateJet norm2 = SquaredNorm<3>(PointJet{s.pose.t, s.vel.v, s.acc.v, s.jerk.v});
    // Too short a stick has no direction, so out keeps what the caller put there. The negated
    // comparison also returns on NaN.
    if (!(std::sqrt(norm2.pos) > kStickTolerance)) return;
    const CoordinateJet psi = Atan2(y, x);
    CoordinateJet sp, cp;
    SinCosOfCoordinateJet(sp, cp, psi);
    // The horizontal distance, formed as a projection on the azimuth direction rather than a root
    // of x*x + y*y, so its derivatives need no division by the distance.
    const CoordinateJet rho = Add<3>(Mul<3>(x, cp), Mul<3>(y, sp));
    // Measured so that a stick hanging straight down has tau = 0: with z = -500 and rho = 0, atan2
    // gives -pi/2, and the sign change and the shift cancel it.
    CoordinateJet tau = Scale<3>(Atan2(z, rho), -1.0);
    tau.pos -= kHalfPi;
    // What the two shafts are longer than the present distance: shafts of 300 and 400 at distance
    // 500 give 200.
    CoordinateJet lambda = Scale<3>(Sqrt<3>(norm2), -1.0);
    lambda.pos += m.shaftLength[0] + m.shaftLength[1];
    out[0] = psi;
    out[1] = tau;
    out[2] = lambda;
    // The last two turns undo tau and psi in reverse order, so the stick's end keeps the base
    // orientation.
    out[3] = Scale<3>(tau, -1.0);
    out[4] = Scale<3>(psi, -1.0);
}

}  // namespace rotary_delta_y_links_detail
}  // namespace

int32_t KyP3D_3CdeltaY::ComputePassiveJointJets(const CDeltaModel& m, const CoordinateJet* theta,
                                                const FrameState& platform, CoordinateJet* passive) {
    namespace d = rotary_delta_y_links_detail;
    using kin_jets::At;
    for (int i = 0; i < 3; ++i) {
        // r points outwards along the arm and t across it; both are horizontal.
        const Vec3 r{m.armCos[i], m.armSin[i], 0.0}, t{-m.armSin[i], m.armCos[i], 0.0};
        const double l = m.innerLength[i];
        CoordinateJet s, c;
        SinCosOfCoordinateJet(s, c, theta[i]);
        // w = elbow - platform corner, in the arm plane; the corner's offset
        // out of it over the outer arm.
        CoordinateJet wr{}, wz{}, across{};
        // Constant offsets enter at order 0 only, since their derivatives vanish. A growing theta
        // lowers the elbow, hence the minus before the sine term.
        for (int k = 0; k <= 3; ++k) {
            const Vec3 p = d::LinearAt(platform, k) + (k == 0 ? m.tcpOffset[i] : Vec3{0.0, 0.0, 0.0});
            const Vec3 elbow = (k == 0 ? m.armFrame[i].t : Vec3{0.0, 0.0, 0.0}) + (l * At(c, k)) * r -
                               Vec3{0.0, 0.0, l * At(s, k)};
            const Vec3 w = elbow - p;
            At(wr, k) = Dot(w, r);
            At(wz, k) = w.z;
            At(across, k) = Dot(p, t) / m.outerLength[i];
        }
        // The outer arm's direction relative to the inner one: with theta = 0 and the elbow
        // directly above the corner, wr is 0, wz is positive and alpha is pi/2.
        CoordinateJet alpha = kin_jets::Sub<3>(d::Atan2(wr, wz), theta[i]);
        alpha.pos += d::kHalfPi;
        passive[2 * i] = alpha;
        AsinJetPosToJerk(passive[2 * i + 1], across);
    }
    d::StickJets(m, platform, passive + 6);
    return 0;
}

int32_t KyP3D_3CdeltaY::ComputeLinkFrameStates(const CDeltaModel& m, const CoordinateJet* theta,
                                               const CoordinateJet* v, FrameState* local) {
    for (int k = 0; k < 3; ++k) {
        Frame3x4 arm = m.armFrame[k];
        // The passive joints are computed without baseOffset, so the link frames have to add it
        // here and again in local[15].
        arm.t = arm.t + m.baseOffset;
        FrameStateFromPose(arm, local[1 + 3 * k]);
        FrameState turn;
        RotationStateAboutY(turn, theta[k]);
        PostMultiplyFrameState(local[1 + 3 * k], turn);
        MakeRevoluteYFrameState(m.innerLength[k], 0.0, 0.0, v[2 * k], local[2 + 3 * k]);
        RotationStateAboutZ(local[3 + 3 * k], v[2 * k + 1]);
    }
    RotationStateAboutZ(local[10], v[6]);
    RotationStateAboutY(local[11], v[7]);
    // The two shaft offsets and the extension v[8] add up to minus the stick's length, which
    // places the end at the platform point.
    MakePrismaticZFrameState(0.0, 0.0, -m.shaftLength[0], v[8], local[12]);
    MakeRevoluteYFrameState(0.0, 0.0, -m.shaftLength[1], v[9], local[13]);
    RotationStateAboutZ(local[14], v[10]);
    Frame3x4 offset = kIdentityFrame;
    offset.t = m.baseOffset;
    FrameStateFromPose(offset, local[15]);
    return 0;
}

int32_t KyP3D_3CdeltaY::InverseWithLinkFrames(const CDeltaModel& m, const CoordinateJet* theta,
                                              const FrameState& platform, FrameState* out, CalcContext& context) {
    if (theta == nullptr || out == nullptr) return kDeltaMissingInput;
    CoordinateJet passive[kDeltaPassiveCount] = {};
    // Seeded with the previous outputs, because at the base origin the stick's five values are not
    // computed and then keep their last position instead of jumping to zero.
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) passive[i].pos = context.auxOutputs[i];
    ComputePassiveJointJets(m, theta, platform, passive);
    for (uint32_t i = 0; i < kDeltaPassiveCount; ++i) context.auxOutputs[i] = passive[i].pos;
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    FrameStateFromPose(base, out[0]);
    ComputeLinkFrameStates(m, theta, passive, out);
    // Must follow ComputeLinkFrameStates, which writes the frames it extends; only the pose takes
    // the tool.
    PostMultiplyFrame(out[kDeltaLinkCount - 1].pose, m.toolFrame);
    return 0;
}

void KyP3D_3CdeltaY::LinkFrames(const CDeltaModel& m, const CalcContext& context, Frame3x4* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    double theta[3], passive[kDeltaPassiveCount];
    GatherJetPositions(context.dofJets, theta, 3);
    ComputePassiveJoints(m, theta, context.mechanismFrameState.pose.t, passive);
    ComputeLinkFrames(m, theta, passive, links);
}

void KyP3D_3CdeltaY::LinkStates(const CDeltaModel& m, const CalcContext& context, FrameState* links) {
    if (links == nullptr || context.dofJets == nullptr) return;
    // Starts from zeros, so unlike InverseWithLinkFrames the stick falls back to zero at the base
    // origin.
    CoordinateJet passive[kDeltaPassiveCount] = {};
    ComputePassiveJointJets(m, context.dofJets, context.mechanismFrameState, passive);
    FrameState local[kDeltaLinkCount];
    ComputeLinkFrameStates(m, context.dofJets, passive, local);
    Frame3x4 base = kIdentityFrame;
    m.GetBaseFrame(base);
    // ComputeLinkFrameStates does not fill local[0]; the base goes directly into links[0] before
    // the tree is composed.
    FrameStateFromPose(base, links[0]);
    ComposeTrafoLinkTree(kLinkFrameGroups.data(), static_cast<uint32_t>(kLinkFrameGroups.size()), local, links);
}
