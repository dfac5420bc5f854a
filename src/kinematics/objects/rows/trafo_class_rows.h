// The transformation class rows by family. Each family's cores are
// instantiated in its own translation unit: one file of all 67 classes
// compiled alone for minutes at nearly 2 GB under the sanitizers.
#pragma once

#include <cstdint>

#include "kinematics/objects/trafo_classes.h"

struct TrafoClassRowSpan {
    const TrafoClassRow* rows;
    uint32_t count;
};

TrafoClassRowSpan SingleAxisTrafoRows();
TrafoClassRowSpan TwoAxisTrafoRows();
TrafoClassRowSpan ThreeAxisTrafoRows();
TrafoClassRowSpan FourAxisRotaryTrafoRows();
TrafoClassRowSpan FourAxisLinearTrafoRows();
TrafoClassRowSpan ParallelTwoAxisTrafoRows();
TrafoClassRowSpan DeltaTrafoRows();
TrafoClassRowSpan TripodTrafoRows();
TrafoClassRowSpan ParallelHybridTrafoRows();
TrafoClassRowSpan FrameTrafoRows();
