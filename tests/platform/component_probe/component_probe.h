// What the component probe module serves, shared by the module and its tests.
#pragma once

#include <cstdint>

#include "runtime/interfaces/guid.h"

inline constexpr Guid kComponentProbeClass = {0x05FF0100u, 0, 0, {0xF0, 0, 0, 0, 0, 0, 0, 0x64}};
inline constexpr uint32_t kComponentProbeGain = 0x05FF0001u;    // u32
inline constexpr uint32_t kComponentProbeOffset = 0x05FF0002u;  // u64
inline constexpr uint32_t kComponentProbeArea = 1;
inline constexpr uint32_t kComponentProbeAreaSize = 16;
