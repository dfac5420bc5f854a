/*
 * Formats check messages for the owner's sink and maps validation results to the reported codes.
 */
#include "kinematics/base/kin_param_block.h"

#include "runtime/module/mc_logger.h"

void LogParameterCheckMessage(CTrafoCoreBase* owner, const char* format, int32_t code, uint32_t value) {
    if (owner == nullptr || owner->messageSink() == nullptr) return;
    char text[kLogResendBufferSize];
    if (FormatToBuffer(text, sizeof text, format, owner->objectId(), value) < 0) text[0] = '\0';
    owner->messageSink()->LogMessage(kTraceError, code, text);
}

int32_t MapValidationCode(int32_t code) {
    // Negative codes are below 2 and pass unchanged; 5 becomes 0x98110005.
    return code < 2 ? code : static_cast<int32_t>(static_cast<uint32_t>(code) | 0x98110000u);
}
