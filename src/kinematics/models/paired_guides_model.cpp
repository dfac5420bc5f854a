/*
 * Validates the guide angles of the paired-drive machine, derives sines, cosines, pair factors and
 * pair origins, publishes the parameters by id and tests whether a platform state is admissible.
 * DerivedValues divides by the cosine of each pair's second guide and tests nothing itself, so
 * ParameterCheck has to accept the angles first. Both go through PairFactor, so the factor that
 * was checked is the one stored. CheckPlatformState reads the joint plane height and arm length
 * and leaves the model unchanged.
 */
#include "kinematics/models/paired_guides_model.h"

#include "runtime/component/parameter_bindings.h"

#include <cmath>

namespace {
namespace paired_guides_model_detail {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kAngleTolerance = 1e-8;
constexpr double kTiltTolerance = 1e-8;

// Into [0, 2 pi) only when outside it: a difference of exactly 360 degrees
// (6.283185307179584 with this factor) stays as it is.
double WrapIntoTurn(double a) {
    // -90 degrees gives floor(-0.25) = -1 and becomes 270; 450 becomes 90. NaN fails both
    // comparisons and is returned as it is, for the caller's test to refuse.
    if (a < 0.0 || a >= kTwoPi) a -= std::floor(a / kTwoPi) * kTwoPi;
    return a;
}

// sin(a - b) / cos b, in the form the forward and the inverse both use.
double PairFactor(double sa, double ca, double sb, double cb) { return (ca / cb) * (-sb) + sa; }

}  // namespace paired_guides_model_detail
}  // namespace

int32_t CPairedGuidesModel::ParameterCheck(const char**) {
    namespace d = paired_guides_model_detail;
    double s[4], c[4];
    for (int k = 0; k < 4; ++k) {
        const double a = d::WrapIntoTurn(guideAngles[k] * kGuideDegToRad);
        // Wrapping first lets one comparison catch -180, 180 and 540 degrees alike; the negated
        // form also refuses NaN.
        if (!(std::fabs(std::fabs(a) - d::kPi) > d::kAngleTolerance)) return kGuideAngleRefused;
        s[k] = std::sin(guideAngles[k] * kGuideDegToRad);
        c[k] = std::cos(guideAngles[k] * kGuideDegToRad);
        if (!(std::fabs(c[k]) > d::kAngleTolerance)) return kGuideAngleRefused;
    }
    for (int p = 0; p < 2; ++p) {
        const int a = 2 * p, b = 2 * p + 1;
        // The absolute gap makes the order within the pair irrelevant. Guides 180 degrees apart,
        // such as 10 and 190, pass this test and are refused by the next one, where sin(a - b) is
        // nearly 0.
        const double difference = d::WrapIntoTurn(std::fabs(guideAngles[b] - guideAngles[a]) * kGuideDegToRad);
        if (!(std::fabs(difference) > d::kAngleTolerance)) return kGuideAngleRefused;
        if (!(std::fabs(d::PairFactor(s[a], c[a], s[b], c[b])) > d::kAngleTolerance)) return kGuideAngleRefused;
    }
    return 0;
}

int32_t CPairedGuidesModel::DerivedValues() {
    namespace d = paired_guides_model_detail;
    for (int k = 0; k < 4; ++k) {
        guideSin[k] = std::sin(guideAngles[k] * kGuideDegToRad);
        guideCos[k] = std::cos(guideAngles[k] * kGuideDegToRad);
    }
    // Needs the sines and cosines filled in above. The default angles 45 and 0 give 0.7071 / 1 =
    // 0.7071.
    pairFactor[0] = d::PairFactor(guideSin[0], guideCos[0], guideSin[1], guideCos[1]);
    pairFactor[1] = d::PairFactor(guideSin[2], guideCos[2], guideSin[3], guideCos[3]);
    pairOrigin[0] = {railPoint1[0] + pairDriveSpacing[0], railPoint1[1], jointPlaneHeight};
    pairOrigin[1] = {railPoint2[0], railPoint2[1], jointPlaneHeight};
    return 0;
}

void CPairedGuidesModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Element i goes under the first id plus i, so the order of the array elements is part of the
    // parameter numbering.
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidPairDriveSpacing + i, FieldOffset(origin, pairDriveSpacing), i);
        RegisterArrayParam8(table, kPidRailPoint1 + i, FieldOffset(origin, railPoint1), i);
        RegisterArrayParam8(table, kPidRailPoint2 + i, FieldOffset(origin, railPoint2), i);
    }
    RegisterArrayParam8(table, kPidJointPlaneHeight, FieldOffset(origin, &jointPlaneHeight), 0);
    RegisterArrayParam8(table, kPidArmLength, FieldOffset(origin, &armLength), 0);
    RegisterArrayParam8(table, kPidPlatformWidth, FieldOffset(origin, &platformWidth), 0);
    for (uint32_t i = 0; i < 4; ++i)
        RegisterArrayParam8(table, kPidGuideAngles + i, FieldOffset(origin, guideAngles), i);
}

// An accepted state leaves *message untouched. The text handed out is a literal whose %08x is
// still unfilled.
int32_t CPairedGuidesModel::CheckPlatformState(const FrameState& state, const char** message) const {
    namespace d = paired_guides_model_detail;
    // Both height limits are included: a joint plane at 100 and an arm of 50 admit 100 to 150.
    const double z = state.pose.t.z;
    const RotationMatrix& r = state.pose.R;
    const char* text = nullptr;
    // Written as the passing tests so that NaN fails each.
    if (!(z >= jointPlaneHeight))
        text = "Workspace violation in KyP4D_4X (OID: 0x%08x)! z-component falls below the lower limit!";
    else if (!(z <= jointPlaneHeight + armLength))
        text = "Workspace violation in KyP4D_4X (OID: 0x%08x)! z-component exceeds upper limit!";
    else if (!(std::fabs(r(0, 2)) < d::kTiltTolerance) || !(std::fabs(r(1, 2)) < d::kTiltTolerance))
        text = "Workspace violation in KyP4D_4X (OID: 0x%08x)! Invalid state of rotation detected!";
    else if (!(std::fabs(state.vel.w.x) < d::kTiltTolerance) || !(std::fabs(state.vel.w.y) < d::kTiltTolerance) ||
             !(std::fabs(state.acc.w.x) < d::kTiltTolerance) || !(std::fabs(state.acc.w.y) < d::kTiltTolerance))
        text = "Invalid dynamics in KyP4D_4X (OID: 0x%08x)! Invalid rotation dynamics detected!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kPlatformOutsideWorkspace;
}
