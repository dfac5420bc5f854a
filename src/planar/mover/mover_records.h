// The set and actual state records a mover hands to its hardware and to the
// PLC (the same layouts in both).
#pragma once

#include <cstdint>

// 160 bytes: position, velocity, acceleration X..C, time, part id, 4 bytes.
struct MoverSetStateRecord {
    double position[6];
    double velocity[6];
    double acceleration[6];
    int64_t time;
    uint32_t partId;
    uint8_t extra[4];
};
static_assert(sizeof(MoverSetStateRecord) == 160);

// 112 bytes, the head of the hardware's input record 1.
struct MoverActualStateRecord {
    double position[6];
    double velocity[6];
    int64_t time;
    int32_t partId;
    uint8_t reserved[4];
};
static_assert(sizeof(MoverActualStateRecord) == 112);
