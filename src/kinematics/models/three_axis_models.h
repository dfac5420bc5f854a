// Models of the serial three-axis machines on the five-link base: the
// planar three-joint arm (three arm lengths, the joints' direction flags and
// the symmetric coupling matrix between the joints), the Cartesian machine
// with free axis directions, the X-Y table with a C axis and an arm, and the
// lifted two-link arm on the CC-component (no link bodies).
// Besides: the XYZ and XYC chart creators and the static frames of the
// planar arm's chart.
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/models/cc_component_model.h"
#include "kinematics/models/five_link_models.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr uint32_t kPidArmLength1 = 0x05010020;  // to 0x05010022
inline constexpr uint32_t kPidCouplingMatrixEnable = 0x0501016A;
inline constexpr uint32_t kPidCouplingMatrixValue1 = 0x05010180;  // to 0x05010185
inline constexpr uint32_t kPidLocalAxis1 = 0x05010020;            // to 0x05010022
inline constexpr int32_t kThreeAxisParameterInvalid = static_cast<int32_t>(0x98118156u);
inline constexpr double kThreeAxisMassThreshold = 1e-9;
inline constexpr double kThreeAxisInertiaThreshold = 1e-12;

// (mass of link 3 or 4 above 1e-9) and (z inertia of link 3 or 4 above 1e-12).
bool HasDistalMassAndZInertia(const CFiveLinkModel& model);

class CCccModel : public CFiveLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return HasDistalMassAndZInertia(*this); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // The six coupling entries for the node, their results unused, then the
    // refresh of the chains holding it (whose result is the result); 0 when
    // disabled or detached.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    // +1 or -1 for a joint's direction flag.
    double Sign(int joint) const { return jointFlag[joint] != 0 ? 1.0 : -1.0; }

    double armLength[3] = {0.0, 0.0, 0.0};  // inner, center, outer
    uint8_t jointFlag[3] = {1, 1, 1};
    uint32_t couplingEnabled = 1;
    // (0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 2).
    double couplingCoeff[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
};

class CXyzModel : public CFiveLinkModel {
public:
    CXyzModel() { offsetInLinksOnly = 1; }
    // Unit axes, the inverse of the axis matrix and the axis lengths.
    int32_t DerivedValues() override;
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    Vec3 localAxis[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    Vec3 unitAxis[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    // Row c maps a position to the value of axis c when the axes are the
    // local axes as given.
    double axisMatrixInverse[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    double axisLength[3] = {1.0, 1.0, 1.0};
};

class CXycModel : public CFiveLinkModel {
public:
    CXycModel() { offsetInLinksOnly = 1; }
    int32_t ParameterCheck(const char** message) override;
    bool HasDynamicsParameters() const override { return HasDistalMassAndZInertia(*this); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double armLength = 0.0;
};

// The lifted two-link arm: the CC-component's lengths and check, the one
// coupling entry between the arm axes.
class CZcccModel : public CCcComponentModel {
public:
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // Entry (1, 2) with the coupling factor (the axis coupling of the
    // two-axis machines).
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;

    AxisCouplingParams coupling = {1, -1.0};
};

RtSharedPtr<CMcsChart> CreateXyzChart();
RtSharedPtr<CMcsChart> CreateXycChart();

// What the static frames of a chart start from: A = F * base frame and
// T = tool frame * G, the moving parent's pose composed onto T.
void StaticFrameParts(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, Frame3x4& a, Frame3x4& t);

// The planar arm's XYC chart cannot hold a height: its two static frames
// take the constant parts, the first (A.R, h z_A) from F times the base frame
// with the offset, the second (T.R, (0, 0, T.t.z)) from the tool frame times
// G (and the moving parent's pose). Charts without the two frames are left
// alone. Always 0.
int32_t UpdateStaticFramesPlanar(const CKinModelBase& model, const Frame3x4& f, const Frame3x4& g, CMcsChart& chart);
