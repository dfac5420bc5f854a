// Models of the four-cable machines: cable i runs from its anchor A_i on
// the frame to the corner C_i of an a x b rectangle around the platform
// point, and the platform never turns, so each cable reduces to the chord
// from its effective anchor E_i = A_i - C_i to the platform point. The model
// with sag adds the mass at the Tcp and the cable's mass per length.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "math/frames/geometry_types.h"

#include <cstdint>

inline constexpr uint32_t kCableCount = 4;
inline constexpr uint32_t kPidCableAnchorPoints = 0x05010020;  // to 0x05010023, 24 bytes each
inline constexpr uint32_t kPidPlatformLengthX = 0x05010024;
inline constexpr uint32_t kPidPlatformLengthY = 0x05010025;
inline constexpr uint32_t kPidTcpMass = 0x05010026;
inline constexpr uint32_t kPidCableDensity = 0x05010027;

// Every value is accepted: no check refuses an anchor layout or a length.
class CCableRobotModel : public CKinModelBase {
public:
    int32_t DerivedValues() override { return ComputeEffectiveAnchorPoints(); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // E_i = A_i - C_i with C_0 = (-a/2, -b/2, 0), C_1 = (a/2, -b/2, 0),
    // C_2 = (a/2, b/2, 0), C_3 = (-a/2, b/2, 0). Always 0.
    int32_t ComputeEffectiveAnchorPoints();

    Vec3 cableAnchorPoints[kCableCount] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    double platformLengthX = 0.0;
    double platformLengthY = 0.0;
    Vec3 effectiveAnchorPoints[kCableCount] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
};

class CCableSagModel : public CCableRobotModel {
public:
    int32_t ParameterCheck(const char** message) override { return CheckCableSagParameters(message); }
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // Tcp mass > 0, then cable density > 0 (NaN fails each); 0x98118156
    // with the first failure's message.
    int32_t CheckCableSagParameters(const char** message) const;

    double tcpMass = 0.0;       // kg
    double cableDensity = 0.0;  // kg per metre of cable
};
