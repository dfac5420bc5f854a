// What the probe module can be told to do, shared with the tests.
#pragma once

#include <cstdint>

#include "runtime/module_interfaces.h"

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

using ProbeSetModeFunction = void (*)(uint32_t mode);
