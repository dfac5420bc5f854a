// What the probe module can be told to do, shared with the tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/module_interfaces.h"

inline constexpr uint32_t kProbeNoHandshake = 1;        // does not answer the handshake interface
inline constexpr uint32_t kProbeWrongHandshake = 2;     // answers with a wrong block
inline constexpr uint32_t kProbeKeepRegistrations = 4;  // its stop withdraws nothing
inline constexpr uint32_t kProbeRaiseInStart = 8;       // a non-continuable raise during start
inline constexpr uint32_t kProbeNoFactory = 16;         // registers no class factory
inline constexpr uint32_t kProbeServeMcInstance = 32;   // serves McInstance's class id, as an older driver

inline constexpr uint32_t kProbeRaiseCode = 0xE8910102u;
inline constexpr Guid kProbeClassId = GuidFrom("05FF0001-0000-0000-F000-000000000064");
inline constexpr Guid kMcInstanceClassId = GuidFrom("05030084-0000-0000-F000-000000000064");
inline constexpr FunctionId kProbeFunctionId = {{'P', 'R', 'O', 'B', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

// The probe's function is the main body of a block whose init and exit
// methods have the main id with "FB_INIT" and "FB_EXIT" folded in.
constexpr FunctionId ProbeFold(FunctionId id, const char* name) {
    for (int i = 0; name[i]; ++i) id.bytes[i % 16] ^= static_cast<uint8_t>(name[i]);
    return id;
}
inline constexpr FunctionId kProbeInitId = ProbeFold(kProbeFunctionId, "FB_INIT");
inline constexpr FunctionId kProbeExitId = ProbeFold(kProbeFunctionId, "FB_EXIT");
inline constexpr uint32_t kProbeFunctionCount = 3;

// The block's instance: what its calls leave there.
inline constexpr size_t kProbeBlockMainCalls = 8;      // u32
inline constexpr size_t kProbeBlockInitRetains = 12;   // u8, from the init record
inline constexpr size_t kProbeBlockOnlineCopy = 13;    // u8, from the init record
inline constexpr size_t kProbeBlockExitInCopy = 14;    // u8, from the exit record
inline constexpr size_t kProbeBlockInitCalls = 16;     // u32
inline constexpr size_t kProbeBlockExitCalls = 20;     // u32
inline constexpr size_t kProbeBlockSize = 24;

using ProbeSetModeFunction = void (*)(uint32_t mode);
