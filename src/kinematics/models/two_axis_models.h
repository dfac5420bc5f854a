// Models of the serial two-axis transformations and what their classes
// share: the link-record bases (four links: base, two axes, tool; five for
// the wheel chain), the class models with their parameters, checks and
// derived values, the axis coupling some classes hand to the physical
// configuration, the configuration words their inverses read and write,
// and the XY and ZC charts their machine coordinates live in.
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/axis_link_binding.h"
#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/link_record_model.h"
#include "kinematics/base/chart_conversion.h"
#include "math/frames/frame_algebra.h"

#include <cstdint>

inline constexpr uint32_t kPidTwoAxisP20 = 0x05010020;
inline constexpr uint32_t kPidTwoAxisP21 = 0x05010021;
inline constexpr uint32_t kPidTwoAxisP22 = 0x05010022;
inline constexpr uint32_t kPidTwoAxisP23 = 0x05010023;
inline constexpr uint32_t kPidTwoAxisOffsetVector = 0x05010150;
inline constexpr uint32_t kPidXyAxisAngle = 0x05010060;
inline constexpr uint32_t kPidAxisCouplingEnable = 0x0501016A;
inline constexpr uint32_t kPidAxisCouplingFactor = 0x05010080;
inline constexpr uint32_t kMcsChartTypeZc = 515;
inline constexpr double kTwoAxisDegToRad = 0.01745329251994329;
inline constexpr double kTwoAxisMassThreshold = 1e-9;
inline constexpr double kTwoAxisInertiaThreshold = 1e-12;

// A new chart of type 512 (x, y) resp. 515 (z, c) into `out`; empty when the
// chart factory gives none.
RtSharedPtr<CMcsChart>& CreateXyChart(RtSharedPtr<CMcsChart>& out);
RtSharedPtr<CMcsChart>& CreateZcChart(RtSharedPtr<CMcsChart>& out);

// ---- configuration words ----
// floor((angle + pi) / 2 pi), saturated to 32 bits; 0 for NaN.
int32_t TurnsOfAngle(double angle);
// Kind 5, the turns of the angle and the two words after them cleared; a
// null record is left alone. Returns 0.
int32_t WriteTurnsConfiguration(McsConfiguration* config, double angle);
// The elbow word (1 or 2); a null record is left alone. Returns 0.
int32_t WriteElbowConfiguration(McsConfiguration* config, int32_t elbow);
// The elbow word of a record; 0 (none) for a null one.
int32_t ElbowOf(const McsConfiguration* config);

// ---- axis coupling ----
// A fixed ratio between an actuator slot and a DOF of the node, handed to
// the physical configuration at every validation while enabled.
struct AxisCouplingParams {
    int32_t couplingEnabled;
    double couplingFactor;
};
// Registers 0x0501016A (4 bytes) and 0x05010080 (8 bytes) at `offset`.
void RegisterAxisCouplingParams(FieldTable& table, uint64_t offset);
// Disabled or no node: 0. Otherwise the DOF link (actuator -> DOF, factor)
// goes to the configuration (its result is not used) and the node's chains
// are refreshed; that refresh is the result (0 outside any configuration).
int32_t ApplyAxisCoupling(const AxisCouplingParams& params, CTrafoCoreBase* node, uint32_t actuator,
                          uint32_t dof);

// ---- link-record bases ----
// Four links; the dynamics need mass beyond the first axis and, for a rotary
// second axis, inertia about it (element 0, 1, 2 for A, B, C); -1: mass only.
class CFourLinkModel : public CLinkRecordModel<4> {
public:
    explicit CFourLinkModel(int inertiaElement) : inertiaElement_(inertiaElement) {}
    bool HasDynamicsParameters() const override;
    int inertiaElement() const { return inertiaElement_; }

private:
    int inertiaElement_;
};

using CFiveLinkModel = CLinkRecordModel<5>;

// Carriage and arm: x = X + L cos C, y = L sin C.
class CXcModel : public CFourLinkModel {
public:
    CXcModel() : CFourLinkModel(2) {}
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double armLength = 0.0;
};

// Coaxial slide and turn; the coupling hands actuator 1 -> DOF 0.
class CZcModel : public CFourLinkModel {
public:
    CZcModel() : CFourLinkModel(2) {}
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    AxisCouplingParams coupling = {0, 0.0};
};

// Skewed slides: axis 2 along (-sin a, cos a, 0). Rows of skewMatrix are the
// x and y of the axes' directions (row 0 stays (1, 0, 0)), skewInverse maps
// x, y back to q1, q2.
class CXyModel : public CFourLinkModel {
public:
    CXyModel() : CFourLinkModel(-1) {}
    int32_t DerivedValues() override;
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double axisAngle = 0.0;
    double skewMatrix[2][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    double skewInverse[2][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
};

// Two rotary axes with an offset frame (the CB and CA kinds also carry p23).
class COffsetFrameModel : public CFourLinkModel {
public:
    COffsetFrameModel(int inertiaElement, bool withP23) : CFourLinkModel(inertiaElement), withP23_(withP23) {}
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double p23 = 0.0;
    Vec3 offsetVector = {0.0, 0.0, 0.0};
    Frame3x4 offsetFrame = kIdentityFrame;

private:
    bool withP23_;
};
class CCbModel : public COffsetFrameModel {
public:
    CCbModel() : COffsetFrameModel(1, true) {}
};
class CCaModel : public COffsetFrameModel {
public:
    CCaModel() : COffsetFrameModel(0, true) {}
};
class CBcModel : public COffsetFrameModel {
public:
    CBcModel() : COffsetFrameModel(2, false) {}
};
class CAbModel : public COffsetFrameModel {
public:
    CAbModel() : COffsetFrameModel(1, false) {}
};

// The wheel chain on five links; every radius must be positive.
class CCCc2Model : public CFiveLinkModel {
public:
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double wheelRadius[3] = {0.0, 0.0, 0.0};

private:
    // The check's message with the wheel's number in it (the object id's
    // placeholder kept).
    char message_[112] = {};
};

// Rotating coordinates: the line of travel passes the centre at
// centrePosition (p20), offset sideways by lineOffset (p21).
class CRefXcModel : public CKinModelBase {
public:
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double centrePosition = 0.0;
    double lineOffset = 0.0;
};
