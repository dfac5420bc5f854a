// The modulo directions of planar commands (u16 on the wire).
#pragma once

#include <cstdint>

inline constexpr uint16_t kDirectionNonModulo = 0;
inline constexpr uint16_t kDirectionPositive = 1;
inline constexpr uint16_t kDirectionShortestWay = 2;
inline constexpr uint16_t kDirectionNegative = 3;
