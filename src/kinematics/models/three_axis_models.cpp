/*
 * Gives the serial three-axis machines their parameter checks, parameter tables, derived axis data
 * and coupling records, and splits off the constant frames around a planar chart.
 * CXyzModel::DerivedValues relies on the determinant test in its ParameterCheck for an invertible
 * axis matrix. For the planar arm, StaticFrameParts composes the two outer frames and
 * UpdateStaticFramesPlanar reduces them to the parts handed to the chart.
 */
#include "kinematics/models/three_axis_models.h"

#include "charts/base/chart_codes.h"
#include "charts/classes/chart_factory.h"
#include "charts/classes/mcs_chart_classes.h"
#include "kinematics/base/kin_node_graph.h"
#include "math/frames/frame_algebra.h"
#include "math/linalg/fixed_matrix.h"

#include <cmath>

namespace {
namespace three_axis_models_detail {

// Read in pairs: entry k couples row kCouplingRows[k] with column kCouplingColumns[k]. The order
// has to match couplingCoeff and the ids counted from kPidCouplingMatrixValue1, so k = 4 is (0, 2)
// under 0x05010184.
constexpr uint32_t kCouplingRows[6] = {0, 1, 2, 0, 0, 1};
constexpr uint32_t kCouplingColumns[6] = {0, 1, 2, 1, 2, 2};

double Determinant(const Vec3* a) { return Dot(a[0], Cross(a[1], a[2])); }

}  // namespace three_axis_models_detail
}  // namespace

bool HasDistalMassAndZInertia(const CFiveLinkModel& m) {
    // Mass and inertia are judged separately, so link 3 with mass and no z inertia still counts
    // when link 4 brings the inertia.
    const bool mass = m.linkBody[3].values[9] > kThreeAxisMassThreshold || m.linkBody[4].values[9] > kThreeAxisMassThreshold;
    const bool inertia =
        m.linkBody[3].values[2] > kThreeAxisInertiaThreshold || m.linkBody[4].values[2] > kThreeAxisInertiaThreshold;
    return mass && inertia;
}

// ---- KyS3D_CCC ----

int32_t CCccModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    if (!(armLength[0] > 0.0))
        text = "Invalid parameter in KyS3D_CCC (OID: 0x%08x)! Inner arm ArmLength must be > 0!";
    else if (!(armLength[1] > 0.0))
        text = "Invalid parameter in KyS3D_CCC (OID: 0x%08x)! Center arm ArmLength must be > 0!";
    else if (!(armLength[2] >= 0.0))
        text = "Invalid parameter in KyS3D_CCC (OID: 0x%08x)! Outer arm ArmLength must be >= 0!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kThreeAxisParameterInvalid;
}

void CCccModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 3; ++i) RegisterArrayParam8(table, kPidArmLength1 + i, FieldOffset(origin, armLength), i);
    RegisterParam4(table, kPidCouplingMatrixEnable, FieldOffset(origin, &couplingEnabled));
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam8(table, kPidCouplingMatrixValue1 + i, FieldOffset(origin, couplingCoeff), i);
}

int32_t CCccModel::PrepareCoupling(CTrafoCoreBase* node) {
    namespace d = three_axis_models_detail;
    if (couplingEnabled == 0 || node == nullptr) return 0;
    RtSharedPtr<IKinNodeGraph> graph = node->GetNodeGraphHandle();
    if (!graph) return 0;
    // All six records go in before the single refresh below, and a failed registration does not
    // stop the rest.
    for (int i = 0; i < 6; ++i) {
        const KinLinkRecord record = {kKinLinkRecordKindDofLink, node->nodeId(), d::kCouplingRows[i],
                                      d::kCouplingColumns[i], couplingCoeff[i]};
        (void)graph->RegisterLinkRecord(record);
    }
    return graph->RefreshNodeChains(node->nodeId());
}

// ---- KyS3D_XYZ ----

int32_t CXyzModel::DerivedValues() {
    // The axes become the columns of a, so a maps axis values to a position and its inverse maps
    // back. With localAxis[0] = (2, 0, 0) and the other two at their defaults, axisLength[0] is 2,
    // unitAxis[0] is (1, 0, 0) and axisMatrixInverse[0][0] is 0.5: x = 4 gives axis value 2.
    FixedMatrix<3> a;
    for (int c = 0; c < 3; ++c) {
        unitAxis[c] = localAxis[c];
        NormalizeVec3(unitAxis[c]);
        axisLength[c] = std::sqrt(Dot(localAxis[c], localAxis[c]));
        a(0, c) = localAxis[c].x;
        a(1, c) = localAxis[c].y;
        a(2, c) = localAxis[c].z;
    }
    FixedMatrix<3> inverse;
    int32_t status = 0;
    InvertMatrix3x3(a, status, inverse, 0.0);
    // The check admits only sets with a positive determinant: a failure
    // here keeps the last inverse.
    if (status != kMatrixOk) return 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) axisMatrixInverse[r][c] = inverse(r, c);
    return 0;
}

int32_t CXyzModel::ParameterCheck(const char** message) {
    // The sign matters as well as the size: exchanging the default x and y axes gives -1 and is
    // refused. NaN fails the comparison too.
    if (three_axis_models_detail::Determinant(localAxis) > 0.0) return 0;
    if (message != nullptr) *message = "Invalid parameter in KyS3D_XYZ (OID: 0x%08x)! Local axis must be linearly independent!";
    return kThreeAxisParameterInvalid;
}

bool CXyzModel::HasDynamicsParameters() const {
    return linkBody[3].values[9] > kThreeAxisMassThreshold || linkBody[4].values[9] > kThreeAxisMassThreshold;
}

void CXyzModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 3; ++i) RegisterParam24(table, kPidLocalAxis1 + i, FieldOffset(origin, &localAxis[i]));
}

// ---- KyS3D_XYC ----

int32_t CXycModel::ParameterCheck(const char** message) {
    if (armLength >= 0.0) return 0;
    if (message != nullptr) *message = "Invalid parameter in KyS3D_XYC (OID: 0x%08x)! ArmLength must be >= 0!";
    return kThreeAxisParameterInvalid;
}

void CXycModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidArmLength1, FieldOffset(origin, &armLength), 0);
}

// ---- charts ----

RtSharedPtr<CMcsChart> CreateXyzChart() { return CreateMcsChart3D(kMcsChartXYZ); }
RtSharedPtr<CMcsChart> CreateXycChart() { return CreateMcsChart3D(kMcsChartXYC); }

void StaticFrameParts(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, Frame3x4& a, Frame3x4& t) {
    a = f;
    Frame3x4 base;
    model.GetBaseFrame(base);
    PostMultiplyFrame(a, base);
    t = model.toolFrame;
    PostMultiplyFrame(t, g);
    if (model.hasParent()) {
        FrameState parent;
        model.GetParentFrameState(parent);
        // The translation has to be composed first, since it needs T's rotation from before the
        // parent's is multiplied in.
        t.t = t.t + Rotate(t.R, parent.pose.t);
        PostMultiplyRotation(t.R, parent.pose.R);
    }
}

int32_t UpdateStaticFramesPlanar(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, CMcsChart& chart) {
    const uint32_t type = chart.GetChartType();
    if (type != kMcsChartXYC && type != kMcsChartXYZ) return 0;
    Frame3x4 a, t;
    StaticFrameParts(model, f, g, a, t);
    const Vec3 p = a.t + Rotate(a.R, model.baseOffset);
    const Vec3 za = Column(a.R, 2);
    // Only the height along A's z axis is kept. With A.R the identity and p = (100, 50, 30), the
    // first frame gets (0, 0, 30) and the in-plane 100 and 50 are left out.
    McsOptionalFrame first = {{a.R, Dot(za, p) * za}, 1};
    McsOptionalFrame second = {{t.R, {0.0, 0.0, t.t.z}}, 1};
    // A vertical x axis of A: the planar angle is measured a quarter turn on.
    const double ax = a.R(2, 0);
    if (std::fabs(std::fabs(ax) - 1.0) <= 1e-12) {
        // The opposite turns cancel around a turn about z, since Rz(-alpha) Rz(c) Rz(alpha) =
        // Rz(c). Both translations can stay as they are: a turn about z moves neither A's z axis
        // nor (0, 0, z).
        const double alpha = (ax > 0.0 ? 1.0 : -1.0) * 1.5707963267948966;
        RotationMatrix rz;
        RotationAboutZ(rz, -alpha);
        PostMultiplyRotation(first.frame.R, rz);
        RotationAboutZ(rz, alpha);
        RotationMatrix r = rz;
        PostMultiplyRotation(r, t.R);
        second.frame.R = r;
    }
    // The cast is unchecked and rests on the type test at the top: a chart type admitted there
    // must be a CMcsFramedChart.
    auto& framed = static_cast<CMcsFramedChart&>(chart);
    framed.left = first;
    framed.right = second;
    return 0;
}

// ---- KyS3D_ZCCc ----

void CZcccModel::BuildParamTable(FieldTable& table, const void* origin) const {
    CCcComponentModel::BuildParamTable(table, origin);
    RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
}

// Unlike in CZcModel, the coupling starts enabled, with factor -1. On a node with fewer than three
// DOFs, ApplyAxisCoupling skips the record for DOF 2 and only refreshes the chains.
int32_t CZcccModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 1, 2); }
