// KyDriveTorque: the drive parameters of one actuator (two inertias, gear
// ratio, Coulomb torque, viscous coefficient) that the physical
// configuration adds to the ACS torques of every slot bound to this object
// by its object id. The five values are taken whenever the write lock is 0,
// also in OP; they reach the configuration at PREOP to SAFEOP.
#pragma once

#include <cstdint>

#include "kinematics/objects/axis_link_base.h"

inline constexpr uint32_t kDriveTorqueClass = 0x0501000B;
inline constexpr uint32_t kPidDriveInertia1 = 0x05010050;
inline constexpr uint32_t kPidDriveInertia2 = 0x05010051;
inline constexpr uint32_t kPidDriveGearRatio = 0x05010080;
inline constexpr uint32_t kPidDriveCoulomb = 0x05010081;
inline constexpr uint32_t kPidDriveViscous = 0x05010082;

class KyDriveTorque final : public CKinConfigElement {
public:
    KyDriveTorque();
    const AxisLinkValues& Values() const { return values_; }

    // Flags: 0x98110702; unknown id: 0x98110703; fewer than 8 bytes:
    // 0x98110705. The size becomes 8 in every answer about a known id.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;

protected:
    // One of the five with 8 bytes: stored. One of them with another size:
    // 0x98110705 (so the write falls through to WriteParameter). Another id
    // with bit 0x8000: 1, ignored. Else 0x98110703.
    HRESULT WriteParameterDirect(uint32_t pid, uint32_t length, const void* data) override;
    // Takes nothing: 0x98110703.
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    // The configuration, then the entry under the own object id.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    // The entry goes, then the configuration reference.
    HRESULT SetObjStateSP() override;

private:
    double* Value(uint32_t pid);

    AxisLinkValues values_ = {0.0, 0.0, 0.0, 0.0, 0.0};
};

// The class's creator: null when the object's memory is exhausted.
IComponentBase* CreateDriveTorque();
