// One coordinate of a group: a machine coordinate by its DOF code (low 16
// bits), an axis or an additional axis by its zero-based index.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCoordinateKindNone = 0;
inline constexpr uint32_t kCoordinateKindDof = 1;
inline constexpr uint32_t kCoordinateKindAxis = 2;
inline constexpr uint32_t kCoordinateKindAdditionalAxis = 3;

struct CoordinateId {
    uint32_t kind;
    uint32_t value;
};
