// The model of the hybrid five-bar with a rotary Tcp axis: inner and outer
// arm lengths, the drives' distance from the origin, the distance of the
// platform joints and the Tcp offset from the platform centre (y counted
// towards -y). No link bodies, no dynamics.
#pragma once

#include "kinematics/base/kin_model_base.h"

#include <cstdint>

// The seven class values from here in id order: inner and outer arm, joint
// displacement, Tcp distance, Tcp offset x, y, z.
inline constexpr uint32_t kPidFiveBarHybridFirst = 0x05010020;

class CFiveBarHybridModel : public CKinModelBase {
public:
    // The tool frame turned by 90 degrees in its fifth coordinate.
    CFiveBarHybridModel();
    // In order: inner arm > 0, outer arm > 0, joint displacement >= 0, Tcp
    // distance >= 0 (NaN fails each); 0x98118156 with the first failing
    // rule's message. Offsets and the lengths' relation are not judged.
    int32_t ParameterCheck(const char** message) override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    double innerArmLength = 0.0;
    double outerArmLength = 0.0;
    double jointDisplacement = 0.0;
    double tcpDistance = 0.0;
    double tcpOffsetX = 0.0;
    double tcpOffsetY = 0.0;
    double tcpOffsetZ = 0.0;
};
