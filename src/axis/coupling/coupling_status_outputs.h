// The outputs of the statuses the couplings drive: inSync, startSync and
// masterHasError of a synchronisation status, `phasing` of a phasing
// status. Each is written only on change and then announced.
#pragma once

#include <cstdint>

#include "runtime/commands/command_status.h"

inline constexpr int64_t kCamNoTime = -1234567890;

void WriteInSync(CommandStatus* status, uint8_t inSync);
void WriteStartSync(CommandStatus* status, uint8_t startSync);
void WriteMasterHasError(CommandStatus* status, uint8_t masterHasError);
void WritePhasingOutput(CommandStatus* status, double phasing);
// Absent outputs read as 0.
uint8_t ReadInSync(CommandStatus* status);
uint8_t ReadStartSync(CommandStatus* status);
uint8_t ReadMasterHasError(CommandStatus* status);
double ReadPhasingOutput(CommandStatus* status);
