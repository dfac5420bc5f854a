// The model of the three-arm rotary planar machine: a five-bar of two equal
// arm pairs carrying the platform at two joints, and a third drive that
// turns the platform through a bell crank on elbow 2 (see
// kinematics/parallel3/three_arm_planar.h for the geometry). The model has
// no derived values: the class reads the parameters directly.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

inline constexpr uint32_t kPidPlanarInnerArm = 0x05010020;
inline constexpr uint32_t kPidPlanarOuterArm = 0x05010021;
inline constexpr uint32_t kPidPlanarJointDisplacement = 0x05010022;
inline constexpr uint32_t kPidPlanarTcpDistance = 0x05010023;
inline constexpr uint32_t kPidPlanarSecondInnerArm = 0x05010024;
inline constexpr uint32_t kPidPlanarSecondOuterArm = 0x05010025;
inline constexpr uint32_t kPidPlanarSecondArmCentre = 0x05010026;  // x, then y at 0x05010027
inline constexpr uint32_t kPidPlanarCouplerVector = 0x05010029;    // x, then y at 0x0501002A
inline constexpr uint32_t kPidPlanarJointAngle = 0x05010060;

class CThreeArmPlanarModel : public CKinModelBase {
public:
    // The default tool frame is (0, 0, 0, 0, 90, 0) in the tool chart.
    CThreeArmPlanarModel();
    // The four arm lengths > 0, joint displacement, Tcp distance and joint
    // angle not negative, in that order; NaN fails every test.
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double innerArmLength = 0.0;        // L, both arms of the five-bar
    double outerArmLength = 0.0;        // M, the three outer arms
    double secondInnerArmLength = 0.0;  // L3, drive 3
    double secondOuterArmLength = 0.0;  // M3, drive 3's link to the bell crank
    double jointDisplacement = 0.0;     // d: drives 1 and 2 at (-d, 0) and (d, 0)
    double tcpDistance = 0.0;           // t: platform joints at (-t/2, 0) and (t/2, 0)
    Vec2 secondArmCentre = {0.0, 0.0};  // drive 3
    // Platform joint 3 sits at (t/2 - x, y); no parameter sets z.
    Vec3 couplerVector = {0.0, 0.0, 0.0};
    double jointAngle = 0.0;  // degrees, the bell crank's angle from its arm to P to its arm to Q
};
