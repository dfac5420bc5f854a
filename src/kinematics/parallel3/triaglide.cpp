/*
 * Relates three vertical slider positions to the position of a plate that does not turn. The
 * forward shifts the slider joints by the plate offsets, so that the three arms become spheres of
 * one radius meeting in the TCP, and leaves the rest to the shared closure. The inverse needs no
 * closure: with the TCP known, each slider follows alone from its arm's horizontal reach. Each
 * direction reads its own words of the configuration record, and both derive the passive angles
 * last, from the solved positions.
 */
#include "kinematics/parallel3/triaglide.h"

#include "charts/classes/low_dof_charts.h"
#include "kinematics/base/chart_conversion.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "kinematics/kernels/jet_orders.h"
#include "kinematics/kernels/three_arm_closure.h"
#include "kinematics/parallel3/translating_platform.h"
#include "math/frames/frame_algebra.h"

#include <cmath>

namespace {
namespace triaglide_detail {

// Solves the sphere equation for q_i: q = Z + s sqrt(L^2 - e^2 - f^2), with e and f the arm's
// horizontal offsets. N is the highest derivative carried, so the rates come out of the same jet
// arithmetic as the position. With L = 5, e = 3, f = 0 and Z = -10 the vertical extent is 4, and q
// is -6 for s = 1 or -14 for s = -1.
template <int N>
int32_t InverseOrder(const CTriaglideModel& m, const CoordinateJet* xyz, const McsConfiguration* config,
                     CoordinateJet* q) {
    using namespace kin_jets;
    const double l2 = m.armLength * m.armLength;
    for (int i = 0; i < 3; ++i) {
        CoordinateJet e = xyz[0], f = xyz[1];
        // Plate offsets and guides are constant, so they shift the position and not the rates; the
        // same holds for L^2 below.
        e.pos += m.platformPoint[i].x - m.railPoint[i].x;
        f.pos += m.platformPoint[i].y - m.railPoint[i].y;
        // The square of the arm's vertical extent.
        CoordinateJet d = Scale<N>(Add<N>(Square<N>(e), Square<N>(f)), -1.0);
        d.pos += l2;
        // Negated so that a NaN is refused together with an arm too short for its horizontal
        // reach.
        if (!(d.pos >= 0.0)) return kTriaglideMissingInput;
        // A level arm: the rates would divide by its zero extent.
        if (N > 0 && !(d.pos > 0.0)) return kTriaglideMissingInput;
        const CoordinateJet w = Sqrt<N>(d);
        // A null record counts as any value other than 1 and puts the slider above its plate
        // joint.
        const double s = config != nullptr && config->half[i] == 1 ? -1.0 : 1.0;
        const CoordinateJet qi = Add<N>(xyz[2], Scale<N>(w, s));
        // Clears the whole jet first, so orders above N read 0 instead of values from an earlier
        // call.
        q[i] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k <= N; ++k) At(q[i], k) = At(qi, k);
    }
    return 0;
}

}  // namespace triaglide_detail
}  // namespace

const uint16_t* KyP3D_3Ztriaglide::DofCodes() {
    static const uint16_t codes[3] = {0x31, 0x31, 0x31};
    return codes;
}

const uint16_t* KyP3D_3Ztriaglide::InternalJointCodes() {
    static const uint16_t codes[6] = {0x64, 0x54, 0x64, 0x54, 0x64, 0x54};
    return codes;
}

void KyP3D_3Ztriaglide::PassiveJoints(const Model& m, const double* q, const Vec3& tcp, double* out) {
    for (int i = 0; i < 3; ++i) {
        const Vec3 v = {tcp.x + m.platformPoint[i].x - m.railPoint[i].x, tcp.y + m.platformPoint[i].y - m.railPoint[i].y,
                        tcp.z - (m.railPoint[i].z + q[i])};
        SphericalAnglesOfVec3(v, out[2 * i], out[2 * i + 1]);
    }
}

int32_t KyP3D_3Ztriaglide::Forward(const Model& m, CalcContext& context) {
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    const CoordinateJet* q = context.dofJets;
    CThreeArmClosure closure;
    CoordinateJet lengths[3];
    for (int i = 0; i < 3; ++i) {
        // From |P + T_i - S_i| = L the sphere about P has its centre at S_i - T_i. Just the z of
        // that centre moves, with the slider's own rates, while the radius stays constant.
        closure.anchors[i] = {{m.railPoint[i].x - m.platformPoint[i].x, m.railPoint[i].y - m.platformPoint[i].y, q[i].pos},
                              {0.0, 0.0, q[i].vel},
                              {0.0, 0.0, q[i].acc},
                              {0.0, 0.0, q[i].jerk}};
        lengths[i] = {m.armLength, 0.0, 0.0, 0.0};
    }
    // Without a record the lower intersection is taken, the same as for a branch word other than
    // 1.
    const bool upper = context.configRecord != nullptr && context.configRecord->branch == 1;
    CoordinateJet xyz[3] = {};
    HRESULT code = SolveClosureUpTo(closure, lengths, upper, top, xyz);
    if (code < 0) return code;
    code = ChartJetsToFrameState(kMcsXyzLayout, top, xyz, context.mechanismFrameState);
    if (code < 0) return code;
    double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
    PassiveJoints(m, positions, context.mechanismFrameState.pose.t, context.auxOutputs);
    return code;
}

int32_t KyP3D_3Ztriaglide::Inverse(const Model& m, CalcContext& context) {
    namespace d = triaglide_detail;
    const FrameState& f = context.mechanismFrameState;
    int32_t code = CheckTranslatingFrame(f);
    if (code < 0) return code;
    const int top = TwoAxisHighestOrder(context.orderFlags);
    if (top == 0) return 0;
    CoordinateJet xyz[3];
    TcpJetsOfFrame(f, top, xyz);
    CoordinateJet* q = context.dofJets;
    switch (top) {
    case 1: code = d::InverseOrder<0>(m, xyz, context.configRecord, q); break;
    case 2: code = d::InverseOrder<1>(m, xyz, context.configRecord, q); break;
    case 3: code = d::InverseOrder<2>(m, xyz, context.configRecord, q); break;
    default: code = d::InverseOrder<3>(m, xyz, context.configRecord, q); break;
    }
    if (code < 0) return code;
    // Uses the sliders just solved, so the angles belong to the chosen arm words.
    const double positions[3] = {q[0].pos, q[1].pos, q[2].pos};
    const Vec3 tcp = {xyz[0].pos, xyz[1].pos, xyz[2].pos};
    PassiveJoints(m, positions, tcp, context.auxOutputs);
    return 0;
}

int32_t KyP3D_3Ztriaglide::SolutionConfiguration(const Model&, const double*, McsConfiguration* config) {
    if (config == nullptr) return 0;
    // Any word other than 1 selects the lower plate in the forward and the slider above its joint
    // in the inverse, so 2 names the default in both directions. The positions are not looked at.
    config->branch = 2;
    for (int i = 0; i < 3; ++i) config->half[i] = 2;
    return 0;
}
