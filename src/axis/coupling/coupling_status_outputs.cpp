/*
 * Reads and writes output values kept as raw bytes directly behind the first slot of a status
 * record. Readers and writers find those bytes through one lookup that checks the status class, so
 * with a null, mismatched or slotless status a write does nothing and a read returns 0. Writers
 * store a value only if it differs, and only then call OnInfoChanged, provided NotifyHook is set.
 */
#include "axis/coupling/coupling_status_outputs.h"

#include <cstring>

#include "axis/requests/request_status.h"

namespace {
namespace coupling_outputs_detail {

// The outputs follow the slot in the status record.
uint8_t* OutputBytes(CommandStatus* status, uint32_t statusClass) {
    if (!status || status->ClassFlag() != statusClass) return nullptr;
    StatusSlot* slot = status->GetStatusSlot(0);
    return slot ? reinterpret_cast<uint8_t*>(slot) + sizeof(StatusSlot) : nullptr;
}

// Callers pass offset 0 for inSync, 1 for startSync and 2 for masterHasError. The readers index
// the same bytes, so both sides must change together.
void WriteFlag(CommandStatus* status, uint32_t offset, uint8_t value) {
    uint8_t* out = OutputBytes(status, kStatusClassCoupling);
    if (!out || out[offset] == value) return;
    out[offset] = value;
    if (status->NotifyHook()) status->OnInfoChanged();
}

}  // namespace coupling_outputs_detail
}  // namespace

void WriteInSync(CommandStatus* status, uint8_t inSync) { coupling_outputs_detail::WriteFlag(status, 0, inSync); }

void WriteStartSync(CommandStatus* status, uint8_t startSync) { coupling_outputs_detail::WriteFlag(status, 1, startSync); }

void WriteMasterHasError(CommandStatus* status, uint8_t masterHasError) {
    coupling_outputs_detail::WriteFlag(status, 2, masterHasError);
}

void WritePhasingOutput(CommandStatus* status, double phasing) {
    uint8_t* out = coupling_outputs_detail::OutputBytes(status, kStatusClassPhasing);
    if (!out) return;
    double old;
    std::memcpy(&old, out, sizeof old);
    // Compares bits, not numbers: a NaN with unchanged bits stays silent, while a change from 0.0
    // to -0.0 is stored and announced.
    if (std::memcmp(&old, &phasing, sizeof old) == 0) return;
    std::memcpy(out, &phasing, sizeof phasing);
    if (status->NotifyHook()) status->OnInfoChanged();
}

uint8_t ReadInSync(CommandStatus* status) {
    const uint8_t* out = coupling_outputs_detail::OutputBytes(status, kStatusClassCoupling);
    return out ? out[0] : 0;
}

uint8_t ReadStartSync(CommandStatus* status) {
    const uint8_t* out = coupling_outputs_detail::OutputBytes(status, kStatusClassCoupling);
    return out ? out[1] : 0;
}

uint8_t ReadMasterHasError(CommandStatus* status) {
    const uint8_t* out = coupling_outputs_detail::OutputBytes(status, kStatusClassCoupling);
    return out ? out[2] : 0;
}

double ReadPhasingOutput(CommandStatus* status) {
    const uint8_t* out = coupling_outputs_detail::OutputBytes(status, kStatusClassPhasing);
    double value = 0;
    if (out) std::memcpy(&value, out, sizeof value);
    return value;
}
