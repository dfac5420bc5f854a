/*
 * Refuses the model when either wheel radius is not above zero, and publishes both radii as
 * parameters after those of the base.
 */
#include "kinematics/models/two_wheel_model.h"

int32_t CTwoWheelModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    if (!(wheelRadius[0] > 0.0)) text = "Invalid parameter in KyP2D_2C (OID: 0x%08x)! 1st wheel radius must be > 0!";
    else if (!(wheelRadius[1] > 0.0))
        text = "Invalid parameter in KyP2D_2C (OID: 0x%08x)! 2nd wheel radius must be > 0!";
    if (text == nullptr) return 0;
    // The text still carries its unfilled OID placeholder; a null message pointer drops the text
    // but not the error code.
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CTwoWheelModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t offset = FieldOffset(origin, wheelRadius);
    RegisterArrayParam8(table, kPidWheelRadius1, offset, 0);
    RegisterArrayParam8(table, kPidWheelRadius2, offset, 1);
}
