/*
 * Checks the hybrid five-bar's lengths and registers its seven values as parameters.
 */
#include "kinematics/models/five_bar_hybrid_model.h"

#include "runtime/component/parameter_bindings.h"

CFiveBarHybridModel::CFiveBarHybridModel() { toolCoords.values[4] = 90.0; }

int32_t CFiveBarHybridModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    // The chain stops at the first broken rule. The text is a format whose %08x is still unfilled.
    if (!(innerArmLength > 0.0)) text = "Invalid parameter in KyH3D_2CC (OID: 0x%08x)! Inner arm length must be > 0!";
    else if (!(outerArmLength > 0.0))
        text = "Invalid parameter in KyH3D_2CC (OID: 0x%08x)! Outer arm length must be > 0!";
    else if (!(jointDisplacement >= 0.0))
        text = "Invalid parameter in KyH3D_2CC (OID: 0x%08x)! Joint displacement must not be negative!";
    else if (!(tcpDistance >= 0.0))
        text = "Invalid parameter in KyH3D_2CC (OID: 0x%08x)! TCP distance must not be negative!";
    if (text == nullptr) return 0;
    // Written only on failure; a caller may pass null and use the code alone.
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

void CFiveBarHybridModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Position in this list sets the parameter id: entry 6, tcpOffsetZ, gets 0x05010026.
    // Reordering it would move values to other ids.
    const double* values[7] = {&innerArmLength, &outerArmLength, &jointDisplacement, &tcpDistance,
                               &tcpOffsetX,     &tcpOffsetY,     &tcpOffsetZ};
    for (uint32_t i = 0; i < 7; ++i)
        RegisterArrayParam8(table, kPidFiveBarHybridFirst + i, FieldOffset(origin, values[i]), 0);
}
