/*
 * Checks, derives and publishes the parameters of a family of two-axis parallel machines. The
 * ParameterCheck methods share the helpers at the top: each test is written so that NaN fails it,
 * and a refusal ends in Refuse, which stores the text and supplies the error code. The table and
 * the third scissors model also derive values by dividing by quantities that their ParameterCheck
 * restricts, so the check has to come first. Apart from the wheel model, which formats its text
 * into a buffer of its own, the messages are literals.
 */
#include "kinematics/models/parallel_two_axis_models.h"

#include "kinematics/models/two_axis_models.h"
#include "runtime/module/mc_logger.h"

#include <cmath>

namespace {
namespace parallel_two_axis_models_detail {

// The caller may pass null when it wants the code alone. The text is handed on by pointer, not
// copied, so it has to outlive the call; its %08x stays unfilled.
int32_t Refuse(const char** message, const char* text) {
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

// An angle that reads 90 (or -90) modulo 180; NaN counts as one.
bool IsRightAngleModulo180(double degrees) {
    // fmod keeps the sign of its first argument, so 270 gives 90 and -270 gives -90, and fabs
    // covers both. The remainder is exact, so the comparison hits precisely 90 and lets 89.999
    // pass. An infinite angle gives NaN and counts as a right angle.
    const double r = std::fmod(degrees, 180.0);
    return std::isnan(r) || std::fabs(r) == 90.0;
}

// The first element of `values` not above 0 (NaN included), -1 when none.
int FirstNotPositive(const double* values, int count) {
    // The index is counted from 0; a caller that reports it to the user adds 1.
    for (int i = 0; i < count; ++i)
        if (!(values[i] > 0.0)) return i;
    return -1;
}

}  // namespace parallel_two_axis_models_detail
}  // namespace

namespace ptam = parallel_two_axis_models_detail;

void CP2dYModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t offset = FieldOffset(origin, p7);
    // The two elements of p7 are registered through the 4-byte variant, unlike the 8-byte values
    // of the other models.
    RegisterArrayParam4(table, kPidParallelP70, offset, 0);
    RegisterArrayParam4(table, kPidParallelP71, offset, 1);
    // No offset is passed, so this id is tied to no field of the model.
    RegisterEmptyParam(table, kPidParallelIgnored);
}

int32_t CP2dScissors2Model::ParameterCheck(const char** message) {
    if (armLength > 0.0) return 0;
    return ptam::Refuse(message, "Invalid parameter in KyP2D_2Xscissors2 (OID: 0x%08x)! Arm lengths must be > 0!");
}

void CP2dScissors2Model::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &armLength), 0);
}

// Angle r describes a rail along (cos r, sin r); the stored vector is its unit normal in the
// plane. Rail angle 0 gives the normal (0, 1, 0).
int32_t CP2dTableModel::DerivedValues() {
    for (int k = 0; k < 2; ++k) {
        const double r = railAngle[k] * kTwoAxisDegToRad;
        railNormal[k][0] = -std::sin(r);
        railNormal[k][1] = std::cos(r);
        railNormal[k][2] = 0.0;
    }
    // Equals sin(r1 - r0) / cos r0: rails at 30 and 60 degrees give 0.5 / 0.866 = 0.577. It
    // vanishes for parallel rails and divides by the cosine of the first rail, the cases
    // ParameterCheck refuses beforehand.
    railCross = (railNormal[1][1] / railNormal[0][1]) * railNormal[0][0] - railNormal[1][0];
    return 0;
}

// Angles are read modulo 180 throughout: 270 is as vertical as 90.
int32_t CP2dTableModel::ParameterCheck(const char** message) {
    // Rails at 10 and 190 degrees are parallel: the difference 180 leaves 0. A difference of -180
    // leaves -0.0, which also compares equal to 0.
    const double gap = std::fmod(railAngle[1] - railAngle[0], 180.0);
    if (std::isnan(gap) || gap == 0.0)
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! Rail angles may not equal modulo 180.");
    if (ptam::IsRightAngleModulo180(railAngle[0]))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2X_Table (pid: 0x%x)! 1st rail angle may not equal 90.");
    if (ptam::IsRightAngleModulo180(railAngle[1]))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2X_Table (OID: 0x%08x)! 2nd rail angle may not equal 90.");
    return 0;
}

void CP2dTableModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &p20), 0);
    const uint64_t rails = FieldOffset(origin, railAngle);
    RegisterArrayParam8(table, kPidXyAxisAngle, rails, 0);
    RegisterArrayParam8(table, kPidParallelP61, rails, 1);
}

// Solves two triangles that share the side r and the angle g between r and a displacement. The law
// of cosines first gives the third side of each, the diagonal, and then the cosines of the two
// remaining angles.
int32_t CP2dScissors3Model::DerivedValues() {
    const double g = scissorAngle * kTwoAxisDegToRad;
    angleSinCos[0] = std::sin(g);
    angleSinCos[1] = std::cos(g);
    const double r = rightArmLength, d0 = displacement[0], d1 = displacement[1];
    // With d0 = 4, r = 3 and a scissorAngle of 90 degrees the diagonal is sqrt(16 + 9) = 5.
    diagonal[0] = std::sqrt(d0 * d0 + r * r - d0 * 2.0 * r * angleSinCos[1]);
    diagonal[1] = std::sqrt(d1 * d1 + r * r - d1 * 2.0 * r * angleSinCos[1]);
    // A diagonal vanishes when the angle is 0 and the displacement equals the arm length. It is a
    // divisor below, so this test has to stand here; on a refusal the sine, cosine and diagonals
    // are already overwritten, the triangle cosines not yet.
    if (!(diagonal[0] > 0.0) || !(diagonal[1] > 0.0)) return kTrafoInvalidParameter;
    const double e0 = diagonal[0], e1 = diagonal[1];
    // Elements 0 and 2 belong to the angle between displacement and diagonal, 1 and 3 to the one
    // between right arm and diagonal. The 4, 3, 5 triangle gives (16 + 25 - 9) / 40 = 0.8 and (9 +
    // 25 - 16) / 30 = 0.6.
    triangleCos[0] = (d0 * d0 + e0 * e0 - r * r) / (2.0 * e0 * d0);
    triangleCos[1] = (r * r + e0 * e0 - d0 * d0) / (2.0 * r * e0);
    triangleCos[2] = (e1 * e1 + d1 * d1 - r * r) / (2.0 * e1 * d1);
    triangleCos[3] = (e1 * e1 + r * r - d1 * d1) / (2.0 * e1 * r);
    return 0;
}

// The right arm length and both displacements are divisors in DerivedValues, which is why zero is
// refused for them. The scissor angle is not tested here; a combination that closes a triangle is
// caught there.
int32_t CP2dScissors3Model::ParameterCheck(const char** message) {
    if (!(leftArmLength > 0.0))
        return ptam::Refuse(message, "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Left arm length must be > 0!");
    if (!(rightArmLength > 0.0))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Right arm length must be > 0!");
    if (!(displacement[0] > 0.0))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! 1st displacement must not be negative!");
    if (!(displacement[1] > 0.0))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2Xscissors3 (OID: 0x%08x)! Right arm length must not be negative!");
    return 0;
}

void CP2dScissors3Model::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t arms = FieldOffset(origin, &leftArmLength);
    RegisterArrayParam8(table, kPidTwoAxisP20, arms, 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, FieldOffset(origin, &rightArmLength), 0);
    const uint64_t displacements = FieldOffset(origin, displacement);
    RegisterArrayParam8(table, kPidTwoAxisP22, displacements, 0);
    RegisterArrayParam8(table, kPidTwoAxisP23, displacements, 1);
    RegisterArrayParam8(table, kPidXyAxisAngle, FieldOffset(origin, &scissorAngle), 0);
}

// Only the arm length has to be above 0. A link length or a mass of exactly 0 is accepted, so a
// machine can be described without a link or with massless parts.
int32_t CP2dScissorsModel::ParameterCheck(const char** message) {
    if (!(armLength > 0.0))
        return ptam::Refuse(message, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Arm length must be > 0!");
    if (!(linkLength >= 0.0))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Link length must not be negative!");
    if (!(armMass >= 0.0))
        return ptam::Refuse(message, "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Arm mass must not be negative!");
    if (!(linkMass >= 0.0))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2Xscissors (OID: 0x%08x)! Link mass must not be negative!");
    return 0;
}

void CP2dScissorsModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &armLength), 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, FieldOffset(origin, &linkLength), 0);
    RegisterArrayParam8(table, kPidParallelP40, FieldOffset(origin, &armMass), 0);
    RegisterArrayParam8(table, kPidParallelP41, FieldOffset(origin, &linkMass), 0);
}

int32_t CP2dXModel::ParameterCheck(const char** message) {
    if (!(armLength > 0.0))
        return ptam::Refuse(message, "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Arm lengths must be > 0!");
    if (!(motorDisplacement > 0.0))
        return ptam::Refuse(message, "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Motor displacement must be > 0!");
    // Both arms and the link together must span more than the motor distance. Arms of 300 and
    // motors 800 apart need a link above 200; exactly 200, the fully stretched chain, is refused.
    // With motors 500 apart the bound is -100 and a link length of 0 passes.
    if (!(linkLength > motorDisplacement - 2.0 * armLength))
        return ptam::Refuse(message,
                            "Invalid parameter in KyP2D_2X (OID: 0x%08x)! Link length must be > MotorDisp - 2 * ArmLength!");
    return 0;
}

void CP2dXModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &armLength), 0);
    RegisterArrayParam8(table, kPidTwoAxisP21, FieldOffset(origin, &motorDisplacement), 0);
    RegisterArrayParam8(table, kPidTwoAxisP22, FieldOffset(origin, &linkLength), 0);
}

int32_t CP2dLModel::ParameterCheck(const char** message) {
    if (rotorDistance > 0.0) return 0;
    return ptam::Refuse(message, "Invalid parameter in KyP2D_2L (OID: 0x%08x)! Rotor distance must be > 0!");
}

void CP2dLModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTwoAxisP20, FieldOffset(origin, &rotorDistance), 0);
    // The array p21 fills two ids: element 0 goes under kPidTwoAxisP21 and element 1 under
    // kPidTwoAxisP22.
    const uint64_t p21Offset = FieldOffset(origin, p21);
    RegisterArrayParam8(table, kPidTwoAxisP21, p21Offset, 0);
    RegisterArrayParam8(table, kPidTwoAxisP22, p21Offset, 1);
}

// Reports the first bad value only, searching radii, then offsets, then angles. The text is built
// in the model's own message_, so it stays readable after the return until a later refusal
// overwrites it.
int32_t CP2dCspecificModel::ParameterCheck(const char** message) {
    struct Group {
        const double* values;
        int count;
        const char* format;
    };
    // The counts must agree with the array sizes and with the loops in BuildParamTable. The
    // doubled %% survives the formatting here as a plain %, leaving 0x%08x in the finished text
    // for the object id, while %d takes the position.
    const Group groups[3] = {
        {wheelRadius, 18, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%%08x)! %dth wheel radius must be > 0!"},
        {wheelOffset, 7, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%%08x)! %dth offset must be > 0!"},
        {wheelAngle, 3, "Invalid parameter in KyP2D_2Cspecific (OID: 0x%%08x)! %dth angle must be > 0!"},
    };
    for (const Group& group : groups) {
        const int i = ptam::FirstNotPositive(group.values, group.count);
        if (i < 0) continue;
        // A zero in wheelRadius[2] is reported as number 3. If formatting fails the text becomes
        // an empty string, and the parameters are still refused.
        if (FormatToBuffer(message_, sizeof message_, group.format, i + 1) < 0) message_[0] = '\0';
        return ptam::Refuse(message, message_);
    }
    return 0;
}

void CP2dCspecificModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t radii = FieldOffset(origin, wheelRadius);
    // The 18 radii take consecutive ids from kPidTwoAxisP20 on, so element 17 has that id plus 17;
    // offsets and angles start at first ids of their own.
    for (uint32_t k = 0; k < 18; ++k) RegisterArrayParam8(table, kPidTwoAxisP20 + k, radii, k);
    const uint64_t offsets = FieldOffset(origin, wheelOffset);
    for (uint32_t k = 0; k < 7; ++k) RegisterArrayParam8(table, kPidWheelOffsetFirst + k, offsets, k);
    const uint64_t angles = FieldOffset(origin, wheelAngle);
    for (uint32_t k = 0; k < 3; ++k) RegisterArrayParam8(table, kPidWheelAngleFirst + k, angles, k);
}
