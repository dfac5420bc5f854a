/*
 * Holds five drive values and publishes them to the physical configuration under the object's own
 * id while the object is above PREOP. Reads and writes share one lookup from parameter id to
 * field, and the state steps add and remove the entry.
 */
#include "kinematics/objects/drive_torque.h"

#include <cstring>

#include "runtime/component/cm_class_patterns.h"

KyDriveTorque::KyDriveTorque() : CKinConfigElement(ClassIdFrom(kDriveTorqueClass)) {}

// Null marks an id that is not one of the five; both callers test for it before they use the
// pointer.
double* KyDriveTorque::Value(uint32_t pid) {
    switch (pid) {
        case kPidDriveInertia1: return &values_.J1;
        case kPidDriveInertia2: return &values_.J2;
        case kPidDriveGearRatio: return &values_.g;
        case kPidDriveCoulomb: return &values_.Fc;
        case kPidDriveViscous: return &values_.d;
        default: return nullptr;
    }
}

HRESULT KyDriveTorque::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (length == nullptr) return E_POINTER_;
    const double* value = Value(pid);
    if (value == nullptr) return kHrUnknownParameter;
    return ReadParamValue(*value, length, data);
}

HRESULT KyDriveTorque::WriteParameterDirect(uint32_t pid, uint32_t length, const void* data) {
    double* value = Value(pid);
    if (value == nullptr) return (pid & kPidOptionalBit) != 0 ? 1 : kHrUnknownParameter;
    return WriteParamValue(*value, length, data);
}

// Storing happens in WriteParameterDirect alone, so whatever falls through to here is refused.
HRESULT KyDriveTorque::WriteParameter(uint32_t, uint32_t, const void*) { return kHrUnknownParameter; }

HRESULT KyDriveTorque::SetObjStatePS(const InitParameterList*) {
    HRESULT hr = AcquireConfiguration();
    if (hr >= 0) hr = PhysConfig()->SetAxisLinkEntry(ObjectId(), &values_);
    if (hr < 0) ReleaseConfiguration();
    return hr;
}

// The entry has to go while the configuration is still held, since releasing it clears the pointer
// needed for the removal.
HRESULT KyDriveTorque::SetObjStateSP() {
    if (IPhysConfigA* config = PhysConfig()) (void)config->RemoveAxisLinkEntry(ObjectId());
    ReleaseConfiguration();
    return S_OK_;
}

IComponentBase* CreateDriveTorque() { return CreateCmObject<KyDriveTorque>(); }
