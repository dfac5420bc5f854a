// The boot-data file of a valve characteristic curve (little-endian):
// a 16-byte header, version 1, the point count n, then n (value, key)
// pairs of doubles: 16 n + 24 bytes. The older form without the header
// (version, count, points from byte 8) is still read.
#pragma once

#include <cstdint>

#include "axis/valve/valve_curve_table.h"

inline constexpr uint8_t kBootDataHeader[16] = {0xBC, 0x00, 0x03, 0x05, 0x00, 0x00, 0x00, 0x00,
                                                0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64};
inline constexpr uint32_t kBootDataVersion = 1;
inline constexpr uint32_t kBootDataPointsOffset = 24;
inline constexpr uint32_t kBootDataLegacyPointsOffset = 8;
inline constexpr uint32_t kBootDataPointBytes = 16;
// A full curve: 500 points on each side and the zero point.
inline constexpr uint32_t kBootDataMaxPoints = 2 * kValveCurveSideCapacity + 1;
inline constexpr uint32_t kBootDataMaxReadBytes = kBootDataPointsOffset + kBootDataPointBytes * kBootDataMaxPoints;
static_assert(kBootDataMaxReadBytes == 16040);

enum class BootDataLayout : uint8_t { kUnknown, kCurrent, kLegacy };

// What a file holds, every field checked against the bytes given.
struct BootDataView {
    BootDataLayout layout;
    uint32_t storedCount;     // as the file says
    uint32_t availableCount;  // whole points present behind the count
    const uint8_t* points;    // storedCount <= availableCount: the points
};

BootDataView ParseBootData(const uint8_t* data, uint64_t length);
// The point `i` < availableCount of a view (the bytes need no alignment).
ValveCurvePair BootDataPoint(const BootDataView& view, uint32_t i);

uint64_t BootDataImageBytes(uint32_t count);
// Writes the whole image of `count` points into `out` (BootDataImageBytes).
void WriteBootDataImage(uint8_t* out, const ValveCurvePair* points, uint32_t count);
