// ErrorIDs of the blocks' own checks: kept apart from the block frame, so
// that the host's command rows, which run the same checks, can name them.
#pragma once

#include <cstdint>

namespace plclib {

inline constexpr uint32_t kErrorIdDynamics = 0x8140;
inline constexpr uint32_t kErrorIdMember = 0x8141;
inline constexpr uint32_t kErrorIdNoObject = 0x8145;
inline constexpr uint32_t kErrorIdValue = 0x8148;
inline constexpr uint32_t kErrorIdUnexpectedStatus = 0x8F51;
inline constexpr uint32_t kErrorIdCorruptBlock = 0x0712;
inline constexpr uint32_t kErrorIdVelocity = 0x8146;

}  // namespace plclib
