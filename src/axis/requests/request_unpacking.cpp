/*
 * Tests a command against an expected envelope and returns at the first mismatch, so a null
 * command reads as a wrong type and both channel mismatches give the same code.
 */
#include "axis/requests/request_unpacking.h"

HRESULT CheckRequestEnvelope(IMcCommand* command, uint32_t type, uint32_t size, uint32_t feedbackKind,
                             uint32_t updateKind) {
    // A command without a record cannot be any type.
    const McCommandHeader* record = command ? command->GetCommandData() : nullptr;
    if (!record || record->type != type) return kHrRequestWrongType;
    if (command->GetCommandData()->size != size) return kHrRequestWrongSize;
    if (command->GetFeedbackKind() != feedbackKind) return kHrRequestWrongChannel;
    if (command->GetUpdateKind() != updateKind) return kHrRequestWrongChannel;
    return S_OK_;
}
