// The DOF descriptors of a core: one per DOF, made from the class's DOF codes.
#pragma once

#include "charts/base/chart_reference.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

#include <cstdint>

inline constexpr uint32_t kDofNotNumbered = 0xFFFF;

struct DofDescriptor {
    McsDofDescriptor chart;    // code, unit factor and reference period
    CoordinateJet current;     // the DOF's current jet
    uint32_t globalDofId;      // kDofNotNumbered until numbered
};

// One descriptor per code, in order. Raises 0xE8910102 when memory runs out.
void MakeDofDescriptors(RtVector<RtSharedPtr<DofDescriptor>>& out, const uint16_t* codes, uint32_t count);
