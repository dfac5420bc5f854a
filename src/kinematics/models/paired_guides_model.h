// The model of the four-axis machine with paired linear X drives: four
// drives along x, each carrying a straight guide in the joint plane at its
// own angle; the two guides of a pair cross at a lower arm joint, and two
// arms of one length lift a horizontal platform between the two joints.
// Guide k runs along d_k = (-sin t_k, cos t_k, 0); the derived values are
// the directions, the pair factors K = sin(t_a - t_b) / cos t_b and the pair
// origins (the guide origin of drives 0 and 2 at drive position 0).
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

inline constexpr uint32_t kPidPairDriveSpacing = 0x05010020;  // and 0x05010021
inline constexpr uint32_t kPidRailPoint1 = 0x05010022;        // x, then y at 0x05010023
inline constexpr uint32_t kPidRailPoint2 = 0x05010024;        // x, then y at 0x05010025
inline constexpr uint32_t kPidJointPlaneHeight = 0x05010026;
inline constexpr uint32_t kPidArmLength = 0x05010027;
inline constexpr uint32_t kPidPlatformWidth = 0x05010028;
inline constexpr uint32_t kPidGuideAngles = 0x05010060;  // to 0x05010063

inline constexpr double kGuideDegToRad = 0.01745329251994329;
inline constexpr int32_t kGuideAngleRefused = static_cast<int32_t>(0x9811070Bu);
// What a workspace test of the platform answers.
inline constexpr int32_t kPlatformOutsideWorkspace = static_cast<int32_t>(0x98118159u);

class CPairedGuidesModel : public CKinModelBase {
public:
    // No angle at 180 degrees modulo 360 (or NaN), none along its rail
    // (|cos| <= 1e-8: the pair factor and the run divide by it), no pair of
    // equal angles and no pair whose factor is at most 1e-8 (parallel
    // guides); 0x9811070B without a message at the first failure.
    int32_t ParameterCheck(const char** message) override;
    // Directions, pair factors and pair origins. Always 0.
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // The platform's height within [z0, z0 + L], no tilt, no tilting rate or
    // acceleration (1e-8 each), tested in this order; the first failure
    // gives 0x98118159 and its message. NaN fails every test.
    int32_t CheckPlatformState(const FrameState& state, const char** message) const;

    double pairDriveSpacing[2] = {0.0, 0.0};
    double railPoint1[2] = {0.0, 0.0};
    double railPoint2[2] = {0.0, 0.0};
    double jointPlaneHeight = 0.0;
    double armLength = 0.0;
    double platformWidth = 0.0;
    double guideAngles[4] = {45.0, 0.0, 45.0, 0.0};  // degrees
    // Derived.
    double guideSin[4] = {0.0, 0.0, 0.0, 0.0};
    double guideCos[4] = {1.0, 1.0, 1.0, 1.0};
    double pairFactor[2] = {0.0, 0.0};
    Vec3 pairOrigin[2] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};
