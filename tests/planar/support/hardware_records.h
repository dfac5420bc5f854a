// The four records of a hardware mover as test memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "planar/mover/hardware_mover_interface.h"

struct HardwareRecords {
    uint8_t in1[kHardwareInput1Size] = {};
    uint8_t in2[kHardwareInput2Size] = {};
    uint8_t out1[kHardwareOutput1Size] = {};
    uint8_t out2[kHardwareOutput2Size] = {};

    // Simulation off, input and output record 1 mapped, hardware mover 77
    // on part 1.
    void Connect(HardwareMoverInterface& hw) {
        hw.simulation = 0;
        hw.inputs[0] = in1;
        hw.outputs[0] = out1;
        const uint32_t id = 77;
        std::memcpy(in1 + 116, &id, 4);
        const int32_t part = 1;
        std::memcpy(in1 + 104, &part, 4);
    }
};
