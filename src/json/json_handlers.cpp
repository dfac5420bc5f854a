// The handler registry's places, in the order the dispatcher asks them.
#include "json/camming_handler.h"
#include "json/cm_handler.h"
#include "json/fluid_power_handler.h"
#include "json/linear_motion_handler.h"
#include "json/planar_handler.h"
#include "json/ptp_handler.h"
#include "runtime/services/memory.h"

IJsonRequestHandler* MakeJsonHandler(uint32_t place) {
    switch (place) {
        case 0: return MemNew<CPtpJsonHandler>();
        case 1: return MemNew<CFluidPowerJsonHandler>();
        case 2: return MemNew<CCammingJsonHandler>();
        case 3: return MemNew<CLinearMotionJsonHandler>();
        case 4: return MemNew<CDefaultJsonHandler>();
        case 5: return MemNew<CPlanarMotionJsonHandler>();
        case 6: return MemNew<CCmJsonHandler>();
        default: return nullptr;
    }
}
