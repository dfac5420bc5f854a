// Numbers, positions and dynamics limits as the planar commands log them;
// marker doubles print their names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "planar/common/dynamics_limits.h"

inline constexpr double kRadiansToDegrees = 57.29577951308232;
inline constexpr double kDegreesToRadians = 0.01745329251994329;


// The marker's name, or `value` printed with `format` into the buffer.
const char* FormatValue(double value, char* buffer, size_t size, const char* format);
// "(X, Y, C in degrees, 0x<part id>)" into a 64-byte buffer.
const char* FormatPositionXYC(double x, double y, double c, uint32_t partId, char (&buffer)[64]);
// "(v, a, d, j)" with one decimal into a 64-byte buffer.
const char* FormatLimitVADJ(const DynamicsLimits& limits, char (&buffer)[64]);
const char* GapModeName(uint16_t mode);
