/*
 * Checks and prepares the model of a six-joint arm and routes its forward and inverse to a shared
 * table of solvers, indexed by the highest order asked for. The wrist's lateral offset decides the
 * path of the inverse: without it a closed form fills the caller's jets, with it a numeric solver
 * works inside the context. DerivedValues must have run on the current lengths before the arm
 * selectors are formed. The wrist configuration of given joints is found by solving their own
 * frame again on each wrist branch until the joints come back.
 */
#include "kinematics/composite/six_joint_arm.h"

#include "kinematics/kernels/jet_orders.h"
#include "runtime/component/parameter_bindings.h"
#include "runtime/services/memory.h"

#include <cmath>
#include <cstring>

namespace {
namespace six_joint_arm_detail {

using namespace jet_orders;

// Below it the wrist has no lateral offset and the closed form holds.
constexpr double kWristOffsetTolerance = 1e-12;
// Below it the forearm counts as straight.
constexpr double kElbowOffsetTolerance = 1e-8;
// Joint values within it (modulo a turn) count as equal.
constexpr double kJointMatchTolerance = 1e-6;

constexpr double kMassThreshold = 1e-9;
constexpr double kInertiaThreshold = 1e-15;

CbbcbSolvers& Table() {
    // Filled on first use and then shared by all arms, so SetCbbcbSolvers changes the solvers for
    // each of them.
    static CbbcbSolvers table = CbbcbKinematics();
    return table;
}

int32_t Refuse(const char* text, const char** message) {
    if (message != nullptr) *message = text;
    return static_cast<int32_t>(0x98118156u);
}

// fmod keeps the sign of x, so one turn is added and reduced again: -1 becomes about 5.283.
double Turned(double x) { return std::fmod(std::fmod(x, kTwoPi) + kTwoPi, kTwoPi); }

bool SameJoint(double a, double b) {
    const double d = Turned(a) - Turned(b);
    // The shorter way round between the two angles. For 1e-7 and -1e-7 the difference d is almost
    // a full turn, yet this gives 2e-7 and they match.
    return kPi - std::fabs(std::fabs(d) - kPi) <= kJointMatchTolerance;
}

void ApplyJointSigns6(const CKyCbbcbModel& m, CoordinateJet* jets) {
    for (uint32_t i = 0; i < kCbbcbJointCount; ++i) {
        const double s = m.Sign(i);
        jets[i] = {s * jets[i].pos, s * jets[i].vel, s * jets[i].acc, s * jets[i].jerk};
    }
}

// A zero-filled context of the arm's size, set up like a pooled one, freed
// with the object.
class PrivateContext {
public:
    // The block has kCbbcbContextSize bytes because the solvers' own part lies inside it at a
    // fixed offset, see CbbcbPartOf. It is cleared before the set-up calls, which would otherwise
    // meet raw memory.
    explicit PrivateContext(const KinEvalRequest& request) : raw_(MemAllocOrRaise(kCbbcbContextSize)) {
        std::memset(raw_, 0, kCbbcbContextSize);
        context_ = static_cast<CalcContext*>(raw_);
        InitCalcContext(*context_, -1);
        BindCalcContextRequest(*context_, request);
    }
    ~PrivateContext() { MemFree(raw_); }
    // A copy would free the same block twice.
    PrivateContext(const PrivateContext&) = delete;
    PrivateContext& operator=(const PrivateContext&) = delete;
    CalcContext& get() { return *context_; }

private:
    void* raw_;
    CalcContext* context_;
};

}  // namespace six_joint_arm_detail
}  // namespace

// ---- model ----

int32_t CKyCbbcbModel::ParameterCheck(const char** message) {
    namespace d = six_joint_arm_detail;
    if (!(armLength1 > 0.0))
        return d::Refuse("Invalid parameter in Ky_CBBCB (OID: 0x%08x)! 1st arm length must be > 0!", message);
    if (!(armLength2 > 0.0))
        return d::Refuse("Invalid parameter in Ky_CBBCB (OID: 0x%08x)! 2nd arm length must be > 0!", message);
    // The third length may be zero, unlike the first two; NaN fails each of the three tests.
    if (!(armLength3 >= 0.0))
        return d::Refuse("Invalid parameter in Ky_CBBCB (OID: 0x%08x)! 3rd arm length must not be negative!",
                         message);
    return 0;
}

int32_t CKyCbbcbModel::DerivedValues() {
    namespace d = six_joint_arm_detail;
    // Elbow offset and second arm length are the legs of a right triangle, with the effective
    // forearm as hypotenuse. Legs 0.3 and 0.4 give length 0.5 and angle 0.6435.
    if (std::fabs(elbowOffset) >= d::kElbowOffsetTolerance) {
        forearmLength = std::sqrt(elbowOffset * elbowOffset + armLength2 * armLength2);
        forearmAngle = std::atan2(elbowOffset, armLength2);
    } else {
        forearmLength = armLength2;
        forearmAngle = 0.0;
    }
    // Continuing with these legs, a positive lateral offset gives psi = -0.9273, so offsetSin is
    // -0.8 and offsetCos 0.6. A zero or negative one turns only the sine's sign.
    const double psi = (lateralOffset > 0.0 ? 1.0 : -1.0) * (forearmAngle - 0.5 * d::kPi);
    offsetSin = std::sin(psi);
    offsetCos = std::cos(psi);
    offsetRatio = forearmLength > 0.0 ? elbowOffset / forearmLength : 0.0;
    return 0;
}

bool CKyCbbcbModel::HasDynamicsParameters() const {
    namespace d = six_joint_arm_detail;
    const bool mass = linkBody[6].values[9] > d::kMassThreshold || linkBody[7].values[9] > d::kMassThreshold;
    const bool inertia = linkBody[6].values[2] > d::kInertiaThreshold || linkBody[7].values[2] > d::kInertiaThreshold;
    return mass && inertia;
}

void CKyCbbcbModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Ids 0x05010020 .. 0x05010026 in this order.
    const double* lengths[7] = {&armLength1,    &armLength2,  &armLength3,        &shoulderOffset,
                                &lateralOffset, &elbowOffset, &wristLateralOffset};
    // The id is counted up from the first one, so reordering the array above would silently bind
    // ids to other lengths.
    for (uint32_t i = 0; i < 7; ++i)
        RegisterArrayParam8(table, kPidCbbcbArmLength1 + i, FieldOffset(origin, lengths[i]), 0);
    for (uint32_t i = 0; i < 6; ++i)
        RegisterArrayParam4(table, kPidCbbcbSetting1 + i, FieldOffset(origin, settings), i);
}

// ---- solvers ----

CbbcbContextPart& CbbcbPartOf(CalcContext& context) {
    // Valid only for a context allocated with the arm's full size; on a plain CalcContext this
    // would point outside the object.
    return *reinterpret_cast<CbbcbContextPart*>(reinterpret_cast<char*>(&context) + kCbbcbPartOffset);
}

void SetCbbcbSolvers(const CbbcbSolvers& solvers) { six_joint_arm_detail::Table() = solvers; }
const CbbcbSolvers& GetCbbcbSolvers() { return six_joint_arm_detail::Table(); }

void CbbcbArmSelectors(const CKyCbbcbModel& m, const double* q, McsConfiguration& record) {
    const double b = m.Sign(2) * q[2];
    // The arm is stretched when joint 2 equals the forearm angle, not zero, so the elbow's side is
    // counted from there. With a forearm angle of 0.6435 a joint value of 0.5 already gives 1.
    record.half[0] = WrapAngleToPi(b - m.forearmAngle) < 0.0 ? 1 : 2;
    const double a = m.Sign(1) * q[1];
    // The wrist's signed distance from the base axis in the arm plane; the last two terms are the
    // forearm split into its length and elbow offset. Exactly zero counts as 2.
    const double reach = std::sin(a) * m.armLength1 + m.shoulderOffset + std::sin(b + a) * m.armLength2 -
                         std::cos(b + a) * m.elbowOffset;
    record.half[1] = reach > 0.0 ? 1 : 2;
}

const uint16_t* Ky_CBBCB::DofCodes() {
    static const uint16_t codes[kCbbcbJointCount] = {0x64, 0x54, 0x54, 0x64, 0x54, 0x64};
    return codes;
}

int32_t Ky_CBBCB::Forward(const Model& m, CalcContext& c) {
    namespace d = six_joint_arm_detail;
    if (c.dofJets == nullptr) return kMissingInput;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    if (d::Table().forward[top] == nullptr) return kCbbcbNoSolver;
    return d::Table().forward[top](m, c.dofJets, c.mechanismFrameState, c);
}

int32_t Ky_CBBCB::Inverse(const Model& m, CalcContext& c) {
    if (c.dofJets == nullptr) return kMissingInput;
    // Copied, because the solver also receives the context and may write its frame while the
    // target is still needed.
    const FrameState target = c.mechanismFrameState;
    return SolveInverse(m, target, c.dofJets, c);
}

int32_t Ky_CBBCB::SolveInverse(const Model& m, const FrameState& target, CoordinateJet* out, CalcContext& c) {
    namespace d = six_joint_arm_detail;
    const int top = d::TopOrder(c.orderFlags);
    if (top < 0) return 0;
    const CbbcbSolvers& s = d::Table();
    if (std::fabs(m.wristLateralOffset) >= d::kWristOffsetTolerance) {
        // The numeric path takes its target from the context and leaves its joints in c.dofJets.
        // out is not touched, which is why its null test comes only after this block.
        c.mechanismFrameState = target;
        CbbcbContextPart& part = CbbcbPartOf(c);
        const McsConfiguration* record = c.configRecord;
        if (record != nullptr && record->half[2] != 0 && record->half[3] != 0) {
            // Both wrist selectors must be set for this. Half[2] = 1 adds 2 and half[3] = 1 adds
            // 1, so the pair (1, 2) gives index 2 and (2, 2) gives 0.
            part.configurationIndex = (record->half[2] == 1 ? 2 : 0) + (record->half[3] == 1 ? 1 : 0);
            part.configurationSet = 1;
            return s.solveNumericWithConfiguration != nullptr ? s.solveNumericWithConfiguration(m, c)
                                                              : kCbbcbNoSolver;
        }
        // Clears a mark that an earlier solve may have left in the same context.
        part.configurationSet = 0;
        return s.solveNumeric != nullptr ? s.solveNumeric(m, c) : kCbbcbNoSolver;
    }
    if (out == nullptr) return kCbbcbNoOutput;
    if (s.inverse[top] == nullptr) return kCbbcbNoSolver;
    const int32_t code = s.inverse[top](m, target, out, c);
    // The closed form yields turned joints; signs are applied on success only.
    if (code >= 0) d::ApplyJointSigns6(m, out);
    return code;
}

int32_t Ky_CBBCB::InverseWithConfiguration(const Model& m, CalcContext& c, const McsConfiguration* config,
                                           CoordinateJet* out) {
    if (c.dofJets == nullptr || config == nullptr || out == nullptr) return kMissingInput;
    // The forward turns the current joints into the target frame that the inverse then solves on
    // the branch asked for. The context's joint jets are overwritten by that solution.
    int32_t code = Forward(m, c);
    if (code < 0) return code;
    McsConfiguration* own = c.configRecord;
    McsConfiguration asked = *config;
    c.configRecord = &asked;
    code = Inverse(m, c);
    // Put back before the code is tested, since asked is a local and the context must not keep its
    // address on a failure either.
    c.configRecord = own;
    if (code < 0) return code;
    CopyCoordinateJets(out, c.dofJets, kCbbcbJointCount);
    return code;
}

int32_t Ky_CBBCB::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    if (positions == nullptr || config == nullptr) return 0;
    return FindWristConfiguration(m, positions, *config);
}

int32_t Ky_CBBCB::FindWristConfiguration(const Model& m, const double* q, McsConfiguration& record) {
    namespace d = six_joint_arm_detail;
    const CbbcbSolvers& s = d::Table();
    if (std::fabs(m.wristLateralOffset) < d::kWristOffsetTolerance)
        return s.configurationNoWristOffset != nullptr ? s.configurationNoWristOffset(m, q, record) : kCbbcbNoSolver;
    CbbcbArmSelectors(m, q, record);
    // With branch 0 the two arm selectors are all that is delivered, and the search is skipped.
    if (record.branch == 0) return 0;
    if (s.forward[0] == nullptr) return kCbbcbNoSolver;

    KinEvalRequest request = KinematicDefaultRequest();
    // Only positions are compared, so the rates are switched off.
    request.orders[1] = 0;
    request.orders[2] = 0;
    request.orders[3] = 0;
    // The trials overwrite joints and frame, so they run in a context of their own.
    d::PrivateContext owned(request);
    CalcContext& c = owned.get();
    McsConfiguration trial = MakeMcsConfiguration();
    trial.kind = kMcsConfigurationKind;
    trial.branch = 0;
    c.configRecord = &trial;
    CoordinateJet start[kCbbcbJointCount];
    for (uint32_t j = 0; j < kCbbcbJointCount; ++j) start[j] = {q[j], 0.0, 0.0, 0.0};
    CopyCoordinateJets(c.dofJets, start, kCbbcbJointCount);
    FrameState x;
    const int32_t forward = s.forward[0](m, c.dofJets, x, c);
    if (forward < 0) return forward;
    for (int i = 0; i < 4; ++i) {
        trial.half[0] = record.half[0];
        trial.half[1] = record.half[1];
        // Counts in the same way as configurationIndex: i = 0 tries (2, 2), 1 tries (2, 1), 2
        // tries (1, 2) and 3 tries (1, 1).
        trial.half[2] = (i & 2) != 0 ? 1 : 2;
        trial.half[3] = (i & 1) != 0 ? 1 : 2;
        // The trial before has replaced these joints with its solution, so each one starts again
        // from the given ones.
        CopyCoordinateJets(c.dofJets, start, kCbbcbJointCount);
        CoordinateJet out[kCbbcbJointCount] = {};
        // A branch without a solution is no error, just not the one sought.
        if (SolveInverse(m, x, out, c) < 0) continue;
        bool match = true;
        // The result is read from the context because this point is reached only with a wrist
        // offset, where out stays unused. Whole turns are ignored.
        for (uint32_t j = 0; j < kCbbcbJointCount && match; ++j) match = d::SameJoint(q[j], c.dofJets[j].pos);
        if (!match) continue;
        record.half[2] = trial.half[2];
        record.half[3] = trial.half[3];
        return 0;
    }
    // The arm selectors have already been stored in the record by now; the wrist selectors are
    // unchanged.
    return kCbbcbNoWristConfiguration;
}

RtSharedPtr<CTrafoCore<Ky_CBBCB>> Ky_CBBCB::CreateCore() { return MakeShared<CTrafoCore<Ky_CBBCB>>(); }

void CreateArmCore(RtSharedPtr<CTrafoCore<Ky_CBBCB>>& out) { out = Ky_CBBCB::CreateCore(); }

// Instantiates the core's members in this unit, after the class functions they draw on.
template class CTrafoCoreDynamics<Ky_CBBCB>;
template class CTrafoCore<Ky_CBBCB>;
