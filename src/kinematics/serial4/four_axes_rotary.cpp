#include "kinematics/serial4/four_axes_rotary.h"

#include "charts/base/chart_records.h"
#include "charts/kernels/frame_to_jets.h"
#include "kinematics/kernels/joint_frames.h"
#include "kinematics/kernels/serial_jets.h"
#include "kinematics/serial4/four_axis_jets.h"
#include "math/frames/coordinate_jet.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cmath>

namespace {
namespace four_axes_rotary_detail {

using namespace four_axis_jets;

}  // namespace four_axes_rotary_detail
}  // namespace

const uint16_t* KyS4D_CCZC::DofCodes() {
    static const uint16_t codes[4] = {0x64, 0x64, 0x31, 0x64};
    return codes;
}

void KyS4D_CCZC::JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end) {
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[0], joints[0]);
    MakeRevoluteZFrameState(m.armLength[0], 0.0, 0.0, q[1], joints[1]);
    MakePrismaticZFrameState(m.armLength[1], 0.0, 0.0, q[2], joints[2]);
    MakeRevoluteZFrameState(0.0, 0.0, 0.0, q[3], joints[3]);
    IdentityFrameState(end);
}

int32_t KyS4D_CCZC::Forward(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    FrameState s;
    if (Links::ComposeForward(m, c, s)) c.mechanismFrameState = s;
    return 0;
}

int32_t KyS4D_CCZC::Inverse(const Model& m, CalcContext& c) {
    namespace d = four_axes_rotary_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int32_t check = CheckCczcWorkspace(m, c.mechanismFrameState, nullptr);
    if (check < 0) return check;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    StackedJets6 s;
    ConvertFrameToMcsJets_CBA(c.mechanismFrameState, s);
    const CoordinateJet xy[2] = {d::StackedJet(s, 0), d::StackedJet(s, 1)};
    const CoordinateJet heading = d::StackedJet(s, 3);
    const bool negative = c.configRecord != nullptr && c.configRecord->half[0] == 1;
    const double l1 = m.armLength[0], l2 = m.armLength[1];
    CoordinateJet q[4] = {};
    HRESULT r;
    if (top == 3) r = SolveTwoLinkPlanarIkJerk(l1, l2, negative, xy, q);
    else if (top == 2) r = SolveTwoLinkPlanarIkAcc(l1, l2, negative, xy, q);
    else if (top == 1) r = SolveTwoLinkPlanarIkVel(l1, l2, negative, xy, q);
    else r = SolveTwoLinkPlanarIkPos(l1, l2, negative, xy, q);
    if (r < 0) return r;
    q[2] = d::StackedJet(s, 2);
    for (int k = 0; k <= top; ++k) d::At(q[3], k) = d::At(heading, k) - d::At(q[0], k) - d::At(q[1], k);
    q[3].pos = d::WrapAngle(q[3].pos);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k <= top; ++k) d::At(c.dofJets[i], k) = d::At(q[i], k);
    return 0;
}

int32_t KyS4D_CCZC::SolutionConfiguration(const Model&, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    return ComputeCczcConfiguration(positions, *config);
}

int32_t KyS4D_CCZC::ConvertToConfiguration(const Model& m, const CoordinateJet* in,
                                           const McsConfiguration& requested, CoordinateJet* out) {
    if (in == nullptr || out == nullptr) return kMissingInput;
    const double positions[4] = {in[0].pos, in[1].pos, in[2].pos, in[3].pos};
    McsConfiguration own = MakeMcsConfiguration();
    ComputeCczcConfiguration(positions, own);
    CopyCoordinateJets(out, in, 4);
    if (requested.half[0] == own.half[0]) return 0;
    return FlipArmKeepingHeading(m.armLength[0], m.armLength[1], in, 0, 3, out);
}

int32_t ConvertCczcToConfiguration(CTrafoCore<KyS4D_CCZC>& core, const CoordinateJet* in,
                                   const McsConfiguration& requested, CoordinateJet* out) {
    ActiveModelGuard<CKinParamBlock<CS4dCczcModel>> guard(core.parameters());
    if (guard.result() < 0) return guard.result();
    return KyS4D_CCZC::ConvertToConfiguration(guard->model, in, requested, out);
}
