// The model of the two-arm picker: inner and outer arm lengths, the drive
// spacing and the platform width, the masses and the drive inertia, the
// planar bodies of the inner arm, outer arm and platform (rods from their
// link origins) and the two axis-link ids.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "kinematics/base/chart_conversion.h"

#include <cstdint>

inline constexpr uint32_t kPidPickerLengths = 0x05010020;    // L1, L2
inline constexpr uint32_t kPidPickerSpacing = 0x05010022;    // D, T
inline constexpr uint32_t kPidPickerArmMasses = 0x05010040;  // inner, outer
inline constexpr uint32_t kPidPickerLinkMasses = 0x05010042;
inline constexpr uint32_t kPidPickerTcpMass = 0x05010044;
inline constexpr uint32_t kPidPickerDriveInertia = 0x05010050;
inline constexpr uint32_t kPidPickerAxisLink1 = 0x05010070;
inline constexpr uint32_t kPidPickerIgnored = 0x05010072;

class CPickerModel : public CKinModelBase {
public:
    // In order: L1 > 0, L2 > 0, D >= 0, T >= 0, the masses >= 0 (NaN fails
    // every rule); 0x98118156 with the first failing rule's message.
    int32_t ParameterCheck(const char** message) override;
    // The rods {m L^2 / 3, m L / 2, 0, m} of inner arm, outer arm, platform.
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;
    // Binds DOF i to axis link i where set; 0x98118120 outside any
    // configuration.
    int32_t PrepareCoupling(CTrafoCoreBase* node) override;
    bool HasDynamicsParameters() const override { return true; }

    double length[2] = {0.0, 0.0};   // L1, L2
    double spacing[2] = {0.0, 0.0};  // D, T
    double armMass[2] = {0.0, 0.0};
    double linkMass[2] = {0.0, 0.0};
    double tcpMass = 0.0;
    double driveInertia = 0.0;
    PlanarInertia rod[3] = {};  // inner arm, outer arm, platform
    uint32_t axisLink[2] = {0, 0};
};

// A uniform rod of mass m along +x from the link origin.
PlanarInertia PickerRod(double length, double mass);
