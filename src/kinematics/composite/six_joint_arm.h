// The six-joint composite arm Ky_CBBCB (axes z, y, y, z, y, z at zero
// angles): its model, the inverse dispatch between the closed-form members
// and the numeric solvers, and the search for the wrist selectors of a
// configuration. The kinematics themselves (forward, closed-form members,
// numeric solvers, the configuration of an arm without wrist offset) are
// the members of CbbcbSolvers (six_joint_kinematics.cpp, installed from the
// start; a test may swap the table, and a missing member answers
// 0x80004001).
//
// Links: 0 the base frame, 1 to 6 the joint links, 7 the tool end.
#pragma once

#include "charts/base/chart_records.h"
#include "charts/base/mcs_chart.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/models/serial_dynamics.h"
#include "kinematics/base/link_record_model.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCbbcbJointCount = 6;
inline constexpr uint32_t kPidCbbcbArmLength1 = 0x05010020;  // to 0x05010022
inline constexpr uint32_t kPidCbbcbShoulderOffset = 0x05010023;
inline constexpr uint32_t kPidCbbcbLateralOffset = 0x05010024;
inline constexpr uint32_t kPidCbbcbElbowOffset = 0x05010025;
inline constexpr uint32_t kPidCbbcbWristLateralOffset = 0x05010026;
inline constexpr uint32_t kPidCbbcbSetting1 = 0x05010070;  // to 0x05010075
inline constexpr int32_t kCbbcbMissingInput = static_cast<int32_t>(0x98118F43u);
inline constexpr int32_t kCbbcbNoOutput = static_cast<int32_t>(0x98118F8Eu);
inline constexpr int32_t kCbbcbNoWristConfiguration = static_cast<int32_t>(0x98118F65u);
inline constexpr int32_t kCbbcbNoSolver = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t kCbbcbNoRoot = static_cast<int32_t>(0x98118159u);
inline constexpr int32_t kCbbcbDegenerate = static_cast<int32_t>(0x9811815Cu);
inline constexpr int32_t kCbbcbWristSingular = static_cast<int32_t>(0x98114C01u);
// A wrist centre on the first axis or inside the lateral-offset cylinder.
inline constexpr int32_t kCbbcbCentreUnplaceable = static_cast<int32_t>(0x98118F8Eu);
inline constexpr uint32_t kCbbcbChartType = 1541;

// Raw pose: Rz(s0 q0) Tx(shoulder) Ry(s1 q1) Tz(arm1) Ry(s2 q2)
// Tr(-elbow, lateral, 0) Rz(s3 q3) Tz(arm2) Ry(s4 q4) Tr(0, wristLateral,
// arm3) Rz(s5 q5). Eight link records: base, six joint links, tool end.
class CKyCbbcbModel : public CLinkRecordModel<8> {
public:
    int32_t ParameterCheck(const char** message) override;
    // The forearm's effective length and angle from arm2 and the elbow
    // offset, the turn of the offset in the arm plane and its ratio.
    int32_t DerivedValues() override;
    // (mass of link 6 or 7 above 1e-9) and (Izz of link 6 or 7 above 1e-15).
    bool HasDynamicsParameters() const override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    double Sign(uint32_t joint) const { return jointSign[joint] != 0 ? 1.0 : -1.0; }

    double armLength1 = 0.0;
    double armLength2 = 0.0;
    double armLength3 = 0.0;
    double shoulderOffset = 0.0;
    double lateralOffset = 0.0;
    double elbowOffset = 0.0;
    int32_t settings[6] = {0, 0, 0, 0, 0, 0};
    double forearmLength = 0.0;
    double forearmAngle = 0.0;
    double wristLateralOffset = 0.0;
    uint8_t jointSign[kCbbcbJointCount] = {1, 1, 1, 1, 1, 1};
    double offsetSin = 0.0, offsetCos = 1.0;
    double offsetRatio = 0.0;
};

// Every root the enumeration meets keeps a slot; running out ends the search.
inline constexpr uint32_t kCbbcbRootSlots = 16;
inline constexpr uint32_t kCbbcbSignCodes = 16384;

// The arm's part of a calculation context: the configuration index a
// numeric solve with configuration reads, and the numeric solver's scratch.
struct CbbcbContextPart {
    int32_t configurationIndex;
    uint8_t configurationSet;
    // Cleared by an evaluation that left the reachable region.
    uint8_t solutionValid;
    int32_t validRootCount;
    uint32_t rootCount;
    // Residual and boundary evaluations of the request.
    uint32_t evaluations;
    double boundarySeed;
    double roots[kCbbcbRootSlots];
    int8_t signCache[kCbbcbSignCodes];
};
inline constexpr size_t kCbbcbPartOffset = (sizeof(CalcContext) + 15) / 16 * 16;
inline constexpr size_t kCbbcbContextSize = kCbbcbPartOffset + sizeof(CbbcbContextPart);
// The part of a context of the arm's size.
CbbcbContextPart& CbbcbPartOf(CalcContext& context);

// The kinematic members the dispatch and the search call.
struct CbbcbSolvers {
    using InverseMember = int32_t (*)(const CKyCbbcbModel&, const FrameState& target, CoordinateJet* out,
                                      CalcContext&);
    // Closed forms without wrist offset, by order: position .. jerk.
    InverseMember inverse[4];
    // Into the context's DOF jets, for its raw model frame state.
    int32_t (*solveNumeric)(const CKyCbbcbModel&, CalcContext&);
    int32_t (*solveNumericWithConfiguration)(const CKyCbbcbModel&, CalcContext&);
    int32_t (*configurationNoWristOffset)(const CKyCbbcbModel&, const double* q, McsConfiguration&);
    using ForwardMember = int32_t (*)(const CKyCbbcbModel&, const CoordinateJet* q, FrameState& out, CalcContext&);
    // The raw pose and its twists, by order: position .. jerk.
    ForwardMember forward[4];
};
void SetCbbcbSolvers(const CbbcbSolvers& solvers);
const CbbcbSolvers& GetCbbcbSolvers();
// The arm's own kinematics, the table installed from the start.
CbbcbSolvers CbbcbKinematics();
// Elbow (half[0]) and front (half[1]) selectors of the joints.
void CbbcbArmSelectors(const CKyCbbcbModel& m, const double* q, McsConfiguration& record);

// The functions whose roots in q6 are the offset wrist's solutions, for a
// raw target frame and the record's elbow and front selectors: the residual
// R, the reach discriminant J and the lateral ratio B. `out` gets the value
// and up to `order` (0 .. 2) derivatives by q6; false when the evaluation
// left the reachable region.
enum class CbbcbOffsetFunction { kResidual, kReach, kLateral };
bool EvalCbbcbOffsetFunction(CbbcbOffsetFunction f, const CKyCbbcbModel& m, const FrameState& target,
                             const McsConfiguration* config, double q6, int order, double* out);

struct Ky_CBBCB {
    using Model = CKyCbbcbModel;
    static constexpr uint32_t kDofCount = kCbbcbJointCount;
    static constexpr int32_t kMissingInput = kCbbcbMissingInput;
    static constexpr size_t kContextSize = kCbbcbContextSize;

    static const uint16_t* DofCodes();
    using Dynamics = SerialDynamics<Ky_CBBCB, kCbbcbJointCount>;
    static constexpr uint32_t kCoreClassId = 0x05010132;
    static constexpr uint32_t kMcsChartType = kCbbcbChartType;
    static constexpr bool kModelHoldsLinkBodies = true;

    static int32_t Forward(const Model& m, CalcContext& c);
    static int32_t Inverse(const Model& m, CalcContext& c);
    static int32_t SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config);
    // The forward of the context's DOF jets, then the inverse of that pose
    // in `config` (the context's own record restored on every path); the
    // six joint jets into `out` on success. 0x98118F43 without jets, record
    // or output.
    static int32_t InverseWithConfiguration(const Model& m, CalcContext& c, const McsConfiguration* config,
                                            CoordinateJet* out);

    // With a wrist offset the numeric solver (with the configuration index
    // 2 [half[2] = 1] + [half[3] = 1] when both wrist selectors are set);
    // without one the closed form of the context's highest order, its jets
    // then turned by the joint signs.
    static int32_t SolveInverse(const Model& m, const FrameState& target, CoordinateJet* out, CalcContext& c);
    // Elbow and front selectors from the joints; with record.branch set also
    // the wrist selectors of the first trial, in the order (2, 2), (2, 1),
    // (1, 2), (1, 1), whose inverse gives the joints back (0x98118F65 when
    // none does). Only then a private context is allocated.
    static int32_t FindWristConfiguration(const Model& m, const double* q, McsConfiguration& record);

    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }

    // The joint links' local states for the signed jets, each relative to
    // the link before, and the end (identity).
    static void JointLinkStates(const Model& m, const CoordinateJet* q, FrameState* joints, FrameState& end);
    static void LinkFrames(const Model& m, const CalcContext& c, Frame3x4* links);
    static void LinkStates(const Model& m, const CalcContext& c, FrameState* links);
    static int32_t EvaluateLinkFrames(const Model& m, const CoordinateJet* jets, FrameState* local);
    static int32_t EvaluateForwardState(const Model& m, CalcContext& c);
    static double JointForce(const Model& m, uint32_t joint, const Twist& wrench);
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces);
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& first, const Frame3x4& second);

    static RtSharedPtr<CTrafoCore<Ky_CBBCB>> CreateCore();
};

// A new, unstarted core; raises 0xE8910102 when memory runs out.
void CreateArmCore(RtSharedPtr<CTrafoCore<Ky_CBBCB>>& out);

// Compiled once, in six_joint_arm.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<Ky_CBBCB>;
extern template class CTrafoCore<Ky_CBBCB>;
